// A name is one line. Every one-line name field (a group, a video group, a
// device, a tour, a map picture, a preset, a wall's remote channel) takes a
// name pasted with line breaks or tabs as one line, each run of them a space
// and none at the ends, and says so at the field; a name the page sets (an
// older file's) stays as it is held. Names an older file kept with them are
// drawn on one line where names are shown (a table, a tour list entry, the
// notice bar), and a cell cut by its width or by its lines shows its whole
// text in the tool tip. Names stored with them (data.xml, the tours' file,
// the map file) show on one line, whole, in every other place that draws
// them: the alarm source's device list, the playback results' channel, the
// download list's rows, the map's hot points and links, the device's and
// the tour's name fields (saved back unchanged as they are held).
#include "tests/common/FieldEntry.h"
#include "tests/common/ToolTips.h"
#include "tests/dialogs/DialogTestUtil.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XmlHelpers.h"
#include "core/XmlMonitorScheme.h"
#include "logic/PlaybackHandle.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/emap/MapFile.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapView.h"
#include "pages/live/LiveGrid.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/SearchResultFrame.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "pages/shell/AlarmVideoGrid.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/devices/DeviceInfoPage.h"
#include "pages/devices/GroupAddDialog.h"
#include "pages/devices/VideoGroupAddDialog.h"
#include "pages/emap/EditMapSources.h"
#include "pages/live/ptz/PtzFunctionSetWidget.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/TVWallPage.h"
#include "widgets/CutTextTips.h"
#include "widgets/MyToolButton.h"
#include "widgets/RollingSubtitles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QGraphicsScene>
#include <QStyleOptionGraphicsItem>
#include <QPainter>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolTip>

#include <tinyxml.h>

#include <functional>
#include <memory>

using namespace DialogTest;

namespace {

// A name field's window, built alone, and the field in it.
struct NameField {
    std::unique_ptr<QWidget> window;
    QLineEdit* edit = nullptr;
};

NameField Build(const QString& kind)
{
    NameField f;
    const auto child = [&f](const char* name) { return f.window->findChild<QLineEdit*>(QLatin1String(name)); };
    if (kind == "group") {
        f.window.reset(new CGroupAddDialog);
        f.edit = child("m_edGroupName");
    } else if (kind == "video group") {
        f.window.reset(new CVideoGroupAddDialog);
        auto* combo = f.window->findChild<QComboBox*>(QStringLiteral("m_cmb"));
        f.edit = combo ? combo->lineEdit() : nullptr;
    } else if (kind == "device") {
        f.window.reset(new DeviceInfoPage);
        f.edit = child("m_devName");
    } else if (kind == "tour") {
        f.window.reset(new CMonitorPlanWidget);
        f.window->setEnabled(true);
        f.edit = child("TaskNameEdit");
    } else if (kind == "map picture") {
        f.window.reset(new CEditMapSources);
        f.edit = child("mapName");
    } else if (kind == "preset") {
        f.window.reset(new CPtzFunctionSetWidget);
        f.edit = child("m_editName");
    } else if (kind == "wall remote channel") {
        f.window.reset(new CTVWallPage);
        f.edit = child("m_leCfgName");
    }
    if (f.edit) {
        f.window->show();
        f.edit->setEnabled(true);
        f.edit->setReadOnly(false);
        // The field is shown (a note is said at a shown field only).
        for (QWidget* w = f.edit; w && w != f.window.get(); w = w->parentWidget())
            w->show();
        f.edit->clear();
    }
    return f;
}

const char* const kFields[] = {"group", "video group", "device", "tour", "map picture", "preset", "wall remote channel"};

// A window's picture.
QImage Picture(QWidget* w)
{
    w->ensurePolished();
    return w->grab().toImage();
}

// A table of one cell of the text, in a column of the width.
std::unique_ptr<QTableWidget> Table(const QString& text, int width)
{
    std::unique_ptr<QTableWidget> t(new QTableWidget(1, 1));
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setColumnWidth(0, width);
    t->setItem(0, 0, new QTableWidgetItem(text));
    t->resize(width + 40, 80);
    t->show();
    return t;
}

// Names stored with a line break or a tab, each beside a device named with
// its one-line form: the place that shows the first draws it as the second.
constexpr int kHallBroken = 20;   // "Hall camera\n5MP"
constexpr int kGateTabbed = 21;   // "Gate\tcamera"
constexpr int kHallPlain = 22;    // "Hall camera 5MP"
constexpr int kGatePlain = 23;    // "Gate camera"

// What a place shows of a stored name: the text and the widget drawing it.
struct Shown {
    QString text;
    QImage picture;
};

// The title of the video window holding a grid's surface.
QLabel* TitleOf(QWidget* surface)
{
    QWidget* frame = surface;
    while (frame && frame->objectName() != QLatin1String("CVideoWidget"))
        frame = frame->parentWidget();
    QWidget* strip = frame ? frame->findChild<QWidget*>(QStringLiteral("TitleWidget")) : nullptr;
    return strip ? strip->findChild<QLabel*>() : nullptr;
}

// A hot point's label drawn alone.
QImage LabelPicture(CMapLabelItem* item)
{
    const QRectF box = item->boundingRect();
    QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-box.topLeft());
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    return image;
}

