/*
 * Checks a thread class that runs a stored plain function with a user pointer. The functions here
 * report through atomics in a shared Owner, which the test reads while the thread runs or after it
 * has ended. SetThreadFunc comes before start, and a successful wait is what makes the results
 * final.
 */
#include <QtTest>

#include <atomic>

#include "platform/MyThread.h"

namespace {

// Each test that uses it declares it before the thread, so it is destroyed later and the user
// pointer stays valid for the whole run.
struct Owner
{
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::atomic<void*> seenUser{nullptr};
    std::atomic<int> which{0};
};

void RecordUser(void* user)
{
    Owner* o = static_cast<Owner*>(user);
    o->seenUser = user;
    o->which = 1;
}

void OtherFunc(void* user)
{
    static_cast<Owner*>(user)->which = 2;
}

void Loop(void* user)
{
    Owner* o = static_cast<Owner*>(user);
    // The flag is read before the first pass, so a flag set before start gives zero passes.
    while (!o->stop.load()) {
        ++o->passes;
        CMyThread::msleep(1);
    }
}

} // namespace

class TestMyThread : public QObject
{
    Q_OBJECT
private slots:
    void runsStoredFunctionWithUserPointer();
    void functionReturningAtOnceFinishes();
    void stopFlagEndsLoopAndJoins();
    void newFunctionBetweenRunsIsUsed();
    void startWithoutFunctionEndsAtOnce();
    void stopBeforeStartIsHarmless();
};

void TestMyThread::runsStoredFunctionWithUserPointer()
{
    Owner o;
    CMyThread t;
    t.SetThreadFunc(&RecordUser, &o);
    t.start(QThread::InheritPriority);
    QVERIFY(t.wait(5000));
    QCOMPARE(o.seenUser.load(), static_cast<void*>(&o));
    QCOMPARE(o.which.load(), 1);
}

void TestMyThread::functionReturningAtOnceFinishes()
{
    Owner o;
    CMyThread t;
    t.SetThreadFunc(&RecordUser, &o);
    t.start(QThread::InheritPriority);
    QVERIFY(t.wait(5000));
    QVERIFY(t.isFinished());
    QVERIFY(!t.isRunning());
}

void TestMyThread::stopFlagEndsLoopAndJoins()
{
    Owner o;
    CMyThread t;
    t.SetThreadFunc(&Loop, &o);
    t.start(QThread::InheritPriority);
    // More than two passes prove that the loop is really turning before it is told to stop.
    QTRY_VERIFY_WITH_TIMEOUT(o.passes.load() > 2, 5000);
    o.stop = true;
    QVERIFY(t.wait(5000));
    const int after = o.passes.load();
    QTest::qWait(20);
    QCOMPARE(o.passes.load(), after);   // nothing runs after the join
}

void TestMyThread::newFunctionBetweenRunsIsUsed()
{
    Owner o;
    CMyThread t;
    t.SetThreadFunc(&RecordUser, &o);
    t.start(QThread::InheritPriority);
    QVERIFY(t.wait(5000));
    QCOMPARE(o.which.load(), 1);
    // Replaced only after wait() has returned, while no run is using the old function.
    t.SetThreadFunc(&OtherFunc, &o);
    t.start(QThread::InheritPriority);
    QVERIFY(t.wait(5000));
    QCOMPARE(o.which.load(), 2);
}

void TestMyThread::startWithoutFunctionEndsAtOnce()
{
    CMyThread t;
    // With no function stored, the run has nothing to call and ends normally.
    t.start(QThread::InheritPriority);
    QVERIFY(t.wait(5000));
    QVERIFY(t.isFinished());
}

void TestMyThread::stopBeforeStartIsHarmless()
{
    Owner o;
    {
        CMyThread t;
        t.SetThreadFunc(&Loop, &o);
        o.stop = true;
        QVERIFY(t.wait(100));      // never started: returns at once
        QVERIFY(!t.isRunning());
    }                              // destroyed without ever running
    QCOMPARE(o.passes.load(), 0);

    // A thread started after its owner already set the stop flag ends at once.
    CMyThread t2;
    t2.SetThreadFunc(&Loop, &o);
    t2.start(QThread::InheritPriority);
    QVERIFY(t2.wait(5000));
    QCOMPARE(o.passes.load(), 0);
}

QTEST_GUILESS_MAIN(TestMyThread)
#include "tst_mythread.moc"
