#pragma once
// Fixtures of the live module tests: the records the UI sends (words as the
// device and view handle fills them), the controls of the fixture adapter,
// a UI-side collector of what the logic layer reports, and a player run of
// a recorded file to its end.

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "core/DataManager.h"
#include "core/LogicMsg.h"
#include "device/PlaySdkInterface.h"
#include "device/SdkManager.h"
#include "device/SdkModule.h"
#include "standins/player/PlayApi.h"

namespace live {

inline LogicMsg Msg(int command, int kind, int device, int channel)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    m.SetWord(10, device);
    m.SetWord(4, channel);
    return m;
}

// 161: words 10 device, 4 channel, 5 stream type, 6 window kind, 8 and 9 the
// window's key, 12 window number, 13 switch allowed; 7 and 11 the capture.
inline LogicMsg Open(int device, int channel, int streamType, int windowKind, uint32_t window, int windowNumber,
                     int captureFlag = 0, int captureKind = 0, int switchAllowed = 1)
{
    LogicMsg m = Msg(LMSG_OPEN_VIDEO, LMSG_KIND_NOTIFY, device, channel);
    m.SetWord(5, streamType);
    m.SetWord(6, windowKind);
    m.SetWord(7, captureKind);
    m.SetWord(8, int32_t(window));
    m.SetWord(9, int32_t(window));
    m.SetWord(11, captureFlag);
    m.SetWord(12, windowNumber);
    m.SetWord(13, switchAllowed);
    return m;
}

// 152: words 10, 4, 6 was recording, 7 window kind, 8 window.
inline LogicMsg CloseWindow(int device, int channel, uint32_t window, int windowKind, int recording = 0)
{
    LogicMsg m = Msg(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_REQUEST, device, channel);
    m.SetWord(6, recording);
    m.SetWord(7, windowKind);
    m.SetWord(8, int32_t(window));
    return m;
}

// 156: device, channel and window of A in words 4, 6, 8; of B in 5, 7, 9.
inline LogicMsg Exchange(int deviceA, int channelA, uint32_t windowA, int deviceB, int channelB, uint32_t windowB)
{
    LogicMsg m;
    m.Clear();
    m.command = LMSG_EXCHANGE_WINDOWS;
    m.kind = LMSG_KIND_REQUEST;
    m.SetWord(4, deviceA);
    m.SetWord(6, channelA);
    m.SetWord(8, int32_t(windowA));
    m.SetWord(5, deviceB);
    m.SetWord(7, channelB);
    m.SetWord(9, int32_t(windowB));
    return m;
}

// 170 and 171: window word 8, point A at byte 56, point B at byte 312.
inline LogicMsg Rect(int command, int device, int channel, uint32_t window, QPoint a, QPoint b, int enable)
{
    LogicMsg m = Msg(command, LMSG_KIND_NOTIFY, device, channel);
    m.SetWord(8, int32_t(window));
    m.SetWord(6, enable);
    const int32_t pa[2] = {a.x(), a.y()}, pb[2] = {b.x(), b.y()};
    std::memcpy(m.area1, pa, sizeof(pa));
    std::memcpy(m.area2, pb, sizeof(pb));
    return m;
}

inline QByteArray Text(const char* area)
{
    return QByteArray(area, int(strnlen(area, LOGIC_MSG_AREA_BYTES)));
}

inline bool SameState(const StreamState& s, std::initializer_list<int> words)
{
    const int32_t got[6] = {s.Open, s.StreamType, s.WindowMask, s.OpenAnswered, s.SwitchAllowed, s.SwitchAnswered};
    int i = 0;
    for (int w : words)
        if (got[i++] != w)
            return false;
    return true;
}

inline QString StateText(const QByteArray& key)
{
    StreamState s;
    const bool known = CDataManager::Instance()->GetStreamState(key, s);
    return QStringLiteral("%1{%2,%3,%4,%5,%6,%7}")
        .arg(known ? "" : "(none)")
        .arg(s.Open)
        .arg(s.StreamType)
        .arg(s.WindowMask)
        .arg(s.OpenAnswered)
        .arg(s.SwitchAllowed)
        .arg(s.SwitchAnswered);
}

