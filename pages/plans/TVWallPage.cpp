// CTVWallPage: construction, the two modes, saving the wall and the screen
// division of the decoders' monitors.
#include "pages/plans/TVWallPage.h"

#include "ui_TVWallPage.h"

#include "core/AppContext.h"
#include "core/ConfigBlock.h"
#include "core/DataManager.h"
#include "core/FailedSave.h"
#include "core/Tr.h"
#include "device/ConfigureHandle.h"
#include "pages/plans/MyTreeForChTour.h"
#include "pages/plans/TVWall.h"
#include "platform/DebugOutput.h"

#include <QHeaderView>
#include <QIntValidator>

#include <cstring>

// The order of the steps in the body matters: the form must exist before its widgets are touched,
// the wall has its prompt port before it loads a layout, and the signals are connected after that
// load but before the combo boxes are filled.
CTVWallPage::CTVWallPage(QWidget* parent, const TVWallPagePorts& ports)
    : QWidget(parent),
      m_ui(new Ui::CTVWallPage),
      m_ports(ports),
      m_tourCfg(new DigiChTourCfg),
      m_receive(new CConfigBlock(sizeof(DigiChTourCfg)))
{
    // Qt can carry an EDITMODE through a queued connection only once the type is registered.
    // CTVWallOption registers it too; a repeated call is harmless.
    RegisterEditModeType();
    m_ui->setupUi(this);
    // Clears the raw bytes, padding included, so the working block starts in a known state. This
    // holds only while DigiChTourCfg stays plain data; a member with a constructor, such as a
    // QString, would be destroyed by it.
    std::memset(m_tourCfg.get(), 0, sizeof(DigiChTourCfg));
    m_pChannelList = m_ui->m_treeChannelList;
    m_pChannelList->setColumnWidth(0, 20);
    m_pChannelList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pChannelList->SetAskPort(ports.ask);
    m_ui->m_TVWall->SetAskPort(ports.ask);

    // Runs before the connections below, so whatever the wall signals while it loads does not
    // reach this page's slots. The path is empty when there is no user folder.
    m_ui->m_TVWall->loadFromXML(LayoutPath());

    // These validators only limit typing. An empty field or a lone 0 counts as intermediate input
    // and can stay in the field, and setText from code bypasses them, so the values still have to
    // be checked when they are stored.
    m_ui->m_leCfgNum->setValidator(new QIntValidator(1, 999, this));
    m_ui->m_lePort->setValidator(new QIntValidator(1, 65535, this));
    m_ui->m_lePreset->setValidator(new QIntValidator(1, 99999, this));
    InitRemoteForm();
    ApplyStyles();

    CTVWall* wall = m_ui->m_TVWall;
    CConfigureHandle* handle = CConfigureHandle::Instance();
    connect(wall, &CTVWall::channelFocused, this, &CTVWallPage::changeFocusedChannel);
    connect(wall, &CTVWall::screenNumChanged, this, &CTVWallPage::screenNumChanged);
    connect(handle, &CConfigureHandle::updateDigiChTourCfg, this, &CTVWallPage::updateDigiChTour);
    connect(handle, &CConfigureHandle::sig_deviceLogined, this, &CTVWallPage::deviceLogined);
    connect(handle, &CConfigureHandle::digiChTourSeted, this, &CTVWallPage::digiChTourCfgSeted);
    connect(handle, &CConfigureHandle::refreshDecodeScreenDiv, this, &CTVWallPage::refreshDecodeScreenDiv);
    connect(m_pChannelList, &CMyTreeForChTour::itemDroped, this, &CTVWallPage::onDropEvent);
    connect(m_pChannelList, &QTreeWidget::doubleClicked, this, &CTVWallPage::onRomoteChannelModeUI);
    connect(m_pChannelList, &QTreeWidget::itemClicked, this, &CTVWallPage::OnTreeItemClicked);
    // The cast picks the overload that passes the index, because in Qt 5 this signal also exists
    // with a QString.
    connect(m_ui->m_cbLinkMode, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged), this,
            &CTVWallPage::onLinkModeChanged);
    connect(m_ui->m_cbRmDev, static_cast<void (QComboBox::*)(int)>(&QComboBox::currentIndexChanged), this,
            &CTVWallPage::onRomoteDeviceSelected);

    // Filling comes after the connections: the first item added to an empty combo box moves its
    // index from -1 to 0, so onLinkModeChanged(0) runs once here.
    FillCombos();
    m_ui->rightStack->setCurrentIndex(0);
    // The wall's panel starts out editable, so only the page's own controls have to be put into
    // wall mode.
    ShowWallLayout();
    ApplyTexts();
}

