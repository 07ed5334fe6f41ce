// Lays the first administrator into a program tree's User folder, so that a
// new installation can be logged into: "admin" with an empty password and
// every right, its user list and an empty device catalogue. A tree whose
// administrator has a record ("userinfo.xml", whatever it holds) is left
// untouched. An administrator's folder without a record (the way back in
// for whoever has the files, when the record could not be read and was
// removed) gets a fresh record under the id its user list gives "admin";
// the folder's other files stay as they are, and only missing ones are laid.
// A user list that is gone is laid again with every user that has a folder,
// each under the id its record names; a whole list that lacks the
// administrator gets it; a list that cannot be read is left to the client,
// which makes it again from the user folders. The administrator's id is
// never one that another user holds.
//
//   vantor_firstuser <User folder>

#include "core/UserFolder.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"
#include "platform/FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

const char kEmptyCatalogue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"2\" />\n"
    "<OrgInfo>\n"
    "    <Org ID=\"1\" OrgID=\"1\" OrgName=\"Devices\" OrgType=\"0\" />\n"
    "</OrgInfo>\n";

bool IsAdministrator(const char* name)
{
    return QString::fromUtf8(name).compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0;
}

bool ListsAdministrator(CUserListXml& list)
{
    CUserListEntry entry;
    for (int r = list.FirstUser(&entry); r == 0; r = list.NextUser(&entry))
        if (IsAdministrator(entry.UserName))
            return true;
    return false;
}

// The id the list gives the administrator; else 1 where no other user holds
// it; else an id above every id listed or named by a user's record.
uint32_t AdministratorId(CUserListXml& list, const std::vector<UserFolderRecord>& others)
{
    CUserListEntry entry;
    bool oneTaken = false;
    for (int r = list.FirstUser(&entry); r == 0; r = list.NextUser(&entry)) {
        if (IsAdministrator(entry.UserName))
            return entry.UserID;
        oneTaken = oneTaken || entry.UserID == 1;
    }
    for (const UserFolderRecord& record : others)
        oneTaken = oneTaken || (record.id == 1 && !IsAdministrator(record.name.toUtf8().constData()));
    if (!oneTaken)
        return 1;
    CUserListXml probe;
    probe.CopyFrom(&list);
    probe.KeepIdsAbove(others);
    XmlHelpers::CopyText(entry.UserName, "admin");
    const int id = probe.AddUser(&entry);
    return id > 0 ? uint32_t(id) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantor_firstuser <User folder>\n");
        return 2;
    }
    const QString root = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    // The folders this run makes; a run that fails takes them away again.
    MadeFolders made;
    if (!made.Make(root)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(root));
        return 1;
    }
    QString folder = UserFolder::FindAdminFolder(root);
    const bool laidBefore = !folder.isEmpty();
    if (laidBefore && QFileInfo::exists(folder + QStringLiteral("/userinfo.xml")))
        return 0; // an existing administrator keeps its record
    if (!laidBefore)
        folder = root + QStringLiteral("/admin");
    if (!made.Make(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        made.Undo();
        return 1;
    }
    // The record, the list and the catalogue are laid together or not at
    // all: a run that fails part-way leaves every file as it was (and no
    // folder it made), so the next run lays them all.
    XmlHelpers::WriteTogether together;
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        for (const std::string& file : together.PutBack())
            std::fprintf(stderr, "%s could not be put back as it was\n", file.c_str());
        made.Undo();
        return 1;
    };
    const QByteArray listPath = (folder + QStringLiteral("/userlist.xml")).toUtf8();
    CUserListXml list;
    const bool listed = QFileInfo::exists(QString::fromUtf8(listPath));
    // A list that cannot be read gives what it read before the damage.
    const bool listWhole = listed && list.Load(listPath.constData()) == XML_OK;
    // Before the record is laid: the records of the other users.
    const std::vector<UserFolderRecord> others = ReadUserFolderRecords(root);

    CUserInfoXml user;
    user.UserID = AdministratorId(list, others);
    XmlHelpers::CopyText(user.UserName, "admin");
    user.UserType = USER_TYPE_MANAGER;
    user.UserPower = 0xFF; // every right
    if (!UserPassword::SetPassword(user, QString())
        || user.Save((folder + QStringLiteral("/userinfo.xml")).toUtf8().constData()) != 0)
        return fail("cannot write the administrator's record");

    bool writeList = false;
    if (!listed) {
        // Every user with a folder, the administrator among them.
        for (const QString& name : list.ListFolderUsers(ReadUserFolderRecords(root)))
            std::fprintf(stderr, "the user folder %s cannot be listed; it is left out\n", qPrintable(name));
        writeList = true;
    } else if (listWhole && !ListsAdministrator(list)) {
        CUserListEntry entry;
        XmlHelpers::CopyText(entry.UserName, QFileInfo(folder).fileName().toUtf8().constData());
        entry.UserID = user.UserID;
        writeList = list.PutUser(entry) == 0;
    }
    if (writeList && list.Save(listPath.constData()) != 0)
        return fail("cannot write the user list");

    const QString catalogue = folder + QStringLiteral("/data.xml");
    if (!QFileInfo::exists(catalogue)
        && !XmlHelpers::WriteFileAtomically(catalogue.toUtf8().constData(), kEmptyCatalogue,
                                            sizeof(kEmptyCatalogue) - 1))
        return fail("cannot write the device catalogue");
    std::printf(laidBefore ? "laid a fresh record of the administrator \"admin\" (empty password) into %s\n"
                           : "laid the first administrator \"admin\" (empty password) into %s\n",
                qPrintable(folder));
    return 0;
}
