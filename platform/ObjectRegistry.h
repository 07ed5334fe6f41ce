#pragma once
// The process-wide registry of live objects. Pointers never travel in a 32-bit
// message word: an object that a word must name registers itself on creation,
// gets a 32-bit key, and unregisters on destruction. Resolving a key whose
// object is gone (or that was registered under another type) gives null, so a
// late answer cannot reach a deleted object.
//
// Keys are never 0 and are not reused while the process runs (the series wraps
// only after 2^32 - 1 registrations, and then skips keys still in use).
//
//   class CPage { CRegistryKey<CPage> m_key{this}; ... };   // key: m_key.Key()
//   CPage* page = CObjectRegistry::Resolve<CPage>(word);    // null when gone
//
// Resolve only proves the object was alive at the time of the call. An object
// used on another thread than the one that deletes it is reached with
// WithObject, which keeps its key registered for the duration of the call.

#include <cstdint>
#include <functional>
#include <typeinfo>

class CObjectRegistry
{
public:
    // Registers the object under a new key; a null object gets key 0.
    template <class T>
    static uint32_t Register(T* object) { return RegisterRaw(object, typeid(T)); }

    // Forgets the key; unknown keys and 0 are ignored. Waits while another thread
    // runs WithObject on this key.
    static void Unregister(uint32_t key);

    // The object registered under the key as T, or null when the key is unknown,
    // gone or registered under another type than T.
    template <class T>
    static T* Resolve(uint32_t key) { return static_cast<T*>(ResolveRaw(key, typeid(T))); }

    // Calls fn with the object while holding the registry, so that it cannot be
    // unregistered meanwhile. Returns false (fn not called) when the key does not
    // resolve. fn must not wait for a thread that is unregistering an object.
    template <class T>
    static bool WithObject(uint32_t key, const std::function<void(T*)>& fn)
    {
        return WithObjectRaw(key, typeid(T), [&fn](void* p) { fn(static_cast<T*>(p)); });
    }

    // Number of live entries (for diagnostics and tests).
    static int Count();

private:
    static uint32_t RegisterRaw(void* object, const std::type_info& type);
    static void* ResolveRaw(uint32_t key, const std::type_info& type);
    static bool WithObjectRaw(uint32_t key, const std::type_info& type, const std::function<void(void*)>& fn);
};

// Registers its owner for the owner's lifetime: declare it as a member.
template <class T>
class CRegistryKey
{
public:
    explicit CRegistryKey(T* owner) : m_key(CObjectRegistry::Register(owner)) {}
    ~CRegistryKey() { CObjectRegistry::Unregister(m_key); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    uint32_t Key() const { return m_key; }
    // The key as it travels in a signed message word.
    int32_t Word() const { return static_cast<int32_t>(m_key); }

private:
    const uint32_t m_key;
};
