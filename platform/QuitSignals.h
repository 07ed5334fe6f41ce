#pragma once
// SIGTERM and SIGINT as a Qt signal: the handlers only write the signal's
// number into a pipe; a socket notifier on the GUI thread's event loop reads
// it and emits quitRequested, where the program ends in its usual order.
// Install once, on the GUI thread, after the application object exists.

#include <QObject>

class QSocketNotifier;

class CQuitSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers (once per process) and returns the object that
    // emits; null when the pipe cannot be made.
    static CQuitSignals* Install();
    // Removes the handlers (default actions again) and frees the object.
    static void Uninstall();
    static CQuitSignals* Instance();

    ~CQuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private slots:
    void onReadable();

private:
    CQuitSignals();

    QSocketNotifier* m_notifier = nullptr;
};
