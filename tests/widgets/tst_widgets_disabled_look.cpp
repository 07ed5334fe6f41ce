// One disabled look for every kind of control: each kind the program's
// style sheet styles and each control of the widget kit is built alone in a
// window of its own under the program's look (app/Startup's ApplyLook) on a
// display, grabbed enabled and disabled, and measured
// (tests/common/DisabledLook.h): disabled, the spread of its pixels'
// luminance must fall to at most 60 % of the enabled one's (a field or view
// that is a well, empty or not, must lie flatter on its page too; a view's
// chosen row is measured on its own), while the
// enabled look stays what it was (the same pixels as before the control was
// disabled and enabled again) and the size does not change. The disabled
// window's texts are then checked with the galleries' look checks
// (tests/dialogs/LookChecks.h), which hold a disabled text to a contrast of
// at least 3:1: muted, still legible.
//
// With VANTOR_E2E_OUT set the grabs are kept as disabled-look/<row>.png
// there, enabled on the left and disabled on the right.

#include "app/Startup.h"
#include "core/AppContext.h"
#include "tests/common/DisabledLook.h"
#include "tests/dialogs/LookChecks.h"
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
#include "widgets/ToolBox.h"
#include "widgets/TreeItemNode.h"

#include "WidgetTestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A control built for a row: the window that is grabbed, what of it is
// measured (in the window's coordinates) and how the control is switched
// on and off as its owners do.
struct Built {
    // Owns the whole window, and through Qt's parent chain the control in it. The two functions
    // below hold raw pointers into that window, so they may be called while top lives and not
    // after. A default Built has a null top, which is how Build reports a kind it does not know.
    std::unique_ptr<QWidget> top;
    // Worked out at each call and not stored, because the geometry exists once the window is shown
    // and laid out. The test calls it once enabled and once disabled and compares the sizes.
    std::function<QRegion()> region;
    // True switches the control on, false off. InPage sets a plain setEnabled on the control; rows
    // whose control is switched by another route replace the function after InPage has returned.
    std::function<void(bool)> enable;
};

// Loads the picture the application context names for the key. A path that cannot be read gives a
// null pixmap, as QPixmap raises no error, so a wrong key shows up as an empty picture and not as
// a failure here.
QPixmap IconPicture(const char* key)
{
    return QPixmap(CAppContext::Instance()->IconPath(QString::fromLatin1(key)));
}

// The control in a page of its own (the program's page face around it).
Built InPage(QWidget* control, QSize size = QSize())
{
    // Adding the control to the layout makes the page its parent, so handing the page to top is
    // enough to free both. The default size is invalid (-1 by -1) and leaves the control at the
    // size the layout gives it from its own hint. A size of 160 by 24 is held fixed instead, and
    // with the margins of 10 the layout then asks for a page of 180 by 44.
    Built b;
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(control);
    if (size.isValid())
        control->setFixedSize(size);
    b.top.reset(page);
    b.region = [page, control] { return DisabledLook::OwnRegion(page, control); };
    b.enable = [control](bool on) { control->setEnabled(on); };
    return b;
}

