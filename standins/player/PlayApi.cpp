// The exported C functions: a table of numbered ports, each a PlayerPort.
// Every export runs its body under a guard: no exception reaches the caller.

#include "standins/player/PlayApi.h"

#include "standins/player/AudioEngine.h"
#include "standins/player/PlayerPort.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using player::PlayerPort;

namespace {

// Maps port numbers to shared port objects. A call takes its own shared pointer from get, so a
// port closed by another thread meanwhile lives until that call is done. m_mutex guards both
// arrays; slow work, such as a shutdown or a forEach body, runs after it is released.
class PortTable
{
public:
    std::shared_ptr<PlayerPort> get(int32_t port)
    {
        if (port < 0 || port >= PLAYAPI_MAX_PORTS)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ports[size_t(port)];
    }

    // Puts an opened port in place; false when the number is taken. The
    // port gets the decode-password callback registered for its number.
    bool insert(int32_t port, std::shared_ptr<PlayerPort> p)
    {
        if (port < 0 || port >= PLAYAPI_MAX_PORTS)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the same lock as the store below, so two opens racing for one number cannot
        // both succeed.
        if (m_ports[size_t(port)])
            return false;
        const PasswordRegistration& r = m_passwords[size_t(port)];
        // Done before other threads can find the port. The port takes its own mutex inside, so the
        // order is table lock first, then port lock.
        p->setPasswordCallback(r.callback, r.user);
        m_ports[size_t(port)] = std::move(p);
        return true;
    }

    // The decode-password callback belongs to the port number: it is kept
    // across opening and closing, and the open port (if any) gets it now.
    bool setPasswordCallback(int32_t port, PlayApiDecodePasswordCallback callback, void* user)
    {
        if (port < 0 || port >= PLAYAPI_MAX_PORTS)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_passwords[size_t(port)] = PasswordRegistration{callback, user};
        if (auto& p = m_ports[size_t(port)])
            p->setPasswordCallback(callback, user);
        return true;
    }

    // Removes the port from its slot and hands it to the caller; null when the slot was empty or
    // the number is out of range.
    std::shared_ptr<PlayerPort> take(int32_t port)
    {
        if (port < 0 || port >= PLAYAPI_MAX_PORTS)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moving from the slot leaves it null, so the number can be opened again at once, even
        // while the caller is still shutting the old port down.
        return std::move(m_ports[size_t(port)]);
    }

    template <typename F> void forEach(F f)
    {
        // The copied pointers keep the ports alive, and calling f without the table lock lets
        // other exports go on meanwhile. A port opened after the copy is not visited.
        std::array<std::shared_ptr<PlayerPort>, PLAYAPI_MAX_PORTS> copy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            copy = m_ports;
        }
        for (auto& p : copy)
            if (p)
                f(*p);
    }

    ~PortTable()
    {
        // Library unload: every port ends, then the threads that were left
        // to end on their own, then the audio thread.
        for (int i = 0; i < PLAYAPI_MAX_PORTS; ++i)
            if (auto p = take(i))
                p->shutdown();
        // Waits at most 200 times 10 ms, about two seconds, so a callback that does not return
        // cannot hold up the unload for ever.
        for (int i = 0; i < 200 && PlayerPort::detachedRunning.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Comes last because ports close their outputs through the engine while they shut down.
        player::AudioEngine::instance().shutdown();
    }

private:
    struct PasswordRegistration {
        PlayApiDecodePasswordCallback callback = nullptr;
        void* user = nullptr;
    };

    std::mutex m_mutex;
    std::array<std::shared_ptr<PlayerPort>, PLAYAPI_MAX_PORTS> m_ports;
    std::array<PasswordRegistration, PLAYAPI_MAX_PORTS> m_passwords;
};

// The static is built once, on first use, even when threads race for it; its destruction is what
// runs ~PortTable.
PortTable& ports()
{
    static PortTable table;
    return table;
}

// Closes a stream or a file port, whichever wantFile names; a port of the other kind stays open
// and the call fails.
bool closePort(int32_t port, bool wantFile)
{
    auto p = ports().get(port);
    if (!p || p->isFile() != wantFile)
        return false;
    // Two closes may both pass the check above, but take gives the port to one of them; the other
    // gets null and returns false.
    p = ports().take(port);
    if (!p)
        return false;
    // The port is already out of the table, so waiting here for its thread, up to the stop
    // timeout, holds up no call for other ports.
    p->shutdown();
    return true;
}

// No exception leaves an export: the call returns its failure value and one
// line goes to the standard error.
void reportEscaped(const char* name, const char* what) noexcept
{
    std::fprintf(stderr, "%s: call refused after an internal failure: %s\n", name, what ? what : "unknown exception");
}

// Runs body and returns its result, or failure after an exception. The catch-all is needed because
// an exception leaving a noexcept function ends the process. A plain false from body is an
// ordinary refusal and prints nothing.
template <class R, class Body>
R guard(const char* name, R failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        reportEscaped(name, e.what());
    } catch (...) {
        reportEscaped(name, nullptr);
    }
    return failure;
}

