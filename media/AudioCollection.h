#pragma once
// CAudioCollection: microphone capture through Qt's audio input, handing every
// captured buffer to a callback, with the calling shape of the player
// library's capture (callback, four values, user pointer). The talk session
// captures through the player library; this object stands ready beside it and
// no part of the client opens capture through it. The main window creates the
// singleton, so that it lives in the GUI thread.
//
// Threads: the slots and the callback run in the object's thread.
// OpenAudioRecord and CloseAudioRecord called from another thread wait until
// the slot has run there (a blocking queued connection; the object's thread
// must run its event loop); called from the object's own thread they run the
// slot directly.
//
// Capture format: 8000 Hz, one channel, 16-bit signed little-endian PCM,
// whatever the four values of the open call say.

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>

#include <cstdint>
#include <mutex>

class QAudioInput;

typedef void (*AudioCollectionCallback)(const char* data, int32_t length, void* user);

// The sink the audio input writes into: hands every write to the callback.
class QMyIODevice : public QIODevice
{
    Q_OBJECT
public:
    explicit QMyIODevice(QObject* parent = nullptr);
    ~QMyIODevice() override;

    bool open(OpenMode mode) override;
    void close() override;
    // Stores both (null clears).
    void SetCallback(AudioCollectionCallback callback, void* user);

protected:
    // Nothing can be read.
    qint64 readData(char* data, qint64 maxSize) override;
    // Calls the callback with the data when both callback and user pointer
    // are set; every byte counts as written in any case.
    qint64 writeData(const char* data, qint64 length) override;

private:
    std::mutex m_mutex;   // callback and user: set by the slots, read by writeData
    AudioCollectionCallback m_callback = nullptr;
    void* m_user = nullptr;
};

class CAudioCollection : public QObject
{
    Q_OBJECT
public:
    // The singleton, created on the first call (the main window's
    // constructor, GUI thread).
    static CAudioCollection* Instance();
    // Deletes the singleton and clears the pointer.
    static void Release();

    explicit CAudioCollection(QObject* parent = nullptr);
    ~CAudioCollection() override;

    // Opens capture: true when the default input device takes the format and
    // the audio input runs; false when capture already runs or there is no
    // such device. The four values are not used.
    bool OpenAudioRecord(AudioCollectionCallback callback, long value1, long value2, long value3,
                         long value4, void* user);
    // Closes capture when it runs; result (may be null) is not written.
    void CloseAudioRecord(bool* result);
    // The capture-running flag (the object's thread).
    bool IsOpen() const { return m_running; }

    QMyIODevice* Sink() { return &m_sink; }

signals:
    void sig_OpenAudioRecord(void* callback, long value1, long value2, long value3, long value4,
                             long user, bool* result);
    void sig_CloseAudioRecord(bool* result);

public slots:
    void slot_ReadBuffer();
    void slot_OpenAudioRecord(void* callback, long value1, long value2, long value3, long value4,
                              long user, bool* result);
    void slot_CloseAudioRecord(bool* result);

private:
    // True when a blocking call from this thread would wait for itself or
    // for a thread without event loop.
    bool MustCallDirectly() const;

    QAudioFormat m_format;
    QAudioInput* m_input = nullptr;   // child of this object while capture runs
    QMyIODevice m_sink;
    bool m_running = false;
    // Held by the slots while they run and taken by a blocking caller once
    // the slot has returned: the caller's reads follow the slot's writes.
    std::mutex m_handOver;
};