// What the logic layer hands the UI, kept in arrival order. Any thread.
class UiLog
{
public:
    void Add(const LogicMsg& m)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_all.push_back(m);
        m_cond.notify_all();
    }
    std::vector<LogicMsg> Of(int command, int kind = -1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : m_all)
            if (m.command == command && (kind < 0 || m.kind == kind))
                out.push_back(m);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_all.clear();
    }
    // Waits (events processed) until count records of the command came.
    bool WaitFor(int command, size_t count, int timeoutMs = 20000, int kind = -1)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (Of(command, kind).size() >= count)
                return true;
            QTest::qWait(5);
        }
        return Of(command, kind).size() >= count;
    }
    LogicMsg Last(int command, int kind = -1)
    {
        const std::vector<LogicMsg> v = Of(command, kind);
        LogicMsg m;
        m.Clear();
        return v.empty() ? m : v.back();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<LogicMsg> m_all;
};

// The controls of the fixture adapter loaded as one maker of a catalogue.
struct FixtureControls {
    void (*AddPiece)(const char*, int32_t) = nullptr;
    void (*ClearClip)() = nullptr;
    void (*SetRate)(int32_t) = nullptr;
    void (*Refuse)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*RaiseEvent)(int32_t, int32_t) = nullptr;
    int32_t (*OpenStreams)() = nullptr;
    int32_t (*LastStart)(int32_t*, int32_t*) = nullptr;
    int32_t (*AudioState)(int32_t) = nullptr;
    int64_t (*Delivered)() = nullptr;
    int32_t (*HasEventCallback)() = nullptr;
    void (*SetNextHandle)(int32_t) = nullptr;

    bool Resolve(CSdkManager& catalogue, int maker)
    {
        CNetSdkInterface* adapter = catalogue.GetNetSdk(maker);
        if (!adapter)
            return false;
        const CSdkModule* module = adapter->Module();
        auto get = [module](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(ResolveExport(module, name));
            return fn != nullptr;
        };
        return get(AddPiece, "LiveFixture_AddPiece") && get(ClearClip, "LiveFixture_ClearClip")
            && get(SetRate, "LiveFixture_SetRate") && get(Refuse, "LiveFixture_Refuse")
            && get(RaiseEvent, "LiveFixture_RaiseEvent") && get(OpenStreams, "LiveFixture_OpenStreams")
            && get(LastStart, "LiveFixture_LastStart") && get(AudioState, "LiveFixture_AudioState")
            && get(Delivered, "LiveFixture_Delivered") && get(HasEventCallback, "LiveFixture_HasEventCallback")
            && get(SetNextHandle, "LiveFixture_SetNextHandle");
    }
};

// A recorded file played by the player through a port of its own, paced as
// fast as the player goes, to its end.
struct FilePlay {
    bool opened = false;
    bool ended = false;
    int frames = 0;          // pictures shown
    int fileFrames = -1;     // video frames the player counts in the file
    int width = 0, height = 0;
};

inline FilePlay PlayFileToEnd(CPlaySdkInterface* player, const QString& path, int port = 250, int timeoutMs = 60000)
{
    struct State {
        std::mutex mutex;
        int frames = 0, width = 0, height = 0;
        std::atomic<bool> ended{false};
    } state;
    FilePlay out;
    if (!player)
        return out;
    auto display = [](int32_t, const char*, int32_t, int32_t w, int32_t h, int32_t, int32_t, void* user) {
        State* s = static_cast<State*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        ++s->frames;
        s->width = w;
        s->height = h;
    };
    auto end = [](int32_t, void* user) { static_cast<State*>(user)->ended = true; };
    const QByteArray file = path.toUtf8();
    out.opened = player->OpenFileEx(port, file.constData(), nullptr, display, &state);
    if (!out.opened)
        return out;
    player->SetFileEndCallBack(port, end, &state);
    for (int i = 0; i < 4; ++i)
        player->PlayFast(port);
    player->StartPlay(port, 0);
    QElapsedTimer t;
    t.start();
    while (!state.ended && t.elapsed() < timeoutMs)
        QTest::qWait(10);
    int32_t count = 0, written = 0;
    if (player->QueryInfo(port, PLAYAPI_QUERY_FILE_FRAMES, reinterpret_cast<char*>(&count), sizeof(count), &written))
        out.fileFrames = count;
    player->StopPlay(port);
    player->CloseFile(port);
    std::lock_guard<std::mutex> lock(state.mutex);
    out.ended = state.ended;
    out.frames = state.frames;
    out.width = state.width;
    out.height = state.height;
    return out;
}

// Distinct grey levels in a picture (every second pixel): a blank or uniform
// picture has one or two.
inline int GreyLevels(const QImage& image)
{
    bool seen[256] = {};
    int levels = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const int g = qGray(image.pixel(x, y));
            if (!seen[g]) {
                seen[g] = true;
                ++levels;
            }
        }
    return levels;
}

} // namespace live
