#pragma once
// A change the drive could not take, kept in the running client and written
// by itself once there is room. While it is pending the save is tried again
// every interval, except while the drive of the file that failed is still
// full (WriteCause): then it waits without trying. Once a save goes through,
// the saved callback is called with the file that had failed. A change still
// pending when the keeper goes (the close) is not written: its file stays as
// it was, and the log says so.
//
// GUI thread (the timer runs on the thread that made the keeper).

#include <QString>
#include <QTimer>

#include <functional>

class PendingSave
{
public:
    // Tries the save: true when every file of it was written; else false,
    // with the file that could not be written in *failedPath.
    using Save = std::function<bool(QString* failedPath)>;
    using Saved = std::function<void(const QString& path)>;

    // `what` names the change in the log ("the user list").
    explicit PendingSave(const char* what, int intervalMs = 2000);
    ~PendingSave();
    PendingSave(const PendingSave&) = delete;
    PendingSave& operator=(const PendingSave&) = delete;

    // Keeps the change whose save failed on `failedPath`; a second Keep
    // replaces the first.
    void Keep(const QString& failedPath, Save save, Saved saved = Saved());
    // The change was written some other way: nothing is pending any more.
    void Drop();
    bool Pending() const { return bool(m_save); }
    QString FailedPath() const { return m_path; }
    // One try now, also while the drive looks full; true once nothing is
    // pending.
    bool TryNow();

private:
    void Tick();

    const char* m_what;
    QTimer m_timer;
    QString m_path;
    Save m_save;
    Saved m_saved;
};
