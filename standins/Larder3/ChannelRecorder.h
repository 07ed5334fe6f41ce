#pragma once
// One recording of one channel: the framed live stream written into files of
// the framing as it came (".h264"), each beginning with a key frame and
// holding whole frames only. A file ends at the first key frame after its
// pack time, when the recording is closed, and when the stream breaks off
// (the part of a frame received so far is dropped); each finished file is
// handed to the owner's sink, which indexes it. Files of 1 KiB or less are
// removed instead.
//
// A write the disk refuses ends the file on its last whole frame (what the
// refused write left of a frame is cut off) and the recording waits for
// room: the owner, told through diskFull, calls RoomAgain once the drive has
// room, and the next key frame begins a new file, as a split does. Another
// write error ends the file the same way; the next key frame begins a new
// one at once.
//
// Threads: Data runs on the device library's thread of the stream; Close,
// Reopen, RoomAgain and the accessors on any other. One mutex covers the
// file.

#include "adapters/common/DecodeConvert.h"
#include "adapters/common/AdapterInterface.h"
#include "standins/player/FrameParser.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace larder {

class CChannelRecorder
{
public:
    struct Params {
        int device = 0;
        int channel = 0;
        int recordType = 3;       // 3 timed, 1 alarm
        QString folder;           // the record folder (a folder per day is made below it)
        QString deviceName;
        QByteArray address;
        int packSeconds = 900;
        std::function<int64_t()> clock;                     // seconds since 1970
        std::function<void(const RecordFileInfo&)> sink;    // a finished file
        // The disk refused a write (the file is finished): the recording
        // waits for RoomAgain. Called on the stream's thread with the
        // recorder's mutex held: it may not call the recorder.
        std::function<void()> diskFull;
    };

    explicit CChannelRecorder(const Params& params);
    ~CChannelRecorder();
    CChannelRecorder(const CChannelRecorder&) = delete;
    CChannelRecorder& operator=(const CChannelRecorder&) = delete;

    // One unit of the stream as the adapter delivered it.
    void Data(const char* data, int32_t length);
    // Ends the file (handed to the sink) and takes no more data until Reopen.
    void Close();
    // Takes data again; the next key frame begins a new file.
    void Reopen();
    // The stream broke off: the file ends, the next key frame begins a new one.
    void Break();
    // The drive has room again: the next key frame begins a new file.
    void RoomAgain();

    bool IsClosed() const { return m_closed.load(); }
    // The disk refused a write, and neither RoomAgain nor Reopen came since:
    // nothing is written.
    bool DiskFull() const { return m_diskFull.load(); }
    int FilesFinished() const { return m_finished.load(); }
    QString CurrentPath() const;
    const Params& Info() const { return m_params; }

private:
    void Frame(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t payloadSize,
               const streamframe::HeaderInfo& info);   // m_mutex held
    bool OpenFile(int64_t now);                          // m_mutex held
    void FinishFile();                                   // m_mutex held

    Params m_params;
    mutable std::mutex m_mutex;
    std::unique_ptr<CFileNoConvert> m_file;
    QString m_path;
    int64_t m_fileStart = 0;
    int64_t m_lastFrame = 0;
    qint64 m_fileBytes = 0;           // the whole frames written into the file
    int64_t m_openFailedAt = -1;      // last failed open, for the log
    player::FrameParser m_parser;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_diskFull{false};
    std::atomic<int> m_finished{0};
};

} // namespace larder
