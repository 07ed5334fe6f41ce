/*
 * Runs the backup program as a child process and steers it over a local TCP connection. Start
 * launches it and hands it a fresh token on standard input; each connection then opens with that
 * token, followed by command lines. Replies are collected up to a newline, and HandleAnswer turns
 * them into the shared backup state that the user interface reads. The end of the process arrives
 * in slot_Finished, whether asked for or not. QuitAndWait asks for the end and waits in a nested
 * event loop, while a watchdog thread has the process killed at the time limit. A recursive mutex
 * guards the process pointer and the quit flags.
 */
#include "pages/plans/Client.h"

#include "core/AppContext.h"
#include "core/BackupControl.h"
#include "core/DataManager.h"
#include "core/ResultTexts.h"
#include "core/Tr.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"
#include "platform/OwnGroupProcess.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>

namespace {

int64_t NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

void SetState(int state)
{
    // The value is atomic and shared with the rest of the client: the watchdog thread and the live
    // tools page read it too.
    CAppContext::Instance()->m_backupState = state;
}

int State()
{
    return CAppContext::Instance()->m_backupState.load();
}

// An answer as the log may show it: printable ASCII, cut.
QByteArray Printable(const QByteArray& bytes)
{
    // At most 64 bytes are kept, and a byte outside the printable range becomes a dot: "ab" with a
    // newline gives "ab.".
    QByteArray out;
    for (char c : bytes.left(64))
        out += (c >= 0x20 && c < 0x7f) ? c : '.';
    return out;
}

} // namespace

CClient::CClient(QObject* parent)
    : QObject(parent), m_watchdog(new CMyThread)
{
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    // The watchdog thread emits this signal. The queued connection moves the kill to this object's
    // own thread, where the QProcess lives.
    connect(this, &CClient::sig_closebackupProcess, this, &CClient::slot_closebackupProcess, Qt::QueuedConnection);
}

CClient::~CClient()
{
    // The watchdog goes first, since its loop reads this object's members. The process is then
    // disconnected before it is killed, so that slot_Finished is not called on an object being
    // destroyed.
    StopWatchdog();
    if (m_process) {
        disconnect(m_process, nullptr, this, nullptr);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QString CClient::ProgramPath() const
{
    if (!m_options.program.isEmpty())
        return m_options.program;
    return QDir(CDataManager::Instance()->ProgramFolder()).absoluteFilePath(QStringLiteral("Larder3"));
}

int CClient::Port() const
{
    // A port set in the options wins; otherwise the configuration is read on each call, so a
    // changed port counts from the next connection.
    if (m_options.port > 0)
        return m_options.port;
    return BackupControl::ReadPort(BackupControl::GlobalConfigPath(CDataManager::Instance()->ProgramFolder()));
}

bool CClient::Running() const
{
    // A process still starting does not count as running.
    return m_process && m_process->state() == QProcess::Running;
}

void CClient::Notice(const char* key)
{
    const QString text = Tr(key);
    if (m_hooks.ask)
        m_hooks.ask(text, Tr("System.Prompt"), true, 0);
    else
        DebugPrint("backup: %s", key);
}

void CClient::StatusChanged()
{
    if (m_hooks.statusChanged)
        m_hooks.statusChanged();
}

// ---- start ------------------------------------------------------------------------------

bool CClient::Start(bool timeRecord)
{
    // The mutex is recursive because Qt can deliver finished from inside a call made with the lock
    // held, and slot_Finished takes the lock again on the same thread.
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    m_quitting = false;
    // A process still held means nothing is started, and timeRecord has no effect on it.
    if (m_process)
        return true;
    const QString user = m_options.userName.isEmpty() ? CDataManager::Instance()->CurrentUserName()
                                                      : m_options.userName;
    // Out of the terminal's reach: its end is the client's to ask for.
    auto* process = new COwnGroupProcess(this);
    // The program's own output goes where the client's goes; its standard
    // input carries the session token and is closed after it.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &CClient::slot_Finished);
    process->setProgram(ProgramPath());
    process->setArguments({user, timeRecord ? QStringLiteral("TimeRecord") : QStringLiteral("NoTimeRecord")});
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(m_options.startWaitMs)) {
        // Dropped, so a later start tries again; its end is no breakdown.
        DebugPrint("backup: the backup program %s could not be started: %s", qPrintable(ProgramPath()),
                   qPrintable(process->errorString()));
        disconnect(process, nullptr, this, nullptr);
        process->kill();
        process->deleteLater();
        // The hook is called without the lock, since a message box could hold it for as long as it
        // stays open. The result is true here as well: the failure is told by the notice and not
        // by the return value.
        lock.unlock();
        Notice("Tip.Start backup error!");
        return true;
    }
    // A new token for each start. It is kept because Send has to open every connection with it;
    // closing the channel afterwards gives the program the end of its input.
    m_token = BackupControl::NewToken();
    process->write(m_token + '\n');
    process->waitForBytesWritten(m_options.startWaitMs);
    process->closeWriteChannel();
    m_process = process;
    // Reset for each run, or slot_Finished would report this program's end by what was asked of
    // the one before.
    m_endAsked = EndAsked::No;
    DebugPrint("backup: the backup program runs (%s, timed recording %s)", qPrintable(ProgramPath()),
               timeRecord ? "on" : "paused");
    // Taken from the argument the program was started with; later changes come from its answers.
    SetState(timeRecord ? BACKUP_RUNNING : BACKUP_PAUSED);
    lock.unlock();
    CreateSocket();
    StatusChanged();
    return true;
}

// ---- commands -----------------------------------------------------------------------------

void CClient::CreateSocket()
{
    // The socket is made once and reused by later runs.
    if (m_socket)
        return;
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 0);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &CClient::slot_OnDataReceive);
    connect(m_socket, &QTcpSocket::disconnected, this, &CClient::slot_OnDisconnect);
}

