// The GUI thread's event loop: Qt's own UNIX dispatcher instead of the GLib
// one. Every record of the logic layer reaches the GUI thread as a posted
// event; Qt's dispatcher wakes and drains those at a fraction of the GLib
// one's cost (see bench/ui_dispatch). Nothing of ours needs the GLib main
// context. Called before the application object is made; a value the user
// set in the environment wins.
#pragma once

#include <QtGlobal>

inline void UseQtEventDispatcher()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}
