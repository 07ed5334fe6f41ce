/*
 * Keeps one installed set of ports for the settings pages and wraps its prompt and file chooser,
 * so that an empty entry answers like a cancel.
 */
#include "pages/settings/SettingsPorts.h"

#include "core/Tr.h"
#include "pages/shell/InstalledPorts.h"

void SettingsPagePorts::Install(const SettingsPagePorts& ports)
{
    InstalledPorts<SettingsPagePorts>::Install(ports);
}

SettingsPagePorts SettingsPagePorts::Installed()
{
    return InstalledPorts<SettingsPagePorts>::Get();
}

int SettingsPagePorts::AskText(const QString& text, bool okOnly) const
{
    if (!ask)
        return 0;
    return ask(text, Tr("System.Prompt"), okOnly, 0);
}

// Takes a language key; text that is already translated goes through AskText instead.
int SettingsPagePorts::Ask(const char* key, bool okOnly) const
{
    return AskText(Tr(key), okOnly);
}

QString SettingsPagePorts::Choose(QWidget* parent, const FileChoiceRequest& request) const
{
    return chooseFile ? chooseFile(parent, request) : QString();
}
