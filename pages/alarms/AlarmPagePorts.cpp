/*
 * Holds the outside services the alarm pages call and fills the gaps in them. Pages can keep a
 * copy from Ports(), as CAlarmSourceList does in its constructor, so a later installation does not
 * reach a page already built.
 */
#include "pages/alarms/AlarmPagePorts.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/shell/InstalledPorts.h"
#include "platform/DebugOutput.h"

#include <QDateTime>


namespace AlarmPages {

void InstallPorts(const AlarmPagePorts& ports)
{
    ::InstalledPorts<AlarmPagePorts>::Install(ports);
}

AlarmPagePorts InstalledPorts()
{
    return ::InstalledPorts<AlarmPagePorts>::Get();
}

AlarmPagePorts Ports()
{
    // The defaults go into this local copy, so the installed set keeps its empty entries.
    AlarmPagePorts ports = InstalledPorts();
    if (!ports.ask)
        ports.ask = [](const QString& text, const QString&, bool, int) {
            DebugPrint("alarm pages: no prompt box for \"%s\"", qPrintable(text));
            return 0;
        };
    if (!ports.runAddSource)
        ports.runAddSource = [](CAddAlarmSourceDlg& dialog) { return dialog.exec(); };
    if (!ports.now)
        ports.now = [] { return int64_t(QDateTime::currentSecsSinceEpoch()); };
    if (!ports.logDb)
        ports.logDb = [] { return CDataManager::Instance()->LogDatabase(); };
    return ports;
}

bool AskBackupRestart(const AlarmPagePorts& ports)
{
    if (CAppContext::Instance()->m_backupState.load() == BACKUP_STOPPED)
        return false;
    // ask is called unchecked, and an empty std::function throws: pass ports that went through
    // Ports().
    return ports.ask(Tr("Tip.The alarmlink record configure is changed,to restart the backup progress to "
                                      "use the new configure?"),
                     Tr("System.Prompt"), false, 0)
        == 1;
}

} // namespace AlarmPages
