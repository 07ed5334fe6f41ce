/*
 * Runs a queue of record downloads one at a time and shows them as rows with progress, stop and
 * delete controls. AddTask stores a task under a fresh key and its row carries that key in
 * ROLE_KEY, so rows and tasks find each other by key, not by pointer. Tick starts the first
 * startable row while m_runningKey is 0; StartTask sets that key, and completion, failure,
 * stopping or removal clears it, which lets a later tick go on. Answers come back by play id
 * through UpdateStatus and PostProgress, and SetState changes the task's state and its row
 * together.
 */
#include "pages/playback/DownloadList.h"

#include "ui_DownloadListItem.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "device/PlaybackRegistry.h"
#include "logic/PlaybackHandle.h"
#include "pages/playback/PlaybackFiles.h"
#include "pages/playback/RecordDeviceTree.h"
#include "widgets/PlainText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimerEvent>

#include <atomic>
#include <ctime>

namespace {

// Keys of the tasks: one process-wide counter, counted up before use.
std::atomic<int> g_nextKey{0};

// "2026.3.9 7:5:0": no leading zeros.
QString TimeText(uint32_t t)
{
    // The result is in local time, the default of fromSecsSinceEpoch, so the same value reads
    // differently in another time zone.
    return QDateTime::fromSecsSinceEpoch(qint64(t)).toString(QStringLiteral("yyyy.M.d H:m:s"));
}

const char kButtonStyle[] =
    "QToolButton{border:0px;}"
    "QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}"
    "QToolButton:pressed{border:1px inset #cccccc;border-radius:3px;}";

} // namespace

// ---- one row ------------------------------------------------------------------------

CDownloadListItem::CDownloadListItem(QWidget* parent)
    : CMyListItem(nullptr), m_ui(new Ui::CDownloadListItem)
{
    if (parent)
        setParent(parent);
    m_ui->setupUi(this);
    setFixedHeight(70);
    setCheckable(false);
    CAppContext* hub = CAppContext::Instance();
    m_ui->m_lbIcon->setPixmap(QPixmap(hub->IconPath(QStringLiteral("camera_gray"))));
    m_ui->m_btnStop->setIcon(QIcon(hub->IconPath(QStringLiteral("stop"))));
    m_ui->m_btnDelete->setIcon(QIcon(hub->IconPath(QStringLiteral("close_gray"))));
    m_ui->m_btnStop->setStyleSheet(QLatin1String(kButtonStyle));
    m_ui->m_btnDelete->setStyleSheet(QLatin1String(kButtonStyle));
    // A new row is waiting, and there is nothing to stop yet; setData enables the button once
    // ROLE_STATE reports a running or stopped download.
    m_ui->m_btnStop->setEnabled(false);
    m_ui->m_ProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border:0px;}QProgressBar::chunk{background-color:rgb(0,190,0);width:5px;}"));
    m_ui->m_lbComplete->setText(Tr("Playback.Has Completed:"));
    // Delete reacts to the mouse press in eventFilter, not to a click.
    m_ui->m_btnDelete->installEventFilter(this);
    setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/download_item")));
}

// Defaulted here because unique_ptr needs the complete Ui::CDownloadListItem to delete it, and the
// header only forward-declares that type.
CDownloadListItem::~CDownloadListItem() = default;

// Stores the value through the base class, then lets ROLE_STATE drive the stop button. The button
// works for DL_RUNNING (to stop) and DL_STOPPED (to resume) and is disabled in the other states,
// so a state change has to reach the row through this role and not only task.state.
void CDownloadListItem::setData(int role, const QVariant& value)
{
    CMyListItem::setData(role, value);
    if (role == ROLE_STATE) {
        const int state = value.toInt();
        m_ui->m_btnStop->setEnabled(state == DL_RUNNING || state == DL_STOPPED);
    }
}

