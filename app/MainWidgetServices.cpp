// CMainWidget: what the pages ask of the main window: device and group
// changes with their signals and login records, the emitters other threads
// call, the notices, the forwarding slots, the backup program, the toast,
// the remote configuration page and the tour menu.
#include "app/MainWidget.h"

#include "ui_MainWidget.h"

#include "app/DialogStyle.h"
#include "app/MenuSeam.h"
#include "app/TipMessageWidget.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XmlMonitorScheme.h"
#include "device/ConfigureHandle.h"
#include "logic/DeviceViewPort.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/devices/SubRemoteCfg.h"
#include "pages/emap/EMapDlg.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/plans/Client.h"
#include "pages/plans/ProcessMonitorProject.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "platform/DebugOutput.h"
#include "widgets/MyToolButton.h"
#include "widgets/PictureButton.h"
#include "widgets/PlainText.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

// ---- devices and groups (GUI thread) ----

int CMainWidget::AddDevice(DEVICE_INFO dev)
{
    const int id = CDataManager::Instance()->AddDevice(dev);
    // An id of zero or less means the store took nothing, so no signal goes out. The signals
    // follow the store because their receivers get just the id and must be able to look the device
    // up.
    if (id <= 0)
        return -1;
    emit sig_AddDevice(id);
    emit sig_insertDeviceToPlaybackDlg(id, 1);
    m_viewPort->AddAutoLogin(id);
    return 0;
}

// Stores the changed device, then decides what becomes of its running session. Returns -1 for an
// unknown device, otherwise the store's own result, where 0 is success.
int CMainWidget::EditDevice(DEVICE_INFO dev)
{
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO* stored = store->GetDevice(dev.ID);
    if (!stored)
        return -1;
    // The old values are needed after the update, for the login comparison and for ending the old
    // session, so they are copied here. GetDevice hands out a reference that has to be released
    // once.
    const DEVICE_INFO before(*stored);
    stored->Release();
    const int compare = CDataManager::CompareDeviceLogin(before, dev);
    const int result = store->UpdateDevice(before.ID, dev);
    if (result == 0)
        emit sig_UpdateDevice(before.ID);
    // A stand-in given its address back logs in from now on, as any device.
    if (result == 0 && !before.HasAddress() && dev.HasAddress())
        m_viewPort->AddAutoLogin(before.ID);
    // A session is touched just when there was one and the store accepted the change. Compare
    // results other than 1 and 2 leave it running, so an edit that does not affect the login
    // causes no interruption.
    if (before.LoginHandle != 0 && result == 0) {
        if (compare == 2) {
            // A new adapter: the session belongs to the old one, which must
            // end it; then the device logs in again like any changed login.
            m_viewPort->LogoutThroughAdapter(before.ID, before.LoginHandle, before.DevFac);
            m_viewPort->ReportDeviceLost(before.ID);
        } else if (compare == 1) {
            m_viewPort->ReportDeviceLost(before.ID);
        }
    }
    return result;
}

// Removes one device from the store, its windows, the reconnect list, the trees, the video groups
// and the playback page, in that order.
void CMainWidget::DeleteDevice(DEVICE_INFO dev)
{
    CDataManager* store = CDataManager::Instance();
    // State and tree item are read before the store deletes the device; afterwards there would be
    // nothing left to ask. A device the store does not know gives tree item 0.
    const int state = store->GetDeviceState(dev.ID);
    DEVICE_INFO stored;
    const uint treeItem = store->CopyDevice(dev.ID, stored) ? stored.TreeItem : 0u;
    store->DeleteDevice(dev.ID);
    if (dev.LoginHandle != 0 || state == 3)
        m_viewPort->CloseDeviceWindows(dev.ID, dev.LoginHandle, dev.DevFac);
    m_viewPort->RemoveAutoLogin(dev.ID);
    emit sig_DelDevTreeItem(treeItem, true);
    emit sig_DelDevice(dev.ID, dev.OrgID);
    Video_Channel all;
    all.ID = static_cast<uint32_t>(dev.ID);
    all.OrgID = 0;
    // The cast turns -1 into 4294967295, which no real channel uses; here it stands for all
    // channels of the device.
    all.ChannelNo = static_cast<uint32_t>(-1);
    emit sig_delVideoGroup(all);
    emit sig_delGroupDevFromPlaybackDlg(dev.ID, dev.OrgID, 3);
}

