#include "pages/playback/SearchPanelLook.h"

#include "core/AppContext.h"
#include "core/InitLanguage.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QLocale>
#include <QTextCharFormat>
#include <QTimeEdit>

namespace SearchPanelLook {

void SetupCalendar(QCalendarWidget* calendar)
{
    QTextCharFormat grey;
    grey.setBackground(QBrush(Qt::gray));
    calendar->setDateTextFormat(QDate::currentDate(), grey);
    calendar->setHeaderTextFormat(grey);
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
