/*
 * Runs a QtTest object without cases in a GUI-less program.
 */
#include <QtTest>
class Tcaches : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tcaches)
#include "tst_caches.moc"
