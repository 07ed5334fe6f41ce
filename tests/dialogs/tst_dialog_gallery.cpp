// The dialog gallery: every dialog and prompt kind of the client shown on a
// real display with the shipped styles and language file, each grabbed as
// its own window into $VANTOR_E2E_OUT/gallery/<name>.png and checked: the
// texts and buttons the operator needs are on the window and drawn (not a
// title bar above an empty body). The prompt seam is off here: the boxes
// show as an operator sees them. Dialogs that open from a row show a stored
// record as the operator opens them, and saving one unchanged must leave
// the record as it was read.
#include "tests/common/DeniedFile.h"
#include "tests/common/DisabledLook.h"
#include "tests/common/FieldEntry.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/dialogs/LookChecks.h"

#include "app/ChangePW.h"
#include "app/Startup.h"
#include "app/LockDlg.h"
#include "app/LoginDialog.h"
#include "app/MainWidget.h"
#include "app/MessageDialog.h"
#include "app/TipMessageWidget.h"
#include "app/VersionDlg.h"
#include "core/AlarmLinkConfig.h"
#include "core/DamagedFiles.h"
#include "core/FileCause.h"
#include "core/DataManager.h"
#include "core/StorageIndex.h"
#include "core/TalkFailure.h"
#include "core/VantorTypes.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DeviceInfoPage.h"
#include "pages/devices/GroupAddDialog.h"
#include "pages/devices/GroupManagerWidget.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/devices/SubRemoteCfg.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmPagePorts.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/devices/VideoGroupAddDialog.h"
#include "pages/emap/EMapDlg.h"
#include "pages/emap/EditMapSources.h"
#include "pages/emap/MapFile.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapView.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"
#include "pages/live/ptz/PtzFunctionSetWidget.h"
#include "pages/plans/TVWallPage.h"
#include "pages/plans/TimeSect.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/SystemManagePage.h"
#include "pages/settings/UserDeviceModel.h"
#include "pages/settings/UserInfoWidget.h"
#include "pages/playback/SearchResultFrame.h"
#include "ui_SearchResultFrame.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "pages/shell/AlarmVideoGrid.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/FieldNote.h"
#include "widgets/ManagedList.h"
#include "widgets/PictureButton.h"
#include "widgets/ToolBox.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QProcess>
#include <QTimeEdit>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QSet>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

using namespace DialogTest;

namespace {

QString OutFolder()
{
    const QString folder = qEnvironmentVariable("VANTOR_E2E_OUT", QDir::tempPath() + "/vantor-e2e") + "/gallery";
    QDir().mkpath(folder);
    return folder;
}

int DistinctColours(const QImage& img, const QRect& area)
{
    QSet<QRgb> colours;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(img.pixel(x, y));
    return colours.size();
}

// What one grab must show: each widget visible, wholly inside the window,
// with something drawn in it; a label or button also with its text.
struct Shown {
    QWidget* widget;
    QString text; // empty: no text to compare
};

QString TextOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QTextEdit*>(w))
        return edit->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    return QString();
}

// The window as the screen shows it.
QImage GrabWindow(QWidget* top)
{
    QScreen* screen = top->windowHandle() ? top->windowHandle()->screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Saves the grab and checks what it must show; the failure names the widget.
QString CheckShown(QWidget* top, const QString& name, const QList<Shown>& shown)
{
    QCoreApplication::processEvents();
    QTest::qWait(100);
    const QImage shot = GrabWindow(top);
    if (shot.isNull() || shot.size() != top->size())
        return QStringLiteral("%1: the grab is %2x%3, the window %4x%5")
            .arg(name).arg(shot.width()).arg(shot.height()).arg(top->width()).arg(top->height());
    if (!shot.save(OutFolder() + QLatin1Char('/') + name + QStringLiteral(".png")))
        return name + QStringLiteral(": the picture could not be saved");
    for (const Shown& s : shown) {
        QWidget* w = s.widget;
        const QString what = QStringLiteral("%1: %2").arg(name, w->objectName());
        if (!w->isVisible())
            return what + QStringLiteral(" is not shown");
        QRect area(w->mapTo(top, QPoint(0, 0)), w->size());
        // What a scroll area holds is seen through its viewport.
        for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(p))
                area &= QRect(scroll->viewport()->mapTo(top, QPoint(0, 0)), scroll->viewport()->size());
        if (area.width() < 8 || area.height() < 8)
            return what + QStringLiteral(" has no room (%1x%2)").arg(area.width()).arg(area.height());
        if (!top->rect().contains(area))
            return what + QStringLiteral(" lies outside the window");
        if (!s.text.isNull() && TextOf(w) != s.text)
            return what + QStringLiteral(" shows \"%1\", not \"%2\"").arg(TextOf(w), s.text);
        if (DistinctColours(shot, area) < 3)
            return what + QStringLiteral(" is blank on the screen");
    }
    // Below the title bar the body is not one colour.
    const QRect body(0, 30, top->width(), top->height() - 30);
    if (DistinctColours(shot, body) < 8)
        return name + QStringLiteral(": the body below the title is empty");
    return QString();
}

// The language file's keys, for the look checks.
Looks::Keys& LanguageKeys()
{
    static Looks::Keys keys;
    return keys;
}

// The grab checked for what it must show, then every text-bearing widget of
// the window for its look (words, fit, contrast, no mark under a toggle's
// text): all its faults, one a line.
QString CheckGrab(QWidget* top, const QString& name, const QList<Shown>& shown)
{
    QString failure = CheckShown(top, name, shown);
    Looks::Checker checker(LanguageKeys());
    const QStringList looks = checker.CheckWindow(top, name);
    if (!looks.isEmpty())
        failure += (failure.isEmpty() ? QString() : QStringLiteral("\n")) + looks.join(QLatin1Char('\n'));
    return failure;
}

// A field the window shows disabled (and empty) looks disabled: grabbed as
// shown, then enabled a moment and grabbed again, and measured
// (tests/common/DisabledLook.h): off, its luminance spread at most 60 % of
// its spread on, and its well standing out from what it lies on at most
// 60 % as much. The figures go to the test's output.
QString DisabledFieldLook(QWidget* top, QWidget* field, const QString& name)
{
    if (field->isEnabled())
        return QStringLiteral("\n%1: %2 is not disabled").arg(name, field->objectName());
    const QImage off = DisabledLook::Grab(top);
    field->setEnabled(true);
    const QImage on = DisabledLook::Grab(top);
    field->setEnabled(false);
    const DisabledLook::Figure figure =
        DisabledLook::Measure(field->objectName(), on, off, DisabledLook::OwnRegion(top, field));
    qInfo("%s: luminance spread on -> off: %s", qPrintable(name), qPrintable(figure.Text()));
    const QString loud = DisabledLook::Loud({figure});
    return loud.isEmpty() ? QString() : QStringLiteral("\n%1: %2").arg(name, loud);
}

// When the next modal window shows: if it is a prompt box, `check` runs
// with it once it is up (after the box was exposed, or `failure` says it
// was not); another modal window is closed and said. Until then `failure`
// says that no box showed.
void WhenPromptBox(QString& failure, const QString& name, const std::function<void(TipsDlg* box)>& check)
{
    failure = name + QStringLiteral(": the box never showed");
    WhenModal([&failure, name, check](QWidget* modal) {
        auto* box = qobject_cast<TipsDlg*>(modal);
        if (!box) {
            failure = name + QStringLiteral(": another modal window showed");
            modal->close();
            return;
        }
        if (!QTest::qWaitForWindowExposed(box))
            failure = name + QStringLiteral(": the box was never exposed");
        check(box);
    });
}

// The vertical scroll bar of a prompt box's text field while it shows one
// (the text is longer than its field); else null.
QScrollBar* TextScrollBar(TipsDlg* box)
{
    QScrollBar* bar = nullptr;
    for (QScrollBar* b : box->findChildren<QScrollBar*>())
        if (b->isVisible() && b->orientation() == Qt::Vertical)
            bar = b;
    return bar;
}

// A text longer than its field scrolls there line by line, every line whole
// wherever the field stands: from the field's top, each stop is grabbed
// (<name>-scrolled.png) and looked at, from the text's first words to its
// last. The faults, each on a line of its own; none for a text that fits.
QString ScrollStopsWhole(TipsDlg* box, const QString& name, const QList<Shown>& shown)
{
    QString failure;
    auto* tips = box->findChild<QLabel*>(QStringLiteral("m_Tips"));
    QScrollBar* bar = TextScrollBar(box);
    if (bar)
        bar->setValue(bar->minimum());
    const auto bare = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    if (!bare(box->Text()).startsWith(bare(tips->text()).left(40)))
        failure += QStringLiteral("\n%1: the field does not begin with the text's first words").arg(name);
    for (int stop = 1; bar && bar->value() < bar->maximum() && stop < 100; ++stop) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        const QString at = CheckGrab(box, name + QStringLiteral("-scrolled"), shown);
        if (!at.isEmpty())
            failure += QStringLiteral("\nat stop %1 (%2 of %3): ").arg(stop).arg(bar->value()).arg(bar->maximum()) + at;
    }
    if (!bare(box->Text()).endsWith(bare(tips->text()).right(40)))
        failure += QStringLiteral("\n%1: the field scrolled to its end does not show the text's last words").arg(name);
    return failure;
}

// Runs a prompt box as the program does (the modal run) and checks it once
// it is up; the box is then answered with OK.
QString GalleryPrompt(const QString& name, const QString& text, bool okOnly, int iconKind,
                      const QString& longTextCheck = QString())
{
    QString failure;
    WhenPromptBox(failure, name, [&](TipsDlg* box) {
        QList<Shown> shown{{box->findChild<QLabel*>(QStringLiteral("m_Tips")), text},
                           {box->OkButton(), Tr("OK")}};
        if (!okOnly)
            shown.append({box->CancelButton(), Tr("Cancel")});
        if (iconKind >= 0 && iconKind <= 2)
            shown.append({box->findChild<QLabel*>(QStringLiteral("m_lbPic")), QString()});
        failure = CheckGrab(box, name, shown);
        if (failure.isEmpty() && okOnly && !box->CancelButton()->isHidden())
            failure = name + QStringLiteral(": Cancel shows on an OK-only box");
        if (failure.isEmpty() && (iconKind < 0 || iconKind > 2) && box->HasPicture())
            failure = name + QStringLiteral(": a picture shows without an icon kind");
        if (failure.isEmpty() && !longTextCheck.isEmpty()) {
            // A long text wraps inside its label: the last line is drawn too.
            QLabel* label = box->findChild<QLabel*>(QStringLiteral("m_Tips"));
            if (!label->wordWrap())
                failure = name + QStringLiteral(": the text does not wrap");
        }
        box->OkButton()->click();
    });
    const int result = TipsDlg::Ask(text, Tr("System.Prompt"), okOnly, iconKind);
    if (failure.isEmpty() && result != 1)
        return name + QStringLiteral(": OK answered %1").arg(result);
    return failure;
}

template <class T = QLabel>
T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("the form has no %s", name);
    return child;
}

// Shows a window that is not modal, checks its grab and closes it again.
QString GalleryWindow(QWidget* top, const QString& name, const QList<Shown>& shown)
{
    top->show();
    top->raise();
    if (!QTest::qWaitForWindowExposed(top))
        return name + QStringLiteral(": the window was never exposed");
    const QString failure = CheckGrab(top, name, shown);
    top->close();
    return failure;
}

// The tool tip shown now, grabbed as its own window and checked: the text,
// then its look (words, fit, contrast).
QString GalleryToolTip(const QString& name, const QString& text)
{
    QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = qobject_cast<QLabel*>(w);
    if (!tip)
        return QStringLiteral("\n%1: no tool tip shows").arg(name);
    if (!QTest::qWaitForWindowExposed(tip))
        return QStringLiteral("\n%1: the tool tip was never exposed").arg(name);
    if (tip->text() != text)
        return QStringLiteral("\n%1: the tool tip says \"%2\", not \"%3\"").arg(name, tip->text(), text);
    QTest::qWait(100);
    if (!tip->isVisible())
        return QStringLiteral("\n%1: the tool tip went at once").arg(name);
    // The screen where the tip lies (the tip's own window is short-lived).
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area(tip->mapToGlobal(QPoint(0, 0)), tip->size());
    const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (shot.isNull() || !shot.save(OutFolder() + QLatin1Char('/') + name + QStringLiteral(".png")))
        return QStringLiteral("\n%1: the tool tip could not be grabbed").arg(name);
    if (DistinctColours(shot, shot.rect()) < 3)
        return QStringLiteral("\n%1: the tool tip is blank on the screen").arg(name);
    Looks::Checker checker(LanguageKeys());
    const QStringList looks = checker.CheckWindow(tip, name);
    return looks.isEmpty() ? QString() : QLatin1Char('\n') + looks.join(QLatin1Char('\n'));
}

