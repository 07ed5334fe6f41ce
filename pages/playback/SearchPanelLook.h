#pragma once
// What the two record search panels share of their look: the calendar (today
// selected and drawn on grey, the language's locale, the style file's sheet),
// the fixed width of the side panel's content, the times of a fresh panel and
// the text of a searched span.
// GUI thread only.

class QCalendarWidget;
class QDateTime;
class QString;
class QTimeEdit;
class QWidget;

namespace SearchPanelLook {

void SetupCalendar(QCalendarWidget* calendar);
// Room in the navigation bar's month button for the longest month name.
void FitMonthButton(QCalendarWidget* calendar);
// The day grid's seven rows within the calendar's height.
void FitRows(QCalendarWidget* calendar);
// 00:00:00 and 23:59:59, display format "hh:mm:ss".
void SetupTimes(QTimeEdit* begin, QTimeEdit* end);
// The playback side width less its left and right content margins (none
// when the style gives no width).
void FixPanelWidth(QWidget* panel);
// The searched span as the result table shows it:
// "yyyy.MM.dd hh:mm:ss-yyyy.MM.dd hh:mm:ss".
QString RangeText(const QDateTime& begin, const QDateTime& end);

} // namespace SearchPanelLook
