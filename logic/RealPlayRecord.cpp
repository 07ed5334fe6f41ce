// The live module's second half: local recording with its record worker,
// snapshots, sound, picture values, volume, outline and displayed region,
// decode parameters, and the stream events of the adapters.
#include "logic/RealPlayMdl.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <cstring>

#include "core/Conversion.h"
#include "core/DataManager.h"
#include "core/OperationLogNotice.h"
#include "core/ResultTexts.h"
#include "core/Tr.h"
#include "core/VantorTypes.h"
#include "logic/RecordDriveNotice.h"
#include "media/RealPlaySession.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"

namespace {

// A capture of this kind is asked for by hand; CaptureFileName gives it a fixed, untranslated
// prefix, while other kinds take theirs from CaptureKey.
enum { CAPTURE_MANUAL = 14 };

// Gives the text key of the alarm behind a capture. The kind starts as ALARM_INPUT, which has no
// case of its own and so ends in the default, the sensor text.
const char* CaptureKey(int captureKind)
{
    int kind = ALARM_INPUT;
    CaptureTypeIndex(captureKind, kind);
    switch (kind) {
    case ALARM_MOTION: return "Alarm.Motion";
    case ALARM_VIDEO_TAMPER: return "Alarm.Shelter";
    case ALARM_VIDEO_LOSS: return "Alarm.Lost";
    default: return "Alarm.AlarmSensor";
    }
}

// A point of 170 and 171: x and y at the start of an area.
void PointAt(const char* area, int& x, int& y)
{
    // Copied byte by byte, because a message area is a plain char array with no promised alignment
    // for int32_t. The first four bytes are x, the next four y.
    int32_t v[2];
    std::memcpy(v, area, sizeof(v));
    x = v[0];
    y = v[1];
}

// A channel in the operator's words: "[device name] Channel n".
QString ChannelText(int deviceId, int channel)
{
    // The device number stands in for the name when the device is no longer in the data store, so
    // a notice can still be worded. Channels count from 0 inside and from 1 for the operator:
    // channel 0 reads as 1.
    DEVICE_INFO device;
    QString name = QString::number(deviceId);
    if (CDataManager::Instance()->CopyDevice(deviceId, device))
        name = QString::fromUtf8(device.DevName, int(strnlen(device.DevName, sizeof(device.DevName))));
    return QStringLiteral("[%1] %2%3").arg(name, Tr("Playback.Channel"), QString::number(channel + 1));
}

} // namespace

// ---- recording ------------------------------------------------------------------------------------

int CRealPlayMdl::HandleStartRecord(const LogicMsg& msg)
{
    // A refusal (no session, already recording, or a start that failed) is told by the return
    // value alone; a success is answered through Respond and returns 0.
    const QByteArray key = CDataManager::ChannelKey(msg.Word(10), msg.Word(4));
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(key);
    if (!c || c->session->IsRecording())
        return LRES_FAILED;
    const bool ok = c->session->StartRecord(msg.Word(5));
    // Written for both outcomes, so a failed start leaves the store saying that the channel does
    // not record.
    CDataManager::Instance()->SetChannelRecording(key, ok);
    if (!ok)
        return LRES_FAILED;
    // Called with the session table still held. The worker clears its running flag under the same
    // mutex when it ends on a full drive, so this call either comes before that pass stops the
    // recordings or finds the flag cleared and starts a new loop.
    StartRecordWorker();
    Respond(msg, LRES_OK);
    return 0;
}

// The session keeps the closed file's name and times after StopRecord, so the notification can be
// filled from it afterwards. The answer goes out before the notification.
int CRealPlayMdl::HandleStopRecord(const LogicMsg& msg)
{
    const QByteArray key = CDataManager::ChannelKey(msg.Word(10), msg.Word(4));
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(key);
    if (!c || !c->session->IsRecording())
        return LRES_FAILED;
    c->session->StopRecord();
    Respond(msg, LRES_OK);
    NotifyRecordClosed(*c->session, RECORD_STOPPED);
    return 0;
}

// Does nothing while a loop runs. The flags are set before the thread starts, so a second caller
// sees it as running at once and the new loop does not read an old stop request. Callers may hold
// the session table, so the order is session table first, then m_workerMutex.
void CRealPlayMdl::StartRecordWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_recordRunning.load())
        return;
    m_recordThread->wait();   // a loop that ended by itself
    m_recordStop = false;
    m_recordRunning = true;
    m_recordThread->SetThreadFunc(&CRealPlayMdl::RecordSpaceLoop, this);
    m_recordThread->start(QThread::InheritPriority);
}

