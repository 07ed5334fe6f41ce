#include "standins/player/AudioEngine.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

namespace player {

namespace {

QAudioFormat pcmFormat(int sampleRate, int bits)
{
    QAudioFormat f;
    f.setSampleRate(sampleRate);
    f.setChannelCount(1);
    f.setSampleSize(bits);
    f.setSampleType(QAudioFormat::SignedInt);  // 8-bit samples too: the talk side turns them unsigned
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

// Pull source of one output: samples queued by the decoding thread, read by
// the audio thread. Silence when empty keeps the output running.
class PcmSource : public QIODevice
{
public:
    void push(const int16_t* s, size_t n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t limit = 8000 * 4;  // about four seconds at 8 kHz
        for (size_t i = 0; i < n; ++i)
            m_queue.push_back(s[i]);
        while (m_queue.size() > limit)
            m_queue.pop_front();
    }
    size_t queued()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.size() * 2;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 samples = maxSize / 2;
        qint64 i = 0;
        for (; i < samples && !m_queue.empty(); ++i) {
            const int16_t s = m_queue.front();
            m_queue.pop_front();
            data[2 * i] = char(s & 0xFF);
            data[2 * i + 1] = char((s >> 8) & 0xFF);
        }
        std::fill(data + 2 * i, data + 2 * samples, char(0));
        return samples * 2;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::mutex m_mutex;
    std::deque<int16_t> m_queue;
};

} // namespace

class AudioOutput
{
public:
    PcmSource source;
    QAudioOutput* output = nullptr;
};

// Push sink of the microphone: cuts what Qt delivers into blocks.
class AudioCapture : public QIODevice
{
public:
    CaptureCallback callback = nullptr;
    void* user = nullptr;
    std::atomic<bool> closed{false};
    size_t blockSize = 0;
    QAudioInput* input = nullptr;

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char* data, qint64 size) override
    {
        for (qint64 i = 0; i < size; ++i) {
            m_block.push_back(data[i]);
            if (m_block.size() >= blockSize) {
                if (callback && !closed.load())
                    callback(m_block.data(), int32_t(m_block.size()), user);
                m_block.clear();
            }
        }
        return size;
    }

private:
    std::vector<char> m_block;
};

// The outputs by id. Looked up under their own mutex, never held while
// waiting for the audio thread, so a callback running there may feed sound.
struct AudioEngine::Outputs {
    std::mutex mutex;
    std::map<int, std::shared_ptr<AudioOutput>> map;

    std::shared_ptr<AudioOutput> find(int id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = map.find(id);
        return it == map.end() ? nullptr : it->second;
    }
};

namespace {
// Set while the audio thread is ended from the application's own end.
std::atomic<bool> g_endingWithApplication{false};

// The audio thread and its outputs are Qt objects of the application: they
// end with it (the application calls this while it is still whole), not at
// library unload after it has gone, when the thread could no longer be
// reached and would be left running.
void endAudioWithApplication()
{
    g_endingWithApplication = true;
    AudioEngine::instance().shutdown();
    g_endingWithApplication = false;
}
} // namespace

AudioEngine& AudioEngine::instance()
{
    // Never destroyed: the port table ends it with shutdown() at unload,
    // whatever the order of static destruction.
    static AudioEngine* engine = new AudioEngine;
    return *engine;
}

AudioEngine::AudioEngine()
    : m_outputs(new Outputs)
{
}

AudioEngine::~AudioEngine()
{
    shutdown();
}


namespace {
// The audio thread ends with the application object: once that is gone the
// thread's event loop takes no more calls, so an end left to the library's
// unload would wait in vain and leave the thread behind.
void ShutdownWithApplication()
{
    AudioEngine::instance().shutdown();
}
} // namespace

void AudioEngine::runQueuedCalls()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_callMutex);
            if (m_calls.empty())
                return;
            task = std::move(m_calls.front());
            m_calls.pop_front();
        }
        task();
    }
}

bool AudioEngine::ensureThread()
{
    if (m_thread)
        return true;
    if (!QCoreApplication::instance())
        return false;
    // Called once by the application object's end (a second call, should
    // the thread be ended before, finds nothing to do).
    qAddPostRoutine(&ShutdownWithApplication);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("PlayerAudio"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
    qAddPostRoutine(&endAudioWithApplication);
    return true;
}

namespace {
// The longest a caller waits for the audio thread to take a call.
constexpr std::chrono::milliseconds AUDIO_CALL_WAIT{3000};

struct PendingCall {
    std::mutex mutex;
    std::condition_variable cv;
    bool begun = false, done = false, dropped = false;
};
} // namespace

template <typename F> bool AudioEngine::runOnThread(F f, OnTimeout onTimeout, const char* what)
{
    if (QThread::currentThread() == m_thread) {
        f();
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    std::function<void()> task = [call, f]() mutable {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->dropped)
                return;
            call->begun = true;
        }
        f();
        std::lock_guard<std::mutex> lock(call->mutex);
        call->done = true;
        call->cv.notify_all();
    };
    {
        // The call waits in our own queue; what Qt carries to the thread is
        // a trigger that holds nothing. The queue's mutex orders everything
        // the caller did before the call ahead of the call, visibly to the
        // thread sanitizer (Qt's event queue is not).
        std::lock_guard<std::mutex> queueLock(m_callMutex);
        m_calls.push_back(std::move(task));
        QMetaObject::invokeMethod(m_context, [] { AudioEngine::instance().runQueuedCalls(); },
                                  Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    if (call->cv.wait_for(lock, AUDIO_CALL_WAIT, [&call]() { return call->done; }))
        return true;
    if (call->begun) {
        // Running now: it touches the caller's values, so it is seen through.
        call->cv.wait(lock, [&call]() { return call->done; });
        return true;
    }
    if (onTimeout == OnTimeout::Drop)
        call->dropped = true;
    qWarning("PlaySDK: the audio thread did not take \"%s\" within %lld ms%s", what,
                 static_cast<long long>(AUDIO_CALL_WAIT.count()),
                 onTimeout == OnTimeout::Drop ? "; it is cancelled" : "; it runs when the thread is free");
    return false;
}

int AudioEngine::openOutput(int sampleRate, double volume)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!QCoreApplication::instance())
        return 0;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    const QAudioFormat format = pcmFormat(sampleRate, 16);
    if (device.isNull() || !device.isFormatSupported(format))
        return 0;
    if (!ensureThread())
        return 0;
    auto out = std::make_shared<AudioOutput>();
    bool ok = false;
    runOnThread([&]() {
        // Unbuffered: the output reads what the sound server asks for now.
        // A buffered device would read 16 KiB ahead (a second of sound at
        // 8 kHz), padded with silence from what was queued by then, so a
        // stream fed as it comes (talk, live sound) would play in pieces
        // with up to a second of silence cut in between, a second late.
        out->source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        out->output = new QAudioOutput(device, format);
        out->output->setVolume(volume);
        out->output->start(&out->source);
        ok = out->output->error() == QAudio::NoError && out->output->state() != QAudio::StoppedState;
        if (!ok) {
            out->output->stop();
            delete out->output;
            out->output = nullptr;
        }
    }, OnTimeout::Drop, "open sound output");
    if (!ok)
        return 0;
    const int id = m_nextId++;
    std::lock_guard<std::mutex> mapLock(m_outputs->mutex);
    m_outputs->map[id] = std::move(out);
    return id;
}

