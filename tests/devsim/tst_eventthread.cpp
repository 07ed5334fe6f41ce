// The callback thread of the stand-ins: callbacks run one at a time in the
// order posted, on its own thread; a callback that throws does not end it;
// with a callback mutex each one runs holding it; destroyed from another
// thread it runs what is queued first, destroyed from inside a callback it
// drops what is queued and frees nothing the thread still touches.

#include <QtTest>

#include "standins/simlink/EventThread.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

using simlink::EventThread;

class TestEventThread : public QObject
{
    Q_OBJECT

private slots:
    void runsInOrderOnItsThread()
    {
        std::vector<int> seen;  // written by the thread only, read after the join
        bool onThread = true;
        bool insideOnThread = false;
        {
            EventThread t("test");
            onThread = t.onThread();
            t.post([&] { insideOnThread = t.onThread(); });
            for (int i = 0; i < 200; ++i)
                t.post([&seen, i] { seen.push_back(i); });
        }  // joins once the queue is empty
        QVERIFY(!onThread);
        QVERIFY(insideOnThread);
        QCOMPARE(int(seen.size()), 200);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(seen[size_t(i)], i);
    }

    void throwingCallbackDoesNotEndTheThread()
    {
        bool after = false;
        {
            EventThread t("test");
            t.post([] { throw std::runtime_error("thrown on purpose"); });
            t.post([] { throw 7; });
            t.post([&] { after = true; });
        }
        QVERIFY(after);
    }

    void callbackRunsHoldingTheMutex()
    {
        std::recursive_mutex mu;
        bool heldElsewhere = false;
        {
            EventThread t("test", &mu);
            t.post([&] {
                std::thread probe([&] {
                    heldElsewhere = !mu.try_lock();
                    if (!heldElsewhere)
                        mu.unlock();
                });
                probe.join();
            });
        }
        QVERIFY(heldElsewhere);
    }

    void destroyedFromItsOwnCallback()
    {
        auto* t = new EventThread("test");
        std::promise<void> go, done;
        std::future<void> goF = go.get_future();
        auto token = std::make_shared<int>(0);
        bool ranLater = false;
        t->post([&] {
            if (goF.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                return;
            delete t;  // from inside its own callback
            done.set_value();
        });
        t->post([token, &ranLater] { ranLater = true; });
        go.set_value();
        std::future<void> doneF = done.get_future();
        QVERIFY(doneF.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        // The queued callback was dropped (its copy of the token with it) and never runs.
        QCOMPARE(token.use_count(), 1L);
        QVERIFY(!ranLater);
    }
};

QTEST_APPLESS_MAIN(TestEventThread)
#include "tst_eventthread.moc"
