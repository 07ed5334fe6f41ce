#pragma once
// The backup program's work: the control connection (127.0.0.1 only, the
// token first on every connection), the plan of the user, the schedule tick
// and the index of the finished files.
//
// Commands and answers, one line each:
//   "qprocess::start\n"   timed recording on            -> "qprocess::start\n"
//   "qprocess::resum\n"   the same                      -> "qprocess::resum\n"
//   "qprocess::pause\n"   timed recording off; answered once its files are
//                         closed and indexed            -> "qprocess::pause\n"
//   "qprocess::restart\n" the plan files read again     -> "qprocess::restart\n"
//   "qprocess::quite\n"   answered, then every file closed and indexed, the
//                         devices logged out, and the program ends
//
// Every second: in a section of today (local time) and not paused, every
// video channel of the plan is recorded (record type 3); a linked alarm
// whose link item has its recording on records the item's cameras for its
// "after" seconds (record type 1), paused or not. A recording whose drive
// refused a write records again into a new file from the first second at
// which that drive has room. Every 10 s (and at once when a recorder finds
// the disk full) the record folder's drive is checked
// by the record index's rule of recycling: below "Storage/MiniLimitSpace" MiB
// and with "Storage/isTimeCover" on, the oldest recordings of this user's own
// "Storage/BackupRecordPath" (its day folders) are removed one at a time
// until the drive has room again; never another user's (nothing at all when
// that folder lies in another user's folder), nothing while the
// drive has room or its space cannot be read. A drive that stays below its
// limit (overwriting off, nothing of its own left) pauses timed recording
// for want of room, apart from the operator's pause: it ends by itself at
// the first second at which the drive has room (more than
// "Storage/MiniLimitSpace"), and timed recording then goes on unless the
// operator paused it; a start meanwhile records once there is room.
//
// Finished files queue up from any thread and are indexed on the service's
// thread, oldest first. A file the index does not take (its drive full, say)
// waits, with those after it, and is offered again every second; at most
// 4096 files wait, and a file beyond them, or one still waiting when the
// program ends, is named in the log as not indexed.
//
// Threads: the service on the thread of its event loop; the device side in
// CDeviceSessions.

#include "standins/Larder3/BackupPlan.h"
#include "standins/Larder3/DeviceSessions.h"

#include "core/ReadWarnings.h"
#include "core/StorageIndex.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CSdkManager;
class QTcpSocket;

namespace larder {

class CBackupService : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString programFolder;
        QString user;
        bool timeRecord = true;
        QByteArray token;
        int port = 9800;
        std::function<QDateTime()> clock;   // local time now; empty: the system clock
        int retryMs = 5000;
    };

    CBackupService(const Options& options, CSdkManager* sdk, QObject* parent = nullptr);
    ~CBackupService() override;

    // Listens on 127.0.0.1; false when the port cannot be had.
    bool Listen();
    // Closes every file, indexes it, stops the device side and leaves the
    // event loop with code 0.
    void Quit();

    // Timed recording paused, by the operator or for want of room.
    bool Paused() const { return m_paused || m_pausedForRoom; }
    bool PausedForRoom() const { return m_pausedForRoom; }
    const BackupPlan& Plan() const { return m_plan; }

public slots:
    void Tick();

private slots:
    void OnConnection();
    void OnReadyRead();

private:
    QDateTime Now() const;
    int64_t NowSeconds() const;
    void ReloadPlan();
    void Apply();
    void CloseRecordings(bool timedOnly);
    void DrainIndex();
    // Names the files still waiting for the index and forgets them.
    void GiveUpIndex(const char* why);
    void CheckDisk();
    // More than "Storage/MiniLimitSpace" free on the record folder's drive.
    bool DriveHasRoom() const;
    // A pause for want of room ends once the drive has room.
    void ResumeWhereRoom();
    // Recordings that wait for room record again when their drive has it.
    void RecordWhereRoom();
    // Hands the plan's storage settings to the index's recycling.
    void SetRecycleRules();
    void OnAlarm(int device, int type, int channel);
    QByteArray Command(const QByteArray& line);
    CChannelRecorder::Params ParamsOf(int device, int channel, int recordType) const;

    Options m_options;
    BackupPlan m_plan;
    bool m_paused = false;                           // the operator's pause (or NoTimeRecord)
    bool m_pausedForRoom = false;                    // the drive stays below its limit
    bool m_quitting = false;
    int m_ticks = 0;
    std::set<int> m_watched;                         // devices whose alarms start recordings
    std::map<RecordingKey, int64_t> m_alarmUntil;    // alarm recordings and their end
    std::set<RecordingKey> m_applied;                // what the device side was last given
    int m_planSerial = 0;                            // counts the plan's readings
    CReadWarnings m_planWarnings;                    // what the readings said of its files
    int m_appliedPlan = -1;
    std::unique_ptr<CStorageIndex> m_index;
    std::unique_ptr<CDeviceSessions> m_sessions;
    QTcpServer m_server;
    QTimer m_tick;
    std::mutex m_pendingMutex;
    std::vector<RecordFileInfo> m_pending;           // finished files not yet offered to the index
    struct Unindexed {
        RecordFileInfo info;
        bool told = false;                           // its wait is in the log
    };
    std::deque<Unindexed> m_unindexed;               // offered, not taken yet; oldest first
    std::atomic<bool> m_diskFullSeen{false};         // a recorder found the disk full
};

} // namespace larder