// The row's title names a stored device: on one line.
void CDownloadListItem::SetCamera(const QString& text) { m_ui->m_lbCamera->setText(OneLineText(text)); }
void CDownloadListItem::SetStartTime(const QString& text) { m_ui->m_lbSartTime->setText(text); }
void CDownloadListItem::SetEndTime(const QString& text) { m_ui->m_lbEndTime->setText(text); }
void CDownloadListItem::SetStatusText(const QString& text) { m_ui->m_lbPercentage->setText(text); }
QString CDownloadListItem::Camera() const { return m_ui->m_lbCamera->text(); }
QString CDownloadListItem::StartText() const { return m_ui->m_lbSartTime->text(); }
QString CDownloadListItem::EndText() const { return m_ui->m_lbEndTime->text(); }
QString CDownloadListItem::StatusText() const { return m_ui->m_lbPercentage->text(); }
void CDownloadListItem::SetStatusToolTip(const QString& text) { m_ui->m_lbPercentage->setToolTip(text); }
QString CDownloadListItem::StatusToolTip() const { return m_ui->m_lbPercentage->toolTip(); }
int CDownloadListItem::Progress() const { return m_ui->m_ProgressBar->value(); }
QToolButton* CDownloadListItem::StopButton() const { return m_ui->m_btnStop; }
QToolButton* CDownloadListItem::DeleteButton() const { return m_ui->m_btnDelete; }

// Clamps to 0..1000 before showing: 456 gives "45.6%" and bar value 456, 1000 gives "100%", -5
// gives "0%". The percentage replaces whatever status text the row had.
void CDownloadListItem::SetProgress(int perMille)
{
    const int p = qBound(0, perMille, 1000);
    m_ui->m_lbPercentage->setText(QStringLiteral("%1%").arg(QString::number(double(p) / 10.0)));
    m_ui->m_ProgressBar->setValue(p);
}

// Connected by name in setupUi, so the slot's name must keep matching the button's object name.
// Checked means paused and shows the "block" icon; unchecked means resume. CDownloadList listens
// to pause alone, whose flag covers both directions.
void CDownloadListItem::on_m_btnStop_clicked(bool checked)
{
    CAppContext* hub = CAppContext::Instance();
    m_ui->m_btnStop->setIcon(QIcon(hub->IconPath(checked ? QStringLiteral("block") : QStringLiteral("stop"))));
    emit pause(checked, this);
    emit start(!checked, this);
}

// Turns a left press on the delete button into remove; returning true swallows the press, so the
// button itself never sees it. Nothing of the row is used after the emit, because the list takes
// the row out in answer to it.
bool CDownloadListItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->m_btnDelete && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit remove(this);
        return true;
    }
    return CMyListItem::eventFilter(watched, event);
}

// These handlers go straight to QToolButton and bypass CMyListItem, while setData and eventFilter
// still pass through CMyListItem.
void CDownloadListItem::paintEvent(QPaintEvent* event) { QToolButton::paintEvent(event); }
void CDownloadListItem::mousePressEvent(QMouseEvent* event) { QToolButton::mousePressEvent(event); }
void CDownloadListItem::mouseReleaseEvent(QMouseEvent* event) { QToolButton::mouseReleaseEvent(event); }
void CDownloadListItem::mouseMoveEvent(QMouseEvent* event) { QToolButton::mouseMoveEvent(event); }
void CDownloadListItem::resizeEvent(QResizeEvent* event) { QToolButton::resizeEvent(event); }

// ---- the list -----------------------------------------------------------------------

CDownloadList::CDownloadList(QWidget* parent, const DownloadListPorts& ports)
    : CMyCtrlList(parent), m_ports(ports)
{
    setObjectName(QStringLiteral("CDownloadList"));
    // A handle given in the ports wins over the process-wide one. The code below tests the pointer
    // before each call on it.
    m_handle = m_ports.handle ? m_ports.handle : CPlaybackHandle::Instance();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // With the default connection type Qt compares threads at each emit: from another thread the
    // slot is queued to this object's thread, from the same thread it runs at once inside
    // PostProgress.
    connect(this, &CDownloadList::sig_downLoadPose, this, &CDownloadList::slot_DownLoadPose);
    m_timerId = startTimer(1000);
}

