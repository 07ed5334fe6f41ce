#pragma once
// CConfigBlock: a configuration block that a request reads into or writes
// from (262, 263, 267, 268). The sender owns it and keeps it until the answer
// has arrived; what travels in word 8 is its key in the object registry, so
// the configuration module reaches it only through CObjectRegistry::WithObject
// and finds a block deleted meanwhile gone (the request then answers -1 and
// nothing is written).
//
// The owner must not touch the bytes while a request that names the block is
// on its way: the module writes them on its own thread, under the registry's
// lock, before it answers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ObjectRegistry.h"

class CConfigBlock
{
public:
    // A zeroed block of size bytes.
    explicit CConfigBlock(size_t size) : m_bytes(size, 0) {}
    CConfigBlock(const CConfigBlock&) = delete;
    CConfigBlock& operator=(const CConfigBlock&) = delete;

    size_t Size() const { return m_bytes.size(); }
    uint8_t* Data() { return m_bytes.data(); }
    const uint8_t* Data() const { return m_bytes.data(); }

    // The block as a record of type T; null when the block is smaller.
    template <class T> T* As() { return m_bytes.size() >= sizeof(T) ? reinterpret_cast<T*>(m_bytes.data()) : nullptr; }

    // The key as it travels in word 8.
    int32_t KeyWord() const { return m_key.Word(); }

private:
    std::vector<uint8_t> m_bytes;
    // Last: the block is complete before it can be found, and is unregistered
    // (waiting for a module that writes it) before its bytes go.
    CRegistryKey<CConfigBlock> m_key{this};
};
