/*
 * Runs the timed and alarm recordings of one user and takes commands over a local control
 * connection. ReloadPlan reads the plan, and Apply works out which recordings are due now and
 * hands them to the device sessions. Recorders put finished files into a queue, which DrainIndex
 * moves into the record index. A tick each second repeats these steps and watches the drive,
 * pausing timed recording when nothing can be recycled. The operator's pause and the pause for
 * room are separate flags, and timed recording needs both to be off. On quitting, recordings are
 * closed and sessions stopped before the last files are indexed.
 */
#include "standins/Larder3/BackupService.h"

#include "core/BackupControl.h"
#include "core/Conversion.h"
#include "core/ResultTexts.h"
#include "device/SdkManager.h"
#include "platform/DiskSpace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <cstring>

namespace larder {

namespace {

constexpr int kDiskCheckTicks = 10;
constexpr int kTokenWaitMs = 5000;
// Alarm types 0 to 7 are handled; OnAlarm ignores others.
constexpr int kAlarmTypes = 8;
// ReloadPlan asks for alarm links on channels 0 to 63 of each device.
constexpr int kProbeChannels = 64;
// Finished files that wait for the index at most (about 2 MiB).
constexpr size_t kMaxUnindexed = 4096;

QByteArray Answer(int code)
{
    QByteArray line;
    BackupCommandText(code, line);
    return line;
}

} // namespace

CBackupService::CBackupService(const Options& options, CSdkManager* sdk, QObject* parent)
    : QObject(parent), m_options(options), m_paused(!options.timeRecord)
{
    // The index makes its tables (timed records among them) at its opening;
    // one that cannot be opened for a full drive (...) waits and is opened
    // by the first statement once it can be.
    m_index.reset(new CStorageIndex(m_options.programFolder, QStringLiteral("Larder3")));
    if (m_index->Db().File().Waiting())
        qWarning("Larder3: the record index cannot be opened now (%s); it is opened once it can be",
                 CauseText(CauseOf(m_index->Db().File().OpenFault())));
    else if (!m_index->IsOpen())
        qWarning("Larder3: the record index cannot be opened; finished files are not indexed");
    // What it may recycle: its timed and alarm recordings, in the day
    // folders it records into.
    m_index->SetRecycleTarget(RecycleTarget{1, RecordLayout::InDayFolders});
    // The alarm is queued to the application object and handled in its thread, so OnAlarm does not
    // run inside the session's callback. The service may be gone by the time the queued call runs,
    // which is why self is tested there.
    QPointer<CBackupService> self(this);
    m_sessions.reset(new CDeviceSessions(
        sdk,
        [self](int device, int type, int channel) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, device, type, channel] {
                if (self)
                    self->OnAlarm(device, type, channel);
            }, Qt::QueuedConnection);
        },
        m_options.retryMs));
    // Needs the index, whose recycling hooks it sets. Tick below needs the sessions as well, so
    // both are made before this point.
    ReloadPlan();
    connect(&m_server, &QTcpServer::newConnection, this, &CBackupService::OnConnection);
    connect(&m_tick, &QTimer::timeout, this, &CBackupService::Tick);
    m_tick.start(1000);
    qInfo("Larder3: user %s, timed recording %s", qPrintable(m_options.user), m_paused ? "paused" : "on");
    // The first pass runs at once instead of a second later.
    Tick();
}

// The sessions go before the last drain, because their recorders hold callbacks into this object
// and may still queue files. After Quit there is usually nothing left to do here, as GiveUpIndex
// has emptied the waiting list.
CBackupService::~CBackupService()
{
    m_tick.stop();
    CloseRecordings(false);
    m_sessions.reset();
    DrainIndex();
    GiveUpIndex("the program ends");
}

bool CBackupService::Listen()
{
    // The loopback interface only: nothing outside this machine reaches it.
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), quint16(m_options.port));
}

QDateTime CBackupService::Now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
}

