#pragma once
// The handle table of the Osprey adapter: every handle it gives the caller
// (login, live stream, playback, download) is one of its own numbers from
// 1000 to 1999, mapped to and from the device library's handle.
//
// Allocate takes the lowest free number; Bind enters the pair in both maps;
// Release frees the number and forgets the pair. All under one lock; any
// thread may call any member.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class COwnHandleTable
{
public:
    enum : int32_t { FIRST = 1000, SLOTS = 1000 };

    COwnHandleTable() : m_used(SLOTS, false) {}

    // The lowest free number, 0 when all are used.
    int32_t Allocate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int32_t i = 0; i < SLOTS; ++i)
            if (!m_used[size_t(i)]) {
                m_used[size_t(i)] = true;
                return FIRST + i;
            }
        return 0;
    }
    void Bind(int32_t vendor, int32_t own)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!isOwn(own) || !m_used[size_t(own - FIRST)])
            return;
        m_ownOf[vendor] = own;
        m_vendorOf[own] = vendor;
    }
    void Release(int32_t own)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!isOwn(own))
            return;
        m_used[size_t(own - FIRST)] = false;
        auto it = m_vendorOf.find(own);
        if (it != m_vendorOf.end()) {
            auto back = m_ownOf.find(it->second);
            if (back != m_ownOf.end() && back->second == own)
                m_ownOf.erase(back);
            m_vendorOf.erase(it);
        }
    }
    // -1 when the number is not bound.
    int32_t VendorOf(int32_t own) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_vendorOf.find(own);
        return it == m_vendorOf.end() ? -1 : it->second;
    }
    // -1 when the vendor handle is not bound.
    int32_t OwnOf(int32_t vendor) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_ownOf.find(vendor);
        return it == m_ownOf.end() ? -1 : it->second;
    }
    int32_t UsedCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int32_t n = 0;
        for (bool u : m_used)
            n += u ? 1 : 0;
        return n;
    }

private:
    static bool isOwn(int32_t own) { return own >= FIRST && own < FIRST + SLOTS; }

    mutable std::mutex m_mutex;
    std::vector<bool> m_used;
    std::map<int32_t, int32_t> m_ownOf;     // vendor -> own
    std::map<int32_t, int32_t> m_vendorOf;  // own -> vendor
};
