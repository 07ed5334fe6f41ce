// Every class of the widget kit rendered from the program tree's style files
// and pictures, saved as <Class>.png in $VANTOR_E2E_OUT when that is set, with
// checks that the pictures really reach the screen; then the same kit built
// over an empty Resources/ folder, which must keep the fixed sheet parts.

#include "core/AppContext.h"
#include "widgets/CtrlTable.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FilterTreeView.h"
#include "widgets/ManagedList.h"
#include "widgets/MySlider.h"
#include "widgets/MyToolButton.h"
#include "widgets/MyTreeWidget.h"
#include "widgets/PTZButtons.h"
#include "widgets/PictureButton.h"
#include "widgets/PushButton.h"
#include "widgets/RollingSubtitles.h"
#include "widgets/TitleDialog.h"
#include "widgets/ToolBox.h"
#include "widgets/TreeItemNode.h"

#include "WidgetTestUtil.h"

#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

using namespace WidgetTest;

namespace {

// One widget of the kit and the name its picture is saved under. The pointer does not own: the
// widget lives only as long as the owner vector handed to BuildKit.
struct Shown {
    QString name;
    QWidget* widget;
};

// Compares channel by channel and leaves alpha out. The tolerance is inclusive: with 3, a red of
// 100 matches 103 but not 104. It leaves room for rounding when a picture is scaled and painted.
bool Close(QRgb a, QRgb b, int tolerance = 3)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Builds one of every kit class, each a top-level widget of a sensible size.
std::vector<Shown> BuildKit(std::vector<std::unique_ptr<QWidget>>& owner)
{
    std::vector<Shown> kit;
    // Ownership passes to owner here, while kit keeps a plain pointer. The order of the add calls
    // fixes the indexes that emptyResources casts by: 0 is the dialog, 4 the pad, 12 the list item
    // and 13 the plain list. A class added in between shifts them.
    auto add = [&](const char* name, QWidget* w, QSize size) {
        w->resize(size);
        owner.emplace_back(w);
        kit.push_back({QString::fromLatin1(name), w});
    };

    CTitleDialog* dialog = new CTitleDialog;
    dialog->SetTitle(QStringLiteral("Alarm video"));
    dialog->ContentLayout()->addWidget(new QLabel(QStringLiteral("content")));
    add("CTitleDialog", dialog, QSize(320, 200));

    // The mover sits two levels below the strip. The strip is what gets rendered under the mover's
    // name, and deleting it frees the other two as its children.
    QWidget* strip = new QWidget;
    QWidget* middle = new QWidget(strip);
    CTopMoveWiget* mover = new CTopMoveWiget(middle);
    mover->resize(300, 30);
    add("CTopMoveWiget", strip, QSize(300, 30));

    CPictureButton* picture = new CPictureButton;
    picture->setCheckable(true);
    CAppContext::Instance()->SetupPictureButton(picture, QStringLiteral("MainWig_MaxNorm_Chk"));
    // Read after SetupPictureButton, so that a minimum size set there counts. QSize::isEmpty is
    // true as soon as one side is 0 or less, so an unset minimum of 0 x 0 falls back to 28 x 24.
    add("CPictureButton", picture, picture->minimumSize().isEmpty() ? QSize(28, 24) : picture->minimumSize());

    CPushButton* push = new CPushButton;
    push->setText(QStringLiteral("Push"));
    add("CPushButton", push, QSize(80, 28));

    CPTZButtons* pad = new CPTZButtons;
    // The pad keeps the size it gave itself; emptyResources later checks that this is 127 x 127.
    add("CPTZButtons", pad, pad->size());

    CEladticTitle* title = new CEladticTitle(QStringLiteral("Picture colour"), 0);
    title->setChecked(true);
    add("CEladticTitle", title, QSize(240, 28));

    CElasticWnd* panel = new CElasticWnd;
    panel->SetTitleWidget(new CEladticTitle(QStringLiteral("PTZ"), 1), true);
    panel->SetContentWidget(new QLabel(QStringLiteral("panel content")));
    panel->Expand(true);
    add("CElasticWnd", panel, QSize(240, 80));

    CMyToolBox* box = new CMyToolBox;
    box->AddItem(QStringLiteral("Tour plans"), new QLabel(QStringLiteral("tasks")), 0);
    box->AddItem(QStringLiteral("Electronic map"), new QLabel(QStringLiteral("maps")), 0);
    box->setCurrentItem(0);
    add("CMyToolBox", box, QSize(240, 160));

    CToolBoxItem* item = new CToolBoxItem(QStringLiteral("Backup plans"), nullptr, 0);
    add("CToolBoxItem", item, QSize(240, 30));

    CMyToolButton* toolButton = new CMyToolButton(QStringLiteral("Window 4"), nullptr);
    toolButton->setChecked(true);
    add("CMyToolButton", toolButton, QSize(200, 30));

    CMySlider* slider = new CMySlider;
    slider->setRange(0, 100);
    slider->setValue(40);
    add("CMySlider", slider, QSize(220, 24));

    CMyFilterTreeView* filter = new CMyFilterTreeView;
    // Parented to the view, because setModel does not take ownership; the model and its items go
    // when the view is deleted.
    QStandardItemModel* model = new QStandardItemModel(filter);
    QStandardItem* group = new QStandardItem(QStringLiteral("Hall"));
    SetItemNode(group, Tree_Item_Node{NODE_GROUP, 1, 0, 0});
    for (const char* name : {"Gate camera", "Lobby (east)"}) {
        QStandardItem* dev = new QStandardItem(CAppContext::Instance()->TreeIcon(1, 0), QString::fromLatin1(name));
        SetItemNode(dev, Tree_Item_Node{NODE_DEVICE, 5, 0, 0});
        group->appendRow(dev);
    }
    model->appendRow(group);
    filter->setModel(model);
    filter->expandAll();
    add("CMyFilterTreeView", filter, QSize(240, 160));

    CMyListItem* listItem = new CMyListItem(QStringLiteral("Night tour"), nullptr);
    listItem->setChecked(true);
    add("CMyListItem", listItem, QSize(240, 26));

    CMyCtrlList* list = new CMyCtrlList;
    list->AddItem(QStringLiteral("Download 1"));
    list->AddItem(QStringLiteral("Download 2"));
    list->SetCurrentIndex(0);
    add("CMyCtrlList", list, QSize(260, 120));

    CListManageBase* managed = new CListManageBase;
    managed->AddItem(QStringLiteral("Task 1"));
    managed->AddItem(QStringLiteral("Task 2"));
    managed->SetCurrentIndex(1);
    add("CListManageBase", managed, QSize(260, 160));

    CMyCtrlTable* table = new CMyCtrlTable;
    table->SetHeaders({QStringLiteral("Device"), QStringLiteral("Channel"), QStringLiteral("Stay")});
    for (int i = 0; i < 2; ++i) {
        CMyTableItem* row = new CMyTableItem;
        // The row joins the table before its texts are set, when it has a cell for each of the
        // three headers to receive them.
        table->AddRow(row);
        row->SetTexts({QStringLiteral("Recorder %1").arg(i + 1), QStringLiteral("%1").arg(i + 1), QStringLiteral("10 s")});
    }
    add("CMyCtrlTable", table, QSize(360, 220));

    CRollingSubtitles* ticker = new CRollingSubtitles;
    ticker->m_pLabel->setText(QStringLiteral("Motion detection on camera 2"));
    // Fits the label to the text just set, which would otherwise be cut at the label's earlier
    // size.
    ticker->m_pLabel->adjustSize();
    add("CRollingSubtitles", ticker, QSize(300, 24));

    QMyTreeWidget* tree = new QMyTreeWidget;
    QTreeWidgetItem* top = new QTreeWidgetItem(tree, {QStringLiteral("Recorder 1")});
    top->setIcon(0, CAppContext::Instance()->TreeIcon(1, 0));
    QTreeWidgetItem* channel = new QTreeWidgetItem(top, {QStringLiteral("Camera 1")});
    channel->setIcon(0, CAppContext::Instance()->TreeIcon(2, 0));
    // Comes after the channel item is in place, since only items already in the tree are expanded;
    // otherwise Camera 1 would be missing from the picture.
    tree->expandAll();
    add("QMyTreeWidget", tree, QSize(240, 120));
    return kit;
}

// Returns a null image when the window is not exposed in time, which callers test for. The events
// still waiting are handled before the grab, so that pending layout and paint work is in the
// picture. RGB32 makes each pixel opaque, so colours can be compared without alpha. The widget
// stays shown afterwards.
QImage Render(QWidget* w)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return QImage();
    QCoreApplication::processEvents();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The client's own sheet, as start-up applies it: "../Resources" made absolute.
void ApplyClientSheet()
{
    const QString resources = CAppContext::Instance()->ResourcesFolder();
    QFile file(resources + QStringLiteral("Style.conf"));
    // Returns without a word and leaves the application's sheet as it was; initTestCase notices
    // this by finding the sheet empty.
    if (resources.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    QString sheet = QString::fromUtf8(file.readAll());
    QString absolute = resources;
    // The folder ends in a separator, as the file name is appended to it directly above. Without
    // the chop, "../Resources/a.png" would become ".../Resources//a.png".
    absolute.chop(1);
    sheet.replace(QStringLiteral("../Resources"), absolute);
    qApp->setStyleSheet(sheet);
}

// The slots share two pieces of process-wide state, the program tree behind CAppContext and the
// application's style sheet. Qt Test runs them in the order they are declared. emptyResources has
// to stay last, because it clears the sheet and puts back only the program tree.
class TestGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UseProgramTree();
        ApplyClientSheet();
        // A failure in initTestCase keeps the other slots from running, so none of them renders an
        // unstyled kit.
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    void renderKit()
    {
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        if (!out.isEmpty())
            QDir().mkpath(out);
        // Holds the widgets until the slot ends; kit only points into it.
        std::vector<std::unique_ptr<QWidget>> owner;
        const std::vector<Shown> kit = BuildKit(owner);
        // Catches a class dropped from or added to BuildKit without this test being brought in
        // line.
        QCOMPARE(int(kit.size()), 18);
        for (const Shown& s : kit) {
            const QImage image = Render(s.widget);
            QVERIFY2(!image.isNull(), qPrintable(s.name));
            if (!out.isEmpty())
                QVERIFY(image.save(out + QLatin1Char('/') + s.name + QStringLiteral(".png")));
        }
    }

    void pictureButtonShowsItsPictures()
    {
        CPictureButton button;
        button.setCheckable(true);
        CAppContext::Instance()->SetupPictureButton(&button, QStringLiteral("MainWig_MaxNorm_Chk"));
        const QStringList pictures = button.Pictures();
        // The position in this list is the state number that ShownState reports, which is why the
        // loop below can use state as the index.
        QCOMPARE(pictures.size(), 8);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QSize size = button.size();
        // A point of the face, away from the glyph in the middle.
        const QPoint probe(4, size.height() / 2);
        // State 0 is the untouched button and state 5 the checked one with the pointer over it.
        // The order matters: nothing in the loop unchecks the button or takes the pointer away
        // again.
        for (int state : {0, 5}) {
            if (state == 5) {
                button.setChecked(true);
                Enter(&button);
            }
            QCOMPARE(button.ShownState(), state);
            const QImage shown = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The file is scaled to the button's size, so that the same probe point falls on the
            // same part of the picture in both images.
            const QImage picture = QImage(pictures.at(state))
                                       .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                       .convertToFormat(QImage::Format_RGB32);
            QVERIFY2(Close(shown.pixel(probe), picture.pixel(probe)),
                     qPrintable(QStringLiteral("state %1: %2 vs %3").arg(state)
                                    .arg(QColor(shown.pixel(probe)).name(), QColor(picture.pixel(probe)).name())));
        }
        // The two states' pictures differ, so the match above means something.
        QVERIFY(QImage(pictures.at(0)).pixel(4, 12) != QImage(pictures.at(5)).pixel(4, 12));
    }

    void padShowsItsPicture()
    {
        CPTZButtons pad;
        const QImage shown = Render(&pad);
        QString normal, hover, checked, disabled;
        CAppContext::Instance()->StateImages(QStringLiteral("PTZ_DIRECTION"), normal, hover, checked, disabled);
        // Kept with alpha, unlike the rendered image, because the next checks need to know whether
        // the probed point is opaque.
        const QImage picture = QImage(normal).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!picture.isNull());
        // Up sector: the normal picture (the sheet's image starts inside the
        // 1-pixel border).
        const QPoint up(62, 22);
        // At a see-through point the screen would show a blend with whatever lies behind, and the
        // colour comparison would mean nothing.
        QVERIFY(qAlpha(picture.pixel(up)) == 255);
        // Two alignments are accepted: screen point (62, 22) may show picture point (61, 21), with
        // the image starting inside the border, or (62, 22), with it starting at the pad's corner.
        QVERIFY2(Close(shown.pixel(up), picture.pixel(up - QPoint(1, 1))) || Close(shown.pixel(up), picture.pixel(up)),
                 qPrintable(QColor(shown.pixel(up)).name() + " vs " + QColor(picture.pixel(up)).name()));
        // A corner outside the ring belongs to no button: the pad's own
        // background, not the picture's ring colour.
        const QPoint corner(120, 6);
        const QRgb background = pad.palette().color(pad.backgroundRole()).rgb();
        QVERIFY2(Close(shown.pixel(corner), background), qPrintable(QColor(shown.pixel(corner)).name()));
        // Makes sure that the background and the ring colour can be told apart; if they were
        // alike, the corner check above would pass even with the ring painted there.
        QVERIFY(!Close(shown.pixel(corner), shown.pixel(up)));
    }

