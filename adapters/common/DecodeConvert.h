#pragma once
// The recording writers of downloaded recordings:
//  - CDecodeConvert: the abstract writer;
//  - CFileNoConvert: the framed stream as it came, into a plain file;
//  - CAVIConver: an AVI file (H.264 video "vids", 16-bit PCM sound "auds"
//    decoded from G.711, an index marking key frames) through the player's
//    recorder; with parse, framed bytes are split into frames by Reedlib.
//
// Results: 0 written (or nothing to write), -1 not open or refused (video
// before the first key frame, sound before any key frame), -2 the disk is full
// (ENOSPC) or Reedlib is missing, -3 no parser could be created; Open gives
// the low 16 bits of the system error when the file cannot be made.
//
// A write that fails ends the file: every later write gets the same result
// (Failure), and Close ends the file with its last whole frame. Close gives
// 0 when the file was ended whole, else the failure (its last bytes or the
// index of an AVI file did not reach the drive).
//
// Thread rules: one writer is fed from one thread at a time; Open and Close
// of CAVIConver are guarded by its lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/common/WholeFile.h"
#include "standins/Reedlib/ReedlibApi.h"

class CReedlib;
namespace player { class DataRecorder; }

class CDecodeConvert
{
public:
    enum Result { OK = 0, NOT_OPEN = -1, DISK_FULL = -2, NO_PARSER = -3 };
    virtual ~CDecodeConvert() = default;

    virtual int32_t Open(const char* path, bool parse) = 0;
    virtual int32_t Close() = 0;
    // header/headerLength: the frame's framing header; frame: its record.
    virtual int32_t WriteFrame(const char* header, int32_t headerLength, int32_t width, int32_t height,
                               int32_t frameRate, const ReedFrameInfo* frame) = 0;
    virtual int32_t InputData(const char* data, int32_t length, int32_t* written) = 0;
    // The result of the write or close that failed (-2 disk full, -1 any
    // other error); 0 while none has.
    virtual int32_t Failure() const = 0;
    // True once a frame (or block) reached the file whole; kept after Close.
    virtual bool HoldsFrames() const = 0;
};

class CFileNoConvert : public CDecodeConvert
{
public:
    CFileNoConvert() = default;
    ~CFileNoConvert() override;

    // Creates or truncates the file (its folder must exist).
    int32_t Open(const char* path, bool parse) override;
    int32_t Close() override;
    // Header then payload, in one write. A short write is an error: -2 when
    // the system says the disk is full, else -1.
    int32_t WriteFrame(const char* header, int32_t headerLength, int32_t width, int32_t height,
                       int32_t frameRate, const ReedFrameInfo* frame) override;
    int32_t InputData(const char* data, int32_t length, int32_t* written) override;
    int32_t Failure() const override { return m_file.Failure(); }
    bool HoldsFrames() const override { return m_file.WholeBytes() > 0; }

    int32_t Writes() const { return m_file.Writes(); }

private:
    WholeFile m_file;     // each frame or block one whole piece
    int32_t m_state = 0;  // 0 new, 1 open, 2 closed
};

class CAVIConver : public CDecodeConvert
{
public:
    // lib: the Reedlib instance (null: the process one), loaded here when not yet.
    explicit CAVIConver(CReedlib* lib = nullptr);
    ~CAVIConver() override;

    int32_t Open(const char* path, bool parse) override;
    int32_t Close() override;
    int32_t WriteFrame(const char* header, int32_t headerLength, int32_t width, int32_t height,
                       int32_t frameRate, const ReedFrameInfo* frame) override;
    // Framed bytes, split by the parser (writers opened with parse only).
    int32_t InputData(const char* data, int32_t length, int32_t* written) override;
    int32_t Failure() const override { return m_failure; }
    bool HoldsFrames() const override { return m_heldFrames; }

    int32_t VideoFrames() const { return m_videoFrames; }
    int32_t AudioChunks() const { return m_audioChunks; }

private:
    std::mutex m_mutex;
    CReedlib* m_lib;
    std::unique_ptr<player::DataRecorder> m_recorder;
    void* m_parser = nullptr;
    int32_t m_state = 0;
    int32_t m_videoFrames = 0;
    int32_t m_audioChunks = 0;
    bool m_keySeen = false;
    bool m_heldFrames = false;  // a video frame was written since Open
    int32_t m_failure = 0;  // the result every frame gets once the file failed
};
