/*
 * Builds the camera steering panel and ties its controls to state shared through CAppContext and
 * CDataManager. The constructor lays out and connects the controls, then gives them codes and
 * start values, and last creates two set-up pop-ups that use the same click slot. A click leaves
 * through the live control port as a code and flag, while the speed, preset and cruise numbers
 * wait in the context. Window changes and answers come the other way: they read the data store
 * again and set toggles and preset names from it. RefreshForWindow needs the finished constructor,
 * because it uses the pop-ups without a null test.
 */
#include "pages/live/ptz/PTZContralWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/MakerNumbers.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PtzCommon.h"
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"
#include "pages/live/ptz/PtzFunctionSetWidget.h"
#include "widgets/MySlider.h"
#include "widgets/PTZButtons.h"
#include "widgets/PlainText.h"
#include "widgets/PushButton.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace {

// A picture of the icon settings; none when the key names no file.
QPixmap Icon(const char* key)
{
    // isFile() also turns down a path that names a folder. The null pixmap then leaves a label or
    // button without a picture instead of failing.
    const QString path = CAppContext::Instance()->IconPath(QString::fromUtf8(key));
    return QFileInfo(path).isFile() ? QPixmap(path) : QPixmap();
}

} // namespace

PTZContralWidget::PTZContralWidget(QWidget* parent)
    : QFrame(parent)
{
    // The order matters: InitControls uses the buttons created here, and the connections made here
    // already let its first values reach the slots.
    BuildLayout();
    InitControls();
    // Both pop-ups live as long as the panel, which owns them as their parent. slot_btnConfig
    // picks one by the maker of the camera, and SetChannel tells it which channel to work on
    // before it is shown.
    m_pSetMaker2 = new CPtzFunctionSetWidget(this);
    m_pSetDefault = new CPtzFuncSetWidgetEx(this);
    connect(m_pSetMaker2, &CPtzSetupBase::sig_btnClicked, this, &PTZContralWidget::slot_btnClicked);
    connect(m_pSetDefault, &CPtzSetupBase::sig_btnClicked, this, &PTZContralWidget::slot_btnClicked);
}

// Nothing to release by hand: the controls and pop-ups are child widgets, and Qt deletes them with
// the panel.
PTZContralWidget::~PTZContralWidget() = default;

// Column 1 gives the "+" button of a lens row, any other column the "-" button; BuildLayout passes
// the grid column the button will stand in.
CPushButton* PTZContralWidget::MakeLensButton(int column)
{
    auto* b = new CPushButton(this);
    b->setFixedSize(24, 24);
    // Without focus a click does not take the keyboard away from the editable combo boxes.
    b->setFocusPolicy(Qt::NoFocus);
    // ToolButtonStyleSheet reports the picture size through w and h. If either stays 0, the 24 x
    // 24 size set above remains.
    int w = 0, h = 0;
    const QString group = column == 1 ? QStringLiteral("PTZ_Camera_operation_ADD") : QStringLiteral("PTZ_Camera_operation_DEL");
    b->setStyleSheet(CAppContext::Instance()->ToolButtonStyleSheet(group, w, h, false, false));
    if (w > 0 && h > 0)
        b->setFixedSize(w, h);
    // The group's pictures carry the "+" or "-" in every state; a text would
    // draw it a second time over them.
    return b;
}

CPushButton* PTZContralWidget::MakeToggle()
{
    CAppContext* hub = CAppContext::Instance();
    auto* b = new CPushButton(this);
    b->setCheckable(true);
    b->setFixedSize(31, 17);
    // The four paths go into one arg() call, which fills all places in a single pass, so a path
    // that itself holds "%2" is not replaced again. The last rule names both states and is
    // therefore more specific than the two before it: a switch that is checked and disabled gets
    // the fourth picture.
    b->setFocusPolicy(Qt::NoFocus);
    // Disabled, the switch shows muted, still on or off.
    b->setStyleSheet(QStringLiteral("QToolButton{border:1px; background-image:url(%1);} "
                                    "QToolButton:checked{ background-image:url(%2);}"
                                    "QToolButton:disabled{background-image:url(%3);}"
                                    "QToolButton:checked:disabled{background-image:url(%4);}")
                         .arg(hub->IconPath(QStringLiteral("off")), hub->IconPath(QStringLiteral("on")),
                              hub->IconPath(QStringLiteral("off_disable")), hub->IconPath(QStringLiteral("on_disable"))));
    return b;
}

