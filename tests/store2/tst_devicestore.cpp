/*
 * Runs a QtTest object without cases in a GUI-less program.
 */
#include <QtTest>
class TestDeviceStore : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestDeviceStore)
#include "tst_devicestore.moc"
