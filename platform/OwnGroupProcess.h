#pragma once
// A child process in a process group of its own. A terminal's interrupt
// (Ctrl-C: SIGINT to the terminal's foreground process group) reaches the
// program that started the child, never the child itself: the parent asks
// the child to end at its own close, in its own order, instead of both
// ending at once. A child that must end with its parent watches for that
// itself (the parent's death signal).
//
// Used like QProcess, on the thread that owns it.

#include <QProcess>

class COwnGroupProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    // In the child, between fork and exec.
    void setupChildProcess() override;
};
