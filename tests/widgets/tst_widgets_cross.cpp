// The close cross of the kit's lists on a real display, under the program's
// look, moved to and from with the real pointer and read on a grab of the
// screen (tests/common/ListCross.h), in both kinds of list (the plain list
// and the one with a new-item button):
//  - lit under the pointer, moved onto it or slid under it as the entry
//    above it was removed there, it is dark again on the screen once the
//    pointer has left it, whichever way: to a field beside the list, another
//    entry, its own row beside the cross, the list's empty area below the
//    entries (and further moves there), the new-item button, off the
//    window, or the list hidden;
//  - it reads (3:1) in every state: at rest on the chosen row and on another
//    row, on a row under the pointer, lit on either row and pressed, and a
//    lit cross's box reads on its row.
// Each grab goes to $VANTOR_E2E_OUT/lists/<case>.png.

#include "app/Startup.h"
#include "tests/common/KitClicks.h"
#include "tests/common/ListCross.h"
#include "widgets/ManagedList.h"
#include "widgets/PushButton.h"

#include "WidgetTestUtil.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// A window with a list of four entries (the first chosen) at its left and a
// field at its right.
struct ListWindow {
    QWidget window;
    CMyCtrlList* list = nullptr;
    QLineEdit* field = nullptr;

    explicit ListWindow(bool managed)
    {
        window.resize(520, 220);
        list = managed ? new CListManageBase(&window) : new CMyCtrlList(&window);
        list->setGeometry(0, 0, 260, 220);
        field = new QLineEdit(&window);
        field->setGeometry(300, 20, 180, 24);
        for (const char* caption : {"A", "B", "C", "D"})
            list->AddItem(QString::fromLatin1(caption));
        list->SetCurrentIndex(0);
        window.show();
    }
    bool Ready()
    {
        return QTest::qWaitForWindowExposed(&window)
            && QTest::qWaitFor([this] { return list->ItemAt(0)->width() > 30; }, 3000);
    }
    // A point of the list's own empty area, below its entries and beside
    // its new-item button, in the list's coordinates.
    QPoint EmptyArea(int step) const { return QPoint(20 + 15 * step, list->height() - 40 - 10 * step); }
};

void SaveScreen(const QString& name)
{
    const QString folder = qEnvironmentVariable("VANTOR_E2E_OUT", QDir::tempPath() + "/vantor-e2e") + "/lists";
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        folder + QLatin1Char('/') + QString(name).replace(QRegularExpression("[^A-Za-z0-9-]+"), "-") + ".png");
}

// Waits until the cross is dark in the entry's state and on the screen;
// what is wrong when it is not.
QString StaysLit(CMyListItem* item, const QString& where)
{
    if (QTest::qWaitFor([item] { return !item->IsCloseHovered() && !ListCross::LitOnScreen(item); }, 2000))
        return QString();
    return QStringLiteral("the cross of %1 is still lit %2 (%3)")
        .arg(item->Caption(), where, item->IsCloseHovered() ? "lit in its state" : "lit on the screen");
}

} // namespace

