#pragma once
// The player library's C interface: numbered ports that decode framed device
// streams or recorded files and hand every decoded picture to a display
// callback as planar YUV 4:2:0, plus sound, microphone capture, snapshots and
// recording of the incoming stream.
//
// Every function is exported with C linkage under its plain name. Results
// marked bool are true on success. Ports are numbered 0..PLAYAPI_MAX_PORTS-1.
// Callbacks run on the player's own threads.

#include <stdint.h>

#if defined(_WIN32)
#define PLAYAPI_EXPORT __declspec(dllexport)
#else
#define PLAYAPI_EXPORT __attribute__((visibility("default")))
#endif

#define PLAYAPI_MAX_PORTS 256

// Stream modes of PlayApi_OpenStreamEx / PlayApi_SetStreamOpenMode.
#define PLAYAPI_STREAM_REALTIME 0   // live: every picture is shown as soon as it is decoded
#define PLAYAPI_STREAM_FILE 1       // recorded: pictures are paced by the frame rate and speed

// Buffer kinds of PlayApi_GetBufferValue / PlayApi_ResetBuffer.
#define PLAYAPI_BUF_SOURCE 1        // bytes given to InputData and not yet decoded
#define PLAYAPI_BUF_AUDIO 2         // bytes of decoded sound waiting for the output
#define PLAYAPI_BUF_VIDEO 3         // decoded pictures waiting to be shown

// Picture types of PlayApi_CatchPic.
#define PLAYAPI_PIC_JPEG 0
#define PLAYAPI_PIC_BMP 1

// Record types of PlayApi_StartDataRecord: the framed stream as it came, or
// an AVI file with H.264 video and 16-bit PCM sound.
#define PLAYAPI_RECORD_RAW 0
#define PLAYAPI_RECORD_AVI 1

// QueryInfo kinds: (port, kind, buffer, buffer length, int* length written).
#define PLAYAPI_QUERY_PICTURE_SIZE 1  // two int32: width, height of the last picture
#define PLAYAPI_QUERY_FRAME_RATE 2    // one int32: frames per second of the source
#define PLAYAPI_QUERY_FRAME_TIME 3    // one uint32: packed local time of the last key frame
#define PLAYAPI_QUERY_PLAYED_FRAMES 4 // one int32: pictures shown since the port opened
#define PLAYAPI_QUERY_FILE_FRAMES 5   // one int32: video frames of the open file
// Three int32 of the port's recording: its state (below), the system error
// that ended it (0: none known) and the milliseconds since its file last
// grew (since its start while nothing has been written).
#define PLAYAPI_QUERY_RECORD_STATE 6

// Recording states of PLAYAPI_QUERY_RECORD_STATE. A failed recording wrote
// nothing more after its error (its file ends with its last whole frame)
// until PlayApi_StopDataRecord, which ends it as any other.
#define PLAYAPI_RECORDING_IDLE 0
#define PLAYAPI_RECORDING_WRITING 1
#define PLAYAPI_RECORDING_FAILED 2

// Display callback frame type (the sixth argument).
#define PLAYAPI_FRAME_YUV420 1

