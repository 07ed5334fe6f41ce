#pragma once
// CDecodePortPool: the process-wide owner of the decode ports. The main
// window creates it with 80 ports when it starts its work and destroys it at
// shut-down, after the logic layer has stopped. Ports 0-63 serve the live and
// alarm-video windows and are handed out by a first-free search; port 64 + n
// belongs to playback window n (0-8). The pool turns a player's request for a
// decode password into a UI event (at most one report per port and code in
// 11 seconds) and offers the player calls that need no port object: the talk
// audio port and microphone capture, and silencing every player.
//
// Threads: Create and Destroy on the GUI thread, before and after all
// streaming; AllocPort and SetPortFree under the pool mutex from any thread;
// the password callback on player threads.

#include <cstdint>
#include <memory>
#include <mutex>

#include "device/PlaySdkInterface.h"
#include "media/MediaEnvironment.h"

class CDecodeSoftChannel;

class CDecodePortPool
{
public:
    enum { MAX_PORTS = 80, LIVE_PORTS = 64, PLAYBACK_BASE = 64 };
    // Port numbers the talk and capture calls accept.
    enum { MAX_PLAYER_PORT = 255 };
    // A request of the same code from the same port is reported at most once
    // in this many seconds.
    enum { PASSWORD_QUIET_SECONDS = 11 };

    // The program's pool, created empty on the first call (GUI thread), with
    // the default media environment.
    static CDecodePortPool* Instance();
    // Deletes every port and the pool; clears the instance.
    static void Destroy();

    explicit CDecodePortPool(const MediaEnvironment& env = MediaEnvironment::Default());
    ~CDecodePortPool();
    CDecodePortPool(const CDecodePortPool&) = delete;
    CDecodePortPool& operator=(const CDecodePortPool&) = delete;

    // n above MAX_PORTS (or below 0): false, nothing done. Else the missing
    // ports 0..n-1 are made, each with the password callback registered.
    bool Create(int n);
    int Count() const { return m_count; }
    // Null unless 0 <= index < Count().
    CDecodeSoftChannel* GetPort(int index) const;
    // The lowest live port (0-63) not marked busy: 0 with *index set, -1 when
    // none. Marks nothing: the caller marks the port busy once it has opened
    // its stream.
    int AllocPort(int* index);
    // 1 free, 0 busy; live ports only (0, or -1 for another index).
    int SetPortFree(int index, int flag);
    bool IsPortFree(int index) const;

    // Talk audio: a port that only plays sound.
    bool OpenTalkPort(int port, int factory);
    bool CloseTalkPort(int port, int factory);
    bool InputTalkData(int port, int factory, const char* buffer, int length, int dataKind);
    // Microphone capture: the six values are passed to the player unchanged.
    bool OpenAudioRecord(PlayCaptureCallback callback, int32_t bitsPerSample, int32_t sampleRate,
                         int32_t blockSize, int32_t reserved, void* user, int factory);
    bool CloseAudioRecord(int factory);
    // PlayApi_StopSound on every loaded player; false when none is loaded.
    bool StopAllPlayerSound();

    void SetOwner(void* owner) { m_owner = owner; }

    // Player thread: reports a decode-password request as UI event 13
    // (LMSG_DECODE_PASSWORD_NEEDED) unless the same port asked with the same
    // code less than PASSWORD_QUIET_SECONDS ago.
    void OnDecodePasswordNeeded(int port, int code);
    static void DecodePasswordCallback(int32_t port, int32_t code, void* user);

private:
    // The player of a factory by its decoder table entry alone (no fallback
    // to the factory's own number); null for an entry of -1.
    CPlaySdkInterface* TalkPlayer(int factory) const;
    static bool ValidPlayerPort(int port) { return port >= 0 && port <= MAX_PLAYER_PORT; }

    MediaEnvironment m_env;
    std::unique_ptr<CDecodeSoftChannel> m_ports[MAX_PORTS];
    int m_count = 0;
    void* m_owner = nullptr;
    mutable std::mutex m_mutex;   // the pool mutex: free flags
    uint8_t m_free[LIVE_PORTS];
    std::mutex m_passwordMutex;
    struct PasswordRequest {
        int32_t code = 0;
        int64_t time = 0;
    } m_password[MAX_PORTS];
};

// Appends the bytes to the end of the file: 0, or -1 when it cannot be opened
// or written.
int AppendToFile(const char* path, const char* buffer, int length);
