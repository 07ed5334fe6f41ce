#pragma once
// What the alarm pages use of the main window and the system: the prompt
// box, the run of the add-source dialog, the clock and the log store. The
// main window installs them before it builds its pages; tests install their
// own. Every empty entry gets its default when read.

#include "pages/shell/PagePorts.h"

#include <cstdint>
#include <functional>

class CAddAlarmSourceDlg;
class LogDb;

struct AlarmPagePorts {
    // The prompt box: 1 after OK. Default: 0 (as if cancelled), with a
    // debug line.
    AskPort ask;
    // Runs the add-source dialog modally; its result (QDialog::Accepted
    // when a source was chosen). Default: exec.
    std::function<int(CAddAlarmSourceDlg& dialog)> runAddSource;
    // Seconds since 1970-01-01 UTC. Default: the system clock.
    std::function<int64_t()> now;
    // The alarm and operation log. Default: the data store's
    // (CDataManager::LogDatabase), which may be null.
    std::function<LogDb*()> logDb;
};

namespace AlarmPages {

void InstallPorts(const AlarmPagePorts& ports);
// The ports as installed (empty entries stay empty).
AlarmPagePorts InstalledPorts();
// The installed ports with every empty entry set to its default.
AlarmPagePorts Ports();
// After the alarm links were written: while the backup program runs or is
// paused, asks whether to restart it; true when the operator chose OK.
bool AskBackupRestart(const AlarmPagePorts& ports);

} // namespace AlarmPages
