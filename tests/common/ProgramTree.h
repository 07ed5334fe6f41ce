#pragma once
// A program tree of the test's own, laid out like build/dist, with a user
// profile made to order: users with known passwords and device lists, the
// global Config.ini (remembered login, automatic login, settings), a device
// catalogue (data.xml) that may list the devices of a running devsim, and
// optional preview.xml and alarm links. Every end-to-end test makes its tree
// here.
//
//   bin/        the programs of build/dist/bin (files linked or copied, so
//               the program's own folder is this bin; sub-folders linked)
//   Resources/, Language/   links to the build's
//   User/Config.ini, User/<name>/{userinfo.xml, userlist.xml, data.xml,
//   Config.ini, preview.xml, alarmlink.xml}
//
// Hashes are made with few iterations (the stored form names its count), so
// logins stay quick in sanitizer builds.

#include "core/PasswordCipher.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QHostAddress>
#include <QPair>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QVariant>

#include <unistd.h>

namespace TestTree {

struct User {
    QString name = QStringLiteral("admin");
    QString password;
    int type = USER_TYPE_MANAGER;
    int rights = 0xFF;
    int id = 1;
    QList<int> devices; // the device list of its userinfo.xml, by device id
};

// An operator "op" (a normal user, id 2) with the password and device list
// given.
inline User Operator(const QString& password, const QList<int>& devices)
{
    User op;
    op.name = QStringLiteral("op");
    op.password = password;
    op.type = USER_TYPE_NORMAL;
    op.id = 2;
    op.devices = devices;
    return op;
}

struct Device {
    int id = 0;          // 0: numbered from 10 on
    QString name;
    QString address = QStringLiteral("127.0.0.1");
    int port = 0;
    QString user = QStringLiteral("admin");
    QString password;
    int mode = 0;        // bIp: 0 IP address, 1 domain name, 2 DDNS id, 3 cloud id
    int channels = 1;
    int alarmInputs = 0;
    int maker = 0;       // DevFac: 0 RavnSDK
    int deviceType = 2;
    int group = 1;
};

// One window of a saved live view (preview.xml).
struct PreviewWindow {
    int window = 0;
    int device = 0;
    int channel = 0;
    int stream = 1;
    int playStatus = 1;
};

struct Profile {
    QList<User> users{User()};
    QString loginUser = QStringLiteral("admin");  // "Login/User"; empty: not written
    bool rememberPassword = false;                // "Login/RemeberPW" with the password
    bool autoLogin = false;                       // "Login/AutoLogin"
    bool recoverPreview = false;                  // "Basic/RecoverPreview" (the user's Config.ini)
    QMap<QString, QVariant> globalSettings;       // more "Group/Key" values of User/Config.ini
    QMap<QString, QVariant> userSettings;         // "Group/Key" values of the first user's Config.ini
    QList<Device> devices;                        // the first user's catalogue
    int catalogueGlobalId = 0;                    // its "GlobalID"; 0: the id after its devices' (10 at least)
    int previewScreens = 0;                       // > 0: write preview.xml
    QList<PreviewWindow> previewWindows;
    QByteArray alarmLinks;                        // alarmlink.xml text, empty: none
    QByteArray monitorScheme;                     // MonitorScheme.xml text, empty: none
    QByteArray backupPlan;                        // backup.xml text, empty: none
    QByteArray backupPeriods;                     // backupPeriod.xml text, empty: none
    QString previewTour;                          // preview.xml's tour ("bProj" 1 and "ProjName"), empty: none
};

class ProgramTree
{
public:
    // Lays the tree out; withPrograms also brings build/dist/bin (for tests
    // that start the client).
    bool Create(const Profile& profile, bool withPrograms = false)
    {
        if (!m_dir.isValid())
            return false;
        m_profile = profile;
        QDir root(m_dir.path());
        if (!root.mkpath(QStringLiteral("bin")) || !root.mkpath(QStringLiteral("User")))
            return false;
        for (const char* folder : {"Resources", "Language"}) {
            const QString target = QStringLiteral(VANTOR_DIST_DIR "/") + QLatin1String(folder);
            if (!QFile::link(target, root.filePath(QLatin1String(folder))))
                return false;
        }
        if (withPrograms && !LinkPrograms())
            return false;
        UserPassword::SetIterations(1000);
        for (const User& u : profile.users)
            if (!WriteUser(u))
                return false;
        if (!profile.users.isEmpty()) {
            const QString first = profile.users.first().name;
            if (!WriteCatalogue(first, profile.devices, profile.catalogueGlobalId))
                return false;
            if (profile.previewScreens > 0 && !WritePreview(first))
                return false;
            if (!profile.alarmLinks.isEmpty() && !WriteFile(UserDir(first) + "/alarmlink.xml", profile.alarmLinks))
                return false;
            const QPair<const char*, QByteArray> plans[] = {{"/MonitorScheme.xml", profile.monitorScheme},
                                                            {"/backup.xml", profile.backupPlan},
                                                            {"/backupPeriod.xml", profile.backupPeriods}};
            for (const auto& plan : plans)
                if (!plan.second.isEmpty() && !WriteFile(UserDir(first) + QLatin1String(plan.first), plan.second))
                    return false;
            QSettings user(UserDir(first) + "/Config.ini", QSettings::IniFormat);
            user.setIniCodec("UTF-8");
            user.setValue(QStringLiteral("Basic/RecoverPreview"), profile.recoverPreview);
            for (auto it = profile.userSettings.begin(); it != profile.userSettings.end(); ++it)
                user.setValue(it.key(), it.value());
            user.sync();
            if (user.status() != QSettings::NoError)
                return false;
        }
        return WriteGlobalConfig();
    }