template <class Body>
void guardVoid(const char* name, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        reportEscaped(name, e.what());
    } catch (...) {
        reportEscaped(name, nullptr);
    }
}

// Building a std::string from a null pointer is not allowed, so null becomes an empty path, which
// catchPicture and startRecord refuse.
std::string pathOf(const char* path)
{
    return path ? std::string(path) : std::string();
}

} // namespace

extern "C" {

bool PlayApi_InitDDraw(intptr_t)
{
    return guard("PlayApi_InitDDraw", false, [&]() -> bool {
        // Pictures reach the program through the display callback; there is no
        // drawing surface to set up.
        return true;
    });
}

bool PlayApi_SetStreamOpenMode(int32_t port, int32_t mode)
{
    return guard("PlayApi_SetStreamOpenMode", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setStreamMode(mode);
    });
}

// Opens in live mode without a display callback; the header arguments are not looked at. A display
// can be set later with PlayApi_SetDisplayCallBack.
bool PlayApi_OpenStream(int32_t port, const char*, int32_t, int32_t bufferSize)
{
    return guard("PlayApi_OpenStream", false, [&]() -> bool {
        // Zero is allowed and picks the default size. A negative value has to be stopped here: as
        // a size_t, -1 would be the largest number and end up as the 64 MiB maximum.
        if (bufferSize < 0)
            return false;
        auto p = std::make_shared<PlayerPort>(port);
        // The port goes into the table only once it is open, so no other call finds it half set
        // up. If the number is taken or out of range, the new port is destroyed on return.
        return p->openStream(size_t(bufferSize), PLAYAPI_STREAM_REALTIME, nullptr, nullptr)
            && ports().insert(port, p);
    });
}

bool PlayApi_OpenStreamEx(int32_t port, int32_t bufferSize, int32_t mode,
                          PlayApiDisplayCallback display, int32_t, void* user)
{
    return guard("PlayApi_OpenStreamEx", false, [&]() -> bool {
        if (bufferSize < 0)
            return false;
        auto p = std::make_shared<PlayerPort>(port);
        return p->openStream(size_t(bufferSize), mode, display, user) && ports().insert(port, p);
    });
}

bool PlayApi_CloseStream(int32_t port)
{
    return guard("PlayApi_CloseStream", false, [&]() -> bool {
        return closePort(port, false);
    });
}

bool PlayApi_OpenFileEx(int32_t port, const char* path, PlayApiFileRefCallback fileRef,
                        PlayApiDisplayCallback display, void* user)
{
    return guard("PlayApi_OpenFileEx", false, [&]() -> bool {
        // The number is checked before the file is opened, so a taken port costs no disk access.
        // insert checks again, because another thread may have taken the number in between.
        if (!path || !*path || port < 0 || port >= PLAYAPI_MAX_PORTS || ports().get(port))
            return false;
        auto p = std::make_shared<PlayerPort>(port);
        return p->openFile(path, fileRef, display, user) && ports().insert(port, p);
    });
}

bool PlayApi_OpenFile(int32_t port, const char* path)
{
    return guard("PlayApi_OpenFile", false, [&]() -> bool {
        return PlayApi_OpenFileEx(port, path, nullptr, nullptr, nullptr);
    });
}

bool PlayApi_CloseFile(int32_t port)
{
    return guard("PlayApi_CloseFile", false, [&]() -> bool {
        return closePort(port, true);
    });
}

bool PlayApi_StartPlay(int32_t port, intptr_t)
{
    return guard("PlayApi_StartPlay", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->startPlay();
    });
}

