/*
 * Keeps the map's installed ports and hands them out by value. Ports() fills gaps in its own copy,
 * so the installed set stays as given and a later install takes effect at the next call.
 */
#include "pages/emap/EMapPorts.h"

#include "pages/shell/InstalledPorts.h"

#include <QDrag>
#include <QFileDialog>
#include <QMenu>

namespace EMap {

void InstallPorts(const EMapPorts& ports) { ::InstalledPorts<EMapPorts>::Install(ports); }

EMapPorts InstalledPorts() { return ::InstalledPorts<EMapPorts>::Get(); }

EMapPorts Ports()
{
    EMapPorts p = ::InstalledPorts<EMapPorts>::Get();
    // Callers act only on the answer 1, so this default declines each question.
    if (!p.ask)
        p.ask = [](const QString&, const QString&, bool, int) { return 0; };
    if (!p.runMenu)
        p.runMenu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
    if (!p.chooseFile) {
        p.chooseFile = [](QWidget* parent, const FileChoiceRequest& r) {
            return QFileDialog::getOpenFileName(parent, r.title, r.start, r.filter);
        };
    }
    if (!p.runDrag)
        p.runDrag = [](QDrag* drag, Qt::DropActions allowed) { return drag->exec(allowed); };
    return p;
}

} // namespace EMap
