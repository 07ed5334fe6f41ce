// QtTest's watchdog thread waits on a condition variable that the library
// frees without instrumentation; the thread sanitizer then reports a race
// inside libQt5Test that is not ours.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt5Test.so.5\n";
}