// Builds the control for one entry of Kinds by comparing the name exactly, branch after branch; a
// name that matches none falls through to the empty Built at the end. Several branches serve two
// names and read the state from the start or end of the name, so the wording of a kind is part of
// the logic. A new control needs both a branch here and its name in Kinds, or it is not run.
Built Build(const QString& kind)
{
    CAppContext* hub = CAppContext::Instance();
    // ---- the kinds of the program's style sheet ----
    if (kind == QLatin1String("label"))
        return InPage(new QLabel(QStringLiteral("At: 08:30")));
    if (kind == QLatin1String("label with picture")) {
        auto* label = new QLabel;
        label->setPixmap(IconPicture("zoom"));
        return InPage(label);
    }
    if (kind == QLatin1String("line edit"))
        return InPage(new QLineEdit(QStringLiteral("Gate camera")), QSize(160, 24));
    if (kind == QLatin1String("empty line edit"))
        return InPage(new QLineEdit, QSize(160, 24));
    if (kind == QLatin1String("combo box") || kind == QLatin1String("editable combo box")) {
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("Channel 1"), QStringLiteral("Channel 2")});
        // The name decides the variant: "editable combo box" starts with "editable" and gets the
        // edit field, "combo box" does not.
        combo->setEditable(kind.startsWith(QLatin1String("editable")));
        return InPage(combo, QSize(140, 24));
    }
    if (kind == QLatin1String("spin box")) {
        auto* spin = new QSpinBox;
        spin->setRange(0, 59);
        spin->setValue(30);
        return InPage(spin, QSize(60, 24));
    }
    if (kind == QLatin1String("time edit")) {
        auto* time = new QTimeEdit(QTime(8, 30, 15));
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return InPage(time, QSize(100, 24));
    }
    if (kind == QLatin1String("date edit")) {
        auto* date = new QDateEdit(QDate(2024, 5, 17));
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        return InPage(date, QSize(120, 24));
    }
    if (kind == QLatin1String("text edit")) {
        auto* text = new QTextEdit;
        text->setPlainText(QStringLiteral("Motion on the gate camera\nat 08:30:15"));
        return InPage(text, QSize(200, 60));
    }
    if (kind == QLatin1String("plain text edit")) {
        auto* text = new QPlainTextEdit(QStringLiteral("Recorder 1 logged in\nRecorder 2 logged in"));
        return InPage(text, QSize(200, 60));
    }
    if (kind == QLatin1String("push button"))
        return InPage(new QPushButton(QStringLiteral("Apply")));
    if (kind == QLatin1String("check box ticked") || kind == QLatin1String("check box unticked")) {
        auto* box = new QCheckBox(QStringLiteral("Set the devices' time"));
        // The space before "ticked" matters. "check box unticked" also ends with "ticked", but the
        // character before that is an "n", so with the space it is left unchecked and "check box
        // ticked" is checked.
        box->setChecked(kind.endsWith(QLatin1String(" ticked")));
        return InPage(box);
    }
    if (kind == QLatin1String("radio button chosen") || kind == QLatin1String("radio button not chosen")) {
        auto* radio = new QRadioButton(QStringLiteral("Main stream"));
        // Without auto-exclusion the button's state does not depend on other radio buttons under
        // the same parent, and it can be set to either value freely.
        radio->setAutoExclusive(false);
        // Both names end with " chosen", so the first test alone would check both. For "radio
        // button not chosen" the second test is true and its negation turns the result to false.
        radio->setChecked(kind.endsWith(QLatin1String(" chosen")) && !kind.endsWith(QLatin1String("not chosen")));
        return InPage(radio);
    }
    if (kind == QLatin1String("tool button with text")) {
        auto* tool = new QToolButton;
        tool->setText(QStringLiteral("Search"));
        return InPage(tool);
    }
    if (kind == QLatin1String("tool button with icon")) {
        auto* tool = new QToolButton;
        tool->setIcon(QIcon(IconPicture("config")));
        return InPage(tool);
    }
    if (kind == QLatin1String("tree view") || kind == QLatin1String("list view")) {
        QAbstractItemView* view = nullptr;
        if (kind == QLatin1String("tree view")) {
            auto* tree = new QTreeWidget;
            tree->setHeaderHidden(true);
            auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Recorder")});
            top->setIcon(0, hub->TreeIcon(1, 0));
            for (const char* name : {"Channel 1", "Channel 2"}) {
                auto* channel = new QTreeWidgetItem(top, {QString::fromLatin1(name)});
                channel->setIcon(0, hub->TreeIcon(2, 0));
            }
            // Comes after the channels are added, since it acts on the items the tree holds at
            // that moment. Left collapsed, the tree would show the recorder row alone and the
            // channel icons would not be measured.
            tree->expandAll();
            view = tree;
        } else {
            auto* list = new QListWidget;
            list->addItems({QStringLiteral("Site map"), QStringLiteral("Ground floor"), QStringLiteral("Yard")});
            view = list;
        }
        return InPage(view, QSize(180, 90));
    }
    if (kind == QLatin1String("tree view, a row chosen")) {
        // The chosen row alone is measured: disabled, it is muted with the
        // rest of the view.
        auto* tree = new QTreeWidget;
        tree->setHeaderHidden(true);
        auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Recorder")});
        auto* chosen = new QTreeWidgetItem(top, {QStringLiteral("Channel 1")});
        // The pointer need not be kept: the parent item owns the new one. This row stays unchosen
        // beside the chosen one.
        new QTreeWidgetItem(top, {QStringLiteral("Channel 2")});
        tree->expandAll();
        // In a tree widget with the default selection mode this selects the row as well as making
        // it current, so it is painted with the selection's look.
        tree->setCurrentItem(chosen);
        Built b = InPage(tree, QSize(180, 90));
        // Replaces the region InPage set. visualItemRect answers in the viewport's coordinates, so
        // the corner is mapped to the page, whose coordinates the grab uses. The rectangle is
        // asked for at call time, once the view is laid out. The captured page pointer stays good
        // when b is returned, as moving the unique_ptr moves the ownership and not the widget.
        b.region = [page = b.top.get(), tree, chosen] {
            const QRect row = tree->visualItemRect(chosen);
            return QRegion(QRect(tree->viewport()->mapTo(page, row.topLeft()), row.size()));
        };
        return b;
    }
    if (kind == QLatin1String("table view")) {
        auto* table = new QTableWidget(2, 2);
        table->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Channel")});
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Gate camera")));
        table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1")));
        table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("Recorder")));
        table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("2")));
        // Leaves the column titles and the cells in the view, without a strip of row numbers at
        // the side.
        table->verticalHeader()->hide();
        return InPage(table, QSize(220, 90));
    }
    if (kind == QLatin1String("scroll bar") || kind == QLatin1String("horizontal scroll bar")) {
        const bool across = kind.startsWith(QLatin1String("horizontal"));
        auto* bar = new QScrollBar(across ? Qt::Horizontal : Qt::Vertical);
        // The values give a bar with both handle and groove in view. By Qt's rule the handle takes
        // page / (range + page) of the groove, here 30 / 130 or about 23 %, and the value of 20
        // puts it a fifth of the way along its travel.
        bar->setRange(0, 100);
        bar->setPageStep(30);
        bar->setValue(20);
        return InPage(bar, across ? QSize(120, 10) : QSize(10, 120));
    }
    if (kind == QLatin1String("slider")) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(40);
        return InPage(slider, QSize(160, 20));
    }
    if (kind == QLatin1String("menu entry")) {
        // An entry of a menu, enabled and disabled.
        Built b;
        // A menu is a window of its own, so it is top itself and needs no page. Its actions are
        // owned by it.
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Open all"));
        QAction* entry = menu->addAction(QStringLiteral("Start talk"));
        menu->addAction(QStringLiteral("Remote configuration"));
        b.top.reset(menu);
        // The entry's rectangle alone is measured, and the action is switched, not the menu. The
        // entries above and below stay enabled and do not count in the figure.
        b.region = [menu, entry] { return QRegion(menu->actionGeometry(entry)); };
        b.enable = [entry](bool on) { entry->setEnabled(on); };
        return b;
    }
    // ---- the widget kit ----
    if (kind == QLatin1String("CPictureButton") || kind == QLatin1String("CPictureButton in a disabled panel")) {
        auto* button = new CPictureButton;
        hub->SetupPictureButton(button, QStringLiteral("Login_Operate_Btn"));
        button->setText(QStringLiteral("OK"));
        Built b = InPage(button);
        // The same button is switched off by two routes. The first row calls the button's own
        // SetEnabled, with a capital S; the second disables the page, and the button becomes
        // disabled through its parent without SetEnabled being called. Both have to end in a muted
        // look, so neither row stands in for the other.
        if (kind == QLatin1String("CPictureButton"))
            b.enable = [button](bool on) { button->SetEnabled(on); };
        else
            b.enable = [page = b.top.get()](bool on) { page->setEnabled(on); };
        return b;
    }
    if (kind == QLatin1String("CPictureButton checked")) {
        auto* button = new CPictureButton;
        button->setCheckable(true);
        hub->SetupPictureButton(button, QStringLiteral("ViewPane_save_Chk"));
        button->setChecked(true);
        Built b = InPage(button);
        // Switched through the button's own SetEnabled, as in the plain row above, and it keeps
        // its check while it is disabled, so the checked picture is what gets compared.
        b.enable = [button](bool on) { button->SetEnabled(on); };
        return b;
    }
    if (kind == QLatin1String("CPushButton")) {
        // The tool-button sheet of a picture group, as the PTZ lens buttons:
        // the pictures carry the "+", the button no text.
        auto* push = new CPushButton;
        // Passed to ToolButtonStyleSheet along with the group's name and read back below as the
        // size of its picture. They start at zero, so if either is not filled with a positive
        // number the button falls back to 24 by 24.
        int w = 0, h = 0;
        push->setStyleSheet(hub->ToolButtonStyleSheet(QStringLiteral("PTZ_Camera_operation_ADD"), w, h, false, false));
        return InPage(push, w > 0 && h > 0 ? QSize(w, h) : QSize(24, 24));
    }
    if (kind == QLatin1String("CPushButton with icon")) {
        auto* push = new CPushButton;
        const QPixmap jump = IconPicture("preset_jump");
        push->setIcon(QIcon(jump));
        // Lets the icon be drawn at the picture's own size. Otherwise the style's default icon
        // size would limit it and a larger picture would be scaled down.
        push->setIconSize(jump.size());
        push->setStyleSheet(QStringLiteral("border-radius:3px"));
        return InPage(push, QSize(32, 23));
    }
    if (kind == QLatin1String("CMyToolButton") || kind == QLatin1String("CMyToolButton checked")) {
        auto* tool = new CMyToolButton(QStringLiteral("Window 4"), nullptr);
        tool->setChecked(kind.endsWith(QLatin1String("checked")));
        return InPage(tool, QSize(200, 30));
    }
    if (kind == QLatin1String("CMyListItem") || kind == QLatin1String("CMyListItem chosen")) {
        auto* item = new CMyListItem(QStringLiteral("Night tour"), nullptr);
        item->setChecked(kind.endsWith(QLatin1String("chosen")));
        // An item that limits its own width is shown at that limit. A Qt widget without a limit
        // reports 16777215, which is not below 1000, so it gets 240 instead. The height is the one
        // the item has after construction.
        return InPage(item, QSize(item->maximumWidth() < 1000 ? item->maximumWidth() : 240, item->height()));
    }
    if (kind == QLatin1String("CToolBoxItem") || kind == QLatin1String("CToolBoxItem open")) {
        auto* title = new CToolBoxItem(QStringLiteral("Backup plans"), nullptr, 0);
        title->SetChecked(kind.endsWith(QLatin1String("open")));
        return InPage(title, QSize(220, 30));
    }
    if (kind == QLatin1String("CMySlider")) {
        auto* slider = new CMySlider;
        slider->setRange(0, 100);
        slider->setValue(40);
        return InPage(slider, QSize(200, 21));
    }
    if (kind == QLatin1String("CPTZButtons")) {
        auto* pad = new CPTZButtons;
        // The pad's size is read before InPage puts it in a layout, and is then held, so the
        // layout cannot stretch or shrink the pad.
        return InPage(pad, pad->size());
    }
    if (kind == QLatin1String("CEladticTitle")) {
        auto* title = new CEladticTitle(QStringLiteral("Picture colour"), 0);
        title->setChecked(true);
        return InPage(title, QSize(220, 28));
    }
    if (kind == QLatin1String("CMyFilterTreeView")) {
        auto* filter = new CMyFilterTreeView;
        // The filter view is the model's parent, so the model is deleted together with the page.
        auto* model = new QStandardItemModel(filter);
        auto* group = new QStandardItem(QStringLiteral("Hall"));
        // Gives the row its node data, as the devices below get theirs, so that the view is filled
        // with a group and its devices and not with bare texts.
        SetItemNode(group, Tree_Item_Node{NODE_GROUP, 1, 0, 0});
        for (const char* name : {"Gate camera", "Lobby"}) {
            auto* dev = new QStandardItem(hub->TreeIcon(1, 0), QString::fromLatin1(name));
            SetItemNode(dev, Tree_Item_Node{NODE_DEVICE, 5, 0, 0});
            group->appendRow(dev);
        }
        model->appendRow(group);
        filter->setModel(model);
        // Has to follow setModel, as there are no rows to expand before the model is in place.
        filter->expandAll();
        return InPage(filter, QSize(200, 120));
    }
    if (kind == QLatin1String("QMyTreeWidget")) {
        auto* tree = new QMyTreeWidget;
        tree->setHeaderHidden(true);
        auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Recorder 1")});
        top->setIcon(0, hub->TreeIcon(1, 0));
        auto* channel = new QTreeWidgetItem(top, {QStringLiteral("Camera 1")});
        channel->setIcon(0, hub->TreeIcon(2, 0));
        tree->expandAll();
        return InPage(tree, QSize(200, 90));
    }
    if (kind == QLatin1String("CMyCtrlTable")) {
        auto* table = new CMyCtrlTable;
        table->SetHeaders({QStringLiteral("Device"), QStringLiteral("Channel"), QStringLiteral("Stay")});
        auto* row = new CMyTableItem;
        table->AddRow(row);
        row->SetTexts({QStringLiteral("Recorder 1"), QStringLiteral("1"), QStringLiteral("10 s")});
        return InPage(table, QSize(320, 110));
    }
    // Null top and empty functions. The test checks top before it calls either function, and fails
    // naming the kind.
    return Built();
}