CDownloadList::~CDownloadList()
{
    if (m_timerId)
        killTimer(m_timerId);
}

// Accepts null as a no-op. A row is made only for a file-list task of kind DOWNLOAD_RECORD_FILES
// with at least one file and a known device; its times are those of the first file.
// StartNextDownload walks rows, so a task stored without a row is not started.
bool CDownloadList::AddTask(DownloadTask* task)
{
    if (!task)
        return true;
    // Counting before use makes the first key 1. That leaves 0 free to mean "no row" in KeyOf and
    // "nothing running" in m_runningKey.
    const int key = ++g_nextKey;
    std::unique_ptr<DownloadTask> owned(task);
    if (task->byFile == 1 && task->kind == DOWNLOAD_RECORD_FILES && !task->files.empty()) {
        bool known = false;
        const QString device = CRecordDeviceTree::DeviceText(task->deviceId, &known);
        if (known)
            AddRow(key, device, task->channel, uint32_t(task->files.front().startTime),
                   uint32_t(task->files.front().endTime));
    }
    m_tasks[key] = std::move(owned);
    return true;
}

void CDownloadList::AddRow(int key, const QString& device, int channel, uint32_t start, uint32_t end)
{
    auto* row = new CDownloadListItem(this);
    // Channels are 0-based in the task and shown from 1: device "Gate" with channel 0 reads
    // "Gate:1".
    row->SetCamera(QStringLiteral("%1:%2").arg(device).arg(channel + 1));
    row->SetStartTime(TimeText(start));
    row->SetEndTime(TimeText(end));
    row->setData(CDownloadListItem::ROLE_KEY, key);
    row->SetStatusText(Tr("Playback.Waiting"));
    row->setData(CDownloadListItem::ROLE_STATE, int(DL_WAITING));
    AddItem(row);
    connect(row, &CDownloadListItem::pause, this, &CDownloadList::slot_itemPause);
    connect(row, &CDownloadListItem::remove, this, &CDownloadList::slot_itemRemoved);
}

int CDownloadList::KeyOf(const CDownloadListItem* row) const
{
    return row ? row->data(CDownloadListItem::ROLE_KEY).toInt() : 0;
}

CDownloadListItem* CDownloadList::Row(int row) const
{
    return qobject_cast<CDownloadListItem*>(ItemAt(row));
}

// Searches the rows one by one, since row positions shift when rows are removed. Null means the
// task has no row, which SetState accepts.
CDownloadListItem* CDownloadList::RowOfKey(int key) const
{
    for (int i = 0; i < count(); ++i)
        if (CDownloadListItem* row = Row(i); row && KeyOf(row) == key)
            return row;
    return nullptr;
}

// When there is no such row, KeyOf gives 0, which no task has, so the result is null.
const DownloadTask* CDownloadList::TaskOfRow(int row) const
{
    auto it = m_tasks.find(KeyOf(Row(row)));
    return it == m_tasks.end() ? nullptr : it->second.get();
}

int CDownloadList::RunningRow() const
{
    if (!m_runningKey)
        return -1;
    return IndexOf(RowOfKey(m_runningKey));
}

void CDownloadList::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        Tick();
    else
        CMyCtrlList::timerEvent(event);
}

void CDownloadList::Tick()
{
    if (!m_runningKey)
        StartNextDownload();
}

// Updates the task even without a row. Writing ROLE_STATE also switches the stop button through
// setData.
void CDownloadList::SetState(DownloadTask& task, CDownloadListItem* row, int state)
{
    task.state = state;
    if (!row)
        return;
    row->setData(CDownloadListItem::ROLE_STATE, state);
    switch (state) {
    case DL_WAITING: row->SetStatusText(Tr("Playback.Waiting")); break;
    case DL_STOPPED: row->SetStatusText(Tr("Playback.Stop")); break;
    case DL_COMPLETED:
        row->SetProgress(1000);
        row->SetStatusText(QStringLiteral("100%"));
        break;
    case DL_FAILED: row->SetStatusText(Tr("Playback.Failed")); break;
    // DL_RUNNING ends here: the previous text stays until the first progress value replaces it.
    default: break;
    }
}