#ifdef __cplusplus
extern "C" {
#endif

// port, picture (Y plane, then U and V planes of (width/2) x (height/2)),
// size in bytes (width * height * 3 / 2), width, height, time stamp in
// milliseconds of the stream, frame type, user pointer.
typedef void (*PlayApiDisplayCallback)(int32_t port, const char* buffer, int32_t size,
                                       int32_t width, int32_t height, int32_t stamp,
                                       int32_t type, void* user);
typedef void (*PlayApiFileRefCallback)(int32_t port, void* user);
typedef void (*PlayApiFileEndCallback)(int32_t port, void* user);
typedef void (*PlayApiDecodePasswordCallback)(int32_t port, int32_t code, void* user);
// One block of captured microphone samples (the sample size and block size
// given to PlayApi_OpenAudioRecord), user pointer.
typedef void (*PlayApiCaptureCallback)(const char* data, int32_t length, void* user);

PLAYAPI_EXPORT bool PlayApi_InitDDraw(intptr_t window);
PLAYAPI_EXPORT bool PlayApi_SetStreamOpenMode(int32_t port, int32_t mode);
PLAYAPI_EXPORT bool PlayApi_OpenStream(int32_t port, const char* header, int32_t headerLength,
                                       int32_t bufferSize);
PLAYAPI_EXPORT bool PlayApi_OpenStreamEx(int32_t port, int32_t bufferSize, int32_t mode,
                                         PlayApiDisplayCallback display, int32_t flag,
                                         void* user);
PLAYAPI_EXPORT bool PlayApi_CloseStream(int32_t port);
PLAYAPI_EXPORT bool PlayApi_OpenFileEx(int32_t port, const char* path,
                                       PlayApiFileRefCallback fileRef,
                                       PlayApiDisplayCallback display, void* user);
PLAYAPI_EXPORT bool PlayApi_OpenFile(int32_t port, const char* path);
PLAYAPI_EXPORT bool PlayApi_CloseFile(int32_t port);
PLAYAPI_EXPORT bool PlayApi_StartPlay(int32_t port, intptr_t window);
PLAYAPI_EXPORT bool PlayApi_StopPlay(int32_t port);
PLAYAPI_EXPORT bool PlayApi_InputData(int32_t port, const char* data, int32_t length,
                                      int32_t dataKind);
PLAYAPI_EXPORT bool PlayApi_PlayPause(int32_t port, int32_t pause);
PLAYAPI_EXPORT bool PlayApi_PlayFast(int32_t port);
PLAYAPI_EXPORT bool PlayApi_PlaySlow(int32_t port);
PLAYAPI_EXPORT bool PlayApi_PlayOneByOneForhead(int32_t port);
PLAYAPI_EXPORT bool PlayApi_PlayOneByOneBack(int32_t port);
PLAYAPI_EXPORT float PlayApi_GetPlayPos(int32_t port);
PLAYAPI_EXPORT bool PlayApi_SetPlayPos(int32_t port, float position);
PLAYAPI_EXPORT bool PlayApi_PlaySound(int32_t port);
PLAYAPI_EXPORT bool PlayApi_StopSoundShare(int32_t port);
PLAYAPI_EXPORT bool PlayApi_StopSound(void);
PLAYAPI_EXPORT bool PlayApi_OpenAudioRecord(PlayApiCaptureCallback callback, int32_t bitsPerSample,
                                            int32_t sampleRate, int32_t blockSize,
                                            int32_t reserved, void* user);
PLAYAPI_EXPORT bool PlayApi_CloseAudioRecord(void);
PLAYAPI_EXPORT bool PlayApi_SetDisplayCallBack(int32_t port, PlayApiDisplayCallback display,
                                               void* user);
PLAYAPI_EXPORT bool PlayApi_CatchPic(int32_t port, const char* path, int32_t pictureType);
// Picture values 1..128, 64 neutral: brightness, contrast, saturation, hue.
PLAYAPI_EXPORT bool PlayApi_SetColor(int32_t port, int32_t region, int32_t brightness,
                                     int32_t contrast, int32_t saturation, int32_t hue);
PLAYAPI_EXPORT bool PlayApi_GetColor(int32_t port, int32_t region, int32_t* brightness,
                                     int32_t* contrast, int32_t* saturation, int32_t* hue);
PLAYAPI_EXPORT int32_t PlayApi_GetBufferValue(int32_t port, int32_t kind);
PLAYAPI_EXPORT int32_t PlayApi_GetSourceBufferRemain(int32_t port);
PLAYAPI_EXPORT bool PlayApi_ResetBuffer(int32_t port, int32_t kind);
PLAYAPI_EXPORT bool PlayApi_ResetSourceBuffer(int32_t port);
PLAYAPI_EXPORT bool PlayApi_RefreshPlay(int32_t port);
PLAYAPI_EXPORT bool PlayApi_QueryInfo(int32_t port, int32_t kind, char* buffer, int32_t length,
                                      int32_t* written);
PLAYAPI_EXPORT bool PlayApi_StartDataRecord(int32_t port, const char* path, int32_t recordType);
PLAYAPI_EXPORT bool PlayApi_StopDataRecord(int32_t port);
PLAYAPI_EXPORT bool PlayApi_SetFileRefCallBack(int32_t port, PlayApiFileRefCallback callback,
                                               void* user);
PLAYAPI_EXPORT bool PlayApi_SetFileEndCallBack(int32_t port, PlayApiFileEndCallback callback,
                                               void* user);
PLAYAPI_EXPORT bool PlayApi_SetVolume(int32_t port, int32_t volume);
PLAYAPI_EXPORT int32_t PlayApi_GetVolume(int32_t port);
PLAYAPI_EXPORT bool PlayApi_SetDisplayBuf(int32_t port, int32_t count);
// Kind 10: three int32 {mode, 0, value}; kind 11: a block of at least 256 bytes.
PLAYAPI_EXPORT bool PlayApi_SetParam(int32_t port, int32_t kind, const void* value);
PLAYAPI_EXPORT bool PlayApi_SetNeedDecodePasswordCallbackFun(int32_t port,
                                                             PlayApiDecodePasswordCallback callback,
                                                             void* user);

#ifdef __cplusplus
}
#endif
