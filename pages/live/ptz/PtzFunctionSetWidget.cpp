#include "pages/live/ptz/PtzFunctionSetWidget.h"

#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PtzCommon.h"
#include "widgets/ElasticWnd.h"
#include "widgets/PictureButton.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace {

QString Tr(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}

QFrame* Line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString NumberOrName(const PtzPresetInfo& p)
{
    const QString name = Ptz::PresetName(p);
    return name.isEmpty() ? QString::number(p.PresetNo) : name;
}

} // namespace

CPtzFunctionSetWidget::CPtzFunctionSetWidget(QWidget* parent)
    : CPtzSetupBase(parent)
{
    setObjectName(QStringLiteral("CPtzFunctionSetWidget"));
    BuildForm();
    hide();
}

CPtzFunctionSetWidget::~CPtzFunctionSetWidget() = default;

void CPtzFunctionSetWidget::BuildForm()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("CPtzFunctionSetWidgetback"));
    content->setStyleSheet(QStringLiteral("QToolButton{border:0px;}"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(2, 2, 2, 2);
    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMaximumHeight(400);
    frame->setStyleSheet(QStringLiteral(
        "QFrame#frame{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(253, 253, 253, 255), stop:1 rgba(230, 230, 230, 255));"
        "border-bottom:1px solid rgb(176, 176, 176);}"));
    contentLayout->addWidget(frame);
    auto* v = new QVBoxLayout(frame);

    MakeButtons();

    m_lbScanPattern = new QLabel(Tr("PTZ.LineScan/Pattern"), frame);
    m_lbScanPattern->setObjectName(QStringLiteral("m_lbScanPattern"));
    QFont bold = m_lbScanPattern->font();
    bold.setBold(true);
    m_lbScanPattern->setFont(bold);
    v->addWidget(m_lbScanPattern);
    v->addWidget(Line(frame));
    v->addWidget(BuildScanPatternRow(true));

    // Preset page.
    m_lbPreset = new CEladticTitle(frame);
    m_lbPreset->setObjectName(QStringLiteral("m_lbPreset"));
    m_lbPreset->SetText(Tr("PTZ.Preset"));
    m_lbPreset->SetClickable(true);
    m_lbPreset->setFixedWidth(100);
    v->addWidget(m_lbPreset);
    v->addWidget(Line(frame));
    m_widgetPreset = new QWidget(frame);
    auto* pg = new QGridLayout(m_widgetPreset);
    m_spinPoint = MakeSpin(Ptz::kPresetMin, Ptz::kPresetMax, 1);
    m_spinPoint->setObjectName(QStringLiteral("m_spinPoint"));
    m_editName = MakeNameEdit();
    m_spinSpeed = MakeSpin(Ptz::kSpeedMin, Ptz::kSpeedMax, 5);
    m_spinSpeed->setObjectName(QStringLiteral("m_spinSpeed"));
    m_spinTime = MakeSpin(Ptz::kStayMin, Ptz::kStayMax, 10);
    m_spinTime->setObjectName(QStringLiteral("m_spinTime"));
    pg->addWidget(new QLabel(Tr("PTZ.PointNum"), m_widgetPreset), 0, 0);
    pg->addWidget(m_spinPoint, 0, 1);
    pg->addWidget(new QLabel(Tr("PTZ.PointName"), m_widgetPreset), 0, 2);
    pg->addWidget(m_editName, 0, 3);
    pg->addWidget(m_btnAddPoint, 0, 4);
    pg->addWidget(new QLabel(Tr("PTZ.Speed"), m_widgetPreset), 1, 0);
    pg->addWidget(m_spinSpeed, 1, 1);
    pg->addWidget(new QLabel(Tr("PTZ.StayTime"), m_widgetPreset), 1, 2);
    pg->addWidget(m_spinTime, 1, 3);
    pg->addWidget(m_btnDelPoint, 1, 4);
    m_tablePoint = new QTableWidget(0, 4, m_widgetPreset);
    m_tablePoint->setObjectName(QStringLiteral("m_tablePoint"));
    m_tablePoint->setMaximumSize(620, 220);
    m_tablePoint->setHorizontalHeaderLabels(
        {Tr("PTZ.Point No."), Tr("PTZ.PointName"), Tr("PTZ.StayTime"), Tr("PTZ.Speed")});
    const int widths[4] = {150, 150, 100, 100};
    for (int c = 0; c < 4; ++c)
        m_tablePoint->setColumnWidth(c, widths[c]);
    StyleTable(m_tablePoint);
    pg->addWidget(m_tablePoint, 2, 0, 1, 5);
    v->addWidget(m_widgetPreset);

    // Cruise page.
    m_lbTour = new CEladticTitle(frame);
    m_lbTour->setObjectName(QStringLiteral("m_lbTour"));
    m_lbTour->SetText(Tr("PTZ.Cruising"));
    m_lbTour->SetClickable(true);
    m_lbTour->setMinimumWidth(100);
    m_lbTour->setMaximumWidth(150);
    v->addWidget(m_lbTour);
    v->addWidget(Line(frame));
    m_widgetTrace = new QWidget(frame);
    auto* tv = new QVBoxLayout(m_widgetTrace);
    auto* row1 = new QHBoxLayout;
    m_spinTrace = MakeSpin(Ptz::kCruiseMin, Ptz::kCruiseMax, 1);
    m_spinTrace->setObjectName(QStringLiteral("m_spinTrace"));
    m_cmbPointNum = new QComboBox(m_widgetTrace);
    m_cmbPointNum->setObjectName(QStringLiteral("m_cmbPointNum"));
    m_cmbPointNum->setContextMenuPolicy(Qt::NoContextMenu);
    row1->addWidget(new QLabel(Tr("PTZ.Tour NO."), m_widgetTrace));
    row1->addWidget(m_spinTrace);
    row1->addWidget(new QLabel(Tr("PTZ.Point No."), m_widgetTrace));
    row1->addWidget(m_cmbPointNum);
    row1->addStretch(1);
    tv->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(m_btnClear);
    row2->addWidget(m_btnAddPoint_2);
    row2->addWidget(m_btnDelPoint_2);
    row2->addStretch(1);
    tv->addLayout(row2);
    m_tableTrace = new QTableWidget(0, 3, m_widgetTrace);
    m_tableTrace->setObjectName(QStringLiteral("m_tableTrace"));
    m_tableTrace->setMinimumWidth(500);
    m_tableTrace->setMaximumSize(650, 220);
    m_tableTrace->setHorizontalHeaderLabels({Tr("PTZ.Point No."), Tr("PTZ.PointName"), QString()});
    m_tableTrace->setColumnWidth(0, 100);
    m_tableTrace->setColumnWidth(1, 100);
    StyleTable(m_tableTrace);
    tv->addWidget(m_tableTrace);
    v->addWidget(m_widgetTrace);

    ContentLayout()->addWidget(content);

    m_widgetTrace->hide();
    m_widgetPreset->show();
    m_lbPreset->setChecked(true);
    m_lbTour->setChecked(false);

    connect(m_btnAddPoint, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnAddpoint);
    connect(m_btnDelPoint, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnDelpoint);
    connect(m_btnAddPoint_2, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnAddTracepoint);
    connect(m_btnDelPoint_2, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnDelTracepoint);
    connect(m_btnClear, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnClearTrace);
    connect(m_spinTrace, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CPtzFunctionSetWidget::slot_OnTraceValueChanged);
    connect(m_tablePoint, &QTableWidget::cellClicked, this, &CPtzFunctionSetWidget::slot_OnTablePointListSel);
    connect(m_tableTrace, &QTableWidget::currentCellChanged, this, [this] { UpdateDeleteEnabled(); });
    connect(m_lbPreset, &CEladticTitle::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnPreset);
    connect(m_lbTour, &CEladticTitle::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnTour);
    UpdateDeleteEnabled();
}

int CPtzFunctionSetWidget::CellValue(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    bool ok = false;
    const int v = item ? item->text().toInt(&ok) : -1;
    return ok ? v : -1;
}

void CPtzFunctionSetWidget::SetChannel(int wnd, long device, int channel)
{
    Bind(wnd, device, channel);
    CDataManager* store = CDataManager::Instance();
    const bool presets = store->HasPresets(ChannelKey());
    const bool tours = store->HasTours(ChannelKey());
    RefreshPresets();
    if (!presets) {
        LogicMsg msg = Request(LMSG_PTZ_GET_PRESETS);
        Send(msg);
    }
    RefreshTrace(m_spinTrace->value());
    if (!tours) {
        LogicMsg msg = Request(LMSG_PTZ_GET_CRUISES);
        Send(msg);
    }
}

void CPtzFunctionSetWidget::RefreshPresets()
{
    m_tablePoint->setRowCount(0);
    m_cmbPointNum->clear();
    auto block = std::make_unique<PtzPresetListBlock>();
    std::memset(block.get(), 0, sizeof(*block));
    if (!CDataManager::Instance()->GetPresets(ChannelKey(), *block))
        return;
    const uint32_t count = qMin<uint32_t>(block->Count, MAX_PTZ_PRESETS);
    for (uint32_t i = 0; i < count; ++i)
        AddPresetRow(block->Preset[i]);
}

void CPtzFunctionSetWidget::AddPresetRow(const PtzPresetInfo& preset)
{
    bool matched = false;
    for (int row = 0; row < m_tablePoint->rowCount(); ++row) {
        if (CellValue(m_tablePoint, row, 0) != preset.PresetNo)
            continue;
        matched = true;
        m_tablePoint->setItem(row, 1, new QTableWidgetItem(NumberOrName(preset)));
        m_tablePoint->setItem(row, 2, new QTableWidgetItem(QString::number(preset.Value2)));
        m_tablePoint->setItem(row, 3, new QTableWidgetItem(QString::number(preset.Value1)));
    }
    if (matched)
        return;
    const int row = m_tablePoint->rowCount();
    m_tablePoint->insertRow(row);
    m_tablePoint->setItem(row, 0, new QTableWidgetItem(QString::number(preset.PresetNo)));
    m_tablePoint->setItem(row, 1, new QTableWidgetItem(NumberOrName(preset)));
    m_tablePoint->setItem(row, 2, new QTableWidgetItem(QString::number(preset.Value2)));
    m_tablePoint->setItem(row, 3, new QTableWidgetItem(QString::number(preset.Value1)));
    m_cmbPointNum->addItem(QString::number(preset.PresetNo));
}

void CPtzFunctionSetWidget::RemovePreset(int preset)
{
    for (int row = 0; row < m_tablePoint->rowCount(); ++row) {
        if (CellValue(m_tablePoint, row, 0) == preset) {
            m_tablePoint->removeRow(row);
            break;
        }
    }
    const int index = m_cmbPointNum->findText(QString::number(preset));
    if (index >= 0)
        m_cmbPointNum->removeItem(index);
    for (int row = m_tableTrace->rowCount() - 1; row >= 0; --row)
        if (CellValue(m_tableTrace, row, 0) == preset)
            m_tableTrace->removeRow(row);
    UpdateDeleteEnabled();
}

void CPtzFunctionSetWidget::RefreshTrace(int cruise)
{
    m_tableTrace->setRowCount(0);
    CDataManager* store = CDataManager::Instance();
    QList<PtzPresetInfo> points;
    store->GetTourPoints(ChannelKey(), cruise, points);
    for (const PtzPresetInfo& point : points) {
        PtzPresetInfo preset{};
        if (store->FindPreset(ChannelKey(), point.PresetNo, preset))
            AppendTraceRow(preset);
    }
    UpdateDeleteEnabled();
}

void CPtzFunctionSetWidget::AppendTraceRow(const PtzPresetInfo& preset)
{
    const int row = m_tableTrace->rowCount();
    m_tableTrace->insertRow(row);
    m_tableTrace->setItem(row, 0, new QTableWidgetItem(QString::number(preset.PresetNo)));
    m_tableTrace->setItem(row, 1, new QTableWidgetItem(NumberOrName(preset)));
}

void CPtzFunctionSetWidget::UpdateDeleteEnabled()
{
    m_btnDelPoint_2->SetEnabled(m_tableTrace->currentRow() >= 0 && m_tableTrace->item(m_tableTrace->currentRow(), 0));
}

void CPtzFunctionSetWidget::slot_OnBtnAddpoint()
{
    if (!CameraPresent())
        return;
    const int preset = m_spinPoint->value();
    LogicMsg msg = Request(LMSG_PTZ_SET_PRESET);
    msg.SetWord(5, m_spinSpeed->value());
    msg.SetWord(6, m_spinTime->value());
    msg.SetWord(11, preset);
    PutName(msg, preset);
    Send(msg);
}

void CPtzFunctionSetWidget::slot_OnBtnDelpoint()
{
    if (!CameraPresent())
        return;
    const int preset = m_spinPoint->value();
    LogicMsg msg = Request(LMSG_PTZ_DELETE_PRESET);
    msg.SetWord(11, preset);
    PutName(msg, preset);
    Send(msg);
}

void CPtzFunctionSetWidget::slot_OnBtnAddTracepoint()
{
    if (!CameraPresent())
        return;
    QList<PtzPresetInfo> points;
    if (CDataManager::Instance()->GetTourPoints(ChannelKey(), m_spinTrace->value(), points)
        >= Ptz::kMaxCruisePoints) {
        LiveControl::Port()->ShowTip(Tr("Tip.A cruise holds at most 64 points!"));
        return;
    }
    LogicMsg msg = Request(LMSG_PTZ_ADD_CRUISE_POINT);
    msg.SetWord(5, m_spinTrace->value());
    msg.SetWord(6, m_cmbPointNum->currentText().toInt());
    Send(msg);
}

void CPtzFunctionSetWidget::slot_OnBtnDelTracepoint()
{
    const int row = m_tableTrace->currentRow();
    if (row < 0 || !m_tableTrace->item(row, 0))
        return;
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_DELETE_CRUISE_POINT);
    msg.SetWord(5, m_spinTrace->value());
    msg.SetWord(6, CellValue(m_tableTrace, row, 0));
    Send(msg);
}