// A null pointer, a name already in use and a refused insert all return -1 without a signal. The
// caller keeps ownership of the group record, which is copied from here.
int CMainWidget::AddGroup(ORG_INFO* org)
{
    if (!org)
        return -1;
    CDataManager* store = CDataManager::Instance();
    if (store->GroupNameExists(QString::fromUtf8(org->OrgName)))
        return -1;
    const int id = store->AddGroup(*org);
    if (id <= 0)
        return -1;
    emit sig_AddGroupOrg(id);
    return 0;
}

int CMainWidget::EditGroup(ORG_INFO org)
{
    const int result = CDataManager::Instance()->UpdateGroup(org);
    // The pages are told after a successful update alone, so a refused edit leaves their lists as
    // they were.
    if (result == 0) {
        emit sig_EditGroupOrg(org.ID);
        emit sig_EditGroupDevFromPlaybackDlg(org.ID, 3);
    }
    return result;
}

// Removes a group and clears up after each device that was in it. The result is 0 in every case.
int CMainWidget::DeleteGroup(ORG_INFO org)
{
    CDataManager* store = CDataManager::Instance();
    QList<GroupDeviceEntry> devices;
    // The device list has to be taken before RemoveGroup, which makes it unobtainable. If it could
    // not be collected, the loop below is skipped.
    const bool collected = store->CollectGroupDevices(org.ID, devices) == 0;
    // The top group stays (in the live tree too); what is below it goes.
    const bool top = org.ID == store->TopGroupId();
    store->RemoveGroup(org.ID, true);
    if (collected) {
        for (const GroupDeviceEntry& d : devices) {
            if (d.LoginHandle > 0 || d.State == 3)
                m_viewPort->CloseDeviceWindows(d.DeviceId, d.LoginHandle, d.DevFac);
            // The group's devices are gone: off the reconnect list, out of
            // every page's lists, and out of the video groups (their entries
            // in data.xml and their rows in the live tree), as a device
            // deleted alone.
            m_viewPort->RemoveAutoLogin(d.DeviceId);
            store->RemoveVideoGroupChannelsOfDevice(d.DeviceId);
            emit sig_DelDevice(d.DeviceId, d.GroupId);
            Video_Channel all;
            all.ID = static_cast<uint32_t>(d.DeviceId);
            all.OrgID = 0;
            all.ChannelNo = static_cast<uint32_t>(-1);
            emit sig_delVideoGroup(all);
            emit sig_delGroupDevFromPlaybackDlg(d.DeviceId, d.GroupId, 3);
        }
    }
    // Item 0 means the group has no row in the tree. For the top group the flag is false, so its
    // own row is kept.
    if (org.TreeItem != 0)
        emit sig_DelDevTreeItem(org.TreeItem, !top);
    emit sig_DelGroupOrg(org.ID);
    return 0;
}

// ---- emitters (any thread) ----

void CMainWidget::StartReconnectTimer() { emit sig_startReconnectTimer(); }
// These emitters just raise signals. With Qt's automatic connection type, a signal raised outside
// the receiver's thread is queued to it, so widget work stays in the GUI thread. Argument types
// that Qt does not know must be registered for that.
void CMainWidget::SetWndBtnState(int wnd, Btn_type_EX button, int state) { emit sig_SetWndBtnState(wnd, button, state); }
void CMainWidget::CreateDevChannelItem(uint item, long device, int videoCount, int alarmOutCount, bool single)
{
    emit sig_CreateDevChannelItem(item, device, videoCount, alarmOutCount, single);
}
void CMainWidget::SetDevImage(uint item, int state, bool single) { emit sig_SetDevImage(item, state, single); }
void CMainWidget::SetChannelImage(uint item, int channel, int state, bool single, bool alarm)
{
    emit sig_SetChannelImage(item, channel, state, single, alarm);
}

// Kind 0 addresses a live window and kind 1 an alarm window. Other kinds, or a page that does not
// exist, raise no signal.
void CMainWidget::ResetWnd(int wnd, int kind)
{
    // The page pointers are set once while the window is built, before any
    // other thread runs.
    if (kind == 0 && m_pDisplayWidget)
        emit sig_resetWnd(wnd);
    else if (kind == 1 && m_pAlarmVideoDlg)
        emit sig_resetAlarmWnd(wnd);
}

