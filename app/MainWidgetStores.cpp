// CMainWidget: after the login, the operator is told in one prompt which
// stored files could not be read whole and where their copies are kept, and
// which lost devices the catalogue keeps as stand-ins. The
// data store notes its own files while it loads them (DamagedFiles); the
// files that the window and its pages read themselves (the map, the saved
// live view, the TV wall's layout) are looked at here.
#include "app/MainWidget.h"

#include "app/PreviewFile.h"
#include "app/TipsDlg.h"
#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/XmlHelpers.h"
#include "pages/emap/MapFile.h"
#include "pages/plans/TVWall.h"

#include <QDir>
#include <QFileInfo>

#include <tinyxml.h>

void CMainWidget::NoteDamagedPageFiles()
{
    const QString folder = CDataManager::Instance()->UserDirectory();
    if (folder.isEmpty())
        return;
    const QString map = MapFile::FilePath();
    TiXmlDocument mapDoc;
    DamagedFiles::TakenBack mapTaken;
    if (QFileInfo(map).isFile() && !MapFile::Load(mapDoc, map, nullptr, &mapTaken))
        DamagedFiles::KeepAndNote(map, mapTaken);
    const QString saved = folder + QStringLiteral("/preview.xml");
    PreviewState preview;
    if (QFileInfo(saved).isFile() && !PreviewFile::Read(saved, &preview))
        DamagedFiles::KeepAndNote(saved);
    const QString wall = folder + QStringLiteral("/TVWall.xml");
    TiXmlDocument wallDoc;
    DamagedFiles::TakenBack wallTaken;
    if (QFileInfo(wall).isFile()
        && (!CTVWall::LoadLayout(wallDoc, wall.toUtf8(), nullptr, &wallTaken) || !CTVWall::IsLayout(wallDoc)))
        DamagedFiles::KeepAndNote(wall, wallTaken);
}

void CMainWidget::TellDamagedFiles()
{
    NoteDamagedPageFiles();
    const QList<DamagedFiles::Entry> damaged = DamagedFiles::Take();
    CDataManager* store = CDataManager::Instance();
    QStringList parts;
    if (!damaged.isEmpty()) {
        // Files are named from the folder that holds the program and its User folder.
        const QString base = QDir::cleanPath(store->ProgramFolder() + QStringLiteral("/.."));
        parts << DamagedFiles::Notice(damaged, base);
    }
    // The devices the catalogue lost and this login kept as stand-ins, by the
    // names they show under.
    QStringList standIns;
    for (const auto& standIn : store->StandInsMade())
        standIns << standIn.second;
    if (!standIns.isEmpty())
        parts << Tr("System.Stand-ins").arg(standIns.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return;
    TipsDlg::Ask(parts.join(QLatin1Char('\n')), Tr("System.Prompt"), true, 0);
}
