#pragma once
// The one place where the client's pop-up menus run (the key menu, the tour
// menu). Tests choose an entry without showing anything (SetScript); the
// running program does the same when VANTOR_MENU_ANSWER=<data> is set (the
// entry whose data has that number, none when no entry has it). GUI thread.

#include <QPoint>
#include <QVariant>

#include <functional>

class QAction;
class QMenu;

namespace MenuSeam {

// Gets the menu's entries and returns the chosen one (null: none).
using Script = std::function<QAction*(QMenu* menu)>;
void SetScript(Script script);

// Runs the menu at the position, or lets the script or the environment
// choose; the chosen action is also triggered, as a real choice would be.
QAction* Run(QMenu* menu, const QPoint& at);

// The entry with that data, or null.
QAction* ActionWithData(QMenu* menu, const QVariant& data);

} // namespace MenuSeam
