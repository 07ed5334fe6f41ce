#pragma once
// Runs the event loop until a condition holds or the bound has passed; true
// when it held. The bound is generous: sanitizer builds on a loaded two-core
// machine are many times slower than a quiet one, and a wait that ends early
// is only a slower failure.

#include <QElapsedTimer>
#include <QTest>

#include <functional>

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}
