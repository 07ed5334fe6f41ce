// Any bytes as "data.xml": no crash; reading, editing and removing work on
// whatever loaded, and what the store saves loads again without a problem.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/XMLDeviceInfo.h"

namespace {
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
// Created once and reused by every run, so each run has to empty it first.
QTemporaryDir* g_dir = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(Quiet);
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("data.xml"));
    // Files left by the previous run must not influence this input. The removal takes the folder
    // too, hence the mkpath.
    QDir(g_dir->path()).removeRecursively();
    QDir().mkpath(g_dir->path());
    {
        // The inner scope closes the file, so its bytes are written out before Load reads them.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    XMLDeviceInfo store;
    // The input's length picks the mode: 6 bytes give true, 7 give false.
    store.SetFullAttributes(size % 2 == 0);
    store.Load(path.toUtf8());
    int next = 0;
    store.ReadGlobalId(next);
    DEVICE_INFO d;
    std::vector<int> ids;
    // IDs are gathered first, so nothing is removed in the middle of a walk.
    for (int r = store.FirstDevice(d); r == 0; r = store.NextDevice(d))
        ids.push_back(d.ID);
    ORG_INFO g;
    std::vector<int> groups;
    for (int r = store.FirstGroup(g); r == 0; r = store.NextGroup(g))
        groups.push_back(g.ID);
    for (int id : groups) {
        std::vector<ORG_INFO> below;
        store.ChildGroups(id, below, true);
    }
    Video_Channel vc;
    for (int r = store.FirstVideoChannel(vc); r == 0; r = store.NextVideoChannel(vc)) {
    }
    store.AddressExists("1.2.3.4", 80);
    DEVICE_INFO added;
    added.OrgID = groups.empty() ? 0 : groups.front();
    store.AddDevice(added);
    if (!ids.empty())
        store.RemoveDevice(ids.front());
    // With a single group, front and back are the same, so this removes the group the new device
    // was just assigned to.
    if (!groups.empty())
        store.RemoveGroup(groups.back(), true);
    // Load's result was not checked, so saving must succeed even after a rejected input.
    if (store.Save() != XML_OK)
        abort();
    XMLDeviceInfo again;
    // Reads back in the same mode as the store that wrote the file.
    again.SetFullAttributes(size % 2 == 0);
    if (again.Load(path.toUtf8()) != XML_OK)
        abort();   // what the store writes always reads back
    return 0;
}