// The stop flag is set before Poke, so that a sleep woken by it finds the flag set. The caller
// must not hold the session table: the loop may need it to finish its pass, and wait() would then
// never return.
void CRealPlayMdl::StopRecordWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    m_recordStop = true;
    m_env.clock->Poke();
    m_recordThread->wait();
    m_recordRunning = false;
}

bool CRealPlayMdl::RecordWorkerRunning() const
{
    return m_recordRunning.load();
}

// One pass checks the drive, then mends failed recordings, then splits long ones. With overwriting
// off, a full drive stops all recordings and ends the loop; the next HandleStartRecord starts it
// again. With overwriting on, the loop goes on and asks for room on each full pass.
void CRealPlayMdl::RecordSpaceLoop(void* user)
{
    CRealPlayMdl* self = static_cast<CRealPlayMdl*>(user);
    CRecordDriveNotice* notice = CRecordDriveNotice::Instance();
    // m_fullPasses goes on from a worker that ended on the full drive: the
    // same fall until a pass finds room.
    while (!self->m_recordStop.load()) {
        // Read afresh on each pass, so a changed folder, file length or overwrite setting takes
        // effect within about five seconds; the steps of one pass share the same copy.
        const StorageSettings storage = self->Storage();
        const QString folder = QDir::cleanPath(storage.HandleRecordPath);
        bool unreadable = false;
        const bool full = self->CheckRecordDisk(storage, &unreadable);
        if (full) {
            if (++self->m_fullPasses == 1)
                DebugPrint("CRealPlayMdl: the drive of the record folder %s %s; overwriting the oldest is %s",
                           qPrintable(folder), unreadable ? "cannot be read" : "is at its limit",
                           storage.isCover ? "on" : "off");
            if (!storage.isCover) {
                // Ended under the session table, so that a recording started
                // after this pass finds the worker ended and starts it again.
                std::lock_guard<std::mutex> lock(self->m_sessionMutex);
                // The operator is told only if something was really stopped: with a count of 0 the
                // notice is not even asked, so its state does not change.
                const int stopped = self->StopAllRecordingsLocked(RECORD_DISK_FULL);
                if (stopped > 0
                    && notice->Observe(CRecordDriveNotice::Event::RecordingsStopped)
                           == CRecordDriveNotice::Tell::RecordingsStopped)
                    self->TellOperator(
                        CRecordDriveNotice::Text(CRecordDriveNotice::Tell::RecordingsStopped, folder));
                // Cleared while the session table is still held. If the lock were released first,
                // a recording could start in between, see the worker as running and be left
                // without one.
                self->m_recordRunning = false;
                return;
            }
            // Sent on every full pass, not just on the first, as long as overwriting is on. The
            // operator's warning below waits for the second full pass: at a count of 1 the request
            // for room has only just gone out.
            LogicMsg full;
            full.Clear();
            full.command = LMSG_RECORD_DISK_FULL;
            self->SendToUi(full);
            // The recycling asked on the pass before has not made room: the
            // recordings go on into the full drive.
            if (self->m_fullPasses >= 2 && self->AnyRecording()
                && notice->Observe(CRecordDriveNotice::Event::RecordingIntoFullDrive)
                       == CRecordDriveNotice::Tell::RecordingIntoFullDrive)
                self->TellOperator(
                    CRecordDriveNotice::Text(CRecordDriveNotice::Tell::RecordingIntoFullDrive, folder));
        } else {
            if (self->m_fullPasses > 0)
                DebugPrint("CRealPlayMdl: the drive of the record folder %s has room again", qPrintable(folder));
            // Back to 0, so the next fall is logged as a new one and gets its own pass of grace
            // before the warning.
            self->m_fullPasses = 0;
            notice->Observe(CRecordDriveNotice::Event::Room);
        }
        // Mending comes before splitting: a recording renewed here has a new start time, so the
        // split check measures the new file and not the failed one.
        self->MendFailedRecordings(storage, !full);
        self->SplitLongRecordings(storage);
        self->m_env.clock->Sleep(RECORD_PASS_MS, [self] { return self->m_recordStop.load(); });
    }
    self->m_recordRunning = false;
}