    // Replaces the link to the build's Resources with a copy of its own, so a
    // test may change the style files.
    bool CopyResources() { return CopyDistFolder(QStringLiteral("Resources")); }
    // The same for the language files: a test may add a language of its own.
    bool CopyLanguages() { return CopyDistFolder(QStringLiteral("Language")); }
    // Replaces the link to a folder of the build's tree beside bin with a copy.
    bool CopyDistFolder(const QString& folder)
    {
        const QString target = m_dir.path() + QLatin1Char('/') + folder;
        QFile::remove(target);
        const QString source = QStringLiteral(VANTOR_DIST_DIR "/") + folder;
        QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = target + QLatin1Char('/') + QDir(source).relativeFilePath(file);
            QDir().mkpath(QFileInfo(copy).absolutePath());
            if (!QFile::copy(file, copy))
                return false;
        }
        return true;
    }
    // Sets "Group/key" of a style file of the copied Resources (e.g.
    // "OEMStyle.conf"); the value is written as it stands.
    bool SetStyleValue(const QString& file, const QString& group, const QString& key, const QString& value)
    {
        const QString path = m_dir.path() + QStringLiteral("/Resources/") + file;
        QStringList lines = QString::fromUtf8(ReadFile(path)).split(QLatin1Char('\n'));
        int groupAt = lines.indexOf(QStringLiteral("[%1]").arg(group));
        if (groupAt < 0)
            return false;
        for (int i = groupAt + 1; i < lines.size() && !lines[i].startsWith(QLatin1Char('[')); ++i) {
            if (lines[i].startsWith(key + QLatin1Char('='))) {
                lines[i] = key + QLatin1Char('=') + value;
                return WriteFile(path, lines.join(QLatin1Char('\n')).toUtf8());
            }
        }
        lines.insert(groupAt + 1, key + QLatin1Char('=') + value);
        return WriteFile(path, lines.join(QLatin1Char('\n')).toUtf8());
    }

    QString Root() const { return m_dir.path(); }
    QString Bin() const { return m_dir.path() + QStringLiteral("/bin"); }
    QString UserRoot() const { return m_dir.path() + QStringLiteral("/User"); }
    QString UserDir(const QString& name) const { return UserRoot() + QLatin1Char('/') + name; }
    QString GlobalConfig() const { return UserRoot() + QStringLiteral("/Config.ini"); }
    QString Program() const { return Bin() + QStringLiteral("/Vantor3"); }
    const Profile& profile() const { return m_profile; }

