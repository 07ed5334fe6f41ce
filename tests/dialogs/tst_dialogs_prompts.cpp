// The prompt box and its seam, the text window, the toast and the version
// box.
#include "tests/dialogs/DialogTestUtil.h"

#include "app/MessageDialog.h"
#include "app/TipMessageWidget.h"
#include "app/TipsDlg.h"
#include "app/VersionDlg.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include <thread>

using namespace DialogTest;

namespace {

// Runs the deletions that deleteLater has queued, for all objects of this thread, without going
// back to the event loop. The toast tests drive slots by direct calls, so without this a QPointer
// to a closed toast would still be set when it is checked.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The prompt script, the folder opener, the manual ticks and the environment variables are
// process-wide, so a test that sets one puts it back before it ends; otherwise the next test would
// start with it.
class TestPrompts : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;

private slots:
    void initTestCase()
    {
        UseFreshTree(m_tree, TestTree::Profile());
    }
    void cleanupTestCase()
    {
        DropServices();
    }

    // Expected is the box's answer: 1 for OK, 0 for Cancel or the close button.
    void keysAndButtons_data()
    {
        QTest::addColumn<bool>("okOnly");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("Enter at once") << true << "enter" << 1;
        QTest::newRow("Return at once, with Cancel") << false << "return" << 1;
        QTest::newRow("Tab then Enter") << false << "tab-enter" << 0;
        QTest::newRow("close button") << false << "close" << 0;
        QTest::newRow("Escape, then OK by Space") << true << "escape" << 1;
    }
    void keysAndButtons()
    {
        QFETCH(bool, okOnly);
        QFETCH(QString, action);
        QFETCH(int, expected);
        TipsDlg box;
        // Starts true so that only the Escape row, which writes it, can fail the check at the end.
        bool stayedOpen = true;
        bool cancelShown = false;
        // Registered before ShowTips, which returns only when the box has been answered; the
        // lambda acts on the box while it is modal.
        WhenModal([&](QWidget* modal) {
            QCOMPARE(modal, static_cast<QWidget*>(&box));
            cancelShown = !box.CancelButton()->isHidden();
            if (action == "enter") {
                QTest::keyClick(&box, Qt::Key_Enter);
            } else if (action == "return") {
                QTest::keyClick(&box, Qt::Key_Return);
            } else if (action == "tab-enter") {
                // Tab takes the focus from OK to Cancel, and Enter then answers for the focused
                // button: 0, not the 1 that Enter gives at once.
                QTest::keyClick(&box, Qt::Key_Tab);
                QCOMPARE(box.focusWidget(), static_cast<QWidget*>(box.CancelButton()));
                QTest::keyClick(&box, Qt::Key_Enter);
            } else if (action == "close") {
                box.CloseButton()->click();
            } else if (action == "escape") {
                // Neither Escape nor a letter may close the box. Only the Space on OK ends it,
                // hence the expected 1.
                QTest::keyClick(&box, Qt::Key_Escape);
                QTest::keyClick(&box, Qt::Key_A);
                stayedOpen = box.isVisible();
                QTest::keyClick(box.OkButton(), Qt::Key_Space);
            }
        });
        QCOMPARE(box.ShowTips("Text", "Title", okOnly, 0), expected);
        QCOMPARE(cancelShown, !okOnly);
        QVERIFY(stayedOpen);
        QCOMPARE(box.Title(), QStringLiteral("Title"));
    }