// Full means 0 or 1 MiB free; 2 MiB already counts as room. A drive that cannot be asked counts as
// full too, and `unreadable` lets the caller word the two cases differently.
bool CRealPlayMdl::CheckRecordDisk(const StorageSettings& storage, bool* unreadable)
{
    // The record folder's own file system (a record folder that does not
    // exist yet belongs to that of its nearest existing parent). Told once
    // per fall by the record worker, not every pass.
    unsigned int freeMiB = 0;
    const bool read = DiskSpace(freeMiB, storage.HandleRecordPath, DISK_FREE_MIB);
    if (unreadable)
        *unreadable = !read;
    return !read || freeMiB <= 1;
}

// Takes the session table itself. The mutex is not recursive, so this must not be called from code
// that already holds it, such as the methods ending in Locked.
bool CRealPlayMdl::AnyRecording()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    for (const auto& entry : m_channels)
        if (entry.second.session->IsRecording())
            return true;
    return false;
}

// Called both with and without the session table held, so it must not take that mutex itself.
void CRealPlayMdl::TellOperator(const QString& text)
{
    DebugPrint("CRealPlayMdl: %s", qPrintable(text));
    LogicMsg line = OperationLogNotice(text, int64_t(NowSeconds()));
    SendToUi(line);
}

// A file is renewed once its age reaches the interval: with 30 minutes the interval is 1800 s, so
// a file begun at second 1000 is due from second 2800. As the check runs once per pass, a file may
// run some seconds longer than the setting.
void CRealPlayMdl::SplitLongRecordings(const StorageSettings& storage)
{
    const uint32_t interval = uint32_t(ManualFileMinutes(storage.HandlePackInterval)) * 60u;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    const uint32_t now = NowSeconds();
    for (auto& entry : m_channels) {
        CRealPlaySession& session = *entry.second.session;
        // The age is an unsigned difference. If the clock has been set back to before the start,
        // it wraps to a huge number and the file is renewed on this pass: start 1010 and now 1000
        // give 4294967286.
        if (session.IsRecording() && uint32_t(now - session.RecordStart()) >= interval)
            RenewRecordingLocked(entry.first, session, storage);
    }
}

// Callers loop over m_channels while calling this, so it must not add or remove channels; it
// changes only the session's recording.
void CRealPlayMdl::RenewRecordingLocked(const QByteArray& key, CRealPlaySession& session,
                                        const StorageSettings& storage)
{
    session.StopRecord();
    // Copied before the next StartRecord, which gives the session the start time and name of the
    // new file. Without the copies the notification would describe the wrong recording.
    const uint32_t start = session.RecordStart();
    const uint32_t end = session.RecordEnd();
    const QByteArray name = session.RecordFileName();
    const QByteArray folder = session.RecordFolder();
    // No request stands behind this start, so -1 is passed where HandleStartRecord passes the file
    // kind from word 5.
    const bool ok = session.StartRecord(-1);
    CDataManager::Instance()->SetChannelRecording(key, ok);
    // The closed file is reported as split only when a new one goes on;
    // else the recording has stopped, and the operator hears why.
    NotifyRecordClosed(session.DeviceId(), session.Channel(), ok ? RECORD_SPLIT : RECORD_STOPPED, start, end, name,
                       folder);
    if (!ok)
        TellOperator(Tr("Tip.Recording stopped at a new file")
                         .arg(ChannelText(session.DeviceId(), session.Channel()),
                              QDir::cleanPath(storage.HandleRecordPath)));
}

// Looks at each session whose recording reports a failure and sorts by the error: lack of space
// can pass, so it waits for `room`; other errors end the recording for good.
void CRealPlayMdl::MendFailedRecordings(const StorageSettings& storage, bool room)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    for (auto& entry : m_channels) {
        CRealPlaySession& session = *entry.second.session;
        int error = 0;
        if (!session.RecordFailed(&error))
            continue;
        const QString channel = ChannelText(session.DeviceId(), session.Channel());
        // A used-up disk quota (EDQUOT) is treated like a full drive, since both can clear when
        // files are deleted.
        if (error == ENOSPC || error == EDQUOT) {
            // Its drive had no room: it goes on as soon as a pass finds room.
            if (!room)
                continue;
            DebugPrint("CRealPlayMdl: %s records again, into a new file: the drive has room", qPrintable(channel));
            RenewRecordingLocked(entry.first, session, storage);
            continue;
        }
        // Stopped first, so that the end time and name in the notification are those of the closed
        // file.
        session.StopRecord();
        CDataManager::Instance()->SetChannelRecording(entry.first, false);
        NotifyRecordClosed(session, RECORD_STOPPED);
        // An error number of 0 names no failure, so EIO is shown in its place and the operator
        // still reads a reason.
        TellOperator(Tr("Tip.Recording stopped on a write error")
                         .arg(channel, QString::fromUtf8(session.RecordFolder()),
                              qt_error_string(error != 0 ? error : EIO)));
    }
}