void CPtzFunctionSetWidget::slot_OnBtnClearTrace()
{
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_CLEAR_CRUISE);
    msg.SetWord(5, m_spinTrace->value());
    Send(msg);
}

void CPtzFunctionSetWidget::slot_OnTraceValueChanged(int cruise)
{
    RefreshTrace(cruise);
}

void CPtzFunctionSetWidget::slot_OnTablePointListSel(int row, int)
{
    QTableWidgetItem* number = m_tablePoint->item(row, 0);
    QTableWidgetItem* name = m_tablePoint->item(row, 1);
    if (!number || !name)
        return;
    m_spinPoint->setValue(number->text().toInt());
    m_editName->setText(name->text());
}

void CPtzFunctionSetWidget::slot_OnBtnPreset()
{
    m_lbPreset->setChecked(true);
    m_lbTour->setChecked(false);
    m_widgetTrace->hide();
    m_widgetPreset->show();
}

void CPtzFunctionSetWidget::slot_OnBtnTour()
{
    m_lbPreset->setChecked(false);
    m_lbTour->setChecked(true);
    m_widgetPreset->hide();
    m_widgetTrace->show();
}

int CPtzFunctionSetWidget::OnPtzResponse(const LogicMsg& request, const LogicMsg& answer)
{
    const int command = request.command;
    if (command < LMSG_PTZ_GET_PRESETS || command > LMSG_PTZ_CLEAR_CRUISE)
        return 0;
    if (!OwnAnswer(request, answer))
        return 0;
    if (command >= LMSG_PTZ_ADD_CRUISE_POINT && request.Word(5) != m_spinTrace->value())
        return 0;
    switch (command) {
    case LMSG_PTZ_GET_PRESETS:
        RefreshPresets();
        break;
    case LMSG_PTZ_SET_PRESET: {
        PtzPresetInfo p{};
        p.Channel = static_cast<uint8_t>(request.Word(LW_CHANNEL) & 0xFF);
        p.PresetNo = static_cast<uint8_t>(request.Word(11) & 0xFF);
        p.Value1 = static_cast<uint8_t>(request.Word(5) & 0xFF);
        p.Value2 = static_cast<uint8_t>(request.Word(6) & 0xFF);
        const QByteArray name = Ptz::ClipName(
            QString::fromUtf8(request.area1, static_cast<int>(strnlen(request.area1, sizeof(request.area1)))));
        std::memcpy(p.Name, name.constData(), static_cast<size_t>(name.size()));
        AddPresetRow(p);
        break;
    }
    case LMSG_PTZ_DELETE_PRESET:
        RemovePreset(request.Word(11));
        break;
    case LMSG_PTZ_GET_CRUISES:
        RefreshTrace(m_spinTrace->value());
        break;
    case LMSG_PTZ_ADD_CRUISE_POINT: {
        PtzPresetInfo preset{};
        if (CDataManager::Instance()->FindPreset(ChannelKey(), request.Word(6), preset))
            AppendTraceRow(preset);
        UpdateDeleteEnabled();
        break;
    }
    case LMSG_PTZ_DELETE_CRUISE_POINT:
        // The store dropped one point of that preset: list what it keeps.
        RefreshTrace(m_spinTrace->value());
        break;
    case LMSG_PTZ_CLEAR_CRUISE:
        m_tableTrace->setRowCount(0);
        UpdateDeleteEnabled();
        break;
    default:
        break;
    }
    return 0;
}