void PTZContralWidget::BuildLayout()
{
    CAppContext* hub = CAppContext::Instance();
    // The style sheets below select the panel by this name, so that the background stays on the
    // frame and does not spread to the child controls.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PTZContralWidget"));
    // OEM type 2 gets a black panel. Its style is set at the end of this method, because it also
    // recolours labels that do not exist yet.
    const bool black = hub->OemType() == 2;
    if (!black)
        setStyleSheet(QStringLiteral("QWidget#PTZContralWidget{%1}")
                          .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    const CUiStyle& style = hub->Style();
    // Entries 0 and 2 are taken off as the side margins. With a side width of 250 and margins of
    // 10 and 10 the panel becomes 230 wide; a result of 0 or less leaves the width unfixed.
    const int width = style.m_mainSideWidth - style.m_mainSideMargins[0] - style.m_mainSideMargins[2];
    if (width > 0)
        setFixedWidth(width);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(9, 7, 9, 7);
    m_mainLayout->setSpacing(5);
    m_mainLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // Created without a parent: addLayout() below hands this row, and the lens grid inside it, to
    // the main layout, which then owns them.
    m_topRow = new QHBoxLayout;
    m_topRow->setContentsMargins(0, 0, 0, 3);
    m_topRow->setSpacing(2);
    m_pad = new CPTZButtons(this);
    m_topRow->addWidget(m_pad);
    m_lensGrid = new QGridLayout;
    m_lensGrid->setContentsMargins(0, 0, 10, 0);
    m_lensGrid->setHorizontalSpacing(0);
    m_lensGrid->setVerticalSpacing(5);
    auto picture = [this](const char* key) {
        auto* label = new QLabel(this);
        label->setPixmap(Icon(key));
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    m_lbZoom = picture("zoom");
    m_lbIris = picture("aperture");
    m_lbFocus = picture("focus");
    // The argument has to match the column in the addWidget calls below, or a button would show
    // the wrong sign for its action.
    m_btnZoomIn = MakeLensButton(1);
    m_btnZoomOut = MakeLensButton(2);
    m_btnIrisOpen = MakeLensButton(1);
    m_btnIrisClose = MakeLensButton(2);
    m_btnFocusNear = MakeLensButton(1);
    m_btnFocusFar = MakeLensButton(2);
    m_lensGrid->addWidget(m_lbZoom, 0, 0);
    m_lensGrid->addWidget(m_btnZoomIn, 0, 1);
    m_lensGrid->addWidget(m_btnZoomOut, 0, 2);
    m_lensGrid->addWidget(m_lbIris, 1, 0);
    m_lensGrid->addWidget(m_btnIrisOpen, 1, 1);
    m_lensGrid->addWidget(m_btnIrisClose, 1, 2);
    m_lensGrid->addWidget(m_lbFocus, 2, 0);
    m_lensGrid->addWidget(m_btnFocusNear, 2, 1);
    m_lensGrid->addWidget(m_btnFocusFar, 2, 2);
    m_topRow->addLayout(m_lensGrid);
    m_mainLayout->addLayout(m_topRow);

    // Six columns are shared by all rows. The upper rows let the caption span columns 0 and 1,
    // while the two toggle rows place caption, toggle, caption, toggle at columns 0, 1, 3 and 4.
    auto* grid = new QGridLayout;
    m_lbSpeed = new QLabel(this);
    m_lbSpeed->setFixedWidth(60);
    m_speedSlider = new CMySlider(this);
    m_lbSpeedValue = new QLabel(this);
    m_lbSpeedValue->setFixedSize(30, 16);
    grid->addWidget(m_lbSpeed, 0, 0, 1, 2);
    grid->addWidget(m_speedSlider, 0, 2, 1, 3);
    grid->addWidget(m_lbSpeedValue, 0, 5, 1, 1);
    // A narrow panel drops the slider's own buttons to leave room for its track: a width of 210
    // hides them, 230 keeps them, and an unknown width (0 or less) keeps them too.
    if (width > 0 && width < 220)
        m_speedSlider->SetButtonsVisible(false);

    m_lbPreset = new QLabel(this);
    m_lbPreset->setFixedWidth(60);
    m_cmbPreset = new QComboBox(this);
    m_cmbPreset->setEditable(true);
    m_btnGotoPreset = new CPushButton(this);
    m_btnGotoPreset->setMinimumSize(30, 23);
    m_btnGotoPreset->setMaximumSize(35, 23);
    {
        const QPixmap jump = Icon("preset_jump");
        m_btnGotoPreset->setIcon(QIcon(jump));
        // A missing picture has an empty size, so the default icon size is kept in that case.
        if (!jump.isNull())
            m_btnGotoPreset->setIconSize(jump.size());
    }
    m_btnGotoPreset->setStyleSheet(QStringLiteral("border-radius:3px"));
    m_btnGotoPreset->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_lbPreset, 1, 0, 1, 2);
    grid->addWidget(m_cmbPreset, 1, 2, 1, 2);
    grid->addWidget(m_btnGotoPreset, 1, 4, 1, 1);

    m_lbCruise = new QLabel(this);
    m_lbCruise->setFixedWidth(60);
    m_lbCruise->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cmbCruise = new QComboBox(this);
    m_cmbCruise->setEditable(true);
    m_btnCruise = MakeToggle();
    // A plain tool button without a PTZ code: it opens a pop-up and is therefore left out of the
    // reporting list and connected to its own slot.
    m_btnConfig = new QToolButton(this);
    m_btnConfig->setIcon(QIcon(Icon("config")));
    m_btnConfig->setStyleSheet(QStringLiteral("border-top-right-radius:3px;border-bottom-right-radius:3px;"));
    grid->addWidget(m_lbCruise, 2, 0, 1, 2);
    grid->addWidget(m_cmbCruise, 2, 2, 1, 2);
    grid->addWidget(m_btnCruise, 2, 4, 1, 1);
    grid->addWidget(m_btnConfig, 2, 5, 1, 1);

    m_lbLineScan = new QLabel(this);
    m_btnLineScan = MakeToggle();
    m_lbPattern = new QLabel(this);
    m_btnPattern = MakeToggle();
    grid->addWidget(m_lbLineScan, 3, 0, 1, 1);
    grid->addWidget(m_btnLineScan, 3, 1, 1, 2);
    grid->addWidget(m_lbPattern, 3, 3, 1, 1);
    grid->addWidget(m_btnPattern, 3, 4, 1, 1);
    m_lbLight = new QLabel(this);
    m_btnLight = MakeToggle();
    m_lbWiper = new QLabel(this);
    m_btnWiper = MakeToggle();
    grid->addWidget(m_lbLight, 4, 0, 1, 1);
    grid->addWidget(m_btnLight, 4, 1, 1, 2);
    grid->addWidget(m_lbWiper, 4, 3, 1, 1);
    grid->addWidget(m_btnWiper, 4, 4, 1, 1);
    m_mainLayout->addLayout(grid);

    // Object names for the look and for finding them.
    m_btnCruise->setObjectName(QStringLiteral("m_btnCruise"));
    m_btnLineScan->setObjectName(QStringLiteral("m_btnLineScan"));
    m_btnPattern->setObjectName(QStringLiteral("m_btnPattern"));
    m_btnLight->setObjectName(QStringLiteral("m_btnLight"));
    m_btnWiper->setObjectName(QStringLiteral("m_btnWiper"));
    m_btnConfig->setObjectName(QStringLiteral("m_btnConfig"));
    m_cmbPreset->setObjectName(QStringLiteral("m_cmbPreset"));
    m_cmbCruise->setObjectName(QStringLiteral("m_cmbCruise"));

    // Every control reports (code, flag).
    const QList<CPushButton*> reporting = {
        m_pad->m_btnUp, m_pad->m_btnDown, m_pad->m_btnLeft, m_pad->m_btnRight, m_pad->m_btnUpLeft,
        m_pad->m_btnUpRight, m_pad->m_btnDownLeft, m_pad->m_btnDownRight, m_pad->m_btnCenter, m_btnZoomIn,
        m_btnZoomOut, m_btnIrisOpen, m_btnIrisClose, m_btnFocusNear, m_btnFocusFar, m_btnGotoPreset,
        m_btnCruise, m_btnLineScan, m_btnPattern, m_btnLight, m_btnWiper};
    // All the pointers in the list must be set by now. A new button that sends a PTZ code needs an
    // entry here and one in the table of InitControls; with only one of them it either stays
    // silent or reports without its code.
    for (CPushButton* b : reporting)
        connect(b, &CPushButton::sig_btnClick, this, &PTZContralWidget::slot_btnClicked);
    connect(m_btnConfig, &QToolButton::clicked, this, &PTZContralWidget::slot_btnConfig);
    connect(m_speedSlider, &CMySlider::valueChanged, this, &PTZContralWidget::slot_SpeedValueChange);
    // The slider has two listeners: one stores the speed for later requests, this one shows it.
    // setNum exists for int and double, so the overload has to be named.
    connect(m_speedSlider, &CMySlider::valueChanged, m_lbSpeedValue, QOverload<int>::of(&QLabel::setNum));
    connect(m_cmbPreset, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PTZContralWidget::slot_PointValueChange);
    connect(m_cmbCruise, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PTZContralWidget::slot_CruiseValueChange);
    ApplyTexts();

    // White captions are needed on the black ground. This runs last because every label in the
    // list must exist.
    if (black) {
        setStyleSheet(QStringLiteral("QWidget#PTZContralWidget{background:rgb(0,0,0);};"));
        for (QLabel* l : {m_lbZoom, m_lbIris, m_lbFocus, m_lbSpeed, m_lbPreset, m_lbCruise, m_lbLineScan,
                          m_lbPattern, m_lbLight, m_lbWiper})
            l->setStyleSheet(QStringLiteral("color:rgb(255,255,255)"));
    }
}

void PTZContralWidget::ApplyTexts()
{
    m_lbSpeed->setText(Tr("PTZ.Speed"));
    m_lbPreset->setText(Tr("PTZ.Prepoint"));
    m_lbCruise->setText(Tr("PTZ.LoopPoint"));
    m_lbLineScan->setText(Tr("PTZ.Scan"));
    m_lbPattern->setText(Tr("PTZ.Pattern"));
    m_lbLight->setText(Tr("PTZ.Light"));
    m_lbWiper->setText(Tr("PTZ.Wiper"));
}

void PTZContralWidget::InitControls()
{
    // Light and wiper get panel codes of their own here, whereas ApplyPtzResponse recognises their
    // answers by PTZ_AUX_ON or PTZ_AUX_OFF and an aux number.
    const struct {
        CPushButton* button;
        int code;
    } ids[] = {
        {m_pad->m_btnUp, PTZ_UP},
        {m_pad->m_btnDown, PTZ_DOWN},
        {m_pad->m_btnLeft, PTZ_LEFT},
        {m_pad->m_btnRight, PTZ_RIGHT},
        {m_pad->m_btnUpLeft, PTZ_UP_LEFT},
        {m_pad->m_btnUpRight, PTZ_UP_RIGHT},
        {m_pad->m_btnDownLeft, PTZ_DOWN_LEFT},
        {m_pad->m_btnDownRight, PTZ_DOWN_RIGHT},
        {m_pad->m_btnCenter, PTZ_AUTO_PAN_START},
        {m_btnZoomIn, PTZ_ZOOM_IN},
        {m_btnZoomOut, PTZ_ZOOM_OUT},
        {m_btnFocusNear, PTZ_FOCUS_NEAR},
        {m_btnFocusFar, PTZ_FOCUS_FAR},
        {m_btnIrisOpen, PTZ_IRIS_OPEN},
        {m_btnIrisClose, PTZ_IRIS_CLOSE},
        {m_btnGotoPreset, PTZ_GOTO_PRESET},
        {m_btnCruise, PTZ_RUN_CRUISE},
        {m_btnWiper, Ptz::kPanelWiper},
        {m_btnLight, Ptz::kPanelLight},
        {m_btnLineScan, PTZ_LINE_SCAN_START},
        {m_btnPattern, PTZ_PATTERN_RUN},
    };
    for (const auto& id : ids)
        id.button->SetId(id.code);
    // These five stand for functions that stay on, so they work as switches; the lens and preset
    // buttons keep their normal mode.
    for (CPushButton* b : {m_btnCruise, m_btnLight, m_btnWiper, m_btnLineScan, m_btnPattern})
        b->SetToggleMode(true);

    // The first item added to an empty combo box becomes the current one. As the slots are already
    // connected, this puts cruise 1, and below it preset 1, into the context without any user
    // action.
    for (int i = 1; i <= Ptz::kCruiseItems; ++i)
        m_cmbCruise->addItem(QString::number(i));
    m_cmbCruise->setCurrentIndex(0);
    // The number is also kept as item data, because SetPresetItemText later changes the text. Item
    // 4 always carries 5, whether it reads "5" or "5-Gate".
    for (int i = 1; i <= Ptz::kPresetItems; ++i)
        m_cmbPreset->addItem(QString::number(i), i);

    // The range comes before the value, so that 8 is not clipped by an earlier range. The label is
    // set directly as well and does not depend on the slider reporting a change.
    m_speedSlider->setRange(1, 15);
    m_speedSlider->setValue(8);
    m_lbSpeedValue->setNum(8);
}

// ---- slots --------------------------------------------------------------------

void PTZContralWidget::slot_btnClicked(int code, int flag)
{
    // Buttons and both pop-ups end here. The call carries no speed, preset or cruise number; those
    // were stored in the context by the slots below when the user chose them.
    LiveControl::Port()->SendPtz(code, flag, 0);
}

void PTZContralWidget::slot_SpeedValueChange(int value)
{
    CAppContext::Instance()->m_ptzSpeed = value;
}

void PTZContralWidget::slot_PointValueChange(int index)
{
    // Reads the item data, not the text, since the text may hold a camera's preset name. Index 2
    // gives preset 3; index -1, which means no selection, gives 0.
    CAppContext::Instance()->m_ptzPreset = index >= 0 ? m_cmbPreset->itemData(index, Qt::UserRole).toInt() : 0;
}

void PTZContralWidget::slot_CruiseValueChange(int)
{
    bool ok = false;
    // Cruise items have no data and keep plain numbers as text, so the text itself is converted:
    // "12" stores 12, while text that is no number stores 0.
    const int v = m_cmbCruise->currentText().toInt(&ok);
    CAppContext::Instance()->m_ptzCruise = ok ? v : 0;
}

void PTZContralWidget::slot_btnConfig()
{
    CAppContext* hub = CAppContext::Instance();
    const int active = hub->m_activeLiveWnd;
    CPlayWndInfo* wnd = Ptz::OpenWindow(active);
    if (!wnd)
        return;
    DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(wnd->DevId());
    if (!dev)
        return;
    // Maker and id are copied first, because the device record must not be used after Release().
    // Each successful GetDevice here is paired with one Release.
    const int maker = dev->DevFac;
    const int id = dev->ID;
    dev->Release();
    if (maker == MAKER_PRESET_LIST) {
        m_pSetMaker2->SetChannel(active, id, wnd->Channel());
        m_pSetMaker2->show();
        m_pSetMaker2->raise();
    } else {
        m_pSetDefault->SetChannel(active, id, wnd->Channel());
        m_pSetDefault->show();
        m_pSetDefault->raise();
    }
}

// ---- following the active window -------------------------------------------------

void PTZContralWidget::SetControlsEnabled(bool enable, int maker)
{
    m_pad->setEnabled(enable);
    // The casts give the list a single element type, as it mixes CPushButton and QToolButton
    // pointers. Speed slider and combo boxes are not switched, so their numbers can be chosen
    // without a picture.
    for (QWidget* w : {static_cast<QWidget*>(m_btnZoomIn), static_cast<QWidget*>(m_btnZoomOut),
                       static_cast<QWidget*>(m_btnIrisOpen), static_cast<QWidget*>(m_btnIrisClose),
                       static_cast<QWidget*>(m_btnFocusNear), static_cast<QWidget*>(m_btnFocusFar),
                       static_cast<QWidget*>(m_btnGotoPreset), static_cast<QWidget*>(m_btnConfig)})
        w->setEnabled(enable);
    // For MAKER_OSPREY the five switches stay disabled even while the camera can be steered; the
    // pad, lens, preset and set-up buttons still follow enable alone.
    const bool toggles = enable && maker != MAKER_OSPREY;
    for (CPushButton* b : {m_btnCruise, m_btnLineScan, m_btnPattern, m_btnLight, m_btnWiper})
        b->setEnabled(toggles);
}

// The four functions exclude each other: one value is compared with each of them, so at most one
// switch ends up on and the others are cleared in the same call. kFnNone clears all four.
void PTZContralWidget::CheckFunctionToggles(int function)
{
    m_btnLineScan->EmitBtnChecked(function == Ptz::kFnLineScan);
    m_btnPattern->EmitBtnChecked(function == Ptz::kFnPattern);
    m_btnCruise->EmitBtnChecked(function == Ptz::kFnCruise);
    m_pad->m_btnCenter->EmitBtnChecked(function == Ptz::kFnAutoPan);
}

void PTZContralWidget::ShowFunctionRecord(int device, int channel)
{
    PtzToggleState state;
    // The store returns 0 when it has a record for the channel; with any other result the local
    // state is not read.
    if (CDataManager::Instance()->GetPtzToggleState(Ptz::ChannelKey(device, channel), state) == 0)
        CheckFunctionToggles(state.Word[PTZ_TOGGLE_ACTION]);
    else
        CheckFunctionToggles(Ptz::kFnNone);
}

void PTZContralWidget::RefreshForWindow(int wndNo)
{
    CPlayWndInfo* wnd = CAppContext::Instance()->PreviewWindow(wndNo);
    if (wnd) {
        if (wnd->State() == 1) {
            // Stands in when the device cannot be found. It differs from MAKER_OSPREY, so the
            // switches are enabled as for an ordinary camera.
            int maker = MAKER_PRESET_LIST;
            if (DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(wnd->DevId())) {
                maker = dev->DevFac;
                dev->Release();
            }
            SetControlsEnabled(true, maker);
            PtzToggleState state;
            const bool has = CDataManager::Instance()->GetPtzToggleState(
                                 Ptz::ChannelKey(wnd->DevId(), wnd->Channel()), state) == 0;
            CheckFunctionToggles(has ? state.Word[PTZ_TOGGLE_ACTION] : Ptz::kFnNone);
            // Light and wiper are independent of the continuous functions and of each other, so
            // each reads its own aux entry. Without a record both are off.
            m_btnLight->EmitBtnChecked(has && Ptz::AuxOn(state, PTZ_AUX_LIGHT));
            m_btnWiper->EmitBtnChecked(has && Ptz::AuxOn(state, PTZ_AUX_WIPER));
        } else {
            SetControlsEnabled(false, 0);
            CheckFunctionToggles(Ptz::kFnNone);
            m_btnLight->EmitBtnChecked(false);
            m_btnWiper->EmitBtnChecked(false);
        }
        // An open pop-up was bound to one window and channel by SetChannel. After a change it
        // could act on the earlier camera, so it is closed and has to be opened again.
        m_pSetMaker2->hide();
        m_pSetDefault->hide();
    }
    // Runs even when no window was found, so that old names are cleared. The true allows one
    // request to the camera if the store has no names yet.
    RefreshPresetNames(wndNo, true);
}

void PTZContralWidget::ResetPresetItems()
{
    // Only the built-in items are renumbered. Text a user types into the editable box can be
    // appended as further items, and the second bound leaves those alone.
    for (int i = 0; i < m_cmbPreset->count() && i < Ptz::kPresetItems; ++i)
        m_cmbPreset->setItemText(i, QString::number(i + 1));
}

void PTZContralWidget::RefreshPresetNames(int wndNo, bool request)
{
    // Names of an earlier camera never stay on the items.
    ResetPresetItems();
    CPlayWndInfo* wnd = Ptz::OpenWindow(wndNo);
    if (!wnd)
        return;
    DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(wnd->DevId());
    if (!dev)
        return;
    const int maker = dev->DevFac;
    const int id = dev->ID;
    dev->Release();
    // Names are read and requested for this maker only; other cameras keep the bare numbers.
    if (maker != MAKER_PRESET_LIST)
        return;
    const QByteArray key = Ptz::ChannelKey(id, wnd->Channel());
    CDataManager* store = CDataManager::Instance();
    if (!store->HasPresets(key)) {
        // The request is sent and the method ends, with numbers still showing. Its answer leads
        // back here through ApplyPtzResponse with request false, so a store that is still empty
        // cannot cause an endless chain of requests.
        if (request) {
            LogicMsg msg = Ptz::NewRequest(LMSG_PTZ_GET_PRESETS);
            msg.SetWord(LW_CHANNEL, wnd->Channel());
            msg.SetWord(LW_DEVICE, id);
            LiveControl::Port()->SendToLogic(msg);
        }
        return;
    }
    auto block = std::make_unique<PtzPresetListBlock>();
    std::memset(block.get(), 0, sizeof(*block));
    if (!store->GetPresets(key, *block))
        return;
    // The stored count is limited to MAX_PTZ_PRESETS, so that a larger number cannot lead the loop
    // past the list.
    const uint32_t count = qMin<uint32_t>(block->Count, MAX_PTZ_PRESETS);
    for (uint32_t i = 0; i < count; ++i)
        SetPresetItemText(block->Preset[i]);
}

void PTZContralWidget::SetPresetItemText(PtzPresetInfo preset)
{
    const int n = preset.PresetNo;
    // Preset numbers start at 1 and items at 0. Number 0, negative numbers and numbers beyond the
    // item list are ignored.
    if (n < 1 || n > Ptz::kPresetItems || n > m_cmbPreset->count())
        return;
    const QString name = OneLineText(Ptz::PresetName(preset));
    // Preset 5 named "Gate" turns item 4 into "5-Gate"; without a name it reads "5". The name is
    // filled in last, so a "%1" inside it stays as it is.
    m_cmbPreset->setItemText(n - 1, name.isEmpty() ? QString::number(n) : QStringLiteral("%1-%2").arg(n).arg(name));
}

// ---- answers ------------------------------------------------------------------------

void PTZContralWidget::OnPtzResponse(const LogicMsg& request, const LogicMsg& answer)
{
    // Copies of both records travel to the GUI thread (at once when called there).
    QMetaObject::invokeMethod(this, [this, request, answer] { ApplyPtzResponse(request, answer); },
                              Qt::AutoConnection);
}

// Pointer form for the section interface. If either record is null the answer is dropped, and the
// result is 0 in both cases.
int PTZContralWidget::OnPtzResponse(LogicMsg* kept, LogicMsg* response)
{
    if (kept && response)
        OnPtzResponse(*kept, *response);
    return 0;
}

void PTZContralWidget::ApplyPtzResponse(const LogicMsg& request, const LogicMsg& answer)
{
    const int command = request.command;
    const int device = request.Word(LW_DEVICE), channel = request.Word(LW_CHANNEL);
    CAppContext* hub = CAppContext::Instance();
    // The range tests depend on the numeric order of the message codes. Preset and cruise answers
    // all go to both pop-ups, and those up to LMSG_PTZ_DELETE_PRESET also refresh the names in the
    // combo box.
    if (command >= LMSG_PTZ_GET_PRESETS && command <= LMSG_PTZ_CLEAR_CRUISE) {
        m_pSetMaker2->OnPtzResponse(request, answer);
        m_pSetDefault->OnPtzResponse(request, answer);
        if (command <= LMSG_PTZ_DELETE_PRESET) {
            CPlayWndInfo* wnd = hub->FindPreviewWindow(device, channel);
            if (wnd && wnd->Number() == hub->m_activeLiveWnd)
                RefreshPresetNames(wnd->Number(), false);
        }
        return;
    }
    if (command != LMSG_PTZ_CONTROL_LOGIN)
        return;
    // Only while that camera is in the active window.
    CPlayWndInfo* active = Ptz::OpenWindow(hub->m_activeLiveWnd);
    // The user may have changed windows while the answer was under way; an answer for another
    // camera would otherwise set the wrong switches. RefreshForWindow reads that camera's record
    // when its window becomes active.
    if (!active || active->DevId() != device || active->Channel() != channel)
        return;
    // The request is examined, not the answer: word 5 holds the PTZ code and, for aux commands,
    // word 6 the aux number. The switch position then comes from the store, which must have
    // recorded the result before this runs.
    const int code = request.Word(5);
    switch (code) {
    case PTZ_RUN_CRUISE:
    case PTZ_AUTO_PAN_START:
    case PTZ_AUTO_PAN_STOP:
    case PTZ_LINE_SCAN_START:
    case PTZ_LINE_SCAN_STOP:
    case PTZ_PATTERN_RUN:
    case PTZ_PATTERN_STOP:
        ShowFunctionRecord(device, channel);
        break;
    case PTZ_AUX_ON:
    case PTZ_AUX_OFF: {
        const int aux = request.Word(6);
        CPushButton* toggle = aux == PTZ_AUX_LIGHT ? m_btnLight : aux == PTZ_AUX_WIPER ? m_btnWiper : nullptr;
        // Aux numbers other than light and wiper have no switch on this panel.
        if (!toggle)
            break;
        PtzToggleState state;
        const bool has = CDataManager::Instance()->GetPtzToggleState(Ptz::ChannelKey(device, channel), state) == 0;
        toggle->EmitBtnChecked(has && Ptz::AuxOn(state, aux));
        break;
    }
    default:
        break;
    }
}
