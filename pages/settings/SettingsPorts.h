#pragma once
// What the system settings page and the user page use of the main window:
// the prompt box, the file chooser, the restart of the program, the refresh
// of the alarm notices' user list and the record index. The main window
// fills what a test has not installed; every empty entry has a default that
// shows nothing and asks nothing (a prompt answers Cancel, a chooser
// cancels, no index holds files).
// GUI thread.

#include "pages/shell/PagePorts.h"

class CStorageIndex;

struct SettingsPagePorts {
    // The prompt box (1 after OK).
    AskPort ask;
    // The file and folder chooser.
    FileChooserPort chooseFile;
    // Closes the program and starts it again; ask: confirm first.
    std::function<void(bool ask)> restart;
    // The alarm notice window refills its list of users.
    std::function<void()> refreshUserList;
    // The record index: whether a folder outside the users' folders holds
    // another user's files. None: no such folder is another user's.
    std::function<CStorageIndex*()> recordIndex;

    // Ports a test installs before the main window makes the pages.
    static void Install(const SettingsPagePorts& ports);
    static SettingsPagePorts Installed();

    // The prompt with the page's title ("System.Prompt"), the text translated.
    int Ask(const char* key, bool okOnly) const;
    int AskText(const QString& text, bool okOnly) const;
    QString Choose(QWidget* parent, const FileChoiceRequest& request) const;
};