// The note said at a field now, grabbed with the field's window around it
// (the screen's part that holds both) and checked: its text, its look
// (words, fit, contrast), and that it lies over none of the window's
// buttons.
QString GalleryFieldNote(const QString& name, const QString& text)
{
    CFieldNote* note = CFieldNote::Current();
    if (!note)
        return QStringLiteral("\n%1: no note shows at the field").arg(name);
    if (!QTest::qWaitForWindowExposed(note))
        return QStringLiteral("\n%1: the note was never exposed").arg(name);
    if (note->text() != text)
        return QStringLiteral("\n%1: the note says \"%2\", not \"%3\"").arg(name, note->text(), text);
    QWidget* window = note->Field()->window();
    const QRect at(note->mapToGlobal(QPoint(0, 0)), note->size());
    const QRect area = at.united(window->frameGeometry());
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
    if (shot.isNull() || !shot.save(OutFolder() + QLatin1Char('/') + name + QStringLiteral(".png")))
        return QStringLiteral("\n%1: the note could not be grabbed").arg(name);
    QString failure;
    if (at.width() > CFieldNote::MaxTextWidth() + 40)
        failure += QStringLiteral("\n%1: the note is %2 px wide").arg(name).arg(at.width());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && QRect(b->mapToGlobal(QPoint(0, 0)), b->size()).intersects(at))
            failure += QStringLiteral("\n%1: the note lies over the button %2 (\"%3\")")
                           .arg(name, b->objectName(), b->text());
    Looks::Checker checker(LanguageKeys());
    const QStringList looks = checker.CheckWindow(note, name);
    if (!looks.isEmpty())
        failure += QLatin1Char('\n') + looks.join(QLatin1Char('\n'));
    return failure;
}

// 40 characters typed into each password field that sets a password, a
// key a character: the field keeps 32 and its note says that the rest was
// not taken; each note is grabbed and checked as <name>-<field>.png.
QString GalleryPasswordNotes(const QString& name, const QList<QPair<QLineEdit*, const char*>>& fields)
{
    const QString typed = QStringLiteral("Forty-characters-0123456789-abcdefghijkl");
    QString failure;
    for (const auto& field : fields) {
        QLineEdit* edit = field.first;
        const QString shot = name + QLatin1Char('-') + QLatin1String(field.second);
        const QString note = Tr("Dev.The field holds at most %1 characters").arg(32);
        edit->clear();
        EnterText(edit, typed, false);
        const QString wrong = FieldAndNote(edit, typed.left(32), note);
        failure += wrong.isEmpty() ? GalleryFieldNote(shot, note) : QStringLiteral("\n%1: %2").arg(shot, wrong);
        CFieldNote::HideNote();
    }
    return failure;
}

QString FieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

// The fields of a device record that the store keeps, one a line: a
// comparison before and after names the field that changed.
QStringList DeviceFields(const DEVICE_INFO& d)
{
    return {QStringLiteral("ID=%1").arg(d.ID),
            QStringLiteral("DevName=") + FieldText(d.DevName, sizeof d.DevName),
            QStringLiteral("Adress=") + FieldText(d.Adress, sizeof d.Adress),
            QStringLiteral("UserName=") + FieldText(d.UserName, sizeof d.UserName),
            QStringLiteral("PassWord=") + FieldText(d.PassWord, sizeof d.PassWord),
            QStringLiteral("MAC=") + FieldText(d.MAC, sizeof d.MAC),
            QStringLiteral("channels=%1 %2 %3 %4 %5").arg(d.TotalChannel).arg(d.AlarmChannel).arg(d.AlarmOutChannel)
                .arg(d.AudioChannel).arg(d.DigitChannel),
            QStringLiteral("SubType=%1").arg(d.SubType),
            QStringLiteral("Port=%1").arg(d.Port),
            QStringLiteral("OrgID=%1").arg(d.OrgID),
            QStringLiteral("DevType=%1").arg(d.DevType),
            QStringLiteral("DevFac=%1").arg(d.DevFac),
            QStringLiteral("bIp=%1").arg(d.bIp),
            QStringLiteral("login=%1 %2").arg(int(d.LoginFlag)).arg(d.LoginWord)};
}

// What differs between a stored record before and after: the lines of
// each that the other does not have.
QString Changed(const QString& what, const QStringList& before, const QStringList& after)
{
    if (before == after)
        return QString();
    QStringList lost, gained;
    for (const QString& line : before)
        if (!after.contains(line))
            lost << line;
    for (const QString& line : after)
        if (!before.contains(line))
            gained << line;
    return QStringLiteral("\n%1 changed: [%2] became [%3]").arg(what, lost.join(QStringLiteral("; ")), gained.join(QStringLiteral("; ")));
}

// An alarm source of the store's alarm links, every link item and linked
// camera with all its values, one a line.
QStringList StoredSource(uint32_t device, int channel, int channelType)
{
    CDataManager* store = CDataManager::Instance();
    QStringList out;
    store->LockAlarmLink();
    const CAlarmDevice* source = store->AlarmLinkConfig()->FindDevice(device, channel, channelType);
    for (uint16_t type = 0; source && type < 8; ++type) {
        const CAlarmLinkItem* item = source->FindLinkItem(type);
        if (!item)
            continue;
        out << QStringLiteral("type %1: AlarmRecord=%2 TimeBefore=%3 TimeAfter=%4 Emap=%5 Capture=%6 Sound=%7")
                   .arg(type).arg(item->AlarmRecord).arg(item->TimeBefore).arg(item->TimeAfter).arg(item->Emap)
                   .arg(item->Capture).arg(item->Sound);
        for (const CAlarmPolicy& p : item->Policies())
            out << QStringLiteral("  camera %1:%2 window=%3 Prepoint=%4 stayTime=%5 Decoder=%6 DecoderChanner=%7")
                       .arg(p.DevID).arg(p.Channel).arg(p.window).arg(p.Prepoint).arg(p.stayTime).arg(p.Decoder)
                       .arg(p.DecoderChanner);
    }
    store->UnlockAlarmLink();
    return out;
}


// Chooses a device's row on the managed devices list, as the operator does
// before Modify; false when the list shows no row for it.
bool ChooseDeviceRow(CDeviceAddPage& page, qint64 id)
{
    QTableWidget* table = page.DeviceTable();
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0) && table->item(r, 0)->data(CDeviceAddPage::kDeviceIdRole).toLongLong() == id)
            row = r;
    if (row < 0)
        return false;
    table->setCurrentCell(row, 0);
    return true;
}

} // namespace

