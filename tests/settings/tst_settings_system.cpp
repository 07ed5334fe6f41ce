// The system settings page on real stores: what missing keys show and what
// the first OK stores, the two questions, the language undone, the weekday
// bits, the start with the desktop session (a per-user entry), the bound of
// the minimum free space, a save that fails.
#include "tests/common/SmallDrive.h"
#include "tests/settings/SettingsTestUtil.h"

#include "core/Conversion.h"
#include "core/FileCause.h"
#include "core/OperationLogNotice.h"
#include "core/StorageIndex.h"
#include "pages/settings/SystemManagePage.h"
#include "platform/AutoStart.h"
#include "platform/DiskSpace.h"

#include "ui_SystemManagePage.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using SettingsTest::Fixture;
using SettingsTest::Tr;

namespace {

// Volumes by the first folder of a path: /big 2000 GiB, /small 512 MiB,
// anything else (and /missing) cannot be asked.
bool FakeVolumes(const QString& path, VolumeSpace& space)
{
    const quint64 gib = 1024ull * 1024 * 1024;
    if (path.startsWith(QLatin1String("/big"))) {
        space.mountPoint = QStringLiteral("/big");
        space.totalBytes = 2000 * gib;
        space.availableBytes = space.totalBytes;
        return true;
    }
    if (path.startsWith(QLatin1String("/small"))) {
        space.mountPoint = QStringLiteral("/small");
        space.totalBytes = gib / 2;
        space.availableBytes = space.totalBytes;
        return true;
    }
    return false;
}

QVariant UserValue(Fixture& fx, const char* key)
{
    QSettings ini(fx.tree.UserDir("admin") + "/Config.ini", QSettings::IniFormat);
    return ini.value(QLatin1String(key));
}

QVariant GlobalValue(Fixture& fx, const char* key)
{
    QSettings ini(fx.tree.GlobalConfig(), QSettings::IniFormat);
    return ini.value(QLatin1String(key));
}

// A folder field's text before and after its button chose `folder` (the
// file chooser answers it); empty texts when the page has no such field.
QPair<QString, QString> ChooseFolder(Fixture& fx, QWidget& page, const QString& field, const QString& button,
                                     const QString& folder)
{
    auto* edit = page.findChild<QLineEdit*>(field);
    if (!edit)
        return {};
    const QString before = edit->text();
    fx.choose = [folder](const FileChoiceRequest&) { return folder; };
    QTest::mouseClick(page.findChild<QAbstractButton*>(button), Qt::LeftButton);
    return {before, edit->text()};
}

// A language of the test's own beside English.
bool AddTestish(TestTree::ProgramTree& tree)
{
    return tree.CopyLanguages()
           && TestTree::ProgramTree::WriteFile(tree.Root() + "/Language/Testish.ini",
                                               "[Info]\nLanguage=Testish\nAuthor=tests\n\n[String]\n"
                                               "System.Prompt=Testish prompt\n");
}

// Storage settings as the first OK stores them: no backup question.
TestTree::Profile SettledProfile()
{
    TestTree::Profile p;
    p.userSettings.insert("Storage/MiniLimitSpace", 1024);
    p.userSettings.insert("Storage/HandlePackInterval", 5);
    p.userSettings.insert("Storage/TimePackInterval", 5);
    return p;
}

} // namespace

// Stands for the main window: the page wires its backup requests to this
// slot of its parent.
class BackupOwner : public QWidget
{
    Q_OBJECT
public:
    QList<int> commands;
public slots:
    void slot_SendBackUpProgress(int command) { commands << command; }
};

class TestSettingsSystem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_xdg;

