#include "pages/emap/EMapPorts.h"

#include <QDrag>
#include <QFileDialog>
#include <QMenu>

namespace {

EMapPorts& Installed()
{
    static EMapPorts ports;
    return ports;
}

} // namespace

namespace EMap {

void InstallPorts(const EMapPorts& ports) { Installed() = ports; }

EMapPorts InstalledPorts() { return Installed(); }

EMapPorts Ports()
{
    EMapPorts p = Installed();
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
