#pragma once
// Pieces of the program's start that tests reach on their own: the restart
// launch, the global style sheet and look, and the live thread count.

#include <QString>
#include <QStringList>

namespace Startup {

// Starts the program's fresh copy with "-Auto", detached, with SIGTERM and
// SIGINT held until the copy catches them. When the
// environment names VANTOR_RESTART_LAUNCHER, that program is started instead
// with the program's path and "-Auto" as its arguments (tests record the
// restart that way). True when the start succeeded.
bool StartFreshCopy(const QString& program);

// Keeps Qt's X11 platform from loading an OpenGL integration, and with it
// the machine's GL driver, unless the environment already names one
// (QT_XCB_GL_INTEGRATION). The client paints everything with the raster
// engine, video included; a GL driver loaded for nothing costs memory and
// start time and brings the driver's own faults into the process. Called
// before the application object exists.
void PaintWithoutOpenGL();

// The global style sheet: "../Resources/Style.conf" of the program folder
// with every "../Resources" made the absolute resources folder (removed
// when that folder is missing); empty when the file cannot be read.
QString GlobalStyleSheet(const QString& programFolder);

// The program's look on the running application: the global style sheet
// over the kit's style, and the whole text of a cell cut in an item view
// shown under the pointer (CCutTextTips). False when the sheet cannot be
// read (the look is then the kit's style alone).
bool ApplyLook(const QString& programFolder);

// Threads of the process now (/proc/self/status), -1 when unknown.
int LiveThreadCount();
// Names of the live threads, joined by commas.
QString LiveThreadNames();
// Whether Qt's bus connection thread runs (a thread of Qt's own that lives
// as long as the process once a view has asked for accessibility).
bool QtBusThreadAlive();

} // namespace Startup