int64_t CBackupService::NowSeconds() const
{
    // The recorders ask for every frame: the system clock without a time zone.
    return m_options.clock ? m_options.clock().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

void CBackupService::ReloadPlan()
{
    const QString folder = UserFolderOf(m_options.programFolder, m_options.user);
    LoadBackupPlan(m_options.programFolder, folder, m_plan);
    // Apply compares only which recordings are wanted. The new number makes it hand the plan on
    // even if just a folder, a file length or a device entry changed.
    ++m_planSerial;
    SetRecycleRules();
    // Each problem once, however often the plan is read again.
    for (const QString& p : m_planWarnings.Found(folder, m_plan.problems))
        qWarning("Larder3: %s", qPrintable(p));
    int sections = 0;
    for (const auto& day : m_plan.sections)
        sections += day.size();
    // The sources whose alarms record: their devices stay logged in.
    m_watched.clear();
    // When the plan could not be loaded, links is null, but then there are no devices either and
    // the loop does not touch it.
    for (const auto& d : m_plan.devices) {
        for (int channel = 0; channel < kProbeChannels; ++channel) {
            for (int channelType = 0; channelType <= 1; ++channelType) {
                CAlarmDevice* source = m_plan.links->FindDevice(uint32_t(d.first), channel, channelType);
                if (!source)
                    continue;
                for (int type = 0; type < kAlarmTypes; ++type) {
                    CAlarmLinkItem* item = source->FindLinkItem(uint16_t(type));
                    // One item that records and is not empty is enough to watch the device;
                    // further hits change nothing in the set.
                    if (item && item->AlarmRecord != 0 && !item->IsEmpty())
                        m_watched.insert(d.first);
                }
            }
        }
    }
    qInfo("Larder3: plan of %s: %d channels, %d sections, files of %d minutes into %s, %d devices watched for alarms",
          qPrintable(m_plan.userFolder), int(m_plan.channels.size()), sections, m_plan.packMinutes,
          qPrintable(m_plan.recordPath), int(m_watched.size()));
}

// Record type 3 is a timed recording, 1 an alarm recording. For a device that is not in the plan
// the name and address keep their defaults.
CChannelRecorder::Params CBackupService::ParamsOf(int device, int channel, int recordType) const
{
    CChannelRecorder::Params p;
    p.device = device;
    p.channel = channel;
    p.recordType = recordType;
    p.folder = m_plan.recordPath;
    const auto it = m_plan.devices.find(device);
    if (it != m_plan.devices.end()) {
        p.deviceName = it->second.name;
        p.address = it->second.address;
    }
    p.packSeconds = m_plan.packMinutes * 60;
    p.clock = [this] { return NowSeconds(); };
    // The method is const, but the callbacks change the service: one queues files, the other sets
    // a flag.
    CBackupService* self = const_cast<CBackupService*>(this);
    // Only queues the file under the mutex. The index is written in DrainIndex, so a recorder
    // never waits for it.
    p.sink = [self](const RecordFileInfo& info) {
        std::lock_guard<std::mutex> lock(self->m_pendingMutex);
        self->m_pending.push_back(info);
    };
    // Just a flag; the next Tick takes it and checks the disk.
    p.diskFull = [self] { self->m_diskFullSeen = true; };
    return p;
}

void CBackupService::Apply()
{
    if (m_quitting)
        return;
    const int64_t now = NowSeconds();
    std::map<RecordingKey, CChannelRecorder::Params> wanted;
    // Both pauses and the week sections concern timed recordings only. The alarm recordings below
    // are added regardless.
    if (!m_paused && !m_pausedForRoom && m_plan.InSection(Now())) {
        for (const PlanChannel& c : m_plan.channels)
            wanted[RecordingKey{c.device, c.channel, 3}] = ParamsOf(c.device, c.channel, 3);
    }
    for (auto it = m_alarmUntil.begin(); it != m_alarmUntil.end();) {
        // The end is exclusive: an alarm that runs until second 1010 is still wanted at 1009 and
        // dropped at 1010.
        if (it->second <= now) {
            it = m_alarmUntil.erase(it);
            continue;
        }
        // After a reload an alarm may name a device that the plan no longer has. It is not
        // recorded, but its entry stays until it runs out.
        if (m_plan.devices.count(it->first.device))
            wanted[it->first] = ParamsOf(it->first.device, it->first.channel, 1);
        ++it;
    }
    // Handed on only when it changed: the device side wakes for changes.
    std::set<RecordingKey> keys;
    for (const auto& w : wanted)
        keys.insert(w.first);
    // The parameters are not compared. They differ only with a new plan, which the serial number
    // shows.
    if (keys == m_applied && m_appliedPlan == m_planSerial)
        return;
    m_applied = keys;
    m_appliedPlan = m_planSerial;
    m_sessions->SetWanted(m_plan.devices, wanted, m_watched);
}

void CBackupService::Tick()
{
    if (m_quitting)
        return;
    Apply();
    // Comes before the disk check, so that files finished since the last tick are in the index
    // when it looks for something to recycle.
    DrainIndex();
    // True when the count is 1, 11, 21 and so on, thus every ten seconds.
    const bool due = ++m_ticks % kDiskCheckTicks == 1;
    // The exchange stands first so that the flag is cleared even when a check is due anyway. The
    // other way round it would stay set and cause a second check one tick later.
    if (m_diskFullSeen.exchange(false) || due)
        CheckDisk();
    // After CheckDisk, so that room it has just made is used in the same tick. The first call
    // lifts the pause of all timed recording, the second wakes single recorders that met a full
    // disk.
    ResumeWhereRoom();
    RecordWhereRoom();
}

bool CBackupService::DriveHasRoom() const
{
    // The rule of the index's recycling: more than "Storage/MiniLimitSpace"
    // free, and a drive whose space can be told.
    return CheckDiskSpace(m_plan.recordPath, unsigned(m_plan.minSpaceMiB)) == 0;
}

void CBackupService::ResumeWhereRoom()
{
    if (!m_pausedForRoom || !DriveHasRoom())
        return;
    // Cleared even if the operator's pause still holds, so that a later start command takes effect
    // at once.
    m_pausedForRoom = false;
    if (m_paused) {
        qInfo("Larder3: the drive of %s has more than %d MiB free again: timed recording stays paused, as the "
              "operator asked",
              qPrintable(m_plan.recordPath), m_plan.minSpaceMiB);
        return;
    }
    qInfo("Larder3: the drive of %s has more than %d MiB free again: timed recording goes on into new files",
          qPrintable(m_plan.recordPath), m_plan.minSpaceMiB);
    Apply();
}

// Concerns alarm recorders as well as timed ones. The drive is asked only if some recorder is
// waiting.
void CBackupService::RecordWhereRoom()
{
    std::vector<std::shared_ptr<CChannelRecorder>> waiting;
    for (const auto& r : m_sessions->Recorders())
        if (r.second->DiskFull())
            waiting.push_back(r.second);
    if (waiting.empty() || !DriveHasRoom())
        return;
    for (const auto& r : waiting)
        r->RoomAgain();
    qInfo("Larder3: the drive of %s has room again: recording goes on into new files (%d channels)",
          qPrintable(m_plan.recordPath), int(waiting.size()));
}

// With timedOnly, alarm recordings go on. The drain at the end indexes the files that closing has
// finished without waiting for the next tick.
void CBackupService::CloseRecordings(bool timedOnly)
{
    if (!m_sessions)
        return;
    for (const auto& r : m_sessions->Recorders())
        if (!timedOnly || r.first.recordType == 3)
            r.second->Close();
    DrainIndex();
}

// Files pass through two lists: m_pending, which the recorders fill under the mutex, and
// m_unindexed, where a file stays until the index takes it, its file is gone or the service gives
// up.
void CBackupService::DrainIndex()
{
    std::vector<RecordFileInfo> files;
    {
        // Swapping keeps the lock short; recorders can queue again while the rows are being
        // written.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        files.swap(m_pending);
    }
    for (const RecordFileInfo& f : files) {
        // At 4096 waiting files the new one is turned away and the older ones keep their places.
        if (m_unindexed.size() >= kMaxUnindexed) {
            qWarning("Larder3: %s is not indexed: %d finished files wait for the index already; the file stays on "
                     "the disk, but the local search does not find it and recycling does not remove it",
                     f.fileName, int(m_unindexed.size()));
            continue;
        }
        m_unindexed.push_back(Unindexed{f, false});
    }
    // Oldest first, as the index orders its recycling.
    const bool waited = !m_unindexed.empty() && m_unindexed.front().told;
    int indexed = 0;
    // Stops at the first refusal and leaves that file in front, so a newer file is not indexed
    // before an older one.
    while (!m_unindexed.empty()) {
        const RecordFileInfo& f = m_unindexed.front().info;
        if (!QFileInfo::exists(QString::fromUtf8(f.fileName))) {
            // Removed while it waited: nothing to find any more.
            m_unindexed.pop_front();
            continue;
        }
        if (!m_index->Insert(f))
            break;
        m_unindexed.pop_front();
        ++indexed;
    }
    if (waited && indexed > 0)
        qInfo("Larder3: the record index takes rows again: %d files that waited are indexed", indexed);
    if (m_unindexed.empty())
        return;
    const char* cause = m_index->IsOpen() ? "the record index refused its row" : "the record index is not open";
    // A file is reported once, although it is offered again each second. The mark also lets a
    // later pass see that the front file had been waiting, and so report that the index takes rows
    // again.
    for (Unindexed& u : m_unindexed) {
        if (u.told)
            continue;
        u.told = true;
        qWarning("Larder3: %s could not be indexed (%s); it is offered again every second until the index takes it",
                 u.info.fileName, cause);
    }
}

void CBackupService::GiveUpIndex(const char* why)
{
    for (const Unindexed& u : m_unindexed)
        qWarning("Larder3: %s is not indexed (%s): the file stays on the disk, but the local search does not find it "
                 "and recycling does not remove it",
                 u.info.fileName, why);
    // Emptying the list keeps a second call, from the destructor after Quit, from repeating the
    // warnings.
    m_unindexed.clear();
}

void CBackupService::SetRecycleRules()
{
    StorageIndexHooks hooks;
    // The drive of a file is the mount point of its file system.
    hooks.driveKey = [](const QString& path) { return VolumeMountPoint(path); };
    // The hooks get copies of the values and do not look at m_plan, so they have to be set again
    // after each reading of the plan, as ReloadPlan does.
    const QString folder = m_plan.recordPath;
    const QString userFolder = m_plan.userFolder;
    const int minMiB = m_plan.minSpaceMiB;
    const bool cover = m_plan.cover;
    hooks.handleRecordPath = [folder] { return folder; };
    hooks.userFolder = [userFolder] { return userFolder; };
    hooks.minLimitSpaceMiB = [minMiB] { return minMiB; };
    hooks.overwriteOldest = [cover] { return cover; };
    m_index->SetHooks(hooks);
}

void CBackupService::CheckDisk()
{
    const RecycleOutcome outcome = m_index->RecycleHere();
    // Only these two outcomes mean that recycling cannot make room; with any other, timed
    // recording is left as it is.
    if (outcome != RecycleOutcome::OverwriteOff && outcome != RecycleOutcome::NothingLeft)
        return;
    // Already pausing, so the warning appears once for each shortage and not at every check.
    if (m_pausedForRoom)
        return;
    // Apart from the operator's pause: it ends by itself once there is room.
    m_pausedForRoom = true;
    const char* why = outcome == RecycleOutcome::OverwriteOff
                          ? "overwriting the oldest (\"Storage/isTimeCover\") is off"
                          : "no recording of this user's is left to remove";
    if (m_paused)
        qWarning("Larder3: the drive of %s has no more than %d MiB free and %s: timed recording, paused by the "
                 "operator, also waits until it has more",
                 qPrintable(m_plan.recordPath), m_plan.minSpaceMiB, why);
    else
        qWarning("Larder3: the drive of %s has no more than %d MiB free and %s: timed recording pauses until it has "
                 "more",
                 qPrintable(m_plan.recordPath), m_plan.minSpaceMiB, why);
    // Apply withdraws the timed recordings first, then their open files are closed. The pause
    // command keeps the same order.
    Apply();
    CloseRecordings(true);
}

void CBackupService::OnAlarm(int device, int type, int channel)
{
    if (m_quitting || !m_plan.links || type < 0 || type >= kAlarmTypes)
        return;
    // Links of type 0 are looked up with channel type 1, those of the other types with 0.
    CAlarmDevice* source = m_plan.links->FindDevice(uint32_t(device), channel, type == 0 ? 1 : 0);
    CAlarmLinkItem* item = source ? source->FindLinkItem(uint16_t(type)) : nullptr;
    if (!item || item->AlarmRecord == 0)
        return;
    // At least one second, because with TimeAfter 0 the end would equal now and Apply would remove
    // the entry at once.
    const int64_t until = NowSeconds() + std::max<int>(1, item->TimeAfter);
    for (const CAlarmPolicy& p : item->Policies()) {
        const RecordingKey key{int(p.DevID), int(p.Channel), 1};
        int64_t& end = m_alarmUntil[key];
        // An alarm can lengthen a recording but not shorten it: one at 100 for 30 s ends at 130,
        // and another at 110 for 10 s leaves it at 130. A new entry starts from 0 and so takes the
        // new end.
        end = std::max(end, until);
        qInfo("Larder3: alarm of type %d on channel %d of device %d: channel %d of device %d recorded for %d s", type,
              channel + 1, device, p.Channel + 1, int(p.DevID), int(item->TimeAfter));
    }
    Apply();
}

// ---- control connection ------------------------------------------------------------------

void CBackupService::OnConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setProperty("authed", false);
        connect(socket, &QTcpSocket::readyRead, this, &CBackupService::OnReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that does not give the token in time is dropped.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(kTokenWaitMs, this, [guard] {
            if (guard && !guard->property("authed").toBool())
                guard->abort();
        });
    }
}