class TestDialogGallery : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;
    bool m_loggedIn = false;
    std::unique_ptr<TestTree::ProgramTree> m_damagedTree;
    // The tree of the login refused for a damaged record, kept likewise.
    std::unique_ptr<TestTree::ProgramTree> m_refusedTree;
    // The tree of the System tab's Apply on a full drive, kept likewise.
    std::unique_ptr<TestTree::ProgramTree> m_fullTree;
    // The administrator's site of the rows that open a stored record.
    struct Site {
        int warehouse = 0; // a camera whose name is longer than a new name may be
        int yard = 0;
        int recorder = 0;  // its second alarm input is linked to both cameras
        int decoder = 0;   // on the TV wall
    } m_site;

    // Puts the gallery's own tree back in use when it goes, whatever the
    // case that used another one ends with.
    struct GalleryTreeBack {
        TestTree::ProgramTree& tree;
        ~GalleryTreeBack() { UseTree(tree); }
    };
    // Logs out and uses a tree of the case's own until the guard goes.
    GalleryTreeBack UseOwnTree(TestTree::ProgramTree& tree)
    {
        UseTree(tree);
        m_loggedIn = false;
        return GalleryTreeBack{m_tree};
    }

    // The administrator's data, once.
    bool LogIn()
    {
        if (m_loggedIn)
            return true;
        CDataManager* store = CDataManager::Instance();
        if (!store->SetLoginUser(QStringLiteral("admin")))
            return false;
        store->LoadAll();
        m_loggedIn = true;
        return true;
    }

    // Makes the site once: the makers as the adapter catalogue gives them,
    // the four devices, the recorder's alarm input linked to both cameras
    // (windows, presets, stay times, a decoder output, recording, map and
    // picture), and op1 seeing both cameras.
    bool MakeSite()
    {
        if (m_site.warehouse > 0)
            return true;
        if (!LogIn())
            return false;
        CDataManager* store = CDataManager::Instance();
        const struct {
            int maker;
            const char* text;
        } makers[] = {{0, "Ravn"}, {1, "Peregrine"}, {3, "Heron"}, {4, "Wren"}, {5, "Skylark"}};
        for (const auto& m : makers) {
            DeviceFactoryInfo info;
            info.Maker = m.maker;
            DEVICE_INFO::SetText(info.Info, sizeof info.Info, m.text);
            store->SetDeviceFactory(m.maker, info);
        }
        auto add = [store](const char* name, const char* address, int port, int maker, int type, int channels,
                           int inputs, const char* user, const char* password, const char* mac) {
            DEVICE_INFO d;
            d.OrgID = store->TopGroupId();
            DEVICE_INFO::SetText(d.DevName, name);
            DEVICE_INFO::SetText(d.Adress, address);
            DEVICE_INFO::SetText(d.UserName, user);
            DEVICE_INFO::SetText(d.PassWord, password);
            DEVICE_INFO::SetText(d.MAC, mac);
            d.Port = port;
            d.DevFac = maker;
            d.DevType = type;
            d.TotalChannel = channels;
            d.AlarmChannel = inputs;
            return store->AddDevice(d);
        };
        m_site.warehouse = add("Warehouse loading bay camera", "192.168.1.64", 37777, 3, 2, 1, 1, "operator",
                               "Yard-2024!", "00:12:34:56:78:9A");
        m_site.yard = add("Yard camera", "192.168.1.21", 34567, 0, 2, 1, 0, "admin", "", "");
        m_site.recorder = add("Gate recorder", "192.168.1.30", 34567, 0, 1, 4, 4, "admin", "rec0rder", "");
        m_site.decoder = add("Wall decoder", "192.168.1.40", 34567, 0, 4, 4, 0, "admin", "", "");
        if (m_site.warehouse <= 0 || m_site.yard <= 0 || m_site.recorder <= 0 || m_site.decoder <= 0)
            return false;
        store->WallDecoders = {{uint32_t(m_site.decoder), 1}};
        const QByteArray links = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
            "    <AlarmDevice DevID=\"%1\" Channel=\"1\" ChannelType=\"1\">\n"
            "        <AlarmSensor AlarmRecord=\"1\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"1\" Capture=\"1\" Sound=\"0\">\n"
            "            <Policy DevID=\"%2\" Channel=\"0\" window=\"2\" Prepoint=\"5\" stayTime=\"30\" Decoder=\"%3\" "
            "DecoderChanner=\"1\" />\n"
            "            <Policy DevID=\"%4\" Channel=\"0\" window=\"0\" Prepoint=\"0\" stayTime=\"20\" Decoder=\"0\" "
            "DecoderChanner=\"-1\" />\n"
            "        </AlarmSensor>\n    </AlarmDevice>\n</AlarmLink>\n")
                                     .arg(m_site.recorder).arg(m_site.warehouse).arg(m_site.decoder).arg(m_site.yard)
                                     .toUtf8();
        if (!TestTree::ProgramTree::WriteFile(m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/alarmlink.xml"),
                                              links)
            || store->LoadAlarmLinks() != 0)
            return false;
        const QByteArray op1Devices = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DeviceInfo>\n"
                                                     "    <Device ID=\"%1\" />\n    <Device ID=\"%2\" />\n</DeviceInfo>\n")
                                          .arg(m_site.warehouse).arg(m_site.yard).toUtf8();
        return TestTree::ProgramTree::WriteFile(m_tree.UserDir(QStringLiteral("op1")) + QStringLiteral("/data.xml"),
                                                op1Devices);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        qunsetenv("VANTOR_TIPS_ANSWER");
        TipsDlg::SetScript(TipsDlg::Script());
        // The administrator and two operators (whose cards the user page
        // lists), the second without the first right (tours).
        TestTree::Profile profile;
        TestTree::User op1;
        op1.name = QStringLiteral("op1");
        op1.password = QStringLiteral("op1pass");
        op1.type = USER_TYPE_NORMAL;
        op1.rights = (1 << POWER_MONITOR_PLAN) | (1 << POWER_PLAYBACK) | (1 << POWER_ALARM_LINK);
        op1.id = 2;
        TestTree::User op2 = op1;
        op2.name = QStringLiteral("op2");
        op2.password = QStringLiteral("op2pass");
        op2.rights = (1 << POWER_PLAYBACK) | (1 << POWER_PTZ);
        op2.id = 3;
        profile.users << op1 << op2;
        QVERIFY(m_tree.Create(profile));
        UseTree(m_tree);
        QVERIFY(LanguageKeys().Load(m_tree.Root() + QStringLiteral("/Language/English.ini")));
        // The program's own look as start-up applies it.
        Startup::ApplyLook(m_tree.Bin());
    }
    void cleanupTestCase() { DropServices(); }

    void cleanup()
    {
        CBusManagePage::ClearCreators();
        CBusManagePage::SetRightsQuery(nullptr);
        AlarmPages::InstallPorts(AlarmPagePorts());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }

    void promptBoxes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("okOnly");
        QTest::addColumn<int>("iconKind");
        QTest::addColumn<bool>("longText");
        QTest::addColumn<QStringList>("args");   // the values the text is filled with
        QTest::newRow("prompt-ok") << "Tip.Can't find the user!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-okcancel") << "Tip.Are you sure to Shutdown?" << false << -1 << false << QStringList();
        QTest::newRow("prompt-icon") << "Tip.The password error!" << true << 0 << false << QStringList();
        QTest::newRow("prompt-long") << "" << false << 0 << true << QStringList();
        // The refusals of values the records cannot hold, each with the
        // reason that applies.
        QTest::newRow("prompt-port-range") << "Tip.Port must be between 1 and 65535!" << true << 0 << false << QStringList();
        QTest::newRow("prompt-remote-channel-port") << "Tip.The port of remote channel %1 must be between 1 and 65535!"
                                                    << true << 0 << false << QStringList{"3", "0"};
        QTest::newRow("prompt-remote-channel-address") << "Tip.A remote channel cannot hold the address of %1!" << true
                                                       << 0 << false << QStringList{"Hall camera 5MP"};
        QTest::newRow("prompt-remote-channel-user") << "Tip.A remote channel cannot hold the user name of %1!" << true
                                                    << 0 << false << QStringList{"Hall camera 5MP"};
        QTest::newRow("prompt-remote-channel-password") << "Tip.A remote channel cannot hold the password of %1!" << true
                                                        << 0 << false << QStringList{"Hall camera 5MP"};
        QTest::newRow("prompt-address") << "Tip.Please input a right IP address or host name!" << true << 0 << false << QStringList();
        // A host name under "IP address": the words point to "Domain name".
        QTest::newRow("prompt-address-host-name-by-ip") << "Tip.A host name is reached by domain name!" << true << -1
                                                        << false << QStringList();
        // A remote channel without an address, at Determine and at Apply.
        QTest::newRow("prompt-remote-channel-no-address") << "TVWall.Enter a camera address" << true << 0 << false
                                                          << QStringList{Tr("TVWall.IPAddress:"), Tr("TVWall.DeviceName:")};
        QTest::newRow("prompt-remote-channel-address-missing") << "Tip.Remote channel %1 has no address!" << true << 0
                                                               << false << QStringList{"3"};
        QTest::newRow("prompt-network-address-own") << "Tip.The IP address is the subnet's own!" << true << 0 << false
                                                    << QStringList{"192.168.100.0", "192.168.100.255"};
        QTest::newRow("prompt-network-gateway-own") << "Tip.The gateway is the subnet's own!" << true << 0 << false
                                                    << QStringList{"192.168.100.0", "192.168.100.255"};
        // The found device's network dialog: an address or gateway that is
        // no host's, a mask worded as the remote configuration words it.
        QTest::newRow("prompt-network-address") << "Tip.The IP address is not valid!" << true << 0 << false
                                                << QStringList();
        QTest::newRow("prompt-network-gateway-host") << "Tip.The gateway is not a host address!" << true << 0 << false
                                                     << QStringList();
        QTest::newRow("prompt-network-mask") << "Tabard.Not a mask" << true << 0 << false
                                             << QStringList{Tr("Tabard.Subnet mask")};
        // Modify of a found device where others answer at its address, or
        // to an address another found device has: asked before sending.
        QTest::newRow("prompt-found-same-address")
            << "Tip.Other found devices answer at this address" << false << 0 << false
            << QStringList{"192.168.1.64", "00:AB:00:00:00:22", "00:AB:00:00:00:21"};
        QTest::newRow("prompt-found-address-taken")
            << "Tip.Another found device has this address" << false << 0 << false
            << QStringList{"192.168.1.64", "00:AB:00:00:00:21, 00:AB:00:00:00:22", "00:AB:00:00:00:23"};
        QTest::newRow("prompt-remote-channel-ip") << "TVWall.Not a camera address" << true << 0 << false
                                                  << QStringList{Tr("TVWall.IPAddress:")};
        QTest::newRow("prompt-address-empty") << "Tip.DomainName or Ip address error" << true << -1 << false << QStringList();
        QTest::newRow("prompt-address-too-long") << "Tip.The address is longer than 255 bytes!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-address-taken") << "Tip.The device name or the devIp has already exist!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-cloud-id-taken") << "Tip.The cloud ID is used by another device!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-serial-taken") << "Tip.The serial number is used by another device!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-device-group-gone") << "Tip.The device's group is not in the catalogue!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-device-not-added") << "Tip.The device could not be added!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-path-too-long") << "Tip.The path is too long!" << true << -1 << false << QStringList();
        // The operator's picture of a channel that the drive did not take.
        QTest::newRow("prompt-snapshot-not-saved") << "Tip.The picture was not saved" << true << 0 << false
                                                   << QStringList{"Gate:2"};
        QTest::newRow("prompt-snapshot-drive-full") << "Tip.The picture was not saved: the drive is full" << true
                                                    << 0 << false << QStringList{"Gate:2"};
        QTest::newRow("prompt-folder-of-another-user")
            << "Tip.The folder lies in another user's folder!" << true << 0 << false
            << QStringList{"/home/operators/vantor/User/admin/BackRecord", "admin"};
        QTest::newRow("prompt-group-name") << "Tip.Group name should not be empty!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-group-name-taken") << "Tip.A group of this name exists!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-tour-name") << "Tip.Task name is empty or longer than 64!" << true << -1 << false << QStringList();
        QTest::newRow("prompt-tour-name-characters") << "Tip.Task name is longer than 63 characters!" << true << -1
                                                     << false << QStringList{"64"};
        QTest::newRow("prompt-tour-name-bytes") << "Tip.Task name is longer than 63 bytes!" << true << -1 << false
                                                << QStringList{"64"};
    }
    void promptBoxes()
    {
        QFETCH(QString, key);
        QFETCH(bool, okOnly);
        QFETCH(int, iconKind);
        QFETCH(bool, longText);
        QFETCH(QStringList, args);
        QString text = Tr(key.toUtf8().constData());
        for (const QString& a : args)
            text = text.arg(a);
        if (longText)
            text = QStringLiteral("The recording folder /media/recordings/camera-yard-north is on a disk with less "
                                  "free space than the settings keep free; recording stops until space is made. "
                                  "Choose another folder or delete old recordings.");
        const QString failure = GalleryPrompt(QTest::currentDataTag(), text, okOnly, iconKind,
                                              longText ? text : QString());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A save the drive could not take: the file and the cause, then what
    // became of the change, as the users tab, the System tab and "Change
    // password" word it.
    void saveFailurePrompts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("fill"); // what the sentence's %1 names (empty: it has none)
        QTest::newRow("prompt-user-not-added") << "User/op1/userinfo.xml" << "Tip.The user was not added" << "";
        QTest::newRow("prompt-user-not-changed") << "User/bob/data.xml" << "Tip.The user could not be saved!" << "";
        QTest::newRow("prompt-user-list-kept") << "User/admin/userlist.xml" << "Tip.The user list could not be saved!"
                                               << "";
        QTest::newRow("prompt-remembered-password-kept") << "User/Config.ini"
                                                         << "Tip.The remembered password was not forgotten" << "";
        QTest::newRow("prompt-settings-kept") << "User/admin/Config.ini" << "Tip.The settings could not be saved!" << "";
        QTest::newRow("prompt-login-choices-kept") << "User/Config.ini" << "Tip.The login choices were not saved" << "";
        QTest::newRow("prompt-map-picture-not-added") << "User/admin/maps/hall.png"
                                                      << "Tip.The map picture was not added" << "";
        QTest::newRow("prompt-backup-plan-not-saved") << "User/admin/backupPeriod.xml"
                                                      << "Tip.Save backup configure failed!" << "";
        QTest::newRow("prompt-tv-wall-not-saved") << "User/admin/TVWall.xml" << "Tip.Save TVwall configure failed!"
                                                  << "";
        // A save of several files whose put-back failed too: what the files
        // hold now.
        QTest::newRow("prompt-saved-in-part") << "User/admin/backupPeriod.xml" << "Tip.Saved only in part"
                                              << "User/admin/backup.xml";
    }
    void saveFailurePrompts()
    {
        QFETCH(QString, file);
        QFETCH(QString, sentence);
        QFETCH(QString, fill);
        const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" + file);
        QString then = Tr(sentence.toUtf8().constData());
        QCOMPARE(then.contains(QLatin1String("%1")), !fill.isEmpty());
        if (!fill.isEmpty())
            then = then.arg(fill);
        const QString text = SaveFailureWords(path, FileCause::Full) + ' ' + then;
        QVERIFY2(text.startsWith(file + " could not be saved: the drive is full. "), qPrintable(text));
        const QString failure = GalleryPrompt(QTest::currentDataTag(), text, true, 0, text);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The System tab's Apply at 0 bytes free, with a change for each
    // settings file ("Log in automatically" is the global file's, "Show the
    // alarm video window" the user's): the box names both files, each with
    // the cause, then what becomes of the settings; every line of the text
    // is drawn whole. It logs in to a tree of its own whose User folder is a
    // small drive.
    void settingsPromptNamesEveryFile()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        m_fullTree.reset(new TestTree::ProgramTree);
        TestTree::ProgramTree& tree = *m_fullTree;
        QVERIFY(tree.Create(TestTree::Profile()));
        SmallDrive::Drive drive;
        QVERIFY2(drive.MountKeeping(tree.UserRoot(), 1024), qPrintable(drive.Error()));
        const GalleryTreeBack back = UseOwnTree(tree);
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser(QStringLiteral("admin")));
        store->LoadAll();
        const QStringList files{QStringLiteral("User/Config.ini"), QStringLiteral("User/admin/Config.ini")};
        QString failure;
        {
            SettingsPagePorts ports;
            ports.ask = [](const QString& text, const QString& title, bool okOnly, int iconKind) {
                return TipsDlg::Ask(text, title, okOnly, iconKind);
            };
            CSystemManagePage page(nullptr, ports);
            page.resize(1000, 700);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            Child<QCheckBox>(&page, "m_ckAutoLogin")->click();
            Child<QCheckBox>(&page, "m_ckbAlarmDialog")->click();
            QVERIFY(drive.Fill());
            const QMap<QString, QByteArray> before = tree.Snapshot();
            const QString name = QStringLiteral("prompt-settings-kept-both");
            WhenPromptBox(failure, name, [&](TipsDlg* box) {
                const QList<Shown> shown{{box->findChild<QLabel*>(QStringLiteral("m_Tips")), QString()},
                                         {box->OkButton(), Tr("OK")},
                                         {box->findChild<QLabel*>(QStringLiteral("m_lbPic")), QString()}};
                failure = CheckGrab(box, name, shown);
                const QString text = box->Text();
                for (const QString& file : files)
                    if (!text.contains(file + QStringLiteral(" could not be saved: the drive is full.")))
                        failure += QStringLiteral("\n%1: \"%2\" does not name %3").arg(name, text, file);
                if (!text.endsWith(Tr("Tip.The settings files could not be saved!")))
                    failure += QStringLiteral("\n%1: \"%2\" does not say what becomes of the settings").arg(name, text);
                failure += ScrollStopsWhole(box, name, shown);
                box->OkButton()->click();
            });
            QTest::mouseClick(Child<QAbstractButton>(&page, "m_btnOK"), Qt::LeftButton);
            QCOMPARE(tree.Snapshot(), before);
            drive.Empty();
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Talk that did not start says why in the live page's prompt box, with
    // the camera's name: each reason's words.
    void talkPrompts_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("reason");
        QTest::newRow("talk-no-microphone") << -3 << int(TALK_FAIL_CAPTURE);
        QTest::newRow("talk-no-sound-output") << -3 << int(TALK_FAIL_RECEIVE_PORT);
        QTest::newRow("talk-refused") << -3 << int(TALK_FAIL_REFUSED);
        QTest::newRow("talk-offline") << -3 << int(TALK_FAIL_OFFLINE);
        QTest::newRow("talk-no-format") << -3 << int(TALK_FAIL_NO_FORMAT);
        QTest::newRow("talk-busy") << -2 << int(TALK_FAIL_BUSY);
        QTest::newRow("talk-no-device") << -1 << int(TALK_FAIL_NO_DEVICE);
        QTest::newRow("talk-no-reason") << -3 << int(TALK_FAIL_NONE);
    }
    void talkPrompts()
    {
        QFETCH(int, result);
        QFETCH(int, reason);
        const QString text = CDisplayWidget::TalkFailureText(result, reason, QStringLiteral("Hall camera 5MP"));
        QVERIFY2(text.contains(QStringLiteral("\"Hall camera 5MP\"")) && text.startsWith(QStringLiteral("Two-way talk")),
                 qPrintable(text));
        const QString failure = GalleryPrompt(QTest::currentDataTag(), text, true, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void toast()
    {
        CTipMessageWidget::SetManualTicks(true);
        auto* toast = new CTipMessageWidget;
        toast->setAttribute(Qt::WA_DeleteOnClose);
        const QString text = QStringLiteral("Recording saved: %1/Record/cam2_CH1_20261214-101500.h264").arg(m_tree.Bin());
        toast->SetText(text, m_tree.Bin());
        const QString failure = GalleryWindow(toast, QStringLiteral("toast"), {{toast->TextEdit(), QString()}});
        CTipMessageWidget::SetManualTicks(false);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void login()
    {
        LoginDialog dlg;
        dlg.setStyleSheet(QStringLiteral("QDialog#LoginDialog{background-image:url(%1/../Resources/loginDlg_back.png);}")
                              .arg(m_tree.Bin()));
        const QString failure = GalleryWindow(&dlg, QStringLiteral("login"),
                                              {{dlg.TitleLabel(), QString()},
                                               {Child(&dlg, "m_lbUserName"), Tr("Login.Username:")},
                                               {Child(&dlg, "m_lbPassword"), Tr("Login.Password:")},
                                               {dlg.UserCombo(), QString()},
                                               {dlg.PasswordEdit(), QString()},
                                               {dlg.OkButton(), QString()},
                                               {dlg.CancelButton(), QString()}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // "Log in" pressed for a user whose record (userinfo.xml) was cut in the
    // middle: refused, in words that say the record could not be read and
    // where its copy is kept (the copy holds the cut bytes), not that the
    // password is wrong; the dialog stays open. It logs in to a tree of its
    // own.
    void loginRefusedForCutRecord()
    {
        m_refusedTree.reset(new TestTree::ProgramTree);
        TestTree::ProgramTree& tree = *m_refusedTree;
        QVERIFY(tree.Create(TestTree::Profile()));
        const QString info = tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/userinfo.xml");
        const QByteArray whole = TestTree::ProgramTree::ReadFile(info);
        const QByteArray cut = whole.left(whole.size() / 2);
        QVERIFY(TestTree::ProgramTree::WriteFile(info, cut));
        const GalleryTreeBack back = UseOwnTree(tree);
        QString failure;
        {
            LoginDialog dlg;
            dlg.UserCombo()->setEditText(QStringLiteral("admin"));
            dlg.PasswordEdit()->setText(QStringLiteral("guessed"));
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            const QString expected = Tr("Tip.The user record cannot be read")
                                         .arg(QStringLiteral("admin"), QStringLiteral("User/admin/userinfo.xml"),
                                              QStringLiteral("userinfo.xml.bad"));
            WhenPromptBox(failure, QStringLiteral("login-record-unreadable"), [&](TipsDlg* box) {
                failure = CheckGrab(box, QStringLiteral("login-record-unreadable"),
                                    {{box->findChild<QLabel*>(QStringLiteral("m_Tips")), QString()},
                                     {box->OkButton(), Tr("OK")},
                                     {box->findChild<QLabel*>(QStringLiteral("m_lbPic")), QString()}});
                if (box->Text() != expected)
                    failure += QStringLiteral("\nlogin-record-unreadable: \"%1\", not \"%2\"").arg(box->Text(), expected);
                box->OkButton()->click();
            });
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.result() != QDialog::Accepted);
        }
        QCOMPARE(TestTree::ProgramTree::ReadFile(info), cut);
        QCOMPARE(TestTree::ProgramTree::ReadFile(info + QStringLiteral(".bad")), cut);
    }

    void lock()
    {
        LockDlg dlg;
        dlg.SetTexts();
        const QString failure = GalleryWindow(&dlg, QStringLiteral("lock"),
                                              {{Child(&dlg, "Text_Tips"), QString()},
                                               {dlg.PasswordEdit(), QString()},
                                               {dlg.OkButton(), Tr("OK")}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // "Change password", and 40 characters typed into the new password and
    // its confirmation: each keeps 32 and says so in a note at the field
    // (change-password-note-new.png, -confirm.png).
    void changePassword()
    {
        ChangePW dlg;
        QString failure = GalleryWindow(&dlg, QStringLiteral("change-password"),
                                        {{Child(&dlg, "lab_originPW"), Tr("Chang.originPW:")},
                                         {Child(&dlg, "lab_newPW"), Tr("Chang.Password:")},
                                         {Child(&dlg, "lab_newPW2"), Tr("User.Password Check")},
                                         {dlg.CurrentEdit(), QString()},
                                         {dlg.NewEdit(), QString()},
                                         {dlg.ConfirmEdit(), QString()},
                                         {dlg.OkButton(), Tr("OK")},
                                         {dlg.CancelButton(), Tr("Cancel")}});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        failure += GalleryPasswordNotes(QStringLiteral("change-password-note"),
                                        {{dlg.NewEdit(), "new"}, {dlg.ConfirmEdit(), "confirm"}});
        dlg.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void version()
    {
        VersionDlg dlg;
        const QString text = QStringLiteral("Vantor3\t3.0.0\nViewPane\t3.0.0\nRavnSDK\t3.0.0");
        dlg.SetVersionText(text);
        const QString failure = GalleryWindow(&dlg, QStringLiteral("version"),
                                              {{dlg.TextLabel(), QString()}, {dlg.OkButton(), Tr("OK")}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void textDialog()
    {
        CMessageDialog dlg;
        dlg.SetCloseButtonVisible(false);
        const QString text = Tr("Tip.Waite for backup process to quit!");
        dlg.SetText(text);
        const QString failure =
            GalleryWindow(&dlg, QStringLiteral("text-dialog"), {{Child(&dlg, "m_labelText"), text}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void timeSections()
    {
        CTimeSect dlg;
        TimeSection day[kDaySections];
        day[0].beginHour = 8;
        day[0].endHour = 12;
        day[1].beginHour = 13;
        day[1].endHour = 24;
        dlg.SetDaySections(day);
        WeekSectionTable week;
        dlg.SetWeek(&week, 3);
        const QString failure = GalleryWindow(&dlg, QStringLiteral("time-sections"),
                                              {{Child(&dlg, "m_lbStart"), Tr("Config.StartTime")},
                                               {Child(&dlg, "m_lbStop"), Tr("Config.StopTime")},
                                               {Child(&dlg, "m_lbSect_1"), Tr("Config.Sect_1")},
                                               {Child(&dlg, "m_lbSect_6"), Tr("Config.Sect_6")},
                                               {dlg.BeginEdit(0), QString()},
                                               {dlg.EndEdit(5), QString()},
                                               {dlg.CopyAllBox(), Tr("Config.CopyAll")},
                                               {dlg.DayBox(3), Tr("Config.Wednessday")},
                                               {dlg.OkButton(), Tr("OK")},
                                               {dlg.CancelButton(), Tr("Cancel")}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void alarmVideoPopup()
    {
        AlarmVideoPorts ports;
        ports.makeGrid = [](QWidget* parent) { return LiveGrids::MakeAlarmGrid(parent); };
        ports.send = [](LogicMsg&) { return 0; };
        CAlarmVideoDlg::InstallPorts(ports);
        {
            CAlarmVideoDlg dlg;
            dlg.Grid()->SetTitle(0, QStringLiteral("cam2:CH1"));
            dlg.Grid()->SetMessage(1, Tr("Tip.Connecting device now"));
            const QString failure = GalleryWindow(&dlg, QStringLiteral("alarm-video"),
                                                  {{dlg.Grid()->Widget(), QString()}});
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        CAlarmVideoDlg::InstallPorts(AlarmVideoPorts());
    }

    // The PTZ set-up pop-ups, and the preset name's cut said at its field:
    // the record holds 31 bytes of name.
    void ptzSetup()
    {
        QString failure;
        {
            CPtzFunctionSetWidget presets;
            failure += GalleryWindow(&presets, QStringLiteral("ptz-setup-presets"),
                                     {{Child(&presets, "m_lbPointNum"), Tr("PTZ.PointNum")},
                                      {Child(&presets, "m_lbPointName"), Tr("PTZ.PointName")},
                                      {presets.m_editName, QString()},
                                      {presets.m_btnAddPoint, Tr("PTZ.Add")},
                                      {presets.m_btnDelPoint, Tr("PTZ.Del")},
                                      {presets.m_btnSetLeft, Tr("PTZ.SetLeft")}});
        }
        CPtzFuncSetWidgetEx popup;
        failure += GalleryWindow(&popup, QStringLiteral("ptz-setup"),
                                 {{Child(&popup, "m_lbPointNum"), Tr("PTZ.PointNum")},
                                  {Child(&popup, "m_lbPointName"), Tr("PTZ.PointName")},
                                  {popup.m_editName, QString()},
                                  {popup.m_btnAddPoint, Tr("PTZ.Add")},
                                  {popup.m_btnDelPoint, Tr("PTZ.Del")},
                                  {popup.m_btnClear, Tr("PTZ.Clear")}});
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        popup.m_editName->setFocus();
        CFieldNote::HideNote();
        popup.m_editName->insert(QString(70, QLatin1Char('p')));   // a paste of 70 letters
        QCOMPARE(popup.m_editName->text(), QString(31, QLatin1Char('p')));
        failure += GalleryFieldNote(QStringLiteral("ptz-setup-name-cut"),
                                    Tr("Dev.The field holds at most %1 bytes").arg(31));
        CFieldNote::HideNote();
        popup.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // ---- the device page's dialogs ----

    void deviceDialog_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("device-add") << int(MODE_ADD);
        QTest::newRow("device-edit") << int(MODE_EDIT);
    }
    void deviceDialog()
    {
        QFETCH(int, mode);
        DEVICE_INFO dev;
        DEVICE_INFO::SetText(dev.DevName, "Gate camera");
        DEVICE_INFO::SetText(dev.Adress, "192.168.1.20");
        DEVICE_INFO::SetText(dev.UserName, "admin");
        dev.Port = 34567;
        dev.DevType = 2;
        DeviceInfoPage dlg;
        dlg.SetupDialog(0, mode == MODE_ADD ? nullptr : &dev, false);
        QList<Shown> shown;
        for (const char* label : {"labeldevname", "labelGroupName", "labelmodel", "labeldevtype", "labeldevlogintype",
                                  "labemac_serial", "labeldevip", "labeldevport", "labeldevusername", "labeldevpwd"})
            shown.append({Child(&dlg, label), QString()});
        shown.append({Child<QLineEdit>(&dlg, "m_devName"), mode == MODE_ADD ? QString("") : QString("Gate camera")});
        shown.append({Child<QAbstractButton>(&dlg, "m_btnSave"), Tr("Dev.Save")});
        shown.append({Child<QAbstractButton>(&dlg, "m_btnCancel"), Tr("Cancel")});
        const QString failure = GalleryWindow(&dlg, QTest::currentDataTag(), shown);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dlg.Title(), Tr(mode == MODE_ADD ? "Dev.add new device" : "Dev.change local device information"));
    }

    // What a field of the device dialog does not take is said in a note at
    // the field, naming the limit that applies: the name's characters,
    // the user name's bytes (a paste of Cyrillic letters cut to 31).
    void deviceDialogFieldTips()
    {
        DeviceInfoPage dlg;
        dlg.SetupDialog(0, nullptr, false);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const struct {
            const char *name, *field;
            QString paste, tip;
        } tips[] = {{"device-name-characters", "m_devName", QString(20, QLatin1Char('n')),
                     Tr("Dev.The field holds at most %1 characters").arg(16)},
                    {"device-user-bytes", "m_userName", QString(40, QChar(0x0416)),
                     Tr("Dev.The field holds at most %1 bytes").arg(63)}};
        QString failure;
        for (const auto& t : tips) {
            auto* edit = Child<QLineEdit>(&dlg, t.field);
            edit->setFocus();
            edit->selectAll();
            CFieldNote::HideNote();
            edit->insert(t.paste);
            failure += GalleryFieldNote(QString::fromLatin1(t.name), t.tip);
        }
        CFieldNote::HideNote();
        dlg.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Devices, a group's menu, "Rename group", and a name of 102 characters
    // pasted: the field keeps the 63 bytes a group's name holds and says so
    // in a note that lies over none of the dialog's buttons and takes no
    // click. One click of the real pointer on OK closes the dialog and
    // renames the group, in the store and in data.xml; one on Cancel closes
    // it and keeps the name. The dialog with its note is grabbed
    // (group-rename-note-<row>.png).
    void renameGroupNote_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void renameGroupNote()
    {
        QFETCH(bool, ok);
        QVERIFY(LogIn());
        {
            QProcess version;
            version.start(QStringLiteral("xdotool"), {QStringLiteral("version")});
            QVERIFY2(version.waitForFinished(20000) && version.exitCode() == 0,
                     "xdotool is needed (scripts/setup installs it)");
        }
        CDataManager* store = CDataManager::Instance();
        ORG_INFO group;
        group.OrgID = store->TopGroupId();
        const QByteArray before = ok ? "Loading bay" : "Gatehouse";
        DEVICE_INFO::SetText(group.OrgName, before.constData());
        const int id = store->AddGroup(group);
        QVERIFY(id > 0);
        DevicePagePorts ports;
        ports.runMenu = [](QMenu* menu, const QPoint&) -> QAction* {
            for (QAction* a : menu->actions())
                if (a->data().toInt() == GROUP_MENU_EDIT) {
                    a->trigger();
                    return a;
                }
            return nullptr;
        };
        CGroupManagerWidget panel(nullptr, ports);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(panel.ItemOfGroup(id));
        panel.findChild<QTreeWidget*>(QStringLiteral("m_groupTree"))->setCurrentItem(panel.ItemOfGroup(id));
        const QString name = QStringLiteral("group-rename-note-%1").arg(QLatin1String(QTest::currentDataTag()));
        const QString longName = QStringLiteral("North entrance loading bay and yard cameras, the gate, the fence "
                                                "and the car park along the road north");
        QCOMPARE(longName.size(), 102);
        const QString kept = longName.left(63);
        QString failure = name + QStringLiteral(": the dialog never showed");
        bool closedByOneClick = false;
        WhenModal([&](QWidget* modal) {
            auto* dlg = qobject_cast<CGroupAddDialog*>(modal);
            if (!dlg || !QTest::qWaitForWindowExposed(dlg)) {
                failure = name + QStringLiteral(": another window showed, or none was exposed");
                modal->close();
                return;
            }
            auto* edit = Child<QLineEdit>(dlg, "m_edGroupName");
            auto* button = Child<QAbstractButton>(dlg, ok ? "m_btnOK" : "m_btnCancel");
            edit->setFocus();
            QApplication::clipboard()->setText(longName);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            failure = edit->text() == kept ? QString()
                                           : QStringLiteral("%1: the field holds \"%2\"").arg(name, edit->text());
            failure += GalleryFieldNote(name, Tr("Dev.The field holds at most %1 bytes").arg(63));
            // One click of the real pointer on the button, through the
            // window system (what lies on top there takes it).
            const QPoint at = button->mapToGlobal(button->rect().center());
            QProcess click;
            click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                   QString::number(at.x()), QString::number(at.y()),
                                                   QStringLiteral("click"), QStringLiteral("1")});
            if (!click.waitForFinished(20000) || click.exitCode() != 0)
                failure += QStringLiteral("\n%1: xdotool did not click").arg(name);
            closedByOneClick = WaitUntil([dlg] { return !dlg->isVisible(); }, 5000);
            if (!closedByOneClick) {
                failure += QStringLiteral("\n%1: one click on %2 left the dialog open").arg(name, button->text());
                dlg->reject();
            }
        });
        panel.slot_rclickTree(nullptr, 0);
        CFieldNote::HideNote();
        const QString now = DevicePage::GroupName(id);
        if (closedByOneClick && now != (ok ? kept : QString::fromUtf8(before)))
            failure += QStringLiteral("\n%1: the group is named \"%2\"").arg(name, now);
        QCOMPARE(store->SaveDataFile(), 0);
        const QByteArray file =
            TestTree::ProgramTree::ReadFile(m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/data.xml"));
        if (closedByOneClick && !file.contains("OrgName=\"" + (ok ? kept.toUtf8() : before) + "\""))
            failure += QStringLiteral("\n%1: data.xml does not name the group as it is named").arg(name);
        store->RemoveGroup(id, true);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void networkDialog_data()
    {
        QTest::addColumn<bool>("addMode");
        QTest::newRow("network-change") << false;
        QTest::newRow("network-login-group") << true;
    }
    void networkDialog()
    {
        QFETCH(bool, addMode);
        SearchResultRecord found;
        std::memset(&found, 0, sizeof found);
        std::strcpy(found.address, "192.168.1.30");
        std::strcpy(found.user, "admin");
        std::strcpy(found.mac, "00:11:22:33:44:55");
        found.port = 34567;
        CChangeDeviceNetWidget dlg;
        dlg.SetSearchResult(&found);
        if (addMode)
            dlg.SetAddMode(0);
        QList<Shown> shown{{Child<QLineEdit>(&dlg, "m_edUserName"), QStringLiteral("admin")},
                           {Child<QLineEdit>(&dlg, "m_edPassWord"), QString()},
                           {Child<QAbstractButton>(&dlg, "m_btnOk"), Tr("OK")},
                           {Child<QAbstractButton>(&dlg, "m_btnCancel"), Tr("Cancel")}};
        if (addMode) {
            shown.append({Child(&dlg, "m_lbGroup"), Tr("Dev.Group Name:")});
        } else {
            shown.append({Child(&dlg, "m_lbMACinfo"), QStringLiteral("00:11:22:33:44:55")});
            shown.append({Child<QLineEdit>(&dlg, "m_edIp"), QStringLiteral("192.168.1.30")});
            shown.append({Child<QLineEdit>(&dlg, "m_edSubMask"), QStringLiteral("0.0.0.0")});
            shown.append({Child<QLineEdit>(&dlg, "m_edGateWay"), QStringLiteral("0.0.0.0")});
            shown.append({Child<QLineEdit>(&dlg, "m_edTCP"), QStringLiteral("34567")});
        }
        const QString failure = GalleryWindow(&dlg, QTest::currentDataTag(), shown);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void groupDialogs()
    {
        {
            CGroupAddDialog dlg;
            const QString failure = GalleryWindow(&dlg, QStringLiteral("group-add"),
                                                  {{Child(&dlg, "m_lbGroupName"), Tr("Dev.Group Name")},
                                                   {Child<QLineEdit>(&dlg, "m_edGroupName"), QString("")},
                                                   {Child<QAbstractButton>(&dlg, "m_btnOK"), Tr("OK")},
                                                   {Child<QAbstractButton>(&dlg, "m_btnCancel"), Tr("Cancel")}});
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        CVideoGroupAddDialog dlg;
        const QString failure = GalleryWindow(&dlg, QStringLiteral("video-group"),
                                              {{Child(&dlg, "m_lbGroupName"), Tr("Dev.Group Name")},
                                               {Child<QComboBox>(&dlg, "m_cmb"), QString()},
                                               {Child<QAbstractButton>(&dlg, "m_btnOK"), Tr("OK")},
                                               {Child<QAbstractButton>(&dlg, "m_btnCancel"), Tr("Cancel")}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The remote-configuration host with the Tabard library, without a
    // logic layer: its pages show, each saying that the device could not
    // be read.
    void remoteConfigHost()
    {
        QFile::link(QStringLiteral(VANTOR_DIST_DIR "/bin/libTabard.so"), m_tree.Bin() + "/libTabard.so");
        CSubRemoteCfg host;
        QVERIFY(host.LibraryLoaded());
        host.resize(640, 420);
        host.SetDevice(1);
        auto* panel = host.findChild<QWidget*>(QStringLiteral("TabardPanel"));
        QVERIFY(panel);
        host.show();
        host.MoveConfigWindow(true);
        QList<Shown> shown{{panel, QString()}};
        for (QLabel* status : host.findChildren<QLabel*>(QStringLiteral("TabardStatus")))
            if (status->isVisible())
                shown.append({status, Tr("Tabard.Read failed")});
        QCOMPARE(shown.size(), 2);
        QString failure = GalleryWindow(&host, QStringLiteral("remote-config"), shown);
        // The network page's status line with the words of a refused mask,
        // the longest it gives: wrapped whole under the page's fields.
        auto* tabs = qobject_cast<QTabWidget*>(panel);
        QVERIFY(tabs);
        tabs->setCurrentIndex(1);
        auto* netStatus = tabs->currentWidget()->findChild<QLabel*>(QStringLiteral("TabardStatus"));
        QVERIFY(netStatus);
        const QString refusal = Tr("Tabard.Not a mask").arg(Tr("Tabard.Subnet mask"));
        netStatus->setText(refusal);
        failure += GalleryWindow(&host, QStringLiteral("remote-config-mask"), {{netStatus, refusal}});
        const QString outside = Tr("Tabard.Not in the subnet").arg(Tr("Tabard.Gateway"));
        netStatus->setText(outside);
        failure += GalleryWindow(&host, QStringLiteral("remote-config-gateway"), {{netStatus, outside}});
        // A gateway that is the address itself.
        const QString itself = Tr("Tabard.Gateway is the address").arg(Tr("Tabard.Gateway"));
        netStatus->setText(itself);
        failure += GalleryWindow(&host, QStringLiteral("remote-config-gateway-itself"), {{netStatus, itself}});
        // An address or gateway that is no host's.
        const QString none = Tr("Tabard.Not a host address").arg(Tr("Tabard.IP address"));
        netStatus->setText(none);
        failure += GalleryWindow(&host, QStringLiteral("remote-config-no-host"), {{netStatus, none}});
        const QString own = Tr("Tabard.Network or broadcast address")
                                .arg(Tr("Tabard.Gateway"), QStringLiteral("192.168.100.0"),
                                     QStringLiteral("192.168.100.255"));
        netStatus->setText(own);
        failure += GalleryWindow(&host, QStringLiteral("remote-config-broadcast"), {{netStatus, own}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The playback page's result table, with two rows of a device search.
    void searchResults()
    {
        CSearchResultFrame frame;
        VG_Record_Result_Info set;
        for (int i = 0; i < 2; ++i) {
            RecordFileInfo e;
            std::memset(&e, 0, sizeof e);
            e.deviceId = 99;
            e.startTime = int32_t(QDateTime(QDate(2026, 12, 13), QTime(10, 20 * i)).toSecsSinceEpoch());
            e.endTime = e.startTime + 20 * 60;
            e.sizeKiB = 2048 + i;
            set.entries.push_back(e);
        }
        set.total = 2;
        frame.slot_InsertRecords(set);
        Ui::CSearchResultFrame* form = frame.Form();
        const QString failure =
            GalleryWindow(&frame, QStringLiteral("search-results"),
                          {{form->m_lbSearch, Tr("Playback.Query Condition")},
                           {form->m_lbSource, Tr("Playback.Query Device")},
                           {form->m_btnPlayAll, Tr("Playback.Play Selected")},
                           {form->m_btnDownLoad, Tr("Playback.Down Selected")},
                           {form->m_btnSelAll, Tr("Playback.Sel All")},
                           {form->m_headerFile, Tr("Playback.File")},
                           {frame.Cell(0)->PlayButton(), Tr("Playback.Play")},
                           {frame.Cell(1)->DownloadButton(), Tr("Playback.Download")},
                           {form->m_tableWidget, QString()}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The add-source dialog of the alarm linkage after OK without a choice.
    void alarmSourceDialog()
    {
        CAddAlarmSourceDlg dlg;
        dlg.slot_onOk();
        const QString failure = GalleryWindow(
            &dlg, QStringLiteral("alarm-add-source"),
            {{Child(&dlg, "m_lbDevice"), Tr("Alarm.Device name")},
             {Child(&dlg, "m_lbChannel"), Tr("Alarm.ChannelNo")},
             {Child<QComboBox>(&dlg, "m_cmbDevice"), QString()},
             {Child(&dlg, "m_lbMessages"), Tr("System.Prompt") + ":" + Tr("Tip.Please select the device and channel!")},
             {Child<QAbstractButton>(&dlg, "m_btnOk"), Tr("Alarm.OK")},
             {Child<QAbstractButton>(&dlg, "m_btnCancel"), Tr("Alarm.Cancel")}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The notice window on its system-notice tab with one operator notice.
    void noticeDialog()
    {
        CAlarmNoticeWidget dlg;
        const int id = CAppContext::Instance()->PostAlarmNotice(0, 0, 10, QDateTime::currentSecsSinceEpoch(), false);
        dlg.slot_InsertOneSysInfo(id, QStringLiteral("[admin]") + Tr("Tip.Login System"));
        Child<QAbstractButton>(&dlg, "m_btnSysInfo")->click(); // the tab as the operator picks it
        const QString failure = GalleryWindow(
            &dlg, QStringLiteral("alarm-notices"),
            {{Child<QAbstractButton>(&dlg, "m_btnDyDetect"), Tr("Alarm.DynamicDetect")},
             {Child<QAbstractButton>(&dlg, "m_btnSysInfo"), Tr("Alarm.SysInfo")},
             {Child<QAbstractButton>(&dlg, "m_btnSearch"), Tr("Alarm.InfoSearch")},
             {Child<QWidget>(&dlg, "m_tableAlarm"), QString()}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dlg.CurrentTab(), int(CAlarmNoticeWidget::TAB_SYSINFO));
    }

    // The user page's add form (Modify shows the same form with the name
    // fixed), on a window of its own.
    void userForm()
    {
        {
            CPersonnelManagePage page(nullptr, SettingsPagePorts());
            page.resize(1000, 640);
            Child<QAbstractButton>(&page, "m_btnAdd")->click();
            QList<Shown> shown{{Child(&page, "m_lbUserName"), Tr("User.UserName")},
                               {Child<QLineEdit>(&page, "m_editUserName"), QString()},
                               {Child(&page, "m_lbPassword"), Tr("User.Password")},
                               {Child<QLineEdit>(&page, "m_edPassword"), QString()},
                               {Child(&page, "m_lbPasswordRedefine"), Tr("User.Password Check")},
                               {Child<QLineEdit>(&page, "m_edPasswordCheck"), QString()},
                               {Child(&page, "m_lbphone"), Tr("User.Phone")},
                               {Child<QLineEdit>(&page, "m_editPhone"), QString()},
                               {Child<QAbstractButton>(&page, "m_btnOk"), Tr("User.OK")},
                               {Child<QAbstractButton>(&page, "m_btnCancel"), Tr("User.Cancel")}};
            for (const char* right : {"m_btnMonitor", "m_btnPlayback", "m_btnPtz", "m_btnBackUp", "m_btnAlarm", "m_btnEmap"})
                shown.append({Child<QAbstractButton>(&page, right), QString()});
            QString failure = GalleryWindow(&page, QStringLiteral("user-form"), shown);
            // 40 characters typed into both password fields: each keeps 32
            // and says so at the field (user-password-note-<field>.png).
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            failure += GalleryPasswordNotes(QStringLiteral("user-password-note"),
                                            {{Child<QLineEdit>(&page, "m_edPassword"), "password"},
                                             {Child<QLineEdit>(&page, "m_edPasswordCheck"), "check"}});
            page.close();
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        CUserDeviceModel::DestroyInstance();
    }

    void mapPictureDialog()
    {
        CEditMapSources dlg;
        Child<QLineEdit>(&dlg, "filepath")->setText(QStringLiteral("/home/operator/site plan.png"));
        Child<QLineEdit>(&dlg, "mapName")->setText(QStringLiteral("Ground floor"));
        Child<QTextEdit>(&dlg, "description")->setPlainText(QStringLiteral("Entrance, yard and car park"));
        const QString failure = GalleryWindow(
            &dlg, QStringLiteral("map-picture"),
            {{Child(&dlg, "label"), Tr("Emap.Picture Path:")},
             {Child(&dlg, "label_2"), Tr("Emap.Picture Name:")},
             {Child(&dlg, "label_3"), Tr("Emap.Picture Discribe:")},
             {Child<QLineEdit>(&dlg, "filepath"), QStringLiteral("/home/operator/site plan.png")},
             {Child<QLineEdit>(&dlg, "mapName"), QStringLiteral("Ground floor")},
             {Child<QTextEdit>(&dlg, "description"), QStringLiteral("Entrance, yard and car park")},
             {Child<QPushButton>(&dlg, "browse"), Tr("Emap.Browse")},
             {Child<QPushButton>(&dlg, "ok"), Tr("Emap.OK")},
             {Child<QPushButton>(&dlg, "cancel"), Tr("Emap.Cancel")}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(dlg.windowTitle(), Tr("Emap.Add picture"));
    }

    // A name pasted with a line break and a tab into the picture's name:
    // taken on one line, and the note at the field says so.
    void mapPictureOneLineNote()
    {
        CEditMapSources dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* name = Child<QLineEdit>(&dlg, "mapName");
        name->setFocus();
        CFieldNote::HideNote();
        QApplication::clipboard()->setText(QStringLiteral("Ground floor\neast\twing\n"));
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(name->text(), QStringLiteral("Ground floor east wing"));
        const QString failure = GalleryFieldNote(QStringLiteral("map-picture-one-line-note"), Tr("Dev.A name is one line"));
        CFieldNote::HideNote();
        dlg.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Add picture as the map editor opens it: no picture file chosen yet,
    // its field empty and disabled (Browse fills it) looks disabled as a
    // field with a path in it does.
    void mapPictureDialogNew()
    {
        CEditMapSources dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* file = Child<QLineEdit>(&dlg, "filepath");
        QVERIFY(file->text().isEmpty());
        QString failure = CheckGrab(&dlg, QStringLiteral("map-picture-new"),
                                    {{Child(&dlg, "label"), Tr("Emap.Picture Path:")},
                                     {Child<QPushButton>(&dlg, "browse"), Tr("Emap.Browse")},
                                     {Child<QPushButton>(&dlg, "ok"), Tr("Emap.OK")},
                                     {Child<QPushButton>(&dlg, "cancel"), Tr("Emap.Cancel")}});
        failure += DisabledFieldLook(&dlg, file, QStringLiteral("map-picture-new"));
        dlg.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void mapViewer()
    {
        // A user's map with a picture, a link to a second map and a hot point
        // whose alarm is on.
        CDataManager* store = CDataManager::Instance();
        QVERIFY(LogIn());
        DEVICE_INFO gate;
        gate.OrgID = 1;
        gate.TotalChannel = 1;
        DEVICE_INFO::SetText(gate.DevName, "Gate");
        DEVICE_INFO::SetText(gate.Adress, "192.0.2.10");
        const int device = store->AddDevice(gate);
        QVERIFY(device > 0);
        QImage site(900, 600, QImage::Format_RGB32);
        site.fill(QColor(150, 150, 150));
        QPainter(&site).fillRect(QRect(120, 100, 320, 200), QColor(40, 80, 200));
        QDir().mkpath(MapFile::MapsFolder());
        QVERIFY(site.save(MapFile::MapsFolder() + "/site.png"));
        QVERIFY(site.save(MapFile::MapsFolder() + "/yard.png"));
        QVERIFY(TestTree::ProgramTree::WriteFile(
            MapFile::FilePath(),
            "<EMAPDATA><GlobalID id=\"10002\"/><IMGINFO>"
            "<IMG id=\"10001\" name=\"Site\" image=\"site.png\" desc=\"\" parentid=\"0\"/>"
            "<IMG id=\"10002\" name=\"Yard\" image=\"yard.png\" desc=\"\" parentid=\"0\"/></IMGINFO>"
            "<MAPINFO><SCENE id=\"10001\"><IDEV id=\"" + QByteArray::number(device)
                + "\" channel=\"0\" channelType=\"1\" posx=\"300\" posy=\"220\"/><IIMG id=\"10002\" "
                  "posx=\"600\" posy=\"420\" name=\"Yard\"/></SCENE><SCENE id=\"10002\"/></MAPINFO></EMAPDATA>"));
        CEMapDlg viewer;
        viewer.resize(1000, 640);
        QTreeWidget* tree = viewer.Tree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        viewer.onTreeItemClicked(tree->topLevelItem(0));
        viewer.onEmapAlarm(ulong(device), 0, 1, 1);
        QVERIFY(viewer.MapView()->m_pCurScene);
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Gate:1"));
        // The hot point in its yellow blink phase.
        CMapLabelItem* point = viewer.MapView()->HotPoint(10001, MakeMapItemKey(uint32_t(device), MAP_VIDEO_CHANNEL, 0));
        QVERIFY(point && point->Blinking());
        QTRY_COMPARE_WITH_TIMEOUT(point->TextColor(), int(CMapLabelItem::kYellow), 5000);
        const QString failure = GalleryWindow(&viewer, QStringLiteral("map-viewer"),
                                              {{tree, QString()},
                                               {viewer.MapView(), QString()},
                                               {Child<QAbstractButton>(&viewer, "closeBtn"), QString()},
                                               {Child<QAbstractButton>(&viewer, "maxBtn"), QString()}});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // ---- dialogs that open from a row, with a stored record ----

    // The user page's list with op1's card opened by a click, as the
    // operator reads a user's devices: the device table whole within the
    // card, its "Port" header among it.
    void userCards()
    {
        QVERIFY(MakeSite());
        {
            CPersonnelManagePage page(nullptr, SettingsPagePorts());
            page.resize(1000, 640);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            CUserInfoWidget* card = nullptr;
            for (CUserInfoWidget* c : page.Cards())
                if (FieldText(c->m_userInfo.UserName, sizeof c->m_userInfo.UserName) == QLatin1String("op1"))
                    card = c;
            QVERIFY(card);
            QWidget* info = Child<QWidget>(card, "m_baseInfoWidget");
            QTest::mouseClick(info, Qt::LeftButton, {}, QPoint(info->width() / 2, info->height() / 2));
            QTableWidget* table = card->DeviceTable();
            QTRY_VERIFY(table->isVisible());
            QCOMPARE(table->rowCount(), 2);
            // Every header section lies whole inside the card's table: a
            // section that runs past the edge shows its centred text cut.
            QString failure;
            QHeaderView* header = table->horizontalHeader();
            for (int c = 0; c < table->columnCount(); ++c) {
                const int left = header->sectionViewportPosition(c);
                if (left < 0 || left + header->sectionSize(c) > header->viewport()->width())
                    failure += QStringLiteral("user-cards: the header \"%1\" spans %2 to %3 px, the table shows 0 to %4\n")
                                   .arg(table->horizontalHeaderItem(c)->text())
                                   .arg(left)
                                   .arg(left + header->sectionSize(c))
                                   .arg(header->viewport()->width());
            }
            // An operator's rights read as their names, one blank between
            // two, none before the first (op2 holds no tours).
            for (const auto& user : {qMakePair(QStringLiteral("op1"), QStringList{Tr("User.MonitorPlan"), Tr("User.Playback"),
                                                                                  Tr("User.Alarm Link")}),
                                     qMakePair(QStringLiteral("op2"), QStringList{Tr("User.Playback"), Tr("User.PTZCtrl")})})
                for (CUserInfoWidget* c : page.Cards())
                    if (FieldText(c->m_userInfo.UserName, sizeof c->m_userInfo.UserName) == user.first
                        && Child(c, "m_lbPower")->text() != user.second.join(QLatin1Char(' ')))
                        failure += QStringLiteral("user-cards: %1's rights read \"%2\", not \"%3\"\n")
                                       .arg(user.first, Child(c, "m_lbPower")->text(), user.second.join(QLatin1Char(' ')));
            failure += GalleryWindow(&page, QStringLiteral("user-cards"),
                                     {{Child(card, "m_lbUserName"), QStringLiteral("op1")}, {table, QString()}});
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        CUserDeviceModel::DestroyInstance();
    }

    // A linkage row as the operator opens it: the business page's alarm
    // linkage, the recorder's linked alarm input picked in the source list
    // and its first camera's row pressed. The cameras, windows, stay times,
    // presets and the decoder output read; Save with nothing changed keeps
    // the source as it was read and alarmlink.xml byte for byte.
    void alarmLinkRow()
    {
        QVERIFY(MakeSite());
        QStringList prompts;
        AlarmPagePorts ports;
        ports.ask = [&prompts](const QString& text, const QString&, bool, int) {
            prompts << text;
            return 0;
        };
        AlarmPages::InstallPorts(ports);
        CBusManagePage::SetRightsQuery([](int right) { return right == POWER_ALARM_LINK; });
        BusPageCreators creators;
        creators.entry = [](QWidget* parent) -> QWidget* { return new CAlarmSourceList(parent); };
        creators.page = [](QWidget* parent) -> QWidget* { return new CAlarmLinkagePage(parent); };
        CBusManagePage::SetCreators(BUS_PAGE_ALARMLINK, creators);
        const QString file = m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/alarmlink.xml");
        const QByteArray fileBefore = TestTree::ProgramTree::ReadFile(file);
        const QStringList before = StoredSource(uint32_t(m_site.recorder), 1, 1);
        QCOMPARE(before.size(), 3);

        CBusManagePage bus;
        bus.resize(1100, 680);
        bus.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bus));
        bus.ToolBox()->setCurrentItem(0);
        auto* list = qobject_cast<CAlarmSourceList*>(bus.EntryWidget(BUS_PAGE_ALARMLINK));
        auto* page = qobject_cast<CAlarmLinkagePage*>(bus.Page(BUS_PAGE_ALARMLINK));
        QVERIFY(list && page);
        QCOMPARE(list->count(), 1);
        CMyListItem* source = list->ItemAt(0);
        QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(20, source->height() / 2));
        QTRY_VERIFY(page->isVisible());
        auto* table = Child<QTableWidget>(page, "m_tableAlarm");
        QCOMPARE(table->rowCount(), 2);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
        QCOMPARE(page->CurrentRow(), 0);
        QString failure = CheckGrab(&bus, QStringLiteral("alarm-link-row"),
                                    {{source, QString()},
                                     {table, QString()},
                                     {Child<QComboBox>(page, "m_cmbWndNo"), QString()},
                                     {Child<QLineEdit>(page, "m_editStayTime"), QStringLiteral("30")},
                                     {Child<QComboBox>(page, "m_spPreset"), QString()},
                                     {Child<QComboBox>(page, "m_cmbDecoder"), QString()},
                                     {Child<QComboBox>(page, "m_cmbDecoderChannel"), QString()},
                                     {Child<QAbstractButton>(page, "m_btnSave"), Tr("Alarm.Save")},
                                     {Child<QAbstractButton>(page, "m_btnCancel"), Tr("Alarm.Cancel")}});
        // What the row and the source hold, as the operator reads it.
        const QStringList rows{QStringLiteral("Warehouse loading bay camera|1|3|30|5|Wall decoder:2"),
                               QStringLiteral("Yard camera|1|1|20|%1|%1").arg(Tr("Alarm.NoLink"))};
        for (int r = 0; r < 2; ++r) {
            QStringList cells;
            for (int c = 0; c < CAlarmLinkagePage::COL_DELETE; ++c)
                cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
            if (cells.join('|') != rows[r])
                failure += QStringLiteral("\nalarm-link-row: row %1 reads \"%2\", not \"%3\"").arg(r).arg(cells.join('|'), rows[r]);
        }
        const QList<QPair<const char*, QString>> combos{{"m_cmbWndNo", QStringLiteral("3")},
                                                        {"m_spPreset", QStringLiteral("5")},
                                                        {"m_cmbDecoder", QStringLiteral("Wall decoder")},
                                                        {"m_cmbDecoderChannel", Tr("Alarm.Channel") + QStringLiteral("2")},
                                                        {"m_cmbTimeAfter", QStringLiteral("60")}};
        for (const auto& c : combos)
            if (Child<QComboBox>(page, c.first)->currentText() != c.second)
                failure += QStringLiteral("\nalarm-link-row: %1 shows \"%2\", not \"%3\"")
                               .arg(QLatin1String(c.first), Child<QComboBox>(page, c.first)->currentText(), c.second);
        const QList<QPair<const char*, bool>> switches{
            {"m_btnEmap", true}, {"m_btnAlarmCap", true}, {"m_btnSound", false}, {"m_ckLinkSave", true}};
        for (const auto& s : switches)
            if (Child<QAbstractButton>(page, s.first)->isChecked() != s.second)
                failure += QStringLiteral("\nalarm-link-row: %1 is %2").arg(QLatin1String(s.first), s.second ? "off" : "on");
        Child<QAbstractButton>(page, "m_btnSave")->click();
        bus.close();
        if (!prompts.isEmpty())
            failure += QStringLiteral("\nalarm-link-row: Save said: ") + prompts.join(QStringLiteral(" / "));
        failure += Changed(QStringLiteral("alarm-link-row: the saved source"), before,
                           StoredSource(uint32_t(m_site.recorder), 1, 1));
        if (TestTree::ProgramTree::ReadFile(file) != fileBefore)
            failure += QStringLiteral("\nalarm-link-row: alarmlink.xml changed");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Add with a cloud login chosen: the address and port rows go and the
    // dialog closes up under its buttons as it stands with an address; back
    // to an address, the rows are there again.
    void deviceAddCloud()
    {
        QVERIFY(MakeSite());
        DeviceInfoPage dlg;
        dlg.SetupDialog(0, nullptr, false);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* save = Child<QAbstractButton>(&dlg, "m_btnSave");
        auto* login = Child<QComboBox>(&dlg, "m_cmbLoginType");
        // What lies under the buttons, once the form has settled.
        auto below = [&] {
            QCoreApplication::processEvents();
            return dlg.height() - save->mapTo(&dlg, QPoint(0, save->height())).y();
        };
        const int withAddress = below();
        const int cloud = login->findData(3);
        QVERIFY(cloud > 0);
        login->setCurrentIndex(cloud);
        const int withCloud = below();
        QString failure = CheckGrab(&dlg, QStringLiteral("device-add-cloud"),
                                    {{Child(&dlg, "labemac_serial"), Tr("Dev.Device Cloud ID:")},
                                     {Child<QLineEdit>(&dlg, "m_macAdd"), QString("")},
                                     {save, Tr("Dev.Save")},
                                     {Child<QAbstractButton>(&dlg, "m_btnCancel"), Tr("Cancel")}});
        if (withCloud > withAddress + 1)
            failure += QStringLiteral("\ndevice-add-cloud: %1 px lie empty under the buttons, %2 px with an address")
                           .arg(withCloud).arg(withAddress);
        login->setCurrentIndex(0);
        const int again = below();
        if (again != withAddress || !Child<QLineEdit>(&dlg, "m_devIp")->isVisible())
            failure += QStringLiteral("\ndevice-add-cloud: back to an address, %1 px under the buttons, %2 px before")
                           .arg(again).arg(withAddress);
        dlg.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A device's Modify as the operator opens it from its row of the
    // managed devices: the stored record shown (a name longer than a new
    // one may be, the maker's port, MAC, user and password) and readable;
    // Save with nothing changed stores the record as it was read, field for
    // field, and data.xml byte for byte.
    void deviceModify()
    {
        QVERIFY(MakeSite());
        CDataManager* store = CDataManager::Instance();
        const int id = m_site.warehouse;
        DEVICE_INFO before;
        QVERIFY(store->CopyDevice(id, before));
        const QString file = m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/data.xml");
        QCOMPARE(store->SaveDataFile(), 0);
        const QByteArray fileBefore = TestTree::ProgramTree::ReadFile(file);
        QStringList prompts;
        DevicePagePorts ports;
        ports.ask = [&prompts](const QString& text, const QString&, bool, int) {
            prompts << text;
            return 1;
        };
        CDeviceAddPage page(nullptr, ports);
        page.ShowPage(0); // as the device tab shows it
        QVERIFY(ChooseDeviceRow(page, id));
        QString failure = QStringLiteral("the dialog never showed");
        WhenModal([&](QWidget* modal) {
            auto* dlg = qobject_cast<DeviceInfoPage*>(modal);
            if (!dlg) {
                failure = QStringLiteral("another modal window showed");
                modal->close();
                return;
            }
            if (!QTest::qWaitForWindowExposed(dlg)) {
                failure = QStringLiteral("device-modify: the dialog was never exposed");
                dlg->reject();
                return;
            }
            QList<Shown> shown{{Child<QLineEdit>(dlg, "m_devName"), QStringLiteral("Warehouse loading bay camera")},
                               {Child<QLineEdit>(dlg, "m_devIp"), QStringLiteral("192.168.1.64")},
                               {Child<QLineEdit>(dlg, "m_devPort"), QStringLiteral("37777")},
                               {Child<QLineEdit>(dlg, "m_macAdd"), QStringLiteral("00:12:34:56:78:9A")},
                               {Child<QLineEdit>(dlg, "m_userName"), QStringLiteral("operator")},
                               {Child<QLineEdit>(dlg, "m_passWord"), QStringLiteral("Yard-2024!")},
                               {Child<QAbstractButton>(dlg, "m_btnSave"), Tr("Dev.Save")},
                               {Child<QAbstractButton>(dlg, "m_btnCancel"), Tr("Cancel")}};
            failure = CheckGrab(dlg, QStringLiteral("device-modify"), shown);
            const QList<QPair<const char*, QString>> combos{{"m_cmbGroupName", QStringLiteral("Devices")},
                                                            {"m_cmbDevModel", QStringLiteral("Heron")},
                                                            {"m_cmbDevType", Tr("Dev.IPC")},
                                                            {"m_cmbLoginType", Tr("Dev.IP")}};
            for (const auto& c : combos)
                if (Child<QComboBox>(dlg, c.first)->currentText() != c.second)
                    failure += QStringLiteral("\ndevice-modify: %1 shows \"%2\", not \"%3\"")
                                   .arg(QLatin1String(c.first), Child<QComboBox>(dlg, c.first)->currentText(), c.second);
            Child<QAbstractButton>(dlg, "m_btnSave")->click();
            if (!prompts.isEmpty())
                failure += QStringLiteral("\ndevice-modify: Save said: ") + prompts.join(QStringLiteral(" / "));
            if (dlg->isVisible()) {
                failure += QStringLiteral("\ndevice-modify: Save left the dialog open");
                dlg->reject();
            }
        });
        Child<QAbstractButton>(&page, "m_btnEdit")->click();
        DEVICE_INFO after;
        QVERIFY(store->CopyDevice(id, after));
        failure += Changed(QStringLiteral("device-modify: the saved device"), DeviceFields(before), DeviceFields(after));
        QCOMPARE(store->SaveDataFile(), 0);
        if (TestTree::ProgramTree::ReadFile(file) != fileBefore)
            failure += QStringLiteral("\ndevice-modify: data.xml changed");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Modify of a device stored without a MAC (the yard camera): the MAC
    // field, empty and disabled, looks disabled.
    void deviceModifyWithoutMac()
    {
        QVERIFY(MakeSite());
        const int id = m_site.yard;
        DevicePagePorts ports;
        ports.ask = [](const QString&, const QString&, bool, int) { return 1; };
        CDeviceAddPage page(nullptr, ports);
        page.ShowPage(0);
        QVERIFY(ChooseDeviceRow(page, id));
        QString failure = QStringLiteral("device-modify-no-mac: the dialog never showed");
        WhenModal([&](QWidget* modal) {
            auto* dlg = qobject_cast<DeviceInfoPage*>(modal);
            if (!dlg || !QTest::qWaitForWindowExposed(dlg)) {
                failure = QStringLiteral("device-modify-no-mac: another window showed, or none was exposed");
                modal->close();
                return;
            }
            auto* mac = Child<QLineEdit>(dlg, "m_macAdd");
            failure = CheckGrab(dlg, QStringLiteral("device-modify-no-mac"),
                                {{Child<QLineEdit>(dlg, "m_devName"), QStringLiteral("Yard camera")},
                                 {Child<QAbstractButton>(dlg, "m_btnSave"), Tr("Dev.Save")},
                                 {Child<QAbstractButton>(dlg, "m_btnCancel"), Tr("Cancel")}});
            if (!mac->text().isEmpty())
                failure += QStringLiteral("\ndevice-modify-no-mac: the MAC field shows \"%1\"").arg(mac->text());
            failure += DisabledFieldLook(dlg, mac, QStringLiteral("device-modify-no-mac"));
            dlg->reject();
        });
        Child<QAbstractButton>(&page, "m_btnEdit")->click();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The TV wall's remote-channel editor with a decoder's record loaded (a
    // camera as the decoder keeps it), beside the tour page it opens from,
    // with two devices of the store to choose from.
    void remoteChannelEditor()
    {
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser(QStringLiteral("admin")));
        store->LoadAll();
        for (const char* name : {"Hall camera 5MP", "Yard camera"}) {
            DEVICE_INFO cam;
            cam.OrgID = 1;
            cam.TotalChannel = 1;
            DEVICE_INFO::SetText(cam.DevName, name);
            DEVICE_INFO::SetText(cam.Adress, name[0] == 'H' ? "192.0.2.21" : "192.0.2.22");
            QVERIFY(store->AddDevice(cam) > 0);
        }
        CTVWallPage page;
        page.resize(1000, 600);
        page.changeEditMode(TOUR_CONFIG_MODE);
        DigiChTourEntry& e = page.TourBlock().entries[0];
        e.recordCount = 8;
        RemoteChannelCfg& r = e.records[0];
        r.enable = 1;
        r.deviceType = 2;
        r.port = 34567;
        DigiChTour::SetField(r.name, sizeof r.name, "Gate camera:1");
        DigiChTour::SetField(r.address, sizeof r.address, "192.168.100.164");
        DigiChTour::SetField(r.userName, sizeof r.userName, "admin");
        DigiChTour::SetField(r.password, sizeof r.password, "pw");
        page.show();
        QStandardItemModel rows(1, 2);
        page.onRomoteChannelModeUI(rows.index(0, 0));
        QCOMPARE(Child<QStackedWidget>(&page, "rightStack")->currentIndex(), 1);
        QList<Shown> shown;
        for (const char* label : {"m_lbRemotCfg", "m_lbCfgName", "m_lbDevType", "m_lbRmDev", "m_lbIP", "m_lbPort",
                                  "m_lbRmChannel", "m_lbStreamType", "m_lbProtocol", "m_lbPreset", "m_lbUserName",
                                  "m_lbPassword"})
            shown.append({Child(&page, label), QString()});
        shown.append({Child<QLineEdit>(&page, "m_leIP"), QStringLiteral("192.168.100.164")});
        shown.append({Child<QLineEdit>(&page, "m_lePort"), QStringLiteral("34567")});
        shown.append({Child<QLineEdit>(&page, "m_leUserName"), QStringLiteral("admin")});
        shown.append({Child<QComboBox>(&page, "m_cbRmDev"), QString()});
        shown.append({Child<QAbstractButton>(&page, "m_determineBtn"), Tr("TVWall.Determine")});
        shown.append({Child<QAbstractButton>(&page, "m_remoteCancelBtn"), Tr("TVWall.Cancel")});
        QString failure = GalleryWindow(&page, QStringLiteral("tvwall-remote-channel"), shown);
        // What the Latin-1 user name does not take is said in a note at the
        // field: a long paste cut, a character Latin-1 lacks.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* user = Child<QLineEdit>(&page, "m_leUserName");
        user->setFocus();
        user->selectAll();
        const struct {
            const char* name;
            QString paste, tip;
        } tips[] = {{"tvwall-remote-user-cut", QString(40, QLatin1Char('u')),
                     Tr("Dev.The field holds at most %1 characters").arg(31)},
                    {"tvwall-remote-user-latin1", QStringLiteral("\u0418\u0432\u0430\u043d"),
                     Tr("Dev.The field takes Latin-1 characters only")}};
        for (const auto& t : tips) {
            CFieldNote::HideNote();
            user->selectAll();
            user->insert(t.paste);
            failure += GalleryFieldNote(QString::fromLatin1(t.name), t.tip);
        }
        CFieldNote::HideNote();
        // A dropped camera's name (its address and channel) cut to the
        // record's 31 bytes is said at its row of the remote-channel list,
        // in the tool tip the drop shows.
        QToolTip::hideText();
        auto* list = Child<QWidget>(&page, "m_treeChannelList");
        const QString cutTip = Tr("TVWall.The name was cut to %1 bytes")
                                   .arg(31)
                                   .arg(QStringLiteral("cam-north-entrance.example.org:1"),
                                        QStringLiteral("cam-north-entrance.example.org:"));
        QToolTip::showText(list->mapToGlobal(QPoint(0, 24)), cutTip, list);
        failure += GalleryToolTip(QStringLiteral("tvwall-remote-name-cut"), cutTip);
        QToolTip::hideText();
        page.close();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The prompt after a login that found seven stored files cut in the
    // middle (the catalogue, the tour plans, the map, the saved live view,
    // the alarm links, the backup plan, the TV wall), the log database
    // and the record index filled with garbage (moved aside as they open)
    // and the recording periods whose rights deny reading them (named with
    // that cause, not copied), as the main window asks it: one box naming
    // each file, its copy and
    // what of it stood whole before the cut and was taken back (a
    // database's copy by its moved-aside name), in words, readable, and the
    // devices an operator's list names that the catalogue lost, kept as
    // stand-ins; the text longer than its field scrolling there with every
    // line whole at each stop; the copies hold the cut bytes. The catalogue
    // then has its top group, and a device added through the device tab's Add
    // and its dialog is written to data.xml. It logs in to a tree of its own.
    void damagedFilesAfterLogin()
    {
        // The tree stays for the rest of the run: what was drawn from its
        // pictures may still be looked up there.
        m_damagedTree.reset(new TestTree::ProgramTree);
        TestTree::ProgramTree& tree = *m_damagedTree;
        QVERIFY(tree.Create(TestTree::Profile()));
        const QString folder = tree.UserDir(QStringLiteral("admin"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/maps")));
        const QList<QPair<QString, QByteArray>> files{
            {QStringLiteral("data.xml"), TestTree::ProgramTree::ReadFile(folder + QStringLiteral("/data.xml"))},
            {QStringLiteral("MonitorScheme.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme>\n    <Tasks idCreator=\"4\">\n"
             "        <Task id=\"3\" name=\"Lobby tour\" windows=\"1\">\n            <Window wndNO=\"1\" />\n        </Task>\n"
             "        <Task id=\"4\" name=\"Yard tour\" windows=\"1\">\n            <Window wndNO=\"1\">\n"
             "                <Channel id=\"2\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"-1\" />\n"
             "                <Channel id=\"3\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"-1\" />\n"
             "            </Window>\n        </Task>\n    </Tasks>\n    <Projects />\n</MonitorScheme>\n"},
            {QStringLiteral("maps/map.info"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<EMAP>\n    <GLOBAL id=\"2\" />\n    <IMGINFO>\n"
             "        <IMG id=\"1\" name=\"Ground floor\" />\n    </IMGINFO>\n    <MAPINFO />\n</EMAP>\n"},
            {QStringLiteral("preview.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n    <monitor ScreenNumber=\"4\" bProj=\"0\" "
             "ProjName=\"\">\n    </monitor>\n</preview>\n"},
            {QStringLiteral("alarmlink.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n    <AlarmSet>\n        <MotionDetecet Enable=\"1\" "
             "Sound=\"1\" Capture=\"0\" SoundPath=\"\" />\n    </AlarmSet>\n"
             "    <AlarmDevice DevID=\"2\" Channel=\"0\" ChannelType=\"1\" />\n"
             "    <AlarmDevice DevID=\"3\" Channel=\"0\" ChannelType=\"1\" />\n"
             "    <AlarmDevice DevID=\"4\" Channel=\"0\" ChannelType=\"1\" />\n</AlarmLink>\n"},
            {QStringLiteral("backup.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager>\n    <Maininfo Name=\"Plan\" PacketTime=\"30\" "
             "Cover=\"1\" Reservetime=\"7\" Linkpackettime=\"3\" />\n    <ChannelS>\n"
             "        <Channel DevID=\"2\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"0\" />\n"
             "        <Channel DevID=\"3\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"0\" />\n"
             "        <Channel DevID=\"4\" ChannelNo=\"0\" Name=\"Channel1\" channeltype=\"0\" />\n    </ChannelS>\n"
             "</BackupManager>\n"},
            {QStringLiteral("TVWall.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TVWALL WIDTH=\"640\" HEIGHT=\"480\">\n"
             "    <MONITOR INDEX=\"0\" LEFT=\"0\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\" />\n"
             "    <MONITOR INDEX=\"1\" LEFT=\"240\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\" />\n"
             "    <MONITOR INDEX=\"2\" LEFT=\"0\" TOP=\"200\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\" />\n"
             "</TVWALL>\n"}};
        // What each cut file still gave, as the prompt says it after the
        // name of its copy (none for the saved live view, which is not
        // counted): the catalogue's half ends before its group, the map's
        // root is another one.
        const QMap<QString, QString> told{
            {QStringLiteral("data.xml"), Tr("System.Taken back nothing")},
            {QStringLiteral("MonitorScheme.xml"), Tr("System.Taken back one").arg(Tr("System.Taken back tour"))},
            {QStringLiteral("maps/map.info"), Tr("System.Taken back nothing")},
            {QStringLiteral("alarmlink.xml"), Tr("System.Taken back several").arg(Tr("System.Taken back alarm setting"))},
            {QStringLiteral("backup.xml"), Tr("System.Taken back several").arg(Tr("System.Taken back backup settings"))},
            {QStringLiteral("TVWall.xml"), Tr("System.Taken back one").arg(Tr("System.Taken back wall monitor"))}};
        QMap<QString, QByteArray> cut;
        for (const auto& f : files) {
            QVERIFY(!f.second.isEmpty());
            cut[f.first] = f.second.left(f.second.size() / 2);
            QVERIFY(TestTree::ProgramTree::WriteFile(folder + QLatin1Char('/') + f.first, cut[f.first]));
        }
        const QByteArray garbage = QByteArray("not a database\n").repeated(400);
        const QStringList databases{QStringLiteral("ProcessInfo.db"), QStringLiteral("StoryageInfo.db")};
        for (const QString& db : databases)
            QVERIFY(TestTree::ProgramTree::WriteFile(tree.UserRoot() + QLatin1Char('/') + db, garbage));
        // An operator's list and record naming devices 2 and 4.
        QVERIFY(TestTree::ProgramTree::WriteFile(
            tree.UserDir(QStringLiteral("op")) + QStringLiteral("/data.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DeviceInfo>\n    <Device ID=\"2\" />\n"
            "    <Device ID=\"4\" />\n</DeviceInfo>\n"));
        QVERIFY(TestTree::ProgramTree::WriteFile(
            tree.UserDir(QStringLiteral("op")) + QStringLiteral("/userinfo.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"op\" PicturePath=\"\" UserPhone=\"\" "
            "UserPassword=\"x\" UserID=\"2\" UserType=\"0\" UserPower=\"0\">\n    <UserDevice DeviceName=\"Hall camera\" "
            "DeviceIP=\"192.0.2.4\" DeviceType=\"2\" DevicePort=\"34567\" ID=\"4\" />\n</Userinfo>\n"));
        // The recording periods are whole, but their rights deny reading
        // them while the login loads: no damage, named with the cause.
        const QString periods = folder + QStringLiteral("/backupPeriod.xml");
        QVERIFY(TestTree::ProgramTree::WriteFile(
            periods, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager>\n    <Weeks>\n"
                     "        <Week WeekNo=\"1\">\n            <Period Status=\"1\" StartTime=\"0\" EndTime=\"28800\" />\n"
                     "        </Week>\n    </Weeks>\n</BackupManager>\n"));
        const QByteArray periodBytes = TestTree::ProgramTree::ReadFile(periods);
        const GalleryTreeBack back = UseOwnTree(tree);
        DamagedFiles::Take(); // only what this login finds
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser(QStringLiteral("admin")));
        {
            DeniedFile denied(periods);
            QVERIFY2(denied.Denied(), "the test cannot deny itself the file's rights");
            store->LoadAll();
        }
        // The record index opens as the main window is built, before the prompt.
        std::unique_ptr<CStorageIndex> index(new CStorageIndex(tree.Bin(), QStringLiteral("gallery_index")));
        QVERIFY(index->IsOpen());

        QString failure;
        WhenPromptBox(failure, QStringLiteral("damaged-files"), [&](TipsDlg* box) {
            // The text is longer than its field: it scrolls there, line by
            // line, every line whole wherever the field stands (each stop
            // grabbed and looked at), from the text's first words to its
            // last; the box keeps its size and the field its place.
            auto* tips = box->findChild<QLabel*>(QStringLiteral("m_Tips"));
            const QList<Shown> shown{{tips, QString()},
                                     {box->OkButton(), Tr("OK")},
                                     {box->findChild<QLabel*>(QStringLiteral("m_lbPic")), QString()}};
            failure = CheckGrab(box, QStringLiteral("damaged-files"), shown);
            QScrollBar* bar = TextScrollBar(box);
            QWidget* form = box->findChild<QWidget*>(QStringLiteral("widget"));
            const QRect field(120, 20, 291, 91);
            if (!bar || bar->maximum() <= bar->minimum() || box->size() != QSize(425, 180)
                || !field.contains(tips->visibleRegion().boundingRect().translated(tips->mapTo(form, QPoint(0, 0))))
                || !field.contains(QRect(bar->mapTo(form, QPoint(0, 0)), bar->size())))
                failure += QStringLiteral("\ndamaged-files: the long text does not scroll in its field");
            if (bar) {
                // The wheel over the text scrolls it too.
                const QPointF at(tips->width() / 2.0, tips->height() / 2.0);
                QWheelEvent wheel(at, tips->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(tips, &wheel);
                if (bar->value() == bar->minimum())
                    failure += QStringLiteral("\ndamaged-files: the wheel over the text does not scroll it");
                bar->setValue(bar->minimum());
            }
            failure += ScrollStopsWhole(box, QStringLiteral("damaged-files"), shown);
            for (const auto& f : files) {
                QString named = QStringLiteral("User/admin/%1 as %2.bad").arg(f.first, QFileInfo(f.first).fileName());
                if (told.contains(f.first))
                    named += QStringLiteral(" (%1)").arg(told.value(f.first));
                if (!box->Text().contains(named))
                    failure += QStringLiteral("\ndamaged-files: \"%1\" does not say \"%2\"").arg(box->Text(), named);
            }
            for (const QString& db : databases) {
                const QString named = QStringLiteral("User/%1 as %1.corrupt-").arg(db);
                if (!box->Text().contains(named))
                    failure += QStringLiteral("\ndamaged-files: \"%1\" does not say \"%2\"").arg(box->Text(), named);
            }
            const QString unreadable = Tr("System.Unreadable file")
                                           .arg(QStringLiteral("User/admin/backupPeriod.xml"),
                                                Tr("System.Stored file waits").arg(Tr("System.Cause denied")));
            if (!box->Text().contains(unreadable) || !box->Text().contains(QStringLiteral("cannot be read now")))
                failure += QStringLiteral("\ndamaged-files: \"%1\" does not say \"%2\"").arg(box->Text(), unreadable);
            const QString standIns = QStringLiteral("Lost device 2, Lost device 4 (Hall camera).");
            if (!box->Text().endsWith(standIns) || !box->Text().contains(QStringLiteral("Devices tab, Modify")))
                failure += QStringLiteral("\ndamaged-files: \"%1\" does not end with the stand-ins \"%2\"").arg(box->Text(), standIns);
            box->OkButton()->click();
        });
        CMainWidget::TellDamagedFiles();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        for (const auto& f : files)
            QCOMPARE(TestTree::ProgramTree::ReadFile(folder + QLatin1Char('/') + f.first + QStringLiteral(".bad")),
                     cut[f.first]);
        QCOMPARE(TestTree::ProgramTree::ReadFile(periods), periodBytes);
        QVERIFY(!QFileInfo::exists(periods + QStringLiteral(".bad")));
        // Each database's garbage is kept whole under its moved-aside name.
        for (const QString& db : databases) {
            const QStringList aside = QDir(tree.UserRoot()).entryList({db + QStringLiteral(".corrupt-*")}, QDir::Files);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(TestTree::ProgramTree::ReadFile(tree.UserRoot() + QLatin1Char('/') + aside[0]), garbage);
        }
        index.reset();

        // The device tab's Add: the dialog offers the top group, and Save
        // stores the device, which the save thread writes.
        CDeviceAddPage page(nullptr, DevicePagePorts());
        page.ShowPage(0);
        failure = QStringLiteral("damaged-files: the device dialog never showed");
        WhenModal([&](QWidget* modal) {
            auto* dlg = qobject_cast<DeviceInfoPage*>(modal);
            if (!dlg) {
                failure = QStringLiteral("damaged-files: another modal window showed");
                modal->close();
                return;
            }
            failure.clear();
            auto* group = Child<QComboBox>(dlg, "m_cmbGroupName");
            if (group->count() != 1 || group->currentText() != QStringLiteral("Devices"))
                failure = QStringLiteral("damaged-files: the dialog offers the groups \"%1\"").arg(group->currentText());
            QTest::keyClicks(Child<QLineEdit>(dlg, "m_devIp"), QStringLiteral("192.0.2.60"));
            Child<QLineEdit>(dlg, "m_devPort")->clear();
            QTest::keyClicks(Child<QLineEdit>(dlg, "m_devPort"), QStringLiteral("34567"));
            QTest::keyClicks(Child<QLineEdit>(dlg, "m_devName"), QStringLiteral("Lobby camera"));
            QTest::keyClicks(Child<QLineEdit>(dlg, "m_userName"), QStringLiteral("admin"));
            QTest::mouseClick(Child<QAbstractButton>(dlg, "m_btnSave"), Qt::LeftButton);
            if (dlg->isVisible()) {
                failure += QStringLiteral("\ndamaged-files: Save left the device dialog open");
                dlg->reject();
            }
        });
        QTest::mouseClick(Child<QAbstractButton>(&page, "m_btnAdd"), Qt::LeftButton);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The two stand-ins and the new camera.
        QTableWidget* table = page.DeviceTable();
        QCOMPARE(table->rowCount(), 3);
        QStringList names;
        for (int row = 0; row < table->rowCount(); ++row)
            names << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
        QCOMPARE(names, (QStringList{QStringLiteral("Lost device 2"), QStringLiteral("Lost device 4 (Hall camera)"),
                                     QStringLiteral("Lobby camera")}));
        const QString data = folder + QStringLiteral("/data.xml");
        QTRY_VERIFY_WITH_TIMEOUT(TestTree::ProgramTree::ReadFile(data).contains("Adress=\"192.0.2.60\""), 10000);
        const QByteArray written = TestTree::ProgramTree::ReadFile(data);
        QVERIFY2(written.contains("OrgName=\"Devices\"") && written.contains("DevName=\"Lobby camera\""),
                 written.constData());
        QCOMPARE(TestTree::ProgramTree::ReadFile(data + QStringLiteral(".bad")), cut[QStringLiteral("data.xml")]);
    }
};

SMALL_DRIVE_TEST_MAIN(TestDialogGallery)
#include "tst_dialog_gallery.moc"
