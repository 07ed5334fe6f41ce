/*
 * Loads adapter and player libraries and hands out the addresses of their exports. Load yields a
 * module only when the library opened; the wrappers then ask Export, which consults the loader on
 * a slot's first use and the slot afterwards. ResolveExport bypasses the slots. One process-wide
 * switch governs the caching for all modules.
 */
#include "device/SdkModule.h"

#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Marks a slot that has not been looked up yet (never a real address).
void* const kUnresolved = reinterpret_cast<void*>(uintptr_t(1));

std::atomic<bool> g_cacheEnabled{true};

} // namespace

CSdkModule::CSdkModule(std::unique_ptr<CDynLibrary> library)
    : m_library(std::move(library))
{
    // A null library becomes an empty one, so Library() and Export can dereference m_library
    // unconditionally.
    if (!m_library)
        m_library.reset(new CDynLibrary);
    // Null cannot mark a fresh slot, because it is the stored answer for a missing export.
    for (auto& slot : m_slots)
        slot.store(kUnresolved, std::memory_order_relaxed);
}

std::unique_ptr<CSdkModule> CSdkModule::Load(const QString& path, const QString& loadFolder,
                                             const QString& returnFolder, QString* error)
{
    std::unique_ptr<CDynLibrary> lib(new CDynLibrary);
    if (!lib->Load(path, loadFolder, returnFolder)) {
        if (error)
            *error = lib->ErrorString();
        return nullptr;
    }
    return std::unique_ptr<CSdkModule>(new CSdkModule(std::move(lib)));
}

void* CSdkModule::Export(int slot, const char* name)
{
    // A slot outside 0 to 79 goes straight to the loader, as does every call while caching is off.
    if (slot < 0 || slot >= SLOT_COUNT || !g_cacheEnabled.load(std::memory_order_relaxed))
        return m_library->Symbol(name);
    void* address = m_slots[slot].load(std::memory_order_acquire);
    if (address == kUnresolved) {
        // Two threads may both look the name up; both find the same answer.
        address = m_library->Symbol(name);
        m_slots[slot].store(address, std::memory_order_release);
    }
    return address;
}

void CSdkModule::SetExportCacheEnabled(bool enabled)
{
    g_cacheEnabled.store(enabled);
}

bool CSdkModule::ExportCacheEnabled()
{
    return g_cacheEnabled.load();
}

void* ResolveExport(const CSdkModule* module, const char* name)
{
    if (!module || !name)
        return nullptr;
    return module->Library().Symbol(name);
}

void* ResolveExport(const CSdkModule* module, const QString& name)
{
    // The temporary UTF-8 array lives until the call returns.
    return ResolveExport(module, name.toUtf8().constData());
}

void SdkConsolePrint(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters plus the terminator.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    OutputDebugText(buffer);
}
