// Lays the first administrator into a program tree's User folder, so that a
// new installation can be logged into: "admin" with an empty password and
// every right, its user list and an empty device catalogue. A tree that has
// an administrator folder already (any letter case) is left untouched.
//
//   vantor_firstuser <User folder>

#include "core/UserFolder.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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
    if (!UserFolder::FindAdminFolder(root).isEmpty())
        return 0; // an existing tree keeps its users
    const QString folder = root + QStringLiteral("/admin");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }

    CUserInfoXml user;
    user.UserID = 1;
    XmlHelpers::CopyText(user.UserName, "admin");
    user.UserType = USER_TYPE_MANAGER;
    user.UserPower = 0xFF; // every right
    if (!UserPassword::SetPassword(user, QString())
        || user.Save((folder + QStringLiteral("/userinfo.xml")).toUtf8().constData()) != 0) {
        std::fprintf(stderr, "cannot write the administrator's record\n");
        return 1;
    }

    CUserListXml list;
    CUserListEntry entry;
    XmlHelpers::CopyText(entry.UserName, "admin");
    if (list.AddUser(&entry) < 0 || list.Save((folder + QStringLiteral("/userlist.xml")).toUtf8().constData()) != 0) {
        std::fprintf(stderr, "cannot write the user list\n");
        return 1;
    }

    QFile catalogue(folder + QStringLiteral("/data.xml"));
    if (!catalogue.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || catalogue.write(kEmptyCatalogue) != qint64(sizeof(kEmptyCatalogue) - 1)) {
        std::fprintf(stderr, "cannot write the device catalogue\n");
        return 1;
    }
    std::printf("laid the first administrator \"admin\" (empty password) into %s\n", qPrintable(folder));
    return 0;
}
