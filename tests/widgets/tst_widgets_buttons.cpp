// Picture and push buttons, the frameless dialog base and the moving frame:
// the picture button's event-to-state table, the push button's reports and
// its checked state set from another thread, dragging by the top 50 pixels;
// the note said at a field, beside a dialog's buttons.

#include "widgets/FieldNote.h"
#include "widgets/PictureButton.h"
#include "widgets/PushButton.h"
#include "widgets/TitleDialog.h"

#include "WidgetTestUtil.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include <thread>

using namespace WidgetTest;

namespace {

// The eight state colours: picture i is drawn in colour i.
QColor StateColor(int i)
{
    static const QColor colors[8] = {Qt::red, Qt::green, Qt::blue, Qt::yellow,
                                     Qt::cyan, Qt::magenta, Qt::darkRed, Qt::darkGreen};
    return colors[i];
}

class ClosingDialog : public CTitleDialog
{
public:
    int closes = 0;
    void slot_Closewindow() override { ++closes; }
};

} // namespace

class TestButtons : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_pictures;

    CPictureButton* MakePictureButton(bool checkable, int pictures)
    {
        CPictureButton* b = new CPictureButton;
        b->resize(40, 20);
        b->setCheckable(checkable);
        b->SetPictures(m_pictures.mid(0, pictures));
        return b;
    }

    // Runs one step of a sequence on a picture button.
    void Step(CPictureButton* b, const QString& step)
    {
        const QPoint inside(10, 10);
        if (step == "enter")
            Enter(b);
        else if (step == "leave")
            Leave(b);
        else if (step == "press")
            Press(b, inside);
        else if (step == "release")
            Release(b, inside);
        else if (step == "resize") {
            // A hidden widget gets its resize event only when shown: send it.
            const QSize old = b->size();
            b->resize(old + QSize(2, 0));
            QResizeEvent e(b->size(), old);
            QApplication::sendEvent(b, &e);
        }
        else if (step == "check")
            b->setChecked(true);
        else if (step == "uncheck")
            b->setChecked(false);
        else if (step == "disable")
            b->SetEnabled(false);
        else if (step == "enable")
            b->SetEnabled(true);
        else if (step == "qdisable")
            b->setEnabled(false);
        else
            QFAIL(qPrintable("unknown step " + step));
    }