// Each name serves as the test row's tag, the key that Build compares and the stem of the grab's
// picture name. Changing one here without its branch in Build makes that row fail at once, since
// the comparison is exact.
QStringList Kinds()
{
    return {"label", "label with picture", "line edit", "empty line edit", "combo box", "editable combo box",
            "spin box", "time edit", "date edit", "text edit", "plain text edit", "push button", "check box ticked",
            "check box unticked", "radio button chosen", "radio button not chosen", "tool button with text",
            "tool button with icon", "tree view", "tree view, a row chosen", "list view", "table view", "scroll bar", "horizontal scroll bar", "slider", "menu entry",
            "CPictureButton", "CPictureButton in a disabled panel", "CPictureButton checked", "CPushButton",
            "CPushButton with icon", "CMyToolButton", "CMyToolButton checked", "CMyListItem", "CMyListItem chosen",
            "CToolBoxItem", "CToolBoxItem open", "CMySlider", "CPTZButtons", "CEladticTitle", "CMyFilterTreeView",
            "QMyTreeWidget", "CMyCtrlTable"};
}

// Gives an empty string when the variable is unset or empty, and also when the folder cannot be
// made. The caller then leaves the picture out, so trouble with the output folder does not fail a
// row. mkpath makes the parent folders too and succeeds if the folder is already there.
QString OutFolder()
{
    const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
    if (out.isEmpty())
        return QString();
    const QString folder = out + QStringLiteral("/disabled-look");
    return QDir().mkpath(folder) ? folder : QString();
}

} // namespace

