// Lays the first administrator into a program tree's User folder, so that a
// new installation can be logged into: "admin" with an empty password and
// every right, its user list and an empty device catalogue. A tree whose
// administrator has a record ("userinfo.xml", whatever it holds) is left
// untouched. An administrator's folder without a record (the way back in
// for whoever has the files, when the record could not be read and was
// removed) gets a fresh record under the id its user list gives "admin";
// the folder's other files stay as they are, and only missing ones are laid.
//
//   vantor_firstuser <User folder>

#include "core/UserFolder.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantor_firstuser <User folder>\n");
        return 2;
    }
    const QString root = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    if (!QDir().mkpath(root)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(root));
        return 1;
    }
    QString folder = UserFolder::FindAdminFolder(root);
    const bool laidBefore = !folder.isEmpty();
    if (laidBefore && QFileInfo::exists(folder + QStringLiteral("/userinfo.xml")))
        return 0; // an existing administrator keeps its record
    if (!laidBefore)
        folder = root + QStringLiteral("/admin");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const QByteArray listPath = (folder + QStringLiteral("/userlist.xml")).toUtf8();
    CUserListXml list;
    const bool listed = QFileInfo::exists(QString::fromUtf8(listPath));
    if (listed)
        list.Load(listPath.constData()); // a list that cannot be read is left to the client

    CUserInfoXml user;
    user.UserID = 1;
    CUserListEntry entry;
    for (int r = list.FirstUser(&entry); r == 0; r = list.NextUser(&entry))
        if (QString::fromUtf8(entry.UserName).compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0)
            user.UserID = entry.UserID;
    XmlHelpers::CopyText(user.UserName, "admin");
    user.UserType = USER_TYPE_MANAGER;
    user.UserPower = 0xFF; // every right
    if (!UserPassword::SetPassword(user, QString())
        || user.Save((folder + QStringLiteral("/userinfo.xml")).toUtf8().constData()) != 0) {
        std::fprintf(stderr, "cannot write the administrator's record\n");
        return 1;
    }

    if (!listed) {
        XmlHelpers::CopyText(entry.UserName, "admin");
        if (list.AddUser(&entry) < 0 || list.Save(listPath.constData()) != 0) {
            std::fprintf(stderr, "cannot write the user list\n");
            return 1;
        }
    }

    QFile catalogue(folder + QStringLiteral("/data.xml"));
    if (!catalogue.exists()
        && (!catalogue.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || catalogue.write(kEmptyCatalogue) != qint64(sizeof(kEmptyCatalogue) - 1))) {
        std::fprintf(stderr, "cannot write the device catalogue\n");
        return 1;
    }
    std::printf(laidBefore ? "laid a fresh record of the administrator \"admin\" (empty password) into %s\n"
                           : "laid the first administrator \"admin\" (empty password) into %s\n",
                qPrintable(folder));
    return 0;
}
