// The managed lists (removal sequences, the close cross with deferred
// deletion and the one bold entry after it, the lit cross following the
// pointer in and out, a long caption cut before the cross and read whole
// in a tool tip, clicks, the new-item button)
// and the frame table control.

#include "tests/common/KitClicks.h"
#include "tests/common/ToolTips.h"
#include "widgets/CtrlTable.h"
#include "widgets/ManagedList.h"
#include "widgets/PushButton.h"

#include "WidgetTestUtil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace WidgetTest;

namespace {

// Every signal of a list as one line each, in order.
class ListLog : public QObject
{
public:
    explicit ListLog(CMyCtrlList* list)
        : m_list(list)
    {
        connect(list, QOverload<int>::of(&CMyCtrlList::itemClicked), this, [this](int i) { lines << QStringLiteral("clicked %1").arg(i); });
        connect(list, QOverload<CMyListItem*>::of(&CMyCtrlList::itemClicked), this,
                [this](CMyListItem* it) { lines << QStringLiteral("clicked item %1").arg(Name(it)); });
        connect(list, QOverload<int>::of(&CMyCtrlList::currentItemChanged), this,
                [this](int i) { lines << QStringLiteral("current %1").arg(i); });
        connect(list, QOverload<CMyListItem*>::of(&CMyCtrlList::currentItemChanged), this,
                [this](CMyListItem* it) { lines << QStringLiteral("current item %1").arg(Name(it)); });
        connect(list, &CMyCtrlList::itemRemoved, this, [this](int i) { lines << QStringLiteral("removed %1").arg(i); });
        connect(list, &CMyCtrlList::currentItemRemoved, this,
                [this](int i) { lines << QStringLiteral("current removed %1").arg(i); });
    }
    static QString Name(CMyListItem* item) { return item ? item->Caption() : QStringLiteral("null"); }
    QStringList lines;

private:
    CMyCtrlList* m_list;
};

void Flush()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseProgramTree(); }

    void removal_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("expectedSignals");
        QTest::addColumn<QString>("nowCurrent");

        QTest::newRow("above the current") << 4 << 2 << 0
            << QStringList({"removed 0", "current item B", "current 0"}) << "B";
        QTest::newRow("the current") << 4 << 1 << 1
            << QStringList({"removed 1", "current item C", "current 1"}) << "C";
        QTest::newRow("just before the current") << 4 << 1 << 0
            << QStringList({"current removed 0", "removed 0", "current item B", "current 0"}) << "B";
        QTest::newRow("below the current") << 4 << 0 << 2
            << QStringList({"removed 2", "current item D", "current 2"}) << "D";
        QTest::newRow("the last") << 4 << 3 << 3
            << QStringList({"removed 3", "current item C", "current 2"}) << "C";
        QTest::newRow("the only") << 1 << 0 << 0
            << QStringList({"removed 0", "current item null", "current -1"}) << "null";
    }

    void removal()
    {
        QFETCH(int, entries);
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(QStringList, expectedSignals);
        QFETCH(QString, nowCurrent);
        CMyCtrlList list;
        for (int i = 0; i < entries; ++i)
            list.AddItem(QString(QChar('A' + i)));
        list.SetCurrentIndex(current);
        QPointer<CMyListItem> gone(list.ItemAt(removed));
        ListLog log(&list);
        list.RemoveItemAt(removed);
        QCOMPARE(log.lines, expectedSignals);
        QCOMPARE(list.count(), entries - 1);
        QCOMPARE(ListLog::Name(list.CurrentItem()), nowCurrent);
        // Out of the list at once, freed once control is back in the event loop.
        QVERIFY(!gone.isNull());
        QVERIFY(gone->isHidden());
        Flush();
        QVERIFY(gone.isNull());
    }

    // After a removal by the close cross exactly one entry is bold, the
    // current one (none when the list is empty): the entry that was current
    // before does not keep its bold caption when another becomes current.
    void boldEntryAfterCloseCross_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("nowCurrent");
        for (bool managed : {false, true}) {
            const char* list = managed ? "managed list" : "list";
            QTest::addRow("%s: two above the current", list) << managed << 4 << 2 << 0 << "B";
            QTest::addRow("%s: just above the current", list) << managed << 4 << 1 << 0 << "B";
            QTest::addRow("%s: the current", list) << managed << 4 << 1 << 1 << "C";
            QTest::addRow("%s: below the current", list) << managed << 4 << 0 << 2 << "D";
            QTest::addRow("%s: the last, current", list) << managed << 4 << 3 << 3 << "C";
            QTest::addRow("%s: the first, the last current", list) << managed << 4 << 3 << 0 << "B";
            QTest::addRow("%s: the only", list) << managed << 1 << 0 << 0 << "null";
        }
    }
    void boldEntryAfterCloseCross()
    {
        QFETCH(bool, managed);
        QFETCH(int, entries);
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(QString, nowCurrent);
        std::unique_ptr<CMyCtrlList> list(managed ? new CListManageBase : new CMyCtrlList);
        list->resize(260, 200);
        for (int i = 0; i < entries; ++i)
            list->AddItem(QString(QChar('A' + i)));
        list->SetCurrentIndex(current);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QTRY_VERIFY(list->ItemAt(removed)->width() > 30);
        QVERIFY(KitClicks::PressCloseCross(list->ItemAt(removed)));
        QCOMPARE(list->count(), entries - 1);
        QCOMPARE(ListLog::Name(list->CurrentItem()), nowCurrent);
        QStringList bold;
        for (int i = 0; i < list->count(); ++i)
            if (list->ItemAt(i)->font().bold())
                bold << list->ItemAt(i)->Caption();
        QCOMPARE(bold.join(QStringLiteral(", ")), nowCurrent == QLatin1String("null") ? QString() : nowCurrent);
    }

    // The pointer rests on the first entry's close cross: a click there
    // removes the entry, the one below slides under the still pointer, and
    // the next click, with no move in between, removes that one, and so on.
    // The cross that has slid under the pointer lights up.
    void closeCrossUnderAStillPointer_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::newRow("list") << false;
        QTest::newRow("managed list") << true;
    }
    void closeCrossUnderAStillPointer()
    {
        QFETCH(bool, managed);
        std::unique_ptr<CMyCtrlList> list(managed ? new CListManageBase : new CMyCtrlList);
        list->resize(260, 200);
        for (const char* caption : {"A", "B", "C", "D"})
            list->AddItem(QString::fromLatin1(caption));
        list->SetCurrentIndex(0);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QTRY_VERIFY(list->ItemAt(0)->width() > 30);
        const QPoint at = KitClicks::RestOnCloseCross(list->ItemAt(0));
        QVERIFY(!at.isNull());
        QStringList removed;
        connect(list.get(), &CMyCtrlList::itemRemoved, list.get(), [&](int i) { removed << QString::number(i); });
        QStringList unlit;
        int left = 4;
        for (const char* next : {"B", "C", "D"}) {
            KitClicks::ClickAtRest(list.get(), at);
            QCOMPARE(list->count(), --left);
            // The entry below takes the place of the one removed, under the
            // pointer, once the column has laid it out.
            QTRY_COMPARE(ListLog::Name(qobject_cast<CMyListItem*>(list->childAt(at))), QString::fromLatin1(next));
            if (!QTest::qWaitFor([&] { return list->ItemAt(0)->IsCloseHovered(); }, 1000))
                unlit << QString::fromLatin1(next);
        }
        QCOMPARE(removed, (QStringList{"0", "0", "0"}));
        QVERIFY2(unlit.isEmpty(), qPrintable("the cross under the pointer is not lit: " + unlit.join(", ")));
        QCOMPARE(list->count(), 1);
        QCOMPARE(ListLog::Name(list->CurrentItem()), QStringLiteral("D"));
    }

    // The cross lit under the pointer goes dark when the pointer leaves it,
    // in one move, for a field beside the list, another entry or a place
    // outside the window, or when the list is hidden: as well where the
    // pointer came onto the cross as where the entry slid under it (the
    // entry above removed there), in either kind of list.
    void closeCrossDarkWhenThePointerLeaves_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("slid");
        QTest::addColumn<QString>("away");
        for (bool managed : {false, true})
            for (bool slid : {false, true})
                for (const char* away : {"field", "other entry", "off the window", "list hidden"})
                    QTest::addRow("%s, %s, %s", managed ? "managed list" : "list", slid ? "slid under" : "moved onto", away)
                        << managed << slid << QString::fromLatin1(away);
    }
    void closeCrossDarkWhenThePointerLeaves()
    {
        QFETCH(bool, managed);
        QFETCH(bool, slid);
        QFETCH(QString, away);
        QWidget window;
        window.resize(520, 220);
        CMyCtrlList* list = managed ? new CListManageBase(&window) : new CMyCtrlList(&window);
        list->setGeometry(0, 0, 260, 220);
        auto* field = new QLineEdit(&window);
        field->setGeometry(300, 20, 180, 24);
        for (const char* caption : {"A", "B", "C", "D"})
            list->AddItem(QString::fromLatin1(caption));
        list->SetCurrentIndex(0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(list->ItemAt(0)->width() > 30);
        CMyListItem* item = list->ItemAt(slid ? 1 : 0);
        if (slid) {
            const QPoint at = KitClicks::RestOnCloseCross(list->ItemAt(0));
            QVERIFY(!at.isNull());
            KitClicks::ClickAtRest(&window, at);
            QTRY_COMPARE(window.childAt(at), static_cast<QWidget*>(item));
        } else {
            QVERIFY(KitClicks::MovePointerTo(item, item->CloseRect().center()));
        }
        QTRY_VERIFY2(item->IsCloseHovered(), "the cross under the pointer is lit");
        if (away == QLatin1String("field")) {
            QVERIFY(KitClicks::MovePointerTo(field, field->rect().center()));
        } else if (away == QLatin1String("other entry")) {
            CMyListItem* other = list->ItemAt(list->count() - 1);
            QVERIFY(KitClicks::MovePointerTo(other, QPoint(20, other->height() / 2)));
        } else if (away == QLatin1String("off the window")) {
            QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 40, window.height() + 40)));
            QTRY_VERIFY(!window.underMouse());
        } else {
            list->hide();
            QVERIFY(KitClicks::MovePointerTo(field, field->rect().center()));
            list->show();
        }
        QCoreApplication::processEvents();
        QVERIFY2(!item->IsCloseHovered(), qPrintable(QStringLiteral("the cross of %1 is still lit").arg(item->Caption())));
    }

    // A list hidden and shown again under a resting pointer (as its current
    // entry changes, its entries hide and show it): the cross under the
    // pointer is lit again, the others dark.
    void closeCrossLitWhenShownUnderThePointer()
    {
        QWidget window;
        window.resize(260, 200);
        auto* managed = new CListManageBase(&window);
        managed->setGeometry(0, 0, 260, 200);
        CListManageBase& list = *managed;
        for (const char* caption : {"A", "B", "C"})
            list.AddItem(QString::fromLatin1(caption));
        list.SetCurrentIndex(0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(list.ItemAt(1)->width() > 30);
        QVERIFY(KitClicks::MovePointerTo(list.ItemAt(1), list.ItemAt(1)->CloseRect().center()));
        QTRY_VERIFY(list.ItemAt(1)->IsCloseHovered());
        list.SetCurrentIndex(2);
        QCoreApplication::processEvents();
        QVERIFY2(list.ItemAt(1)->IsCloseHovered(), "the cross under the resting pointer is lit after the list shows again");
        QVERIFY(!list.ItemAt(0)->IsCloseHovered() && !list.ItemAt(2)->IsCloseHovered());
    }

    // A caption longer than its entry's room is cut with "…" before the
    // close cross (none of it under the cross or its lit box) and read whole
    // in a tool tip under the pointer; a caption that fits asks for none.
    void longCaptionCutBeforeTheCross_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << "Gate" << false;
        QTest::newRow("too long") << "Hall camera 5MP:Alarm input 1 of the east wing, ground floor" << true;
    }
    void longCaptionCutBeforeTheCross()
    {
        QFETCH(QString, caption);
        QFETCH(bool, cut);
        CListManageBase list;
        list.resize(260, 200);
        list.AddItem(caption);
        list.SetCurrentIndex(0);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        CMyListItem* item = list.ItemAt(0);
        QTRY_VERIFY(item->width() > 30);
        QCOMPARE(item->IsCaptionCut(), cut);
        // Where the caption's ink lies: the entry drawn with and without it.
        const QImage with = item->grab().toImage();
        item->SetCaption(QString());
        const QImage without = item->grab().toImage();
        item->SetCaption(caption);
        int right = -1;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    right = std::max(right, x);
        QVERIFY(right > 10);
        QVERIFY2(right < item->CloseRect().left() - 3,
                 qPrintable(QStringLiteral("the caption reaches x %1, the cross's box begins at %2")
                                .arg(right).arg(item->CloseRect().left() - 3)));
        // The tool tip asked as the window asks when the pointer rests there.
        QCOMPARE(ToolTips::Ask(item, QPoint(20, item->height() / 2)), cut ? caption : QString());
    }

    void selectionAndClicks()
    {
        CMyCtrlList list;
        for (int i = 0; i < 3; ++i)
            list.AddItem(QString(QChar('A' + i)));
        QCOMPARE(list.CurrentIndex(), -1);
        list.SetCurrentIndex(-5);
        QCOMPARE(list.CurrentIndex(), 0);
        list.SetCurrentIndex(list.count());
        QCOMPARE(list.CurrentIndex(), 2);

        ListLog log(&list);
        list.ItemAt(2)->click(); // the current one: nothing
        QVERIFY(log.lines.isEmpty());
        list.ItemAt(0)->click();
        QCOMPARE(log.lines, QStringList({"clicked item A", "clicked 0", "current item A", "current 0"}));
        QVERIFY(list.ItemAt(0)->isChecked());
        QVERIFY(!list.ItemAt(2)->isChecked());

        // TakeItem: not freed, no itemRemoved.
        log.lines.clear();
        QPointer<CMyListItem> taken(list.ItemAt(1));
        list.TakeItem(1);
        QVERIFY(!log.lines.contains("removed 1"));
        Flush();
        QVERIFY(!taken.isNull());
        QCOMPARE(list.count(), 2);
        delete taken.data();

        // Clear says nothing and empties the list.
        log.lines.clear();
        list.Clear();
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.CurrentIndex(), -1);

        // An empty list selected: null and -1.
        list.SetCurrentIndex(0);
        QCOMPARE(log.lines, QStringList({"current item null", "current -1"}));
    }

    void hiddenListShowsOnChange()
    {
        QWidget page;
        CMyCtrlList* list = new CMyCtrlList(&page);
        list->AddItem(QStringLiteral("A"));
        list->AddItem(QStringLiteral("B"));
        list->SetCurrentIndex(0);
        list->hide();
        list->SetCurrentIndex(1);
        QVERIFY(!list->isHidden());
    }

    void itemValues()
    {
        CMyListItem item(QStringLiteral("x"), nullptr);
        QVERIFY(!item.data(3).isValid());
        item.setData(3, 7);
        item.setData(3, 8);
        QCOMPARE(item.data(3).toInt(), 8);
    }

    void closeCrossUnderItsOwnHandler()
    {
        CMyCtrlList list;
        list.resize(240, 200);
        list.AddItem(QStringLiteral("A"));
        list.AddItem(QStringLiteral("B"));
        list.SetCurrentIndex(0);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QWindow* window = list.windowHandle();
        CMyListItem* item = list.ItemAt(1);
        QTRY_VERIFY(item->width() > 30);
        const QPoint cross = item->mapTo(&list, item->CloseRect().center());
        QPointer<CMyListItem> watched(item);
        ListLog log(&list);

        // Press on the cross, release outside it: nothing is removed or clicked.
        QTest::mouseMove(window, cross);
        QTRY_VERIFY(item->IsCloseHovered());
        QTest::mousePress(window, Qt::LeftButton, {}, cross);
        QVERIFY(item->IsClosePressed());
        QTest::mouseMove(window, cross - QPoint(60, 0));
        QTRY_VERIFY(!item->IsCloseHovered());
        QTest::mouseRelease(window, Qt::LeftButton, {}, cross - QPoint(60, 0));
        QCOMPARE(list.count(), 2);
        QVERIFY(log.lines.isEmpty());
        QVERIFY(!item->isChecked());

        // A click on the cross removes the item from its own release handler.
        QTest::mouseMove(window, cross);
        QTRY_VERIFY(item->IsCloseHovered());
        QTest::mousePress(window, Qt::LeftButton, {}, cross);
        QTest::mouseRelease(window, Qt::LeftButton, {}, cross);
        QCOMPARE(list.count(), 1);
        QVERIFY(log.lines.contains("removed 1"));
        // Freed by the event loop once its handler has returned.
        QTest::mouseMove(window, cross);
        QTRY_VERIFY(watched.isNull());
        QCOMPARE(ListLog::Name(list.CurrentItem()), QStringLiteral("A"));
    }

    // A list whose entries stand for more than themselves (a stored task
    // behind each) overrides the removal: the close cross reaches the
    // override, which may refuse and keep the entry.
    void closeCrossReachesTheListsOwnRemoval()
    {
        struct KeepingList : CListManageBase {
            QStringList asked;
            void removeItem(CMyListItem* item) override
            {
                asked << item->Caption();
                if (item->Caption() != QLatin1String("Kept"))
                    CListManageBase::removeItem(item);
            }
        } list;
        list.resize(240, 200);
        list.AddItem(QStringLiteral("Kept"));
        list.AddItem(QStringLiteral("Gone"));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(KitClicks::PressCloseCross(list.ItemAt(0)));
        QCOMPARE(list.asked, QStringList{"Kept"});
        QCOMPARE(list.count(), 2);
        QVERIFY(KitClicks::PressCloseCross(list.ItemAt(1)));
        QCOMPARE(list.asked, QStringList({"Kept", "Gone"}));
        QCOMPARE(list.count(), 1);
        QCOMPARE(ListLog::Name(list.ItemAt(0)), QStringLiteral("Kept"));
    }

    void newItemButton()
    {
        CListManageBase list;
        QCOMPARE(list.objectName(), QStringLiteral("listmanage"));
        QVERIFY(list.styleSheet().contains(CAppContext::Instance()->StyleValue("/MultiView/MAIN_BKGround")));
        CPushButton* button = list.NewItemButton();
        QCOMPARE(button->size(), QSize(28, 28));
        list.resize(200, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(button->pos(), QPoint((200 - 28) / 2, 0));
        QVERIFY(list.VisibleRows() > 0);

        QSignalSpy created(&list, &CListManageBase::itemCreated);
        ListLog log(&list);
        button->click();
        QCOMPARE(created.count(), 1);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.ItemAt(0)->Caption(), QStringLiteral("List.new Item"));
        QCOMPARE(list.CurrentIndex(), 0);
        QVERIFY(log.lines.contains("current 0"));
        QCOMPARE(button->y(), CListManageBase::kRowPitch);

        // After a removal with fewer entries than rows: count x 27.
        list.newItem();
        list.newItem();
        list.RemoveItemAt(0);
        QCOMPARE(button->y(), 2 * CListManageBase::kRowPitch);

        // More entries than visible rows: 30 px above the bottom edge.
        while (list.count() <= list.VisibleRows())
            list.newItem();
        list.resize(200, 201);
        QTRY_COMPARE(button->y(), list.height() - 30);
        list.ClearAll();
        QCOMPARE(button->pos(), QPoint((200 - 28) / 2, 0));
    }

    // A list filled before it is shown and sized (as a page refills its
    // list on opening), and a shown list refilled and resized at once,
    // before the event loop runs again: the new-item button lies below the
    // last entry, over none of them.
    void newItemButtonAfterFillingHidden()
    {
        CListManageBase list;
        CPushButton* button = list.NewItemButton();
        auto below = [&list, button](const char* when) {
            QCoreApplication::processEvents();
            for (int i = 0; i < list.count(); ++i) {
                CMyListItem* item = list.ItemAt(i);
                const QRect row(item->mapTo(&list, QPoint(0, 0)), item->size());
                if (row.intersects(button->geometry()))
                    return QStringLiteral("%1: the button at y %2 lies over entry %3 at y %4")
                        .arg(QLatin1String(when)).arg(button->y()).arg(i).arg(row.y());
            }
            const CMyListItem* last = list.ItemAt(list.count() - 1);
            const int want = last->mapTo(&list, QPoint(0, 0)).y() + CListManageBase::kRowPitch;
            return button->y() == want ? QString()
                                       : QStringLiteral("%1: the button is at y %2, not %3")
                                             .arg(QLatin1String(when)).arg(button->y()).arg(want);
        };
        list.AddItem(QStringLiteral("A"));
        list.AddItem(QStringLiteral("B"));
        list.resize(200, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QString fault = below("filled hidden");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        list.ClearAll();
        list.AddItem(QStringLiteral("C"));
        list.AddItem(QStringLiteral("D"));
        list.resize(200, 299);
        fault = below("refilled shown");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // ---- frame table ----------------------------------------------------

    void tableKeysAndRemoval()
    {
        CMyCtrlTable table;
        table.SetHeaders({"Name", "Address", "Port"});
        QCOMPARE(table.AddRow(new CMyTableItem), 0);
        QCOMPARE(table.AddRow(new CMyTableItem), 1);
        QCOMPARE(table.AddRow(new CMyTableItem), 2);

        bool removed = true;
        QVERIFY(!table.remove(-1, removed));
        QVERIFY(!removed);
        QVERIFY(!table.remove(7, removed));
        QVERIFY(!removed);
        QPointer<CMyTableItem> row(table.Rows().value(1));
        QVERIFY(table.remove(1, removed));
        QVERIFY(removed);
        QCOMPARE(table.Rows().size(), 2);
        // The same key again: no row, so no success.
        removed = true;
        QVERIFY(!table.remove(1, removed));
        QVERIFY(!removed);
        Flush();
        QVERIFY(row.isNull());

        table.Clear();
        QVERIFY(table.Rows().isEmpty());
        Flush();
        QCOMPARE(table.AddRow(new CMyTableItem), 0);
        table.SetRowVisible(42, false); // unknown keys are ignored
    }

    void tableCrossClick()
    {
        CMyCtrlTable table;
        table.SetHeaders({"Name", "Address"});
        table.resize(400, 300);
        table.AddRow(new CMyTableItem);
        const int key = table.AddRow(new CMyTableItem);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        CMyTableItem* row = table.Rows().value(key);
        QPointer<CMyTableItem> watched(row);
        QTRY_VERIFY(row->RemoveButton()->isVisible());
        const QPoint cross = row->RemoveButton()->mapTo(&table, QPoint(7, 7));
        QTest::mouseClick(table.windowHandle(), Qt::LeftButton, {}, cross);
        QCOMPARE(table.Rows().size(), 1);
        QVERIFY(!table.Rows().contains(key));
        QTRY_VERIFY(watched.isNull());
    }

    // A table whose rows stand for more than themselves overrides the
    // removal: a row's remove button reaches the override, which may refuse.
    void removeButtonReachesTheTablesOwnRemoval()
    {
        struct KeepingTable : CMyCtrlTable {
            QList<int> asked;
            bool remove(int key, bool& removed) override
            {
                asked << key;
                if (key == 0) {
                    removed = false;
                    return true;
                }
                return CMyCtrlTable::remove(key, removed);
            }
        } table;
        table.SetHeaders({"Name", "Address"});
        table.resize(400, 300);
        table.AddRow(new CMyTableItem);
        table.AddRow(new CMyTableItem);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QTRY_VERIFY(table.Rows().value(0)->RemoveButton()->isVisible());
        QVERIFY(KitClicks::PressRemoveButton(table.Rows().value(0)));
        QCOMPARE(table.asked, QList<int>{0});
        QCOMPARE(table.Rows().size(), 2);
        QVERIFY(KitClicks::PressRemoveButton(table.Rows().value(1)));
        QCOMPARE(table.asked, QList<int>({0, 1}));
        QCOMPARE(table.Rows().keys(), QList<int>{0});
    }

    void tableColumns()
    {
        QList<int> one{100};
        CMyCtrlTable::AdjustColumns(one);
        QCOMPARE(one, QList<int>({100}));
        QList<int> three{100, 80, 60};
        CMyCtrlTable::AdjustColumns(three);
        QCOMPARE(three, QList<int>({97, 80, 57}));

        CMyCtrlTable table;
        table.SetHeaders({"A", "B", "C"});
        CMyTableItem* row = new CMyTableItem;
        table.AddRow(row);
        QCOMPARE(row->Cells().size(), 3);
        // Only the handle between the last two cells can be dragged.
        QVERIFY(!row->CellSplitter()->handle(0)->isEnabled());
        QVERIFY(!row->CellSplitter()->handle(1)->isEnabled());
        QVERIFY(row->CellSplitter()->handle(2)->isEnabled());

        QList<QList<int>> moved;
        connect(&table, &CMyCtrlTable::splitterMoved, this, [&moved](QList<int>& sizes) { moved << sizes; });
        table.resize(400, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(!moved.isEmpty());
        QList<int> header = table.Header()->sizes();
        CMyCtrlTable::AdjustColumns(header);
        QCOMPARE(moved.last(), header);
    }

    void tableRowsOpenAndTexts()
    {
        CMyCtrlTable table;
        table.SetHeaders({"A", "B", "C", "D"});
        CMyTableItem* row = new CMyTableItem;
        table.AddRow(row);
        table.resize(400, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(!row->IsOpen());
        Press(row->Cells().at(2), QPoint(2, 2));
        QVERIFY(row->IsOpen());
        Press(row->DetailTitle(), QPoint(2, 2));
        QVERIFY(!row->IsOpen());
        table.SetAllRowsState(true);
        QVERIFY(row->IsOpen());

        row->SetTexts({"one", "two", "three", "four"});
        QCOMPARE(row->DetailTitle()->text(), QStringLiteral("two"));
        row->SetTexts({"solo"});
        QCOMPARE(row->Cells().at(0)->Text(), QStringLiteral("solo"));
        QCOMPARE(row->Cells().at(1)->Text(), QStringLiteral("two"));
        QCOMPARE(row->DetailTitle()->text(), QStringLiteral("solo"));
        row->SetDetailTexts({"m", "ip"});
        const QStringList texts = row->Texts();
        QCOMPARE(texts.size(), 7);
        QCOMPARE(texts.at(4), QStringLiteral("m"));
        QCOMPARE(texts.at(5), QStringLiteral("ip"));
        QCOMPARE(texts.at(6), QStringLiteral("Monitor.Port:"));

        // A row with a content widget shows it when opened and has no captions.
        QLabel* content = new QLabel("content");
        CMyTableItem* custom = new CMyTableItem(content, nullptr);
        table.AddRow(custom);
        QTRY_VERIFY(custom->isVisible());
        custom->SetOpen(true);
        QVERIFY(content->isVisible());
        QCOMPARE(custom->Texts().size(), 4);
        QCOMPARE(CMyCtrlTable::MimeTypes(), QStringList({"application/x-qabstractitemmodeldatalist"}));
    }
};

QTEST_MAIN(TestLists)
#include "tst_widgets_lists.moc"
