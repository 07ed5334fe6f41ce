/*
 * Cuts one channel's live stream into .h264 files and describes each kept file to the owner. Data
 * passes a whole frame straight on and joins split ones in the parser; Frame then decides whether
 * a file ends, begins or goes on, and FinishFile trims the file, then removes it if tiny or
 * reports it to the sink. Data, Close, Reopen, Break and CurrentPath take m_mutex, and the sink
 * runs while it is held, so a sink that calls one of them would deadlock.
 */
#include "standins/Larder3/ChannelRecorder.h"

#include "core/Conversion.h"
#include "core/XmlHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace larder {

namespace {

// Most bytes held for frames that arrive split over several units.
constexpr size_t kParserBytes = 8u * 1024u * 1024u;

} // namespace

CChannelRecorder::CChannelRecorder(const Params& params)
    : m_params(params), m_parser(kParserBytes)
{
    // With 0 the split test in Frame would hold at every key frame, giving one file per key frame.
    if (m_params.packSeconds <= 0)
        m_params.packSeconds = 900;
}

CChannelRecorder::~CChannelRecorder()
{
    // Ending the last file calls the sink, so whatever the sink uses must outlive the recorder.
    Close();
}

QString CChannelRecorder::CurrentPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void CChannelRecorder::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex: a Data call waiting for it sees the flag in its second test and drops
    // its unit.
    m_closed = true;
    FinishFile();
    m_parser.reset();
}

void CChannelRecorder::Reopen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parser.reset();
    // If the drive is still full, the next refused write sets this again.
    m_diskFull = false;
    m_closed = false;
}

void CChannelRecorder::RoomAgain()
{
    // Takes no mutex, so it does not wait for a write in progress; a closed recorder stays closed.
    m_diskFull = false;
}

void CChannelRecorder::Break()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FinishFile();
    m_parser.reset();
}

void CChannelRecorder::Data(const char* data, int32_t length)
{
    if (!data || length <= 0 || m_closed.load())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed.load())
        return;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    // The short way needs an empty parser, or this frame would overtake bytes still waiting there.
    // A 32-byte header announcing 1000 bytes takes it at a length of 1032; at 600 or 1100 the unit
    // goes through the parser.
    streamframe::HeaderInfo info;
    // The usual unit is one whole frame: written as it came.
    if (m_parser.buffered() == 0 && streamframe::parseHeader(p, size_t(length), info)
        && info.headerSize + size_t(info.payloadLength) == size_t(length)) {
        Frame(p, info.headerSize, p + info.headerSize, info.payloadLength, info);
        return;
    }
    // A refused unit is lost together with all the parser holds; an open file stays open.
    if (!m_parser.append(p, size_t(length))) {
        m_parser.reset();
        return;
    }
    player::StreamFrame f;
    while (m_parser.next(f))
        Frame(f.header.data(), f.header.size(), f.payload.data(), f.payload.size(), f.info);
}

void CChannelRecorder::Frame(const uint8_t* header, size_t headerSize, const uint8_t* payload, size_t payloadSize,
                             const streamframe::HeaderInfo& info)
{
    const int64_t now = m_params.clock ? m_params.clock() : QDateTime::currentSecsSinceEpoch();
    const bool key = info.kind == streamframe::FRAME_KEY;
    // Files split on key frames only, so they may run over: with 900 s and a start at 1000, a key
    // frame at 1899 stays in the file, and one at 1903 ends it and begins the next.
    if (m_file && key && now - m_fileStart >= m_params.packSeconds)
        FinishFile();
    if (!m_file) {
        // A file begins with a key frame.
        if (!key || m_diskFull.load() || !OpenFile(now))
            return;
    }
    ReedFrameInfo frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.recordSize = sizeof(frame);
    frame.payload = payload;
    frame.payloadLength = int32_t(payloadSize);
    const int32_t r = m_file->WriteFrame(reinterpret_cast<const char*>(header), int32_t(headerSize), info.width,
                                         info.height, info.frameRate, &frame);
    // The refused frame is not counted in m_fileBytes, which tells FinishFile where to cut.
    if (r != CDecodeConvert::OK) {
        const bool full = r == CDecodeConvert::DISK_FULL;
        qWarning("Larder3: writing %s failed (%s); the file ends here, on its last whole frame%s", qPrintable(m_path),
                 full ? "disk full" : "write error",
                 full ? "; recording goes on into a new file once the drive has room" : "");
        FinishFile();
        if (full) {
            m_diskFull = true;
            if (m_params.diskFull)
                m_params.diskFull();
        }
        return;
    }
    m_lastFrame = now;
    m_fileBytes += qint64(headerSize + payloadSize);
}

