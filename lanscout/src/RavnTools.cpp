/*
 * Implements the locks and the shared reference count. In CReadWriteMutex, m_guard protects the
 * reader count, while m_writer is held either by one writer or by the readers as a group. Both
 * kinds pass m_turnstile first.
 */
#include "RavnTools.h"

namespace RavnTools {

void CCriticalSection::Enter(bool affine)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    // An entry that is not affine stores the default id, which matches no running thread, so a
    // repeated entry waits below.
    if (m_held && m_owner == self) {
        ++m_depth;
        return;
    }
    m_free.wait(lock, [this] { return !m_held; });
    m_held = true;
    m_depth = 1;
    m_owner = affine ? self : std::thread::id();
}

void CCriticalSection::Leave()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_held)
        return;
    if (--m_depth > 0)
        return;
    m_held = false;
    m_owner = std::thread::id();
    m_free.notify_one();
}

CReadWriteMutex::CReadWriteMutex()
    : m_guard(new CCriticalSection)
    , m_writer(new CCriticalSection)
    , m_turnstile(new CCriticalSection)
{
}

CReadWriteMutex::~CReadWriteMutex()
{
    delete m_writer;
    delete m_guard;
    delete m_turnstile;
}

void CReadWriteMutex::LockShared(bool affine)
{
    // Blocks while a writer is waiting. A thread must therefore not take the shared lock twice: a
    // writer arriving in between would wait for the first hold while the second waits here.
    m_turnstile->Enter(true);
    m_turnstile->Leave();
    m_guard->Enter(affine);
    if (m_readers++ == 0)
        m_writer->Enter(affine);
    m_guard->Leave();
}

void CReadWriteMutex::UnlockShared()
{
    m_guard->Enter(false);
    if (m_readers > 0 && --m_readers == 0)
        m_writer->Leave();
    m_guard->Leave();
}

void CReadWriteMutex::LockExclusive(bool affine)
{
    // Kept until m_writer is obtained: readers already inside drain while new ones queue here.
    m_turnstile->Enter(true);
    m_writer->Enter(affine);
    m_turnstile->Leave();
}

void CReadWriteMutex::UnlockExclusive()
{
    m_writer->Leave();
}

CReadWriteMutexLock::CReadWriteMutexLock(CReadWriteMutex* mutex, bool exclusive, bool lockNow, bool affine)
    : m_mutex(mutex)
    , m_exclusive(exclusive)
    , m_locked(lockNow)
{
    if (lockNow) {
        if (exclusive)
            m_mutex->LockExclusive(affine);
        else
            m_mutex->LockShared(affine);
    }
}

CReadWriteMutexLock::~CReadWriteMutexLock()
{
    if (m_locked)
        Unlock();
}

void CReadWriteMutexLock::Relock()
{
    Lock(m_exclusive);
}

void CReadWriteMutexLock::Lock(bool exclusive)
{
    // Unlock picks its release call from this value, so it must match the mode taken.
    m_exclusive = exclusive;
    if (exclusive)
        m_mutex->LockExclusive(true);
    else
        m_mutex->LockShared(true);
    m_locked = true;
}

void CReadWriteMutexLock::Unlock()
{
    if (m_exclusive)
        m_mutex->UnlockExclusive();
    else
        m_mutex->UnlockShared();
    m_locked = false;
}

IReferable::IReferable()
    : m_refCount(new std::atomic<int32_t>(0))
{
}

IReferable::~IReferable()
{
    delete m_refCount;
}

int32_t IReferable::AddRef()
{
    return m_refCount->fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t IReferable::Release()
{
    // The count is kept in a local because the object may be gone on return. Release without an
    // earlier AddRef gives -1 and deletes nothing.
    const int32_t left = m_refCount->fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

int32_t IReferable::RefCount() const
{
    return m_refCount->load(std::memory_order_acquire);
}

} // namespace RavnTools
