/*
 * Connects one port of a player library to the windows that show its pictures. Opening a stream or
 * file picks a decoder key, and Player() looks the library up by that key for each later
 * operation, so an open has to come before the calls meant for its player. Decoded frames come
 * back through DecodeDisplayCallback to OnDecodedFrame, which checks them and passes them to each
 * target in m_targets through NewPlayer. The player's thread and the target operations share that
 * map under m_targetMutex. StopPlay empties it, so windows must be added again before the next
 * playback can be seen.
 */
#include "media/DecodeChannel.h"

#include <QByteArray>

#include <cstring>
#include <vector>

#include "device/SdkManager.h"
#include "media/NewPlayer.h"
#include "media/RenderTarget.h"
#include "media/RenderWindow.h"
#include "platform/DebugOutput.h"

namespace {

// Counted in bytes without the terminating zero: a path of 255 bytes is accepted, one of 256 is
// refused.
constexpr size_t kMaxPath = 255;

// The factory a recorded file belongs to: the number before the first "_"
// of its name ("05_0001_....h264" is factory 5); 0 when there is none.
int FactoryOfFile(const char* path)
{
    // Traced for "/rec/05_0001.h264": the last slash is at 4, which leaves "05_0001.h264"; the
    // underscore at 2 cuts that to "05", and toInt reads it in base 10 as 5. A name such as
    // "clip.h264" has no underscore, stays whole, fails to parse and gives 0.
    QByteArray name(path);
    const int slash = name.lastIndexOf('/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    const int underscore = name.indexOf('_');
    if (underscore >= 0)
        name.truncate(underscore);
    bool ok = false;
    const int factory = name.toInt(&ok);
    return ok ? factory : 0;
}

} // namespace

// ---- targets --------------------------------------------------------------------------

CDecodeChannel::CDecodeChannel(int port, std::shared_ptr<CSdkManager> catalogue)
    : m_port(port)
    , m_catalogue(std::move(catalogue))
{
}

// A virtual call made in a destructor runs this class's own version. For a CDecodeSoftChannel the
// map is already empty here, since its destructor removed the targets first.
CDecodeChannel::~CDecodeChannel()
{
    RemoveAllTargets();
}

void CDecodeChannel::AddTarget(uint32_t window, intptr_t)
{
    // Looked up before the target mutex is taken, so the mutex covers just the map and the
    // registry calls.
    std::shared_ptr<ISurfaceWindow> surface = CRenderWindow::TargetOf(window);
    if (!surface) {
        DebugPrint("decode port %d: window %u is gone; no target added", m_port, window);
        return;
    }
    std::lock_guard<std::mutex> lock(m_targetMutex);
    // A window has at most one target per port; adding it again changes nothing and creates no
    // second target.
    if (m_targets.count(window))
        return;
    // The port owns the reference that comes with creation and gives it up with Release in
    // RemoveTarget or RemoveAllTargets.
    CRenderTarget* target = new CRenderTarget(window, std::move(surface));
    m_targets[window] = target;
    NewPlayer::Instance()->AddWindow(target);
    NewPlayer::Instance()->PlayWindow(target);
}

// An unknown window is no error: nothing is removed and the current count is returned.
int CDecodeChannel::RemoveTarget(uint32_t window, intptr_t)
{
    std::lock_guard<std::mutex> lock(m_targetMutex);
    auto it = m_targets.find(window);
    if (it != m_targets.end()) {
        CRenderTarget* target = it->second;
        m_targets.erase(it);
        {
            // Keeps the target alive while the registry stops and forgets it. The port's own
            // reference goes last, after this hold has ended.
            CRenderTargetRef hold(target);
            NewPlayer::Instance()->StopWindow(target);
            NewPlayer::Instance()->RemoveWindow(target);
        }
        target->Release();
    }
    return int(m_targets.size());
}

void CDecodeChannel::RemoveAllTargets()
{
    // Held for the whole walk, so a frame being handed out by OnDecodedFrame finishes first and
    // the next one finds the map empty.
    std::lock_guard<std::mutex> lock(m_targetMutex);
    for (auto& entry : m_targets) {
        NewPlayer::Instance()->StopWindow(entry.second);
        NewPlayer::Instance()->RemoveWindow(entry.second);
        entry.second->Release();
    }
    m_targets.clear();
}

bool CDecodeChannel::HasTarget(uint32_t window)
{
    std::lock_guard<std::mutex> lock(m_targetMutex);
    return m_targets.count(window) != 0;
}

int CDecodeChannel::TargetCount()
{
    std::lock_guard<std::mutex> lock(m_targetMutex);
    return int(m_targets.size());
}

// The pointer is good only as long as the port keeps the target; RemoveTarget, RemoveAllTargets or
// StopPlay can end that once the lock is let go.
CRenderTarget* CDecodeChannel::TargetOf(uint32_t window)
{
    std::lock_guard<std::mutex> lock(m_targetMutex);
    auto it = m_targets.find(window);
    return it == m_targets.end() ? nullptr : it->second;
}

// The port does not store the rectangle: a window without a target is ignored, and a target added
// later does not receive it.
void CDecodeChannel::SetZoomRect(uint32_t window, int x1, int y1, int x2, int y2)
{
    std::lock_guard<std::mutex> lock(m_targetMutex);
    auto it = m_targets.find(window);
    if (it != m_targets.end())
        NewPlayer::Instance()->SetZoomRect(it->second, QPoint(x1, y1), QPoint(x2, y2));
}

void CDecodeChannel::SetDrawRect(uint32_t window, int x1, int y1, int x2, int y2, bool enable)
{
    std::lock_guard<std::mutex> lock(m_targetMutex);
    auto it = m_targets.find(window);
    if (it != m_targets.end())
        NewPlayer::Instance()->SetDrawRect(it->second, QPoint(x1, y1), QPoint(x2, y2), enable);
}

// ---- player operations ------------------------------------------------------------------

CDecodeSoftChannel::CDecodeSoftChannel(int port, std::shared_ptr<CSdkManager> catalogue)
    : CDecodeChannel(port, std::move(catalogue))
{
}

CDecodeSoftChannel::~CDecodeSoftChannel()
{
    // Stop comes before close, and m_file tells which close call matches the way the port was
    // opened. The target mutex is not held here, because a frame still on its way on the player's
    // thread needs it to finish.
    if (m_opened.load()) {
        if (CPlaySdkInterface* player = Player()) {
            player->StopPlay(m_port);
            if (m_file.load())
                player->CloseFile(m_port);
            else
                player->CloseStream(m_port);
        }
        m_opened = false;
    }
    RemoveAllTargets();
}

// Looked up afresh on each call, so it follows the latest decoder key. Null without a catalogue,
// which callers turn into false or 0.
CPlaySdkInterface* CDecodeSoftChannel::Player() const
{
    return m_catalogue ? m_catalogue->GetPlaySdk(m_decoderKey.load()) : nullptr;
}

// A result of -1, from the catalogue or for want of one, makes the factory number itself the key:
// factory 5 without a mapping uses key 5.
int CDecodeSoftChannel::DecoderKeyOf(int factory) const
{
    const int key = m_catalogue ? m_catalogue->DecoderOf(factory) : -1;
    return key == -1 ? factory : key;
}

bool CDecodeSoftChannel::OpenStream(int, int factory, bool realTime)
{
    // Must be stored before Player() is called, since Player() reads it.
    m_decoderKey = DecoderKeyOf(factory);
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    // A port that is already open reports success without opening the player a second time.
    if (m_opened.load())
        return true;
    // The port passes itself as the user pointer; DecodeDisplayCallback casts it back, so the port
    // must outlive the open stream.
    const bool ok = player->OpenStreamEx(m_port, STREAM_BUFFER, realTime ? 0 : 1, &DecodeDisplayCallback, 1, this);
    if (ok) {
        // Set before m_opened, so that code which sees the port open also finds the right kind of
        // source.
        m_file = false;
        m_opened = true;
    }
    return ok;
}

bool CDecodeSoftChannel::CloseStream(int)
{
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    // Closing a port that is not open counts as success and does not reach the player.
    if (!m_opened.load())
        return true;
    // If the player refuses, m_opened stays true and the destructor tries the close again.
    const bool ok = player->CloseStream(m_port);
    if (ok)
        m_opened = false;
    return ok;
}

bool CDecodeSoftChannel::OpenFile(int, int, const char* path)
{
    if (!path || std::strlen(path) > kMaxPath) {
        DebugPrint("decode port %d: no file path, or one longer than %d bytes", m_port, int(kMaxPath));
        return false;
    }
    m_decoderKey = DecoderKeyOf(FactoryOfFile(path));
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    const int key = m_decoderKey.load();
    // For keys 3 and 11 no display callback is registered, so a file played by them sends no
    // frames through OnDecodedFrame.
    const PlayDisplayCallback display = (key == 3 || key == 11) ? nullptr : &DecodeDisplayCallback;
    const bool ok = player->OpenFileEx(m_port, path, &FileRefDoneCallback, display, this);
    m_file = ok;
    m_opened = ok;
    return ok;
}

bool CDecodeSoftChannel::CloseFile(int)
{
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    const bool ok = player->CloseFile(m_port);
    // Unlike CloseStream, both flags are cleared whatever the player answers, so the destructor
    // will not close the file again.
    m_opened = false;
    m_file = false;
    return ok;
}

bool CDecodeSoftChannel::StartPlay(intptr_t windowHandle)
{
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    // Only keys 4 and 9 receive the window handle; the others get 0 and leave the drawing to the
    // render targets.
    const bool ok = player->StartPlay(m_port, DrawsItself(m_decoderKey.load()) ? windowHandle : 0);
    if (ok) {
        // Taken after the player call has returned, because frames may already be arriving on the
        // player's thread and need this mutex.
        std::lock_guard<std::mutex> lock(m_targetMutex);
        for (auto& entry : m_targets)
            NewPlayer::Instance()->PlayWindow(entry.second);
    }
    return ok;
}

// The targets are removed and the pause flag is cleared even when the player reports failure; only
// a missing player leaves them as they were.
bool CDecodeSoftChannel::StopPlay(int, int)
{
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    const bool ok = player->StopPlay(m_port);
    RemoveAllTargets();
    m_paused = false;
    return ok;
}

// The port does not check m_opened: the data goes straight to the player, whose answer is
// returned. False also when there is no player.
bool CDecodeSoftChannel::InputData(int, const char* buffer, int length, int dataKind)
{
    CPlaySdkInterface* player = Player();
    return player && player->InputData(m_port, buffer, length, dataKind);
}

bool CDecodeSoftChannel::PlaySound(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->PlaySound(m_port);
}

bool CDecodeSoftChannel::StopSoundShare(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->StopSoundShare(m_port);
}

bool CDecodeSoftChannel::CatchPic(int, const char* path, int pictureType)
{
    CPlaySdkInterface* player = Player();
    return player && player->CatchPic(m_port, path, pictureType);
}

bool CDecodeSoftChannel::SetColor(int, int brightness, int contrast, int saturation, int hue)
{
    CPlaySdkInterface* player = Player();
    return player && player->SetColor(m_port, 0, brightness, contrast, saturation, hue);
}

bool CDecodeSoftChannel::GetColor(int, int* brightness, int* contrast, int* saturation, int* hue)
{
    // Local zeroed values let the caller pass null for any component it does not want. The other
    // outputs are written even on failure, and are 0 when there is no player.
    int32_t values[4] = {0, 0, 0, 0};
    CPlaySdkInterface* player = Player();
    const bool ok = player && player->GetColor(m_port, 0, &values[0], &values[1], &values[2], &values[3]);
    if (brightness)
        *brightness = values[0];
    if (contrast)
        *contrast = values[1];
    if (saturation)
        *saturation = values[2];
    if (hue)
        *hue = values[3];
    return ok;
}

bool CDecodeSoftChannel::PlayFast(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->PlayFast(m_port);
}

bool CDecodeSoftChannel::PlaySlow(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->PlaySlow(m_port);
}

bool CDecodeSoftChannel::PlayPause(int, bool pause)
{
    CPlaySdkInterface* player = Player();
    if (!player)
        return false;
    const bool ok = player->PlayPause(m_port, pause ? 1 : 0);
    if (ok) {
        // The flag changes only once the player has accepted, so IsPaused reports the last request
        // that succeeded.
        m_paused = pause;
        const bool notify = !DrawsItself(m_decoderKey.load());
        std::lock_guard<std::mutex> lock(m_targetMutex);
        for (auto& entry : m_targets)
            NewPlayer::Instance()->PauseWindow(entry.second, notify);
    }
    DebugPrint("PlayApi_PlayPause---the param--%d", pause ? 1 : 0);
    return ok;
}

bool CDecodeSoftChannel::SetPlayPos(int, float position)
{
    CPlaySdkInterface* player = Player();
    return player && player->SetPlayPos(m_port, position);
}

// 0 also stands for a missing player, so it cannot be told from the start position.
float CDecodeSoftChannel::GetPlayPos(int)
{
    CPlaySdkInterface* player = Player();
    return player ? player->GetPlayPos(m_port) : 0.0f;
}

bool CDecodeSoftChannel::PlayOneByOneForhead(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->PlayOneByOneForhead(m_port);
}

bool CDecodeSoftChannel::PlayOneByOneBack(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->PlayOneByOneBack(m_port);
}

uint32_t CDecodeSoftChannel::GetBufferValue(int, int kind)
{
    CPlaySdkInterface* player = Player();
    return player ? uint32_t(player->GetBufferValue(m_port, kind)) : 0;
}

uint32_t CDecodeSoftChannel::GetSourceBufferRemain(int)
{
    CPlaySdkInterface* player = Player();
    return player ? uint32_t(player->GetSourceBufferRemain(m_port)) : 0;
}

bool CDecodeSoftChannel::ResetSourceBuffer(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->ResetSourceBuffer(m_port);
}

// Two resets in a fixed order, kind 3 and then kind 1; if the first fails, the second is not
// attempted.
bool CDecodeSoftChannel::ResetBuffer(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->ResetBuffer(m_port, 3) && player->ResetBuffer(m_port, 1);
}

bool CDecodeSoftChannel::RefreshPlay(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->RefreshPlay(m_port);
}

bool CDecodeSoftChannel::QueryInfo(int, int kind, char* buffer, int length, int* written)
{
    CPlaySdkInterface* player = Player();
    return player && player->QueryInfo(m_port, kind, buffer, length, written);
}

// The player fills three 32-bit integers, 12 bytes, in the order state, error, idle time. With
// fewer bytes written the result is false and out is left untouched. An answer of {1, 0, -5} gives
// WRITING, no error and an idle time raised to 0.
bool CDecodeChannel::QueryRecordState(RecordState& out)
{
    int32_t v[3] = {0, 0, 0};
    int written = 0;
    if (!QueryInfo(0, RecordState::QUERY_KIND, reinterpret_cast<char*>(v), int(sizeof v), &written)
        || written < int(sizeof v))
        return false;
    out.state = v[0];
    out.error = v[1];
    out.idleMs = v[2] < 0 ? 0 : v[2];
    return true;
}

bool CDecodeSoftChannel::StartDataRecord(int, const char* path, int recordKind)
{
    CPlaySdkInterface* player = Player();
    return player && player->StartDataRecord(m_port, path, recordKind);
}

bool CDecodeSoftChannel::StopDataRecord(int)
{
    CPlaySdkInterface* player = Player();
    return player && player->StopDataRecord(m_port);
}

bool CDecodeSoftChannel::SetVolume(int, uint32_t volume)
{
    CPlaySdkInterface* player = Player();
    return player && player->SetVolume(m_port, int32_t(volume));
}

uint32_t CDecodeSoftChannel::GetVolume(int)
{
    CPlaySdkInterface* player = Player();
    return player ? uint32_t(player->GetVolume(m_port)) : 0;
}

bool CDecodeSoftChannel::SetParam(int, int kind, const void* value)
{
    CPlaySdkInterface* player = Player();
    return player && player->SetParam(m_port, kind, value);
}

// Registered with the player of the current decoder key and not remembered by the port, so a later
// open that picks another player needs the callback set again.
bool CDecodeSoftChannel::SetFileEndCallBack(int, PlayFileEndCallback callback, void* user)
{
    CPlaySdkInterface* player = Player();
    return player && player->SetFileEndCallBack(m_port, callback, user);
}

bool CDecodeSoftChannel::SetNeedDecodePasswordCallbackFun(int, PlayDecodePasswordCallback callback,
                                                          void* user)
{
    CPlaySdkInterface* player = Player();
    return player && player->SetNeedDecodePasswordCallbackFun(m_port, callback, user);
}

// ---- frames ---------------------------------------------------------------------------------

void CDecodeSoftChannel::Drop(const char* why, int size, int width, int height)
{
    // The increment is atomic, so each drop gets its own number. Drop 8 is logged (1000 & 0111 is
    // 0), drop 6 is not (110 & 101 is 100), which keeps a steady fault from flooding the log.
    const uint64_t n = ++m_dropped;
    if ((n & (n - 1)) == 0)   // the 1st, 2nd, 4th, 8th ... drop
        DebugPrint("decode port %d: frame dropped (%s): %d bytes, %dx%d; %llu so far", m_port, why, size,
                   width, height, static_cast<unsigned long long>(n));
}

void CDecodeSoftChannel::OnDecodedFrame(const char* buffer, int size, int width, int height)
{
    if (!buffer) {
        Drop("no buffer", size, width, height);
        return;
    }
    // Checked before the size is computed: with both sides at 8192 the need is 100663296 bytes, so
    // the later conversion to int cannot overflow.
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) {
        Drop("size out of range", size, width, height);
        return;
    }
    // One and a half bytes per pixel: 352x288 needs 152064. A negative size also falls below this
    // and is dropped, while bytes beyond it are not passed on.
    const int64_t need = int64_t(width) * height * 3 / 2;
    if (int64_t(size) < need) {
        Drop("shorter than the picture", size, width, height);
        return;
    }
    const int length = int(need);
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(buffer);
    NewPlayer* registry = NewPlayer::Instance();
    // Held for the whole fan-out: once RemoveTarget has returned, this port hands no further frame
    // to that target. Slow drawing therefore delays target changes from other threads.
    std::lock_guard<std::mutex> lock(m_targetMutex);
    for (auto& entry : m_targets) {
        // SetResolution and InputFrame for the target, with one look-up.
        CRenderTargetRef hold(entry.second);
        registry->DrawFrame(entry.second, frame, length, width, height);
    }
}

// Static so that it can serve as a plain function pointer; the user argument leads back to the
// port, and a null one drops the call without counting it.
void CDecodeSoftChannel::DecodeDisplayCallback(int32_t, const char* buffer, int32_t size, int32_t width,
                                               int32_t height, int32_t, int32_t, void* user)
{
    if (user)
        static_cast<CDecodeSoftChannel*>(user)->OnDecodedFrame(buffer, size, width, height);
}

// Only logs; playback does not wait for it and no state of the port changes.
void CDecodeSoftChannel::FileRefDoneCallback(int32_t, void*)
{
    DebugPrint("---------------------------------FileRefDone--");
}