void CMainWidget::SetActiveWnd(int wnd)
{
    if (!m_pDisplayWidget)
        return;
    const int count = CAppContext::Instance()->m_liveWndCount.load();
    // A number past the shown windows falls back to the first: with 4 windows, 3 stays 3 and 4
    // becomes 0.
    emit sig_setActiceWnd(wnd >= count ? 0 : wnd);
}

void CMainWidget::ShowAlarmVideoDlg() { emit sig_showAlarmVideoDlg(true); }
void CMainWidget::InsertDeviceToPlaybackDlg(long device, int flag) { emit sig_insertDeviceToPlaybackDlg(device, flag); }
void CMainWidget::DelGroupDevFromPlaybackDlg(long device, long group, int which)
{
    emit sig_delGroupDevFromPlaybackDlg(device, group, which);
}
void CMainWidget::UpdateDevice(long device) { emit sig_UpdateDevice(device); }

void CMainWidget::NotifyDeviceLogined(long device)
{
    // 270 for the device, then the handle's logged-in signal (the tree
    // refreshes its channel names on it).
    CConfigureHandle::Instance()->OnDeviceLogined(int(device));
}

void CMainWidget::SetWndTitle(int wnd, int kind, const QString& text) { emit sig_SetWndTitle(wnd, kind, text); }
void CMainWidget::FreshRtMonitor(int wnd) { emit sig_freshRtMonitor(wnd); }
void CMainWidget::BackStatusChange() { emit sig_BackStatusChange(); }
// The signal carries the bare pointer, so the record must still exist when a queued receiver gets
// to run.
void CMainWidget::RefreshWndBtnStatus(CPlayWndInfo* wnd) { emit sig_RefreshWndBtnStatus(wnd); }

// With show false the text is dropped. Going through the signal leaves the building of the toast
// to slot_showTipMessage.
void CMainWidget::ShowTipMessage(const QString& text, bool show)
{
    if (show)
        emit sig_showTipMessage(text);
}

void CMainWidget::ShowEmap() { emit sig_ShowEmap(); }
void CMainWidget::SetWndMessage(int wnd, int kind, const QString& text) { emit sig_SetWndMessage(wnd, kind, text); }

// ---- notices (UI message thread) ----

void CMainWidget::InsertAlarmInfo(LogicMsg msg)
{
    // The notice is stored first and the signal carries just its id. Channel and word 5 are cut to
    // their low byte, so 0x0103 gives 3. Word 11 passes through an unsigned type so that a set top
    // bit does not turn negative: 0x80000000 becomes 2147483648.
    const int id = CAppContext::Instance()->PostAlarmNotice(msg.Word(LW_DEVICE), msg.Word(LW_CHANNEL) & 0xFF,
                                                            msg.Word(5) & 0xFF, int64_t(uint32_t(msg.Word(11))), true);
    emit sig_InsertAlarmInfo(id);
}

void CMainWidget::InsertOperateInfo(LogicMsg msg)
{
    const int id = CAppContext::Instance()->PostAlarmNotice(msg.Word(LW_DEVICE), msg.Word(LW_CHANNEL) & 0xFF,
                                                            msg.Word(5) & 0xFF, int64_t(uint32_t(msg.Word(11))), false);
    // The text may fill the whole buffer, so its last byte is set to zero before it is read as a C
    // string. The message came by value, so the sender's copy is unchanged.
    msg.area1[sizeof(msg.area1) - 1] = 0;
    emit sig_InsertOperateInfo(id, QString::fromUtf8(msg.area1));
}

// ---- slots (GUI thread) ----

void CMainWidget::slot_changeWndNum(int n)
{
    if (m_pDisplayWidget)
        m_pDisplayWidget->setPageNum(n);
}

