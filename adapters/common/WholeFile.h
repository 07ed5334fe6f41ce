#pragma once
// WholeFile: a download's file written in whole pieces.
//
// Every Write is one piece (a frame behind its header, a block of the framed
// stream as a device library hands it on, a picture). A piece the drive does
// not take whole is taken back, so the file always ends on its last whole
// piece and no reader meets half a frame at its end. The first write that
// fails ends the file: every later Write gets the same result (Failure).
// Close makes sure the bytes are on the drive; a drive that refuses them
// then fails the file too.
//
// A download that broke off before any piece was whole leaves no empty file
// behind: its owner removes it with RemovePlainFile once WholeBytes() is 0
// after Close; only a plain file goes (a device node or a link named as the
// target stays).
//
// Shared by the download writers of the adapters (CFileNoConvert) and the
// device libraries that write their downloads themselves; no Qt. One thread
// at a time.

#include <cstddef>
#include <cstdint>
#include <string>

class WholeFile
{
public:
    enum Result : int32_t { OK = 0, FAILED = -1, DISK_FULL = -2 };

    WholeFile() = default;
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Creates or truncates the file (its folder must exist); false when it
    // cannot be opened (errno tells why).
    bool Open(const char* path);
    bool IsOpen() const { return m_fd >= 0; }
    // One piece, from two parts (b may be empty): OK when it reached the
    // file whole, else the failure (DISK_FULL when the drive is full).
    int32_t Write(const void* a, size_t na, const void* b = nullptr, size_t nb = 0);
    // Puts the bytes on the drive and closes the file: OK, or the failure.
    // Safe to call twice.
    int32_t Close();

    int32_t Failure() const { return m_failure; }
    int64_t WholeBytes() const { return m_whole; }
    int32_t Writes() const { return m_writes; }
    const std::string& Path() const { return m_path; }

    // Removes path when it is a plain file (never through a link); true when removed.
    static bool RemovePlainFile(const char* path);

private:
    int m_fd = -1;
    std::string m_path;
    int32_t m_failure = OK;
    int32_t m_writes = 0;
    int64_t m_whole = 0;  // bytes of the whole pieces on the drive
};
