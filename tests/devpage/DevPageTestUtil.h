#pragma once
// Helpers of the device page tests: a program tree of the test's own (its
// language file, styles and global Config.ini), a data store on a data file
// in it with a top group and makers, and ports that record what the page
// asks of the main window: prompts (answered by a value), toasts, records
// sent, and the modal dialogs, which the test fills and ends in runDialog.

#include "core/Tr.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/TypeText.h"
#include "tests/dialogs/DialogTestUtil.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceInfoPage.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/devices/DevicePagePorts.h"
#include "ui_DeviceInfoPage.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace DevPageTest {

struct Recorded {
    QStringList prompts;   // "title|text", translated
    QStringList toasts;
    QList<LogicMsg> sent;
    QList<DEVICE_INFO> added;
    QList<DEVICE_INFO> edited;
    int answer = 1;        // every prompt's answer
    // Runs a dialog of the page: the test fills it and returns its result
    // (the dialog's own exec() result when it accepts or rejects itself).
    std::function<int(QDialog*)> dialog;
    int dialogs = 0;
};

// Ports that go to the data store like the main window's operations, and
// record everything.
inline DevicePagePorts RecordingPorts(Recorded& r)
{
    DevicePagePorts p = DevicePage::WithDefaults(DevicePagePorts());
    DevicePagePorts base = p;
    p.addDevice = [&r, base](DEVICE_INFO dev) {
        const int result = base.addDevice(dev);
        if (result == 0)
            r.added << dev;
        return result;
    };
    p.editDevice = [&r, base](DEVICE_INFO dev) {
        const int result = base.editDevice(dev);
        if (result == 0)
            r.edited << dev;
        return result;
    };
    p.ask = [&r](const QString& text, const QString& title, bool, int) {
        r.prompts << title + QLatin1Char('|') + text;
        return r.answer;
    };
    p.toast = [&r](const QString& text) { r.toasts << text; };
    p.send = [&r](LogicMsg& m) {
        r.sent << m;
        return 0;
    };
    p.runDialog = [&r](QDialog* d) {
        ++r.dialogs;
        return r.dialog ? r.dialog(d) : 0;
    };
    return p;
}

// The program tree, the hub, the translation and a store with the top group
// "Devices" (id 1) and the makers 0 (Ravn), 3, 4, 10, 12 and 13.
class Fixture
{
public:
    bool Start(const QMap<QString, QVariant>& globalSettings = {}, bool withPrograms = false)
    {
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("pw");
        p.globalSettings = globalSettings;
        m_tree.reset(new TestTree::ProgramTree);
        if (!m_tree->Create(p, withPrograms))
            return false;
        DialogTest::UseTree(*m_tree);
        CDataManager* store = CDataManager::Instance();
        const QString path = m_tree->Root() + QStringLiteral("/data.xml");
        TestTree::ProgramTree::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n");
        store->SetUserFolder(m_tree->Root());
        store->DataFile()->SetFullAttributes(true);
        if (store->DataFile()->Load(path.toUtf8()) != 0)
            return false;
        ORG_INFO top;
        top.ID = 1;
        top.OrgID = 1;
        DEVICE_INFO::SetText(top.OrgName, "Devices");
        if (store->AddGroup(top) != 1)
            return false;
        const struct {
            int maker;
            const char* text;
        } makers[] = {{0, "Dev.Ravn"}, {3, "Maker three"}, {4, "Maker four"}, {10, "Maker ten"},
                      {12, "Maker twelve"}, {13, "Maker thirteen"}};
        for (const auto& m : makers) {
            DeviceFactoryInfo info;
            info.Maker = m.maker;
            DEVICE_INFO::SetText(info.Info, sizeof info.Info, m.text);
            store->SetDeviceFactory(m.maker, info);
        }
        return true;
    }
    void Stop()
    {
        DevicePage::InstallPorts(DevicePagePorts());
        DialogTest::DropServices();
        m_tree.reset();
    }
    QString DataFilePath() const { return m_tree->Root() + QStringLiteral("/data.xml"); }
    TestTree::ProgramTree& Tree() { return *m_tree; }