// One data-driven test, run once for each kind. What the rows share is the language keys, loaded
// once before the first row, and the list of figures that they add to and that is printed after
// the last.
class TestDisabledLook : public QObject
{
    Q_OBJECT

    Looks::Keys m_keys;
    // A row adds its figure before its final checks, so one that fails for being too loud or
    // illegible is still in the summary. A row that stops earlier, for example on a changed size,
    // is not.
    QList<DisabledLook::Figure> m_all;

private slots:
    // A failed check here makes Qt Test skip all the rows. The look is applied before any control
    // is built, so each is made, sized and grabbed under the program's style sheet and not the
    // platform's default.
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        WidgetTest::UseProgramTree();
        QVERIFY(Startup::ApplyLook(QStringLiteral(VANTOR_DIST_DIR "/bin")));
        QVERIFY(m_keys.Load(QStringLiteral(VANTOR_DIST_DIR "/Language/English.ini")));
    }

    // Runs after the last row, also when rows have failed, and puts the figures together so that
    // the kinds can be compared with one another.
    void cleanupTestCase()
    {
        qInfo("luminance spread enabled -> disabled: %s", qPrintable(DisabledLook::Figures(m_all)));
    }

    // The kind is both tag and value, so a single control can be run by giving the test binary
    // mutedWhenDisabled:slider, with quotes around a name that has spaces.
    void mutedWhenDisabled_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : Kinds())
            QTest::newRow(qPrintable(kind)) << kind;
    }

    // Grabs the window enabled, disabled and enabled again, in that order, and judges the grabs at
    // the end. QVERIFY leaves the function at the first failure, so the picture is saved and the
    // figure recorded before the checks on the look, and a failing row still leaves its evidence.
    void mutedWhenDisabled()
    {
        QFETCH(QString, kind);
        // Owns the window for this row. It is destroyed on each way out, including the early
        // return of a failed check, so no window is left over the next row's.
        Built built = Build(kind);
        QVERIFY2(built.top, qPrintable(kind));
        QWidget* top = built.top.get();
        // popup lays the menu out and shows it at a screen position without blocking, where exec
        // would wait for a choice. All other kinds are ordinary windows.
        if (auto* menu = qobject_cast<QMenu*>(top))
            menu->popup(QPoint(40, 40));
        else
            top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));
        // Handles the events still queued after the window is exposed, such as layout and paint,
        // before the geometry is read and the first grab is taken.
        QCoreApplication::processEvents();
        // Taken while enabled and used for all three grabs, so the same pixels are compared each
        // time. An empty region would leave nothing to measure, hence the check that follows.
        const QRegion region = built.region();
        QVERIFY(!region.isEmpty());
        const QSize size = region.boundingRect().size();
        const QImage enabled = DisabledLook::Grab(top);
        built.enable(false);
        const QImage disabled = DisabledLook::Grab(top);
        // The region is asked for again, now in the disabled state. Comparing it with the stored
        // size catches a control that grows or shrinks when disabled, which would also make the
        // pixel comparison below meaningless.
        QCOMPARE(built.region().boundingRect().size(), size);
        // Disabled, the texts and marks stay legible; enabled again, they
        // read as the galleries want them.
        Looks::Checker checker(m_keys);
        // Must run between the two calls of enable, as it looks at the live window. The faults are
        // collected and not checked on the spot, because a failure here would skip the enabled
        // check, the picture and the figure.
        QStringList faults = checker.CheckWindow(top, kind + QStringLiteral(" (disabled)"));
        built.enable(true);
        // The third grab shows whether disabling leaves a trace. Its spread may differ from the
        // first one's by less than 0.5: with 40.0 at first, 40.4 passes and 40.5 does not.
        const QImage again = DisabledLook::Grab(top);
        faults += checker.CheckWindow(top, kind);
        const QString out = OutFolder();
        if (!out.isEmpty()) {
            // Room for both grabs with a white gap of 4 pixels between them. For a window 180 wide
            // the picture is 364 wide and the disabled grab starts at x = 184.
            QImage both(enabled.width() * 2 + 4, enabled.height(), QImage::Format_RGB32);
            both.fill(Qt::white);
            QPainter p(&both);
            p.drawImage(0, 0, enabled);
            p.drawImage(enabled.width() + 4, 0, disabled);
            // Ends the painting before the image is saved, so no painter is still active on it.
            p.end();
            // replace works in place, so it is given a copy; kind itself is still needed unchanged
            // for the figure below. "check box ticked" is saved as check-box-ticked.png.
            both.save(QStringLiteral("%1/%2.png").arg(out, QString(kind).replace(QLatin1Char(' '), QLatin1Char('-'))));
        }
        const DisabledLook::Figure figure = DisabledLook::Measure(kind, enabled, disabled, region);
        m_all << figure;
        qInfo("%s", qPrintable(figure.Text()));
        // Reports the faults of both states together, one to a line; those from the disabled state
        // carry "(disabled)" in the name they were checked under.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Enabled again, it looks as it did.
        QVERIFY2(qAbs(DisabledLook::Spread(again, region) - figure.enabled) < 0.5,
                 qPrintable(QStringLiteral("enabled again: %1").arg(DisabledLook::Spread(again, region))));
        // Loud answers with a text for a control that is not muted enough and with an empty one
        // otherwise. It comes last, so a row that fails here has already passed the legibility and
        // restored-look checks.
        const QString loud = DisabledLook::Loud({figure});
        QVERIFY2(loud.isEmpty(), qPrintable(loud));
    }
};

// Creates the QApplication before the test object, which the widgets and pixmaps need. The test
// object holds no widgets itself; they are built and freed within each row. The include below is
// needed because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestDisabledLook)
#include "tst_widgets_disabled_look.moc"
