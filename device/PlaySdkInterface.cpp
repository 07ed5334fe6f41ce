/*
 * Forwards player calls to a dynamically loaded library through typed function pointers. Each
 * public method declares the export's signature as a local Fn type, asks Find for the address with
 * a slot number and an export name, and calls it if one came back. The slot enum, the PlayApi_
 * name strings and the Fn types must agree with each other and with the library, since the cast
 * hides a mismatch from the compiler. Nothing is remembered between calls, so any order that
 * ports, streams and callbacks need is left to the caller and the library.
 */
#include "device/PlaySdkInterface.h"

#include "device/SdkModule.h"

// Generated one-to-one from the export list: each method resolves
// PlayApi_<method> in its own slot and passes its arguments on unchanged.

namespace {

// Only the first value is pinned, and the rest count up by one: P_InitDDraw is the base,
// P_SetStreamOpenMode the base plus 1, and P_SetNeedDecodePasswordCallbackFun the base plus 41.
// Inserting a name in the middle shifts all later slots, which is harmless as long as the methods
// use the names and not numbers.
enum PlaySlot {
    P_InitDDraw = CSdkModule::PLAY_SLOT_BASE,
    P_SetStreamOpenMode,
    P_OpenStream,
    P_OpenStreamEx,
    P_CloseStream,
    P_OpenFileEx,
    P_OpenFile,
    P_CloseFile,
    P_StartPlay,
    P_StopPlay,
    P_InputData,
    P_PlayPause,
    P_PlayFast,
    P_PlaySlow,
    P_PlayOneByOneForhead,
    P_PlayOneByOneBack,
    P_GetPlayPos,
    P_SetPlayPos,
    P_PlaySound,
    P_StopSoundShare,
    P_StopSound,
    P_OpenAudioRecord,
    P_CloseAudioRecord,
    P_SetDisplayCallBack,
    P_CatchPic,
    P_SetColor,
    P_GetColor,
    P_GetBufferValue,
    P_GetSourceBufferRemain,
    P_ResetBuffer,
    P_ResetSourceBuffer,
    P_RefreshPlay,
    P_QueryInfo,
    P_StartDataRecord,
    P_StopDataRecord,
    P_SetFileRefCallBack,
    P_SetFileEndCallBack,
    P_SetVolume,
    P_GetVolume,
    P_SetDisplayBuf,
    P_SetParam,
    P_SetNeedDecodePasswordCallbackFun,
    // Not an export but the end mark: it must stay last, because its value is one past the last
    // used slot (the base plus 42) and the assertion below relies on that.
    P_End
};
// Stops the build when an added export would run past the module's player range. With 42 names,
// PLAY_SLOTS has to be at least 42; equality is allowed because P_End itself is never looked up.
static_assert(P_End <= CSdkModule::PLAY_SLOT_BASE + CSdkModule::PLAY_SLOTS, "player slots fit");

} // namespace

// The one place where the module pointer is tested, so the methods need to check only the returned
// address. The result is an untyped pointer; the caller casts it to the signature that belongs to
// this very name.
void* CPlaySdkInterface::Find(int slot, const char* name) const
{
    return m_module ? m_module->Export(slot, name) : nullptr;
}

bool CPlaySdkInterface::InitDDraw(intptr_t window)
{
    // The local Fn type repeats the method's parameter list by hand, here and in the methods
    // below. Changing a parameter in one of them means changing the header, the definition, this
    // type and the call together.
    typedef bool (*Fn)(intptr_t window);
    auto fn = reinterpret_cast<Fn>(Find(P_InitDDraw, "PlayApi_InitDDraw"));
    // False has two sources that the caller cannot tell apart: the export was not found, or it ran
    // and reported failure itself.
    return fn ? fn(window) : false;
}

bool CPlaySdkInterface::SetStreamOpenMode(int32_t port, int32_t mode)
{
    typedef bool (*Fn)(int32_t port, int32_t mode);
    auto fn = reinterpret_cast<Fn>(Find(P_SetStreamOpenMode, "PlayApi_SetStreamOpenMode"));
    return fn ? fn(port, mode) : false;
}

bool CPlaySdkInterface::OpenStream(int32_t port, const char* header, int32_t headerLength, int32_t bufferSize)
{
    // Header and headerLength travel as a pair; the length is handed on as given and not compared
    // with the data here.
    typedef bool (*Fn)(int32_t port, const char* header, int32_t headerLength, int32_t bufferSize);
    auto fn = reinterpret_cast<Fn>(Find(P_OpenStream, "PlayApi_OpenStream"));
    return fn ? fn(port, header, headerLength, bufferSize) : false;
}

