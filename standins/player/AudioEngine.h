#pragma once
// Sound output and microphone capture through Qt Multimedia. Every Qt audio
// object lives on one audio thread of the library, started when sound is
// first asked for; where the machine has no audio device (or the process has
// no Qt application object) every open reports false and nothing else runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class QObject;

namespace player {

class AudioOutput;
class AudioCapture;

typedef void (*CaptureCallback)(const char* data, int32_t length, void* user);

class AudioEngine
{
public:
    static AudioEngine& instance();

    // A sound output of 16-bit mono samples at the given rate; 0 when none
    // can be opened. Volume 0..1.
    int openOutput(int sampleRate, double volume);
    void closeOutput(int id);
    void write(int id, const int16_t* samples, size_t count);
    void setVolume(int id, double volume);
    size_t queuedBytes(int id);
    void clearQueued(int id);

    // Microphone capture in blocks of blockSize bytes of signed samples of the
    // given size; the callback runs on the audio thread. Once closeCapture
    // returns, the callback is not running and will not be called again.
    bool openCapture(CaptureCallback callback, int bitsPerSample, int sampleRate, int blockSize,
                     void* user);
    bool closeCapture();

    // Ends the audio thread (library unload).
    void shutdown();

    ~AudioEngine();

private:
    AudioEngine();
    bool ensureThread();
    // How a call to the audio thread may end when the thread does not take
    // it in time (a capture callback that is slow to return holds it up).
    enum class OnTimeout {
        Drop,    // f refers to the caller's stack: it is cancelled if not begun
        Later    // f owns what it uses: it still runs, later
    };
    // Runs f on the audio thread; false (reported) when it was not done
    // within the bound. A call already begun is always waited for: it is short.
    template <typename F> bool runOnThread(F f, OnTimeout onTimeout, const char* what);

    // Runs the calls queued for the audio thread (audio thread).
    void runQueuedCalls();

    std::mutex m_callMutex;                        // guards m_calls
    std::deque<std::function<void()>> m_calls;     // calls waiting for the audio thread
    std::recursive_mutex m_mutex;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    int m_nextId = 1;
    struct Outputs;
    std::unique_ptr<Outputs> m_outputs;
    AudioCapture* m_capture = nullptr;
};

} // namespace player
