// Any bytes as one of the user folder's XML files (chosen by the first byte):
// no crash, and what was read writes and reads back the same. Any bytes also
// through the reader of damaged files: what it takes of them prints to a
// document that reads whole, and reading that again takes it all.
#include "core/AlarmLinkConfig.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlHelpers.h"
#include "core/XmlUserInfo.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <tinyxml.h>

namespace {

QTemporaryDir* g_dir = nullptr;

bool Write(const QString& path, const char* data, size_t size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data, qint64(size)) == qint64(size);
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Loads the input, saves what was read, loads that and saves again: the two
// saved files must be equal.
template <class Store, class Load, class Save>
void RoundTrip(const QString& in, const QString& a, const QString& b, Load load, Save save)
{
    Store first;
    load(first, in);
    QFile::remove(a);
    if (save(first, a) != 0)
        return;
    Store second;
    if (load(second, a) != 0)
        abort(); // what we wrote must read back
    QFile::remove(b);
    if (save(second, b) != 0 || Read(a) != Read(b))
        abort();
}

// For the stores that save to the path they loaded from.
template <class Store>
void PathBound(const QString& in)
{
    const QByteArray path = in.toUtf8();
    Store first;
    first.Load(path.constData());
    if (first.Save() != 0)
        return;
    const QByteArray written = Read(in);
    Store second;
    if (second.Load(path.constData()) != 0 || second.Save() != 0 || Read(in) != written)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !g_dir->isValid())
        return 0;
    const QString in = g_dir->filePath("in.xml");
    const QString a = g_dir->filePath("a.xml");
    const QString b = g_dir->filePath("b.xml");
    QDir(g_dir->path()).removeRecursively();
    QDir().mkpath(g_dir->path());
    if (!Write(in, reinterpret_cast<const char*>(data) + 1, size - 1))
        return 0;
    auto u8 = [](const QString& p) { return p.toUtf8(); };

    {
        static const XmlHelpers::Containers kContainers = {"MonitorScheme", "Tasks", "AlarmLink", "AlarmSet",
                                                           "BackupManager", "ChannelS", "Weeks"};
        TiXmlDocument doc;
        XmlHelpers::ParseNote note;
        if (!XmlHelpers::ParseWholePart(doc, reinterpret_cast<const char*>(data) + 1, size - 1, kContainers, &note)
            && note.partial) {
            TiXmlPrinter printer;
            doc.Accept(&printer);
            TiXmlDocument again;
            if (!XmlHelpers::ParseWholePart(again, printer.CStr(), printer.Size(), kContainers, nullptr))
                abort(); // what was taken is whole
        }
    }

    switch (data[0] % 6) {
    case 0:
        RoundTrip<CUserInfoXml>(in, a, b,
            [&](CUserInfoXml& s, const QString& p) { return s.Load(u8(p).constData()); },
            [&](CUserInfoXml& s, const QString& p) { return s.Save(u8(p).constData()); });
        break;
    case 1:
        RoundTrip<CUserListXml>(in, a, b,
            [&](CUserListXml& s, const QString& p) { return s.Load(u8(p).constData()); },
            [&](CUserListXml& s, const QString& p) { return s.Save(u8(p).constData()); });
        break;
    case 2:
        PathBound<XMLMonitorScheme>(in);
        {
            XMLMonitorScheme s;
            s.Load(u8(in).constData());
            for (XMLTask* t = s.FirstTask(); t; t = s.NextTask()) {
                XMLTask* c = t->Clone();
                for (int i = 0; i < 64; ++i)
                    if (XMLWindow* w = c->GetWindow(i))
                        for (int k = 0; k < 3; ++k)
                            w->NextTourChannel(true);
                delete c;
            }
        }
        break;
    case 3:
        PathBound<CXmlBackUpManager>(in);
        break;
    case 4:
        PathBound<CXmlBackupPeriodTimeManager>(in);
        break;
    default: {
        CAlarmLinkConfig s;
        s.Load(u8(in).constData());
        s.HasDevice(1, 0, 0);
        s.Save(u8(a).constData());
        break;
    }
    }
    return 0;
}