private slots:
    void initTestCase()
    {
        UseProgramTree();
        QVERIFY(m_dir.isValid());
        for (int i = 0; i < 8; ++i)
            m_pictures << SolidPicture(m_dir.path(), QStringLiteral("state%1.png").arg(i), StateColor(i));
    }

    void pictureStates_data()
    {
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("state");

        QTest::newRow("plain at start") << false << 4 << "" << 0;
        QTest::newRow("plain enter") << false << 4 << "enter" << 1;
        QTest::newRow("plain leave") << false << 4 << "enter leave" << 0;
        QTest::newRow("plain press changes nothing") << false << 4 << "enter press" << 1;
        QTest::newRow("plain pressed then left") << false << 4 << "enter press leave" << 2;
        QTest::newRow("plain release hovered") << false << 4 << "enter press release" << 1;
        QTest::newRow("plain release elsewhere") << false << 4 << "press release" << 0;
        QTest::newRow("plain resize while pressed") << false << 4 << "press resize" << 2;
        QTest::newRow("plain disabled") << false << 4 << "disable" << 3;
        QTest::newRow("plain re-enabled") << false << 4 << "disable enable" << 0;
        QTest::newRow("plain resize disabled") << false << 4 << "qdisable resize" << 3;
        QTest::newRow("plain checked stays plain") << false << 4 << "check resize" << 0;
        QTest::newRow("plain with 8 pictures checked") << false << 8 << "check resize" << 0;

        QTest::newRow("checkable at start") << true << 8 << "" << 0;
        QTest::newRow("checked by program elsewhere") << true << 8 << "check" << 4;
        QTest::newRow("checked hovered") << true << 8 << "check enter" << 5;
        QTest::newRow("checked left") << true << 8 << "check enter leave" << 4;
        QTest::newRow("checked pressed then left") << true << 8 << "check press leave" << 6;
        QTest::newRow("click hovered checks") << true << 8 << "enter press release" << 5;
        QTest::newRow("click hovered unchecks") << true << 8 << "check enter press release" << 1;
        QTest::newRow("checked disabled") << true << 8 << "check disable" << 7;
        QTest::newRow("checked enabled while hovered") << true << 8 << "check enter disable enable" << 4;
        QTest::newRow("checked resize disabled") << true << 8 << "check qdisable resize" << 7;
        QTest::newRow("disabled ignores enter") << true << 8 << "check disable enter" << 7;
        QTest::newRow("unchecked by program hovered") << true << 8 << "check enter uncheck" << 1;
    }

    void pictureStates()
    {
        QFETCH(bool, checkable);
        QFETCH(int, pictures);
        QFETCH(QString, steps);
        QFETCH(int, state);
        std::unique_ptr<CPictureButton> b(MakePictureButton(checkable, pictures));
        if (!checkable && steps.contains("check"))
            b->setCheckable(true); // made checkable after its pictures: still a plain button
        for (const QString& step : steps.split(' ', Qt::SkipEmptyParts))
            Step(b.get(), step);
        QCOMPARE(b->ShownState(), state);
        // The background brush is the state's picture, scaled to the button.
        const QImage brush = b->palette().brush(b->backgroundRole()).textureImage();
        QCOMPARE(brush.size(), b->size());
        QCOMPARE(QColor(brush.pixel(brush.width() / 2, brush.height() / 2)), StateColor(state));
        QVERIFY(b->autoFillBackground());
    }

    void pictureButtonEdges()
    {
        // Fewer than four pictures: nothing is shown at all.
        std::unique_ptr<CPictureButton> few(MakePictureButton(false, 3));
        Enter(few.get());
        QCOMPARE(few->ShownState(), -1);

        // A picture that does not load keeps the last background.
        CPictureButton b;
        b.resize(40, 20);
        QStringList list = m_pictures.mid(0, 4);
        list[1] = m_dir.filePath("missing.png");
        b.SetPictures(list);
        Enter(&b);
        QCOMPARE(b.ShownState(), 1);
        QCOMPARE(QColor(b.palette().brush(b.backgroundRole()).textureImage().pixel(5, 5)), StateColor(0));

        // Text colours: every checked state uses the pressed colour.
        std::unique_ptr<CPictureButton> c(MakePictureButton(true, 8));
        c->SetFontColors({"rgb(1,1,1);", "rgb(2,2,2);", "rgb(3,3,3);", "rgb(4,4,4);"});
        c->ShowState(1);
        QCOMPARE(c->styleSheet(),
                 QStringLiteral("QToolButton{ border:0px;background:transparent;}QToolButton{color:rgb(2,2,2);}"));
        for (int s = 4; s < 8; ++s) {
            c->ShowState(s);
            QVERIFY2(c->styleSheet().contains("rgb(3,3,3);"), qPrintable(c->styleSheet()));
        }
    }

    void setupFromStyleGroup()
    {
        // The state hub fills a checkable button from a group of the shipped files.
        CPictureButton b;
        b.setCheckable(true);
        CAppContext::Instance()->SetupPictureButton(&b, QStringLiteral("MainWig_MaxNorm_Chk"));
        QCOMPARE(b.Pictures().size(), 8);
        QCOMPARE(b.minimumSize(), QSize(28, 24));
        QCOMPARE(b.ShownState(), 0);
        QVERIFY(!b.palette().brush(b.backgroundRole()).textureImage().isNull());
    }

    void pushButtonReports()
    {
        CPushButton plain;
        QSignalSpy silent(&plain, &CPushButton::sig_btnClick);
        Press(&plain, QPoint(2, 2));
        QVERIFY(plain.font().bold());
        Release(&plain, QPoint(2, 2));
        QVERIFY(!plain.font().bold());
        QCOMPARE(silent.count(), 0);

        // Normal mode: press and release, the release anywhere.
        CPushButton button;
        button.resize(20, 20);
        button.SetId(7);
        QSignalSpy spy(&button, &CPushButton::sig_btnClick);
        Press(&button, QPoint(5, 5));
        Release(&button, QPoint(500, 500));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0), (QList<QVariant>{7, 0}));
        QCOMPARE(spy.at(1), (QList<QVariant>{7, 1}));

        // Toggle mode: nothing on press, the new state on each release.
        CPushButton toggle;
        toggle.resize(20, 20);
        toggle.setCheckable(true);
        toggle.SetToggleMode(true);
        toggle.SetId(40);
        QSignalSpy tspy(&toggle, &CPushButton::sig_btnClick);
        for (int i = 0; i < 2; ++i) {
            QTest::mousePress(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(tspy.count(), i);
            QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(tspy.count(), 2);
        QCOMPARE(tspy.at(0), (QList<QVariant>{40, 0}));
        QCOMPARE(tspy.at(1), (QList<QVariant>{40, 1}));
    }

    void emitCheckedFromAnotherThread()
    {
        CPushButton button;
        button.setCheckable(true);
        QThread* seen = nullptr;
        connect(&button, &QAbstractButton::toggled, &button, [&seen] { seen = QThread::currentThread(); });
        std::thread worker([&button] { button.EmitBtnChecked(true); });
        worker.join();
        QTRY_VERIFY(button.isChecked());
        QCOMPARE(seen, QThread::currentThread());
        QVERIFY(button.font().bold());
        std::thread back([&button] { button.EmitBtnChecked(false); });
        back.join();
        QTRY_VERIFY(!button.isChecked());
        QVERIFY(!button.font().bold());
    }

    void dialogDragZone_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left at 0") << 0 << int(Qt::LeftButton) << true;
        QTest::newRow("left at 49") << 49 << int(Qt::LeftButton) << true;
        QTest::newRow("left at 50") << 50 << int(Qt::LeftButton) << false;
        QTest::newRow("right at 10") << 10 << int(Qt::RightButton) << false;
    }

    void dialogDragZone()
    {
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(bool, moves);
        CTitleDialog dlg;
        dlg.resize(300, 200);
        dlg.move(100, 100);
        const QPoint start = dlg.pos();
        Press(&dlg, QPoint(150, y), Qt::MouseButton(button));
        QCOMPARE(dlg.IsDragging(), moves);
        // The move event carries the new global position, with the pressed button held.
        QMouseEvent move(QEvent::MouseMove, QPoint(150, y) + QPoint(40, 25),
                         dlg.mapToGlobal(QPoint(150, y)) + QPoint(40, 25), Qt::NoButton,
                         Qt::MouseButtons(button), Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
        QCOMPARE(dlg.pos(), moves ? start + QPoint(40, 25) : start);
        // A right release leaves a drag running; the left release ends it.
        Release(&dlg, QPoint(150, y), Qt::RightButton);
        QCOMPARE(dlg.IsDragging(), moves);
        Release(&dlg, QPoint(150, y), Qt::LeftButton);
        QVERIFY(!dlg.IsDragging());
    }

    void dialogFrameAndClose()
    {
        CTitleDialog dlg;
        dlg.SetTitle("T");
        QCOMPARE(dlg.Title(), QStringLiteral("T"));
        QCOMPARE(dlg.objectName(), QStringLiteral("CTitleDialog"));
        QCOMPARE(dlg.TitleBar()->height(), 23);
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(dlg.windowFlags() & Qt::Dialog & ~Qt::Window));
        // Colours and backgrounds come from the shipped style file.
        const QString background = CAppContext::Instance()->StyleValue("/MultiView/POP_BKGround");
        QVERIFY(!background.isEmpty());
        QVERIFY(dlg.styleSheet().contains(background));
        QString border = CAppContext::Instance()->Style().m_borderColorText;
        border.chop(1);
        QVERIFY(dlg.styleSheet().contains("border: 1px solid " + border + ";border-radius"));
        QVERIFY(!dlg.CloseButton()->icon().isNull());
        dlg.SetCloseButtonVisible(false);
        QVERIFY(dlg.CloseButton()->isHidden());
        QCOMPARE(dlg.TitleBar()->height(), 23);

        // The close button hides the dialog and ends a modal run.
        CTitleDialog modal;
        modal.SetCloseButtonVisible(true);
        QTimer::singleShot(0, &modal, [&modal] { modal.CloseButton()->click(); });
        modal.exec();
        QVERIFY(modal.isHidden());

        // A subclass that overrides the slot gets the click instead.
        ClosingDialog own;
        own.show();
        own.CloseButton()->click();
        QCOMPARE(own.closes, 1);
        QVERIFY(own.isVisible());
    }

    void topMoveFrame()
    {
        QWidget window;
        window.move(50, 60);
        window.resize(400, 300);
        QWidget* middle = new QWidget(&window);
        CTopMoveWiget* strip = new CTopMoveWiget(middle);
        strip->resize(400, 30);
        Press(strip, QPoint(10, 10));
        QVERIFY(strip->IsDragging());
        QMouseEvent move(QEvent::MouseMove, QPoint(30, 40), strip->mapToGlobal(QPoint(10, 10)) + QPoint(20, 30),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        QCOMPARE(window.pos(), QPoint(70, 90));
        Release(strip, QPoint(10, 10));

        // Over a full-screen window nothing moves, though the drag runs.
        window.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint before = window.pos();
        Press(strip, QPoint(10, 10));
        QMouseEvent move2(QEvent::MouseMove, QPoint(30, 40), strip->mapToGlobal(QPoint(10, 10)) + QPoint(20, 30),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move2);
        QVERIFY(strip->IsDragging());
        QCOMPARE(window.pos(), before);
    }

    // A note said at a field of a small dialog whose buttons lie right under
    // the field: wrapped to the width a note takes, it lies over none of
    // the buttons and takes no click; a press anywhere takes it away, a
    // second note takes the place of the first, and it goes with its field.
    void fieldNoteBesideTheButtons()
    {
        QDialog dialog;
        dialog.move(100, 100);
        auto* layout = new QVBoxLayout(&dialog);
        auto* field = new QLineEdit;
        field->setFixedWidth(120);
        layout->addWidget(field);
        auto* row = new QHBoxLayout;
        auto* ok = new QPushButton(QStringLiteral("OK"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        row->addWidget(ok);
        row->addWidget(cancel);
        layout->addLayout(row);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString text = QStringLiteral("This field holds at most 63 bytes (a Latin letter takes one, a Cyrillic or "
                                            "accented letter two, other signs up to four); the rest was not taken.");
        CFieldNote::Show(field, text);
        QPointer<CFieldNote> note = CFieldNote::Current();
        QVERIFY(note);
        QCOMPARE(note->Field(), static_cast<QWidget*>(field));
        QCOMPARE(CFieldNote::ShownText(), text);
        QVERIFY(note->width() <= CFieldNote::MaxTextWidth() + 20);
        QVERIFY2(note->height() > 2 * note->fontMetrics().height(), "the note's text is wrapped");
        QVERIFY(note->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(note->windowFlags() & Qt::WindowTransparentForInput);
        const QRect at(note->mapToGlobal(QPoint(0, 0)), note->size());
        for (QPushButton* b : {ok, cancel})
            QVERIFY2(!QRect(b->mapToGlobal(QPoint(0, 0)), b->size()).intersects(at), qPrintable(b->text()));
        // A second note at the field takes the place of the first.
        CFieldNote::Show(field, QStringLiteral("Short"));
        QCOMPARE(CFieldNote::Current(), note.data());
        QCOMPARE(CFieldNote::ShownText(), QStringLiteral("Short"));
        // A press (on a button) takes it away; the button still gets it.
        QSignalSpy clicked(ok, &QPushButton::clicked);
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!CFieldNote::Current());
        QCOMPARE(clicked.count(), 1);
        // It goes with its field.
        CFieldNote::Show(field, text);
        note = CFieldNote::Current();
        QVERIFY(note);
        delete field;
        QVERIFY(note.isNull());
        QVERIFY(!CFieldNote::Current());
    }
};

QTEST_MAIN(TestButtons)
#include "tst_widgets_buttons.moc"