// Defined here and not in the header because unique_ptr needs the complete Ui::CTVWallPage to
// delete it, and the header only declares that class.
CTVWallPage::~CTVWallPage() = default;

CTVWall* CTVWallPage::Wall() const
{
    return m_ui->m_TVWall;
}

// Empty when the data manager has no user folder; saving tests for this, while loading hands the
// empty path on to the wall.
QString CTVWallPage::LayoutPath() const
{
    const QString folder = CDataManager::Instance()->UserDirectory();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/TVWall.xml");
}

int CTVWallPage::Ask(const char* textKey, const char* titleKey, bool okOnly, int iconKind) const
{
    return AskText(Tr(textKey), titleKey, okOnly, iconKind);
}

// Takes text that is already translated but a title that is still a key. Without a port the text
// goes to the debug output and the result is 0, which callers must read as Cancel.
int CTVWallPage::AskText(const QString& text, const char* titleKey, bool okOnly, int iconKind) const
{
    if (!m_ports.ask) {
        DebugPrint("CTVWallPage: %s", text.toUtf8().constData());
        return 0;
    }
    return m_ports.ask(text, Tr(titleKey), okOnly, iconKind);
}

void CTVWallPage::ApplyStyles()
{
    CAppContext* hub = CAppContext::Instance();
    // The selector names one object, so the border is drawn on that page alone and not on the
    // widgets inside it.
    m_ui->rightStack->setStyleSheet(QStringLiteral("QWidget#stackpage1{\tborder-left:1px solid #b2b2b2;%1}")
                                        .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    for (CPictureButton* b : {m_ui->m_saveBtn, m_ui->m_cancelBtn, m_ui->m_applyBtn, m_ui->m_tourCancelBtn,
                              m_ui->m_determineBtn, m_ui->m_remoteCancelBtn})
        hub->SetupPictureButton(b, QStringLiteral("UIInside_Operate_Chk"));
    for (CPictureButton* b : {m_ui->m_checkable, m_ui->m_presetEnable})
        hub->SetupPictureButton(b, QStringLiteral("MainWig_onOFF_Chk"));
}

void CTVWallPage::ApplyTexts()
{
    const struct {
        QLabel* label;
        const char* key;
    } labels[] = {
        {m_ui->m_lbEnable, "TVWall.Enable"},
        {m_ui->m_lbDecodePolicy, "TVWall.Decode policy"},
        {m_ui->m_lbAVDecode, "TVWall.AVDecode"},
        {m_ui->m_lbLinkMode, "TVWall.Link mode"},
        {m_ui->m_lbCfgNum, "TVWall.No."},
        {m_ui->m_lbStayTime, "TVWall.StayTime(s)"},
        {m_ui->m_lbChannelList, "TVWall.Remote channel"},
        {m_ui->m_lbRemotCfg, "TVWall.RemoteConfigure:"},
        {m_ui->m_lbCfgName, "TVWall.ConfigureName:"},
        {m_ui->m_lbDevType, "TVWall.DeviceType:"},
        {m_ui->m_lbRmDev, "TVWall.DeviceName:"},
        {m_ui->m_lbIP, "TVWall.IPAddress:"},
        {m_ui->m_lbPort, "TVWall.Port:"},
        {m_ui->m_lbRmChannel, "TVWall.RemoteChannel:"},
        {m_ui->m_lbStreamType, "TVWall.StreamType:"},
        {m_ui->m_lbProtocol, "TVWall.Protocol:"},
        {m_ui->m_lbPreset, "TVWall.Preset:"},
        {m_ui->m_lbUserName, "TVWall.UserName:"},
        {m_ui->m_lbPassword, "TVWall.Password:"},
    };
    for (const auto& l : labels)
        l.label->setText(Tr(l.key));
    const struct {
        QAbstractButton* button;
        const char* key;
    } buttons[] = {
        {m_ui->m_saveBtn, "TVWall.Save"},           {m_ui->m_cancelBtn, "TVWall.Cancel"},
        {m_ui->m_applyBtn, "TVWall.Apply"},         {m_ui->m_tourCancelBtn, "TVWall.Cancel"},
        {m_ui->m_determineBtn, "TVWall.Determine"}, {m_ui->m_remoteCancelBtn, "TVWall.Cancel"},
    };
    for (const auto& b : buttons)
        b.button->setText(Tr(b.key));
}

// Entry order carries meaning: the device type list must stay in step with DeviceTypeOfEntry and
// EntryOfDeviceType, which translate between entry numbers and stored types. Insert or move an
// entry there only together with those two.
void CTVWallPage::FillCombos()
{
    for (const char* key : {"The real-time", "Real-time", "Defalut", "Fluent", "The most fluent"})
        m_ui->m_cbDecodePolicy->addItem(Tr(key));
    // Preselects the third policy, since entries count from 0.
    m_ui->m_cbDecodePolicy->setCurrentIndex(2);
    for (const char* key : {"Only Video", "Only Audio", "Video & Audio"})
        m_ui->m_cbAVDecode->addItem(Tr(key));
    for (const char* key : {"Single", "multiple"})
        m_ui->m_cbLinkMode->addItem(Tr(key));
    for (const char* key : {"IPC", "Rtsp", "VS300", "RtspSony", "RtspHuangHe", "NCPT_BELL", "VIVOTECK", "RtspSANYO",
                            "RtspSANSUMG", "RtspXWRJ"})
        m_ui->m_cbDevType->addItem(Tr(key));
    m_ui->m_cbDevType->setCurrentIndex(0);
    for (const char* key : {"MainStream", "SubStream"})
        m_ui->m_cbStreamType->addItem(Tr(key));
    m_ui->m_cbProtocol->addItem(QStringLiteral("TCP"));
    m_ui->m_cbProtocol->addItem(QStringLiteral("UDP"));
}

void CTVWallPage::ShowWallLayout()
{
    m_ui->rightStack->hide();
    m_ui->m_applyBtn->hide();
    m_ui->m_tourCancelBtn->hide();
    m_ui->bottom->show();
}

void CTVWallPage::ShowTourLayout()
{
    m_ui->rightStack->show();
    m_ui->m_applyBtn->show();
    m_ui->m_tourCancelBtn->show();
    m_ui->bottom->hide();
}

// Every mode other than WALL_CONFIG_MODE is treated as tour mode, so a new EDITMODE value would
// land there unless it gets a branch of its own.
void CTVWallPage::changeEditMode(EDITMODE mode)
{
    if (mode == WALL_CONFIG_MODE) {
        m_ui->m_TVWall->changeEditMode(true);
        ShowWallLayout();
    } else {
        m_ui->m_TVWall->changeEditMode(false);
        ShowTourLayout();
    }
}

// An empty path short-circuits the test, so savetoXML is never called without a file name. After a
// failed write the data store already has the new decoder map, but updateDecorderSetting is not
// emitted.
void CTVWallPage::on_m_saveBtn_clicked()
{
    const QString path = LayoutPath();
    // The notice and the alarm-linkage page's refresh follow a save that
    // reached the disk only.
    if (path.isEmpty() || !m_ui->m_TVWall->savetoXML(path)) {
        const QString then = Tr("Tip.Save TVwall configure failed!");
        // FailedSaveWords needs a real path to explain the failure, so without one the plain
        // message is shown.
        AskText(path.isEmpty() ? then : FailedSaveWords(path, then), "System.Prompt", true, 1);
        return;
    }
    emit updateDecorderSetting();
    CAppContext::Instance()->PostOperationLog(Tr("Tip.Edit TVwall configure!"));
}

void CTVWallPage::on_m_cancelBtn_clicked()
{
    // Back to the layout last saved.
    m_ui->m_TVWall->Reload(LayoutPath());
}

void CTVWallPage::screenNumChanged(ulong deviceId, int screens)
{
    // Any state but online takes this branch, not just a logged-out device.
    if (CDataManager::Instance()->GetDeviceState(int(deviceId)) != DEVICE_STATE_ONLINE) {
        // Two keys, one a line: a language file cannot hold a key with a line feed.
        AskText(Tr("The device has been dropped or logined out!") + QLatin1Char('\n') + Tr("Please login the device first!"),
                "Prompt", true, 0);
        m_ui->m_TVWall->changeScreenNum(deviceId, 0);
    }
    CConfigureHandle::Instance()->RequestSetScreenDivision(int(deviceId), screens, 0);
}

void CTVWallPage::refreshDecodeScreenDiv(ulong deviceId)
{
    // The overload without a mode is called only once the data manager holds a screen mode for
    // this decoder; otherwise the wall keeps its present division and the operator is told.
    if (!CDataManager::Instance()->HasDecoderScreenMode(uint32_t(deviceId))) {
        Ask("Get screen division failed!", "error", true, 1);
        return;
    }
    m_ui->m_TVWall->changeScreenNum(deviceId);
}

// Refills the device list on each show, so devices that changed while the page was hidden are
// picked up. Qt also sends this event when a minimised window is restored, so the filling must
// bear being repeated.
void CTVWallPage::showEvent(QShowEvent* event)
{
    FillRemoteDevices();
    QWidget::showEvent(event);
}
