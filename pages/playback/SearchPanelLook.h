#pragma once
// What the two record search panels share of their look: the calendar (today
// selected and drawn on grey, the language's locale, the style file's sheet),
// the fixed width of the side panel's content and the times of a fresh panel.
// GUI thread only.

class QCalendarWidget;
class QTimeEdit;
class QWidget;

namespace SearchPanelLook {

void SetupCalendar(QCalendarWidget* calendar);
// 00:00:00 and 23:59:59, display format "hh:mm:ss".
void SetupTimes(QTimeEdit* begin, QTimeEdit* end);
// The playback side width less its left and right content margins (none
// when the style gives no width).
void FixPanelWidth(QWidget* panel);

} // namespace SearchPanelLook