void CBackupService::OnReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    // TCP may deliver part of a line or several lines at once, so the unfinished rest is kept on
    // the socket until more arrives.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    int nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(nl + 1);
        buffer.remove(0, nl + 1);
        // The first line of a connection has to be the token, compared without its line feed. It
        // gets no answer; commands count from the next line on.
        if (!socket->property("authed").toBool()) {
            if (!BackupControl::IsToken(line.left(line.size() - 1), m_options.token)) {
                qWarning("Larder3: a control connection without the token: closed");
                socket->abort();
                return;
            }
            socket->setProperty("authed", true);
            continue;
        }
        const QByteArray answer = Command(line);
        if (answer.isEmpty())
            continue;
        socket->write(answer);
        socket->flush();
        // Command only sets the flag for quitting. The answer is given up to a second to leave
        // before Quit ends the event loop.
        if (m_quitting) {
            socket->waitForBytesWritten(1000);
            Quit();
            return;
        }
    }
    // Only a line without its end is left here, so complete commands do not count towards the
    // limit.
    if (buffer.size() >= BackupControl::kMaxLine) {
        qWarning("Larder3: a control line without end: the connection is closed");
        socket->abort();
        return;
    }
    socket->setProperty("buffer", buffer);
}

QByteArray CBackupService::Command(const QByteArray& line)
{
    // A line that is not recognised leaves -1 and reaches the default branch, whose empty result
    // means that no answer is sent.
    int code = -1;
    BackupCommandCode(line, code);
    switch (code) {
    case BACKUP_CMD_START:
    case BACKUP_CMD_RESUME:
        // Lifts only the operator's pause. If the drive lacks room, timed recording still waits
        // for ResumeWhereRoom.
        m_paused = false;
        Apply();
        if (m_pausedForRoom)
            qInfo("Larder3: timed recording on, once the drive of %s has more than %d MiB free",
                  qPrintable(m_plan.recordPath), m_plan.minSpaceMiB);
        else
            qInfo("Larder3: timed recording on");
        return Answer(code);
    case BACKUP_CMD_PAUSE:
        m_paused = true;
        Apply();
        CloseRecordings(true);
        if (m_unindexed.empty())
            qInfo("Larder3: timed recording paused; its files are closed and indexed");
        else
            qInfo("Larder3: timed recording paused; its files are closed (%d finished files wait for the index)",
                  int(m_unindexed.size()));
        return Answer(code);
    case BACKUP_CMD_RESTART:
        ReloadPlan();
        Apply();
        return Answer(code);
    case BACKUP_CMD_QUIT:
        m_quitting = true;
        return Answer(code);
    default:
        qWarning("Larder3: unknown command ignored");
        return QByteArray();
    }
}

void CBackupService::Quit()
{
    // Also set by the quit command. From here on Apply, Tick and OnAlarm return at once, so
    // nothing starts a recording again while everything is being closed.
    m_quitting = true;
    m_tick.stop();
    m_server.close();
    CloseRecordings(false);
    if (m_sessions && !m_sessions->Stop(3000))
        qWarning("Larder3: the devices were not all logged out in time");
    // A second drain after the one in CloseRecordings, for files that were finished while the
    // sessions stopped.
    DrainIndex();
    GiveUpIndex("the record index did not take it before the end");
    qInfo("Larder3: ended");
    QCoreApplication::exit(0);
}

} // namespace larder
