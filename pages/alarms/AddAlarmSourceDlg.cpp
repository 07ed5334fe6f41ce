/*
 * Lets the user pick a device and then one of its channels, and turns the two combo positions into
 * a device ID, a channel number counted from 0 and a type, 0 for video and 1 for alarm input. The
 * channel combo lists the video channels first and the alarm inputs behind them;
 * slot_DeviceChanged builds that order and slot_onOk computes with it, so both must change
 * together. The result fields are written before the duplicate check, so they count only once
 * accept() has run.
 */
#include "pages/alarms/AddAlarmSourceDlg.h"

#include "ui_AddAlarmSourceDlg.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/live/DeviceTreeData.h"
#include "widgets/KitColours.h"
#include "widgets/PlainText.h"

namespace {

} // namespace

CAddAlarmSourceDlg::CAddAlarmSourceDlg(QWidget* parent)
    : CTitleDialog(parent)
    , m_ui(new Ui::CAddAlarmSourceDlg)
{
    // The form is built on a frame of its own and then placed in the title dialog's content area.
    // The style sheets below select that frame by its object name, so they come after setupUi.
    m_frame = new QFrame;
    m_ui->setupUi(m_frame);
    ContentLayout()->addWidget(m_frame);
    SetTitle(Tr("Alarm.Add Alarmlink Source"));
    setWindowTitle(Title());
    m_ui->m_lbDevice->setText(Tr("Alarm.Device name"));
    m_ui->m_lbChannel->setText(Tr("Alarm.ChannelNo"));
    m_ui->m_btnOk->setText(Tr("Alarm.OK"));
    m_ui->m_btnCancel->setText(Tr("Alarm.Cancel"));
    m_ui->m_lbMessages->hide();

    CAppContext* hub = CAppContext::Instance();
    // The default look's form is a light gradient: its labels and its
    // message take the dark text colours that read there.
    const bool light = hub->OemType() == 0;
    if (light)
        m_frame->setStyleSheet(QStringLiteral(
            "QFrame#CAddAlarmSourceDlg{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,stop:0 "
            "rgba(253, 253, 253, 255),stop:1 rgba(230, 230, 230, 255));}")
            + KitColours::LightPanelTexts(QStringLiteral("QFrame#CAddAlarmSourceDlg")));
    else
        m_frame->setStyleSheet(QStringLiteral("QFrame#CAddAlarmSourceDlg{%1}")
                                   .arg(hub->StyleValue(QStringLiteral("/MultiView/POP_BKGround"))));
    m_ui->m_lbMessages->setStyleSheet(
        QStringLiteral("color:%1;").arg((light ? KitColours::WarningOnLight() : KitColours::Warning()).name()));
    hub->SetupPictureButton(m_ui->m_btnOk, QStringLiteral("UIInside_Operate_Chk"));
    hub->SetupPictureButton(m_ui->m_btnCancel, QStringLiteral("UIInside_Operate_Chk"));

    CDataManager* store = CDataManager::Instance();
    for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
        m_ui->m_cmbDevice->addItem(OneLineText(DeviceTreeData::DeviceText(*dev)), qlonglong(dev->ID));
        dev->Release();
    }
    // A combo makes its first added item current by itself. The choice is taken back here, before
    // the signals are connected, so the dialog opens with no device chosen and slot_DeviceChanged
    // does not run during the fill.
    m_ui->m_cmbDevice->setCurrentIndex(-1);

    connect(m_ui->m_cmbDevice, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CAddAlarmSourceDlg::slot_DeviceChanged);
    connect(m_ui->m_btnOk, &QToolButton::clicked, this, &CAddAlarmSourceDlg::slot_onOk);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &QDialog::reject);
}

CAddAlarmSourceDlg::~CAddAlarmSourceDlg() = default;

void CAddAlarmSourceDlg::slot_DeviceChanged(int index)
{
    QComboBox* channels = m_ui->m_cmbChannel;
    channels->clear();
    DEVICE_INFO dev;
    if (index >= 0 && CDataManager::Instance()->CopyDevice(m_ui->m_cmbDevice->itemData(index).toInt(), dev)) {
        // With TotalChannel 4 and AlarmChannel 2, positions 0 to 3 are video channels and 4 to 5
        // are alarm inputs. The item data holds only the type; the number comes from the position.
        for (int n = 1; n <= dev.TotalChannel; ++n)
            channels->addItem(QStringLiteral("%1%2").arg(Tr("Alarm.Channel")).arg(n), 0);
        for (int n = 1; n <= dev.AlarmChannel; ++n)
            channels->addItem(QStringLiteral("%1%2").arg(Tr("Alarm.Alarm Channel")).arg(n), 1);
    }
    channels->setCurrentIndex(-1);
}

void CAddAlarmSourceDlg::ShowMessage(const char* key)
{
    m_ui->m_lbMessages->setText(Tr("System.Prompt") + QLatin1Char(':') + Tr(key));
    m_ui->m_lbMessages->show();
}

void CAddAlarmSourceDlg::slot_onOk()
{
    m_channel = 0;
    QComboBox* devices = m_ui->m_cmbDevice;
    QComboBox* channels = m_ui->m_cmbChannel;
    if (devices->currentIndex() < 0 || channels->currentIndex() < 0) {
        ShowMessage("Tip.Please select the device and channel!");
        return;
    }
    m_deviceId = uint32_t(devices->currentData().toLongLong());
    m_channelType = channels->currentData().toInt();
    // A video position is the channel number itself. An alarm input's position is reduced by the
    // video channels before it: with 4 video channels, position 5 gives input 1, the one listed as
    // number 2.
    if (m_channelType == 0) {
        m_channel = channels->currentIndex();
    } else {
        DEVICE_INFO dev;
        if (CDataManager::Instance()->CopyDevice(int(m_deviceId), dev))
            m_channel = channels->currentIndex() - dev.TotalChannel;
    }
    CDataManager* store = CDataManager::Instance();
    store->LockAlarmLink();
    const bool exists = store->AlarmLinkQuery(m_deviceId, m_channel, m_channelType);
    store->UnlockAlarmLink();
    if (exists) {
        ShowMessage("Tip.The alarm source is exist,please choose another source!");
        return;
    }
    accept();
}