bool CPlaySdkInterface::OpenStreamEx(int32_t port, int32_t bufferSize, int32_t mode, PlayDisplayCallback display, int32_t flag, void* user)
{
    // Unlike OpenStream this takes no header, but it does take a display callback with its user
    // pointer. BufferSize comes second here and last there, and since both are plain int32_t a
    // swapped argument would compile without a warning.
    typedef bool (*Fn)(int32_t port, int32_t bufferSize, int32_t mode, PlayDisplayCallback display, int32_t flag, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_OpenStreamEx, "PlayApi_OpenStreamEx"));
    return fn ? fn(port, bufferSize, mode, display, flag, user) : false;
}

bool CPlaySdkInterface::CloseStream(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_CloseStream, "PlayApi_CloseStream"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::OpenFileEx(int32_t port, const char* path, PlayFileRefCallback fileRef, PlayDisplayCallback display, void* user)
{
    // One user pointer accompanies both callbacks, so fileRef and display have to expect the same
    // object behind it. Neither callback is stored in the wrapper; the caller has to keep the
    // object alive for as long as the library may call back.
    typedef bool (*Fn)(int32_t port, const char* path, PlayFileRefCallback fileRef, PlayDisplayCallback display, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_OpenFileEx, "PlayApi_OpenFileEx"));
    return fn ? fn(port, path, fileRef, display, user) : false;
}

bool CPlaySdkInterface::OpenFile(int32_t port, const char* path)
{
    typedef bool (*Fn)(int32_t port, const char* path);
    auto fn = reinterpret_cast<Fn>(Find(P_OpenFile, "PlayApi_OpenFile"));
    return fn ? fn(port, path) : false;
}