// Draws a cell's text with its line breaks, as a view's own delegate may.
class LinesDelegate : public QItemDelegate
{
public:
    using QItemDelegate::QItemDelegate;
};

} // namespace

class TestOneLineNames : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;

private slots:
    void initTestCase()
    {
        TestTree::Profile profile;
        profile.users.first().password = QStringLiteral("adminPw1");
        TestTree::Device d;
        d.name = QStringLiteral("Hall");
        d.port = 30001;
        profile.devices << d;
        const QPair<int, QString> stored[] = {{kHallBroken, QStringLiteral("Hall camera\n5MP")},
                                              {kGateTabbed, QStringLiteral("Gate\tcamera")},
                                              {kHallPlain, QStringLiteral("Hall camera 5MP")},
                                              {kGatePlain, QStringLiteral("Gate camera")}};
        for (const auto& named : stored) {
            TestTree::Device n;
            n.id = named.first;
            n.name = named.second;
            n.port = 30001;
            profile.devices << n;
        }
        profile.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"2\">"
                                "<Task id=\"1\" name=\"Morning\ttour\" windows=\"1\"><Window wndNO=\"1\">"
                                "<Channel id=\"22\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" />"
                                "</Window></Task>"
                                "<Task id=\"2\" name=\"Morning tour\" windows=\"1\"><Window wndNO=\"1\">"
                                "<Channel id=\"22\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" />"
                                "</Window></Task></Tasks></MonitorScheme>\n";
        UseSignedInTree(m_tree, profile);
        CCutTextTips::Install();
    }
    void cleanupTestCase() { DropServices(); }

    // Pasted into each name field: the name on one line, and the note.
    void pastedNameTakenOnOneLine_data()
    {
        QTest::addColumn<QString>("field");
        for (const char* field : kFields)
            QTest::newRow(field) << QString::fromLatin1(field);
    }
    void pastedNameTakenOnOneLine()
    {
        QFETCH(QString, field);
        NameField f = Build(field);
        QVERIFY2(f.edit, "the field is there");
        EnterText(f.edit, QStringLiteral("Hall\r\ncam\t5\n"), true);
        const QString wrong = FieldAndNote(f.edit, QStringLiteral("Hall cam 5"), Tr("Dev.A name is one line"));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // A plain name typed after it is taken as typed, with no note.
        f.edit->end(false);
        EnterText(f.edit, QStringLiteral(" east"), false);
        const QString plain = FieldAndNote(f.edit, QStringLiteral("Hall cam 5 east"), QString());
        QVERIFY2(plain.isEmpty(), qPrintable(plain));
    }

    // What a paste becomes, where it lands, in one field.
    void pasteVariants_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("tabs and a line feed") << "" << 0 << "Gate\tyard\neast" << "Gate yard east";
        QTest::newRow("ends dropped") << "" << 0 << "\n\t Gate \r\n" << " Gate ";
        QTest::newRow("separators") << "" << 0 << QStringLiteral("A\u2028B\u2029C\u0085D") << "A B C D";
        QTest::newRow("into the middle") << "Gate" << 2 << "\nX\n" << "Ga X te";
        QTest::newRow("nothing but breaks") << "Gate" << 4 << "\n\n" << "Gate";
    }
    void pasteVariants()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        NameField f = Build(QStringLiteral("group"));
        QVERIFY(f.edit);
        f.edit->setText(before);
        f.edit->setCursorPosition(cursor);
        EnterText(f.edit, pasted, true);
        QCOMPARE(f.edit->text(), kept);
        QVERIFY(CFieldNote::Current() && CFieldNote::Current()->Field() == f.edit);
        QCOMPARE(CFieldNote::Current()->text(), Tr("Dev.A name is one line"));
    }

    // A name the page shows from its file stays as it is held (a tour is
    // named by it elsewhere), with no note.
    void storedNameKeptAsHeld()
    {
        NameField f = Build(QStringLiteral("tour"));
        QVERIFY(f.edit);
        CFieldNote::HideNote();
        f.edit->setText(QStringLiteral("Old\ntour"));
        QCOMPARE(f.edit->text(), QStringLiteral("Old\ntour"));
        QVERIFY(!CFieldNote::Current());
    }

    // A table cell draws a name with breaks on one line, as the same name
    // with spaces; cut by its column, its tip shows it whole, on one line.
    void tableCellOnOneLine()
    {
        const QString stored = QStringLiteral("Gate camera\nyard\teast wing");
        const QString oneLine = QStringLiteral("Gate camera yard east wing");
        auto shown = Table(stored, 400);
        auto plain = Table(oneLine, 400);
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()) && QTest::qWaitForWindowExposed(plain.get()));
        QVERIFY2(Picture(shown->viewport()) == Picture(plain->viewport()), "drawn as the name on one line");
        shown->setColumnWidth(0, 60);
        const QModelIndex cell = shown->model()->index(0, 0);
        QVERIFY(CCutTextTips::IsCut(shown.get(), cell));
        QCOMPARE(ToolTips::Ask(shown->viewport(), shown->visualRect(cell).center()), oneLine);
        // Wide enough: no tip.
        shown->setColumnWidth(0, 400);
        QCOMPARE(ToolTips::Ask(shown->viewport(), shown->visualRect(cell).center()), QString());
    }

    // A view with a delegate of its own that draws the lines: a cell whose
    // height holds one of three lines is cut, and its tip shows them all;
    // one line that fits is not.
    void cellCutByLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("three lines") << "A1\nB2\nC3" << "A1\nB2\nC3";
        QTest::newRow("one line") << "A1" << "";
    }
    void cellCutByLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        auto t = Table(text, 200);
        t->setItemDelegate(new LinesDelegate(t.get()));
        t->setRowHeight(0, t->fontMetrics().height() + 4);
        QVERIFY(QTest::qWaitForWindowExposed(t.get()));
        const QModelIndex cell = t->model()->index(0, 0);
        QCOMPARE(ToolTips::Ask(t->viewport(), t->visualRect(cell).center()), tip);
    }

    // The tour list's entry draws a name with breaks on one line; cut, its
    // tip shows it whole on one line.
    void listEntryOnOneLine()
    {
        CMyToolButton shown(QStringLiteral("Morning\ntour\tA"), nullptr);
        CMyToolButton plain(QStringLiteral("Morning tour A"), nullptr);
        for (CMyToolButton* b : {&shown, &plain}) {
            b->resize(300, 30);
            b->show();
            QVERIFY(QTest::qWaitForWindowExposed(b));
        }
        QVERIFY2(Picture(&shown) == Picture(&plain), "drawn as the name on one line");
        shown.resize(60, 30);
        QCOMPARE(ToolTips::Ask(&shown, QPoint(30, 15)), QStringLiteral("Morning tour A"));
    }

    // The notice bar rolls a notice naming such a tour on one line.
    void noticeBarOnOneLine()
    {
        CAlarmNoticeBar bar;
        bar.resize(1000, 25);
        bar.show();
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        const int id = CAppContext::Instance()->PostAlarmNotice(0, 0, 10, now, false);
        bar.slot_InsertOneOperatetoTalbe(id, QStringLiteral("Tour added [Morning\ntour\tA]"));
        bar.slot_nextItem();
        QLabel* label = bar.Rolling()->m_pLabel;
        QCOMPARE(label->text(), QStringLiteral("Tour added [Morning tour A]"));
        QVERIFY(label->height() < 2 * label->fontMetrics().lineSpacing());
    }

    // A name stored with a line break or a tab shows on one line, whole, in
    // each place that draws it, drawn as the same name stored on one line.
    void storedNameDrawnOnOneLine_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("plain");
        QTest::addColumn<QString>("shown");
        const char* const places[] = {"alarm source device", "playback channel", "download row", "map hot point",
                                      "alarm video title", "device name field"};
        for (const char* place : places) {
            QTest::newRow(qPrintable(QStringLiteral("%1, line break").arg(QLatin1String(place))))
                << QString::fromLatin1(place) << kHallBroken << kHallPlain << QStringLiteral("Hall camera 5MP");
            QTest::newRow(qPrintable(QStringLiteral("%1, tab").arg(QLatin1String(place))))
                << QString::fromLatin1(place) << kGateTabbed << kGatePlain << QStringLiteral("Gate camera");
        }
    }
    void storedNameDrawnOnOneLine()
    {
        QFETCH(QString, place);
        QFETCH(int, stored);
        QFETCH(int, plain);
        QFETCH(QString, shown);
        // The names came from data.xml as the file holds them.
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(stored, dev));
        QVERIFY2(QString::fromUtf8(dev.DevName).contains(QRegularExpression(QStringLiteral("[\t\n]"))),
                 "the stored name keeps its break");
        const Shown a = ShowIn(place, stored);
        const Shown b = ShowIn(place, plain);
        QVERIFY2(!a.picture.isNull() && !b.picture.isNull(), "the place draws the name");
        QVERIFY2(a.text.contains(shown), qPrintable(QStringLiteral("shows \"%1\"").arg(a.text)));
        QCOMPARE(a.text, b.text);
        QVERIFY2(a.picture == b.picture, "drawn as the name on one line");
    }

    // A name field shows a stored name on one line, a tab as a space; saved
    // unchanged, the record keeps the name as it is held.
    void storedNameFieldSavedAsHeld()
    {
        // The device's Modify.
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(kGateTabbed, dev));
        DEVICE_INFO saved;
        saved.Clear();
        DevicePagePorts ports;
        ports.editDevice = [&saved](DEVICE_INFO d) {
            saved.Assign(d);
            return 0;
        };
        {
            DeviceInfoPage page(nullptr, ports);
            page.SetupDialog(0, &dev, false);
            page.show();
            auto* name = page.findChild<QLineEdit*>(QStringLiteral("m_devName"));
            QVERIFY(name);
            QCOMPARE(name->text(), QStringLiteral("Gate camera"));
            page.onOkClicked();
        }
        QCOMPARE(QString::fromUtf8(saved.DevName), QStringLiteral("Gate\tcamera"));
        // The tour's name: shown on one line, drawn as the one-line name, and
        // saved unchanged into the tours' file as it was held.
        XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
        QVERIFY(scheme && scheme->FindTask(1) && scheme->FindTask(2));
        QCOMPARE(QByteArray(scheme->FindTask(1)->GetName()), QByteArray("Morning\ttour"));
        CMonitorPlanWidget tabbed;
        CMonitorPlanWidget plainTour;
        // The tours' page hands the editor a copy of the task.
        std::unique_ptr<XMLTask> tabbedTask(scheme->FindTask(1)->Clone());
        std::unique_ptr<XMLTask> plainTask(scheme->FindTask(2)->Clone());
        tabbed.LoadTask(false, tabbedTask.get());
        plainTour.LoadTask(false, plainTask.get());
        QLineEdit* tabbedName = tabbed.NameEdit();
        QLineEdit* plainName = plainTour.NameEdit();
        for (CMonitorPlanWidget* w : {&tabbed, &plainTour}) {
            w->resize(800, 600);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        QCOMPARE(tabbedName->text(), QStringLiteral("Morning tour"));
        QVERIFY2(Picture(tabbedName) == Picture(plainName), "the tab shows as a space");
        QVERIFY(tabbed.SaveCurrent());
        QCOMPARE(QByteArray(scheme->FindTask(1)->GetName()), QByteArray("Morning\ttour"));
        TiXmlDocument file;
        QVERIFY(file.LoadFile(QFile::encodeName(m_tree.UserDir(QStringLiteral("admin")) + "/MonitorScheme.xml").constData()));
        bool found = false;
        for (const TiXmlElement* t = file.RootElement()->FirstChildElement("Tasks")->FirstChildElement("Task"); t;
             t = t->NextSiblingElement("Task"))
            found = found || QByteArray(t->Attribute("name")) == QByteArray("Morning\ttour");
        QVERIFY2(found, "the file keeps the name as it was held");
    }

    // The video group dialog lists a group stored with a tab on one line;
    // chosen from the list, the channel goes into that group, named as held.
    void storedVideoGroupChosenAsHeld()
    {
        ORG_INFO group;
        group.OrgID = 1;
        group.ID = 0;
        group.TreeItem = 0;
        group.OrgType = ORG_TYPE_VIDEO_GROUP;
        DEVICE_INFO::SetText(group.OrgName, "Yard\tnight");
        QVERIFY(CDataManager::Instance()->AddGroup(group) > 0);
        CVideoGroupAddDialog dialog;
        dialog.show();
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("m_cmb"));
        QVERIFY(combo);
        const int row = combo->findText(QStringLiteral("Yard night"));
        QVERIFY2(row >= 0, "listed on one line");
        combo->setCurrentIndex(row);
        QCOMPARE(combo->currentText(), QStringLiteral("Yard night"));
        auto* ok = dialog.findChild<QAbstractButton*>(QStringLiteral("m_btnOK"));
        QVERIFY(ok);
        ok->click();
        QCOMPARE(dialog.GroupName, QStringLiteral("Yard\tnight"));
    }

