#pragma once
// CClient: the client's one controller of its backup program (Larder3), a
// member of the main window.
//
// It starts the program by its absolute path with the user's name and the
// recording mode ("TimeRecord" or "NoTimeRecord") as its two arguments and
// hands it a fresh session token as the first line of its standard input.
// Every command goes over a TCP connection to 127.0.0.1 on the control port
// ("Backup/ControlPort" of the global Config.ini, 9800 by default): the
// token line, then the command line; the program answers with one line.
// Only answers decide the published state (the state hub's BackupState):
// "qprocess::start\n" and "qprocess::resum\n" running, "qprocess::pause\n"
// paused; an answer that is none of the five texts changes nothing (it is
// logged), and answers count only while the program this controller started
// runs. An answer split over several reads is put together up to its "\n".
//
// The program runs in a process group of its own: a terminal's Ctrl-C
// reaches the client, which asks the program to quit at its close, never the
// program under the client's feet.
//
// QuitAndWait sends the quit command and waits, in a modal wait box, until
// the program has ended; a watchdog thread has it killed when it has not
// ended quitLimitSeconds after the command. A program that the quit cannot
// reach (it does not listen, or is ending already) is asked by SIGTERM,
// which it takes as the quit, with the same wait and limit. The wait ends
// with the program, so the caller goes on (a shutdown closes its windows
// once, and restarts once). The log says how the program ended: as asked,
// killed by the client after the limit, or by itself. A program that ends
// by itself is reported ("Tip.The backup progress brake down!") and can be
// started again; a program that cannot be started is reported once per
// attempt ("Tip.Start backup error!") and does not stop later attempts.
//
// What the controller needs of the main window comes through hooks: the
// prompt box, the wait box and the status notice.
//
// Threads: everything on the GUI thread but the watchdog, which touches only
// atomics and reaches the process through a queued signal.

#include "pages/shell/PagePorts.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CMyThread;
class QDialog;
class QEventLoop;
class QTcpSocket;

struct BackupClientOptions {
    // The program; empty: "Larder3" in the program folder.
    QString program;
    // The control port; 0: "Backup/ControlPort" of the global Config.ini.
    int port = 0;
    // The user name the program is started for; empty: the logged-in user.
    QString userName;
    int startWaitMs = 30000;     // wait for the program to start
    int connectWaitMs = 5000;    // wait for a control connection
    int quitLimitSeconds = 45;   // from the quit command to the kill
};

struct BackupClientHooks {
    // The prompt box (1 OK, 0 Cancel); empty: the message goes to the log.
    AskPort ask;
    // Makes the wait box shown while the program quits (the controller
    // shows it modally, closes and deletes it); empty: no box.
    std::function<QDialog*()> makeWaitBox;
    // The backup state may have changed.
    std::function<void()> statusChanged;
};

class CClient : public QObject
{
    Q_OBJECT
public:
    explicit CClient(QObject* parent = nullptr);
    ~CClient() override;

    void SetOptions(const BackupClientOptions& options) { m_options = options; }
    BackupClientOptions Options() const { return m_options; }
    void SetHooks(const BackupClientHooks& hooks) { m_hooks = hooks; }

    // Starts the program unless one runs; true.
    bool Start(bool timeRecord);
    // Send a command: true when it was written on a connection.
    bool SendStart();
    bool SendPause();
    bool SendRestart();
    // Asks the program to quit (the quit command, else SIGTERM) and waits
    // until it has ended (killed at the limit); false only when no program
    // was started. The state is stopped afterwards.
    bool QuitAndWait();

    // Whether the program this controller started runs.
    bool Running() const;
    // The absolute path and port in use.
    QString ProgramPath() const;
    int Port() const;

signals:
    void sig_closebackupProcess();

public slots:
    void slot_OnDataReceive();
    void slot_OnDisconnect();
    void slot_Finished(int exitCode, QProcess::ExitStatus status);
    void slot_closebackupProcess();

private:
    bool IsConnected() const;
    bool Write(const QByteArray& bytes);
    void CreateSocket();
    bool ConnectToProgram();
    bool Send(int code);
    void HandleAnswer(const QByteArray& line);
    void DropConnection();
    void StartWatchdog();
    void StopWatchdog();
    static void WatchdogLoop(void* self);
    void Notice(const char* key);
    void StatusChanged();

    // How the client asked the program it runs now to end.
    enum class EndAsked { No, Quit, EndSignal, Killed };

    BackupClientOptions m_options;
    BackupClientHooks m_hooks;
    QTcpSocket* m_socket = nullptr;
    QProcess* m_process = nullptr;
    std::recursive_mutex m_mutex;            // the process pointer and the quitting flag
    bool m_quitting = false;
    EndAsked m_endAsked = EndAsked::No;      // under m_mutex
    bool m_connected = true;
    bool m_tokenSent = false;                // on the connection now open
    QByteArray m_token;
    QByteArray m_answer;                     // an answer not yet complete
    QEventLoop* m_waitLoop = nullptr;        // QuitAndWait's wait, while it runs
    std::unique_ptr<CMyThread> m_watchdog;
    std::atomic<bool> m_watchdogStop{false};
    std::atomic<int64_t> m_quitTime{0};      // seconds since 1970
    std::atomic<int> m_quitLimit{45};
};
