/*
 * Shows the stored tour plans as rows with an on/off switch and starts or stops the shared tour
 * runner from them. Each time the page is shown, the list is rebuilt from the monitor scheme, and
 * every row remembers its position there. A switch sends that position to the list, which stops
 * whatever is running, walks the scheme to the same position and starts that task. The running
 * flag and tour name are kept in CAppContext, so a rebuilt list can mark the running row again.
 */
#include "pages/live/ptz/PlanTaskContralWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XmlMonitorScheme.h"
#include "pages/live/ptz/LiveControlPort.h"

#include "ui_PlanTaskContralWidget.h"
#include "ui_TourPlanListItem.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The runner is stopped before the context is cleared, so the context reports a tour until
// StopPlan has returned. Flag and name are reset together, because slot_itemUpdate goes by the
// name and slot_changeTourPlan by the flag.
void StopRunningTour()
{
    LiveControl::Runner()->StopPlan();
    CAppContext* hub = CAppContext::Instance();
    hub->m_tourRunning = 0;
    hub->m_runningTourName = std::string();
}

} // namespace

// ---- row ------------------------------------------------------------------------------

CTourPlanListItem::CTourPlanListItem(QWidget* parent)
    : CMyListItem(parent), m_ui(new Ui::CTourPlanListItem)
{
    CAppContext* hub = CAppContext::Instance();
    m_ui->setupUi(this);
    m_BtnExecute = m_ui->m_BtnExecute;
    // The toggle's pictures come from the icon settings.
    m_BtnExecute->setStyleSheet(QStringLiteral("QToolButton{border:0px;border-radius:5px;background-image:url(%1);}"
                                               "QToolButton:checked{background-image:url(%2);}")
                                    .arg(hub->IconPath(QStringLiteral("off")), hub->IconPath(QStringLiteral("on"))));
    // The row itself cannot be checked; only the small button on it holds the running state.
    setCheckable(false);
    setFixedHeight(19);
    // The style rules below select by this name. Without it they would not match the row, and a
    // plain QToolButton rule would also hit the button inside it.
    setObjectName(QStringLiteral("CTourPlanListItem"));
    // The row's face is light: its caption is dark, not the pages' light
    // text, which could hardly be read on it.
    setStyleSheet(QStringLiteral(
        "QToolButton#CTourPlanListItem{border:0px;color:rgb(24,28,34);"
        "background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(250, 250, 250, 255), stop:1 rgba(197, 197, 197, 255));}"
        "QToolButton#CTourPlanListItem:hover{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(67, 168, 208, 255), stop:1 rgba(52, 105, 178, 255));}"
        "QToolButton#CTourPlanListItem:checked{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(50, 150, 190, 255), stop:1 rgba(40, 90, 150, 255));}"));
    // clicked comes from the user only, not from setChecked(). SetRunning can therefore correct a
    // switch without starting or stopping a tour.
    connect(m_BtnExecute, &QToolButton::clicked, this, &CTourPlanListItem::slot_executeTourChanged);
}

CTourPlanListItem::~CTourPlanListItem() = default;

void CTourPlanListItem::SetText(const QString& text)
{
    SetCaption(text);
}

bool CTourPlanListItem::IsRunning() const
{
    return m_BtnExecute->isChecked();
}

void CTourPlanListItem::SetRunning(bool running)
{
    m_BtnExecute->setChecked(running);
}

void CTourPlanListItem::slot_executeTourChanged(bool checked)
{
    // The position was stored by slot_itemUpdate; checked is the state after the click, so true
    // asks for a start.
    emit sig_TourChanged(data(kIndexRole).toInt(), checked);
}

void CTourPlanListItem::paintEvent(QPaintEvent* event)
{
    // The caption without the close cross.
    CMyToolButton::paintEvent(event);
}

// Press and release go straight to QToolButton, passing over the handlers of the row classes in
// between.
void CTourPlanListItem::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
}

void CTourPlanListItem::mouseReleaseEvent(QMouseEvent* event)
{
    QToolButton::mouseReleaseEvent(event);
}

void CTourPlanListItem::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
}

void CTourPlanListItem::resizeEvent(QResizeEvent* event)
{
    // The switch is placed by hand, 5 pixels from the right edge and centred in height. A 31 x 17
    // switch on a 200 x 19 row lands at x = 164, y = 1.
    m_BtnExecute->move(width() - m_BtnExecute->width() - 5, (height() - m_BtnExecute->height()) / 2);
    QWidget::resizeEvent(event);
}

