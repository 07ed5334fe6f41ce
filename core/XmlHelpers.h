#pragma once
// Small helpers shared by the XML stores of the user folder: result codes,
// unsigned attributes, bounded text fields, reading a store file in the
// encoding it declares, and the safe way to replace a data file (kept-aside
// copy of a damaged file, atomic write).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DataTypes.h" // XmlResult
#include "core/FileCause.h"

class TiXmlElement;
class TiXmlDocument;

namespace XmlHelpers {

// Writes an unsigned 32-bit value as unsigned decimal (TinyXML only has a
// signed setter).
void SetUnsignedAttribute(TiXmlElement* element, const char* name, uint32_t value);

// Reads a decimal attribute as unsigned 32-bit. Negative decimal text is taken
// modulo 2^32, as files written with the signed setter hold it. False when the
// attribute is missing or not a number.
bool QueryUnsignedAttribute(const TiXmlElement* element, const char* name, uint32_t* value);

// Reads a signed 32-bit attribute; false when missing or not a number.
bool QuerySignedAttribute(const TiXmlElement* element, const char* name, int32_t* value);

// Copies zero-terminated text into a fixed field of `capacity` bytes, cut to
// fit without splitting a UTF-8 sequence, always zero-terminated and with the
// rest of the field zero-filled. A null source gives an empty field.
void CopyText(char* field, size_t capacity, const char* text);

template <size_t N>
inline void CopyText(char (&field)[N], const char* text) { CopyText(field, N, text); }

// The largest store file that is read; a larger one counts as damaged (no
// store of the client comes near it).
const long long kMaxStoreFileBytes = 32LL * 1024 * 1024;

// What reading a store file found besides its elements.
struct ParseNote {
    bool converted = false;   // it was in another encoding and was converted to UTF-8
    std::string encoding;     // the encoding it was read in
    std::string problem;      // why it could not be read (empty when it could)
    // It could not be read whole (cut, or broken from some point on), and
    // the document holds the elements that stood whole before the damage.
    bool partial = false;
};

// The elements of a store file that hold its entries: its root and the lists
// in it. Where a file breaks off (or breaks) inside one of them, that element
// keeps its attributes and every element that ended before the damage; any
// other element still open there is an entry that is only whole with all it
// holds, and goes.
using Containers = std::vector<std::string>;

// Reads a whole store file into bytes: 0, -1 when it is missing, -2 when it
// cannot be read or is larger than kMaxStoreFileBytes (then nothing of it is
// read; *problem says which).
int ReadStoreFile(const char* path, std::string* bytes, std::string* problem);

// The file's bytes as UTF-8 text: in the encoding the XML declaration names
// (UTF-8 when it names none; ISO-8859-1, GBK and every other encoding Qt
// knows, and UTF-16 with its byte-order mark). False when a byte is not valid
// in that encoding, the text holds a NUL, or the encoding is unknown: the
// file counts as damaged.
bool DecodeStoreText(const char* data, size_t size, std::string* utf8, ParseNote* note);

// True when the bytes are valid UTF-8 without NUL (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const char* data, size_t size);
// How many of the bytes, from the first, are whole valid UTF-8 without NUL.
size_t ValidUtf8Length(const char* data, size_t size);

// Loads an XML file; false when it is missing, empty, too large, not valid
// in its encoding or not well formed.
bool LoadDocument(TiXmlDocument& doc, const char* path, ParseNote* note = nullptr);

// Parses bytes read from a file as XML in the encoding it declares (see
// DecodeStoreText); false when they cannot be decoded or are not well formed.
// A file converted from another encoding gets a UTF-8 declaration in the
// document (it is written back as UTF-8). Line ends are taken as LF. The
// parser steps over a whole UTF-8 sequence once it sees a lead byte, so a
// file that ends inside one would let it read past the text: the text is
// parsed from a copy that ends with enough zero bytes to stop it.
bool ParseBytes(TiXmlDocument& doc, const char* data, size_t size, ParseNote* note = nullptr);

// Reads a store file as LoadDocument does; when it is there but does not read
// whole, the document holds what stood whole before the damage (see
// ParseWholePart) and the result is still false: note->partial says whether
// anything was taken, note->problem what the damage was.
bool LoadDocument(TiXmlDocument& doc, const char* path, const Containers& containers, ParseNote* note);

// Parses bytes as ParseBytes does; when they do not read whole, the document
// holds the part of them that stood whole before the damage, read as the
// whole file would be:
//   - the text as far as it is valid in its encoding;
//   - every element whose end came before the damage (or that closed
//     itself), with all it holds;
//   - an element of `containers` still open there, with its attributes and
//     those of its children that are whole;
//   - nothing of any other element still open there, nor of an element whose
//     start tag the damage cut.
// False when the bytes did not read whole; note->partial is then set when
// the document holds any element.
bool ParseWholePart(TiXmlDocument& doc, const char* data, size_t size, const Containers& containers,
                    ParseNote* note);

// True when a file exists at the path.
bool FileExists(const char* path);

// Copies the file at `path` beside itself as "<path>.bad" (or "<path>.bad2",
// ".bad3" ... when that name holds other bytes; a copy of the same bytes made
// when the damage was found is used again). True when the copy exists
// afterwards.
bool KeepAside(const char* path);

// Writes the document over `path` atomically: a temporary file in the same
// folder is written, flushed to disk and renamed over the target. Before an
// existing file is replaced it is kept aside when `damaged` is set, when it
// does not read as XML, or when it was in another encoding than UTF-8 (its
// original bytes stay beside it). False when writing failed (the old file
// then stays).
bool SaveDocument(const TiXmlDocument& doc, const char* path, bool damaged);

// Writes bytes over `path` atomically and notes them as this process's own
// write of that file (OwnWrite). This is the one way every file the client
// and the backup program keep is written. A temporary file in the same
// folder takes the bytes; each write, the sync to the drive and the close are
// checked, and only a temporary file that holds every byte replaces the
// target (the folder is synced after the rename). When anything fails the
// temporary file goes and the old file stays byte for byte: false, with the
// cause in *cause (FileCause::Full for a full drive) and in
// LastWriteFailure() of this thread. The old file's rights are kept; a link
// is written through to its target.
bool WriteFileAtomically(const char* path, const char* data, size_t size, FileCause* cause = nullptr);

// The last write of this thread through WriteFileAtomically that failed:
// the file and why. A later good write of the same file clears it.
struct WriteFailure {
    std::string path;
    FileCause cause = FileCause::None;
};
WriteFailure LastWriteFailure();

// Writes of several files that stand or fall together. While one stands on
// a thread, the first write of each file through WriteFileAtomically on that
// thread first notes what the file was: none, or its bytes, held under a
// second name of the same file in its folder (a link, which needs no room on
// the drive; where none can be made, the bytes are kept in memory).
// PutBack() undoes every write since, the last first: a file that was not
// there is removed (a removal needs no room), one that was gets its old
// bytes back, byte for byte, with its rights (the held name takes its place
// again). Without PutBack the writes stand and the held names go. An inner
// group on the same thread hands what it held to the outer one when it ends
// without PutBack.
class WriteTogether
{
public:
    WriteTogether();
    ~WriteTogether();
    WriteTogether(const WriteTogether&) = delete;
    WriteTogether& operator=(const WriteTogether&) = delete;