void AudioEngine::closeOutput(int id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_outputs)
        return;
    std::shared_ptr<AudioOutput> out;
    {
        std::lock_guard<std::mutex> mapLock(m_outputs->mutex);
        auto it = m_outputs->map.find(id);
        if (it == m_outputs->map.end())
            return;
        out = it->second;
        m_outputs->map.erase(it);
    }
    runOnThread([out]() {
        out->output->stop();
        delete out->output;
        out->output = nullptr;
        out->source.close();
    }, OnTimeout::Later, "close sound output");
}

void AudioEngine::write(int id, const int16_t* samples, size_t count)
{
    if (!m_outputs)
        return;
    if (auto out = m_outputs->find(id))
        out->source.push(samples, count);
}

void AudioEngine::setVolume(int id, double volume)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_outputs)
        return;
    auto out = m_outputs->find(id);
    if (out)
        runOnThread([out, volume]() { if (out->output) out->output->setVolume(volume); },
                    OnTimeout::Later, "set volume");
}

size_t AudioEngine::queuedBytes(int id)
{
    if (!m_outputs)
        return 0;
    auto out = m_outputs->find(id);
    return out ? out->source.queued() : 0;
}

void AudioEngine::clearQueued(int id)
{
    if (!m_outputs)
        return;
    if (auto out = m_outputs->find(id))
        out->source.clear();
}

bool AudioEngine::openCapture(CaptureCallback callback, int bitsPerSample, int sampleRate,
                              int blockSize, void* user)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_capture || !callback || blockSize <= 0 || blockSize > (1 << 20)
        || (bitsPerSample != 8 && bitsPerSample != 16) || sampleRate < 1000 || sampleRate > 192000)
        return false;
    if (!QCoreApplication::instance())
        return false;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    const QAudioFormat format = pcmFormat(sampleRate, bitsPerSample);
    if (device.isNull() || !device.isFormatSupported(format))
        return false;
    if (!ensureThread())
        return false;
    auto* capture = new AudioCapture;
    capture->callback = callback;
    capture->user = user;
    capture->blockSize = size_t(blockSize);
    bool ok = false;
    runOnThread([&]() {
        capture->open(QIODevice::WriteOnly);
        capture->input = new QAudioInput(device, format);
        capture->input->start(capture);
        ok = capture->input->error() == QAudio::NoError && capture->input->state() != QAudio::StoppedState;
        if (!ok) {
            capture->input->stop();
            delete capture->input;
            capture->input = nullptr;
            capture->close();
        }
    }, OnTimeout::Drop, "open microphone");
    if (!ok) {
        delete capture;
        return false;
    }
    m_capture = capture;
    return true;
}

bool AudioEngine::closeCapture()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_capture)
        return false;
    AudioCapture* capture = m_capture;
    m_capture = nullptr;
    // No block is handed out after this; one being handed out now ends first.
    capture->closed = true;
    return runOnThread([capture]() {
        capture->callback = nullptr;
        capture->input->stop();
        delete capture->input;
        capture->close();
        delete capture;
    }, OnTimeout::Later, "close microphone");
}

void AudioEngine::shutdown()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_capture)
        closeCapture();
    if (m_outputs) {
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> mapLock(m_outputs->mutex);
            for (auto& kv : m_outputs->map)
                ids.push_back(kv.first);
        }
        for (int id : ids)
            closeOutput(id);
    }
    if (m_thread) {
        if (!g_endingWithApplication.load())
            qRemovePostRoutine(&endAudioWithApplication);
        QObject* context = m_context;
        const bool answered = runOnThread([context]() { delete context; }, OnTimeout::Later, "end");
        m_context = nullptr;
        m_thread->quit();
        if (answered && m_thread->wait(5000)) {
            delete m_thread;
        } else {
            // Held up in a callback: the thread is left, never destroyed running.
            qWarning("PlaySDK: the audio thread did not end; it is left");
        }
        m_thread = nullptr;
    }
}

} // namespace player
