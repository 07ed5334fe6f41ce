#pragma once
// Where the running program lies, known before any application object
// exists: the file behind /proc/self/exe and its folder.

#include <QString>

QString ExecutablePath();
QString ExecutableFolder();
