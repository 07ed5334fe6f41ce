#pragma once
// The debug lines of the process while one lives, counted by what they hold
// (with Qt's messages while a QtMessagesAmongLines lives).
// With `passOn` they also go where they went before (the console when
// nothing was set), so a test's output keeps them.

#include "platform/DebugOutput.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <string>

// Qt's messages (qWarning and the others) among the debug lines, for the
// time of the object.
struct QtMessagesAmongLines {
    QtMessagesAmongLines() { RouteQtMessagesToSink(); }
    ~QtMessagesAmongLines() { RestoreQtMessages(); }
    QtMessagesAmongLines(const QtMessagesAmongLines&) = delete;
    QtMessagesAmongLines& operator=(const QtMessagesAmongLines&) = delete;
};

class DebugLines
{
public:
    explicit DebugLines(bool passOn = false)
    {
        m_before = SetDebugSink([this, passOn](const std::string& text) {
            if (passOn) {
                if (m_before)
                    m_before(text);
                else
                    WriteDebugToConsole(text);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << QString::fromStdString(text);
        });
    }
    ~DebugLines() { SetDebugSink(m_before); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    int With(const QString& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_lines.filter(part).size());
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
    DebugSink m_before;
};
