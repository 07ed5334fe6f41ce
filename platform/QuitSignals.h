#pragma once
// SIGTERM and SIGINT as a Qt signal: the handlers only note the signal and
// write its number into a pipe; a socket notifier on the GUI thread's event
// loop reads it and emits quitRequested, where the program ends in its usual
// order.
//
// Catch() installs the handlers alone, from the first moment of main on
// (before the application object exists): a signal that comes while no event
// loop runs is kept, Asked() says so at any time, and the notifier made by
// Install() reads it once a loop runs. Install once, on the GUI thread, after
// the application object exists.

#include <QObject>

class QSocketNotifier;

class CQuitSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers and makes their pipe (once per process), then
    // lets the two signals through should they be held (a signal that came
    // while they were reaches the handler then); false when the pipe cannot
    // be made (the signals keep their default actions).
    static bool Catch();
    // Catches the signals and returns the object that emits; null when the
    // pipe cannot be made.
    static CQuitSignals* Install();
    // Frees the object. The signals stay caught to the process's end, only
    // noted (Asked()): a close asked for while the program ends cuts
    // nothing short.
    static void Uninstall();
    static CQuitSignals* Instance();
    // The first of the signals caught since Catch(), 0 while none came. Any
    // thread.
    static int Asked();

    ~CQuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private slots:
    void onReadable();

private:
    CQuitSignals();

    QSocketNotifier* m_notifier = nullptr;
};