bool CClient::IsConnected() const
{
    // m_connected is set only after waitForConnected succeeded, so a socket state alone is not
    // enough.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_connected;
}

bool CClient::ConnectToProgram()
{
    if (!m_socket)
        return false;
    // A connection left half open or closing is aborted, because connectToHost needs an
    // unconnected socket.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // A new connection has not seen the token yet, and half an answer from the old one must not be
    // joined to the next.
    m_tokenSent = false;
    m_answer.clear();
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(Port()), QIODevice::ReadWrite);
    // Blocks the calling thread for up to connectWaitMs.
    if (!m_socket->waitForConnected(m_options.connectWaitMs)) {
        DebugPrint("backup: no connection to the backup program on port %d", Port());
        m_socket->abort();
        return false;
    }
    m_connected = true;
    return true;
}

bool CClient::Write(const QByteArray& bytes)
{
    if (!m_socket)
        return false;
    const qint64 n = m_socket->write(bytes);
    m_socket->flush();
    // True means the socket took all the bytes, not that the program has read them.
    return n == bytes.size();
}

// Writes one command, connecting first when needed. True says only that it was written: the state
// changes later, when HandleAnswer reads the reply.
bool CClient::Send(int code)
{
    QByteArray line;
    BackupCommandText(code, line);
    // Refused when the code has no command text, when the program is not running, or when there is
    // no token, as after QuitAndWait.
    if (line.isEmpty() || !Running() || m_token.isEmpty())
        return false;
    if (!IsConnected() && !ConnectToProgram())
        return false;
    QByteArray bytes;
    // The token goes out once per connection. The first command travels as token, newline,
    // command; a second one sent before the reply arrives travels as the command alone.
    if (!m_tokenSent)
        bytes = m_token + '\n';
    bytes += line;
    DebugPrint("backup: sending %s", Printable(line).constData());
    if (!Write(bytes)) {
        DebugPrint("backup: the command could not be written");
        DropConnection();
        return false;
    }
    // Set only after a full write; a failed one drops the connection, so the next attempt starts
    // with the token again.
    m_tokenSent = true;
    return true;
}

bool CClient::SendStart()
{
    return Send(BACKUP_CMD_START);
}

bool CClient::SendPause()
{
    return Send(BACKUP_CMD_PAUSE);
}

bool CClient::SendRestart()
{
    return Send(BACKUP_CMD_RESTART);
}

void CClient::DropConnection()
{
    m_tokenSent = false;
    m_answer.clear();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_connected = false;
}

// ---- answers ------------------------------------------------------------------------------