// Sends one notification per recording that was running. Sessions that do not record are skipped
// and not counted, so a result of 0 tells the worker that there is nothing to report to the
// operator.
int CRealPlayMdl::StopAllRecordingsLocked(int reason)
{
    int stopped = 0;
    for (auto& entry : m_channels) {
        CRealPlaySession& session = *entry.second.session;
        if (!session.IsRecording())
            continue;
        session.StopRecord();
        NotifyRecordClosed(session, reason);
        ++stopped;
    }
    return stopped;
}

int CRealPlayMdl::HandleSetDecodeParams(const LogicMsg& msg)
{
    const QByteArray key = CDataManager::ChannelKey(msg.Word(10), msg.Word(4));
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(key);
    // Word 9 goes through uint32_t before it is widened, so a key with its top bit set stays
    // positive on 64-bit systems: 0x80000001 becomes 2147483649, not a negative number.
    if (!c || !c->session->SetDecodeParams(msg.Word(5), msg.area1, uint32_t(msg.Word(8)),
                                           intptr_t(uint32_t(msg.Word(9)))))
        return LRES_FAILED;
    // The window is entered only if the session really took it as a target. emplace leaves an
    // existing entry alone, so a window already known keeps its kind and only a new one gets kind
    // 1.
    if (msg.Word(8) != 0 && msg.Word(9) != 0 && c->session->HasTarget(uint32_t(msg.Word(8))))
        c->windowKinds.emplace(uint32_t(msg.Word(8)), 1);
    Respond(msg, LRES_OK);
    return 0;
}

// ---- snapshots ------------------------------------------------------------------------------------

