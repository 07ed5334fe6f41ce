#pragma once
// Small concurrency primitives of the search library: a read-write mutex made
// of two critical sections, its scoped guard and the reference-count base.
//
// A critical section entered with affine == true belongs to the entering
// thread and may be entered again by it (recursive). Entered with
// affine == false it belongs to no thread: any thread may leave it, and a
// second entry by the same thread waits like any other thread. That is what
// lets the last reader of a group release the writer section that the first
// reader, possibly on another thread, took for the whole group.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace RavnTools {

class CCriticalSection
{
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter(bool affine = true);
    void Leave();

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
    std::thread::id m_owner;   // default id: owned by no thread
    int m_depth = 0;
};

class CReadWriteMutex
{
public:
    CReadWriteMutex();
    virtual ~CReadWriteMutex();
    CReadWriteMutex(const CReadWriteMutex&) = delete;
    CReadWriteMutex& operator=(const CReadWriteMutex&) = delete;

    virtual void UnlockShared();
    virtual void LockShared(bool affine);
    virtual void LockExclusive(bool affine);
    virtual void UnlockExclusive();

private:
    int32_t m_readers = 0;
    CCriticalSection* m_guard;
    CCriticalSection* m_writer;
    // Passed by every new reader and held by a writer while it waits, so
    // that a stream of overlapping readers cannot keep a writer out for ever.
    CCriticalSection* m_turnstile;
};

class CReadWriteMutexLock
{
public:
    CReadWriteMutexLock(CReadWriteMutex* mutex, bool exclusive, bool lockNow = true, bool affine = true);
    virtual ~CReadWriteMutexLock();
    CReadWriteMutexLock(const CReadWriteMutexLock&) = delete;
    CReadWriteMutexLock& operator=(const CReadWriteMutexLock&) = delete;

    virtual void Relock();
    virtual void Lock(bool exclusive);
    virtual void Unlock();

    bool IsLocked() const { return m_locked; }

private:
    CReadWriteMutex* m_mutex;
    bool m_exclusive;
    bool m_locked;
};

// Base of objects shared between threads. The count starts at 0; the holder
// that drops the last reference deletes the object.
class IReferable
{
public:
    IReferable();
    virtual ~IReferable();
    IReferable(const IReferable&) = delete;
    IReferable& operator=(const IReferable&) = delete;

    int32_t AddRef();
    int32_t Release();
    int32_t RefCount() const;

private:
    std::atomic<int32_t>* m_refCount;
};

} // namespace RavnTools
