// Names and other stored texts shown as typed: a device, tour, user or
// notice text that looks like markup ("<i>Hall</i> 5MP") is drawn with its
// tags and ampersands, never as rich text. One table over the places that
// show such texts, each built alone: the video windows' titles (live and
// alarm grid) and the tool tip of a cut one, the notice bar's rolling
// text, the toast, the prompt box's text and title, the text window, the TV
// wall's monitor caption and screen cell, its page's picked output and the
// remote-channel editor's device list, the backup plan's camera row, the
// tour plan's window row, the download row, the playback search's condition
// line, the user card and the device network dialog's MAC. A plain name is
// the control row.
//
// What a label shows is taken from its picture: it must be the picture of
// a label that takes the expected text as plain text, laid out alike.
#include "tests/dialogs/DialogTestUtil.h"

#include "adapters/common/AdapterInterface.h"
#include "app/MessageDialog.h"
#include "app/TipMessageWidget.h"
#include "app/TipsDlg.h"
#include "core/LogDb.h"
#include "core/XmlUserInfo.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/plans/CameraItem.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/TVWallPage.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/SearchResultFrame.h"
#include "pages/settings/UserInfoWidget.h"
#include "widgets/CtrlTable.h"
#include "widgets/RollingSubtitles.h"

#include <ViewPane.h>

#include <QComboBox>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

#include <cstring>

using namespace DialogTest;

namespace {

const char* const kNames[] = {"Hall 5MP", "<i>Hall</i> 5MP", "<a>&\"' \xd0\xa2\xd1\x83\xd1\x80", "<b>x</b>"};

// The device named kNames[i] has the id 10 + i.
int DeviceOf(const QString& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == QString::fromUtf8(kNames[i]))
            return 10 + i;
    return 0;
}

// Whether the label draws `expected` as it is: its picture against the
// picture of a plain-text label with the same parent, name, style, font,
// alignment, wrapping, margins and size. `why` says what differs.
bool DrawsAsTyped(QLabel* label, const QString& expected, QString& why)
{
    if (!label) {
        why = QStringLiteral("no label");
        return false;
    }
    QLabel reference(label->parentWidget());
    reference.setObjectName(label->objectName());
    reference.setStyleSheet(label->styleSheet());
    if (label->testAttribute(Qt::WA_SetFont))
        reference.setFont(label->font());
    if (label->testAttribute(Qt::WA_SetPalette))
        reference.setPalette(label->palette());
    reference.setAlignment(label->alignment());
    reference.setWordWrap(label->wordWrap());
    reference.setMargin(label->margin());
    reference.setIndent(label->indent());
    reference.setContentsMargins(label->contentsMargins());
    reference.setTextFormat(Qt::PlainText);
    reference.setText(expected);
    reference.setGeometry(label->geometry());
    label->ensurePolished();
    reference.ensurePolished();
    const QImage shown = label->grab().toImage();
    const QImage wanted = reference.grab().toImage();
    bool inked = false;
    for (int y = 0; y < wanted.height() && !inked; ++y)
        for (int x = 1; x < wanted.width() && !inked; ++x)
            inked = wanted.pixel(x, y) != wanted.pixel(0, y);
    if (!inked) {
        why = QStringLiteral("the plain text draws nothing in %1 x %2").arg(wanted.width()).arg(wanted.height());
        return false;
    }
    if (shown != wanted) {
        why = QStringLiteral("the label (text \"%1\") is not drawn as the plain text \"%2\"")
                  .arg(label->text(), expected);
        return false;
    }
    return true;
}

// The text a tool tip shows: the real tip, shown for the widget, read as the
// tip's label reads it (rich text when it looks like it).
QString ShownToolTip(QWidget* widget, const QString& tipText)
{
    QToolTip::showText(widget->mapToGlobal(QPoint(1, 1)), tipText, widget);
    QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = qobject_cast<QLabel*>(w);
    if (!tip)
        return QStringLiteral("(no tip shown)");
    QString text = tip->text();
    if (tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    QToolTip::hideText();
    return text;
}

QString ShownToolTip(QWidget* widget)
{
    return ShownToolTip(widget, widget->toolTip());
}

QLabel* TitleLabelOf(CViewPane& grid, int window)
{
    auto* surface = static_cast<QWidget*>(grid.GetHWND(window));
    QWidget* frame = surface ? surface->parentWidget()->parentWidget() : nullptr;
    QWidget* bar = frame ? frame->findChild<QWidget*>(QStringLiteral("TitleWidget")) : nullptr;
    return bar ? bar->findChild<QLabel*>() : nullptr;
}

void PutText(char* field, size_t size, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), size_t(qMin(bytes.size(), int(size) - 1)));
}

} // namespace

