#pragma once
// CTVWallPage: the TV-wall page of the business-management area. In wall
// layout mode the wall (CTVWall) is edited and the save bar writes TVWall.xml
// in the user folder; in channel-tour mode a click on a monitor's cell picks
// a decoder output, whose channel tour (configuration code 49) the right-hand
// stack reads, edits and applies through the configuration handle, with a
// remote-channel editor on its second page.
//
// Blocks: the page edits its working block (m_tourCfg). Reads land in a
// receive block of their own; the configuration module answers in order, so
// a queue of the outputs asked for tells which output each answer carries,
// and the answer copies that output's entry into the working block on the
// GUI thread. Apply sends a snapshot of the working block, kept until its
// answer. Answers the page did not ask for (another page's) are ignored.
//
// The page reaches the main window through its ports only (prompts); the
// operation notice goes through the state hub. GUI thread only; the
// configuration handle's signals arrive queued.

#include <QModelIndex>
#include <QWidget>

#include <deque>
#include <memory>

#include "core/ConfigBlock.h"
#include "pages/plans/DigiChTour.h"
#include "pages/plans/TVWallTypes.h"
#include "pages/shell/PagePorts.h"
#include "widgets/TreeItemNode.h"

namespace Ui {
class CTVWallPage;
}
class CMyTreeForChTour;
class CTVWall;
class QLineEdit;
class QTreeWidgetItem;

struct TVWallPagePorts {
    AskPort ask;   // the prompt box; null: questions answer Cancel, messages are only logged
};

class CTVWallPage : public QWidget
{
    Q_OBJECT
public:
    explicit CTVWallPage(QWidget* parent = nullptr, const TVWallPagePorts& ports = TVWallPagePorts());
    ~CTVWallPage() override;

    CTVWall* Wall() const;
    Ui::CTVWallPage* Form() const { return m_ui.get(); }
    const DigiChTourCfg& TourBlock() const { return *m_tourCfg; }
    DigiChTourCfg& TourBlock() { return *m_tourCfg; }
    int PickedDecoder() const { return m_nDecoderId; }
    int PickedOutput() const { return m_nOutput; }
    int PendingReads() const { return int(m_reads.size()); }
    int PendingWrites() const { return int(m_writes.size()); }
    // The stored device type of each entry of "m_cbDevType", and the entry
    // a stored type opens at (-1: none).
    static uint32_t DeviceTypeOfEntry(int entry);
    static int EntryOfDeviceType(uint32_t type);
    // An address the decoder can reach: an IPv4 address a device can have
    // or a host name.
    static bool ValidAddress(const QString& text);
    // A port of a remote channel: a decimal number from 1 to 65535.
    static bool ValidPort(const QString& text);
    // Whether the editor shows the port of a record of this stored type.
    static bool PortShown(uint32_t deviceType);
    // Whether the editor shows the address of a record of this stored type
    // (a record of such a type needs one).
    static bool AddressShown(uint32_t deviceType);
    // The address that the masked address field ("000.000.000.000") holds:
    // empty when no digit was given; written as every dialog writes an
    // address (DevicePage::PlainAddress), so that "192.168.001.010" is read
    // in decimal, as it was typed, and stored as "192.168.1.10".
    static QString AddressOfField(const QString& text);
    // Whether the address field can show a device's address: one host's
    // dotted IPv4 address (a host name or a cloud id it cannot hold).
    static bool FieldHoldsAddress(const QString& address);

signals:
    void updateDecorderSetting();

public slots:
    void changeEditMode(EDITMODE mode);
    void changeFocusedChannel(int deviceId, int output);
    void on_m_cancelBtn_clicked();
    void onLinkModeChanged(int index);
    void updateDigiChTour(bool ok);
    void deviceLogined(long deviceId);
    void digiChTourCfgSeted(bool ok);
    void refreshDecodeScreenDiv(ulong deviceId);
    void onDropEvent(Tree_Item_Node* node);
    void OnTreeItemClicked(QTreeWidgetItem* item, int column);
    void onRomoteChannelModeUI(QModelIndex index);
    void onRomoteDeviceSelected(int index);
    void screenNumChanged(ulong deviceId, int screens);
    void on_m_saveBtn_clicked();
    void on_m_applyBtn_clicked();
    void on_m_tourCancelBtn_clicked();
    void on_m_determineBtn_clicked();
    void on_m_remoteCancelBtn_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // An Apply on its way: the snapshot it sent, kept until the answer.
    struct PendingWrite {
        std::unique_ptr<CConfigBlock> snapshot;
        int decoder = 0;
        int output = 0;
    };

    QString LayoutPath() const;
    int Ask(const char* textKey, const char* titleKey, bool okOnly, int iconKind) const;
    int AskText(const QString& text, const char* titleKey, bool okOnly, int iconKind) const;
    void ShowWallLayout();
    void ShowTourLayout();
    void ApplyTexts();
    void FillCombos();
    void ApplyStyles();
    // The channel tour (TVWallTour.cpp).
    DigiChTourEntry& Entry(int output);
    void ClearTourControls();
    void ShowTourEntry(int output);
    void StoreTourEntry(int output);
    void AddRemoteChannelRow(int record);
    QString RowText(const RemoteChannelCfg& record) const;
    QString CellText(int output) const;
    void RequestRead(int decoder, int output);
    void ReadFinished(bool ok);
    // The remote channel editor (TVWallRemote.cpp). What its fields show:
    // Determine writes only the fields the operator changed since the record
    // was opened, so that a record goes back as it was read, its stored
    // device type and the fields the form cannot show included.
    struct RemoteForm {
        int type = -1;
        QString name, address, port, channel, preset, user, password;
        int stream = -1, transport = -1;
        bool presetOn = false;
        bool operator==(const RemoteForm& o) const
        {
            return type == o.type && name == o.name && address == o.address && port == o.port
                   && channel == o.channel && preset == o.preset && user == o.user && password == o.password
                   && stream == o.stream && transport == o.transport && presetOn == o.presetOn;
        }
    };
    void InitRemoteForm();
    // Says why the form was not stored and puts the operator in the field.
    void RefuseRemoteField(QLineEdit* field, const char* textKey);
    void RefuseRemoteField(QLineEdit* field, const QString& text);
    RemoteForm ReadRemoteForm() const;
    void ClearRemoteForm();
    bool StoreRemoteForm(RemoteChannelCfg& record);
    void FillRemoteDevices();

    std::unique_ptr<Ui::CTVWallPage> m_ui;
    TVWallPagePorts m_ports;
    std::unique_ptr<DigiChTourCfg> m_tourCfg;
    int m_nDecoderId = 0;
    int m_nOutput = 0;
    int m_nRemoteRow = -1;
    RemoteForm m_remoteShown;   // the editor's fields as the open record filled them
    CMyTreeForChTour* m_pChannelList = nullptr;
    // Reads land here; the outputs asked for, in the order of asking.
    std::unique_ptr<CConfigBlock> m_receive;
    std::deque<std::pair<int, int>> m_reads;
    std::deque<std::unique_ptr<PendingWrite>> m_writes;
};
