#pragma once
// The download list: the playback window's queue of record files to fetch
// from devices. Every queued download is a DownloadTask with one row
// (CDownloadListItem) in CDownloadList. A one-second tick starts the waiting
// downloads one after the other, only for devices that are logged in and
// whose channel no playback window plays remotely; each start is a download
// request of the playback request handle.
//
// A task picks its destination once, the first time it starts: the download
// folder, "<maker>_<device>_<channel>_<start>.<ext>", with "_1", "_2", ...
// when that file is there already; a resumed or retried task writes its own
// file again. A folder that cannot be made or written, a path too long for
// the request, and a start the handle refuses mark the row failed and the
// queue goes on; nothing written is ever deleted by the list.
//
// Threads: everything on the GUI thread, except PostProgress, which any
// thread may call (it emits sig_downLoadPose, queued to the list).

#include "widgets/ManagedList.h"

#include "adapters/common/AdapterInterface.h"
#include "logic/PlaybackHandle.h"
#include "pages/shell/PagePorts.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;

namespace Ui {
class CDownloadListItem;
}

enum DownloadKind { DOWNLOAD_RECORD_FILES = 2 };

enum DownloadState {
    DL_WAITING = 0,
    DL_RUNNING = 1,
    DL_STOPPED = 2,
    DL_COMPLETED = 3,
    DL_FAILED = 4
};

// One queued download.
struct DownloadTask {
    uint8_t byFile = 0;            // 1: a list of record files
    RecordQuery query{};           // not used by the list
    int32_t deviceId = 0;
    int32_t channel = 0;           // 0-based
    uint32_t startTime = 0;        // not read
    uint32_t endTime = 0;          // not read
    uint32_t reserved = 0;
    int32_t kind = 0;              // DownloadKind, set by the builder
    int32_t playId = 0;            // of the download request last started
    uint32_t reserved2 = 0;
    std::vector<RecordFileInfo> files;
    int32_t state = DL_WAITING;
    QString path;                  // the destination, picked at the first start
};

class CDownloadListItem : public CMyListItem
{
    Q_OBJECT
public:
    enum { ROLE_KEY = Qt::UserRole + 1, ROLE_STATE = Qt::UserRole + 2 };

    explicit CDownloadListItem(QWidget* parent = nullptr);
    ~CDownloadListItem() override;

    void setData(int role, const QVariant& value) override;
    void SetCamera(const QString& text);
    void SetStartTime(const QString& text);
    void SetEndTime(const QString& text);
    // Per mille: the status shows p / 10 % and the bar p.
    void SetProgress(int perMille);
    void SetStatusText(const QString& text);
    // Why the row's download failed, under the pointer on its status.
    void SetStatusToolTip(const QString& text);

    QString Camera() const;
    QString StartText() const;
    QString EndText() const;
    QString StatusText() const;
    QString StatusToolTip() const;
    int Progress() const;
    QToolButton* StopButton() const;
    QToolButton* DeleteButton() const;

signals:
    void pause(bool paused, CDownloadListItem* item);
    void start(bool started, CDownloadListItem* item);
    void remove(CDownloadListItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A plain tool button: no close mark of the list item.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_m_btnStop_clicked(bool checked);

private:
    std::unique_ptr<Ui::CDownloadListItem> m_ui;
};

// What the list uses besides the data store and the state hub.
struct DownloadListPorts {
    // The playback request handle. Default: CPlaybackHandle::Instance().
    CPlaybackHandle* handle = nullptr;
    // The prompt box (text, title, OK only, icon). Default: none shown.
    AskPort ask;
};

class CDownloadList : public CMyCtrlList
{
    Q_OBJECT
public:
    explicit CDownloadList(QWidget* parent = nullptr, const DownloadListPorts& ports = DownloadListPorts());
    ~CDownloadList() override;

    // Takes the task (owned from now on); always true.
    bool AddTask(DownloadTask* task);
    // The state of the task with that play id (text not shown: the list has
    // its own texts).
    void UpdateStatus(unsigned long playId, int state, const QString& text);
    // Any thread.
    void PostProgress(unsigned long playId, int position);

    // One tick of the one-second timer (tests call it).
    void Tick();
    bool Busy() const { return m_runningKey != 0; }
    // The row whose download runs, -1 none.
    int RunningRow() const;
    const DownloadTask* TaskOfRow(int row) const;
    CDownloadListItem* Row(int row) const;

signals:
    void sig_downLoadPose(unsigned long playId, int position);

public slots:
    void slot_DownLoadPose(unsigned long playId, int position);
    void slot_itemPause(bool paused, CDownloadListItem* item);
    void slot_itemRemoved(CDownloadListItem* item);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void AddRow(int key, const QString& device, int channel, uint32_t start, uint32_t end);
    void StartNextDownload();
    // Starts the task of the row; false when it failed at once (row failed).
    bool StartTask(int key, DownloadTask& task, CDownloadListItem* row);
    CPlaybackHandle* Handle() const { return m_handle.data(); }
    void SetState(DownloadTask& task, CDownloadListItem* row, int state);
    void Fail(DownloadTask& task, CDownloadListItem* row, const char* promptKey);
    // Stops the running download of the task of that key.
    void StopTask(int key, DownloadTask& task, CDownloadListItem* row);
    int KeyOf(const CDownloadListItem* row) const;
    CDownloadListItem* RowOfKey(int key) const;
    QString PickPath(const DownloadTask& task, const char** failKey) const;

    DownloadListPorts m_ports;
    QPointer<CPlaybackHandle> m_handle;   // null once the handle is gone
    std::map<int, std::unique_ptr<DownloadTask>> m_tasks;
    int m_runningKey = 0;   // key of the running task, 0 none
    int m_timerId = 0;
};