// Runs when another live window becomes the active one: records it, then brings the window
// buttons, the sound and the option panel into line with it.
void CMainWidget::slot_onActiveWnd(int wnd)
{
    CAppContext* hub = CAppContext::Instance();
    // exchange stores the new number and returns the old one in a single step, so no change by
    // another thread can slip in between.
    const int previous = hub->m_activeLiveWnd.exchange(wnd);
    CPlayWndInfo* record = hub->PreviewWindow(wnd);
    if (record) {
        // While a talk device is set, none of the branches below touches the sound.
        const bool noTalk = hub->m_talkDevice.load() == 0;
        if (record->State() == 1) {
            if (m_pDisplayWidget)
                m_pDisplayWidget->refreshWndStatus(record);
            // Choosing the active window again does not reopen its sound. On a real change, a
            // window with its sound on is opened and its volume requested; one with its sound off
            // silences the rest.
            if (noTalk && wnd != previous) {
                if (record->SoundOn()) {
                    m_viewPort->OpenSound(record);
                    m_viewPort->RequestVolume(record);
                } else {
                    m_viewPort->StopAllSound();
                }
            }
        } else {
            // A window in any state but 1 has no status to show, so the page gets a null record.
            if (m_pDisplayWidget)
                m_pDisplayWidget->refreshWndStatus(nullptr);
            if (noTalk)
                m_viewPort->StopAllSound();
        }
    }
    // The panel is refreshed even when the number has no window record.
    if (m_pRTMonitorOption)
        m_pRTMonitorOption->RefreshActiveWindow(wnd);
}

void CMainWidget::slot_ShowAllInfoDlg()
{
    if (m_pAlarmNoticeWidget) {
        m_pAlarmNoticeWidget->show();
        m_pAlarmNoticeWidget->raise();
    }
}

void CMainWidget::slot_ShowAlarmViewPane()
{
    if (!isMinimized() && m_pAlarmVideoDlg)
        m_pAlarmVideoDlg->show();
}

void CMainWidget::slot_ViewPaneMessage(int wnd, Btn_type_EX button)
{
    if (m_pDisplayWidget)
        m_pDisplayWidget->slot_OnWndBtnClicked(wnd, button);
}

void CMainWidget::slot_freshRtMonitor(int wnd)
{
    // The panel shows the active window, so news about any other window is ignored.
    if (m_pRTMonitorOption && wnd == CAppContext::Instance()->m_activeLiveWnd.load())
        m_pRTMonitorOption->RefreshActiveWindow(wnd);
}

void CMainWidget::slot_setVoice(int level)
{
    if (m_pDisplayWidget)
        m_pDisplayWidget->SetVoiceValue(level);
}

void CMainWidget::slot_setDecVoice(int wnd, int level)
{
    CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
    // The level reaches the player just for a window in state 1 with its sound on; otherwise the
    // call has no effect.
    if (record && record->State() == 1 && record->SoundOn())
        m_viewPort->SetVolume(record, level);
}

void CMainWidget::slot_showTipMessage(const QString& text)
{
    auto* toast = new CTipMessageWidget(this);
    toast->SetText(text);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The toast starts with its top left corner on the last pixel of the work area. QRect
        // counts inclusively, so an area 1920 wide from 0 gives x 1919.
        toast->move(area.right(), area.bottom());
    }
    toast->show();
}

void CMainWidget::slot_ShowEmap()
{
    if (m_pEMapDlg)
        m_pEMapDlg->show();
}

// Starts the backup program from the stopped state alone, so a repeated call does not start a
// second one. The status signal goes out either way, as it does in the pause and resume methods.
void CMainWidget::StartBackup(bool timeRecord)
{
    if (CAppContext::Instance()->m_backupState.load() == BACKUP_STOPPED)
        m_client->Start(timeRecord);
    emit sig_BackStatusChange();
}

void CMainWidget::PauseBackup()
{
    if (CAppContext::Instance()->m_backupState.load() == BACKUP_RUNNING)
        m_client->SendPause();
    emit sig_BackStatusChange();
}

void CMainWidget::ResumeBackup()
{
    const int state = CAppContext::Instance()->m_backupState.load();
    // Resuming applies to each state other than stopped and running. A stopped program needs
    // StartBackup instead.
    if (state != BACKUP_STOPPED && state != BACKUP_RUNNING)
        m_client->SendStart();
    emit sig_BackStatusChange();
}

// Carries out the command numbers sent by the storage plan page. Unlike the three methods above,
// it does not look at the backup state first; 0 and 2 both start with the flag true, and unknown
// numbers do nothing.
void CMainWidget::slot_SendBackUpProgress(int command)
{
    switch (command) {
    case 0:
    case 2:
        m_client->Start(true);
        break;
    case 1:
        m_client->SendPause();
        break;
    case 3:
        m_client->QuitAndWait();
        break;
    case 4:
        m_client->SendRestart();
        break;
    default:
        break;
    }
}

