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
// "after" seconds (record type 1), paused or not. Every 10 s (and at once
// when a recorder finds the disk full) the record folder's drive is checked
// by the record index's rule of recycling: below "Storage/MiniLimitSpace" MiB
// and with "Storage/isTimeCover" on, the oldest recordings of this user's own
// "Storage/BackupRecordPath" (its day folders) are removed one at a time
// until the drive has room again; never another user's, nothing while the
// drive has room or its space cannot be read. A drive that stays below its
// limit (overwriting off, nothing of its own left) pauses timed recording.
//
// Threads: the service on the thread of its event loop; the device side in
// CDeviceSessions; finished files queue up from any thread and are indexed
// on the service's thread.

#include "standins/Larder3/BackupPlan.h"
#include "standins/Larder3/DeviceSessions.h"

#include "core/ReadWarnings.h"
#include "core/StorageIndex.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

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

    bool Paused() const { return m_paused; }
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
    void CheckDisk();
    // Hands the plan's storage settings to the index's recycling.
    void SetRecycleRules();
    void OnAlarm(int device, int type, int channel);
    QByteArray Command(const QByteArray& line);
    CChannelRecorder::Params ParamsOf(int device, int channel, int recordType) const;

    Options m_options;
    BackupPlan m_plan;
    bool m_paused = false;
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
    std::vector<RecordFileInfo> m_pending;           // finished files not yet indexed
};

} // namespace larder
