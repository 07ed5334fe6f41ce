#pragma once
// A loaded adapter or player library as the call wrappers see it, and the
// look-up of its exports by name.
//
// The wrappers look every export up by name at each call. A library is never
// unloaded while the program runs and never gains or loses an export, so the
// address found for a name (or the fact that the name is missing) stays true
// for the library's whole life; each module therefore keeps the answer of the
// first look-up per export slot and hands it out again. SetExportCacheEnabled
// (false) turns that off (every call then asks the dynamic loader again); the
// results are the same either way.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DynLibrary.h"

class CSdkModule
{
public:
    // Export slots: the adapter wrapper uses 0..NET_SLOTS-1, the player wrapper
    // the range after it, so one module may serve both without clashes.
    enum { NET_SLOT_BASE = 0, NET_SLOTS = 32, PLAY_SLOT_BASE = 32, PLAY_SLOTS = 48,
           SLOT_COUNT = NET_SLOTS + PLAY_SLOTS };

    // Takes the loaded library (it stays loaded with the module).
    explicit CSdkModule(std::unique_ptr<CDynLibrary> library);
    ~CSdkModule() = default;
    CSdkModule(const CSdkModule&) = delete;
    CSdkModule& operator=(const CSdkModule&) = delete;

    // Loads path with loadFolder current during the load and returnFolder made
    // current afterwards (also on failure). Null on failure, with *error set.
    static std::unique_ptr<CSdkModule> Load(const QString& path, const QString& loadFolder,
                                            const QString& returnFolder, QString* error);

    const CDynLibrary& Library() const { return *m_library; }
    QString FilePath() const { return m_library->FilePath(); }

    // The export name of slot; the answer of the first look-up is kept. name
    // must be the same text at every call of one slot.
    void* Export(int slot, const char* name);

    static void SetExportCacheEnabled(bool enabled);
    static bool ExportCacheEnabled();

private:
    std::unique_ptr<CDynLibrary> m_library;
    std::atomic<void*> m_slots[SLOT_COUNT];
};

// The export of that name in module, looked up through the dynamic loader; null
// when module is null or lacks it. The name is passed as UTF-8.
void* ResolveExport(const CSdkModule* module, const char* name);
void* ResolveExport(const CSdkModule* module, const QString& name);

// Console lines of the adapter calls ("--------%d\n") and of failed library
// loads ("----%d--%d\n"), handed to the process's diagnostics sink
// (platform/DebugOutput.h).
void SdkConsolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
