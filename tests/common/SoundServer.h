#pragma once
// Test fixture: a private sound server (a PulseAudio daemon of its own in a
// temporary folder) so that the player's Qt Multimedia output and capture
// really run on machines without sound hardware.
//
// With devices it has two null sinks:
//   "vantor_speaker": the default output; what the program plays lands here
//     and the test records it from its monitor;
//   "vantor_mic": the test plays into it; its monitor is the default input,
//     the "microphone" the program captures.
// Two sinks keep what is played apart from what is captured, so an echo
// cannot feed itself. Without devices the server has neither output nor input.
//
// start() points this process at the server (PULSE_SERVER and friends): call
// it before anything in the process touches Qt's audio. A server that cannot
// start is an error the test reports with error(), never a skip.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class SoundServer
{
public:
    enum { RATE = 8000 };

    ~SoundServer() { stop(); }

    bool start(bool devices = true, int lifetimeSeconds = 600)
    {
        if (!m_dir.isValid())
            return fail("no temporary folder");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (daemon.isEmpty())
            return fail("the program \"pulseaudio\" is not installed (scripts/setup installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty())
            return fail("the program \"pacat\" is not installed (package pulseaudio-utils, scripts/setup)");
        QDir root(m_dir.path());
        root.mkpath("run");
        root.mkpath("home");
        root.mkpath("state");
        m_socket = m_dir.filePath("native");
        QByteArray script = "load-module module-native-protocol-unix socket=" + m_socket.toUtf8()
                            + " auth-anonymous=1\n";
        if (devices) {
            script += "load-module module-null-sink sink_name=vantor_speaker rate=8000 channels=1 format=s16le\n"
                      "load-module module-null-sink sink_name=vantor_mic rate=8000 channels=1 format=s16le\n"
                      "set-default-sink vantor_speaker\n"
                      "set-default-source vantor_mic.monitor\n";
        }
        if (!write("server.pa", script) || !write("client.conf", "autospawn = no\n"))
            return fail("cannot write the server's files");

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_dir.filePath("home"));
        m_env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("home"));
        m_env.insert("PULSE_RUNTIME_PATH", m_dir.filePath("run"));
        m_env.insert("PULSE_STATE_PATH", m_dir.filePath("state"));
        m_env.insert("PULSE_CLIENTCONFIG", m_dir.filePath("client.conf"));
        m_env.insert("PULSE_SERVER", "unix:" + m_socket);

        m_proc.reset(new QProcess);
        m_proc->setProcessEnvironment(m_env);
        m_proc->setProcessChannelMode(QProcess::MergedChannels);
        m_proc->setWorkingDirectory(m_dir.path());
        // "timeout" bounds the daemon's life should the test die without
        // stopping it.
        m_proc->start(QStringLiteral("timeout"),
                      {QString::number(lifetimeSeconds), daemon, "-n", "-F", m_dir.filePath("server.pa"),
                       "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                       "--high-priority=no", "--disable-shm=yes", "--log-target=stderr", "--log-level=1"});
        if (!m_proc->waitForStarted(10000))
            return fail("the sound server did not start: " + m_proc->errorString().toUtf8());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            if (m_proc->state() != QProcess::Running) {
                m_proc->waitForFinished(1000);
                return fail("the sound server ended at once (exit " + QByteArray::number(m_proc->exitCode())
                            + "):\n" + m_proc->readAll());
            }
            if (QFile::exists(m_socket) && pactl({"info"}).contains("Server Name"))
                break;
            m_proc->waitForReadyRead(100);
        }
        if (!pactl({"info"}).contains("Server Name"))
            return fail("the sound server did not answer within 15 s:\n" + m_proc->readAll());
        // This process's clients (Qt's audio plugin, the player) use it.
        for (const char* key : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
            qputenv(key, m_env.value(key).toUtf8());
        return true;
    }

    void stop()
    {
        stopTone();
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(5000)) {
                m_proc->kill();
                m_proc->waitForFinished(2000);
            }
        }
        m_proc.reset();
    }

    // Takes the devices away (both null sinks: no output and no input
    // remain, as on a computer without sound hardware) or gives them back as
    // start() made them, the defaults included. Whether the server then
    // lists the sources it should.
    bool removeDevices()
    {
        pactl({"unload-module", "module-null-sink"});
        return !pactl({"list", "short", "sources"}).contains("vantor_");
    }
    bool addDevices()
    {
        for (const char* sink : {"vantor_speaker", "vantor_mic"})
            pactl({"load-module", "module-null-sink", QStringLiteral("sink_name=%1").arg(QLatin1String(sink)),
                   "rate=8000", "channels=1", "format=s16le"});
        pactl({"set-default-sink", "vantor_speaker"});
        pactl({"set-default-source", "vantor_mic.monitor"});
        const QByteArray sources = pactl({"list", "short", "sources"});
        return sources.contains("vantor_mic.monitor") && sources.contains("vantor_speaker.monitor");
    }

    QByteArray error() const { return m_error; }
    QProcessEnvironment environment() const { return m_env; }

    // The output of pactl with the arguments.
    QByteArray pactl(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = m_env;
        env.insert("LC_ALL", "C");   // the answers are matched in English
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return QByteArray();
        }
        return p.readAll();
    }

    // A sine tone of the given peak amplitude (16-bit scale), 8000 Hz mono.
    static std::vector<int16_t> tone(double hz, double peak, double seconds)
    {
        std::vector<int16_t> s(size_t(seconds * RATE));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(std::lround(peak * std::sin(2.0 * M_PI * hz * double(i) / RATE)));
        return s;
    }
    static double rms(const int16_t* s, size_t n)
    {
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += double(s[i]) * double(s[i]);
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }

    // What a recording holds of a tone, measured as a slow machine delivers
    // it: a late buffer leaves gaps of silence between runs of the tone (the
    // output plays silence while it has nothing, and a sample of a tone this
    // loud is never quiet two samples running), so only the runs of sound
    // count: their samples (`carried`), their RMS, and the frequency from
    // their zero crossings, counted within each run and never across a gap
    // (a gap holds none, and counted with the tone it would lower the
    // frequency as much as the level: 398 Hz and 95 % of a 440 Hz tone with
    // a tenth of its time in gaps). `gaps` counts the gaps between runs.
    struct ToneFound {
        size_t carried = 0;   // samples in runs of sound
        double level = 0;
        double hz = 0;
        size_t gaps = 0;      // gaps of silence between runs of sound
    };
    static ToneFound findTone(const std::vector<int16_t>& samples, double expectedRms)
    {
        ToneFound out;
        const double quiet = 0.05 * expectedRms;
        const size_t n = samples.size();
        // A quiet sample with a quiet neighbour lies in a gap.
        std::vector<bool> gap(n, false);
        for (size_t i = 0; i + 1 < n; ++i)
            if (std::abs(double(samples[i])) < quiet && std::abs(double(samples[i + 1])) < quiet)
                gap[i] = gap[i + 1] = true;
        // Runs shorter than a millisecond are a buffer's edge, not the tone.
        const size_t shortest = RATE / 1000;
        double sum = 0;
        size_t crossings = 0, spans = 0;
        bool soundBefore = false;
        for (size_t at = 0; at < n;) {
            if (gap[at]) {
                ++at;
                continue;
            }
            size_t end = at;
            while (end < n && !gap[end])
                ++end;
            if (end - at >= shortest) {
                for (size_t i = at; i < end; ++i)
                    sum += double(samples[i]) * double(samples[i]);
                for (size_t i = at + 1; i < end; ++i)
                    crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
                spans += end - at - 1;
                out.carried += end - at;
                if (soundBefore)
                    ++out.gaps;
                soundBefore = true;
            }
            at = end;
        }
        if (out.carried) {
            out.level = std::sqrt(sum / double(out.carried));
            out.hz = spans ? double(crossings) / 2.0 * double(RATE) / double(spans) : 0.0;
        }
        return out;
    }

    // Plays a tone into the "microphone" sink, repeated until stopTone.
    bool startTone(double hz, double peak)
    {
        stopTone();
        const std::vector<int16_t> one = tone(hz, peak, 1.0);
        QByteArray raw;
        for (int rep = 0; rep < 30; ++rep)
            raw.append(reinterpret_cast<const char*>(one.data()), int(one.size() * 2));
        if (!write("tone.raw", raw))
            return false;
        m_tone.reset(new QProcess);
        m_tone->setProcessEnvironment(m_env);
        m_tone->setProcessChannelMode(QProcess::MergedChannels);
        m_tone->start(QStringLiteral("pacat"), {"--playback", "--device=vantor_mic", "--format=s16le",
                                                "--rate=8000", "--channels=1", "--raw", m_dir.filePath("tone.raw")});
        return m_tone->waitForStarted(5000);
    }
    void stopTone()
    {
        if (m_tone && m_tone->state() != QProcess::NotRunning) {
            m_tone->kill();
            m_tone->waitForFinished(2000);
        }
        m_tone.reset();
    }

    // Records what reaches the speaker sink for the given time; the samples.
    std::vector<int16_t> recordSpeaker(int ms)
    {
        return recordSpeakerUntil(ms, nullptr);
    }

    // Records what reaches the speaker sink until `enough` holds for what
    // came so far (asked as the samples arrive) or `maxMs` have passed: a
    // loaded machine hands the speaker its sound late and in pieces.
    std::vector<int16_t> recordSpeakerUntil(int maxMs, const std::function<bool(const std::vector<int16_t>&)>& enough)
    {
        QProcess rec;
        rec.setProcessEnvironment(m_env);
        rec.start(QStringLiteral("parec"), {"--device=vantor_speaker.monitor", "--format=s16le", "--rate=8000",
                                            "--channels=1", "--raw", "--latency-msec=20"});
        if (!rec.waitForStarted(5000))
            return {};
        QByteArray data;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < maxMs) {
            rec.waitForReadyRead(50);
            data += rec.readAllStandardOutput();
            if (enough && enough(samplesOf(data)))
                break;
        }
        rec.kill();
        rec.waitForFinished(2000);
        data += rec.readAllStandardOutput();
        return samplesOf(data);
    }

private:
    static std::vector<int16_t> samplesOf(const QByteArray& raw)
    {
        std::vector<int16_t> out(size_t(raw.size() / 2));
        if (!out.empty())
            std::memcpy(out.data(), raw.constData(), out.size() * 2);
        return out;
    }
    bool fail(const QByteArray& why)
    {
        m_error = why;
        return false;
    }
    bool write(const char* name, const QByteArray& data)
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

    QTemporaryDir m_dir;
    QString m_socket;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_proc;
    std::unique_ptr<QProcess> m_tone;
    QByteArray m_error;
};