void CClient::slot_OnDataReceive()
{
    QTcpSocket* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        socket = m_socket;
    if (!socket)
        return;
    // TCP may split or join lines, so bytes are gathered until a newline. With "ab" and then "c",
    // newline, "d" arriving, HandleAnswer gets "abc" with its newline and "d" stays in the buffer.
    m_answer += socket->readAll();
    bool answered = false;
    int nl;
    while ((nl = m_answer.indexOf('\n')) >= 0) {
        const QByteArray line = m_answer.left(nl + 1);
        m_answer.remove(0, nl + 1);
        HandleAnswer(line);
        answered = true;
    }
    // Complete lines are already taken out, so this measures only an unfinished one and keeps the
    // buffer from growing without limit.
    if (m_answer.size() >= BackupControl::kMaxLine) {
        DebugPrint("backup: an answer without end (%s...) ends the connection", Printable(m_answer).constData());
        DropConnection();
        return;
    }
    // One exchange per connection: the next command connects anew.
    if (answered)
        DropConnection();
}

void CClient::HandleAnswer(const QByteArray& line)
{
    // A late reply must not turn the state back to running or paused after the program has ended.
    if (!Running()) {
        DebugPrint("backup: answer %s while no backup program of this client runs: ignored",
                   Printable(line).constData());
        return;
    }
    int code = -1;
    BackupCommandCode(line, code);
    int state = State();
    switch (code) {
    case BACKUP_CMD_START:
    case BACKUP_CMD_RESUME:
        state = BACKUP_RUNNING;
        break;
    case BACKUP_CMD_PAUSE:
        state = BACKUP_PAUSED;
        break;
    case BACKUP_CMD_QUIT:
    case BACKUP_CMD_RESTART:
        // These two leave the state alone; the stop itself is recorded when the process has really
        // ended.
        return;
    default:
        DebugPrint("backup: unknown answer %s: the state stays", Printable(line).constData());
        return;
    }
    // Listeners are called only on a real change.
    if (state != State()) {
        SetState(state);
        StatusChanged();
    }
}

void CClient::slot_OnDisconnect()
{
    // The other side closed the connection. The same fields are reset as in DropConnection, so the
    // next command connects anew and sends the token first.
    m_connected = false;
    m_tokenSent = false;
    m_answer.clear();
}

// ---- the program's end --------------------------------------------------------------------

void CClient::slot_Finished(int exitCode, QProcess::ExitStatus status)
{
    QProcess* process = qobject_cast<QProcess*>(sender());
    bool quitting = false;
    EndAsked asked = EndAsked::No;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!process)
            process = m_process;
        if (!process || process != m_process)
            return;   // a process dropped before
        // Copied under the lock, as the rest of the method works without the guard taken here.
        quitting = m_quitting;
        asked = m_endAsked;
        SetState(BACKUP_STOPPED);
        // While quitting, QuitAndWait still uses the process and frees it itself.
        if (!quitting) {
            m_process = nullptr;
            process->deleteLater();
        }
    }
    // An end the client asked for is told as such; only an end the program
    // came to by itself is told as normal or crashed.
    const bool normal = status == QProcess::NormalExit;
    // The order matters. On Unix, Qt gives the signal number as the exit code of a process ended
    // by a signal, so the SIGTERM comparison must come after the normal exits, where the same
    // number would be the program's own code.
    if (asked == EndAsked::Killed)
        DebugPrint("backup: the backup program was killed: it had not ended in time when asked to");
    else if ((asked == EndAsked::Quit || asked == EndAsked::EndSignal) && normal)
        DebugPrint("backup: the backup program ended as asked (code %d)", exitCode);
    else if (asked == EndAsked::EndSignal && exitCode == SIGTERM)
        DebugPrint("backup: the backup program ended as asked, on SIGTERM");
    else
        DebugPrint("backup: the backup program ended (code %d, %s)", exitCode, normal ? "normal" : "crashed");
    DropConnection();
    StatusChanged();
    // Stopped before anything new can start, so that an old time limit cannot hit a later process.
    StopWatchdog();
    if (m_waitLoop)
        m_waitLoop->quit();
    if (!quitting)
        Notice("Tip.The backup progress brake down!");
}

void CClient::slot_closebackupProcess()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The process may have ended while the queued signal was on its way; then there is nothing to
    // kill.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        DebugPrint("backup: the backup program did not end in time: killed");
        m_endAsked = EndAsked::Killed;
        m_process->kill();
    }
}