bool CPlaySdkInterface::CloseFile(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_CloseFile, "PlayApi_CloseFile"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::StartPlay(int32_t port, intptr_t window)
{
    // The window handle crosses as intptr_t, an integer wide enough for a pointer, so a 64-bit
    // handle is not cut as it would be in an int32_t.
    typedef bool (*Fn)(int32_t port, intptr_t window);
    auto fn = reinterpret_cast<Fn>(Find(P_StartPlay, "PlayApi_StartPlay"));
    return fn ? fn(port, window) : false;
}

bool CPlaySdkInterface::StopPlay(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_StopPlay, "PlayApi_StopPlay"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::InputData(int32_t port, const char* data, int32_t length, int32_t dataKind)
{
    // Data is typed as const char* but comes with an explicit length, and no string function
    // touches it here, so zero bytes inside the block do not shorten it.
    typedef bool (*Fn)(int32_t port, const char* data, int32_t length, int32_t dataKind);
    auto fn = reinterpret_cast<Fn>(Find(P_InputData, "PlayApi_InputData"));
    return fn ? fn(port, data, length, dataKind) : false;
}

bool CPlaySdkInterface::PlayPause(int32_t port, int32_t pause)
{
    // Pause is an int32_t and not a bool: the value goes through unnormalised, so 2 reaches the
    // export as 2 and not as 1.
    typedef bool (*Fn)(int32_t port, int32_t pause);
    auto fn = reinterpret_cast<Fn>(Find(P_PlayPause, "PlayApi_PlayPause"));
    return fn ? fn(port, pause) : false;
}

bool CPlaySdkInterface::PlayFast(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_PlayFast, "PlayApi_PlayFast"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::PlaySlow(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_PlaySlow, "PlayApi_PlaySlow"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::PlayOneByOneForhead(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_PlayOneByOneForhead, "PlayApi_PlayOneByOneForhead"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::PlayOneByOneBack(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_PlayOneByOneBack, "PlayApi_PlayOneByOneBack"));
    return fn ? fn(port) : false;
}

float CPlaySdkInterface::GetPlayPos(int32_t port)
{
    // The float return type must stay in the signature: common calling conventions return floats
    // in another register than integers, so an int type here would yield garbage.
    typedef float (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_GetPlayPos, "PlayApi_GetPlayPos"));
    // 0.0 also stands for a missing export, so a caller cannot use it alone as proof that the
    // position is at the start.
    return fn ? fn(port) : 0.0f;
}

bool CPlaySdkInterface::SetPlayPos(int32_t port, float position)
{
    // Because the pointer type names a float parameter, the position is passed as a float; through
    // an unprototyped or variadic type it would be promoted to double and arrive wrongly.
    typedef bool (*Fn)(int32_t port, float position);
    auto fn = reinterpret_cast<Fn>(Find(P_SetPlayPos, "PlayApi_SetPlayPos"));
    return fn ? fn(port, position) : false;
}

bool CPlaySdkInterface::PlaySound(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_PlaySound, "PlayApi_PlaySound"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::StopSoundShare(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_StopSoundShare, "PlayApi_StopSoundShare"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::StopSound()
{
    // No port is passed here, in contrast to PlaySound and StopSoundShare, so the call cannot be
    // limited to one port.
    typedef bool (*Fn)(void);
    auto fn = reinterpret_cast<Fn>(Find(P_StopSound, "PlayApi_StopSound"));
    return fn ? fn() : false;
}

bool CPlaySdkInterface::OpenAudioRecord(PlayCaptureCallback callback, int32_t bitsPerSample, int32_t sampleRate, int32_t blockSize, int32_t reserved, void* user)
{
    // Neither this call nor PlayCaptureCallback carries a port. The user pointer is therefore the
    // only thing in the callback's arguments that can tell the receiver which object the samples
    // belong to.
    typedef bool (*Fn)(PlayCaptureCallback callback, int32_t bitsPerSample, int32_t sampleRate, int32_t blockSize, int32_t reserved, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_OpenAudioRecord, "PlayApi_OpenAudioRecord"));
    return fn ? fn(callback, bitsPerSample, sampleRate, blockSize, reserved, user) : false;
}

bool CPlaySdkInterface::CloseAudioRecord()
{
    typedef bool (*Fn)(void);
    auto fn = reinterpret_cast<Fn>(Find(P_CloseAudioRecord, "PlayApi_CloseAudioRecord"));
    return fn ? fn() : false;
}

bool CPlaySdkInterface::SetDisplayCallBack(int32_t port, PlayDisplayCallback display, void* user)
{
    // Display and user are handed over together in one call, so the wrapper never passes a new
    // callback with an old user pointer.
    typedef bool (*Fn)(int32_t port, PlayDisplayCallback display, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_SetDisplayCallBack, "PlayApi_SetDisplayCallBack"));
    return fn ? fn(port, display, user) : false;
}

bool CPlaySdkInterface::CatchPic(int32_t port, const char* path, int32_t pictureType)
{
    typedef bool (*Fn)(int32_t port, const char* path, int32_t pictureType);
    auto fn = reinterpret_cast<Fn>(Find(P_CatchPic, "PlayApi_CatchPic"));
    return fn ? fn(port, path, pictureType) : false;
}

bool CPlaySdkInterface::SetColor(int32_t port, int32_t region, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    // Six int32_t values in a row: the compiler cannot notice exchanged arguments, so the order
    // region, brightness, contrast, saturation, hue has to be kept by eye in the type and the
    // call.
    typedef bool (*Fn)(int32_t port, int32_t region, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue);
    auto fn = reinterpret_cast<Fn>(Find(P_SetColor, "PlayApi_SetColor"));
    return fn ? fn(port, region, brightness, contrast, saturation, hue) : false;
}

bool CPlaySdkInterface::GetColor(int32_t port, int32_t region, int32_t* brightness, int32_t* contrast, int32_t* saturation, int32_t* hue)
{
    typedef bool (*Fn)(int32_t port, int32_t region, int32_t* brightness, int32_t* contrast, int32_t* saturation, int32_t* hue);
    auto fn = reinterpret_cast<Fn>(Find(P_GetColor, "PlayApi_GetColor"));
    // The four results come back through pointers. When the export is missing they are not written
    // at all, so the caller should set them beforehand or read them only after true.
    return fn ? fn(port, region, brightness, contrast, saturation, hue) : false;
}

int32_t CPlaySdkInterface::GetBufferValue(int32_t port, int32_t kind)
{
    typedef int32_t (*Fn)(int32_t port, int32_t kind);
    auto fn = reinterpret_cast<Fn>(Find(P_GetBufferValue, "PlayApi_GetBufferValue"));
    // A count of 0 may mean an empty buffer or a missing export; a loop that waits for 0 ends at
    // once in the second case.
    return fn ? fn(port, kind) : 0;
}

int32_t CPlaySdkInterface::GetSourceBufferRemain(int32_t port)
{
    typedef int32_t (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_GetSourceBufferRemain, "PlayApi_GetSourceBufferRemain"));
    return fn ? fn(port) : 0;
}

bool CPlaySdkInterface::ResetBuffer(int32_t port, int32_t kind)
{
    typedef bool (*Fn)(int32_t port, int32_t kind);
    auto fn = reinterpret_cast<Fn>(Find(P_ResetBuffer, "PlayApi_ResetBuffer"));
    return fn ? fn(port, kind) : false;
}

bool CPlaySdkInterface::ResetSourceBuffer(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_ResetSourceBuffer, "PlayApi_ResetSourceBuffer"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::RefreshPlay(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_RefreshPlay, "PlayApi_RefreshPlay"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::QueryInfo(int32_t port, int32_t kind, char* buffer, int32_t length, int32_t* written)
{
    typedef bool (*Fn)(int32_t port, int32_t kind, char* buffer, int32_t length, int32_t* written);
    auto fn = reinterpret_cast<Fn>(Find(P_QueryInfo, "PlayApi_QueryInfo"));
    // Length is the capacity offered by the caller, and written is left untouched if the export is
    // missing, so it holds a meaningful size only after true.
    return fn ? fn(port, kind, buffer, length, written) : false;
}

bool CPlaySdkInterface::StartDataRecord(int32_t port, const char* path, int32_t recordType)
{
    typedef bool (*Fn)(int32_t port, const char* path, int32_t recordType);
    auto fn = reinterpret_cast<Fn>(Find(P_StartDataRecord, "PlayApi_StartDataRecord"));
    return fn ? fn(port, path, recordType) : false;
}

bool CPlaySdkInterface::StopDataRecord(int32_t port)
{
    typedef bool (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_StopDataRecord, "PlayApi_StopDataRecord"));
    return fn ? fn(port) : false;
}

bool CPlaySdkInterface::SetFileRefCallBack(int32_t port, PlayFileRefCallback callback, void* user)
{
    typedef bool (*Fn)(int32_t port, PlayFileRefCallback callback, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_SetFileRefCallBack, "PlayApi_SetFileRefCallBack"));
    return fn ? fn(port, callback, user) : false;
}

bool CPlaySdkInterface::SetFileEndCallBack(int32_t port, PlayFileEndCallback callback, void* user)
{
    typedef bool (*Fn)(int32_t port, PlayFileEndCallback callback, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_SetFileEndCallBack, "PlayApi_SetFileEndCallBack"));
    return fn ? fn(port, callback, user) : false;
}

