#pragma once
// The five adapter plug-ins as the suites over all of them see them: one row
// each (name, maker number of the catalogue, devsim kind, library in the
// program tree, exports by number), the device every suite gives it in its
// scenario, and the helpers that load them through the catalogue and skip
// those the build does not have.
//
// Adapters are held to one contract; what an adapter does otherwise, and
// why, is a row of the deviation table of the contract suite.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "adapters/common/AdapterInterface.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"

namespace adaptertable {

// The interface's exports by number (1-30).
inline const std::vector<const char*>& ExportNames()
{
    static const std::vector<const char*> names = {
        "Ravn_InitSDK", "Ravn_UnInitSDK", "Ravn_LoginDevice", "Ravn_Logout", "Ravn_StartRealPlay",
        "Ravn_StopRealPlay", "Ravn_StartTalk", "Ravn_StopTalk", "Ravn_SendTalkData", "Ravn_GetDevConfig",
        "Ravn_SetDevConfig", "Ravn_MakeKeyFrame", "Ravn_SendPtzCtrl", "Ravn_QueryRecrodFile",
        "Ravn_PlaybackByRecordFile", "Ravn_DownLoadByRecordFile", "Ravn_PlaybackByTime", "Ravn_PlaybackControl",
        "Ravn_PausePlayback", "Ravn_StopPlayback", "Ravn_StopDownLoad", "Ravn_SeekPlayBack", "Ravn_SearchDevice",
        "Ravn_SetMessageCallback", "Ravn_SynDeviceTime", "Ravn_IoControl", "RAVN_InitP2PServerAddress",
        "RAVN_AudioEnableSend", "RAVN_DownLoadByTime", "RAVN_SetConfigOverNet"};
    return names;
}

struct Adapter {
    const char* name;         // the plug-in
    int maker;                // its maker number in the catalogue
    const char* kind;         // the devsim kind of its devices
    int channels;             // channels of its device in the suites' scenarios
    bool singleChannel;       // cameras of one channel: 64 streams need 64 devices
};

inline const std::vector<Adapter>& Adapters()
{
    static const std::vector<Adapter> rows = {
        {"RavnSDK", 0, "ravn", 4, false},
        {"Osprey", 1, "peregrine", 4, false},
        {"Kestrel", 3, "heron", 4, false},
        {"Merlin", 4, "wren", 4, false},
        {"Harrier", 5, "skylark", 1, true},
    };
    return rows;
}

inline const Adapter* Find(const QByteArray& name)
{
    for (const Adapter& a : Adapters())
        if (name == a.name)
            return &a;
    return nullptr;
}

inline QString BinFolder()
{
    return QDir(QStringLiteral(VANTOR_DIST_DIR "/bin")).absolutePath();
}

// Every adapter of the catalogue, loaded and initialised once per process as
// the main program does; the exports are then looked up by name in the very
// library the catalogue loaded.
class Loaded
{
public:
    static Loaded& Instance()
    {
        static Loaded* l = new Loaded;  // the libraries stay loaded for the process
        return *l;
    }
    // True when the build has the adapter; else why not in *why.
    bool Has(const Adapter& a, QString* why) const
    {
        if (!m_manager.NetEntries().count(a.maker)) {
            if (why)
                *why = QStringLiteral("%1 is not in this build's catalogue").arg(a.name);
            return false;
        }
        if (!m_manager.GetNetSdk(a.maker)) {
            if (why)
                *why = QStringLiteral("%1 is in the catalogue but did not load: %2")
                           .arg(a.name, m_manager.Problems().join("; "));
            return false;
        }
        return true;
    }
    CNetSdkInterface* Sdk(const Adapter& a) const { return m_manager.GetNetSdk(a.maker); }
    CSdkManager& Manager() { return m_manager; }
    // The export of that name, or null.
    void* Resolve(const Adapter& a, const char* name)
    {
        QLibrary* lib = library(a);
        return lib ? reinterpret_cast<void*>(lib->resolve(name)) : nullptr;
    }
    template <class F> F Fn(const Adapter& a, const char* name) { return reinterpret_cast<F>(Resolve(a, name)); }

private:
    Loaded() : m_manager([] { return BinFolder(); }) { m_manager.LoadAll(); }
    QLibrary* library(const Adapter& a)
    {
        for (auto& l : m_libs)
            if (l.first == a.maker)
                return l.second.get();
        if (!m_manager.NetEntries().count(a.maker))
            return nullptr;
        const QString path = BinFolder() + "/SDK/" + QString::fromUtf8(m_manager.NetEntries().at(a.maker).path);
        std::unique_ptr<QLibrary> lib(new QLibrary(path));
        if (!lib->load())
            return nullptr;
        m_libs.emplace_back(a.maker, std::move(lib));
        return m_libs.back().second.get();
    }
    CSdkManager m_manager;
    std::vector<std::pair<int, std::unique_ptr<QLibrary>>> m_libs;
};

} // namespace adaptertable

// The export of that name for adapter a, typed by its PFN_ type.
#define ADAPTER_FN(a, name) adaptertable::Loaded::Instance().Fn<PFN_##name>(a, #name)