private:
    // The place built alone for the device's name, and what it shows.
    Shown ShowIn(const QString& place, int device)
    {
        Shown out;
        const auto grab = [&out](QWidget* w, const QString& text) {
            out.text = text;
            out.picture = Picture(w);
        };
        if (place == "alarm source device") {
            CAddAlarmSourceDlg dlg;
            dlg.show();
            auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("m_cmbDevice"));
            if (!combo)
                return out;
            combo->setCurrentIndex(combo->findData(qlonglong(device)));
            combo->resize(260, combo->height());
            grab(combo, combo->currentText());
        } else if (place == "playback channel") {
            CSearchResultFrame frame;
            frame.show();
            frame.slot_onSearched(device, 0, QStringLiteral("2026-01-05"), 0);
            auto* label = frame.findChild<QLabel*>(QStringLiteral("m_lbChannel"));
            if (!label)
                return out;
            label->setFixedSize(260, label->height());
            grab(label, frame.ChannelText());
        } else if (place == "download row") {
            // A playback handle of its own, gone with the list.
            CPlaybackHandle handle(CAppContext::Instance());
            DownloadListPorts ports;
            ports.handle = &handle;
            CDownloadList list(nullptr, ports);
            list.resize(400, 300);
            list.show();
            auto* task = new DownloadTask;
            task->byFile = 1;
            task->kind = DOWNLOAD_RECORD_FILES;
            task->deviceId = device;
            RecordFileInfo file{};
            file.deviceId = device;
            file.startTime = 1767600000;
            file.endTime = 1767600600;
            task->files.push_back(file);
            list.AddTask(task);
            CDownloadListItem* row = list.Row(0);
            auto* label = row ? row->findChild<QLabel*>(QStringLiteral("m_lbCamera")) : nullptr;
            if (!label)
                return out;
            label->setFixedSize(260, label->height());
            grab(label, label->text());
        } else if (place == "map hot point") {
            TiXmlElement element("IDEV");
            element.SetAttribute("id", device);
            element.SetAttribute("channel", 0);
            element.SetAttribute("channelType", 1);
            CMapLabelItem label(&element, false);
            out.text = label.Text();
            out.picture = LabelPicture(&label);
        } else if (place == "alarm video title") {
            // The pop-up's own grid, as the main window gives it.
            AlarmVideoPorts ports;
            ports.makeGrid = [](QWidget* parent) { return LiveGrids::MakeAlarmGrid(parent); };
            CAlarmVideoDlg::InstallPorts(ports);
            CAlarmVideoDlg dlg;
            CAlarmVideoDlg::InstallPorts(AlarmVideoPorts());
            dlg.resize(800, 600);
            dlg.show();
            dlg.slot_SetWindTitle(0, 1, CDataManager::Instance()->ChannelTitle(device, 0));
            QLabel* title = dlg.Grid() ? TitleOf(dlg.Grid()->Surface(0)) : nullptr;
            if (!title)
                return out;
            grab(title, title->text());
        } else if (place == "device name field") {
            DEVICE_INFO dev;
            if (!CDataManager::Instance()->CopyDevice(device, dev))
                return out;
            DeviceInfoPage page;
            page.SetupDialog(0, &dev, false);
            page.show();
            auto* name = page.findChild<QLineEdit*>(QStringLiteral("m_devName"));
            if (!name)
                return out;
            name->setFixedSize(260, name->height());
            grab(name, name->text());
        }
        return out;
    }
};

QTEST_MAIN(TestOneLineNames)
#include "tst_dialogs_oneline.moc"
