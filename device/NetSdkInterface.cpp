/*
 * Forwards calls to a device adapter library through function pointers fetched by export name.
 * Each forwarding method pairs one NetSlot value with one export name, asks Find for the typed
 * pointer, and either calls it or returns a fixed failure value. Construction already runs two of
 * these calls, InitSDK and then InitP2PServerAddress, so the module should be ready before the
 * wrapper is built. Handles returned by the start and login methods are not remembered here; the
 * caller keeps them and passes them to the matching stop or logout method.
 */
#include "device/NetSdkInterface.h"

#include "device/SdkModule.h"

namespace {

// One export slot per method (see CSdkModule).
enum NetSlot {
    // The values run on from NET_SLOT_BASE without gaps, so S_LoginDevice is the base plus 2. A
    // new method needs its own enumerator before S_End.
    S_InitSDK = CSdkModule::NET_SLOT_BASE,
    S_UnInitSDK, S_LoginDevice, S_Logout, S_StartRealPlay, S_StopRealPlay, S_StartTalk,
    S_StopTalk, S_SendTalkData, S_GetDevConfig, S_SetDevConfig, S_MakeKeyFrame, S_SendPtzCtrl,
    S_QueryRecrodFile, S_PlaybackByRecordFile, S_DownLoadByRecordFile, S_PlaybackByTime,
    S_PlaybackControl, S_PausePlayback, S_StopPlayback, S_StopDownLoad, S_SeekPlayBack,
    S_SearchDevice, S_SetMessageCallback, S_SynDeviceTime, S_IoControl, S_InitP2PServerAddress,
    S_SetConfigOverNet, S_AudioEnableSend, S_DownLoadByTime,
    S_End
};
// S_End is one past the last slot, so equality still fits. With 30 methods, NET_SLOTS must be at
// least 30.
static_assert(S_End <= CSdkModule::NET_SLOT_BASE + CSdkModule::NET_SLOTS, "adapter slots fit");

} // namespace


// F is the function pointer type the caller expects. The cast is unchecked: if a PFN type differs
// from the real signature of the export, the compiler stays silent and the call itself goes wrong.
// A null module gives null, which callers treat like a missing export.
template <class F>
F CNetSdkInterface::Find(int slot, const char* name) const
{
    if (!m_module)
        return nullptr;
    return reinterpret_cast<F>(m_module->Export(slot, name));
}

// The members are set before Init runs, because Init reaches the library through m_module and
// passes m_maker.
CNetSdkInterface::CNetSdkInterface(CSdkModule* module, int maker)
    : m_module(module), m_maker(maker)
{
    Init(StoreP2PParams());
}

CNetSdkInterface::CNetSdkInterface(CSdkModule* module, int maker, const P2PServerParams& p2p)
    : m_module(module), m_maker(maker)
{
    Init(p2p);
}

void CNetSdkInterface::Init(const P2PServerParams& p2p)
{
    InitSDK(m_maker);
    // Tells that Init got this far, not that the adapter accepted the maker; the result of InitSDK
    // is dropped.
    m_initialised = true;
    // Named locals keep the UTF-8 buffers alive during the call below. They are gone when Init
    // returns, so an adapter that needs the texts later must have copied them.
    const QByteArray address = p2p.address.toUtf8();
    const QByteArray user = p2p.userName.toUtf8();
    QByteArray password = p2p.password.toUtf8();
    InitP2PServerAddress(address.constData(), p2p.port, user.constData(), password.constData(),
                         p2p.type);
    // Must stay after the call, since the adapter is given a pointer into this very buffer.
    password.fill('\0');
}

P2PServerParams CNetSdkInterface::StoreP2PParams()
{
    return StoreP2PServerParams();
}

// False can mean that the adapter refused or that the export is missing; the bool methods here
// share this ambiguity.
bool CNetSdkInterface::InitSDK(int maker)
{
    auto fn = Find<PFN_Ravn_InitSDK>(S_InitSDK, "Ravn_InitSDK");
    return fn ? fn(maker) : false;
}

// The destructor does not call this, so whoever owns the wrapper has to. IsInitialised stays true
// afterwards.
void CNetSdkInterface::UnInitSDK()
{
    if (auto fn = Find<PFN_Ravn_UnInitSDK>(S_UnInitSDK, "Ravn_UnInitSDK"))
        fn();
}

