#include <QtTest>
class TestCatalogueDist : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestCatalogueDist)
#include "tst_catalogue_dist.moc"
