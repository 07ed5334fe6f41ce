#pragma once
// CDeviceAddPage: the form of the "Dev" tab: the managed devices of the group
// chosen in the group tree (upper table; add, edit, delete) and the devices
// the last LAN search found (lower table; search, tick by hand or by maker,
// add the ticked ones, change a found device's network settings).
//
// The managed table is rebuilt from the data store when the group item is
// shown, a group is chosen or deleted, and after this page's own changes; it
// follows no signal of the main window. Search rows are appended per adapter
// as the adapters report; rows of devices already managed (same address and
// port) are red and cannot be ticked.
//
// GUI thread, except OnNetConfigResponse, which the main window's message
// thread may call: it only emits a signal that reaches the page queued.

#include <QHash>
#include <QMetaType>
#include <QWidget>

#include <memory>

#include "core/DataTypes.h"
#include "pages/devices/DevicePagePorts.h"

namespace Ui {
class CDeviceAddPage;
}
class QAbstractButton;
class QButtonGroup;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;

Q_DECLARE_METATYPE(LOGININFO)
Q_DECLARE_METATYPE(VG_NET_CONFIGURE)

class CDeviceAddPage : public QWidget
{
    Q_OBJECT
public:
    explicit CDeviceAddPage(QWidget* parent = nullptr, const DevicePagePorts& ports = DevicePage::InstalledPorts());
    ~CDeviceAddPage() override;

    // Item data role of the device id in column 0 of a managed row.
    static constexpr int kDeviceIdRole = 5;
    // Item data role of the found device's record (SearchResultRecord's
    // bytes) in column 0 of a search row.
    static constexpr int kFoundRecordRole = Qt::UserRole + 1;

    void ShowPage(int index);
    void RefreshDeviceTable();
    // -1: clear and append makers 0..14; 0..15: append that maker's rows.
    void RefreshSearchTable(int adapter);
    void AppendSearchRows(int adapter);
    void SelectByMaker(int maker);
    void InitMakerButtons();
    // The answer of request 274 with its kept request (any thread).
    void OnNetConfigResponse(const LogicMsg* kept, const LogicMsg* response);

    // The maker number a radio stands for (15 for "ALL"), -1 for none.
    int MakerOfRadio(const QAbstractButton* button) const;
    QRadioButton* MakerRadio(int maker) const;
    int SelectedGroup() const { return int(m_selectedGroup); }
    int MakerFilter() const { return m_makerFilter; }
    int ExpectedAnswers() const { return m_expected; }
    int ReceivedAnswers() const { return m_received; }
    bool SearchIdle() const { return m_received == m_expected; }
    Ui::CDeviceAddPage* Form() const { return m_ui.get(); }
    QTableWidget* DeviceTable() const;
    QTableWidget* SearchTable() const;
    // The found device of a search row as the store holds it now (address,
    // port and MAC of the row's record); false when the row has none or the
    // store no longer holds it.
    bool FoundOfRow(int row, SearchResultRecord& found) const;

signals:
    void sig_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE net);

public slots:
    void slot_selOrg(ulong groupId);
    void slot_Onaddnew();
    void slot_Onedit();
    void slot_ItemDbClicked(QTableWidgetItem* item);
    void slot_Ondel();
    void slot_OnListSelected(int row, int column);
    void slot_Onsearch();
    void slot_searchResult(int result, int total, int adapter);
    void slot_OnSearchItemSel(int row, int column);
    void slot_SelectAll(bool checked);
    void slot_tabChange(QAbstractButton* button);
    void slot_OnaddSelected();
    void slot_ChangeDevNetInfo();
    void slot_SearchItemDbClicked(QTableWidgetItem* item);
    void slot_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE net);

private:
    void SetupTables();
    void ApplyStyles();
    struct ManagedRows;
    void AddGroupRows(int groupId, ManagedRows& rows, int depth);
    void AddDeviceRow(int row, qint64 id, const QStringList& texts);
    // Appends one adapter's rows, checked against the managed devices by
    // "address:port" (made once per refresh).
    void AppendSearchRows(int adapter, QHash<QString, int>& managed, bool& managedKnown);
    void SetSearchControlsEnabled(bool enabled);
    // The added look: red text, no flags, unticked, unselected.
    void MarkManaged(int row);
    void ChangeNetOfRow(int row, bool prompt);
    // Adds the found device of a row (its stored result, group, login);
    // true when added.
    bool AddFound(int row, int group, const char* user, const char* password, bool useLogin);
    // Before a network change of `found` to `newAddress` is sent: where
    // another found device answers at its address, or already has the new
    // one, the operator is asked; true when the change may go.
    bool MayChangeNet(const SearchResultRecord& found, const QByteArray& newAddress);
    void SyncSelectAllBox();

    std::unique_ptr<Ui::CDeviceAddPage> m_ui;
    DevicePagePorts m_ports;
    int m_expected = 0;
    int m_received = 0;
    int m_makerFilter = 15;
    QButtonGroup* m_makerGroup = nullptr;
    uint32_t m_selectedGroup = 0;
    // The found devices whose network change (274) is under way, by the row
    // the request came from.
    QHash<int, SearchResultRecord> m_netChanges;
};