int32_t CNetSdkInterface::LoginDevice(const char* address, int32_t port, const char* user,
                                      const char* password, DeviceInfoRecord* info, int32_t mode)
{
    auto fn = Find<PFN_Ravn_LoginDevice>(S_LoginDevice, "Ravn_LoginDevice");
    // Without the export, 0 comes back, *info is left unwritten and no console line appears. The
    // missing line is what tells this case from an adapter that returned 0 itself.
    if (!fn)
        return 0;
    const int32_t r = fn(address, port, user, password, info, mode);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

void CNetSdkInterface::Logout(int32_t login)
{
    if (auto fn = Find<PFN_Ravn_Logout>(S_Logout, "Ravn_Logout"))
        fn(login);
}

// The parameter named zero is passed on as given, not forced to 0. Callback and user go straight
// to the adapter, so both must stay valid for as long as it may call back.
int32_t CNetSdkInterface::StartRealPlay(int32_t login, int32_t channel, int32_t streamType,
                                        int32_t zero, StreamDataCallback callback, void* user,
                                        int32_t* error)
{
    auto fn = Find<PFN_Ravn_StartRealPlay>(S_StartRealPlay, "Ravn_StartRealPlay");
    // *error is not written on this path, so a caller that reads it should set it beforehand.
    if (!fn)
        return 0;
    const int32_t r = fn(login, channel, streamType, zero, callback, user, error);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

int32_t CNetSdkInterface::StopRealPlay(int32_t stream, int32_t a, int32_t b)
{
    auto fn = Find<PFN_Ravn_StopRealPlay>(S_StopRealPlay, "Ravn_StopRealPlay");
    if (!fn)
        return 0;
    // Folds the export's result to 1 or 0, so the console shows one of these two values.
    const int32_t r = fn(stream, a, b) ? 1 : 0;
    SdkConsolePrint("--------%d\n", r);
    return r;
}

int32_t CNetSdkInterface::StartTalk(int32_t login, const TalkAudioFormat* format,
                                    TalkDataCallback callback, void* user)
{
    auto fn = Find<PFN_Ravn_StartTalk>(S_StartTalk, "Ravn_StartTalk");
    if (!fn)
        return 0;
    const int32_t r = fn(login, format, callback, user);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

// Returns the adapter's bool directly and prints nothing, unlike StopRealPlay.
bool CNetSdkInterface::StopTalk(int32_t talk, int32_t a)
{
    auto fn = Find<PFN_Ravn_StopTalk>(S_StopTalk, "Ravn_StopTalk");
    return fn ? fn(talk, a) : false;
}

// Data and length are not checked here; length must not exceed the bytes that data points to.
int32_t CNetSdkInterface::SendTalkData(int32_t talk, const char* data, int32_t length)
{
    auto fn = Find<PFN_Ravn_SendTalkData>(S_SendTalkData, "Ravn_SendTalkData");
    if (!fn)
        return 0;
    const int32_t r = fn(talk, data, length);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

// No buffer size is passed along, so the caller must supply a buffer large enough for what the
// adapter writes for this code. On a missing export the buffer keeps its old content.
bool CNetSdkInterface::GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t extra,
                                    void* buffer, int32_t timeoutMs, int32_t extra2, bool raw)
{
    auto fn = Find<PFN_Ravn_GetDevConfig>(S_GetDevConfig, "Ravn_GetDevConfig");
    return fn ? fn(login, code, channel, extra, buffer, timeoutMs, extra2, raw) : false;
}

// Here too the buffer travels without a size; its layout has to match what the adapter expects for
// the code.
bool CNetSdkInterface::SetDevConfig(int32_t login, int32_t code, int32_t channel, void* buffer,
                                    int32_t mode, bool raw)
{
    auto fn = Find<PFN_Ravn_SetDevConfig>(S_SetDevConfig, "Ravn_SetDevConfig");
    return fn ? fn(login, code, channel, buffer, mode, raw) : false;
}

bool CNetSdkInterface::MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType)
{
    auto fn = Find<PFN_Ravn_MakeKeyFrame>(S_MakeKeyFrame, "Ravn_MakeKeyFrame");
    return fn ? fn(login, channel, streamType) : false;
}

// Both param and extra are handed over as they are, null included.
bool CNetSdkInterface::SendPtzCtrl(int32_t login, int32_t channel, int32_t command,
                                   PtzParam* param, void* extra, int32_t route, uint8_t flag)
{
    auto fn = Find<PFN_Ravn_SendPtzCtrl>(S_SendPtzCtrl, "Ravn_SendPtzCtrl");
    return fn ? fn(login, channel, command, param, extra, route, flag) : false;
}

int32_t CNetSdkInterface::QueryRecrodFile(const RecordQuery* query, RecordSearchCallback callback,
                                          void* user)
{
    auto fn = Find<PFN_Ravn_QueryRecrodFile>(S_QueryRecrodFile, "Ravn_QueryRecrodFile");
    // 0 would mean "search started" and the caller would wait for a result
    // that never comes: without the export the search fails at once (-1, the
    // value the caller already answers as a failure).
    if (!fn)
        return -1;
    // The adapter's own value is returned unchanged. This is the one int32_t method here whose
    // missing-export value is not 0.
    const int32_t r = fn(query, callback, user);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

// The position callback comes before the data callback, as in PlaybackByTime. The file record is
// passed by pointer and not copied here.
int32_t CNetSdkInterface::PlaybackByRecordFile(int32_t login, int32_t channel,
                                               const RecordFileInfo* file, PlayPosCallback pos,
                                               StreamDataCallback data, void* user)
{
    auto fn = Find<PFN_Ravn_PlaybackByRecordFile>(S_PlaybackByRecordFile,
                                                  "Ravn_PlaybackByRecordFile");
    if (!fn)
        return 0;
    const int32_t r = fn(login, channel, file, pos, data, user);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

// The path goes to the adapter as raw bytes; no encoding is converted here, so the caller has to
// provide the one the adapter expects.
int32_t CNetSdkInterface::DownLoadByRecordFile(int32_t login, int32_t channel,
                                               const RecordFileInfo* file, const char* path,
                                               PlayPosCallback progress, void* user)
{
    auto fn = Find<PFN_Ravn_DownLoadByRecordFile>(S_DownLoadByRecordFile,
                                                  "Ravn_DownLoadByRecordFile");
    if (!fn)
        return 0;
    const int32_t r = fn(login, channel, file, path, progress, user);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

// Start and end are forwarded without any check of their order or range.
int32_t CNetSdkInterface::PlaybackByTime(int32_t login, int32_t channel, int32_t start,
                                         int32_t end, PlayPosCallback pos, StreamDataCallback data,
                                         void* user, int32_t window)
{
    auto fn = Find<PFN_Ravn_PlaybackByTime>(S_PlaybackByTime, "Ravn_PlaybackByTime");
    if (!fn)
        return 0;
    const int32_t r = fn(login, channel, start, end, pos, data, user, window);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

// The meaning of value, a and b is left to the adapter; nothing is translated for the given kind.
bool CNetSdkInterface::PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t a,
                                       int32_t b)
{
    auto fn = Find<PFN_Ravn_PlaybackControl>(S_PlaybackControl, "Ravn_PlaybackControl");
    return fn ? fn(handle, kind, value, a, b) : false;
}

// One export serves both directions: the pause flag selects between pausing and resuming.
bool CNetSdkInterface::PausePlayback(int32_t handle, int32_t a, int32_t b, bool pause)
{
    auto fn = Find<PFN_Ravn_PausePlayback>(S_PausePlayback, "Ravn_PausePlayback");
    return fn ? fn(handle, a, b, pause) : false;
}

bool CNetSdkInterface::StopPlayback(int32_t handle, int32_t a, int32_t b)
{
    auto fn = Find<PFN_Ravn_StopPlayback>(S_StopPlayback, "Ravn_StopPlayback");
    return fn ? fn(handle, a, b) : false;
}

// Takes the same argument types as StopPlayback but calls another export. The compiler cannot
// notice a playback handle passed here, so callers must keep the two kinds of handle apart.
bool CNetSdkInterface::StopDownLoad(int32_t handle, int32_t a, int32_t b)
{
    auto fn = Find<PFN_Ravn_StopDownLoad>(S_StopDownLoad, "Ravn_StopDownLoad");
    return fn ? fn(handle, a, b) : false;
}

// Both time and filePosition are forwarded; this method does not choose between them.
bool CNetSdkInterface::SeekPlayBack(int32_t handle, int32_t time, int32_t filePosition, int32_t a,
                                    int32_t b)
{
    auto fn = Find<PFN_Ravn_SeekPlayBack>(S_SeekPlayBack, "Ravn_SeekPlayBack");
    return fn ? fn(handle, time, filePosition, a, b) : false;
}

// Without the export neither results nor *count is written, so the count should be preset before
// it is read.
bool CNetSdkInterface::SearchDevice(SearchResultRecord* results, int32_t* count, int32_t searchMs)
{
    auto fn = Find<PFN_Ravn_SearchDevice>(S_SearchDevice, "Ravn_SearchDevice");
    return fn ? fn(results, count, searchMs) : false;
}

// The callback is an untyped pointer, so its signature must be the one the adapter uses for this
// kind; the compiler cannot check it. A missing export is passed over silently, and no messages
// will arrive.
void CNetSdkInterface::SetMessageCallback(int32_t kind, void* callback, void* user)
{
    if (auto fn = Find<PFN_Ravn_SetMessageCallback>(S_SetMessageCallback,
                                                    "Ravn_SetMessageCallback"))
        fn(kind, callback, user);
}

void CNetSdkInterface::SynDeviceTime(int32_t login)
{
    if (auto fn = Find<PFN_Ravn_SynDeviceTime>(S_SynDeviceTime, "Ravn_SynDeviceTime"))
        fn(login);
}

bool CNetSdkInterface::IoControl(int32_t login, int32_t type, void* state, int32_t length)
{
    auto fn = Find<PFN_Ravn_IoControl>(S_IoControl, "Ravn_IoControl");
    return fn ? fn(login, type, state, length) : false;
}

bool CNetSdkInterface::InitP2PServerAddress(const char* address, int32_t port, const char* user,
                                            const char* password, int32_t type)
{
    // This and the three exports that follow are spelled RAVN_ rather than Ravn_. Export names are
    // case-sensitive, so the prefixes cannot be unified on this side alone.
    auto fn = Find<PFN_RAVN_InitP2PServerAddress>(S_InitP2PServerAddress,
                                                  "RAVN_InitP2PServerAddress");
    return fn ? fn(address, port, user, password, type) : false;
}

// The first argument is a kind, not a login handle as in SetDevConfig. The block is passed with
// its length, which must match the memory behind it.
int32_t CNetSdkInterface::SetConfigOverNet(int32_t kind, int32_t channel,
                                           VG_CONFIG_NET_COMMON* block, int32_t length,
                                           int32_t timeoutMs)
{
    auto fn = Find<PFN_RAVN_SetConfigOverNet>(S_SetConfigOverNet, "RAVN_SetConfigOverNet");
    if (!fn)
        return 0;
    const int32_t r = fn(kind, channel, block, length, timeoutMs);
    SdkConsolePrint("--------%d\n", r);
    return r;
}

bool CNetSdkInterface::AudioEnableSend(int32_t stream, bool enable)
{
    auto fn = Find<PFN_RAVN_AudioEnableSend>(S_AudioEnableSend, "RAVN_AudioEnableSend");
    return fn ? fn(stream, enable) : false;
}

// Differs from DownLoadByRecordFile in taking a time range instead of a file record. As there, 0
// is returned without the export, and progress is then never called.
int32_t CNetSdkInterface::DownLoadByTime(int32_t login, int32_t channel, int32_t start,
                                         int32_t end, int32_t extra, const char* path,
                                         uint8_t flag, PlayPosCallback progress, void* user,
                                         int32_t extra2)
{
    auto fn = Find<PFN_RAVN_DownLoadByTime>(S_DownLoadByTime, "RAVN_DownLoadByTime");
    if (!fn)
        return 0;
    const int32_t r = fn(login, channel, start, end, extra, path, flag, progress, user, extra2);
    SdkConsolePrint("--------%d\n", r);
    return r;
}