bool PlayApi_StopPlay(int32_t port)
{
    return guard("PlayApi_StopPlay", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->stopPlay();
    });
}

// False means that none of the bytes were taken, so the caller can offer the same block again. On
// a playing port in recorded mode the call can block for about 200 ms while it waits for room.
bool PlayApi_InputData(int32_t port, const char* data, int32_t length, int32_t)
{
    return guard("PlayApi_InputData", false, [&]() -> bool {
        // A negative length would turn into a huge size_t. Null data is refused further down, in
        // PlayerPort::inputData.
        if (length <= 0)
            return false;
        auto p = ports().get(port);
        return p && p->inputData(reinterpret_cast<const uint8_t*>(data), size_t(length));
    });
}

bool PlayApi_PlayPause(int32_t port, int32_t pause)
{
    return guard("PlayApi_PlayPause", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->pause(pause != 0);
    });
}

// Each call doubles the speed, up to 16 times normal; a further call fails.
bool PlayApi_PlayFast(int32_t port)
{
    return guard("PlayApi_PlayFast", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->fast();
    });
}

bool PlayApi_PlaySlow(int32_t port)
{
    return guard("PlayApi_PlaySlow", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->slow();
    });
}

// Pauses the port as well, so normal playing resumes only with PlayApi_PlayPause and 0, or after a
// stop and a new start.
bool PlayApi_PlayOneByOneForhead(int32_t port)
{
    return guard("PlayApi_PlayOneByOneForhead", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->stepForward();
    });
}

bool PlayApi_PlayOneByOneBack(int32_t port)
{
    return guard("PlayApi_PlayOneByOneBack", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->stepBack();
    });
}

// A result of 0 can mean the start of a file, a stream or a port that is not open; the three are
// not told apart.
float PlayApi_GetPlayPos(int32_t port)
{
    return guard("PlayApi_GetPlayPos", 0.0f, [&]() -> float {
        auto p = ports().get(port);
        return p ? p->position() : 0.0f;
    });
}

// On a file, moves to a fraction from 0 to 1. On a stream the value is ignored and the held bytes
// are thrown away.
bool PlayApi_SetPlayPos(int32_t port, float position)
{
    return guard("PlayApi_SetPlayPos", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setPosition(position);
    });
}

bool PlayApi_PlaySound(int32_t port)
{
    return guard("PlayApi_PlaySound", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->playSound();
    });
}

bool PlayApi_StopSoundShare(int32_t port)
{
    return guard("PlayApi_StopSoundShare", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->stopSound();
    });
}

// Succeeds even when no port is open or none has sound.
bool PlayApi_StopSound(void)
{
    return guard("PlayApi_StopSound", false, [&]() -> bool {
        ports().forEach([](PlayerPort& p) { p.stopSound(); });
        return true;
    });
}

bool PlayApi_OpenAudioRecord(PlayApiCaptureCallback callback, int32_t bitsPerSample,
                             int32_t sampleRate, int32_t blockSize, int32_t, void* user)
{
    return guard("PlayApi_OpenAudioRecord", false, [&]() -> bool {
        return player::AudioEngine::instance().openCapture(callback, bitsPerSample, sampleRate, blockSize,
                                                           user);
    });
}

bool PlayApi_CloseAudioRecord(void)
{
    return guard("PlayApi_CloseAudioRecord", false, [&]() -> bool {
        return player::AudioEngine::instance().closeCapture();
    });
}

bool PlayApi_SetDisplayCallBack(int32_t port, PlayApiDisplayCallback display, void* user)
{
    return guard("PlayApi_SetDisplayCallBack", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setDisplayCallback(display, user);
    });
}

bool PlayApi_CatchPic(int32_t port, const char* path, int32_t pictureType)
{
    return guard("PlayApi_CatchPic", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->catchPicture(pathOf(path), pictureType);
    });
}

bool PlayApi_SetColor(int32_t port, int32_t, int32_t brightness, int32_t contrast,
                      int32_t saturation, int32_t hue)
{
    return guard("PlayApi_SetColor", false, [&]() -> bool {
        auto p = ports().get(port);
        player::ColorValues v;
        v.brightness = brightness;
        v.contrast = contrast;
        v.saturation = saturation;
        v.hue = hue;
        return p && p->setColor(v);
    });
}

