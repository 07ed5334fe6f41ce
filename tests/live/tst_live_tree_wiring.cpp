// The option panel connects the main window's item and change signals to the
// device tree by signature: every pair it names exists on both sides, so no
// connection is silently missing.
#include "app/MainWidget.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/RTMonitorOption.h"

#include <QMetaObject>
#include <QTest>

class TestLiveTreeWiring : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowSignalsMeetTreeSlots()
    {
        const QList<CRTMonitorOption::Wire> wires = CRTMonitorOption::ParentToTree();
        QCOMPARE(wires.size(), 8);
        for (const CRTMonitorOption::Wire& w : wires) {
            const QByteArray signal = QMetaObject::normalizedSignature(w.signal);
            const QByteArray slot = QMetaObject::normalizedSignature(w.slot);
            QVERIFY2(CMainWidget::staticMetaObject.indexOfSignal(signal) >= 0, signal.constData());
            QVERIFY2(CDeviceTreeWidget::staticMetaObject.indexOfSlot(slot) >= 0, slot.constData());
            QVERIFY2(QMetaObject::checkConnectArgs(signal, slot), signal.constData());
        }
        QVERIFY(CMainWidget::staticMetaObject.indexOfSlot("slot_changeWndNum(int)") >= 0);
        QVERIFY(CRTMonitorOption::staticMetaObject.indexOfSignal("sig_ChangeWndNum(int)") >= 0);
        QVERIFY(CDeviceTreeWidget::staticMetaObject.indexOfSignal("sig_ChangeWndNum(int)") >= 0);
    }
};

QTEST_MAIN(TestLiveTreeWiring)
#include "tst_live_tree_wiring.moc"
