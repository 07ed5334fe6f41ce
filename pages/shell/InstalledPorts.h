#pragma once
// The ports a page kind is built with when its owner gives none: one copy per
// ports type, installed by the main window or a test and copied out by each
// new page. Any thread.

#include <mutex>

template <class Ports>
class InstalledPorts
{
public:
    static void Install(const Ports& ports)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Slot() = ports;
    }
    static Ports Get()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Slot();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static Ports& Slot()
    {
        static Ports ports;
        return ports;
    }
};