private slots:
    void initTestCase()
    {
        QVERIFY(m_xdg.isValid());
        qputenv("XDG_CONFIG_HOME", m_xdg.path().toUtf8());
        SetVolumeQueryFunction(FakeVolumes);
    }
    void cleanupTestCase() { SetVolumeQueryFunction(VolumeQueryFunction()); }

    // Missing keys show 1/30/5/10/10 (the manual file length as the 30
    // minutes the recorder splits at). The first OK stores what the controls
    // show where the stored value means the same (the log keeping, the
    // split-screen count) and keeps the stored value where the control can
    // only show it rounded or raised to its range (a minimum free space of
    // 1 MiB shows as 1 GiB, a missing backup file length as 5 minutes) or
    // shows what it stands for (a missing manual length as 30): it asks
    // nothing, as nothing was changed; a second OK neither.
    void missingKeysAndTheFirstOk()
    {
        Fixture fx;
        TestTree::Profile p;
        p.userSettings.insert("Storage/HandleRecordPath", "/big/rec");
        QVERIFY(fx.Start(p));
        BackupOwner owner;
        auto* page = new CSystemManagePage(&owner, fx.Ports());
        owner.show();
        Ui::CSystemManagePage* f = page->Form();
        QCOMPARE(f->m_spbMiniLimitSpace->value(), 1);
        QCOMPARE(f->m_spbMiniLimitSpace->maximum(), 2000);
        QCOMPARE(f->m_spbHandPackInterval->value(), 30);
        QCOMPARE(f->m_spTimePackInterval->value(), 5);
        QCOMPARE(f->m_spbAlarmLogSV->value(), 10);
        QCOMPARE(f->m_spbSysLogSV->value(), 10);
        QCOMPARE(f->m_spbDlgWndCount->value(), 1);
        // Never-shown server rows: address and port; the P2P key never.
        QCOMPARE(f->m_leVVP2PServerAddr->text(), QStringLiteral(VANTOR_DEFAULT_P2P_SERVER ":%1").arg(VANTOR_DEFAULT_P2P_PORT));
        QVERIFY(f->m_leVVP2Pkey->text().isEmpty());
        QVERIFY(f->m_rowVVKey->isHidden());

        for (int ok = 0; ok < 2; ++ok) {
            f->m_btnOK->click();
            QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
            QCOMPARE(owner.commands, QList<int>());
            QCOMPARE(UserValue(fx, "Storage/MiniLimitSpace").toInt(), 1);
            QCOMPARE(UserValue(fx, "Storage/HandlePackInterval").toInt(), 0);
            QCOMPARE(UserValue(fx, "Storage/TimePackInterval").toInt(), 0);
            QCOMPARE(UserValue(fx, "Others/AlarmLogSaveTime").toInt(), 10);
            QCOMPARE(UserValue(fx, "Others/SystemLogSaveTime").toInt(), 10);
            QCOMPARE(UserValue(fx, "Alarm/WindowsCount").toInt(), 1);
        }
        QVERIFY(fx.restarts.isEmpty());
        // Stepped up, the box stores whole GiB; stepped back down from the
        // value stored, it stores that step too.
        const QString question = Tr("Tip.If you change the time backup configure,you need to restart the backup progress?");
        f->m_spbMiniLimitSpace->setFocus();
        for (const auto& step : {qMakePair(Qt::Key_Up, 2048), qMakePair(Qt::Key_Down, 1024)}) {
            fx.asked.clear();
            QTest::keyClick(f->m_spbMiniLimitSpace, step.first);
            f->m_btnOK->click();
            QCOMPARE(fx.AskedTexts(), QStringList{question});
            QCOMPARE(UserValue(fx, "Storage/MiniLimitSpace").toInt(), step.second);
        }
    }

    // The backup question through the page's own controls, on a user whose
    // settings file has no storage keys yet (or stored choices the radio
    // pairs show by their meaning): asked exactly when a backup setting
    // really changed, and the stored file holds what was asked about.
    void backupQuestionForRealChangesOnly_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantMap>("stored"); // more keys of the user's Config.ini
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const QVariantMap none;
        const QVariantMap odd{{"Storage/PicBMP", 2}, {"Storage/RecordTypeGlobal", 7}};
        QTest::newRow("Restore the live view only") << "recover" << none << false << "Storage/MiniLimitSpace" << QVariant(1);
        QTest::newRow("minimum free space up") << "space up" << none << true << "Storage/MiniLimitSpace" << QVariant(2048);
        QTest::newRow("minimum free space up and down") << "space up down" << none << false << "Storage/MiniLimitSpace"
                                                        << QVariant(1);
        QTest::newRow("backup file length up") << "length up" << none << true << "Storage/TimePackInterval" << QVariant(20);
        QTest::newRow("manual file length up: no backup setting")
            << "manual length up" << none << false << "Storage/HandlePackInterval" << QVariant(31);
        QTest::newRow("backup overwrite ticked") << "time cover" << none << true << "Storage/isTimeCover" << QVariant(true);
        QTest::newRow("pictures as BMP") << "bmp" << none << true << "Storage/PicBMP" << QVariant(1);
        QTest::newRow("downloads as AVI") << "avi" << none << true << "Storyage/RecordType" << QVariant(1);
        QTest::newRow("backup folder chosen") << "backup folder" << none << true << "Storage/BackupRecordPath"
                                              << QVariant("/big/backup");
        QTest::newRow("stored BMP 2 and AVI 7, live view only") << "recover" << odd << false << "Storage/PicBMP" << QVariant(2);
        QTest::newRow("stored BMP 2, JPEG chosen") << "jpeg" << odd << true << "Storage/PicBMP" << QVariant(0);
        QTest::newRow("stored AVI 7, raw stream chosen") << "h264" << odd << true << "Storyage/RecordType" << QVariant(0);
    }
    void backupQuestionForRealChangesOnly()
    {
        QFETCH(QString, action);
        QFETCH(QVariantMap, stored);
        QFETCH(bool, asked);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        Fixture fx;
        TestTree::Profile p;
        p.userSettings.insert("Storage/HandleRecordPath", "/big/rec");
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (it.key() == "Storage/RecordTypeGlobal")
                p.globalSettings.insert("Storyage/RecordType", it.value());
            else
                p.userSettings.insert(it.key(), it.value());
        }
        QVERIFY(fx.Start(p));
        fx.choose = [](const FileChoiceRequest& r) { return r.kind == FileChoice::Folder ? QStringLiteral("/big/backup") : QString(); };
        BackupOwner owner;
        auto* page = new CSystemManagePage(&owner, fx.Ports());
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        Ui::CSystemManagePage* f = page->Form();
        QVERIFY(!f->m_ckbRecoveryPreview->isChecked());
        const auto step = [](QAbstractSpinBox* box, Qt::Key key) {
            box->setFocus();
            QTest::keyClick(box, key);
        };
        if (action == "recover")
            f->m_ckbRecoveryPreview->click();
        else if (action == "space up")
            step(f->m_spbMiniLimitSpace, Qt::Key_Up);
        else if (action == "space up down") {
            step(f->m_spbMiniLimitSpace, Qt::Key_Up);
            step(f->m_spbMiniLimitSpace, Qt::Key_Down);
        } else if (action == "length up")
            step(f->m_spTimePackInterval, Qt::Key_Up);
        else if (action == "manual length up")
            step(f->m_spbHandPackInterval, Qt::Key_Up);
        else if (action == "time cover")
            f->m_ckTimeCover->click();
        else if (action == "bmp")
            f->m_radioBMP->click();
        else if (action == "jpeg")
            f->m_radioJPEG->click();
        else if (action == "avi")
            f->m_radioavi->click();
        else if (action == "h264")
            f->m_radioh264->click();
        else if (action == "backup folder")
            f->m_btnBackupRd->click();
        f->m_btnOK->click();

        const QString question = Tr("Tip.If you change the time backup configure,you need to restart the backup progress?");
        QCOMPARE(fx.AskedTexts(), asked ? QStringList{question} : QStringList());
        QCOMPARE(owner.commands, asked ? QList<int>{4} : QList<int>());
        const QVariant written = key.startsWith("Storyage/") ? GlobalValue(fx, qPrintable(key)) : UserValue(fx, qPrintable(key));
        QCOMPARE(written.toString(), value.toString());
        QCOMPARE(UserValue(fx, "Basic/RecoverPreview").toBool(), action == "recover");
        // What was stored reads back as shown: a further OK asks nothing.
        fx.asked.clear();
        f->m_btnOK->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
    }

    // The manual file length the page shows is the one the live recorder
    // splits its files at (what the data store hands the recorder, read as
    // the recorder reads it): a missing key, 0 or less stand for 30
    // minutes. OK with nothing touched keeps the stored value, and a length
    // the operator sets is the recorder's at once.
    void manualFileLengthAsTheRecorderSplits_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no key
        QTest::addColumn<int>("shown");
        QTest::newRow("missing") << QVariant() << 30;
        QTest::newRow("0") << QVariant(0) << 30;
        QTest::newRow("below 0") << QVariant(-4) << 30;
        QTest::newRow("45 minutes") << QVariant(45) << 45;
    }
    void manualFileLengthAsTheRecorderSplits()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        Fixture fx;
        TestTree::Profile p = SettledProfile();
        p.userSettings.remove("Storage/HandlePackInterval");
        if (stored.isValid())
            p.userSettings.insert("Storage/HandlePackInterval", stored);
        QVERIFY(fx.Start(p));
        const auto recorderSplitsAt = [] {
            return ManualFileMinutes(CDataManager::PublishedSettings().storage.HandlePackInterval);
        };
        QCOMPARE(recorderSplitsAt(), shown);
        BackupOwner owner;
        auto* page = new CSystemManagePage(&owner, fx.Ports());
        owner.show();
        Ui::CSystemManagePage* f = page->Form();
        QCOMPARE(f->m_spbHandPackInterval->value(), shown);

        f->m_btnOK->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QCOMPARE(UserValue(fx, "Storage/HandlePackInterval").toInt(), stored.toInt());
        QCOMPARE(recorderSplitsAt(), shown);

        f->m_spbHandPackInterval->setFocus();
        QTest::keyClick(f->m_spbHandPackInterval, Qt::Key_Down);
        f->m_btnOK->click();
        QCOMPARE(UserValue(fx, "Storage/HandlePackInterval").toInt(), shown - 1);
        QCOMPARE(recorderSplitsAt(), shown - 1);
        // The next login shows it as stored.
        delete page;
        QVERIFY(fx.Login());
        CSystemManagePage again(nullptr, fx.Ports());
        again.show();
        QCOMPARE(again.Form()->m_spbHandPackInterval->value(), shown - 1);
    }

    // Languages: chosen and undone asks nothing; chosen, left and shown
    // again is undone; chosen and confirmed saves first, then asks, and the
    // accepted question restarts at once without the backup question.
    void languageQuestions()
    {
        Fixture fx;
        QVERIFY(fx.Start(SettledProfile(), "admin", AddTestish));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CSystemManagePage* f = page.Form();
        const int english = f->m_cmblanguage->findData("English");
        const int testish = f->m_cmblanguage->findData("Testish");
        QVERIFY(english >= 0 && testish >= 0);
        QCOMPARE(f->m_cmblanguage->currentIndex(), english);

        f->m_cmblanguage->setCurrentIndex(testish);
        QVERIFY(page.LanguageChanged());
        f->m_cmblanguage->setCurrentIndex(english);
        QVERIFY(!page.LanguageChanged());
        f->m_btnOK->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));

        f->m_cmblanguage->setCurrentIndex(testish);
        page.hide();
        page.show();
        QCOMPARE(f->m_cmblanguage->currentIndex(), english);
        QVERIFY(!page.LanguageChanged());

        f->m_cmblanguage->setCurrentIndex(testish);
        f->m_spbSysLogSV->setValue(30); // not a backup setting
        QString savedLanguage;
        fx.answer = [&](const QString&) {
            savedLanguage = GlobalValue(fx, "Basic/Language").toString();
            return 1;
        };
        f->m_btnOK->click();
        QCOMPARE(fx.AskedTexts(),
                 QStringList{Tr("Tip.The following change will be in effect after restart application:")
                             + "\n  1." + Tr("Tip.Change language.") + "\n" + Tr("Tip.Do you want to restart the application?")});
        QCOMPARE(savedLanguage, QStringLiteral("Testish"));
        QCOMPARE(fx.restarts, QStringList{"now"});

        // The restart button asks first (the main window does).
        f->m_btnRestart->click();
        QCOMPARE(fx.restarts, (QStringList{"now", "ask"}));
    }

    // Weekday bits 1-7 and the switch are stored; bits 8 and above stay.
    void weekdayBitsKeepHigherBits()
    {
        Fixture fx;
        TestTree::Profile p;
        p.userSettings.insert("Time/isCheck", 0x1F03);
        p.userSettings.insert("Time/CheckTime", "06:30:00");
        QVERIFY(fx.Start(p));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CSystemManagePage* f = page.Form();
        QVERIFY(f->m_ckbCheckTime->isChecked());
        QVERIFY(f->m_btnMonday->isChecked() && !f->m_btnTuesday->isChecked());
        QVERIFY(f->m_btnTuesday->isEnabled());
        f->m_btnTuesday->click();
        f->m_ckbCheckTime->click(); // off: the days stay as set, disabled
        QVERIFY(!f->m_btnTuesday->isEnabled() && f->m_btnTuesday->isChecked());
        f->m_btnOK->click();
        QCOMPARE(UserValue(fx, "Time/isCheck").toInt(), 0x1F06);
        QCOMPARE(UserValue(fx, "Time/CheckTime").toString(), QStringLiteral("06:30:00"));
    }

    // The entry appears at OK with the box ticked and goes with it unticked;
    // "Login/AutoStart" says what holds; a failure is told.
    void startWithTheSession()
    {
        Fixture fx;
        QVERIFY(fx.Start(SettledProfile()));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CSystemManagePage* f = page.Form();
        const QString entry = m_xdg.path() + "/autostart/VantorClient.desktop";
        QCOMPARE(AutoStart::EntryPath(), entry);
        f->m_ckbAutoStart->setChecked(true);
        f->m_btnOK->click();
        QVERIFY(QFileInfo(entry).isFile());
        const QString exec = QString::fromUtf8(TestTree::ProgramTree::ReadFile(entry))
                                 .section("\nExec=", 1)
                                 .section('\n', 0, 0);
        QCOMPARE(AutoStart::ProgramOfExec(exec), QCoreApplication::applicationFilePath());
        QCOMPARE(GlobalValue(fx, "Login/AutoStart").toBool(), true);

        f->m_ckbAutoStart->setChecked(false);
        f->m_btnOK->click();
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(GlobalValue(fx, "Login/AutoStart").toBool(), false);
        f->m_btnOK->click(); // already absent: still fine, nothing asked
        QVERIFY(fx.asked.isEmpty());

        // The entry's folder cannot be made: told, and the setting stays off.
        QTemporaryDir other;
        QVERIFY(TestTree::ProgramTree::WriteFile(other.path() + "/autostart", "a file, not a folder"));
        qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
        f->m_ckbAutoStart->setChecked(true);
        f->m_btnOK->click();
        qputenv("XDG_CONFIG_HOME", m_xdg.path().toUtf8());
        QCOMPARE(fx.AskedTexts(), QStringList{Tr("Tip.Start with the OS could not be set!")});
        QVERIFY(!f->m_ckbAutoStart->isChecked());
        QCOMPARE(GlobalValue(fx, "Login/AutoStart").toBool(), false);
    }

    void execValues_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/vantor/bin/Vantor3" << "\"/opt/vantor/bin/Vantor3\"";
        QTest::newRow("space and quote") << "/home/a b/\"q\"/Vantor3" << "\"/home/a b/\\\\\"q\\\\\"/Vantor3\"";
        QTest::newRow("dollar, backtick, backslash") << "/x/$HOME/`id`/a\\b" << "\"/x/\\\\$HOME/\\\\`id\\\\`/a\\\\\\\\b\"";
        QTest::newRow("percent") << "/x/100%/Vantor3" << "\"/x/100%%/Vantor3\"";
        QTest::newRow("relative") << "bin/Vantor3" << "";
        QTest::newRow("new line") << "/x/a\nb" << "";
    }
    void execValues()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(AutoStart::ExecValue(program), exec);
        if (!exec.isEmpty())
            QCOMPARE(AutoStart::ProgramOfExec(exec), program);
        // The entry written for it carries that line.
        const bool written = AutoStart::Set(true, program);
        QCOMPARE(written, !exec.isEmpty());
        if (written)
            QVERIFY(TestTree::ProgramTree::ReadFile(AutoStart::EntryPath()).contains("\nExec=" + exec.toUtf8() + "\n"));
        QVERIFY(AutoStart::Set(false, QString()));
    }

    // The maximum of the minimum free space follows the drive of the manual
    // recording folder at once; a drive under 1 GiB gives 1. When the page
    // is filled and the drive cannot be asked, the stored number (MiB) is
    // the maximum; a later folder whose drive cannot be asked leaves it.
    void freeSpaceBound_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("storedMiB");
        QTest::addColumn<int>("filledMax");
        QTest::addColumn<int>("filledValue");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("chosenMax");
        QTest::newRow("big, then small") << "/big/rec" << 5120 << 2000 << 5 << "/small/rec" << 1;
        QTest::newRow("unknown drive: the stored number") << "/missing/rec" << 5120 << 5120 << 5 << "/big/x" << 2000;
        QTest::newRow("unknown drive, stored above the form's 1000") << "/missing/rec" << 2048000 << 2048000 << 2000
                                                                      << "/missing/x" << 2048000;
        QTest::newRow("big, then unknown keeps it") << "/big/rec" << 3072 << 2000 << 3 << "/missing/x" << 2000;
        QTest::newRow("cancelled choice") << "/small/rec" << 4096 << 1 << 1 << "" << 1;
    }
    void freeSpaceBound()
    {
        QFETCH(QString, stored);
        QFETCH(int, storedMiB);
        QFETCH(int, filledMax);
        QFETCH(int, filledValue);
        QFETCH(QString, chosen);
        QFETCH(int, chosenMax);
        Fixture fx;
        TestTree::Profile p;
        p.userSettings.insert("Storage/HandleRecordPath", stored);
        p.userSettings.insert("Storage/MiniLimitSpace", storedMiB);
        QVERIFY(fx.Start(p));
        fx.choose = [&](const FileChoiceRequest& r) { return r.kind == FileChoice::Folder ? chosen : QString(); };
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CSystemManagePage* f = page.Form();
        QCOMPARE(f->m_spbMiniLimitSpace->maximum(), filledMax);
        QCOMPARE(f->m_spbMiniLimitSpace->value(), filledValue);
        f->m_btnHandlePreview->click();
        QCOMPARE(fx.choices.size(), 1);
        QCOMPARE(fx.choices[0].title, Tr("Preview Directory"));
        QCOMPARE(f->m_leHandleRdPath->text(), chosen.isEmpty() ? stored : chosen);
        QCOMPARE(f->m_spbMiniLimitSpace->maximum(), chosenMax);
    }

    // A minimum above the form's 1000 GiB on a drive that cannot be asked
    // shows as stored, also after the page showed a smaller drive, and an
    // OK that changes nothing writes it back unchanged and asks nothing.
    void unreadableDriveKeepsTheStoredMinimum()
    {
        Fixture fx;
        TestTree::Profile p = SettledProfile();
        p.userSettings.insert("Storage/HandleRecordPath", "/small/rec");
        QVERIFY(fx.Start(p));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CSystemManagePage* f = page.Form();
        QCOMPARE(f->m_spbMiniLimitSpace->maximum(), 1);
        page.hide();
        SystemSettings& s = CDataManager::Instance()->m_settings;
        s.HandleRecordPath = QStringLiteral("/missing/rec");
        s.MiniLimitSpace = 2048000;
        QVERIFY(CDataManager::Instance()->SaveSettings());
        page.show();
        QCOMPARE(f->m_spbMiniLimitSpace->maximum(), 2048000);
        QCOMPARE(f->m_spbMiniLimitSpace->value(), 2000);
        f->m_btnOK->click();
        QCOMPARE(fx.AskedTexts(), QStringList());
        QCOMPARE(UserValue(fx, "Storage/MiniLimitSpace").toInt(), 2048000);
    }

    // A picture or recording folder longer than the 255 bytes the live view
    // and playback name their files in is refused in the live view's words
    // where it is set: chosen with its button, the field keeps its folder
    // and OK stores that one; 255 bytes are taken. A longer folder the
    // settings file brought is refused by OK, which then stores nothing (in
    // memory or in the file) and puts the operator at the folder's button.
    void longFolderRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("key");   // in the user's Config.ini
        QTest::addColumn<int>("bytes");
        QTest::newRow("picture folder of 256 bytes") << "m_lePicturePath" << "m_btnPicturePreview" << "Storage/PicturePath" << 256;
        QTest::newRow("recording folder of 300 bytes") << "m_leHandleRdPath" << "m_btnHandlePreview" << "Storage/HandleRecordPath" << 300;
        QTest::newRow("download folder of 256 bytes") << "m_leRemoteRdPath" << "m_btnRomotePreview" << "Storage/RemoteRecordPath" << 256;
        QTest::newRow("backup folder of 256 bytes") << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << 256;
        QTest::newRow("picture folder of 255 bytes") << "m_lePicturePath" << "m_btnPicturePreview" << "Storage/PicturePath" << 255;
    }
    void longFolderRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, button);
        QFETCH(QString, key);
        QFETCH(int, bytes);
        // "/big/" and a folder name of 2-byte letters up to the length.
        QString folder = QStringLiteral("/big/");
        while (folder.toUtf8().size() + 2 <= bytes)
            folder += QChar(0xE9);
        while (folder.toUtf8().size() < bytes)
            folder += QLatin1Char('x');
        QCOMPARE(folder.toUtf8().size(), bytes);
        const bool fits = bytes <= 255;
        {
            Fixture fx;
            QVERIFY(fx.Start(SettledProfile()));
            CSystemManagePage page(nullptr, fx.Ports());
            page.show();
            const QPair<QString, QString> texts = ChooseFolder(fx, page, field, button, folder);
            const QString held = texts.first;
            QVERIFY(!held.isEmpty());
            QCOMPARE(fx.choices.size(), 1);
            QCOMPARE(fx.AskedTexts(), fits ? QStringList() : QStringList{Tr("Tip.The path is too long!")});
            QCOMPARE(texts.second, fits ? folder : held);
            fx.asked.clear();
            QTest::mouseClick(page.Form()->m_btnOK, Qt::LeftButton);
            QVERIFY(fx.AskedTexts().isEmpty());
            QCOMPARE(UserValue(fx, key.toUtf8().constData()).toString(), fits ? folder : held);
        }
        if (fits)
            return;
        Fixture fx;
        TestTree::Profile p = SettledProfile();
        p.userSettings.insert(key, folder);
        QVERIFY(fx.Start(p));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        const QString path = fx.tree.UserDir("admin") + "/Config.ini";
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        const SystemSettings held = CDataManager::Instance()->m_settings;
        page.Form()->m_ckbRecoveryPreview->click();   // a change OK would store
        QTest::mouseClick(page.Form()->m_btnOK, Qt::LeftButton);
        QCOMPARE(fx.AskedTexts(), QStringList{Tr("Tip.The path is too long!")});
        QCOMPARE(page.focusWidget(), page.findChild<QWidget*>(button));
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        QCOMPARE(CDataManager::Instance()->m_settings.RecoverPreview, held.RecoverPreview);
    }

    // No folder of the page may lie in another user's folder. Chosen with
    // its button ("..."), such a folder is refused in words that name it and
    // the user, and the field keeps its folder; a link or another spelling
    // of the user's name changes nothing, and a folder outside the users'
    // folders that the administrator's settings name is the administrator's
    // once the record index holds files in it. A folder outside the users'
    // folders otherwise, or in the own one, is taken. Brought by the
    // settings file (edited by hand), it is refused by OK, which then stores
    // nothing and puts the operator at the folder's button.
    void anotherUsersFolderRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("key");      // in op's Config.ini
        QTest::addColumn<QString>("chosen");   // below the tree's folder
        QTest::addColumn<QString>("shared");   // the administrator's "Storage/BackupRecordPath" is "shared/BackRecord":
                                               // "named", "named, with files" (in the index); empty: not
        QTest::addColumn<bool>("refused");
        QTest::newRow("backup folder: the administrator's BackRecord")
            << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << "User/admin/BackRecord" << ""
            << true;
        QTest::newRow("picture folder: the administrator's Picture")
            << "m_lePicturePath" << "m_btnPicturePreview" << "Storage/PicturePath" << "User/admin/Picture" << "" << true;
        QTest::newRow("recording folder: the administrator's user folder")
            << "m_leHandleRdPath" << "m_btnHandlePreview" << "Storage/HandleRecordPath" << "User/admin" << "" << true;
        QTest::newRow("download folder: the administrator's, in capitals")
            << "m_leRemoteRdPath" << "m_btnRomotePreview" << "Storage/RemoteRecordPath" << "User/ADMIN/DeviceRecord"
            << "" << true;
        QTest::newRow("backup folder: a link to the administrator's")
            << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << "link/BackRecord" << "" << true;
        QTest::newRow("backup folder: a shared folder holding the administrator's files")
            << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << "shared/BackRecord"
            << "named, with files" << true;
        QTest::newRow("backup folder: a shared folder the administrator names, still empty")
            << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << "shared/BackRecord" << "named"
            << false;
        QTest::newRow("backup folder: outside the users' folders")
            << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << "shared/BackRecord" << ""
            << false;
        QTest::newRow("backup folder: in its own folder")
            << "m_leBackupRdPath" << "m_btnBackupRd" << "Storage/BackupRecordPath" << "User/op/Backups" << "" << false;
    }
    void anotherUsersFolderRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, button);
        QFETCH(QString, key);
        QFETCH(QString, chosen);
        QFETCH(QString, shared);
        QFETCH(bool, refused);
        TestTree::Profile p = SettledProfile();
        p.users << TestTree::Operator(QStringLiteral("opPw"), {});
        const auto settle = [shared](TestTree::ProgramTree& tree, const QMap<QString, QVariant>& more) {
            if (!shared.isEmpty()) {
                QSettings admin(tree.UserDir("admin") + "/Config.ini", QSettings::IniFormat);
                admin.setValue("Storage/BackupRecordPath", tree.Root() + "/shared/BackRecord");
            }
            QSettings ini(tree.UserDir("op") + "/Config.ini", QSettings::IniFormat);
            ini.setValue("Storage/MiniLimitSpace", 1024);
            ini.setValue("Storage/HandlePackInterval", 5);
            ini.setValue("Storage/TimePackInterval", 5);
            for (auto it = more.begin(); it != more.end(); ++it)
                ini.setValue(it.key(), it.value());
            ini.sync();
            return ini.status() == QSettings::NoError && QDir().mkpath(tree.Root() + "/shared")
                   && QFile::link(tree.UserDir("admin"), tree.Root() + "/link");
        };
        // The page of op logged in on a tree of its own (more of op's
        // settings written first), with the tree's record index: a
        // recording of the administrator's lies in the shared folder where
        // the row says so.
        struct Opened {
            Fixture fx;
            std::unique_ptr<CStorageIndex> index;
            std::unique_ptr<CSystemManagePage> page;
        };
        const auto open = [&](const QString& moreKey) {
            auto o = std::make_unique<Opened>();
            QMap<QString, QVariant> more;
            if (!moreKey.isEmpty())
                more.insert(moreKey, o->fx.tree.Root() + QLatin1Char('/') + chosen);
            if (!o->fx.Start(p, "op", [&](TestTree::ProgramTree& tree) { return settle(tree, more); }))
                return std::unique_ptr<Opened>();
            o->index = std::make_unique<CStorageIndex>(o->fx.tree.Bin(), QStringLiteral("settings-index"));
            StorageIndexHooks hooks;   // the test's volumes know no drive there
            hooks.driveKey = [](const QString&) { return QStringLiteral("/"); };
            o->index->SetHooks(hooks);
            if (shared == QLatin1String("named, with files")) {
                RecordFileInfo info;
                std::memset(&info, 0, sizeof(info));
                info.recordType = 3;
                const QString file = o->fx.tree.Root() + "/shared/BackRecord/2024-05-01/10_cam1_1_20240501100000.h264";
                std::strcpy(info.fileName, file.toUtf8().constData());
                if (!TestTree::ProgramTree::WriteFile(file, "x") || !o->index->Insert(info))
                    return std::unique_ptr<Opened>();
            }
            SettingsPagePorts ports = o->fx.Ports();
            CStorageIndex* index = o->index.get();
            ports.recordIndex = [index] { return index; };
            o->page = std::make_unique<CSystemManagePage>(nullptr, ports);
            o->page->show();
            return o;
        };
        {
            const std::unique_ptr<Opened> o = open(QString());
            QVERIFY(o);
            Fixture& fx = o->fx;
            CSystemManagePage& page = *o->page;
            const QString folder = fx.tree.Root() + QLatin1Char('/') + chosen;
            const QPair<QString, QString> texts = ChooseFolder(fx, page, field, button, folder);
            const QString held = texts.first;
            QVERIFY(!held.isEmpty());
            QCOMPARE(fx.choices.size(), 1);
            const QString words = Tr("Tip.The folder lies in another user's folder!").arg(folder, "admin");
            QCOMPARE(fx.AskedTexts(), refused ? QStringList{words} : QStringList());
            QCOMPARE(texts.second, refused ? held : folder);
            fx.asked.clear();
            QTest::mouseClick(page.Form()->m_btnOK, Qt::LeftButton);
            QVERIFY(!fx.AskedTexts().contains(words));
            QSettings ini(fx.tree.UserDir("op") + "/Config.ini", QSettings::IniFormat);
            QCOMPARE(ini.value(key).toString(), refused ? held : folder);
        }
        if (!refused)
            return;
        const std::unique_ptr<Opened> o = open(key);
        QVERIFY(o);
        Fixture& fx = o->fx;
        CSystemManagePage& page = *o->page;
        const QString folder = fx.tree.Root() + QLatin1Char('/') + chosen;
        QCOMPARE(page.findChild<QLineEdit*>(field)->text(), folder);
        const QString path = fx.tree.UserDir("op") + "/Config.ini";
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        const SystemSettings held = CDataManager::Instance()->m_settings;
        page.Form()->m_ckbRecoveryPreview->click();   // a change OK would store
        QTest::mouseClick(page.Form()->m_btnOK, Qt::LeftButton);
        QCOMPARE(fx.AskedTexts(), QStringList{Tr("Tip.The folder lies in another user's folder!").arg(folder, "admin")});
        QCOMPARE(page.focusWidget(), page.findChild<QWidget*>(button));
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        QCOMPARE(CDataManager::Instance()->m_settings.RecoverPreview, held.RecoverPreview);
    }

    // A save that fails is told, and no restart is offered.
    void failedSaveAsksNoRestart()
    {
        Fixture fx;
        QVERIFY(fx.Start(TestTree::Profile(), "admin", [](TestTree::ProgramTree& tree) {
            return AddTestish(tree) && QFile::remove(tree.UserDir("admin") + "/Config.ini");
        }));
        CSystemManagePage page(nullptr, fx.Ports());
        page.show();
        // The user's settings file cannot be written: a folder stands there.
        QVERIFY(QDir().mkpath(fx.tree.UserDir("admin") + "/Config.ini"));
        Ui::CSystemManagePage* f = page.Form();
        f->m_cmblanguage->setCurrentIndex(f->m_cmblanguage->findData("Testish"));
        f->m_btnOK->click();
        QCOMPARE(fx.AskedTexts(), QStringList{SaveFailureWords(fx.tree.UserDir("admin") + "/Config.ini",
                                                               FileCause::InputOutput)
                                              + ' ' + Tr("Tip.The settings could not be saved!")});
        QVERIFY(fx.restarts.isEmpty());
    }

    // Apply on a drive filled to the last byte, with changes for both
    // settings files (the language and "Log in automatically" are the
    // global file's, "Restore the live view" and "Show the alarm video
    // window" the user's own): the operator is told each file and the
    // cause, and asked nothing of a restart; both settings files stay byte
    // for byte while the session goes on with the new settings. Once there
    // is room they are written by themselves, the notices say so of each
    // file, and the restart question comes then.
    void applyOnAFullDrive()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        Fixture fx;
        SmallDrive::Drive drive;
        QVERIFY(fx.Start(SettledProfile(), "admin", [&](TestTree::ProgramTree& tree) {
            return AddTestish(tree) && drive.MountKeeping(tree.UserRoot(), 1024);
        }));
        fx.answer = [](const QString&) { return 0; };
        auto page = std::make_unique<CSystemManagePage>(nullptr, fx.Ports());
        page->show();
        Ui::CSystemManagePage* f = page->Form();
        const QString global = fx.tree.GlobalConfig();
        const QString own = fx.tree.UserDir("admin") + "/Config.ini";
        const SystemSettings held = CDataManager::Instance()->m_settings;
        f->m_cmblanguage->setCurrentIndex(f->m_cmblanguage->findData("Testish"));
        f->m_ckAutoLogin->click();
        f->m_ckbRecoveryPreview->click();
        f->m_ckbAlarmDialog->click();
        CAppContext* hub = CAppContext::Instance();
        LogicMsg stale;
        while (hub->TakeFirstEvent(stale) == 0) {
        }
        QVERIFY(drive.Fill());
        const auto before = fx.tree.Snapshot();
        f->m_btnOK->click();
        QCOMPARE(fx.AskedTexts(), QStringList{SaveFailureWords(global, FileCause::Full) + ' '
                                              + SaveFailureWords(own, FileCause::Full) + ' '
                                              + Tr("Tip.The settings files could not be saved!")});
        QVERIFY(fx.restarts.isEmpty());
        QCOMPARE(fx.tree.Snapshot(), before);
        QVERIFY(page->SettingsPending());
        const SystemSettings& now = CDataManager::Instance()->m_settings;
        QCOMPARE(now.RecoverPreview, !held.RecoverPreview);
        QCOMPARE(now.PopDialog, !held.PopDialog);
        QCOMPARE(now.AutoLogin, !held.AutoLogin);
        QCOMPARE(now.Language, QStringLiteral("Testish"));
        LogicMsg logged;
        QVERIFY(hub->TakeFirstEvent(logged) != 0);

        fx.asked.clear();
        drive.Empty();
        QTRY_VERIFY_WITH_TIMEOUT(!page->SettingsPending(), 10000);
        QSettings ownIni(own, QSettings::IniFormat);
        QCOMPARE(ownIni.value("Basic/RecoverPreview").toBool(), !held.RecoverPreview);
        QCOMPARE(ownIni.value("Alarm/PopDialog").toBool(), !held.PopDialog);
        QSettings globalIni(global, QSettings::IniFormat);
        QCOMPARE(globalIni.value("Basic/Language").toString(), QStringLiteral("Testish"));
        QCOMPARE(globalIni.value("Login/AutoLogin").toBool(), !held.AutoLogin);
        for (const QString& file : {global, own}) {
            QCOMPARE(hub->TakeFirstEvent(logged), 0);
            const LogicMsg notice =
                OperationLogNotice(Tr("Tip.A kept change is saved now").arg(ShownPath(file)), logged.Word(11));
            QVERIFY2(std::memcmp(&logged, &notice, 572) == 0, qPrintable(QString::fromUtf8(logged.area1)));
        }
        QCOMPARE(fx.AskedTexts(),
                 QStringList{Tr("Tip.The following change will be in effect after restart application:") + "\n  1."
                             + Tr("Tip.Change language.") + "\n" + Tr("Tip.Do you want to restart the application?")});
        page.reset();
        fx.Stop();
    }

    // Apply on a full drive of a change that is the user's own settings
    // file's alone: the words name that file, not the global one that holds
    // nothing new; once there is room it is written by itself and the
    // notice names it too.
    void applyNamesTheFileOfTheChange()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        Fixture fx;
        SmallDrive::Drive drive;
        QVERIFY(fx.Start(SettledProfile(), "admin", [&](TestTree::ProgramTree& tree) {
            return drive.MountKeeping(tree.UserRoot(), 1024);
        }));
        fx.answer = [](const QString&) { return 0; };
        auto page = std::make_unique<CSystemManagePage>(nullptr, fx.Ports());
        page->show();
        Ui::CSystemManagePage* f = page->Form();
        const QString own = fx.tree.UserDir("admin") + "/Config.ini";
        const bool recover = CDataManager::Instance()->m_settings.RecoverPreview;
        f->m_ckbRecoveryPreview->click();
        CAppContext* hub = CAppContext::Instance();
        LogicMsg stale;
        while (hub->TakeFirstEvent(stale) == 0) {
        }
        QVERIFY(drive.Fill());
        const auto before = fx.tree.Snapshot();
        f->m_btnOK->click();
        QCOMPARE(fx.AskedTexts(), QStringList{SaveFailureWords(own, FileCause::Full) + ' '
                                              + Tr("Tip.The settings could not be saved!")});
        QCOMPARE(fx.tree.Snapshot(), before);
        fx.asked.clear();
        drive.Empty();
        QTRY_VERIFY_WITH_TIMEOUT(!page->SettingsPending(), 10000);
        QSettings ownIni(own, QSettings::IniFormat);
        QCOMPARE(ownIni.value("Basic/RecoverPreview").toBool(), !recover);
        LogicMsg logged;
        QCOMPARE(hub->TakeFirstEvent(logged), 0);
        const LogicMsg notice =
            OperationLogNotice(Tr("Tip.A kept change is saved now").arg(ShownPath(own)), logged.Word(11));
        QVERIFY(std::memcmp(&logged, &notice, 572) == 0);
        page.reset();
        fx.Stop();
    }
};

SMALL_DRIVE_TEST_MAIN(TestSettingsSystem)
#include "tst_settings_system.moc"