    // Puts every file written since the group began back as it was. The
    // files that could not be put back, in the order they were written:
    // they hold what was written to them (a file that was not there before
    // and could not be removed, or one whose old bytes could not be written
    // again).
    std::vector<std::string> PutBack();

    // The group of this thread that notes writes now; null when none stands.
    static WriteTogether* Current();
    // Notes what the file at `path` is before its first write in the group.
    void Note(const char* path);

private:
    struct Held {
        std::string path;    // as the writer named it
        std::string target;  // the file written (a link is written through)
        bool existed = false;
        std::string heldName; // the old file's second name (empty: none)
        bool haveBytes = false;
        std::string bytes;    // the old bytes where no second name could be made
        bool wasOwn = false;  // the old bytes were this process's own write
    };
    void Drop(Held& held);
    std::vector<Held> m_held;
    WriteTogether* m_outer = nullptr;
};

// The digest of bytes, to tell one content of a file from another.
std::string Digest(const char* data, size_t size);

// Notes bytes this process wrote to `path`; IsOwnWrite then knows them (the
// last write to each path is kept, for the whole process).
void NoteOwnWrite(const char* path, const char* data, size_t size);
// True when `digest` is that of the last bytes this process wrote to `path`.
bool IsOwnWrite(const char* path, const std::string& digest);

// What stands at the place of a store file found damaged at its load, once a
// save is about to replace it.
enum class DamagedPlace {
    Missing,    // nothing: the file was removed
    AsFound,    // the bytes found damaged
    OwnWrite,   // what this process wrote there since
    PutBack,    // other bytes that read whole: the operator put a file back
    OtherDamage // other bytes that do not read whole (or cannot be read)
};
// Looks at the file: `foundDigest` is the digest of the bytes found damaged
// (empty when they could not be read); `readsWhole` says whether bytes read
// whole as the store's file.
DamagedPlace LookAtDamagedPlace(const char* path, const std::string& foundDigest,
                                const std::function<bool(const std::string& bytes)>& readsWhole);

// The file beside `path` that takes what the client writes while a file the
// operator put back stands at `path`: "<path>.client", or ".client2",
// ".client3" ... when that name holds other bytes (an earlier run's). Empty
// when no name is free.
std::string BesideName(const char* path, const std::string& bytes);

// Tracks whether the last load of a store found its file present but could
// not read it whole. Until the next load every save looks at the file's place
// first (LookAtDamagedPlace): the bytes found damaged, or others that do not
// read whole, are kept aside before they are replaced; what this process
// wrote there itself is replaced; a file that reads whole and that the client
// did not write was put back by the operator: it stays as it is, and this
// save and every later one of this run go to the file beside it (BesideName),
// which the log names.
class LoadGuard
{
public:
    // Notes the result of a load from `path`. A missing file is not damage.
    void NoteLoad(const char* path, int result);
    // True when the file at `path` was found damaged by the last load.
    bool IsDamaged(const char* path) const;
    // Saves the document to `path`, or beside it once the operator put a file
    // back there (see above). False when nothing could be written.
    bool Save(const TiXmlDocument& doc, const char* path);
    // Where this run's saves go instead of the file the operator put back;
    // empty while they go to the file itself.
    const std::string& BesidePath() const { return m_besidePath; }

private:
    std::string m_damagedPath;
    std::string m_foundDigest; // the bytes found damaged (empty: they could not be read)
    std::string m_besidePath;
};

} // namespace XmlHelpers
