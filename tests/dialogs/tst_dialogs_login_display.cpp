// The login dialog on a real display over a catalogue of simulated devices:
// the operator types name and password, presses OK, and the store holds the
// user's devices with the simulator's ports. A picture of the dialog is
// saved (into $VANTOR_E2E_OUT/login-dialog when set) and checked.
#include "tests/dialogs/DialogTestUtil.h"

#include "app/LoginDialog.h"
#include "tests/devsim/DevsimProcess.h"
#include "widgets/PictureButton.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QWindow>

using namespace DialogTest;

namespace {

// The ids, password and channel counts are repeated by hand in the test's profile, and the ids are
// the keys for devicePort(), so a change here must be made there too.
const char kScenario[] = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "gate", "kind": "ravn", "name": "Gate", "user": "admin", "password": "pw", "channels": 1},
    {"id": "yard", "kind": "ravn", "name": "Yard", "user": "admin", "password": "pw", "channels": 2}
  ]
})";

// Samples every second pixel both ways, so a 428 x 308 area gives 214 x 154 looks. The area must
// lie inside the image, and an empty one yields 0.
int DistinctColours(const QImage& img, const QRect& area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(img.pixel(x, y));
    return colours.size();
}

} // namespace

class TestLoginDisplay : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_sim.start(kScenario));
    }
    void cleanupTestCase()
    {
        DropServices();
        QVERIFY(m_sim.stop());
    }

    void typedLoginLoadsTheSimulatedDevices()
    {
        TestTree::Profile profile;
        profile.users[0].password = QStringLiteral("display-Pass1");
        profile.loginUser = QString();
        for (const char* id : {"gate", "yard"}) {
            TestTree::Device d;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("pw");
            // Wrapped in QByteArray so that == compares the characters; two bare char pointers
            // would compare addresses.
            d.channels = QByteArray(id) == "yard" ? 2 : 1;
            QVERIFY(d.port > 0);
            profile.devices << d;
        }
        // Declared before the recorder and the dialog, so it is destroyed after both of them.
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        UseTree(tree);
        PromptRecorder prompts;

        LoginDialog dlg;
        dlg.setStyleSheet(QStringLiteral("QDialog#LoginDialog{background-image:url(%1/../Resources/loginDlg_back.png);}")
                              .arg(tree.Bin()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        // Without an active window focusWidget() is null, and the typing below depends on focus.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));

        QTest::mouseClick(dlg.UserCombo()->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(dlg.UserCombo()->lineEdit(), "admin");
        QTest::keyClick(dlg.UserCombo()->lineEdit(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.PasswordEdit()));
        // Typed into whatever holds the focus, not into PasswordEdit() directly, so the Tab order
        // is tested as well.
        QTest::keyClicks(QApplication::focusWidget(), "display-Pass1");
        // The grab below reads the screen, not the widget, so the last keystrokes need time to be
        // painted.
        QTest::qWait(50);

        // The picture before OK: the whole dialog, with its fields.
        QScreen* screen = dlg.windowHandle()->screen();
        const QImage shot = screen->grabWindow(dlg.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // The size is in device pixels, so this expects a scale factor of 1.
        QCOMPARE(shot.size(), QSize(428, 308));
        QVERIFY(DistinctColours(shot, shot.rect()) > 20);
        const QRect fields(dlg.UserCombo()->mapTo(&dlg, QPoint(0, 0)), dlg.UserCombo()->size());
        // A flat field with a border of one colour would give just 2.
        QVERIFY(DistinctColours(shot, fields) > 2); // the typed name is drawn
        const QRect ok(dlg.OkButton()->mapTo(&dlg, QPoint(0, 0)), dlg.OkButton()->size());
        QVERIFY(DistinctColours(shot, ok) > 2);
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT", QDir::tempPath()) + "/login-dialog";
        QDir().mkpath(out);
        // Saved before OK is pressed, so a login that then fails still leaves its picture.
        QVERIFY(shot.save(out + "/login-dialog.png"));

        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        // Polls while events run, so the login may finish some time after the click.
        QTRY_COMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(prompts.Prompts().size(), 0);

        CDataManager* store = CDataManager::Instance();
        QSet<int> ports;
        for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
            ports.insert(d->Port);
            QCOMPARE(QByteArray(d->PassWord), QByteArray("pw"));
            d->Release();
        }
        // Sets ignore the store's order, but a missing port or an extra one fails. The outer
        // parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(ports, (QSet<int>{m_sim.devicePort("gate"), m_sim.devicePort("yard")}));

        // A failed check returns from the function early, so the report is written only once the
        // checks above have passed.
        QJsonObject report;
        report["test"] = "login dialog on a display";
        report["screenshot"] = "login-dialog.png";
        report["devices"] = ports.size();
        QFile f(out + "/report.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(report).toJson());
    }
};

QTEST_MAIN(TestLoginDisplay)
#include "tst_dialogs_login_display.moc"
