#include <QtTest>
class TestDdns : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestDdns)
#include "tst_ddns.moc"
