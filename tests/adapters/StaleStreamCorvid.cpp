// A stand-in for the device network library that keeps delivering to a stream
// after it was stopped or its login ended, as a frame already on its way would.
// FakeCorvid_Deliver lets the test push one frame to any stream handle,
// FakeCorvid_DeliverUnit any bytes at all.

#include "standins/Corvid/CorvidApi.h"

#include <mutex>

namespace {

std::mutex g_mu;
corvid::LiveDataCallback g_cb = nullptr;
void* g_user = nullptr;
int32_t g_nextStream = 7;

int32_t openLive(int32_t login, const corvid::LiveRequest*, int32_t)
{
    std::lock_guard<std::mutex> l(g_mu);
    return login ? g_nextStream++ : 0;
}
int32_t stopLive(int32_t) { return 1; }
int32_t setDataCallback(int32_t, corvid::LiveDataCallback cb, void* user)
{
    std::lock_guard<std::mutex> l(g_mu);
    g_cb = cb;
    g_user = user;
    return 1;
}
// Says yes but keeps the callback: a late frame can still reach the adapter.
int32_t clearDataCallback(int32_t, corvid::LiveDataCallback, void*) { return 1; }
int32_t logout(int32_t) { return 1; }
int32_t lastError() { return 0; }

} // namespace

extern "C" __attribute__((visibility("default"))) void* Corvid_Ordinal(int32_t ordinal)
{
    switch (ordinal) {
    case corvid::ORD_OPEN_LIVE: return reinterpret_cast<void*>(&openLive);
    case corvid::ORD_STOP_LIVE: return reinterpret_cast<void*>(&stopLive);
    case corvid::ORD_SET_DATA_CALLBACK: return reinterpret_cast<void*>(&setDataCallback);
    case corvid::ORD_CLEAR_DATA_CALLBACK: return reinterpret_cast<void*>(&clearDataCallback);
    case corvid::ORD_LOGOUT: return reinterpret_cast<void*>(&logout);
    case corvid::ORD_LAST_ERROR: return reinterpret_cast<void*>(&lastError);
    default: return nullptr;
    }
}

// Hands one video frame for the stream handle to the callback last set.
extern "C" __attribute__((visibility("default"))) void FakeCorvid_Deliver(int32_t stream)
{
    corvid::LiveDataCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> l(g_mu);
        cb = g_cb;
        user = g_user;
    }
    // One whole video unit: its header with an empty payload.
    static const char bytes[8] = {0, 0, 1, char(0xFC), 0, 0, 0, 0};
    const corvid::FrameInfo frame{1, bytes, int32_t(sizeof bytes)};
    if (cb)
        cb(stream, &frame, user);
}

// Hands any unit of data, as a device would send it, to the callback last set.
extern "C" __attribute__((visibility("default"))) void FakeCorvid_DeliverUnit(int32_t stream, int32_t dataType,
                                                                              const char* data, int32_t length)
{
    corvid::LiveDataCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> l(g_mu);
        cb = g_cb;
        user = g_user;
    }
    const corvid::FrameInfo frame{dataType, data, length};
    if (cb)
        cb(stream, &frame, user);
}