bool CChannelRecorder::OpenFile(int64_t now)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    const QString day = m_params.folder + QLatin1Char('/') + local.toString(QStringLiteral("yyyy-MM-dd"));
    const QString name = QStringLiteral("%1_%2_%3_%4%5.h264")
                             .arg(m_params.device)
                             .arg(CleanNamePart(m_params.deviceName))
                             .arg(m_params.channel + 1)
                             .arg(local.toString(QStringLiteral("yyyyMMddhhmmss")))
                             .arg(m_params.recordType == 1 ? QStringLiteral("_alarm") : QString());
    QString path = day + QLatin1Char('/') + name;
    // For a name already taken, the last 5 characters (.h264) are cut off and a number is added:
    // x.h264, then x_1.h264, x_2.h264.
    for (int n = 1; QFileInfo::exists(path) && n < 1000; ++n)
        path = day + QLatin1Char('/') + name.left(name.size() - 5) + QStringLiteral("_%1.h264").arg(n);
    std::unique_ptr<CFileNoConvert> file(new CFileNoConvert);
    if (!QDir().mkpath(day) || file->Open(path.toUtf8().constData(), false) != CDecodeConvert::OK) {
        // Said once a minute at most while the folder stays unwritable.
        if (m_openFailedAt < 0 || now - m_openFailedAt >= 60)
            qWarning("Larder3: %s cannot be written; channel %d of device %d is not recorded", qPrintable(path),
                     m_params.channel + 1, m_params.device);
        m_openFailedAt = now;
        return false;
    }
    // Cleared so that the next failure is logged at once.
    m_openFailedAt = -1;
    m_file = std::move(file);
    m_path = path;
    m_fileStart = now;
    m_lastFrame = now;
    m_fileBytes = 0;
    return true;
}

void CChannelRecorder::FinishFile()
{
    if (!m_file)
        return;
    // Closed before its size is read, so that nothing written is still held back.
    m_file->Close();
    m_file.reset();
    const QString path = m_path;
    m_path.clear();
    // A write that failed may have left part of a frame: the file ends on
    // the last whole one.
    if (QFileInfo(path).size() > m_fileBytes && !QFile::resize(path, m_fileBytes))
        qWarning("Larder3: %s keeps the part of a frame a failed write left at its end", qPrintable(path));
    const qint64 size = QFileInfo(path).size();
    // 1024 bytes are removed without a word to the sink; 1025 are kept and reported as 2 KiB,
    // since sizes round up.
    if (size <= 1024) {
        QFile::remove(path);
        return;
    }
    RecordFileInfo info;
    std::memset(&info, 0, sizeof(info));
    info.deviceId = m_params.device;
    info.localFlag = 1;
    info.recordType = uint8_t(m_params.recordType);
    info.channel = uint8_t(m_params.channel);
    info.startTime = int32_t(m_fileStart);
    // Keeps the end from lying before the start when the clock was set back during the file.
    info.endTime = int32_t(std::max(m_lastFrame, m_fileStart));
    XmlHelpers::CopyText(info.fileName, path.toUtf8().constData());
    info.sizeKiB = int32_t((size + 1023) / 1024);
    XmlHelpers::CopyText(info.address, m_params.address.left(64).constData());
    ++m_finished;
    if (m_params.sink)
        m_params.sink(info);
}

} // namespace larder
