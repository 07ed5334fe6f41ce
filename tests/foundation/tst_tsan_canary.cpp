// A deliberate data race between a module thread and the test thread. In the
// thread-sanitizer build this test is expected to fail (the sanitizer must see
// the race); anywhere else it simply passes. It proves that the suppressions
// and options of the sanitizer pass do not hide races in our own code.
#include <QtTest>

#include "tests/foundation/FoundationTestUtil.h"
#include "logic/ProcessBase.h"

namespace {

int g_unguarded = 0;

class RacyModule : public CProcessBase
{
public:
    RacyModule() : CProcessBase(nullptr, false) {}
    ~RacyModule() override { Stop(-1); }

protected:
    int OnNotify(LogicMsg&) override
    {
        ++g_unguarded;
        return 0;
    }
};

} // namespace

class TestTsanCanary : public QObject
{
    Q_OBJECT
private slots:
    void unguardedCounterRaces()
    {
        RacyModule m;
        m.Start(QThread::InheritPriority);
        for (int i = 0; i < 200; ++i) {
            m.PostMsg(MakeMsg(1, LMSG_KIND_NOTIFY));
            ++g_unguarded;
            QThread::usleep(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m.QueuedCount(), 0, 5000);
        QVERIFY(m.Stop(-1));
        QVERIFY(g_unguarded > 0);
    }
};

QTEST_GUILESS_MAIN(TestTsanCanary)
#include "tst_tsan_canary.moc"