    static bool WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Copies every file below a folder (hidden ones too) into another,
    // replacing files of the same name (a test's output keeps a tree).
    static bool CopyFolder(const QString& from, const QString& to)
    {
        QDir().mkpath(to);
        QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(copy).absolutePath());
            QFile::remove(copy);
            if (!QFile::copy(file, copy))
                return false;
        }
        return true;
    }

    // Every file below the User folder with its bytes (comparisons before and
    // after an action).
    QMap<QString, QByteArray> Snapshot() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(UserRoot(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(UserRoot()).relativeFilePath(path), ReadFile(path));
        }
        return files;
    }

    bool WriteUser(const User& u)
    {
        const QString folder = UserDir(u.name);
        if (!QDir().mkpath(folder))
            return false;
        CUserInfoXml info;
        info.UserID = static_cast<uint32_t>(u.id);
        XmlHelpers::CopyText(info.UserName, u.name.toUtf8().constData());
        info.UserType = u.type;
        info.UserPower = u.rights;
        if (!UserPassword::SetPassword(info, u.password))
            return false;
        std::vector<UserDeviceInfo> devices;
        for (int id : u.devices) {
            UserDeviceInfo d;
            d.ID = static_cast<uint32_t>(id);
            XmlHelpers::CopyText(d.DeviceName, QByteArray("Device " + QByteArray::number(id)).constData());
            XmlHelpers::CopyText(d.DeviceIP, "127.0.0.1");
            devices.push_back(d);
        }
        info.SetDevicesById(devices);
        if (info.Save((folder + "/userinfo.xml").toUtf8().constData()) != 0)
            return false;
        CUserListXml list;
        for (const User& other : m_profile.users) {
            CUserListEntry e;
            XmlHelpers::CopyText(e.UserName, other.name.toUtf8().constData());
            list.AddUser(&e);
        }
        return list.Save((folder + "/userlist.xml").toUtf8().constData()) == 0;
    }

    // A user's catalogue (data.xml) of the devices given; its "GlobalID" the
    // one given, or the id after the devices' (10 at least).
    bool WriteCatalogue(const QString& user, const QList<Device>& devices, int globalId = 0)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
        int next = 10;
        QByteArray body;
        for (const Device& d : devices) {
            const int id = d.id > 0 ? d.id : next;
            next = qMax(next, id) + 1;
            body += QStringLiteral("    <Device ID=\"%1\" bIp=\"%2\" MAC=\"\" DevName=\"%3\" Adress=\"%4\" Port=\"%5\" "
                                   "UserName=\"%6\" PassWord=\"%7\" TotalChannel=\"%8\" DigitChannel=\"0\" "
                                   "AlarmChannel=\"%9\" DevFac=\"%10\" DevType=\"%11\" OrgID=\"%12\" />\n")
                        .arg(id)
                        .arg(d.mode)
                        .arg(d.name.toHtmlEscaped(), d.address.toHtmlEscaped())
                        .arg(d.port)
                        .arg(d.user.toHtmlEscaped(), d.password.isEmpty() ? QString() : SealSecret(d.password))
                        .arg(d.channels)
                        .arg(d.alarmInputs)
                        .arg(d.maker)
                        .arg(d.deviceType)
                        .arg(d.group)
                        .toUtf8();
        }
        if (globalId > 0)
            next = globalId;
        xml += "<GlobalID ID=\"" + QByteArray::number(next) + "\" />\n";
        xml += "<OrgInfo>\n    <Org ID=\"1\" OrgID=\"1\" OrgName=\"Devices\" OrgType=\"0\" />\n</OrgInfo>\n";
        if (!body.isEmpty())
            xml += "<DeviceInfo>\n" + body + "</DeviceInfo>\n";
        return WriteFile(UserDir(user) + "/data.xml", xml);
    }

    bool WritePreview(const QString& user)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n";
        xml += "    <monitor ScreenNumber=\"" + QByteArray::number(m_profile.previewScreens) + "\" bProj=\""
               + (m_profile.previewTour.isEmpty() ? "0" : "1") + "\" ProjName=\""
               + m_profile.previewTour.toHtmlEscaped().toUtf8() + "\">\n";
        for (const PreviewWindow& w : m_profile.previewWindows)
            xml += QStringLiteral("        <Wnd WndNo=\"%1\" RealPlayType=\"%2\" DevID=\"%3\" ChannelNo=\"%4\" "
                                  "PlayStatus=\"%5\" ShowType=\"0\" NerverFocus=\"0\" />\n")
                       .arg(w.window).arg(w.stream).arg(w.device).arg(w.channel).arg(w.playStatus).toUtf8();
        xml += "    </monitor>\n</preview>\n";
        return WriteFile(UserDir(user) + "/preview.xml", xml);
    }

    bool WriteGlobalConfig()
    {
        QSettings ini(GlobalConfig(), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        if (!m_profile.loginUser.isEmpty())
            ini.setValue(QStringLiteral("Login/User"), m_profile.loginUser);
        ini.setValue(QStringLiteral("Login/RemeberPW"), m_profile.rememberPassword);
        ini.setValue(QStringLiteral("Login/AutoLogin"), m_profile.autoLogin);
        if (m_profile.rememberPassword) {
            QString password;
            for (const User& u : m_profile.users)
                if (u.name.compare(m_profile.loginUser, Qt::CaseInsensitive) == 0)
                    password = u.password;
            QByteArray cipher;
            if (!EncryptPassword(password.toUtf8(), cipher))
                return false;
            UserPassword::RememberLogin(ini, m_profile.loginUser, cipher);
        }
        for (auto it = m_profile.globalSettings.begin(); it != m_profile.globalSettings.end(); ++it)
            ini.setValue(it.key(), it.value());
        // A backup control port of the tree's own, so that trees of tests
        // running at the same time never share one.
        if (!m_profile.globalSettings.contains(QStringLiteral("Backup/ControlPort")))
            ini.setValue(QStringLiteral("Backup/ControlPort"), FreePort());
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    // A TCP port of the loopback interface free at the time of the call.
    static int FreePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 0;
    }

    // A first port with the count ports from it free on loopback (TCP, and
    // UDP for a LAN search) at the time of the call, apart from a block that
    // starts at avoidFirst; 0 when none was found.
    static int FreePortBlock(int count, int avoidFirst = 0)
    {
        for (int base = 20000 + int(QCoreApplication::applicationPid() % 200) * 100; base + count < 60000; base += 97) {
            if (avoidFirst > 0 && qAbs(base - avoidFirst) < count + 4)
                continue;
            bool free = true;
            for (int p = base; p < base + count && free; ++p) {
                QTcpServer tcp;
                QUdpSocket udp;
                free = tcp.listen(QHostAddress::LocalHost, quint16(p)) && udp.bind(QHostAddress::LocalHost, quint16(p));
            }
            if (free)
                return base;
        }
        return 0;
    }

private:
    // Regular files of build/dist/bin are hard-linked (copied across file
    // systems): the program's folder must be this bin, and a symbolic link
    // would lead the program back to the build's. Folders are linked.
    bool LinkPrograms()
    {
        QDir source(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        const QFileInfoList entries = source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo& e : entries) {
            const QString target = Bin() + QLatin1Char('/') + e.fileName();
            if (e.isDir()) {
                if (!QFile::link(e.absoluteFilePath(), target))
                    return false;
                continue;
            }
            if (::link(QFile::encodeName(e.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) == 0)
                continue;
            if (!QFile::copy(e.absoluteFilePath(), target))
                return false;
            QFile::setPermissions(target, e.permissions());
        }
        return true;
    }

    QTemporaryDir m_dir;
    Profile m_profile;
};

} // namespace TestTree
