#include "pages/playback/SearchPanelLook.h"

#include "core/AppContext.h"
#include "core/InitLanguage.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QTextCharFormat>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>

namespace SearchPanelLook {

void SetupCalendar(QCalendarWidget* calendar)
{
    // Today and the day names on grey, in dark text: the sheet's light text
    // cannot be read on the grey. Weekends keep the plain text colour: a red
    // that could be read on the grey could not be read on the dark days.
    QTextCharFormat grey;
    grey.setBackground(QBrush(Qt::gray));
    grey.setForeground(QBrush(QColor(20, 23, 28)));
    calendar->setDateTextFormat(QDate::currentDate(), grey);
    calendar->setHeaderTextFormat(grey);
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(day, QTextCharFormat());
    calendar->setGridVisible(true);
    calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setNavigationBarVisible(true);
    calendar->setDateEditEnabled(true);
    QLocale locale;
    CInitLanguage::Instance()->CurrentLocale(locale);
    calendar->setLocale(locale);
    calendar->setStyleSheet(CAppContext::Instance()->StyleValue(QStringLiteral("/MultiView/CALENDER_BKGround")));
    // Today is selected last: a locale whose week starts on another day moves
    // the days by a column, and the calendar's view would keep marking the
    // cell of the earlier layout (the day before or after the one selected).
    calendar->setSelectedDate(QDate::currentDate());
    FitMonthButton(calendar);
    FitRows(calendar);
}

void FitRows(QCalendarWidget* calendar)
{
    // The day grid shares the calendar's height among its seven rows. The
    // program's sheet pads header sections, which the grid's hidden
    // headers take as the least a row may have: seven such rows ran past
    // the calendar and cut off its last week. A row needs its text's
    // height; the calendar keeps the height it asks for, which the rows
    // then share.
    auto* grid = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!grid)
        return;
    calendar->ensurePolished();
    grid->ensurePolished();
    const int height = calendar->minimumSizeHint().height();
    for (QHeaderView* header : {grid->verticalHeader(), grid->horizontalHeader()})
        header->setMinimumSectionSize(grid->fontMetrics().height());
    calendar->setMinimumHeight(height);
}

void FitMonthButton(QCalendarWidget* calendar)
{
    // The navigation bar's month button is sized before the sheet's font
    // and padding apply: it gets room for the longest month name of the
    // calendar's locale beside its menu arrow.
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    if (!month)
        return;
    month->ensurePolished();
    QFont font = month->font();
    font.setBold(true); // the navigation bar's texts are bold
    const QFontMetrics fm(font);
    int longest = 0;
    for (int m = 1; m <= 12; ++m)
        longest = std::max(longest, fm.horizontalAdvance(calendar->locale().standaloneMonthName(m)));
    QStyleOptionToolButton opt;
    opt.initFrom(month);
    opt.features = QStyleOptionToolButton::HasMenu;
    // The name stands centred, the menu arrow at the right: an arrow's room
    // on either side keeps the name clear of it.
    const int frame = month->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(0, 0), month).width()
        + 2 * month->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, month);
    month->setMinimumWidth(longest + frame);
}

void SetupTimes(QTimeEdit* begin, QTimeEdit* end)
{
    begin->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    end->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    begin->setTime(QTime(0, 0, 0));
    end->setTime(QTime(23, 59, 59));
    begin->setContextMenuPolicy(Qt::NoContextMenu);
    end->setContextMenuPolicy(Qt::NoContextMenu);
}

void FixPanelWidth(QWidget* panel)
{
    const CUiStyle& style = CAppContext::Instance()->Style();
    const int width = style.m_playbackSideWidth - style.m_playbackSideMargins[0] - style.m_playbackSideMargins[2];
    if (width > 0)
        panel->setFixedWidth(width);
}

QString RangeText(const QDateTime& begin, const QDateTime& end)
{
    const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss");
    return QStringLiteral("%1-%2").arg(begin.toString(format), end.toString(format));
}

} // namespace SearchPanelLook