class TestListCross : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        WidgetTest::UseProgramTree();
        QVERIFY(Startup::ApplyLook(QStringLiteral(VANTOR_DIST_DIR "/bin")));
    }

    void crossDarkWhenThePointerLeaves_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("slid");
        QTest::addColumn<QString>("away");
        for (bool managed : {false, true})
            for (bool slid : {false, true})
                for (const char* away : {"field", "other entry", "own row", "empty area", "new-item button",
                                         "off the window", "list hidden"}) {
                    if (!managed && QLatin1String(away) == QLatin1String("new-item button"))
                        continue;
                    const QString tag = QStringLiteral("%1, %2, %3")
                                            .arg(managed ? "managed list" : "list", slid ? "slid under" : "moved onto",
                                                 QLatin1String(away));
                    QTest::newRow(qPrintable(tag)) << managed << slid << QString::fromLatin1(away);
                }
    }
    void crossDarkWhenThePointerLeaves()
    {
        QFETCH(bool, managed);
        QFETCH(bool, slid);
        QFETCH(QString, away);
        ListWindow w(managed);
        QVERIFY(w.Ready());
        CMyCtrlList* list = w.list;
        QVERIFY(KitClicks::MovePointerTo(w.field, w.field->rect().center()));
        CMyListItem* item = list->ItemAt(slid ? 1 : 0);
        if (slid) {
            const QPoint at = KitClicks::RestOnCloseCross(list->ItemAt(0));
            QVERIFY(!at.isNull());
            KitClicks::ClickAtRest(&w.window, at);
            QTRY_COMPARE(w.window.childAt(at), static_cast<QWidget*>(item));
        } else {
            QVERIFY(KitClicks::MovePointerTo(item, item->CloseRect().center()));
        }
        QTRY_VERIFY2(item->IsCloseHovered(), "the cross under the pointer is lit");
        QTRY_VERIFY2(ListCross::LitOnScreen(item), "the screen shows the cross lit");
        QString fault;
        if (away == QLatin1String("field")) {
            QVERIFY(KitClicks::MovePointerTo(w.field, w.field->rect().center()));
        } else if (away == QLatin1String("other entry")) {
            CMyListItem* other = list->ItemAt(list->count() - 1);
            QVERIFY(KitClicks::MovePointerTo(other, QPoint(20, other->height() / 2)));
        } else if (away == QLatin1String("own row")) {
            QVERIFY(KitClicks::MovePointerTo(item, QPoint(20, item->height() / 2)));
        } else if (away == QLatin1String("empty area")) {
            // Below the entries, in one jump, then on through the area: the
            // cross stays dark at every stop.
            QCursor::setPos(list->mapToGlobal(w.EmptyArea(0)));
            QTRY_VERIFY(list->viewport()->underMouse());
            for (int step = 0; step < 4 && fault.isEmpty(); ++step) {
                QCursor::setPos(list->mapToGlobal(w.EmptyArea(step)));
                fault = StaysLit(item, QStringLiteral("at %1 of the list's empty area").arg(step + 1));
            }
        } else if (away == QLatin1String("new-item button")) {
            CPushButton* button = static_cast<CListManageBase*>(list)->NewItemButton();
            QVERIFY(KitClicks::MovePointerTo(button, button->rect().center()));
        } else if (away == QLatin1String("off the window")) {
            QCursor::setPos(w.window.mapToGlobal(QPoint(w.window.width() + 40, w.window.height() + 40)));
            QTRY_VERIFY(!w.window.underMouse());
        } else {
            list->hide();
            QVERIFY(KitClicks::MovePointerTo(w.field, w.field->rect().center()));
            list->show();
            QVERIFY(QTest::qWaitFor([item] { return item->isVisible(); }, 2000));
        }
        if (fault.isEmpty())
            fault = StaysLit(item, QStringLiteral("after the pointer went to the %1").arg(away));
        SaveScreen(QStringLiteral("cross-away-%1").arg(QTest::currentDataTag()));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The cross as the operator sees it in each state, the pointer put
    // where that state needs it: away from the list (at rest), on the row
    // beside the cross (the row lights), on the cross (lit), and pressed on
    // it (released off it, so nothing is removed). Its mark reads 3:1 on
    // what lies beside it, and a lit cross's box 3:1 on its row.
    void crossReadsInEveryState_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("pointer");
        for (bool managed : {false, true})
            for (bool chosen : {true, false})
                for (const char* pointer : {"away", "on the row", "on the cross", "pressed"}) {
                    const QString tag = QStringLiteral("%1, %2 row, %3")
                                            .arg(managed ? "managed list" : "list", chosen ? "chosen" : "other",
                                                 QLatin1String(pointer));
                    QTest::newRow(qPrintable(tag)) << managed << chosen << QString::fromLatin1(pointer);
                }
    }
    void crossReadsInEveryState()
    {
        QFETCH(bool, managed);
        QFETCH(bool, chosen);
        QFETCH(QString, pointer);
        ListWindow w(managed);
        QVERIFY(w.Ready());
        CMyListItem* item = w.list->ItemAt(chosen ? 0 : 2);
        QCOMPARE(item->isChecked(), chosen);
        QVERIFY(KitClicks::MovePointerTo(w.field, w.field->rect().center()));
        QWindow* window = w.window.windowHandle();
        const QPoint cross = item->mapTo(&w.window, item->CloseRect().center());
        if (pointer == QLatin1String("on the row")) {
            QVERIFY(KitClicks::MovePointerTo(item, QPoint(20, item->height() / 2)));
            // The row under the pointer lights as a chosen one does.
            QTRY_VERIFY2(ListCross::RowLitOnScreen(item), "the row under the pointer is lit");
        } else if (pointer != QLatin1String("away")) {
            QVERIFY(KitClicks::MovePointerTo(item, item->CloseRect().center()));
            QTRY_VERIFY(item->IsCloseHovered());
            if (pointer == QLatin1String("pressed")) {
                QTest::mousePress(window, Qt::LeftButton, {}, cross);
                QVERIFY(item->IsClosePressed());
            }
        }
        const bool lit = pointer == QLatin1String("on the cross") || pointer == QLatin1String("pressed");
        QTRY_VERIFY2(ListCross::ScreenShowsIt(item), "the screen shows the entry as drawn");
        QTRY_COMPARE(ListCross::LitOnScreen(item), lit);
        const ListCross::Reading reading = ListCross::Read(ListCross::Grab(item), item->CloseRect());
        SaveScreen(QStringLiteral("cross-look-%1").arg(QTest::currentDataTag()));
        if (pointer == QLatin1String("pressed")) {
            QTest::mouseMove(window, cross - QPoint(60, 0));
            QTest::mouseRelease(window, Qt::LeftButton, {}, cross - QPoint(60, 0));
            QCOMPARE(w.list->count(), 4);
        }
        qInfo("cross %.2f:1, box %.2f:1", reading.mark, reading.box);
        const QString fault = ListCross::Fault(reading);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_MAIN(TestListCross)
#include "tst_widgets_cross.moc"
