/*
 * Writes the scenario to disk, launches devsim and reads its standard output line by line until
 * the ready line, filling a port table on the way. The port getters answer from that table, so
 * they need a successful start() first. stop() ends the process and keeps its error output; the
 * destructor calls it too, so a test that returns early leaves no process behind.
 */
#pragma once
// Test fixture: runs the devsim program on free loopback ports with a scenario
// written into a temporary folder, reads the ports it prints, and stops it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class DevsimProcess
{
public:
    ~DevsimProcess() { stop(); }

    // Starts devsim with the scenario text; waits for "devsim: ready".
    bool start(const QByteArray& scenarioJson, int timeoutMs = 60000)
    {
        if (!m_dir.isValid())
            return false;
        const QString path = m_dir.filePath("scenario.json");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(scenarioJson) != scenarioJson.size())
            return false;
        // Closed before the launch, so the buffered text is in the file when devsim opens it.
        f.close();
        m_proc.reset(new QProcess);
        m_proc->setProcessChannelMode(QProcess::SeparateChannels);
        m_proc->start(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim"), {"--scenario", path});
        if (!m_proc->waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        // Holds an unfinished line until a later read brings its newline.
        QByteArray pending;
        while (t.elapsed() < timeoutMs) {
            // A wait that merely times out after 200 ms is no failure; start() gives up early when
            // the process has ended as well.
            if (!m_proc->waitForReadyRead(200) && m_proc->state() != QProcess::Running)
                return false;
            pending += m_proc->readAllStandardOutput();
            int nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
                pending.remove(0, nl + 1);
                const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
                if (line == "devsim: ready")
                    return true;
                // The name is the second word: "x control h:4001" stores 4001 under "control",
                // while "x device cam y h:4002" stores 4002 under "device:cam". The prefix keeps
                // device ids apart from service names.
                if (parts.size() == 3 && parts[1] != "device")
                    m_ports[parts[1]] = parts[2].section(':', 1).toUShort();
                else if (parts.size() == 5 && parts[1] == "device")
                    m_ports["device:" + parts[2]] = parts[4].section(':', 1).toUShort();
            }
        }
        return false;
    }

    // Gives 0 for a name that was not printed.
    quint16 port(const QString& what) const { return m_ports.value(what); }
    qint64 pid() const { return m_proc ? m_proc->processId() : 0; }
    quint16 devicePort(const QString& id) const { return m_ports.value("device:" + id); }

    // Stops it with SIGTERM; true when it ended cleanly.
    bool stop()
    {
        if (!m_proc)
            return true;
        bool clean = true;
        if (m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(15000)) {
                m_proc->kill();
                m_proc->waitForFinished(5000);
                clean = false;
            }
        }
        clean = clean && m_proc->exitStatus() == QProcess::NormalExit && m_proc->exitCode() == 0;
        // Read before the reset, which destroys the buffered output with the process object.
        m_stderr = m_proc->readAllStandardError();
        m_proc.reset();
        if (!clean)
            qWarning("devsim did not end cleanly:\n%s", m_stderr.constData());
        return clean;
    }
    QByteArray stderrText() const { return m_stderr; }
    QString dir() const { return m_dir.path(); }

private:
    // Its destructor removes the folder, which happens after stop() has run in ~DevsimProcess().
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_proc;
    QMap<QString, quint16> m_ports;
    QByteArray m_stderr;
};
