/*
 * Captures microphone sound through Qt and pushes each buffer to a plain function pointer.
 * Requests to open or close are carried to the object's own thread, where the slots create and
 * destroy the audio input. The input writes into the sink, and the sink's write routine calls the
 * callback. One lock guards the sink's callback and user pointer, a second orders a slot's writes
 * before the waiting caller's read, and a third guards the singleton pointer.
 */
#include "media/AudioCollection.h"

#include <QAbstractEventDispatcher>
#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QThread>

#include <limits>
#include <mutex>

// With 8-byte pointers and a 4-byte long, the cast in OpenAudioRecord would cut off half the
// address, so the build stops there instead.
static_assert(sizeof(long) >= sizeof(void*), "the user pointer travels in a long");

// ---- QMyIODevice ----------------------------------------------------------------

QMyIODevice::QMyIODevice(QObject* parent)
    : QIODevice(parent)
{
}

QMyIODevice::~QMyIODevice() = default;

bool QMyIODevice::open(OpenMode mode)
{
    return QIODevice::open(mode);
}

void QMyIODevice::close()
{
    QIODevice::close();
}

void QMyIODevice::SetCallback(AudioCollectionCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
    m_user = user;
}

qint64 QMyIODevice::readData(char*, qint64)
{
    return 0;
}

qint64 QMyIODevice::writeData(const char* data, qint64 length)
{
    if (length <= 0)
        return length < 0 ? 0 : length;
    // Held while the callback runs, so SetCallback waits for a call in progress, and after it
    // returns the old callback is not entered again. For the same reason the callback must not
    // call SetCallback or close capture itself: it would wait for its own lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_callback && m_user) {
        // A 32-bit length per call: longer writes go out in pieces.
        const qint64 most = std::numeric_limits<int32_t>::max();
        // A write of 3,000,000,000 bytes goes out as 2,147,483,647 and then 852,516,353.
        for (qint64 done = 0; done < length;) {
            const qint64 n = std::min(most, length - done);
            m_callback(data + done, int32_t(n), m_user);
            done += n;
        }
    }
    return length;
}

// ---- CAudioCollection -------------------------------------------------------------

namespace {
std::mutex g_instanceMutex;
CAudioCollection* g_instance = nullptr;
} // namespace

CAudioCollection* CAudioCollection::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CAudioCollection;
    return g_instance;
}

void CAudioCollection::Release()
{
    // The pointer is detached under the lock and the object deleted outside it, so the
    // destructor's work does not hold up Instance. A later Instance call builds a new object.
    CAudioCollection* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        instance = g_instance;
        g_instance = nullptr;
    }
    delete instance;
}

CAudioCollection::CAudioCollection(QObject* parent)
    : QObject(parent)
{
    // Blocking delivery keeps the caller's stack alive until the slot has run, which is what makes
    // it valid to pass the address of a local result.
    connect(this, &CAudioCollection::sig_OpenAudioRecord, this, &CAudioCollection::slot_OpenAudioRecord,
            Qt::BlockingQueuedConnection);
    connect(this, &CAudioCollection::sig_CloseAudioRecord, this, &CAudioCollection::slot_CloseAudioRecord,
            Qt::BlockingQueuedConnection);
}

CAudioCollection::~CAudioCollection()
{
    // The input is a child that QObject deletes only after this class's members are gone, so it
    // must be stopped here, while the sink it writes into still exists.
    slot_CloseAudioRecord(nullptr);
}

bool CAudioCollection::MustCallDirectly() const
{
    return QThread::currentThread() == thread() || !QAbstractEventDispatcher::instance(thread());
}

bool CAudioCollection::OpenAudioRecord(AudioCollectionCallback callback, long value1, long value2, long value3,
                                       long value4, void* user)
{
    bool result = false;
    void* const cb = reinterpret_cast<void*>(callback);
    const long userWord = reinterpret_cast<long>(user);
    if (MustCallDirectly()) {
        slot_OpenAudioRecord(cb, value1, value2, value3, value4, userWord, &result);
    } else {
        emit sig_OpenAudioRecord(cb, value1, value2, value3, value4, userWord, &result);
        // The slot has run; take its hand-over so the result it wrote is
        // seen as written before this read (Qt's own wait is invisible to
        // the thread sanitizer).
        std::lock_guard<std::mutex> lock(m_handOver);
    }
    return result;
}

void CAudioCollection::CloseAudioRecord(bool* result)
{
    if (MustCallDirectly()) {
        slot_CloseAudioRecord(result);
    } else {
        emit sig_CloseAudioRecord(result);
        std::lock_guard<std::mutex> lock(m_handOver);
    }
}

void CAudioCollection::slot_ReadBuffer()
{
}

void CAudioCollection::slot_OpenAudioRecord(void* callback, long, long, long, long, long user, bool* result)
{
    std::lock_guard<std::mutex> handOver(m_handOver);
    if (result)
        *result = false;
    // A second open leaves the running capture and its callback untouched and reports false.
    if (m_running)
        return;
    m_sink.open(QIODevice::ReadWrite | QIODevice::Truncate);
    m_sink.SetCallback(reinterpret_cast<AudioCollectionCallback>(callback), reinterpret_cast<void*>(user));

    m_format = QAudioFormat();
    // One second of this format is 8000 samples of 2 bytes, or 16,000 bytes.
    m_format.setSampleRate(8000);
    m_format.setChannelCount(1);
    m_format.setSampleSize(16);
    m_format.setSampleType(QAudioFormat::SignedInt);
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    m_format.setCodec(QStringLiteral("audio/pcm"));

    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull() || !device.isFormatSupported(m_format))
        return;   // the sink stays open with its callback
    m_input = new QAudioInput(device, m_format, this);
    m_input->start(&m_sink);
    m_running = true;
    if (result)
        *result = true;
}

void CAudioCollection::slot_CloseAudioRecord(bool*)
{
    std::lock_guard<std::mutex> handOver(m_handOver);
    if (!m_running)
        return;
    // The callback goes first, so that nothing reaches the user while the input stops; the sink
    // closes last, because the input writes into it.
    m_sink.SetCallback(nullptr, nullptr);
    m_input->stop();
    delete m_input;
    m_input = nullptr;
    m_running = false;
    m_sink.close();
}