bool PlayApi_GetColor(int32_t port, int32_t, int32_t* brightness, int32_t* contrast,
                      int32_t* saturation, int32_t* hue)
{
    return guard("PlayApi_GetColor", false, [&]() -> bool {
        auto p = ports().get(port);
        if (!p || !brightness || !contrast || !saturation || !hue)
            return false;
        // One copy taken under the port's lock, so the four values belong together even when
        // another thread is setting them.
        const player::ColorValues v = p->color();
        *brightness = v.brightness;
        *contrast = v.contrast;
        *saturation = v.saturation;
        *hue = v.hue;
        return true;
    });
}

int32_t PlayApi_GetBufferValue(int32_t port, int32_t kind)
{
    return guard("PlayApi_GetBufferValue", int32_t(0), [&]() -> int32_t {
        auto p = ports().get(port);
        return p ? p->bufferValue(kind) : 0;
    });
}

int32_t PlayApi_GetSourceBufferRemain(int32_t port)
{
    return guard("PlayApi_GetSourceBufferRemain", int32_t(0), [&]() -> int32_t {
        auto p = ports().get(port);
        return p ? p->bufferValue(PLAYAPI_BUF_SOURCE) : 0;
    });
}

bool PlayApi_ResetBuffer(int32_t port, int32_t kind)
{
    return guard("PlayApi_ResetBuffer", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->resetBuffer(kind);
    });
}

bool PlayApi_ResetSourceBuffer(int32_t port)
{
    return guard("PlayApi_ResetSourceBuffer", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->resetBuffer(PLAYAPI_BUF_SOURCE);
    });
}

bool PlayApi_RefreshPlay(int32_t port)
{
    return guard("PlayApi_RefreshPlay", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->refresh();
    });
}

bool PlayApi_QueryInfo(int32_t port, int32_t kind, char* buffer, int32_t length, int32_t* written)
{
    return guard("PlayApi_QueryInfo", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->queryInfo(kind, buffer, length, written);
    });
}

bool PlayApi_StartDataRecord(int32_t port, const char* path, int32_t recordType)
{
    return guard("PlayApi_StartDataRecord", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->startRecord(pathOf(path), recordType);
    });
}

bool PlayApi_StopDataRecord(int32_t port)
{
    return guard("PlayApi_StopDataRecord", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->stopRecord();
    });
}

// The worker reads this once as it starts, so it has to be set before PlayApi_StartPlay for the
// call to be certain.
bool PlayApi_SetFileRefCallBack(int32_t port, PlayApiFileRefCallback callback, void* user)
{
    return guard("PlayApi_SetFileRefCallBack", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setFileRefCallback(callback, user);
    });
}

// May be set after the file has ended: an end not yet reported is then reported from the worker
// thread.
bool PlayApi_SetFileEndCallBack(int32_t port, PlayApiFileEndCallback callback, void* user)
{
    return guard("PlayApi_SetFileEndCallBack", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setFileEndCallback(callback, user);
    });
}

bool PlayApi_SetVolume(int32_t port, int32_t volume)
{
    return guard("PlayApi_SetVolume", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setVolume(volume);
    });
}

int32_t PlayApi_GetVolume(int32_t port)
{
    return guard("PlayApi_GetVolume", int32_t(0), [&]() -> int32_t {
        auto p = ports().get(port);
        return p ? p->volume() : 0;
    });
}

bool PlayApi_SetDisplayBuf(int32_t port, int32_t count)
{
    return guard("PlayApi_SetDisplayBuf", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setDisplayBufferCount(count);
    });
}

bool PlayApi_SetParam(int32_t port, int32_t kind, const void* value)
{
    return guard("PlayApi_SetParam", false, [&]() -> bool {
        auto p = ports().get(port);
        return p && p->setParam(kind, value);
    });
}

// Unlike the other setters, this needs no open port; the number only has to be in range.
bool PlayApi_SetNeedDecodePasswordCallbackFun(int32_t port, PlayApiDecodePasswordCallback callback,
                                              void* user)
{
    return guard("PlayApi_SetNeedDecodePasswordCallbackFun", false, [&]() -> bool {
        return ports().setPasswordCallback(port, callback, user);
    });
}

} // extern "C"
