/*
 * Gives the catalogue tests two ways to watch the library wrappers. FixProbe looks up a fixture
 * library's exports by name on each call and reads or steers its call record; it borrows the
 * module pointer, which must stay valid while the probe is in use. ConsoleCapture replaces the
 * debug sink for its lifetime and collects the lines starting with four dashes.
 */
#pragma once
// Helpers of the catalogue tests: reading a fixture library's call record and
// catching the console lines of the wrappers.

#include <QString>
#include <QStringList>
#include <QVector>

#include <mutex>
#include <string>

#include "device/SdkModule.h"
#include "platform/DebugOutput.h"

// The call record of a loaded fixture library (see fixtures/FixCommon.h).
class FixProbe
{
public:
    explicit FixProbe(const CSdkModule* module) : m_module(module) {}

    bool valid() const { return ResolveExport(m_module, "Fix_Calls") != nullptr; }
    int calls() const
    {
        auto fn = reinterpret_cast<int (*)()>(ResolveExport(m_module, "Fix_Calls"));
        // A missing export gives -1, which differs from a library that has counted 0 calls.
        return fn ? fn() : -1;
    }
    void setResult(qint64 value) const
    {
        if (auto fn = reinterpret_cast<void (*)(int64_t)>(ResolveExport(m_module, "Fix_SetResult")))
            fn(value);
    }
    QString lastName(QVector<qint64>* args = nullptr) const
    {
        auto fn = reinterpret_cast<int (*)(char*, int, int64_t*, int)>(
            ResolveExport(m_module, "Fix_LastCall"));
        if (!fn)
            return QString();
        char name[128] = {};
        int64_t values[16] = {};
        const int n = fn(name, sizeof(name), values, 16);
        if (args) {
            args->clear();
            // The second limit keeps the loop inside the buffer: with n = 20 only the first 16
            // values are copied.
            for (int i = 0; i < n && i < 16; ++i)
                args->append(values[i]);
        }
        return QString::fromUtf8(name);
    }
    QString text(int which) const
    {
        auto fn = reinterpret_cast<const char* (*)(int)>(ResolveExport(m_module, "Fix_Text"));
        return fn ? QString::fromUtf8(fn(which)) : QString();
    }
    QString loadFolder() const { return folder("Fix_LoadFolder"); }
    QString initFolder() const { return folder("Fix_InitFolder"); }

private:
    QString folder(const char* name) const
    {
        auto fn = reinterpret_cast<const char* (*)()>(ResolveExport(m_module, name));
        return fn ? QString::fromUtf8(fn()) : QString();
    }
    const CSdkModule* m_module;
};

// Catches the console lines of the adapter calls and library loads
// ("--------%d", "----%d--%d") among the diagnostics while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        // The sink holds this object's address until the destructor restores the old one, so
        // nested captures must end in reverse order.
        m_old = SetDebugSink([this](const std::string& text) {
            if (text.compare(0, 4, "----") != 0)
                return;
            // Debug lines can come from another thread than the one reading them, so all access to
            // the list takes this lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << QString::fromStdString(text);
        });
    }
    ~ConsoleCapture() { SetDebugSink(m_old); }
    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
    DebugSink m_old;
};
