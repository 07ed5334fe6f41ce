#pragma once
// Tabard: the remote-configuration library. It draws the configuration pages
// of one device inside a host widget and reads and writes the device's
// configuration blocks only through the host's two callbacks. A host loads it
// by name (build/dist/bin/libTabard.so) and calls, in this order:
//   Tabard_Language(path of the language file)
//   Tabard_Init(host widget)
//   Tabard_SetCallbackFunc(get callback, set callback, user value)
// then Tabard_Refresh for every device it shows (the pages read it again),
// Tabard_MoveWindow with the host's geometry, and Tabard_UnInit at the end.
// Every function returns true when it did its work. GUI thread.
//
// Pages: the device (command 0, the login's counts, and code 31, the
// summary), the network (code 41, editable, written by its Save: a field the
// operator changed must be an address of four numbers from 0 to 255 or a port
// from 1 to 65535, else the page names the field and sends nothing) and the
// clock (code 47; Save sets the device's clock). A callback that fails is
// shown on its page.

#include <QRect>
#include <QString>

class QWidget;

// Reads a block of the device into buffer: 0 success, -1 failure.
typedef int (*TabardGetConfigFunc)(int command, int channel, int param4, void* buffer, unsigned long user,
                                   int param7);
// Writes a block to the device from buffer: 0 success, -1 failure.
typedef int (*TabardSetConfigFunc)(int command, int channel, void* buffer, unsigned long user, int param5);

// The six functions as a host imports them.
typedef bool (*TabardLanguageFn)(QString languageFile);
typedef bool (*TabardInitFn)(QWidget* host);
typedef bool (*TabardSetCallbackFuncFn)(void* get, void* set, unsigned long user);
typedef bool (*TabardMoveWindowFn)(QRect* rect, bool flag);
typedef bool (*TabardRefreshFn)();
typedef bool (*TabardUnInitFn)();

#if defined(TABARD_BUILDING)
#define TABARD_EXPORT __attribute__((visibility("default")))
#else
#define TABARD_EXPORT
#endif

extern "C" {
TABARD_EXPORT bool Tabard_Language(QString languageFile);
TABARD_EXPORT bool Tabard_Init(QWidget* host);
TABARD_EXPORT bool Tabard_SetCallbackFunc(void* get, void* set, unsigned long user);
TABARD_EXPORT bool Tabard_MoveWindow(QRect* rect, bool flag);
TABARD_EXPORT bool Tabard_Refresh();
TABARD_EXPORT bool Tabard_UnInit();
}
