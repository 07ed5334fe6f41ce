#pragma once
// The lines of a client's error output that fail an end-to-end test, for
// every client the e2e helpers start (ClientProcess.h, InProcessClient.h):
// a text the language file lacks, a call or connection by name that Qt's
// meta-object system could not make, a response or notification that no
// receiver took (the program drops some by design without a line), and a
// request that the display refused (an X error: e.g. the focus given to a
// window that is not on the screen).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTest>

#include <cstdio>

namespace E2e {

inline bool IsFaultLine(const QString& line)
{
    static const char* const kMarks[] = {
        "language: no text for key",   // a key shown as it is
        "No such method",              // QMetaObject::invokeMethod by name
        "No such signal",              // a connection by name
        "No such slot",
        "QObject::connect:",           // any connection Qt refused
        "has no receiver",             // a response or notification nobody took
        "XCB error",                   // a request the display refused
    };
    for (const char* mark : kMarks)
        if (line.contains(QLatin1String(mark)))
            return true;
    return false;
}

inline QStringList FaultLines(const QByteArray& output)
{
    QStringList out;
    for (const QByteArray& line : output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (IsFaultLine(text) && !out.contains(text))
            out << text;
    }
    return out;
}

// Fails the running test function with the fault lines of `who` (each line
// printed whole first: a failure's message is cut at 1,024 bytes). Outside
// a test function (a tool, or after the run) the lines are printed only.
// True when there were none.
inline bool CheckNoFaultLines(const QStringList& faults, const char* who)
{
    if (faults.isEmpty())
        return true;
    std::fprintf(stderr, "---- %s wrote lines an end-to-end test fails on ----\n", who);
    for (const QString& f : faults)
        std::fprintf(stderr, "%s\n", qPrintable(f));
    std::fprintf(stderr, "---- end of those lines ----\n");
    std::fflush(stderr);
    if (QTest::currentTestFunction()) {
        const QByteArray message = QByteArray(who) + " wrote: " + faults.first().toUtf8()
            + (faults.size() > 1 ? " (and the other lines printed above)" : "");
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
    return false;
}

// The same for a client whose output went to a file (a start script's log).
inline bool CheckOutputFile(const QString& path, const char* who)
{
    QFile f(path);
    return CheckNoFaultLines(f.open(QIODevice::ReadOnly) ? FaultLines(f.readAll()) : QStringList(), who);
}

} // namespace E2e