// ---- quit ---------------------------------------------------------------------------------

bool CClient::QuitAndWait()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    // Set before anything can end the process, so that slot_Finished neither frees it nor reports
    // a breakdown.
    m_quitting = true;
    QProcess* process = m_process;
    if (!process) {
        lock.unlock();
        SetState(BACKUP_STOPPED);
        return false;
    }
    if (process->state() == QProcess::NotRunning) {
        // Ended already: its end arrives here, with the lock held, and is no
        // breakdown.
        process->close();
        m_process = nullptr;
        process->deleteLater();
        lock.unlock();
    } else {
        if (Send(BACKUP_CMD_QUIT)) {
            m_endAsked = EndAsked::Quit;
        } else {
            // The quit does not reach the program (it does not listen, or
            // is ending already): SIGTERM asks it the same, and it finishes
            // what it was writing. The watchdog kills it at the limit.
            DebugPrint("backup: the quit cannot be sent: the backup program is asked to end by SIGTERM");
            m_endAsked = EndAsked::EndSignal;
            process->terminate();
        }
        lock.unlock();
        // Both values must be in place before the watchdog starts, because its loop reads them at
        // once. With a limit of 60 seconds it asks for the kill at about second 60, and the wait
        // loop below gives up at 75.
        m_quitTime = NowSeconds();
        m_quitLimit = m_options.quitLimitSeconds;
        StartWatchdog();
        QEventLoop loop;
        // A bound beyond the watchdog's, should the kill not be reported.
        QTimer::singleShot((m_options.quitLimitSeconds + 15) * 1000, &loop, &QEventLoop::quit);
        // A guarded pointer, since the dialog may be deleted while the nested loop runs. Without a
        // hook the wait goes on with no box.
        QPointer<QDialog> box = m_hooks.makeWaitBox ? m_hooks.makeWaitBox() : nullptr;
        if (box) {
            box->setModal(true);
            box->show();
        }
        // Set before the state is tested. If the process has already ended, no further finished
        // signal would come to leave the loop, so it is not entered.
        m_waitLoop = &loop;
        if (process->state() != QProcess::NotRunning)
            loop.exec();
        // The loop lives on the stack; a later slot_Finished must not find a pointer to it.
        m_waitLoop = nullptr;
        if (box) {
            box->hide();
            box->deleteLater();
        }
        StopWatchdog();
        lock.lock();
        // The usual case, because slot_Finished leaves the pointer in place while quitting. The
        // kill matters only when the wait ran out with the process still alive.
        if (m_process == process) {
            disconnect(process, nullptr, this, nullptr);
            if (process->state() != QProcess::NotRunning)
                process->kill();
            m_process = nullptr;
            process->deleteLater();
        }
        lock.unlock();
    }
    m_quitting = false;
    // Without a token Send refuses every command until the next Start makes a new one.
    m_token.clear();
    DropConnection();
    SetState(BACKUP_STOPPED);
    StatusChanged();
    return true;
}

void CClient::StartWatchdog()
{
    if (m_watchdog->isRunning())
        return;
    m_watchdogStop = false;
    m_watchdog->SetThreadFunc(&CClient::WatchdogLoop, this);
    m_watchdog->start(QThread::InheritPriority);
}

void CClient::StopWatchdog()
{
    m_watchdogStop = true;
    // The loop looks at the flag about every 100 ms, so this normally returns quickly; for a
    // thread that is not running it returns at once.
    m_watchdog->wait(5000);
}

void CClient::WatchdogLoop(void* user)
{
    auto* self = static_cast<CClient*>(user);
    while (!self->m_watchdogStop.load()) {
        // Checked about once a second: with a quit time of 1000 and a limit of 60, the loop ends
        // when the clock reads 1060.
        if (NowSeconds() - self->m_quitTime.load() >= self->m_quitLimit.load())
            break;
        for (int slice = 0; slice < 10 && !self->m_watchdogStop.load(); ++slice)
            CMyThread::msleep(100);
    }
    // The loop also ends when it was told to stop, and the program may have ended in the last
    // second; neither case asks for a kill.
    if (!self->m_watchdogStop.load() && State() != BACKUP_STOPPED)
        emit self->sig_closebackupProcess();
}