bool CPlaySdkInterface::SetVolume(int32_t port, int32_t volume)
{
    typedef bool (*Fn)(int32_t port, int32_t volume);
    auto fn = reinterpret_cast<Fn>(Find(P_SetVolume, "PlayApi_SetVolume"));
    return fn ? fn(port, volume) : false;
}

int32_t CPlaySdkInterface::GetVolume(int32_t port)
{
    typedef int32_t (*Fn)(int32_t port);
    auto fn = reinterpret_cast<Fn>(Find(P_GetVolume, "PlayApi_GetVolume"));
    // As a missing export gives 0 as well, saving this value and restoring it later with SetVolume
    // could pass 0 on as if it had been read.
    return fn ? fn(port) : 0;
}

bool CPlaySdkInterface::SetDisplayBuf(int32_t port, int32_t count)
{
    typedef bool (*Fn)(int32_t port, int32_t count);
    auto fn = reinterpret_cast<Fn>(Find(P_SetDisplayBuf, "PlayApi_SetDisplayBuf"));
    return fn ? fn(port, count) : false;
}

bool CPlaySdkInterface::SetParam(int32_t port, int32_t kind, const void* value)
{
    // Value is an untyped pointer without a size. What it must point to depends on kind, and
    // neither the compiler nor this method can check that the two fit.
    typedef bool (*Fn)(int32_t port, int32_t kind, const void* value);
    auto fn = reinterpret_cast<Fn>(Find(P_SetParam, "PlayApi_SetParam"));
    return fn ? fn(port, kind, value) : false;
}

bool CPlaySdkInterface::SetNeedDecodePasswordCallbackFun(int32_t port, PlayDecodePasswordCallback callback, void* user)
{
    // The callback type has an extra code parameter between port and user, so it is not
    // interchangeable with the file callbacks, and a cast between them would shift the arguments.
    typedef bool (*Fn)(int32_t port, PlayDecodePasswordCallback callback, void* user);
    auto fn = reinterpret_cast<Fn>(Find(P_SetNeedDecodePasswordCallbackFun, "PlayApi_SetNeedDecodePasswordCallbackFun"));
    return fn ? fn(port, callback, user) : false;
}
