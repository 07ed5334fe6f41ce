/*
 * Hands out 32-bit keys for object pointers and turns a key back into its pointer only if the
 * requested type is the registered one. All calls share one process-wide table under one mutex.
 * Key 0 means no object. The table does not own the objects, so an owner must unregister its key
 * before the object goes away.
 */
#include "platform/ObjectRegistry.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace {

struct Entry
{
    void* object;
    std::type_index type;
};

struct Registry
{
    // Recursive, so that a function run by WithObjectRaw may call the registry again on the same
    // thread.
    std::recursive_mutex mutex;
    std::unordered_map<uint32_t, Entry> entries;
    uint32_t last = 0;
};

Registry& TheRegistry()
{
    // Never destroyed: objects with static storage may unregister late at exit.
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

uint32_t CObjectRegistry::RegisterRaw(void* object, const std::type_info& type)
{
    if (!object)
        return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // Counting on from the last key delays reuse of freed keys until the counter wraps. After
    // 4294967295 comes 0, which is skipped, then 1 if it is free.
    uint32_t key = r.last;
    do {
        ++key;
    } while (key == 0 || r.entries.count(key));
    r.last = key;
    r.entries.emplace(key, Entry{object, std::type_index(type)});
    return key;
}

void CObjectRegistry::Unregister(uint32_t key)
{
    if (key == 0)
        return;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    r.entries.erase(key);
}

void* CObjectRegistry::ResolveRaw(uint32_t key, const std::type_info& type)
{
    if (key == 0)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.entries.find(key);
    // Types must be identical: an object registered as a derived class is not found under its
    // base.
    if (it == r.entries.end() || it->second.type != std::type_index(type))
        return nullptr;
    return it->second.object;
}

bool CObjectRegistry::WithObjectRaw(uint32_t key, const std::type_info& type,
                                    const std::function<void(void*)>& fn)
{
    if (key == 0)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.entries.find(key);
    if (it == r.entries.end() || it->second.type != std::type_index(type))
        return false;
    // Runs under the lock, so an Unregister on another thread waits until fn returns. fn may
    // unregister this very key, as the iterator is not used afterwards.
    fn(it->second.object);
    return true;
}

int CObjectRegistry::Count()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return static_cast<int>(r.entries.size());
}