    static int AddGroup(const char* name, int parent)
    {
        ORG_INFO g;
        g.OrgID = parent;
        DEVICE_INFO::SetText(g.OrgName, name);
        return CDataManager::Instance()->AddGroup(g);
    }
    static int AddDevice(const char* name, const char* address, int port, int group, int maker = 0, int mode = 0,
                         const char* mac = "")
    {
        DEVICE_INFO d;
        DEVICE_INFO::SetText(d.DevName, name);
        DEVICE_INFO::SetText(d.Adress, address);
        DEVICE_INFO::SetText(d.MAC, mac);
        DEVICE_INFO::SetText(d.UserName, "admin");
        DEVICE_INFO::SetText(d.PassWord, "pw");
        d.Port = port;
        d.OrgID = group;
        d.DevFac = maker;
        d.bIp = mode;
        d.DevType = 2;
        return CDataManager::Instance()->AddDevice(d);
    }
    static void AddSearchResult(const char* name, const char* address, int port, int maker, int kind = 2,
                                const char* password = "")
    {
        SearchResultRecord r;
        std::memset(&r, 0, sizeof r);
        std::strncpy(r.name, name, sizeof r.name - 1);
        std::strncpy(r.address, address, sizeof r.address - 1);
        std::strncpy(r.user, "admin", sizeof r.user - 1);
        std::strncpy(r.password, password, sizeof r.password - 1);
        std::snprintf(r.mac, sizeof r.mac, "00:11:22:33:44:%02x", port & 0xFF);
        r.port = port;
        r.deviceKind = kind;
        r.adapterType = maker;
        r.net.Submask = 0x00FFFFFF;   // 255.255.255.0
        r.net.GateWay = 0x0100007F;   // 127.0.0.1
        CDataManager::Instance()->AddSearchResult(r);
    }

private:
    std::unique_ptr<TestTree::ProgramTree> m_tree;
};

// A text typed into a field in place of what it held, a key a character.
inline void Retype(QLineEdit* edit, const QString& text)
{
    edit->clear();
    TypeText(edit, text);
}

// The run of the device dialog as the operator saves it unchanged: shown,
// the name it shows kept in `shownName`, Save pressed. Other dialogs: 0.
inline std::function<int(QDialog*)> SaveDeviceDialog(QString& shownName)
{
    return [&shownName](QDialog* d) {
        auto* info = qobject_cast<DeviceInfoPage*>(d);
        if (!info)
            return 0;
        info->show();
        shownName = info->Form()->m_devName->text();
        QTest::mouseClick(info->Form()->m_btnSave, Qt::LeftButton);
        return d->result();
    };
}

// The run of the found device's network dialog as the operator fills it:
// shown, each field given (by its object name) typed in, OK pressed; only
// in the mode asked for (login and group, or network). Other dialogs: 0.
inline std::function<int(QDialog*)> FillNetDialog(bool addMode, const QList<QPair<QString, QString>>& fields)
{
    return [addMode, fields](QDialog* d) {
        auto* net = qobject_cast<CChangeDeviceNetWidget*>(d);
        auto* ok = net ? net->findChild<QAbstractButton*>(QStringLiteral("m_btnOk")) : nullptr;
        if (!ok || net->AddMode() != addMode)
            return 0;
        net->show();
        for (const auto& field : fields)
            if (auto* edit = net->findChild<QLineEdit*>(field.first))
                Retype(edit, field.second);
        QTest::mouseClick(ok, Qt::LeftButton);
        return d->result();
    };
}

// The texts of a table's column, top to bottom.
inline QStringList Column(const QTableWidget* t, int column)
{
    QStringList out;
    for (int row = 0; row < t->rowCount(); ++row)
        out << (t->item(row, column) ? t->item(row, column)->text() : QString());
    return out;
}

} // namespace DevPageTest
