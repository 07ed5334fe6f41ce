// A device library in Wrenlib's place for Merlin's fault tests: it logs in
// anything, opens live streams whose data handler cannot be set, keeps a
// journal of the calls the adapter makes, and fires device messages with
// whatever buffer a test hands it.

#include "standins/Wrenlib/WrenlibApi.h"

#include <cstring>
#include <mutex>
#include <string>

// C linkage keeps the plain name and default visibility exports it, so the function can be looked
// up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards the journal and the callback pair below.
std::mutex g_mu;
std::string g_journal;
WREN_MessageCallback g_message = nullptr;
void* g_messageUser = nullptr;

// Each entry ends in a semicolon: a login and a logout read "login;logout;". It takes g_mu, which
// is not recursive, so it must not be called with the lock held.
void note(const std::string& what)
{
    std::lock_guard<std::mutex> l(g_mu);
    g_journal += what + ";";
}

// Succeeds for whatever address and account it is given, with login handle 5 and a zeroed record
// that shows four channels.
int32_t W_Login(const char*, uint16_t, const char*, const char*, WREN_DEVICEINFO* info, int32_t* error, int32_t,
                int32_t)
{
    note("login");
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->deviceType = 1;
        info->chanNum = 4;
    }
    if (error)
        *error = 0;
    return 5;
}
int32_t W_Logout(int32_t) { note("logout"); return 1; }
// Notes which state was asked for and fails with 0, leaving the caller's buffer and length
// untouched.
int32_t W_QueryState(int32_t, int32_t state, void*, uint32_t, uint32_t*, int32_t)
{
    note("state " + std::to_string(state));
    return 0;
}
int32_t W_Listen(int32_t) { return 1; }
// The handle is 77 for every channel, so the matching stop reads "stop 77" in the journal.
int32_t W_RealPlay(int32_t, int32_t channel, void*, int32_t kind, int32_t)
{
    note("live " + std::to_string(channel) + " kind " + std::to_string(kind));
    return 77;
}
// Returns 0 after W_RealPlay has already handed out a stream, which leaves the adapter with an
// open stream and no data handler.
int32_t W_SetRealData(int32_t, WREN_RealDataCallback, void*) { note("handler refused"); return 0; }
int32_t W_StopRealPlay(int32_t h) { note("stop " + std::to_string(h)); return 1; }
int32_t W_SetMessage(WREN_MessageCallback cb, void* user)
{
    // Both values change under one lock, so FakeWren_Fire cannot pair a new callback with an old
    // user pointer.
    std::lock_guard<std::mutex> l(g_mu);
    g_message = cb;
    g_messageUser = user;
    return 1;
}
int32_t W_SetDisconnect(WREN_DisconnectCallback, void*) { return 1; }
int32_t W_SetParams(const WREN_CONNECT_PARAMS*) { return 1; }
// Reading a configuration fails with 0, while W_SetConfig below succeeds; both leave the command
// number in the journal.
int32_t W_GetConfig(int32_t, uint32_t command, int32_t, void*, uint32_t, uint32_t*, int32_t, const void*, uint32_t)
{
    note("get " + std::to_string(command));
    return 0;
}
int32_t W_SetConfig(int32_t, uint32_t command, int32_t, const void*, uint32_t, int32_t)
{
    note("set " + std::to_string(command));
    return 1;
}
int32_t W_Ptz(int32_t, int32_t, int32_t command, uint8_t, uint8_t, uint8_t, uint8_t)
{
    note("ptz " + std::to_string(command));
    return 1;
}
int32_t W_Cleanup() { return 1; }
uint32_t W_LastError() { return 0; }

} // namespace

FAKE_EXPORT void* Wrenlib_Ordinal(int32_t n)
{
    switch (n) {
    case WREN_ORD_LOGIN: return reinterpret_cast<void*>(&W_Login);
    case WREN_ORD_LOGOUT: return reinterpret_cast<void*>(&W_Logout);
    case WREN_ORD_QUERY_STATE: return reinterpret_cast<void*>(&W_QueryState);
    // Start and stop share one function, which answers 1 and leaves no journal entry.
    case WREN_ORD_START_LISTEN: return reinterpret_cast<void*>(&W_Listen);
    case WREN_ORD_STOP_LISTEN: return reinterpret_cast<void*>(&W_Listen);
    case WREN_ORD_REAL_PLAY: return reinterpret_cast<void*>(&W_RealPlay);
    case WREN_ORD_REAL_DATA_CALLBACK: return reinterpret_cast<void*>(&W_SetRealData);
    case WREN_ORD_STOP_REAL_PLAY: return reinterpret_cast<void*>(&W_StopRealPlay);
    case WREN_ORD_MESSAGE_CALLBACK: return reinterpret_cast<void*>(&W_SetMessage);
    case WREN_ORD_DISCONNECT_CALLBACK: return reinterpret_cast<void*>(&W_SetDisconnect);
    case WREN_ORD_CONNECT_PARAMS: return reinterpret_cast<void*>(&W_SetParams);
    case WREN_ORD_GET_CONFIG: return reinterpret_cast<void*>(&W_GetConfig);
    case WREN_ORD_SET_CONFIG: return reinterpret_cast<void*>(&W_SetConfig);
    case WREN_ORD_PTZ: return reinterpret_cast<void*>(&W_Ptz);
    case WREN_ORD_CLEANUP: return reinterpret_cast<void*>(&W_Cleanup);
    case WREN_ORD_LAST_ERROR: return reinterpret_cast<void*>(&W_LastError);
    default: return nullptr;
    }
}

FAKE_EXPORT int32_t SDK_SearchDevices(char*, int32_t, int32_t* returned, int32_t)
{
    // Reports success in neither form: no devices counted and a return of 0.
    if (returned)
        *returned = 0;
    return 0;
}

// The journal so far, and a fresh one.
FAKE_EXPORT const char* FakeWren_TakeJournal()
{
    // Keeps the returned text alive after the lock is released. The pointer holds until the same
    // thread calls again.
    static thread_local std::string copy;
    std::lock_guard<std::mutex> l(g_mu);
    // The swap puts this thread's previous text into g_journal, so the clear after it is needed to
    // start empty.
    copy.swap(g_journal);
    g_journal.clear();
    return copy.c_str();
}

// A device message with the given buffer, on the caller's thread.
FAKE_EXPORT void FakeWren_Fire(int32_t command, int32_t login, const char* buffer, uint32_t length)
{
    WREN_MessageCallback cb;
    void* user;
    {
        // Only the copy is made under the lock. A callback that calls back into this library
        // reaches note(), which would deadlock if g_mu were still held.
        std::lock_guard<std::mutex> l(g_mu);
        cb = g_message;
        user = g_messageUser;
    }
    if (cb)
        cb(command, login, buffer, length, "127.0.0.1", 1, user);
}