QString CRealPlayMdl::CaptureFileName(const DEVICE_INFO& device, int channel, int captureKind, uint32_t time,
                                      bool bmp)
{
    // strnlen bounds the read, because a name that fills the whole field may have no closing zero.
    QString deviceText = QString::fromUtf8(device.DevName, int(strnlen(device.DevName, sizeof(device.DevName))));
    if (deviceText.isEmpty())
        deviceText = QString::fromUtf8(device.Adress, int(strnlen(device.Adress, sizeof(device.Adress))));
    // The time arrives as UTC seconds and is written in the computer's local time, in 24-hour
    // form.
    const QString stamp =
        QDateTime::fromSecsSinceEpoch(qint64(time), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString prefix = captureKind == CAPTURE_MANUAL
        ? QStringLiteral("[RealCapture]")
        : QStringLiteral("[%1]").arg(CleanNamePart(Tr(CaptureKey(captureKind))));
    return prefix + QLatin1Char('[') + CleanNamePart(deviceText) + QLatin1Char('_') + QString::number(channel + 1)
           + QLatin1Char(']') + stamp + (bmp ? QStringLiteral(".bmp") : QStringLiteral(".jpg"));
}

// An empty result means that no picture can be taken. captureTime is set only after the device and
// folder checks have passed, so on an early return it keeps the caller's value.
QByteArray CRealPlayMdl::MakeCaptureName(int deviceId, int channel, int captureKind, uint32_t& captureTime)
{
    DEVICE_INFO device;
    if (!CDataManager::Instance()->CopyDevice(deviceId, device))
        return QByteArray();
    const StorageSettings storage = Storage();
    const QString folder = QDir::cleanPath(storage.PicturePath);
    // A relative folder is refused, since it would depend on the program's current directory.
    // mkpath creates missing folders and also succeeds when the folder is already there.
    if (folder.isEmpty() || QDir::isRelativePath(folder) || !QDir().mkpath(folder)) {
        DebugPrint("CRealPlayMdl: no usable picture folder");
        return QByteArray();
    }
    // One clock reading serves both the file name and the reported time, so the two cannot differ
    // by a second.
    const uint32_t now = NowSeconds();
    const QString name = CaptureFileName(device, channel, captureKind, now, storage.PicBMP != 0);
    // The name is exact only to the second, so two pictures of one channel in the same second ask
    // for the same name; FreeFilePath picks the path in the folder.
    const QByteArray path = CRealPlaySession::FreeFilePath(folder, name).toUtf8();
    captureTime = now;
    // Measured in UTF-8 bytes, not letters: an é counts as two, so a path may be refused although
    // it looks short enough.
    if (path.isEmpty() || path.size() > CRealPlaySession::MAX_TEXT_BYTES) {
        DebugPrint("CRealPlayMdl: the picture path is longer than %d bytes; no picture taken",
                   int(CRealPlaySession::MAX_TEXT_BYTES));
        return QByteArray();
    }
    return path;
}

// Works in two ways. With a session it names the file and takes the picture itself. With a null
// session it reports what the caller passes: a path in `taken` means success, an empty one
// failure, with time 0 by default.
void CRealPlayMdl::CaptureAndReport(CRealPlaySession* session, int deviceId, int channel, int captureKind,
                                    int pictureType, const QByteArray& taken, uint32_t takenTime)
{
    uint32_t time = takenTime;
    QByteArray path = taken;
    int result = taken.isEmpty() ? LRES_FAILED : LRES_OK;
    if (session) {
        path = MakeCaptureName(deviceId, channel, captureKind, time);
        // If the player refuses the picture, the result stays LRES_FAILED, but the notification
        // still carries the path that was tried.
        if (!path.isEmpty() && session->Snapshot(path, pictureType))
            result = LRES_OK;
    }

    LogicMsg n;
    n.Clear();
    n.command = LMSG_SNAPSHOT_RESULT;
    n.result = result;
    n.SetWord(10, deviceId);
    n.SetWord(4, channel);
    n.SetWord(5, captureKind);
    n.SetWord(11, int32_t(time));
    // At most one byte less than the area is copied, so the last byte stays as Clear left it.
    std::memcpy(n.area1, path.constData(), size_t(qMin(path.size(), LOGIC_MSG_AREA_BYTES - 1)));
    SendToUi(n);
}

void CRealPlayMdl::CaptureOnOpen(CRealPlaySession& session, int deviceId, int channel, int captureKind,
                                 int pictureType)
{
    // A stream that has just started has no picture yet: the player refuses
    // the capture until its first frame is decoded.
    uint32_t time = 0;
    const QByteArray path = MakeCaptureName(deviceId, channel, captureKind, time);
    // An empty path ends here as well, because waiting for a picture would not help; the report
    // below then turns it into a failure.
    if (path.isEmpty() || session.Snapshot(path, pictureType)) {
        // Taken, or no file can be named: reported now.
        CaptureAndReport(nullptr, deviceId, channel, captureKind, pictureType, path, time);
        return;
    }
    PendingCapture pending;
    pending.deviceId = deviceId;
    pending.channel = channel;
    pending.captureKind = captureKind;
    pending.pictureType = pictureType;
    // Opened at clock value 50000 ms, the capture may wait until 60000 ms.
    pending.deadlineMs = m_env.clock->NowMs() + OPEN_CAPTURE_WAIT_MS;
    m_pendingCaptures.push_back(pending);
    // The stream-event worker takes it (it runs only once there is work; a
    // worker that has run has ended, so starting it waits for nothing).
    StartStreamEventWorker();
}

// Goes through the kept captures in order. Each one is taken and reported, put back to wait, or
// reported as failed; those put back form the new list.
void CRealPlayMdl::ProcessPendingCaptures()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_pendingCaptures.empty())
        return;
    const int64_t now = m_env.clock->NowMs();
    std::vector<PendingCapture> waiting;
    for (const PendingCapture& p : m_pendingCaptures) {
        Channel* c = FindChannel(CDataManager::ChannelKey(p.deviceId, p.channel));
        CRealPlaySession* session = c ? c->session.get() : nullptr;
        // A live handle of 0 means that the session has no stream, so there is nothing to wait for
        // and the capture fails at once, even before its deadline.
        if (session && session->LiveHandle() != 0) {
            // A new name is made on each try, so the file carries the time at which the picture
            // was taken and not that of the open.
            uint32_t time = 0;
            const QByteArray path = MakeCaptureName(p.deviceId, p.channel, p.captureKind, time);
            if (!path.isEmpty() && session->Snapshot(path, p.pictureType)) {
                CaptureAndReport(nullptr, p.deviceId, p.channel, p.captureKind, p.pictureType, path, time);
                continue;
            }
            // The deadline is checked after the try, so a capture whose time is up still gets one
            // last attempt.
            if (now < p.deadlineMs) {
                waiting.push_back(p);
                continue;
            }
        }
        // The stream closed, or no picture came in time.
        CaptureAndReport(nullptr, p.deviceId, p.channel, p.captureKind, p.pictureType);
    }
    // The list is replaced under the same lock that CaptureOnOpen holds while adding, so a capture
    // asked for during the pass cannot be lost.
    m_pendingCaptures.swap(waiting);
}

