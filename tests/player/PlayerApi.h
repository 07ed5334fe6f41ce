/*
 * Holds one function pointer per listed player export and fills them at run time, so the tests
 * need the player's header for the types but no link against the library. load opens the library
 * first, then looks up each name and counts the ones not found; the pointers are ready to call
 * once load has returned true. A new export goes into both macro lists: put in the first alone, it
 * stays null and missing does not count it.
 */
#pragma once
// The player library as the program reaches it: loaded by path through the
// platform loader, every export looked up by name.

#include "standins/player/PlayApi.h"

#include "platform/DynLibrary.h"

#include <QString>

struct PlayerApi {
// decltype takes the type from the header's declaration without using the function itself:
// PLAYER_FN(OpenStream) declares a pointer named OpenStream with the exact signature of
// PlayApi_OpenStream.
#define PLAYER_FN(name) decltype(&::PlayApi_##name) name = nullptr;
    PLAYER_FN(InitDDraw) PLAYER_FN(SetStreamOpenMode) PLAYER_FN(OpenStream) PLAYER_FN(OpenStreamEx)
    PLAYER_FN(CloseStream) PLAYER_FN(OpenFileEx) PLAYER_FN(OpenFile) PLAYER_FN(CloseFile)
    PLAYER_FN(StartPlay) PLAYER_FN(StopPlay) PLAYER_FN(InputData) PLAYER_FN(PlayPause)
    PLAYER_FN(PlayFast) PLAYER_FN(PlaySlow) PLAYER_FN(PlayOneByOneForhead) PLAYER_FN(PlayOneByOneBack)
    PLAYER_FN(GetPlayPos) PLAYER_FN(SetPlayPos) PLAYER_FN(PlaySound) PLAYER_FN(StopSoundShare)
    PLAYER_FN(StopSound) PLAYER_FN(OpenAudioRecord) PLAYER_FN(CloseAudioRecord)
    PLAYER_FN(SetDisplayCallBack) PLAYER_FN(CatchPic) PLAYER_FN(SetColor) PLAYER_FN(GetColor)
    PLAYER_FN(GetBufferValue) PLAYER_FN(GetSourceBufferRemain) PLAYER_FN(ResetBuffer)
    PLAYER_FN(ResetSourceBuffer) PLAYER_FN(RefreshPlay) PLAYER_FN(QueryInfo) PLAYER_FN(StartDataRecord)
    PLAYER_FN(StopDataRecord) PLAYER_FN(SetFileRefCallBack) PLAYER_FN(SetFileEndCallBack)
    PLAYER_FN(SetVolume) PLAYER_FN(GetVolume) PLAYER_FN(SetDisplayBuf) PLAYER_FN(SetParam)
    PLAYER_FN(SetNeedDecodePasswordCallbackFun)
#undef PLAYER_FN

    CDynLibrary library;
    // Tells the two failures of a first load apart: 0 means that the library itself did not load,
    // a higher count that it loaded but lacks exports.
    int missing = 0;

    bool load(const QString& path)
    {
        if (!library.Load(path))
            return false;
// The lookup goes on after a missing name, so the count covers the whole list. The member name is
// the export's name without its prefix: StartPlay is searched as PlayApi_StartPlay.
#define PLAYER_RESOLVE(name)                                                                   \
    name = reinterpret_cast<decltype(name)>(library.Symbol("PlayApi_" #name));              \
    if (!name)                                                                                 \
        ++missing;
        PLAYER_RESOLVE(InitDDraw) PLAYER_RESOLVE(SetStreamOpenMode) PLAYER_RESOLVE(OpenStream)
        PLAYER_RESOLVE(OpenStreamEx) PLAYER_RESOLVE(CloseStream) PLAYER_RESOLVE(OpenFileEx)
        PLAYER_RESOLVE(OpenFile) PLAYER_RESOLVE(CloseFile) PLAYER_RESOLVE(StartPlay)
        PLAYER_RESOLVE(StopPlay) PLAYER_RESOLVE(InputData) PLAYER_RESOLVE(PlayPause)
        PLAYER_RESOLVE(PlayFast) PLAYER_RESOLVE(PlaySlow) PLAYER_RESOLVE(PlayOneByOneForhead)
        PLAYER_RESOLVE(PlayOneByOneBack) PLAYER_RESOLVE(GetPlayPos) PLAYER_RESOLVE(SetPlayPos)
        PLAYER_RESOLVE(PlaySound) PLAYER_RESOLVE(StopSoundShare) PLAYER_RESOLVE(StopSound)
        PLAYER_RESOLVE(OpenAudioRecord) PLAYER_RESOLVE(CloseAudioRecord)
        PLAYER_RESOLVE(SetDisplayCallBack) PLAYER_RESOLVE(CatchPic) PLAYER_RESOLVE(SetColor)
        PLAYER_RESOLVE(GetColor) PLAYER_RESOLVE(GetBufferValue) PLAYER_RESOLVE(GetSourceBufferRemain)
        PLAYER_RESOLVE(ResetBuffer) PLAYER_RESOLVE(ResetSourceBuffer) PLAYER_RESOLVE(RefreshPlay)
        PLAYER_RESOLVE(QueryInfo) PLAYER_RESOLVE(StartDataRecord) PLAYER_RESOLVE(StopDataRecord)
        PLAYER_RESOLVE(SetFileRefCallBack) PLAYER_RESOLVE(SetFileEndCallBack) PLAYER_RESOLVE(SetVolume)
        PLAYER_RESOLVE(GetVolume) PLAYER_RESOLVE(SetDisplayBuf) PLAYER_RESOLVE(SetParam)
        PLAYER_RESOLVE(SetNeedDecodePasswordCallbackFun)
#undef PLAYER_RESOLVE
        return missing == 0;
    }

    static QString defaultPath()
    {
        return QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/PlaySDK/libPlaySDK.so");
    }
};