// The prompt appears only with both a key and an ask port; otherwise the row alone shows the
// failure. StartTask passes null when the handle refuses the download.
void CDownloadList::Fail(DownloadTask& task, CDownloadListItem* row, const char* promptKey)
{
    SetState(task, row, DL_FAILED);
    if (promptKey && m_ports.ask)
        m_ports.ask(Tr(promptKey), Tr("System.Prompt"), true, 0);
}

// Returns the full destination path, or an empty string with *failKey set to the prompt to show.
// The name and extension come from the first file, so task.files must not be empty;
// StartNextDownload checks that beforehand.
QString CDownloadList::PickPath(const DownloadTask& task, const char** failKey) const
{
    const SystemSettings& settings = CDataManager::Instance()->m_settings;
    const QString folder = settings.RemoteRecordPath;
    if (!PlaybackFiles::MakeFolder(folder) || !QFileInfo(folder).isWritable()) {
        *failKey = "Tip.The download folder cannot be written!";
        return QString();
    }
    DEVICE_INFO dev;
    CDataManager::Instance()->CopyDevice(task.deviceId, dev);
    const RecordFileInfo& first = task.files.front();
    const QString base = PlaybackFiles::DownloadBase(dev.DevFac, CRecordDeviceTree::DeviceText(task.deviceId),
                                                     task.channel, first.startTime);
    const QString ext = PlaybackFiles::DownloadExtension(first.pictureFlag != 0, settings.RecordType != 0, dev.DevFac);
    const QString path = PlaybackFiles::UniquePath(folder, base, ext);
    if (!PlaybackFiles::PathFits(path)) {
        *failKey = "Tip.The path is too long!";
        return QString();
    }
    return path;
}

bool CDownloadList::StartTask(int key, DownloadTask& task, CDownloadListItem* row)
{
    // The path is picked once and kept in the task. Picking again on resume would find the partly
    // written file and choose a new name beside it.
    if (task.path.isEmpty()) {
        const char* failKey = nullptr;
        task.path = PickPath(task, &failKey);
        if (task.path.isEmpty()) {
            Fail(task, row, failKey);
            return false;
        }
    }
    Series_Play_Info_t info;
    info.deviceId = task.deviceId;
    info.channel = task.channel;
    info.files = task.files;
    info.pictureFlag = task.files.front().pictureFlag;
    // Without a handle the task stays DL_WAITING with its path kept, so a later tick tries it
    // again.
    if (!m_handle)
        return false;
    const int playId = m_handle->DownloadRecordFile(&info, task.path);
    if (playId == 0) {
        // Nothing was sent: no answer will come for it.
        Fail(task, row, nullptr);
        return false;
    }
    // UpdateStatus and slot_DownLoadPose match answers by this id. A resumed task gets a new one
    // here, so answers to its earlier request no longer match.
    task.playId = playId;
    SetState(task, row, DL_RUNNING);
    m_runningKey = key;
    return true;
}

// Row order is the queue order. A row that cannot start now is skipped and stays waiting, so a
// logged-out device does not hold up the rows behind it and is looked at again on the next tick.
void CDownloadList::StartNextDownload()
{
    CDataManager* store = CDataManager::Instance();
    CAppContext* hub = CAppContext::Instance();
    for (int i = 0; i < count(); ++i) {
        CDownloadListItem* row = Row(i);
        const int key = KeyOf(row);
        auto it = m_tasks.find(key);
        if (it == m_tasks.end() || it->second->state != DL_WAITING)
            continue;
        DownloadTask& task = *it->second;
        DEVICE_INFO dev;
        if (!store->CopyDevice(task.deviceId, dev) || dev.LoginHandle == 0)
            continue;
        // State 2 is remote playback: the download waits while a window plays this same channel
        // from the device.
        CPlayWndInfo* wnd = hub->FindPlaybackWindow(task.deviceId, task.channel);
        if (wnd && wnd->State() == 2)
            continue;
        if (task.kind != DOWNLOAD_RECORD_FILES || task.files.empty())
            continue;
        // The first successful start ends the walk, which keeps it to one download at a time.
        // After a failed start the loop tries the next row in the same tick.
        if (StartTask(key, task, row))
            return;
    }
}