size_t CRealPlayMdl::PendingCaptures()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_pendingCaptures.size();
}

// A device that is not online gets no notification at all. For an online device without a session
// on this channel, the null pointer leads to a reported failure.
void CRealPlayMdl::HandleSnapshot(const LogicMsg& msg)
{
    const int deviceId = msg.Word(10);
    const int channel = msg.Word(4);
    if (CDataManager::Instance()->GetDeviceState(deviceId) != DEVICE_STATE_ONLINE)
        return;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(CDataManager::ChannelKey(deviceId, channel));
    CaptureAndReport(c ? c->session.get() : nullptr, deviceId, channel, msg.Word(5), msg.Word(11));
}

// ---- sound, picture values, volume, outline and region ------------------------------------------

void CRealPlayMdl::HandleSoundOn(const LogicMsg& msg)
{
    // As in the other setters below, a channel without a session is passed over silently. The lock
    // is taken before the lookup and held through the call, so the session cannot be removed in
    // between.
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
        c->session->SoundOn(msg.Word(5));
}

void CRealPlayMdl::HandleSoundOff(const LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
        c->session->SoundOff();
}

// The four values arrive in words 5, 6, 142 and 2, while HandleGetColor sends them back in words
// 5, 6, 7 and 11.
void CRealPlayMdl::HandleSetColor(const LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
        c->session->SetColor(msg.Word(5), msg.Word(6), msg.Word(142), msg.Word(2));
}

void CRealPlayMdl::HandleGetColor(const LogicMsg& msg)
{
    // Sent as they are when the channel has no session or its values cannot be read, so the
    // request gets an answer either way.
    int values[4] = {64, 64, 64, 64};
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4)));
        // Read into a separate array and copied only on success, so a read that fails halfway
        // cannot mix its values with the defaults.
        int read[4];
        if (c && c->session->GetColor(&read[0], &read[1], &read[2], &read[3]))
            std::memcpy(values, read, sizeof(values));
    }
    LogicMsg n;
    n.Clear();
    n.command = LMSG_VIDEO_COLOR_VALUE;
    n.SetWord(10, msg.Word(10));
    n.SetWord(4, msg.Word(4));
    n.SetWord(5, values[0]);
    n.SetWord(6, values[1]);
    n.SetWord(7, values[2]);
    n.SetWord(11, values[3]);
    SendToUi(n);
}

void CRealPlayMdl::HandleSetVolume(const LogicMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
        c->session->SetVolume(msg.Word(5));
}

void CRealPlayMdl::HandleGetVolume(const LogicMsg& msg)
{
    // Level 0 is what the UI receives when the channel has no session.
    int level = 0;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
            c->session->GetVolume(&level);
    }
    LogicMsg n;
    n.Clear();
    n.command = LMSG_VOLUME_VALUE;
    n.SetWord(10, msg.Word(10));
    n.SetWord(4, msg.Word(4));
    n.SetWord(5, level);
    SendToUi(n);
}

// The two corner points are the first eight bytes of area1 and of area2; word 8 tells which
// window's view changes.
void CRealPlayMdl::HandleSetZoomRect(const LogicMsg& msg)
{
    int x1, y1, x2, y2;
    PointAt(msg.area1, x1, y1);
    PointAt(msg.area2, x2, y2);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
        c->session->SetZoomRect(uint32_t(msg.Word(8)), x1, y1, x2, y2);
}

