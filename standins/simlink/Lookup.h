#pragma once
// What a library's registry holds, looked up under the library's lock: a
// session by its login, or the session that owns a handle. The value is
// copied out (a shared pointer keeps it alive past the lock).

#include <mutex>

namespace simlink {

// map[key] under `mu`, or an empty value.
template <class Map, class Key>
typename Map::mapped_type findLocked(std::mutex& mu, const Map& map, const Key& key)
{
    std::lock_guard<std::mutex> l(mu);
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

// The entry of `map` under the key `owners` gives for `handle`, under `mu`,
// or an empty value.
template <class Owners, class Map, class Key>
typename Map::mapped_type findOwnerLocked(std::mutex& mu, const Owners& owners, const Map& map, const Key& handle)
{
    std::lock_guard<std::mutex> l(mu);
    auto o = owners.find(handle);
    if (o == owners.end())
        return typename Map::mapped_type();
    auto it = map.find(o->second);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

} // namespace simlink