// Finds the task by play id. Id 0 is ignored, because tasks that were not started yet hold 0 and
// would match.
void CDownloadList::UpdateStatus(unsigned long playId, int state, const QString& text)
{
    for (auto& kv : m_tasks) {
        DownloadTask& task = *kv.second;
        if (task.playId != int(playId) || playId == 0)
            continue;
        // The device's late "accepted" does not bring back a download that
        // has ended already (broken off before the answer came).
        if (state == DL_RUNNING && (task.state == DL_FAILED || task.state == DL_COMPLETED))
            return;
        // Any state but running frees the queue, though only if this task is the one holding it.
        if (state != DL_RUNNING && m_runningKey == kv.first)
            m_runningKey = 0;
        CDownloadListItem* row = RowOfKey(kv.first);
        SetState(task, row, state);
        // The row says "Failed"; why is under the pointer.
        if (row)
            row->SetStatusToolTip(state == DL_FAILED ? text : QString());
        return;
    }
}

void CDownloadList::PostProgress(unsigned long playId, int position)
{
    emit sig_downLoadPose(playId, position);
}

// Takes progress only for the running task and its current play id, so late values from a stopped
// or earlier request are dropped.
void CDownloadList::slot_DownLoadPose(unsigned long playId, int position)
{
    if (!m_runningKey)
        return;
    auto it = m_tasks.find(m_runningKey);
    if (it == m_tasks.end() || it->second->playId != int(playId))
        return;
    DownloadTask& task = *it->second;
    CDownloadListItem* row = RowOfKey(m_runningKey);
    // 10000 is the end mark, not a progress value. Anything from 1001 to 9999 is clamped to 100%
    // by SetProgress, and negative values or values above 10000 change nothing.
    if (position >= 0 && position < 10000) {
        if (row)
            row->SetProgress(position);
    } else if (position == 10000) {
        SetState(task, row, DL_COMPLETED);
        if (m_handle)
            m_handle->StopFileDownload(task.playId);
        m_runningKey = 0;
    }
}

// Does nothing for a task that was never started (play id 0). The play id stays in the task after
// the stop, and m_runningKey is cleared only if this task holds it.
void CDownloadList::StopTask(int key, DownloadTask& task, CDownloadListItem* row)
{
    if (task.playId == 0)
        return;
    SetState(task, row, DL_STOPPED);
    if (m_handle)
        m_handle->StopFileDownload(task.playId);
    if (m_runningKey == key)
        m_runningKey = 0;
}

// Resuming only puts the task back to DL_WAITING; a later tick starts it in row order, so it may
// wait behind another download.
void CDownloadList::slot_itemPause(bool paused, CDownloadListItem* row)
{
    const int key = KeyOf(row);
    auto it = m_tasks.find(key);
    if (it == m_tasks.end())
        return;
    DownloadTask& task = *it->second;
    if (paused)
        StopTask(key, task, row);
    else
        SetState(task, row, DL_WAITING);
}

// The key is read and a running download stopped while the row and task still exist; only then is
// the task erased and the row removed.
void CDownloadList::slot_itemRemoved(CDownloadListItem* row)
{
    const int index = IndexOf(row);
    if (index < 0)
        return;
    const int key = KeyOf(row);
    auto it = m_tasks.find(key);
    if (it != m_tasks.end()) {
        if (it->second->state == DL_RUNNING)
            StopTask(key, *it->second, row);
        m_tasks.erase(it);
    }
    // Tick starts nothing while m_runningKey is set, so the key of an erased task must not remain
    // there.
    if (m_runningKey == key)
        m_runningKey = 0;
    RemoveItemAt(index);
}
