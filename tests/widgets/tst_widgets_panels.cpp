// Collapsible panels, the tool box with its title and tool buttons, and the
// slider with step buttons.

#include "widgets/ElasticWnd.h"
#include "widgets/MySlider.h"
#include "widgets/MyToolButton.h"
#include "widgets/ToolBox.h"

#include "WidgetTestUtil.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

using namespace WidgetTest;

class TestPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UseProgramTree(); }

    // ---- collapsible panels ----------------------------------------------

    void titleToggles()
    {
        CEladticTitle title(QStringLiteral("Colour"), 1);
        QCOMPARE(title.objectName(), QStringLiteral("title"));
        QCOMPARE(title.height(), 20);
        QSignalSpy clicked(&title, &CEladticTitle::clicked);
        QSignalSpy checked(&title, &CEladticTitle::checked);
        Press(&title, QPoint(5, 5));
        QVERIFY(title.IsChecked());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(checked.takeFirst().at(0).toBool(), true);
        Press(&title, QPoint(5, 5), Qt::RightButton);
        QVERIFY(title.IsChecked());
        // Setting the same state still reports it.
        title.setChecked(true);
        QCOMPARE(checked.count(), 1);
        title.SetClickable(false);
        Press(&title, QPoint(5, 5));
        QVERIFY(title.IsChecked());
        QCOMPARE(clicked.count(), 1);
        // A text-mode sheet Qt reads: the font size has a unit.
        QVERIFY(title.styleSheet().contains("font-size:12px"));
    }

    void pictureTitle()
    {
        CEladticTitle title(QStringLiteral("Panel"), 0);
        const QSize picture = QImage(CAppContext::Instance()->IconPath("eladtic")).size();
        QVERIFY(picture.isValid());
        QCOMPARE(title.maximumHeight(), picture.height());
        QVERIFY(title.styleSheet().isEmpty()); // no picture until a state is set
        title.setChecked(true);
        QVERIFY(title.styleSheet().contains(CAppContext::Instance()->IconPath("eladticck")));
        title.setChecked(false);
        QVERIFY(title.styleSheet().contains(CAppContext::Instance()->IconPath("eladtic") + ")"));
    }

    void setTextFitsBoldText()
    {
        CEladticTitle title;
        title.SetText(QStringLiteral("Picture colours"));
        QFont bold = title.TextLabel()->font();
        QVERIFY(bold.bold());
        QCOMPARE(title.width(), title.TextLabel()->width());
        QCOMPARE(title.minimumWidth(), title.maximumWidth());
    }

    void panelClicks()
    {
        CElasticWnd panel;
        CEladticTitle* title = new CEladticTitle(QStringLiteral("T"), 1);
        QWidget* content = new QWidget;
        panel.SetTitleWidget(title, true);
        panel.SetContentWidget(content);
        QSignalSpy expanded(&panel, &CElasticWnd::expanded);
        QSignalSpy active(&panel, &CElasticWnd::sig_activeWidget);
        Press(title, QPoint(3, 3));
        QVERIFY(panel.IsExpanded());
        QVERIFY(!content->isHidden());
        QVERIFY(title->IsChecked());
        QCOMPARE(expanded.count(), 1);
        QCOMPARE(active.count(), 1);
        // A double click reaches both handlers twice: the panel ends as it was.
        Press(title, QPoint(3, 3));
        QVERIFY(!panel.IsExpanded());
        QVERIFY(content->isHidden());
        QVERIFY(!title->IsChecked());
        Press(title, QPoint(3, 3));
        Mouse(title, QEvent::MouseButtonDblClick, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!panel.IsExpanded());
        QVERIFY(!title->IsChecked());
        // Expand drives the title; isExpanding alone does not.
        panel.Expand(true);
        QVERIFY(title->IsChecked());
        panel.isExpanding(false);
        QVERIFY(title->IsChecked());
        QVERIFY(content->isHidden());
    }

    void alwaysExpanded()
    {
        CElasticWnd panel;
        CEladticTitle* title = new CEladticTitle(QStringLiteral("T"), 1);
        QWidget* content = new QWidget;
        panel.SetTitleWidget(title, true);
        panel.SetContentWidget(content);
        panel.SetAlwaysExpanded(true);
        QVERIFY(title->IsChecked());
        QVERIFY(!title->IsClickable());
        QSignalSpy active(&panel, &CElasticWnd::sig_activeWidget);
        Press(title, QPoint(3, 3));
        QVERIFY(!content->isHidden());
        QVERIFY(title->IsChecked());
        QCOMPARE(active.count(), 1);
        panel.SetAlwaysExpanded(false);
        QVERIFY(!title->IsClickable());
    }

    // Title, content and state given in any order: the content shows exactly
    // when the title shows the open picture, and a click on the title turns
    // both together (never only the picture).
    void stateAndContentInStep_data()
    {
        QTest::addColumn<QString>("order");   // t: title, c: content, s: state
        QTest::addColumn<int>("state");       // 0 folded, 1 open, 2 always open
        for (const char* order : {"tcs", "tsc", "stc", "sct", "cst"})
            for (int state : {0, 1, 2})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(order))
                                             .arg(state == 0 ? "folded" : state == 1 ? "open" : "always")))
                    << QString::fromLatin1(order) << state;
    }
    void stateAndContentInStep()
    {
        QFETCH(QString, order);
        QFETCH(int, state);
        CElasticWnd panel;
        CEladticTitle* title = new CEladticTitle(QStringLiteral("Tools"), 0);
        QWidget* content = new QWidget;
        content->setMinimumSize(40, 40);
        for (QChar step : order) {
            if (step == 't')
                panel.SetTitleWidget(title, true);
            else if (step == 'c')
                panel.SetContentWidget(content);
            else if (state == 2)
                panel.SetAlwaysExpanded(true);
            else
                panel.Expand(state == 1);
        }
        panel.show();
        const QString open = CAppContext::Instance()->IconPath("eladticck");
        const QString closed = CAppContext::Instance()->IconPath("eladtic");
        const auto inStep = [&](bool expanded) {
            return panel.IsExpanded() == expanded && content->isVisible() == expanded
                   && title->IsChecked() == expanded
                   && title->styleSheet().contains((expanded ? open : closed) + QLatin1Char(')'));
        };
        QVERIFY(inStep(state != 0));
        QCOMPARE(title->IsClickable(), state != 2);
        Press(title, QPoint(3, 3));
        QVERIFY(inStep(state == 0 || state == 2));
        Press(title, QPoint(3, 3));
        QVERIFY(inStep(state != 0));
    }

    void panelWithoutContentOrFlag()
    {
        CElasticWnd bare;
        QSignalSpy expanded(&bare, &CElasticWnd::expanded);
        QCOMPARE(bare.isExpanding(true), true);
        QCOMPARE(expanded.count(), 1);
        bare.Expand(true);
        QVERIFY(bare.IsExpanded());

        // With the flag false the panel leaves its CEladticTitle alone.
        CElasticWnd panel;
        CEladticTitle* title = new CEladticTitle(QStringLiteral("T"), 1);
        panel.SetTitleWidget(title, false);
        panel.Expand(true);
        QVERIFY(!title->IsChecked());
        // Replacing the title deletes the old one.
        QPointer<CEladticTitle> old(title);
        panel.SetTitleWidget(new QLabel("x"), false);
        QVERIFY(old.isNull());
    }

    // ---- tool box -------------------------------------------------------

    void toolBoxSignalOrder()
    {
        CMyToolBox box;
        QWidget* pages[3] = {new QWidget, new QWidget, new QWidget};
        for (int i = 0; i < 3; ++i)
            box.AddItem(QStringLiteral("Item %1").arg(i), pages[i], 0);
        QCOMPARE(box.CurrentIndex(), -1);
        QVERIFY(!box.CurrentWidget());
        for (QWidget* p : pages)
            QVERIFY(p->isHidden());

        QStringList order;
        connect(&box, QOverload<QWidget*>::of(&CMyToolBox::currentItemChanging), this,
                [&](QWidget* w) { order << QStringLiteral("changing page %1").arg(w == pages[0] ? 0 : (w ? 9 : -1)); });
        connect(&box, QOverload<int>::of(&CMyToolBox::currentItemChanging), this,
                [&](int i) { order << QStringLiteral("changing %1").arg(i); });
        connect(&box, QOverload<QWidget*>::of(&CMyToolBox::currentItemChanged), this,
                [&](QWidget* w) { order << QStringLiteral("changed page %1").arg(w == pages[1] ? 1 : (w == pages[0] ? 0 : 9)); });
        connect(&box, QOverload<int>::of(&CMyToolBox::currentItemChanged), this,
                [&](int i) { order << QStringLiteral("changed %1").arg(i); });

        // A real left press on a title opens its page.
        Press(box.ItemAt(0), QPoint(5, 5));
        QCOMPARE(order, QStringList({"changing page -1", "changing -1", "changed page 0", "changed 0"}));
        QVERIFY(!pages[0]->isHidden());
        QVERIFY(box.ItemAt(0)->isChecked());
        QVERIFY(box.ItemAt(0)->font().bold());

        order.clear();
        Press(box.ItemAt(1), QPoint(5, 5));
        QCOMPARE(order, QStringList({"changing page 0", "changing 0", "changed page 1", "changed 1"}));
        QVERIFY(pages[0]->isHidden());
        QVERIFY(!pages[1]->isHidden());
        QVERIFY(!box.ItemAt(0)->isChecked());

        // The open title pressed again closes and opens: all four signals, still open.
        order.clear();
        Press(box.ItemAt(1), QPoint(5, 5));
        QCOMPARE(order.size(), 4);
        QVERIFY(!pages[1]->isHidden());

        // A right press does nothing.
        order.clear();
        Press(box.ItemAt(2), QPoint(5, 5), Qt::RightButton);
        QVERIFY(order.isEmpty());
        QCOMPARE(box.CurrentIndex(), 1);

        // -1 closes the page, emits nothing and keeps reporting the item.
        box.setCurrentItem(-1);
        QVERIFY(order.isEmpty());
        QVERIFY(pages[1]->isHidden());
        QCOMPARE(box.CurrentIndex(), 1);
        QCOMPARE(box.CurrentWidget(), pages[1]);
    }

    void toolBoxItemLook()
    {
        // The shipped group gives a text start of 12 and its colours.
        CToolBoxItem item(QStringLiteral("Title"), nullptr, 0);
        QCOMPARE(item.TextStart(), 12);
        QCOMPARE(item.NormalColor(), QColor(210, 214, 220));
        QCOMPARE(item.CheckedColor(), QColor(255, 255, 255));
        QVERIFY(item.styleSheet().contains(":disabled"));
        QCOMPARE(item.TitleColor(), item.NormalColor());
        Enter(&item);
        QCOMPARE(item.TitleColor(), item.CheckedColor());
        Leave(&item);
        QCOMPARE(item.TitleColor(), item.NormalColor());

        // A group without "fontStart" paints its title 10 px from the left.
        CToolBoxItem plain(QStringLiteral("Title"), nullptr, 99);
        QCOMPARE(plain.TextStart(), 10);
        // A press does not toggle the title by itself.
        QSignalSpy clicked(&plain, &QToolButton::clicked);
        QSignalSpy pressed(&plain, &CToolBoxItem::pressed);
        QTest::mouseClick(&plain, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!plain.isChecked());
    }

    void toolButton()
    {
        QWidget companion;
        CMyToolButton button(QStringLiteral("Cap"), &companion);
        QCOMPARE(button.height(), 30);
        const CUiStyle& style = CAppContext::Instance()->Style();
        QCOMPARE(button.NormalColor(), style.m_subSideItemColor);
        QCOMPARE(button.CheckedColor(), style.m_subSideItemSelColor);
        QVERIFY(button.styleSheet().startsWith(QStringLiteral("QToolButton{border:%1px solid").arg(style.m_subSideItemBorder)));
        button.setChecked(true);
        QVERIFY(!companion.isHidden());
        QVERIFY(button.font().bold());
        QCOMPARE(button.CaptionColor(), button.CheckedColor());
        button.setChecked(false);
        QVERIFY(companion.isHidden());
        // A hovered, unchecked button paints its caption in the checked colour.
        Enter(&button);
        QCOMPARE(button.CaptionColor(), button.CheckedColor());
        Leave(&button);
        QVERIFY(button.CaptionColor() != button.CheckedColor());

        CMyToolButton alone(QStringLiteral("x"), nullptr);
        alone.setChecked(true);
        QVERIFY(alone.isChecked());
        QVERIFY(alone.font().bold());
    }

    // ---- slider with step buttons -------------------------------------------

    void sliderReports()
    {
        CMySlider slider;
        QCOMPARE(slider.objectName(), QStringLiteral("CMySlider"));
        slider.setRange(0, 100);
        QSignalSpy spy(&slider, &CMySlider::valueChanged);
        slider.setValue(50);
        QCOMPARE(slider.value(), 50);
        QCOMPARE(spy.count(), 0);

        slider.PlusButton()->click();
        QCOMPARE(slider.value(), 51);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 51);
        slider.SubButton()->click();
        QCOMPARE(spy.takeFirst().at(0).toInt(), 50);

        // A page step reports the position after the step; a single step nothing.
        slider.Slider()->setPageStep(10);
        slider.Slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 60);
        slider.Slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(spy.count(), 0);

        // A drag reports each position.
        emit slider.Slider()->sliderMoved(33);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 33);

        // At the end of the range the step reports the end itself.
        slider.setValue(100);
        slider.PlusButton()->click();
        QCOMPARE(spy.takeFirst().at(0).toInt(), 100);

        // With the buttons hidden, page steps still report.
        slider.SetButtonsVisible(false);
        QVERIFY(slider.PlusButton()->isHidden());
        slider.Slider()->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 90);
    }

    void sliderButtonSizes()
    {
        // The shipped groups give 20 x 20; a group without a size keeps 16 x 16.
        CMySlider slider;
        QCOMPARE(slider.PlusButton()->maximumSize(), QSize(20, 20));
        QCOMPARE(slider.SubButton()->minimumSize(), QSize(20, 20));
        QTemporaryDir tree;
        QDir().mkpath(tree.filePath("bin"));
        WriteFile(tree.filePath("Resources/buttons/PicSetting.Conf"), "[MYSLIDER_operation_ADD]\nNormal=a.png\n");
        UseProgramTree(tree.filePath("bin"));
        CMySlider small;
        QCOMPARE(small.PlusButton()->maximumSize(), QSize(16, 16));
        QCOMPARE(small.SubButton()->maximumSize(), QSize(16, 16));
        UseProgramTree();
    }
};

QTEST_MAIN(TestPanels)
#include "tst_widgets_panels.moc"
