/*
 * Ties a set-up pop-up to one camera and builds the messages it sends. Bind stores window, device
 * and channel; Request stamps these three into a new message, and OwnAnswer compares them with the
 * kept request before a reply counts. The preset and cruise senders ask CameraPresent first, so
 * nothing leaves once the window has moved on to another camera. The button and name helpers work
 * through the member pointers, so a derived class must fill those before it calls them.
 */
#include "pages/live/ptz/PtzSetupBase.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PtzCommon.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FieldLimit.h"
#include "widgets/PictureButton.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <cstring>

namespace {
} // namespace

CPtzSetupBase::CPtzSetupBase(QWidget* parent)
    : CTitleDialog(parent)
{
    // Added to the flags the title dialog already has: setWindowFlags replaces the whole set, so
    // leaving out windowFlags() would lose them.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);
}

CPtzSetupBase::~CPtzSetupBase() = default;

void CPtzSetupBase::Bind(int wnd, long device, int channel)
{
    m_wnd = wnd;
    m_device = device;
    m_channel = channel;
}

QByteArray CPtzSetupBase::ChannelKey() const
{
    return Ptz::ChannelKey(static_cast<int>(m_device), m_channel);
}

bool CPtzSetupBase::CameraPresent() const
{
    CPlayWndInfo* wnd = Ptz::OpenWindow(m_wnd);
    // Device and channel must both match: another channel of the same device is another camera.
    if (!wnd || wnd->DevId() != m_device || wnd->Channel() != m_channel)
        return false;
    DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(static_cast<int>(m_device));
    if (!dev)
        return false;
    // Only the existence of the device matters here, so the reference from GetDevice is given back
    // at once. A path that returns without this would keep it.
    dev->Release();
    return true;
}

bool CPtzSetupBase::OwnAnswer(const LogicMsg& request, const LogicMsg& answer) const
{
    // The identity is read from the request, which Request filled, and only the result from the
    // answer. CameraPresent comes last, so the device lookup is skipped for answers that fail the
    // cheaper tests.
    return answer.result == 0 && request.Word(LW_CONTEXT) == m_wnd && request.Word(LW_DEVICE) == m_device
        && request.Word(LW_CHANNEL) == m_channel && CameraPresent();
}

LogicMsg CPtzSetupBase::Request(int command) const
{
    LogicMsg msg = Ptz::NewRequest(command);
    msg.SetWord(LW_CONTEXT, m_wnd);
    msg.SetWord(LW_DEVICE, static_cast<int32_t>(m_device));
    msg.SetWord(LW_CHANNEL, m_channel);
    return msg;
}

int CPtzSetupBase::Send(LogicMsg& msg)
{
    return LiveControl::Port()->SendToLogic(msg);
}

QByteArray CPtzSetupBase::NameBytes(int preset) const
{
    // An empty field falls back to the number: preset 7 without a name travels as "7".
    QByteArray name = Ptz::ClipName(FieldLimit::FieldName(m_editName));
    if (name.isEmpty())
        name = QByteArray::number(preset);
    return name;
}

void CPtzSetupBase::PutName(LogicMsg& msg, int preset) const
{
    const QByteArray name = NameBytes(preset);
    // Clearing the whole area first leaves zeros behind the name, so a short name carries no
    // remains of other data. The copy itself has no length check and relies on NameBytes having
    // clipped the text.
    std::memset(msg.area1, 0, sizeof(msg.area1));
    std::memcpy(msg.area1, name.constData(), static_cast<size_t>(name.size()));
}

void CPtzSetupBase::slot_OnbtnSetLeft()
{
    emit sig_btnClicked(PTZ_SET_LEFT_LIMIT, 0);
}

void CPtzSetupBase::slot_OnBtnSetRight()
{
    emit sig_btnClicked(PTZ_SET_RIGHT_LIMIT, 0);
}

void CPtzSetupBase::slot_OnBtnStartSet()
{
    emit sig_btnClicked(PTZ_PATTERN_RECORD_START, 0);
}

void CPtzSetupBase::slot_OnBtnStopSet()
{
    emit sig_btnClicked(PTZ_PATTERN_RECORD_STOP, 0);
}

void CPtzSetupBase::SetupButtons()
{
    CAppContext* hub = CAppContext::Instance();
    struct Def {
        CPictureButton* button;
        const char* key;
    };
    // Every pointer in this table is dereferenced below, so TakeCommonControls must have run
    // before.
    const Def defs[] = {
        {m_btnAddPoint, "PTZ.Add"},     {m_btnDelPoint, "PTZ.Del"},       {m_btnSetLeft, "PTZ.SetLeft"},
        {m_btnSetRignt, "PTZ.SetRight"}, {m_btnStartSet, "PTZ.StartSet"}, {m_btnStopSet, "PTZ.StopSet"},
        {m_btnAddPoint_2, "PTZ.Add"},   {m_btnDelPoint_2, "PTZ.Del"},     {m_btnClear, "PTZ.Clear"},
    };
    for (const Def& d : defs) {
        d.button->setText(Tr(d.key));
        hub->SetupPictureButton(d.button, QStringLiteral("UIInside_Operate_Chk"));
    }
    // The add, delete and clear buttons get text and picture above but no connection here; their
    // action is left to the derived class.
    connect(m_btnSetLeft, &QToolButton::clicked, this, &CPtzSetupBase::slot_OnbtnSetLeft);
    connect(m_btnSetRignt, &QToolButton::clicked, this, &CPtzSetupBase::slot_OnBtnSetRight);
    connect(m_btnStartSet, &QToolButton::clicked, this, &CPtzSetupBase::slot_OnBtnStartSet);
    connect(m_btnStopSet, &QToolButton::clicked, this, &CPtzSetupBase::slot_OnBtnStopSet);
}

void CPtzSetupBase::StyleTable(QTableWidget* table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget{alternate-background-color: rgb(223,223,225);background: rgb(239,239,241);}"));
}

void CPtzSetupBase::SetupSpin(QSpinBox* spin, int minimum, int maximum, int value)
{
    // Range first: setValue clamps to the range in force, and a new QSpinBox ends at 99, so a
    // value of 255 set before it would become 99.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
}

void CPtzSetupBase::SetupNameEdit()
{
    // The stored record holds 31 bytes of name: typing or pasting beyond
    // that keeps the whole characters that fit, and the field says its limit
    // where it cut, as every field of a fixed record does.
    DevicePage::LimitName(m_editName, Ptz::kNameMaxBytes);
}

void CPtzSetupBase::SendSetPreset(int preset, int speed, int stay)
{
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_SET_PRESET);
    msg.SetWord(5, speed);
    msg.SetWord(6, stay);
    msg.SetWord(11, preset);
    PutName(msg, preset);
    Send(msg);
}

void CPtzSetupBase::SendDeletePreset(int preset)
{
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_DELETE_PRESET);
    msg.SetWord(11, preset);
    PutName(msg, preset);
    Send(msg);
}

void CPtzSetupBase::SendClearCruise(int cruise)
{
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_CLEAR_CRUISE);
    // Word 5 holds the cruise number here, while in a set-preset request it holds the speed.
    msg.SetWord(5, cruise);
    Send(msg);
}
