#pragma once
// Fixture of the main window tests: a program tree, a user logged in
// through the data store, and a main window without the logic layer whose
// every sent record is recorded.

#include "tests/dialogs/DialogTestUtil.h"

#include "app/LoginDialog.h"
#include "app/MainWidget.h"
#include "core/DataManager.h"
#include "widgets/PictureButton.h"

#include <QSignalSpy>

#include <memory>
#include <mutex>

namespace MainTest {

class Fixture
{
public:
    std::unique_ptr<TestTree::ProgramTree> tree;
    std::unique_ptr<CMainWidget> window;

    // Lays out the tree (edit changes it before the services start), logs
    // the user in and builds the window.
    bool Open(const TestTree::Profile& profile, const QString& user, const QString& password,
              const std::function<bool(TestTree::ProgramTree&)>& edit = {},
              MainWidgetOptions options = MainWidgetOptions())
    {
        tree.reset(new TestTree::ProgramTree);
        if (!tree->Create(profile) || (edit && !edit(*tree)))
            return false;
        DialogTest::UseTree(*tree);
        CDataManager* store = CDataManager::Instance();
        if (!store->SetLoginUser(user) || store->CheckLoginPassword(password) != 0)
            return false;
        store->LoadAll();
        return Build(options);
    }
    // As Open, but the user logs in as the operator does, at the login
    // dialog: `operate` fills it in (name, password, the two boxes) and its
    // OK is pressed. False when the dialog did not accept.
    bool OpenThroughLogin(const TestTree::Profile& profile, const std::function<void(LoginDialog&)>& operate,
                          MainWidgetOptions options = MainWidgetOptions())
    {
        tree.reset(new TestTree::ProgramTree);
        if (!tree->Create(profile))
            return false;
        DialogTest::UseTree(*tree);
        {
            LoginDialog login;
            login.show();
            operate(login);
            QTest::mouseClick(login.OkButton(), Qt::LeftButton);
            if (login.result() != QDialog::Accepted)
                return false;
        }
        return Build(options);
    }
    bool Build(MainWidgetOptions options)
    {
        options.startLogic = false;
        options.startBackup = false;
        options.sentRecorder = [this](const LogicMsg& m) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.append(m);
        };
        CMainWidget::SetOptions(options);
        window.reset(new CMainWidget);
        return window->UiBuilt();
    }
    void Close()
    {
        window.reset();
        CMainWidget::SetOptions(MainWidgetOptions());
        DialogTest::DropServices();
        tree.reset();
    }
    ~Fixture() { Close(); }

    QList<LogicMsg> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
    }
    // "command:device" of every record sent, in order (206 adds ":maker").
    QStringList SentText()
    {
        QStringList out;
        for (const LogicMsg& m : Sent()) {
            QString line = QStringLiteral("%1:%2").arg(m.command).arg(m.Word(LW_DEVICE));
            if (m.command == LMSG_LOGOUT_DEVICE)
                line += QStringLiteral(":%1").arg(m.Word(5));
            out << line;
        }
        return out;
    }

private:
    std::mutex m_mutex;
    QList<LogicMsg> m_sent;
};

inline TestTree::Profile ThreeDevices(const QString& password = QStringLiteral("adminPw1"))
{
    TestTree::Profile p;
    p.users[0].password = password;
    for (int i = 0; i < 3; ++i) {
        TestTree::Device d;
        d.name = QStringLiteral("Camera %1").arg(i + 1);
        d.port = 34567 + i;
        d.password = QStringLiteral("pw");
        p.devices << d;
    }
    return p;
}

// Marks a device logged in with a handle, as the login module does.
inline void SetLoggedIn(int device, int handle)
{
    CDataManager::Instance()->EditDevice(device, [handle](DEVICE_INFO& d) { d.LoginHandle = handle; });
}

} // namespace MainTest