    void pictureAndLook_data()
    {
        // Kinds 0 to 2 have a picture; 3 and -1 lie just outside that range and must give no
        // picture and an empty path.
        QTest::addColumn<int>("iconKind");
        QTest::addColumn<bool>("picture");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("3") << 3 << false;
        QTest::newRow("-1") << -1 << false;
    }
    void pictureAndLook()
    {
        QFETCH(int, iconKind);
        QFETCH(bool, picture);
        TipsDlg box;
        QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(box.windowFlags() & Qt::FramelessWindowHint);
        bool shown = false;
        QString text;
        QSize size;
        // The values are only copied here and compared after the box has closed: a failing compare
        // would leave the lambda before the click that ends the box.
        WhenModal([&](QWidget*) {
            shown = box.HasPicture();
            text = box.Text();
            size = box.size();
            box.OkButton()->click();
        });
        // 26 characters taken 12 times, 312 in all; the box must still keep its 425 x 180 size and
        // return the text unshortened.
        const QString longText = QString("A long notice that wraps. ").repeated(12);
        QCOMPARE(box.ShowTips(longText, QString(), true, iconKind), 1);
        QCOMPARE(shown, picture);
        QCOMPARE(text, longText);
        QCOMPARE(size, QSize(425, 180));
        QCOMPARE(box.Title(), QString()); // an empty title leaves the bar empty
        QCOMPARE(box.OkButton()->text(), Tr("OK"));
        if (picture)
            QVERIFY(!TipsDlg::PicturePath(iconKind).isEmpty());
        else
            QVERIFY(TipsDlg::PicturePath(iconKind).isEmpty());
    }

    void scriptAnswersWithoutShowing()
    {
        QStringList asked;
        // With a script set, both ShowTips and the static Ask take their answer from it and show
        // nothing. The 7 given for "yes" comes back as 1, so callers only ever see 0 or 1 here.
        TipsDlg::SetScript([&](const QString& text, const QString& title, bool okOnly, int iconKind) {
            asked << QString("%1|%2|%3|%4").arg(text, title).arg(okOnly).arg(iconKind);
            return text == "yes" ? 7 : 0; // any non-zero answer is OK
        });
        TipsDlg box;
        QCOMPARE(box.ShowTips("yes", "T", false, 0), 1);
        QVERIFY(!box.isVisible());
        QCOMPARE(TipsDlg::Ask("no", "T2", true, 3), 0);
        // An empty script switches the seam off. It has to go before this function returns,
        // because the lambda holds a reference to the local list.
        TipsDlg::SetScript(TipsDlg::Script());
        QCOMPARE(asked, (QStringList{"yes|T|0|0", "no|T2|1|3"}));
    }

