/*
 * Runs a QtTest object without cases in a GUI-less program.
 */
#include <QtTest>
class Tsettings : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsettings)
#include "tst_settings.moc"
