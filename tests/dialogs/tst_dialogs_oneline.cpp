// A name is one line. Every one-line name field (a group, a video group, a
// device, a tour, a map picture, a preset, a wall's remote channel) takes a
// name pasted with line breaks or tabs as one line, each run of them a space
// and none at the ends, and says so at the field; a name the page sets (an
// older file's) stays as it is held. Names an older file kept with them are
// drawn on one line where names are shown (a table, a tour list entry, the
// notice bar), and a cell cut by its width or by its lines shows its whole
// text in the tool tip.
#include "tests/common/FieldEntry.h"
#include "tests/common/ToolTips.h"
#include "tests/dialogs/DialogTestUtil.h"

#include "core/AppContext.h"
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

#include <QComboBox>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolTip>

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

// The tip asked at a point once the tip asked before has gone (a hidden tip
// fades out over a moment).
QString AskTip(QWidget* w, QPoint at)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
        return QStringLiteral("(an earlier tip stays)");
    return ToolTips::Ask(w, at);
}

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
        QCOMPARE(AskTip(shown->viewport(), shown->visualRect(cell).center()), oneLine);
        // Wide enough: no tip.
        shown->setColumnWidth(0, 400);
        QCOMPARE(AskTip(shown->viewport(), shown->visualRect(cell).center()), QString());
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
        QCOMPARE(AskTip(t->viewport(), t->visualRect(cell).center()), tip);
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
        QCOMPARE(AskTip(&shown, QPoint(30, 15)), QStringLiteral("Morning tour A"));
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
};

QTEST_MAIN(TestOneLineNames)
#include "tst_dialogs_oneline.moc"
