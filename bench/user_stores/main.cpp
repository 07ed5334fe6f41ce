// Two costs of the user stores, each against a reference measured in the same
// run (medians of several runs, and the ratio):
//  - a login password check against the salted PBKDF2-SHA256 hash, against
//    the old check (decipher and compare);
//  - load and atomic save of a user list of 1,000 users (temporary file,
//    flush to disk, rename, damaged-file probe), against a bare TinyXML load
//    and SaveFile of the same file.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <tinyxml.h>
#include <vector>

#include "core/PasswordCipher.h"
#include "core/UserPassword.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

namespace {

const int kRuns = 9;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double TimeMs(F f, int repeat)
{
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < repeat; ++i)
            f();
        runs.push_back(double(t.nsecsElapsed()) / 1e6 / repeat);
    }
    return Median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // Password checks.
    const QString password = QStringLiteral("correct horse 42");
    const QByteArray hash = UserPassword::MakeHash(password);
    QByteArray cipher;
    EncryptPassword(password.toUtf8(), cipher);
    volatile int sink = 0;
    const double hashed = TimeMs([&] { sink = sink + UserPassword::Check(hash, password); }, 3);
    const double legacy = TimeMs([&] {
        QByteArray plain;
        DecryptPassword(cipher, plain);
        sink = sink + (plain == password.toUtf8());
    }, 2000);
    std::printf("password check, PBKDF2-SHA256 x %d: %.3f ms; old decipher-and-compare: %.4f ms; ratio %.0f\n",
                UserPassword::kDefaultIterations, hashed, legacy, hashed / legacy);

    // User list of 1,000 users.
    const QByteArray path = dir.filePath("userlist.xml").toUtf8();
    const QByteArray plainPath = dir.filePath("plain.xml").toUtf8();
    {
        CUserListXml list;
        for (int i = 0; i < 1000; ++i) {
            CUserListEntry e;
            XmlHelpers::CopyText(e.UserName, QByteArray("user" + QByteArray::number(i)).constData());
            list.AddUser(&e);
        }
        list.Save(path.constData());
        list.Save(plainPath.constData());
    }
    const double store = TimeMs([&] {
        CUserListXml list;
        list.Load(path.constData());
        list.Save(path.constData());
    }, 5);
    const double bare = TimeMs([&] {
        TiXmlDocument doc;
        doc.LoadFile(plainPath.constData());
        doc.SaveFile(plainPath.constData());
    }, 5);
    std::printf("user list of 1000 users, load + atomic save: %.3f ms; bare TinyXML load + save: %.3f ms; ratio %.2f\n",
                store, bare, store / bare);
    return sink == -12345 ? 1 : 0;
}
