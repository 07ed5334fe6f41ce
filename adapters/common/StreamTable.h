#pragma once
// CStreamTable: an adapter's table of stream records (handle -> record), for
// adapters whose device library calls back with the data of a stream.
//
// The table's lock is held only while a record is looked up, entered or
// taken out, never while the caller's callback runs. A callback holds its
// record through a reference (the record lives until the last one goes) and
// through the record's gate, so that a stop can wait for it:
//
//   data handler (library thread)       stop (caller's thread)
//   auto r = table.Enter(handle);       auto r = table.Take(handle);
//   if (r) { ...callback...;            if (r) r->gate.CloseAndWait(ms);
//            table.Leave(r); }          ...the record is no longer used...
//
// CloseAndWait waits until no callback of the record runs on another thread;
// one running on the stopping thread itself (a stop from inside the
// callback) is not waited for. The wait is bounded: a callback that never
// returns keeps its record alive, so nothing is freed under it, and the stop
// goes on after the bound.
//
// Thread rules: every member may be called from any thread.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CCallbackGate
{
public:
    // False once the gate is closed: no callback starts after a stop.
    bool Enter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false;
        m_inside.push_back(std::this_thread::get_id());
        return true;
    }
    void Leave()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_inside.begin(), m_inside.end(), std::this_thread::get_id());
        if (it != m_inside.end())
            m_inside.erase(it);
        m_cv.notify_all();
    }
    // Closes the gate and waits at most waitMs until no callback runs on
    // another thread. True when none does.
    bool CloseAndWait(unsigned waitMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_closed = true;
        const std::thread::id self = std::this_thread::get_id();
        return m_cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            return std::all_of(m_inside.begin(), m_inside.end(), [&](std::thread::id t) { return t == self; });
        });
    }
    bool Closed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_closed = false;
    std::vector<std::thread::id> m_inside;
};

// Record: any type with a member `CCallbackGate gate`.
template <class Record>
class CStreamTable
{
public:
    using Ptr = std::shared_ptr<Record>;

    // Enters the record under the handle; false when the handle is taken.
    bool Insert(int32_t handle, Ptr record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records.emplace(handle, std::move(record)).second;
    }
    // The record of a handle, entered through its gate; null when there is
    // none or it is being stopped. Every non-null result is given back with Leave.
    Ptr Enter(int32_t handle)
    {
        Ptr r;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_records.find(handle);
            if (it == m_records.end())
                return nullptr;
            r = it->second;
        }
        return r->gate.Enter() ? r : nullptr;
    }
    static void Leave(const Ptr& r)
    {
        if (r)
            r->gate.Leave();
    }
    // The record of a handle without entering it (null when none).
    Ptr Find(int32_t handle) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_records.find(handle);
        return it == m_records.end() ? nullptr : it->second;
    }
    // Takes the record out of the table (null when none); the caller then
    // closes its gate.
    Ptr Take(int32_t handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_records.find(handle);
        if (it == m_records.end())
            return nullptr;
        Ptr r = std::move(it->second);
        m_records.erase(it);
        return r;
    }
    // Takes every record out (for the adapter's end).
    std::vector<Ptr> TakeAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Ptr> out;
        for (auto& kv : m_records)
            out.push_back(std::move(kv.second));
        m_records.clear();
        return out;
    }
    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records.size();
    }

private:
    mutable std::mutex m_mutex;
    std::map<int32_t, Ptr> m_records;
};

// RAII for one entered record.
template <class Record>
class CEnteredRecord
{
public:
    CEnteredRecord(CStreamTable<Record>& table, int32_t handle) : m_r(table.Enter(handle)) {}
    ~CEnteredRecord() { CStreamTable<Record>::Leave(m_r); }
    CEnteredRecord(const CEnteredRecord&) = delete;
    CEnteredRecord& operator=(const CEnteredRecord&) = delete;
    Record* operator->() const { return m_r.get(); }
    explicit operator bool() const { return m_r != nullptr; }

private:
    typename CStreamTable<Record>::Ptr m_r;
};
