// What the grid takes from its surroundings: the program folder its resources
// are found from, the clock of its time-based gestures, and its debug category.
// GUI thread only.

#ifndef VIEWPANE_VIEWPANEENV_H
#define VIEWPANE_VIEWPANEENV_H

#include <QLoggingCategory>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcViewPane)

namespace viewpane {

// The program folder: QCoreApplication::applicationDirPath(), unless a test has
// named another one. Resources are found from it ("../Resources/...").
QString ProgramFolder();
// Empty restores the application's folder. Takes effect for style settings
// built afterwards.
void SetProgramFolder(const QString& folder);

// Absolute path of a folder relative to the program folder ("../Resources/");
// empty when the folder does not exist.
QString ResolveFolder(const QString& relative);

// Milliseconds since the epoch, from the clock in use.
qint64 NowMs();
// Replaces the clock (tests); an empty function restores the system clock.
void SetClock(std::function<qint64()> clock);

} // namespace viewpane

#endif