class TestShownNames : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;

private slots:
    void initTestCase()
    {
        TestTree::Profile profile;
        profile.users.first().password = QStringLiteral("adminPw1");
        for (const char* name : kNames) {
            TestTree::Device d;
            d.name = QString::fromUtf8(name);
            d.port = 30001 + profile.devices.size();
            profile.devices << d;
        }
        UseSignedInTree(m_tree, profile);
    }
    void cleanupTestCase() { DropServices(); }

    void shownAsTyped_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("name");
        const char* const places[] = {
            "live window title", "alarm window title", "notice bar",        "toast",
            "prompt box",        "text window",        "TV wall monitor",   "TV wall page",
            "backup camera row", "tour window row",    "download row",      "search condition",
            "user card",         "device network MAC"};
        for (const char* place : places)
            for (const char* name : kNames)
                QTest::addRow("%s: %s", place, name) << QString::fromLatin1(place) << QString::fromUtf8(name);
    }
    void shownAsTyped()
    {
        QFETCH(QString, place);
        QFETCH(QString, name);
        QString why;
        auto shows = [&](QLabel* l, const QString& expected) { return DrawsAsTyped(l, expected, why); };

        if (place == "live window title" || place == "alarm window title") {
            // The title as the window shows it; then one too long for the
            // window, cut, and whole in its tool tip.
            CViewPane grid(nullptr, place.startsWith("live") ? WND_MONITOR : WND_ALARM, 4);
            grid.SetShowWndNo(4);
            grid.resize(1200, 900);
            grid.show();
            QVERIFY(QTest::qWaitForWindowExposed(&grid));
            QLabel* title = TitleLabelOf(grid, 0);
            const QString text = name + QStringLiteral(":Channel 1");
            grid.SetTitle(0, text);
            QVERIFY2(shows(title, text), qPrintable(why));
            const QString longText = name + QStringLiteral(" ") + QString(200, QLatin1Char('w'));
            grid.SetTitle(0, longText);
            QVERIFY2(title->text() != longText, "the long title is cut");
            QCOMPARE(ShownToolTip(title), longText);
        } else if (place == "notice bar") {
            CAlarmNoticeBar bar;
            bar.resize(1000, 25);
            bar.show();
            const int64_t now = QDateTime::currentSecsSinceEpoch();
            const int id = CAppContext::Instance()->PostAlarmNotice(0, 0, 10, now, false);
            const QString text = Tr("Tip.Add new monitor task") + QLatin1Char('[') + name + QLatin1Char(']');
            bar.slot_InsertOneOperatetoTalbe(id, text);
            bar.slot_nextItem();
            QVERIFY2(shows(bar.Rolling()->m_pLabel, text), qPrintable(why));
        } else if (place == "toast") {
            CTipMessageWidget::SetManualTicks(true);
            auto* toast = new CTipMessageWidget;
            toast->SetText(name);
            const QString shown = toast->TextEdit()->document()->toPlainText();
            const QTextFragment first = toast->TextEdit()->document()->begin().begin().fragment();
            const bool underlined = first.charFormat().fontUnderline();
            toast->slot_Closewindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            CTipMessageWidget::SetManualTicks(false);
            QCOMPARE(shown, name);
            QVERIFY2(underlined, "the notice is drawn like a link");
        } else if (place == "prompt box") {
            TipsDlg box;
            const QString text = QStringLiteral("Delete the device %1?").arg(name);
            WhenModal([&](QWidget*) {
                QString failure;
                if (!DrawsAsTyped(box.findChild<QLabel*>(QStringLiteral("m_Tips")), text, failure))
                    why = QStringLiteral("text: ") + failure;
                else if (!DrawsAsTyped(box.findChild<QWidget*>(QStringLiteral("titlebar"))->findChild<QLabel*>(), name,
                                       failure))
                    why = QStringLiteral("title: ") + failure;
                box.OkButton()->click();
            });
            QCOMPARE(box.ShowTips(text, name, true, 0), 1);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        } else if (place == "text window") {
            CMessageDialog box;
            box.show();
            box.SetText(name);
            QVERIFY2(shows(box.findChild<QLabel*>(QStringLiteral("m_labelText")), name), qPrintable(why));
        } else if (place == "TV wall page") {
            // The picked output's line and the remote-channel editor's device
            // list (the whole name in its tool tip).
            PromptRecorder prompts;
            const int id = DeviceOf(name);
            CDataManager::Instance()->EditDevice(id, [](DEVICE_INFO& d) { d.LoginHandle = 1; });
            CTVWallPage page;
            page.resize(1000, 600);
            page.show();
            page.changeEditMode(TOUR_CONFIG_MODE);
            page.changeFocusedChannel(id, 1);
            CDataManager::Instance()->EditDevice(id, [](DEVICE_INFO& d) { d.LoginHandle = 0; });
            QVERIFY2(shows(page.findChild<QLabel*>(QStringLiteral("m_lbtagetChannel")),
                           QStringLiteral("%1:%2 %3%4").arg(Tr("Device"), name, Tr("Channel")).arg(2)),
                     qPrintable(why));
            auto* devices = page.findChild<QComboBox*>(QStringLiteral("m_cbRmDev"));
            QVERIFY(devices);
            const int row = devices->findText(name);
            QVERIFY(row > 0);
            QCOMPARE(ShownToolTip(devices, devices->itemData(row, Qt::ToolTipRole).toString()), name);
        } else if (place == "TV wall monitor") {
            CGridPanelItem monitor(nullptr);
            monitor.resize(400, 300);
            monitor.show();
            monitor.SetDeviceText(ulong(DeviceOf(name)));
            QVERIFY2(shows(monitor.findChild<QLabel*>(QStringLiteral("monitorTitle")), name), qPrintable(why));
            monitor.SetCellText(name, 0);
            QVERIFY2(shows(monitor.findChild<QLabel*>(QStringLiteral("cell0")), name), qPrintable(why));
        } else if (place == "backup camera row") {
            CCameraItem row(nullptr, nullptr);
            row.resize(400, 30);
            row.show();
            row.SetName(name);
            QVERIFY2(shows(row.findChild<QLabel*>(QStringLiteral("name")), name), qPrintable(why));
            QCOMPARE(ShownToolTip(&row), name);
        } else if (place == "tour window row") {
            CMyTableItem row;
            row.resize(600, 100);
            row.MakeCells(2);
            row.SetTexts({QStringLiteral("10"), name});
            row.SetDetailTexts({name, QStringLiteral("127.0.0.1"), QStringLiteral("30001")});
            row.SetOpen(true);
            row.show();
            QVERIFY2(shows(row.DetailTitle(), name), qPrintable(why));
            QList<QLabel*> values;
            for (QLabel* l : row.DetailPart()->findChildren<QLabel*>())
                if (l != row.DetailTitle() && l->text() == name)
                    values << l;
            QCOMPARE(values.size(), 1);
            QVERIFY2(shows(values.first(), name), qPrintable(why));
        } else if (place == "download row") {
            CDownloadListItem row;
            row.resize(600, 40);
            row.show();
            row.SetCamera(name + QStringLiteral(":1"));
            QVERIFY2(shows(row.findChild<QLabel*>(QStringLiteral("m_lbCamera")), name + QStringLiteral(":1")),
                     qPrintable(why));
        } else if (place == "search condition") {
            CSearchResultFrame frame;
            frame.resize(600, 400);
            frame.show();
            frame.slot_onSearched(DeviceOf(name), 0, QStringLiteral("2024-01-02"), 0);
            QVERIFY2(shows(frame.findChild<QLabel*>(QStringLiteral("m_lbChannel")), name + QStringLiteral(":1")),
                     qPrintable(why));
        } else if (place == "user card") {
            CUserInfoXml record;
            PutText(record.UserName, sizeof record.UserName, name);
            PutText(record.UserPhone, sizeof record.UserPhone, name);
            record.UserType = USER_TYPE_MANAGER;
            CUserInfoWidget card(true);
            card.resize(600, 400);
            card.show();
            card.SetUserInfo(record);
            card.UpdateView();
            QVERIFY2(shows(card.findChild<QLabel*>(QStringLiteral("m_lbUserName")), name), qPrintable(why));
            QVERIFY2(shows(card.findChild<QLabel*>(QStringLiteral("m_lbPhone")), name), qPrintable(why));
        } else if (place == "device network MAC") {
            SearchResultRecord r;
            std::memset(&r, 0, sizeof r);
            PutText(r.address, sizeof r.address, QStringLiteral("127.0.0.1"));
            PutText(r.mac, sizeof r.mac, name);
            r.port = 30001;
            CChangeDeviceNetWidget dialog;
            dialog.show();
            dialog.SetSearchResult(&r);
            QVERIFY2(shows(dialog.findChild<QLabel*>(QStringLiteral("m_lbMACinfo")), name), qPrintable(why));
        } else {
            QFAIL("unknown place");
        }
    }
};

QTEST_MAIN(TestShownNames)
#include "tst_dialogs_names.moc"
