#include <QtTest>
class TestSdkManager : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestSdkManager)
#include "tst_sdk_manager.moc"