    void environmentAnswersAndLogs()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("tips.log");
        // The log and the answer are separate variables: the first records prompts, the second
        // answers them without a box.
        qputenv("VANTOR_TIPS_LOG", log.toLocal8Bit());
        qputenv("VANTOR_TIPS_ANSWER", "0");
        QCOMPARE(TipsDlg::Ask("Shut down?", "Prompt", false, 0), 0);
        qputenv("VANTOR_TIPS_ANSWER", "1");
        QCOMPARE(TipsDlg::Ask("Line one\nline two", "Prompt", false, 0), 1);
        // With the answer gone but the log still set, the next prompt is really shown, so it needs
        // a WhenModal to press OK.
        qunsetenv("VANTOR_TIPS_ANSWER");
        // Shown prompts are logged too.
        WhenModal([](QWidget* modal) { static_cast<TipsDlg*>(modal)->onOkClicked(); });
        QCOMPARE(TipsDlg::Ask("Shown", "Box", true, 0), 1);
        qunsetenv("VANTOR_TIPS_LOG");
        // One line a prompt, in call order: title, tab, text. The line break inside the second
        // text became a space, which keeps that prompt on a single line.
        QCOMPARE(QString::fromUtf8(TestTree::ProgramTree::ReadFile(log)),
                 QStringLiteral("Prompt\tShut down?\nPrompt\tLine one line two\nBox\tShown\n"));
    }

    void askFromAnotherThreadRunsOnTheGuiThread()
    {
        QThread* gui = QThread::currentThread();
        QThread* boxThread = nullptr;
        WhenModal([&](QWidget* modal) {
            boxThread = modal->thread();
            QVERIFY(QThread::currentThread() == gui);
            static_cast<TipsDlg*>(modal)->onCancelClicked();
        });
        // -1 means no answer yet; it can't be mistaken for a real one, which is 0 or 1.
        std::atomic<int> result{-1};
        std::thread worker([&] { result = TipsDlg::Ask("From a worker", "Prompt", false, 0); });
        // The wait keeps this thread's event loop turning, which the box needs in order to show
        // here. Joining the worker first would block both threads, each waiting for the other.
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 20000);
        worker.join();
        QCOMPARE(result.load(), 0);
        QCOMPARE(boxThread, gui);
    }

    void messageDialogShowsItsText()
    {
        CMessageDialog dlg;
        dlg.SetText("Waiting for the backup program");
        QCOMPARE(dlg.Text(), QStringLiteral("Waiting for the backup program"));
        QCOMPARE(dlg.size(), QSize(370, 92));
        auto* label = dlg.findChild<QLabel*>("m_labelText");
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), static_cast<QWidget*>(&dlg));
        QCOMPARE(label->geometry(), QRect(70, 10, 251, 71));
        // The object name differs from the class name, so a lookup by name has to use this one.
        QCOMPARE(dlg.objectName(), QStringLiteral("CTitleDialog"));
    }

    void toastRisesStandsAndCloses()
    {
        // Manual ticks keep the toast's own timer from running; the test calls slot_TimerOut
        // itself and so knows the exact tick count.
        CTipMessageWidget::SetManualTicks(true);
        // The toast deletes itself on close, so it is made with new and watched through a QPointer
        // that turns null.
        QPointer<CTipMessageWidget> toast = new CTipMessageWidget;
        QVERIFY(!toast->TimerRunning());
        QVERIFY(toast->testAttribute(Qt::WA_DeleteOnClose));
        toast->SetText("Devices added");
        QVERIFY(toast->TextEdit()->isReadOnly());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(toast->DesktopArea(), area);
        toast->move(area.right(), area.bottom());
        toast->show();
        const QSize size = toast->size();
        QVERIFY(size.height() >= 160);
        // Whole-number division: a height of 170 gives steps of 8, so after 20 ticks the toast has
        // risen 160 pixels, not 170.
        const int step = size.height() / 20;
        for (int tick = 1; tick <= 20; ++tick) {
            toast->slot_TimerOut();
            QCOMPARE(toast->pos(), QPoint(area.right() - size.width(), area.bottom() - step * tick));
        }
        QCOMPARE(toast->y(), area.bottom() - 20 * (size.height() / 20));
        // Standing: no more moves.
        for (int tick = 21; tick < 60; ++tick)
            toast->slot_TimerOut();
        QCOMPARE(toast->pos(), QPoint(area.right() - size.width(), area.bottom() - step * 20));
        QVERIFY(toast->isVisible());
        // The mouse over it holds it past its time.
        QEvent enter(QEvent::Enter);
        // Sent directly rather than by moving the pointer. The 59 ticks so far and the 30 below
        // pass the 60 at which a toast closes, yet it stays while the mouse is over it.
        QApplication::sendEvent(toast, &enter);
        for (int tick = 0; tick < 30; ++tick)
            toast->slot_TimerOut();
        QVERIFY(toast->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(toast, &leave);
        // The spy is attached before the tick that closes the toast; the first tick after the
        // mouse has left is enough.
        QSignalSpy closed(toast.data(), &CTipMessageWidget::sig_TipMessageClose);
        toast->slot_TimerOut();
        QCOMPARE(closed.count(), 1);
        FlushDeletes();
        QVERIFY(toast.isNull());
        CTipMessageWidget::SetManualTicks(false);
    }

    void toastClosesAtSixtyAndByItsButton()
    {
        CTipMessageWidget::SetManualTicks(true);
        QPointer<CTipMessageWidget> toast = new CTipMessageWidget;
        toast->show();
        // Ticks 1 to 59 leave the toast up; the 60th, below, closes it.
        for (int tick = 1; tick < 60; ++tick)
            toast->slot_TimerOut();
        QVERIFY(toast->isVisible());
        toast->slot_TimerOut();
        FlushDeletes();
        QVERIFY(toast.isNull());

        QPointer<CTipMessageWidget> other = new CTipMessageWidget;
        other->show();
        QSignalSpy closed(other.data(), &CTipMessageWidget::sig_TipMessageClose);
        other->CloseButton()->click();
        QCOMPARE(closed.count(), 1);
        FlushDeletes();
        QVERIFY(other.isNull());
        CTipMessageWidget::SetManualTicks(false);
    }

    void toastOpensOnlyTheFolderItWasGiven()
    {
        CTipMessageWidget::SetManualTicks(true);
        QStringList opened;
        CTipMessageWidget::SetFolderOpener([&](const QString& folder) {
            opened << folder;
            return true;
        });
        QTemporaryDir records;
        struct Row {
            QString text;
            QString folder;
            bool opens;
        };
        // The paths inside the texts must never be opened. The second row names a path but gives
        // no folder, and the third gives a folder that doesn't exist, so only the first row opens
        // anything.
        const QList<Row> rows = {
            {"Recording saved: " + records.path() + "/cam1/clip.avi", records.path(), true},
            {"Device ../../etc/passwd/x went offline", QString(), false},
            {"Saved into /tmp", records.path() + "/missing", false},
        };
        for (const Row& row : rows) {
            opened.clear();
            QPointer<CTipMessageWidget> toast = new CTipMessageWidget;
            toast->SetText(row.text, row.folder);
            toast->show();
            // Selecting text stands for the operator's click on the toast. When that opens the
            // folder the toast closes too, which is why its QPointer is null exactly in the rows
            // that open.
            toast->TextEdit()->selectAll();
            FlushDeletes();
            QCOMPARE(opened, row.opens ? QStringList{QDir::cleanPath(row.folder)} : QStringList());
            QCOMPARE(toast.isNull(), row.opens);
            if (toast)
                toast->slot_Closewindow();
            FlushDeletes();
        }
        // Cleared before the local list it writes to goes out of scope.
        CTipMessageWidget::SetFolderOpener(nullptr);
        CTipMessageWidget::SetManualTicks(false);
    }

    void aFloodKeepsTheNewestEight()
    {
        CTipMessageWidget::SetManualTicks(true);
        QList<QPointer<CTipMessageWidget>> toasts;
        for (int i = 0; i < 11; ++i) {
            toasts << new CTipMessageWidget;
            toasts.last()->SetText(QString("Alarm %1").arg(i));
            toasts.last()->show();
        }
        // The toasts pushed out by newer ones are deleted here. Of the eleven, numbers 0 to 2 go
        // and 3 to 10 stay.
        FlushDeletes();
        QCOMPARE(CTipMessageWidget::AliveToasts().size(), CTipMessageWidget::kMaxAlive);
        for (int i = 0; i < 11; ++i)
            QCOMPARE(toasts[i].isNull(), i < 3);
        for (CTipMessageWidget* t : CTipMessageWidget::AliveToasts())
            t->slot_Closewindow();
        FlushDeletes();
        QCOMPARE(CTipMessageWidget::AliveToasts().size(), 0);
        CTipMessageWidget::SetManualTicks(false);
    }

    void versionBoxTitleAndWrapping()
    {
        VersionDlg box;
        QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
        // The height is fixed at 180 while the width may grow from 425 to 525, so long text can't
        // make the box taller.
        QCOMPARE(box.size(), QSize(425, 180));
        QCOMPARE(box.minimumSize(), QSize(425, 180));
        QCOMPARE(box.maximumSize(), QSize(525, 180));
        const QString text = QString("Vantor3\t3.0.0.0\r\n").repeated(20);
        box.SetVersionText(text);
        QCOMPARE(box.Title(), Tr("Vantor3 Version Information"));
        QVERIFY(box.TextLabel()->wordWrap());
        QCOMPARE(box.TextLabel()->geometry(), QRect(40, 10, 341, 101));
        QVERIFY(box.TextLabel()->heightForWidth(341) > 101); // cut off below the label
        QCOMPARE(box.OkButton()->text(), Tr("OK"));
        WhenModal([&](QWidget*) { box.OkButton()->click(); });
        QCOMPARE(box.ShowVersion("short"), 1);
        // Escape closes this box with 0, unlike the prompt box, which ignores it. WhenModal is set
        // again for this second showing.
        WhenModal([&](QWidget*) { QTest::keyClick(&box, Qt::Key_Escape); });
        QCOMPARE(box.ShowVersion("short"), 0);
    }
};

// The test class is declared in this source file, so its generated moc code is included after it;
// without that the Q_OBJECT members would have no definitions.
QTEST_MAIN(TestPrompts)
#include "tst_dialogs_prompts.moc"