void CRealPlayMdl::HandleSetDrawRect(const LogicMsg& msg)
{
    int x1, y1, x2, y2;
    PointAt(msg.area1, x1, y1);
    PointAt(msg.area2, x2, y2);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Word 6 is reduced to yes or no: any value other than 0 counts as yes.
    if (Channel* c = FindChannel(CDataManager::ChannelKey(msg.Word(10), msg.Word(4))))
        c->session->SetDrawRect(uint32_t(msg.Word(8)), x1, y1, x2, y2, msg.Word(6) != 0);
}

// ---- stream events ----------------------------------------------------------------------------------

void CRealPlayMdl::StreamEventCallback(int32_t handle, int32_t code, void* user)
{
    if (!user)
        return;
    const EventSource* source = static_cast<const EventSource*>(user);
    source->module->OnStreamEvent(handle, code, source->maker);
}

// The event is queued before the worker is started, so the first pass already finds it. The queue
// mutex is released before m_workerMutex is taken, so the two are not nested here.
void CRealPlayMdl::OnStreamEvent(int32_t handle, int32_t code, int maker)
{
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_events.push_back(StreamEvent{handle, code, maker});
    }
    StartStreamEventWorker();
}

int CRealPlayMdl::QueuedEvents() const
{
    std::lock_guard<std::mutex> lock(m_eventMutex);
    return int(m_events.size());
}

void CRealPlayMdl::StartStreamEventWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_eventRunning.load())
        return;
    m_eventThread->wait();
    m_eventStop = false;
    m_eventRunning = true;
    m_eventThread->SetThreadFunc(&CRealPlayMdl::StreamEventLoop, this);
    m_eventThread->start(QThread::InheritPriority);
}

// As with the record worker, the caller must not hold the session table, because the pass being
// waited for may need it. Events still in the queue stay there.
void CRealPlayMdl::StopStreamEventWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    m_eventStop = true;
    m_env.clock->Poke();
    m_eventThread->wait();
    m_eventRunning = false;
}

bool CRealPlayMdl::EventWorkerRunning() const
{
    return m_eventRunning.load();
}

void CRealPlayMdl::StreamEventLoop(void* user)
{
    CRealPlayMdl* self = static_cast<CRealPlayMdl*>(user);
    while (!self->m_eventStop.load()) {
        // Events come before captures: if an event closes a stream in this pass, a capture waiting
        // on it is reported as failed right away. One event is taken per pass, so five queued
        // events need about five seconds.
        self->ProcessStreamEvent();
        self->ProcessPendingCaptures();
        self->m_env.clock->Sleep(EVENT_PASS_MS, [self] { return self->m_eventStop.load(); });
    }
}

// Ends the stream an event speaks of: stops its recording, closes the session, stores the closed
// state and tells the UI.
void CRealPlayMdl::ProcessStreamEvent()
{
    StreamEvent event;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_events.empty())
            return;
        // Copied out so that the queue mutex is free again before the session table is taken; the
        // adapters' callbacks then need not wait while a stream is being closed.
        event = m_events.front();
        m_events.pop_front();
    }
    // Codes 0 to 6 and 8 go on; 7, 9 and above, negative codes and a zero handle are dropped. A
    // dropped event still uses up its pass.
    if (event.handle == 0 || event.code < 0 || (event.code >= 7 && event.code != 8))
        return;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Looked up by handle and maker together, since two adapters may hand out the same number. No
    // match means that no session has this stream now, and the event is dropped.
    Channel* c = FindChannelByHandle(event.handle, event.maker);
    if (!c)
        return;
    // Starts as a failure, which is the value MapStreamEventError is given to work on.
    int result = LRES_FAILED;
    MapStreamEventError(event.code, result);
    CRealPlaySession& session = *c->session;
    // The recording is ended and reported before the stream is closed, so the UI hears of the
    // finished file ahead of the stream event.
    if (session.IsRecording()) {
        session.StopRecord();
        NotifyRecordClosed(session, RECORD_STOPPED);
    }
    session.Close(0, 0);
    // The channel's entry stays in the table with its session closed and no windows.
    c->windowKinds.clear();
    StoreClosedState(CDataManager::ChannelKey(session.DeviceId(), session.Channel()));
    LogicMsg n;
    n.Clear();
    n.command = LMSG_STREAM_EVENT;
    n.SetWord(10, session.DeviceId());
    // The channel goes in word 11 here; word 4, which carries it in the other notifications built
    // in this code, is set to 1.
    n.SetWord(11, session.Channel());
    n.SetWord(4, 1);
    n.SetWord(5, result);
    n.SetWord(6, 0);
    SendToUi(n);
}
