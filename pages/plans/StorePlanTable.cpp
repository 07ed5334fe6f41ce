/*
 * Shows a week's recording sections as bars on a time axis and lets each day be edited in a
 * dialog. m_week is the data and m_bars the rectangles worked out from it; paintEvent reads only
 * the rectangles. Whoever changes m_week, through the pointer from WeekTable or in EditDay,
 * therefore has to call SetPaintRect before the change shows.
 */
#include "pages/plans/StorePlanTable.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "pages/plans/TimeSect.h"
#include "platform/DebugOutput.h"
#include "widgets/PictureButton.h"

#include <QPainter>

#include <memory>

namespace {

// Index 0 is Sunday, matching m_week.day and the buttons.
const char* const kDayKeys[kWeekDays] = {"Sys.Sun.", "Sys.Mon.", "Sys.Tue.", "Sys.Wed.",
                                         "Sys.Thur.", "Sys.Fri.", "Sys.Sat."};

} // namespace

CStorePlanTable::CStorePlanTable(QWidget* parent)
    : QWidget(parent), m_ports(TourBackup::InstalledPorts())
{
    CAppContext* hub = CAppContext::Instance();
    if (!m_background.load(hub->IconPath(QStringLiteral("storeplanback"))))
        DebugPrint("back picture error!");
    m_bar.load(hub->IconPath(QStringLiteral("color_Line")));
    int w = 0, h = 0;
    const QString sheet = hub->ToolButtonStyleSheet(QStringLiteral("UIInside_Operate_MiniChk"), w, h, false, false);
    for (int d = 0; d < kWeekDays; ++d) {
        auto* b = new CPictureButton(this);
        b->setObjectName(QStringLiteral("daySet%1").arg(d));
        b->setStyleSheet(sheet);
        // Without a size from the style the button keeps its default one.
        if (w > 0 && h > 0)
            b->setFixedSize(w, h);
        // Right of the axis, which ends at 36 + 539 = 575, and 8 pixels below the top of the day's
        // row.
        b->move(582, 35 + kRowHeight * d);
        b->setText(Tr("Config.Set"));
        m_buttons[d] = b;
        m_dayNames[d] = Tr(kDayKeys[d]);
    }
    m_week = WeekSectionTable();
    connect(m_buttons[0], &QToolButton::clicked, this, &CStorePlanTable::slot_OnSunClicked);
    connect(m_buttons[1], &QToolButton::clicked, this, &CStorePlanTable::slot_OnMonClicked);
    connect(m_buttons[2], &QToolButton::clicked, this, &CStorePlanTable::slot_OnTusClicked);
    connect(m_buttons[3], &QToolButton::clicked, this, &CStorePlanTable::slot_OnWedClicked);
    connect(m_buttons[4], &QToolButton::clicked, this, &CStorePlanTable::slot_OnThusClicked);
    connect(m_buttons[5], &QToolButton::clicked, this, &CStorePlanTable::slot_OnFriClicked);
    connect(m_buttons[6], &QToolButton::clicked, this, &CStorePlanTable::slot_OnSatClicked);
    setFixedSize(650, 265);
}

CStorePlanTable::~CStorePlanTable() = default;

WeekSectionTable* CStorePlanTable::WeekTable(bool clear)
{
    if (clear)
        m_week = WeekSectionTable();
    return &m_week;
}

void CStorePlanTable::slot_OnSunClicked() { EditDay(0); }
void CStorePlanTable::slot_OnMonClicked() { EditDay(1); }
void CStorePlanTable::slot_OnTusClicked() { EditDay(2); }
void CStorePlanTable::slot_OnWedClicked() { EditDay(3); }
void CStorePlanTable::slot_OnThusClicked() { EditDay(4); }
void CStorePlanTable::slot_OnFriClicked() { EditDay(5); }
void CStorePlanTable::slot_OnSatClicked() { EditDay(6); }

void CStorePlanTable::SetPaintRect()
{
    for (int d = 0; d < kWeekDays; ++d) {
        for (int s = 0; s < kDaySections; ++s) {
            // Reset first, so a section that has become empty loses its old bar.
            m_bars[d][s] = QRect();
            const TimeSection& t = m_week.day[d][s];
            const int begin = t.Begin();
            const int end = t.End();
            if (begin >= end)
                continue;
            // Seconds of the day become pixels in whole numbers: 08:00 to 12:00 is 28800 to 43200,
            // giving x = 179 + 36 = 215 and width 89.
            const int x = begin * kAxisWidth / 86400 + kAxisLeft;
            // A short section still shows: one pixel at least, the section
            // itself as it is.
            const int width = std::max(1, (end - begin) * kAxisWidth / 86400);
            m_bars[d][s] = QRect(x, kRowTop + kRowHeight * d, width, kRowHeight);
        }
    }
    update();
}

void CStorePlanTable::EditDay(int day)
{
    if (day < 0 || day >= kWeekDays)
        return;
    std::unique_ptr<CTimeSect> dialog(new CTimeSect(this));
    dialog->SetPorts(m_ports);
    dialog->SetDaySections(m_week.day[day]);
    // The dialog works on a copy of the whole week, which replaces m_week only on result 1; any
    // other result leaves the plan as it was. The change stays in this table until the page saves.
    WeekSectionTable copy = m_week;
    dialog->SetWeek(&copy, day);
    if (TourBackup::RunDialog(m_ports, dialog.get()) == 1) {
        m_week = copy;
        SetPaintRect();
    }
    update();
}

void CStorePlanTable::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_background.isNull())
        p.drawPixmap(0, 0, m_background);
    p.setPen(Qt::gray);
    for (int d = 0; d < kWeekDays; ++d)
        p.drawText(QRect(1, 28 + kRowHeight * d, 35, kRowHeight), Qt::AlignCenter, m_dayNames[d]);
    // The bars are drawn with this picture stretched to each rectangle, so without it none are
    // shown.
    if (m_bar.isNull())
        return;
    for (int d = 0; d < kWeekDays; ++d)
        for (int s = 0; s < kDaySections; ++s)
            if (m_bars[d][s].width() > 0)
                p.drawPixmap(m_bars[d][s], m_bar);
}