    void emptyResources()
    {
        QTemporaryDir tree;
        QDir().mkpath(tree.filePath("bin"));
        QDir().mkpath(tree.filePath("Resources"));
        // The context is given the bin folder, and the empty Resources folder lies beside it, as
        // in the real program tree.
        UseProgramTree(tree.filePath("bin"));
        // Removes the sheet set by initTestCase, so that its rules cannot stand in for the parts
        // the widgets must supply themselves.
        qApp->setStyleSheet(QString());
        {
            // The inner block destroys the widgets while the empty tree is still in force, before
            // the context is switched back and the temporary folder is deleted.
            std::vector<std::unique_ptr<QWidget>> owner;
            const std::vector<Shown> kit = BuildKit(owner);
            for (const Shown& s : kit)
                QVERIFY2(!Render(s.widget).isNull(), qPrintable(s.name));
            // The fixed parts of the sheets stay.
            QCOMPARE(kit[0].widget->styleSheet(),
                     QStringLiteral("QDialog#CTitleDialog{border: 1px solid rgb(10,10,10);border-radius:1px;}"));
            QVERIFY(kit[13].widget->styleSheet().contains("QWidget#widget") == false);
            // The static casts here and for the pad are unchecked and rely on the order of the add
            // calls in BuildKit.
            auto* item = static_cast<CMyListItem*>(kit[12].widget);
            // An entry that is not chosen takes the kit's sub-item text colour.
            QCOMPARE(item->NormalColor(), CAppContext::Instance()->Style().m_subSideItemColor);
            QVERIFY(item->styleSheet().startsWith(
                "QToolButton{border:0px;background:rgba(255,255,255,0);text-align:left;padding-left:22px;color:"
                + item->NormalColor().name() + ";}"));
            auto* pad = static_cast<CPTZButtons*>(kit[4].widget);
            QCOMPARE(pad->size(), QSize(127, 127));
            // The same point of the up sector as in padShowsItsPicture: the button's clickable
            // shape must be there even with no picture file to load.
            QVERIFY(pad->m_btnUp->mask().contains(QPoint(62, 22)));
        }
        UseProgramTree();
    }
};

QTEST_MAIN(TestGallery)
#include "tst_widgets_gallery.moc"
