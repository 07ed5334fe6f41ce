#pragma once
// QtTest's watchdog thread waits on a Qt condition variable, which the thread
// sanitizer cannot see; the race it then reports on the watchdog's teardown
// is inside the test library, not in our code. Include once per test program.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt5Test.so.5\n";
}
#endif
