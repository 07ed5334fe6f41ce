#pragma once
// What every vendor stand-in keeps of its sessions and their handles, in one
// place:
//
// - ReaderScope<Session> marks the thread as the reader of a session while
//   one of its callbacks runs: a request made from there cannot wait for its
//   own answer, which only this thread could read;
// - HandleNumbers hands out the numbers of logins and handles;
// - enterHandle, takeHandle and withHandle keep a session's handles and the
//   library's handle -> login table in step.
//
// The handle functions expect a Session with
//     std::recursive_mutex cbMu;                 // held while a stream callback runs
//     std::map<int32_t, Handle> handles;         // under cbMu
//     std::map<uint32_t, int32_t> byDevId;       // the device's id -> handle, under cbMu
// and a Handle with `devId` (and `onDevice`, when a handle may have no
// stream on the device). The library's mutex guards its `sessions`
// (login -> session) and `owners` (handle -> login) maps. Lock order: a
// session's cbMu before the library's mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "standins/simlink/Lookup.h"

namespace simlink {

template <class Session>
class ReaderScope
{
public:
    explicit ReaderScope(const Session* s) : m_prev(t_current) { t_current = s; }
    ~ReaderScope() { t_current = m_prev; }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

    // True on the reader thread of `s`, inside one of its callbacks.
    static bool isReaderOf(const Session* s) { return s && t_current == s; }
    // True inside a callback of any session of this kind.
    static bool onReader() { return t_current != nullptr; }

private:
    static inline thread_local const Session* t_current = nullptr;
    const Session* m_prev;
};

// Numbers of logins and handles: first, first + 1, ... up to just below
// 0x7FFFFFF0, then from first again. Under the library's mutex.
class HandleNumbers
{
public:
    explicit HandleNumbers(int32_t first = 1) : m_first(first), m_next(first) {}

    int32_t next()
    {
        const int32_t h = m_next++;
        if (m_next >= 0x7FFFFFF0)
            m_next = m_first;
        return h;
    }

private:
    int32_t m_first;
    int32_t m_next;
};

namespace detail {
// Whether a handle has a stream on the device (its devId names it).
template <class H>
auto onDevice(const H& h, int) -> decltype(bool(h.onDevice))
{
    return h.onDevice;
}
template <class H>
bool onDevice(const H&, long)
{
    return true;
}
} // namespace detail

// Enters `h` in session `s` and the library under a new number (to
// *handle); false when the session has left the library meanwhile (nothing
// is entered then).
template <class Session, class Handle, class Sessions, class Owners>
bool enterHandle(std::mutex& mu, const Sessions& sessions, Owners& owners, HandleNumbers& numbers,
                 const std::shared_ptr<Session>& s, const Handle& h, int32_t* handle)
{
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    std::lock_guard<std::mutex> l(mu);
    if (!sessions.count(s->login))
        return false;
    *handle = numbers.next();
    s->handles[*handle] = h;
    if (detail::onDevice(h, 0))
        s->byDevId[h.devId] = *handle;
    owners[*handle] = s->login;
    return true;
}

// Takes the handle out of its session and the library when `accept` takes
// it: a copy goes to *out, and no callback runs for it after this returns (a
// stop from inside its own callback re-enters cbMu). The session, or null.
template <class Sessions, class Owners, class Accept, class Handle>
typename Sessions::mapped_type takeHandle(std::mutex& mu, const Sessions& sessions, Owners& owners, int32_t handle,
                                          Accept accept, Handle* out)
{
    auto s = findOwnerLocked(mu, owners, sessions, handle);
    if (!s)
        return nullptr;
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    auto it = s->handles.find(handle);
    if (it == s->handles.end() || !accept(it->second))
        return nullptr;
    *out = it->second;
    if (detail::onDevice(it->second, 0))
        s->byDevId.erase(it->second.devId);
    s->handles.erase(it);
    std::lock_guard<std::mutex> l(mu);
    owners.erase(handle);
    return s;
}

// Runs f(session, handle) under the session's cbMu when `accept` takes the
// handle and returns what f returns; else what missing() returns. *session
// (when given) gets the session f ran for.
template <class Sessions, class Owners, class Accept, class F, class Missing>
auto withHandle(std::mutex& mu, const Sessions& sessions, const Owners& owners, int32_t handle, Accept accept, F f,
                Missing missing, typename Sessions::mapped_type* session = nullptr) -> decltype(missing())
{
    auto s = findOwnerLocked(mu, owners, sessions, handle);
    if (!s)
        return missing();
    std::lock_guard<std::recursive_mutex> cl(s->cbMu);
    auto it = s->handles.find(handle);
    if (it == s->handles.end() || !accept(it->second))
        return missing();
    if (session)
        *session = s;
    return f(*s, it->second);
}

// The handle that device stream `devId` of session `s` feeds: its number and
// entry, or {0, nullptr}. Under s.cbMu.
template <class Session>
auto streamHandle(Session& s, uint32_t devId) -> std::pair<int32_t, typename decltype(s.handles)::mapped_type*>
{
    auto id = s.byDevId.find(devId);
    if (id == s.byDevId.end())
        return {0, nullptr};
    auto it = s.handles.find(id->second);
    if (it == s.handles.end())
        return {0, nullptr};
    return {it->first, &it->second};
}

} // namespace simlink