void CMainWidget::slot_BackUpFinished(int, QProcess::ExitStatus)
{
    // The state is set before the signal, so receivers that read it see the stopped value. Exit
    // code and status are ignored: a crash counts as stopped just like a normal end.
    CAppContext::Instance()->m_backupState = BACKUP_STOPPED;
    emit sig_BackStatusChange();
}

// Only the ID is read and the pointer is not kept, so the caller still releases its own reference.
void CMainWidget::slot_ShowRemoteConfigure(DEVICE_INFO* dev)
{
    if (!dev)
        return;
    intPageRemoteCfg(static_cast<ulong>(dev->ID));
    if (m_pSubRemoteCfg)
        m_pSubRemoteCfg->MoveConfigWindow(true);
}

// Shows the remote configuration in the centre without choosing a tab: the current tab stays
// checked. Since the page is recorded in m_pCurrentPage, the next tab choice removes it like any
// other page.
void CMainWidget::intPageRemoteCfg(ulong device)
{
    m_ui->OptionWidget->hide();
    if (m_pCurrentPage) {
        m_ui->CenterLayout->removeWidget(m_pCurrentPage);
        m_pCurrentPage->hide();
    }
    // One page serves all devices: it is built on first use and then pointed at another device by
    // SetDevice.
    if (!m_pSubRemoteCfg)
        m_pSubRemoteCfg = new CSubRemoteCfg(this);
    m_ui->CenterLayout->addWidget(m_pSubRemoteCfg);
    m_pCurrentPage = m_pSubRemoteCfg;
    m_pSubRemoteCfg->SetDevice(device);
    m_pSubRemoteCfg->MoveConfigWindow(true);
}

void CMainWidget::slot_TourTaskChanged(CMyToolButton* button)
{
    if (!button)
        return;
    CAppContext* hub = CAppContext::Instance();
    // A checked button means a tour is running, as slot_MenuTrigger checks it at the start. A
    // click then stops the tour and clears the flag and the name; otherwise the task menu is
    // offered.
    if (button->isChecked()) {
        CProjectCommandHandler::Instance()->Runner()->StopPlan();
        hub->m_tourRunning = 0;
        hub->m_runningTourName = std::string();
        button->setChecked(false);
        return;
    }
    // The button is made the menu's parent because slot_MenuTrigger finds the button again through
    // it.
    auto* menu = new QMenu(button);
    m_tourMenu = menu;
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    int index = 0;
    // Each entry carries its position in the list, 0 for the first task. The scheme keeps the
    // place of the walk itself, so nothing inside the loop may start another one.
    for (XMLTask* task = scheme->FirstTask(); task; task = scheme->NextTask())
        menu->addAction(PlainMenuText(QString::fromUtf8(task->GetName())))->setData(index++);
    if (index > 0) {
        connect(menu, &QMenu::triggered, this, &CMainWidget::slot_MenuTrigger);
        MenuSeam::Run(menu, QCursor::pos());
    }
    // Deletion waits for the event loop, so the menu and its actions outlive the handling of the
    // choice. A menu left empty, which was not shown, goes the same way.
    menu->deleteLater();
}

void CMainWidget::slot_MenuTrigger(QAction* action)
{
    if (!action)
        return;
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    const int wanted = action->data().toInt();
    int index = 0;
    XMLTask* chosen = nullptr;
    // Walks the tasks in the same order as the menu was filled, so position 2 finds the third
    // task. If the list has become shorter meanwhile, nothing is chosen and no tour starts.
    for (XMLTask* task = scheme->FirstTask(); task; task = scheme->NextTask(), ++index) {
        if (index == wanted) {
            chosen = task;
            break;
        }
    }
    if (!chosen)
        return;
    // The button is checked once a task has been found, so a failed choice leaves it ready to
    // offer the menu again.
    if (m_tourMenu)
        if (auto* button = qobject_cast<CMyToolButton*>(m_tourMenu->parent()))
            button->setChecked(true);
    CProcessMonitorProject* runner = CProjectCommandHandler::Instance()->Runner();
    // The runner needs its task before it starts. The flag and name set afterwards are the pair
    // that slot_TourTaskChanged clears when the tour is stopped.
    runner->SetTask(chosen, true);
    runner->StartPlan();
    CAppContext* hub = CAppContext::Instance();
    hub->m_tourRunning = 1;
    hub->m_runningTourName = std::string(chosen->GetName());
}
