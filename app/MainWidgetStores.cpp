// CMainWidget: after the login, the operator is told in one prompt which
// stored files could not be read whole and where their copies are kept. The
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
    if (damaged.isEmpty())
        return;
    // Files are named from the folder that holds the program and its User folder.
    const QString base = QDir::cleanPath(CDataManager::Instance()->ProgramFolder() + QStringLiteral("/.."));
    TipsDlg::Ask(DamagedFiles::Notice(damaged, base), Tr("System.Prompt"), true, 0);
}
