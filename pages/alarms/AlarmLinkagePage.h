#pragma once
// CAlarmLinkagePage: the editor beside the alarm source list. It edits one
// alarm source of the list's working configuration: for each alarm type the
// source can raise, the linked cameras (window of the alarm-video pop-up,
// preset, stay time, TV-wall decoder output) and the link's switches (map,
// picture, sound, linked recording). Every edit goes to a private clone of
// the source; Save copies the clone back and has the list store and write it
// (sig_saveAlarmSource), then asks about restarting the backup program;
// Cancel drops the edits. Cameras are added by a double click in the device
// tree. A row is found again by its camera (device, channel); the decoder of
// a row is read from its link, never from texts.
//
// GUI thread; no lock (the list touches the data store's configuration).
// The decoders offered are the keys of the data store's TV-wall map.

#include "pages/alarms/AlarmPagePorts.h"
#include "widgets/TreeItemNode.h"

#include <QModelIndex>
#include <QWidget>

#include <memory>

namespace Ui {
class CAlarmLinkagePage;
}
class CAlarmDevice;
class CAlarmLinkItem;
struct CAlarmPolicy;
class CMyListItem;

class CAlarmLinkagePage : public QWidget
{
    Q_OBJECT
public:
    // Stay time of a new linked camera, seconds.
    static constexpr int kMinStay = 10;
    static constexpr int kMaxStay = 43200;
    static constexpr int kDefaultStay = 20;
    static constexpr int kWindows = 9;
    enum Column { COL_DEVICE, COL_CHANNEL, COL_WINDOW, COL_STAY, COL_PRESET, COL_WALL, COL_DELETE, COLUMNS };
    // The item data role of the camera's device id (column 0) and channel (1).
    static constexpr int kCameraRole = 5;

    explicit CAlarmLinkagePage(QWidget* parent = nullptr);
    ~CAlarmLinkagePage() override;

    void SetPorts(const AlarmPagePorts& ports) { m_ports = ports; }

    Ui::CAlarmLinkagePage* Form() const { return m_ui.get(); }
    CAlarmDevice* WorkSource() const { return m_pWorkSource; }
    CAlarmDevice* EditSource() const { return m_pEditSource.get(); }
    CAlarmLinkItem* CurrentLinkItem() const { return m_pCurLinkItem; }
    int CurrentRow() const { return m_nCurRow; }
    bool TreeOnLeft() const;

signals:
    void sig_saveAlarmSource();
    void sig_sendBackProgressInfo(int command);

public slots:
    void slot_ShowCurrentAlarmLinkInfo(int added, CMyListItem* item);
    void slot_ShowAlarmPage(bool show);
    // The source list's word on the write that sig_saveAlarmSource asked for.
    void slot_alarmSourceSaved(bool saved);
    void slot_AlarmTypeChanged(int index);
    void slot_selectAlarmTypeChanged(int index);
    void slot_CellClicked(int row, int column);
    void slot_ClickDeviceTree(const QModelIndex& index);
    void slot_DbClickDeviceTree(const QModelIndex& index);
    void slot_btnAdd();
    void slot_wndnoChanged(int index);
    void slot_presetChanged(int index);
    void slot_stayTimeChanged(const QString& text);
    void slot_decoderActived(int index);
    void slot_decoderChannelChanged(int index);
    void slot_decoderChanged(int index);
    void slot_DelbtnClicked();
    void slot_updateDecoder();
    void slot_btnSave();
    void slot_btnCancel();
    void slot_stateChanged();

private:
    void SetupForm();
    void SetupConnections();
    void AddRow(const CAlarmPolicy& policy);
    void SetRowTexts(int row, const CAlarmPolicy& policy);
    // The policy of a table row (by its camera); false when there is none.
    bool RowPolicy(int row, CAlarmPolicy& policy) const;
    void UpdateRow(int row, const CAlarmPolicy& policy);
    QString WallText(const CAlarmPolicy& policy) const;
    void ShowSwitches(const CAlarmLinkItem* item);
    void ClearCameraForm();
    void Tip(const char* key);

    std::unique_ptr<Ui::CAlarmLinkagePage> m_ui;
    AlarmPagePorts m_ports;
    CAlarmDevice* m_pWorkSource = nullptr;            // in the list's working copy
    std::unique_ptr<CAlarmDevice> m_pEditSource;       // the clone every edit goes to
    CAlarmLinkItem* m_pCurLinkItem = nullptr;          // inside m_pEditSource
    Tree_Item_Node m_treeNode;                         // the node clicked last (a copy)
    bool m_hasTreeNode = false;
    int m_nCurRow = -1;
    bool m_saveRefused = false; // the last save's write did not reach the drive
    bool m_bSourceBound = false;
};