// ---- list ------------------------------------------------------------------------------

CTourPlanList::CTourPlanList(QWidget* parent)
    : CMyCtrlList(parent)
{
}

CTourPlanList::~CTourPlanList()
{
    // Rows are taken from the end, so the remaining indexes stay valid. Detach hands the row over
    // and delete frees it.
    while (count() > 0)
        delete Detach(count() - 1);
}

CTourPlanListItem* CTourPlanList::Row(int index) const
{
    // Gives null for an item of another type, so callers test the result.
    return qobject_cast<CTourPlanListItem*>(ItemAt(index));
}

void CTourPlanList::slot_itemUpdate()
{
    // Without the right to use plans the method leaves before Clear(), and the list stays as it
    // was.
    if (!LiveControl::Port()->HasRight(POWER_MONITOR_PLAN))
        return;
    Clear();
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    const std::string running = CAppContext::Instance()->m_runningTourName.Get();
    int position = 0;
    // The scheme keeps the place of the walk itself, so nothing inside the loop may begin another
    // walk with FirstTask().
    for (XMLTask* task = scheme->FirstTask(); task; task = scheme->NextTask(), ++position) {
        auto* row = new CTourPlanListItem(this);
        const QByteArray name(task->GetName());
        row->SetText(QString::fromUtf8(name));
        // The running tour is found by its name, which still works when positions have shifted.
        // The test for an empty name keeps an unnamed task from being marked while no tour runs.
        if (!running.empty() && name == QByteArray::fromStdString(running))
            row->SetRunning(true);
        row->setData(CTourPlanListItem::kIndexRole, position);
        connect(row, &CTourPlanListItem::sig_TourChanged, this, &CTourPlanList::slot_changeTourPlan);
        AddItem(row);
    }
}

void CTourPlanList::slot_changeTourPlan(int index, bool start)
{
    CAppContext* hub = CAppContext::Instance();
    if (!start) {
        StopRunningTour();
        return;
    }
    bool stopped = false;
    // The clicked row is skipped because the click has already switched it on. With row 0 running
    // and row 2 clicked, row 0 is switched off, its tour stopped, and the walk below then starts
    // task 2.
    for (int i = 0; i < count(); ++i) {
        CTourPlanListItem* row = Row(i);
        if (i != index && row && row->IsRunning()) {
            row->SetRunning(false);
            StopRunningTour();
            stopped = true;
        }
    }
    // A tour started elsewhere: the runner must not get a new task while
    // its thread uses the old one.
    if (!stopped && hub->m_tourRunning.load() != 0)
        StopRunningTour();
    // The task is looked up again by position instead of being kept in the row, so no row holds a
    // pointer to a task that may have been removed.
    XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
    int position = 0;
    for (XMLTask* task = scheme->FirstTask(); task; task = scheme->NextTask(), ++position) {
        if (position != index)
            continue;
        ITourRunner* runner = LiveControl::Runner();
        // The task must be set before StartPlan. The context is updated afterwards, and the name
        // stored there lets the next rebuild mark this row.
        runner->SetTask(task, true);
        runner->StartPlan();
        hub->m_tourRunning = 1;
        hub->m_runningTourName = std::string(task->GetName());
        return;
    }
    // The task is gone since the list was filled: its row cannot run.
    if (CTourPlanListItem* row = Row(index))
        row->SetRunning(false);
}

// ---- page ------------------------------------------------------------------------------

CPlanTaskContralWidget::CPlanTaskContralWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CPlanTaskContralWidget)
{
    m_ui->setupUi(this);
    CAppContext* hub = CAppContext::Instance();
    // These sheets have no selector and so reach the child widgets too; the rows override them
    // with their own sheet.
    if (hub->OemType() == 2)
        setStyleSheet(QStringLiteral("background:rgb(0,0,0);"));
    else
        setStyleSheet(QStringLiteral("border:0px solid rgb(0,0,0);%1")
                          .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_list = new CTourPlanList(this);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(1, 1, 0, 0);
    layout->addWidget(m_list);
}

CPlanTaskContralWidget::~CPlanTaskContralWidget() = default;

void CPlanTaskContralWidget::showEvent(QShowEvent* event)
{
    // Filling the list on each show picks up plans changed while the page was hidden, and does so
    // before the base class handles the event.
    m_list->slot_itemUpdate();
    QWidget::showEvent(event);
}
