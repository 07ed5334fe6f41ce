// The user page, its cards and its device model on real stores: the card
// list, adding (files, list, log line), the order of the checks, editing
// without showing or losing the password, the tree's checks, Cancel,
// deleting (the folder the user list names, links never followed, the log
// tables), damaged files, failed writes rolled back, each of them on a full
// drive; the model's shapes.
#include "tests/common/DebugLines.h"
#include "tests/common/FieldEntry.h"
#include "tests/common/SmallDrive.h"
#include "tests/settings/SettingsTestUtil.h"

#include "core/DamagedFiles.h"
#include "core/FileCause.h"
#include "core/OperationLogNotice.h"
#include "core/UserPassword.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlUserInfo.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/UserDeviceModel.h"
#include "pages/settings/UserInfoWidget.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FieldLimit.h"
#include "widgets/PictureButton.h"

#include "ui_PersonnelManagePage.h"
#include "ui_UserInfoWidget.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>

#include <cstring>
#include <tinyxml.h>

using SettingsTest::Fixture;
using SettingsTest::Tr;

// Puts a group into the store's table as loading would (a loop or a lost
// parent cannot come from a file).
struct StoreTestAccess {
    static void PutGroup(CDataManager* store, int id, int parent)
    {
        ORG_INFO g;
        g.ID = id;
        g.OrgID = parent;
        DEVICE_INFO::SetText(g.OrgName, QByteArray("g" + QByteArray::number(id)).constData());
        std::lock_guard<std::recursive_mutex> lock(store->m_storeMutex);
        store->m_groups[id] = g;
    }
};

namespace {

const char kBobPassword[] = "bobpw1";

TestTree::Profile Users()
{
    TestTree::Profile p;
    p.users[0].password = QStringLiteral("adminpw");
    TestTree::User bob;
    bob.name = QStringLiteral("bob");
    bob.password = QString::fromLatin1(kBobPassword);
    bob.type = USER_TYPE_NORMAL;
    bob.rights = 0x03;
    bob.id = 2;
    p.users << bob;
    for (const char* name : {"cam1", "cam2", "cam3", "nvr1"}) {
        TestTree::Device d;
        d.name = QString::fromLatin1(name);
        d.port = 30000;
        p.devices << d;
    }
    return p;
}
constexpr int kCam1 = 10, kCam2 = 11, kNvr = 13;

QByteArray Attribute(const QString& file, const char* element, const char* name)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(file.toUtf8().constData()))
        return QByteArray();
    const TiXmlElement* e = doc.FirstChildElement(element);
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? QByteArray(v) : QByteArray();
}

QList<int> DeviceIds(const QString& dataXml)
{
    TiXmlDocument doc;
    QList<int> ids;
    if (!doc.LoadFile(dataXml.toUtf8().constData()))
        return ids;
    for (const TiXmlElement* info = doc.FirstChildElement("DeviceInfo"); info; info = info->NextSiblingElement("DeviceInfo"))
        for (const TiXmlElement* d = info->FirstChildElement("Device"); d; d = d->NextSiblingElement("Device"))
            ids << QByteArray(d->Attribute("ID")).toInt();
    return ids;
}

QStringList CardNames(const CPersonnelManagePage& page)
{
    QStringList names;
    for (CUserInfoWidget* c : page.Cards())
        names << c->Form()->m_lbUserName->text();
    return names;
}

CUserInfoWidget* CardOf(const CPersonnelManagePage& page, const QString& name)
{
    for (CUserInfoWidget* c : page.Cards())
        if (c->Form()->m_lbUserName->text() == name)
            return c;
    return nullptr;
}

// Selects a card as a click on its info area does.
void Select(CPersonnelManagePage& page, const QString& name)
{
    CUserInfoWidget* card = CardOf(page, name);
    QVERIFY(card);
    QTest::mouseClick(card->Form()->m_baseInfoWidget, Qt::LeftButton);
    QCOMPARE(page.ActiveCard(), card);
}

// Adds a user through the tab's Add as the operator does: the name and the
// password typed twice, then OK.
void AddTyped(CPersonnelManagePage& page, const char* name, const char* password)
{
    Ui::CPersonnelManagePage* f = page.Form();
    f->m_btnAdd->click();
    QTest::keyClicks(f->m_editUserName, name);
    QTest::keyClicks(f->m_edPassword, password);
    QTest::keyClicks(f->m_edPasswordCheck, password);
    f->m_btnOk->click();
}

QModelIndex DeviceIndex(int id)
{
    CUserDeviceModel* model = CUserDeviceModel::Instance();
    QStandardItem* item = model->FindDeviceNode(id, 1);
    return item ? item->index() : QModelIndex();
}

// The tree's shape: g<id>(children) for a group, d<id> for a device.
QString Shape(const QStandardItem* item)
{
    Tree_Item_Node node;
    if (!CDeviceListModelBase::NodeOf(item, node))
        return QStringLiteral("?");
    if (node.NodeType == NODE_DEVICE)
        return QStringLiteral("d%1").arg(node.ID) + (item->rowCount() ? QStringLiteral("!") : QString());
    QStringList children;
    for (int r = 0; r < item->rowCount(); ++r)
        children << Shape(item->child(r));
    return QStringLiteral("g%1(%2)").arg(node.ID).arg(children.join(','));
}

QString Shape(const CUserDeviceModel* model)
{
    QStringList top;
    for (int r = 0; r < model->rowCount(); ++r)
        top << Shape(model->item(r));
    return top.join(';');
}

bool AllCheckable(const QStandardItem* item)
{
    if (!item->isCheckable() || item->isUserTristate() || item->isEditable() || item->isDragEnabled())
        return false;
    for (int r = 0; r < item->rowCount(); ++r)
        if (!AllCheckable(item->child(r)))
            return false;
    return true;
}

// Groups 1 > 2 > 3 and 1 > 7; devices 10 (g1), 11 (g3), 12 (g2), 14 (g7), and
// 15, 16, 17 in groups that cannot be placed (a loop, a lost parent, none).
bool WriteShapedCatalogue(TestTree::ProgramTree& tree)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"30\" />\n<OrgInfo>\n"
                     "<Org ID=\"1\" OrgID=\"1\" OrgName=\"All\" OrgType=\"0\">\n"
                     " <Org ID=\"2\" OrgID=\"1\" OrgName=\"A\" OrgType=\"0\">\n"
                     "  <Org ID=\"3\" OrgID=\"2\" OrgName=\"B\" OrgType=\"0\" />\n </Org>\n"
                     " <Org ID=\"7\" OrgID=\"1\" OrgName=\"C\" OrgType=\"0\" />\n</Org>\n</OrgInfo>\n<DeviceInfo>\n";
    const int devices[][2] = {{10, 1}, {11, 3}, {12, 2}, {14, 7}, {15, 4}, {16, 6}, {17, 42}};
    for (const auto& d : devices)
        xml += QStringLiteral("<Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"10.0.0.%1\" Port=\"80\" "
                              "UserName=\"admin\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" "
                              "AlarmChannel=\"0\" DevFac=\"0\" DevType=\"2\" OrgID=\"%2\" />\n")
                   .arg(d[0])
                   .arg(d[1])
                   .toUtf8();
    xml += "</DeviceInfo>\n";
    return TestTree::ProgramTree::WriteFile(tree.UserDir("admin") + "/data.xml", xml);
}

} // namespace

class TestSettingsUsers : public QObject
{
    Q_OBJECT

private slots:
    // ---- the model ----

    void modelShapes_data()
    {
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QString>("shape");
        const QString built = "g1(d10,g2(g3(d11),d12),g7(d14))";
        QTest::newRow("built: chains, no channel rows, lost groups left out") << "" << built;
        QTest::newRow("the same device again: one item") << "+10" << built;
        QTest::newRow("device 11 leaves: its emptied group goes") << "-11:3" << "g1(d10,g2(d12),g7(d14))";
        QTest::newRow("11 and 12 leave: the chain goes") << "-11:3 -12:2" << "g1(d10,g7(d14))";
        QTest::newRow("a device of the root leaves: the root stays") << "-10:1 -14:7 -11:3 -12:2" << "g1()";
        QTest::newRow("a group goes with what is below it") << "G7" << "g1(d10,g2(g3(d11),d12))";
        QTest::newRow("the root group: everything below goes, the root stays") << "G1" << "g1()";
        QTest::newRow("a group holding only a group: both go") << "G3 G2" << "g1(d10,g7(d14))";
    }
    void modelShapes()
    {
        QFETCH(QString, ops);
        QFETCH(QString, shape);
        Fixture fx;
        QVERIFY(fx.Start(Users(), "admin", WriteShapedCatalogue));
        CDataManager* store = CDataManager::Instance();
        StoreTestAccess::PutGroup(store, 4, 5);
        StoreTestAccess::PutGroup(store, 5, 4);
        StoreTestAccess::PutGroup(store, 6, 99);
        CUserDeviceModel* model = CUserDeviceModel::Instance();
        for (const QString& op : ops.split(' ', Qt::SkipEmptyParts)) {
            if (op.startsWith('+'))
                model->slot_AddDevice(op.mid(1).toLong());
            else if (op.startsWith('-'))
                model->slot_DelDevice(op.mid(1).section(':', 0, 0).toLong(), op.section(':', 1).toLong());
            else
                model->slot_DelGroup(op.mid(1).toLong());
        }
        for (long lost : {15, 16, 17})
            model->slot_AddDevice(lost);
        QCOMPARE(Shape(model), shape);
        QVERIFY(AllCheckable(model->item(0)));
        QVERIFY(!CUserDeviceModel::ChildAt(model->item(0), model->item(0)->rowCount()));
        QVERIFY(!CUserDeviceModel::ChildAt(nullptr, 0));
        // A device without a name shows its address.
        if (QStandardItem* d10 = model->FindDeviceNode(10, 1))
            QCOMPARE(d10->text(), QStringLiteral("10.0.0.10"));
    }

    // ---- the card list ----

    // Cards stand in descending id; an entry without userinfo.xml is dropped
    // and the list written again; a damaged userinfo.xml gives a card of what
    // loaded, kept aside at its first save; a picture that is no picture
    // shows none.
    void cardList()
    {
        Fixture fx;
        TestTree::Profile p = Users();
        TestTree::User carl;
        carl.name = "carl";
        carl.type = USER_TYPE_NORMAL;
        carl.id = 3;
        TestTree::User dave = carl;
        dave.name = "dave";
        dave.id = 4;
        p.users << carl << dave;
        QVERIFY(fx.Start(p, "admin", [](TestTree::ProgramTree& tree) {
            // A device entry without its address; the picture is no picture.
            const QString carlInfo = tree.UserDir("carl") + "/userinfo.xml";
            const QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"carl\" PicturePath=\""
                                    + carlInfo.toUtf8() + "\" UserPhone=\"12\" UserPassword=\"\" UserID=\"3\" UserType=\"0\" "
                                    "UserPower=\"0\"><UserDevice DeviceName=\"x\" /></Userinfo>\n";
            return TestTree::ProgramTree::WriteFile(carlInfo, text) && QFile::remove(tree.UserDir("dave") + "/userinfo.xml");
        }));
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        QCOMPARE(page.Cards().size(), 3);
        QCOMPARE(page.Cards()[0]->m_userInfo.UserID, 3u);
        QCOMPARE(CardNames(page), (QStringList{"carl", "bob", "admin"}));
        const QByteArray list = TestTree::ProgramTree::ReadFile(fx.tree.UserDir("admin") + "/userlist.xml");
        QVERIFY(!list.contains("dave") && list.contains("carl"));
        QVERIFY(QFileInfo(fx.tree.UserDir("dave")).isDir()); // the folder stays
        // The damaged card shows what loaded; no picture.
        CUserInfoWidget* damaged = page.Cards()[0];
        QCOMPARE(damaged->Form()->m_lbPhone->text(), QStringLiteral("12"));
        QVERIFY(damaged->Form()->m_lbPicture->pixmap(Qt::ReturnByValue).isNull());
        // Editing it and OK: the damaged file is kept aside first.
        QTest::mouseClick(damaged->Form()->m_baseInfoWidget, Qt::LeftButton);
        page.Form()->m_btnEdit->click();
        page.Form()->m_btnOk->click();
        QVERIFY(fx.asked.isEmpty());
        QVERIFY(QFileInfo(fx.tree.UserDir("carl") + "/userinfo.xml.bad").isFile());
        // Selection: another card closes the first; the same card again
        // selects none.
        Select(page, "bob");
        QVERIFY(!damaged->Panel()->IsExpanded());
        QTest::mouseClick(CardOf(page, "bob")->Form()->m_baseInfoWidget, Qt::LeftButton);
        QVERIFY(!page.ActiveCard());
        page.Form()->m_btnEdit->click();
        page.Form()->m_btnDelete->click();
        QCOMPARE(fx.AskedTexts(), (QStringList{Tr("Tip.Please select one user!"), Tr("Tip.Please select one user!")}));
        for (QWidget* never : std::initializer_list<QWidget*>{page.Form()->m_btnUpdate, page.Form()->m_lbType,
                                                               page.Form()->m_cmbUserType, page.Form()->m_btnDecod,
                                                               page.Form()->m_btnDeviceMag})
            QVERIFY(!never->isVisible());
    }

    // A user list that is damaged, or whole with a next id that is missing
    // or too low: after the administrator's login the Users tab shows every
    // user who has a folder (also at the next login), and users added with
    // the tab's Add get ids above every id in use (a damaged list's readable
    // part keeps the id of a removed user from being given again). A damaged
    // list is kept aside and told; the list written after the add is whole.
    void everyUserShownAndNewIdsAboveAll_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QList<int>>("added");
        // bob 2, carl 9, dave 4 in their records; user 11 was removed.
        const QByteArray users = "    <User UserID=\"1\" UserName=\"admin\" />\n    <User UserID=\"2\" UserName=\"bob\" />\n"
                                 "    <User UserID=\"4\" UserName=\"dave\" />\n    <User UserID=\"9\" UserName=\"carl\" />\n";
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo>\n";
        QTest::newRow("cut in the middle") << head + "    <GlobalID ID=\"12\" />\n" + users + "</Userinfo>\n" << true
                                           << QList<int>{12, 13};
        QTest::newRow("whole, without GlobalID") << head + users + "</Userinfo>\n" << false << QList<int>{10, 11};
        QTest::newRow("whole, GlobalID 2") << head + "    <GlobalID ID=\"2\" />\n" + users + "</Userinfo>\n" << false
                                           << QList<int>{10, 11};
        QTest::newRow("missing") << QByteArray() << false << QList<int>{10, 11};
    }
    void everyUserShownAndNewIdsAboveAll()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, cut);
        QFETCH(QList<int>, added);
        Fixture fx;
        TestTree::Profile p = Users();
        for (const auto& extra : {qMakePair(QStringLiteral("carl"), 9), qMakePair(QStringLiteral("dave"), 4)}) {
            TestTree::User u;
            u.name = extra.first;
            u.type = USER_TYPE_NORMAL;
            u.id = extra.second;
            p.users << u;
        }
        const QByteArray stored = cut ? list.left(list.size() / 2) : list;
        const QString listPath = fx.tree.UserDir("admin") + "/userlist.xml";
        DamagedFiles::Take();
        QVERIFY(fx.Start(p, "admin", [&](TestTree::ProgramTree&) {
            return stored.isEmpty() ? QFile::remove(listPath) : TestTree::ProgramTree::WriteFile(listPath, stored);
        }));
        if (cut)
            QVERIFY(!stored.contains("carl") && stored.contains("GlobalID"));
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), cut ? 1 : 0);
        if (cut) {
            QCOMPARE(noted[0].file, listPath);
            QCOMPARE(TestTree::ProgramTree::ReadFile(noted[0].copy), stored);
        }
        const QStringList everyone{"carl", "dave", "bob", "admin"};
        {
            CPersonnelManagePage page(nullptr, fx.Ports());
            page.show();
            QCOMPARE(CardNames(page), everyone);
        }
        // The next login, before anything was written, shows them again.
        QCOMPARE(TestTree::ProgramTree::ReadFile(listPath), stored);
        QVERIFY(fx.Login());
        QCOMPARE(DamagedFiles::Take().size(), cut ? 1 : 0);
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        QCOMPARE(CardNames(page), everyone);

        // Two users added through the tab's Add, as the operator adds them.
        for (const char* name : {"op1", "op2"})
            AddTyped(page, name, "pw");
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QCOMPARE(CardNames(page), (QStringList{"op2", "op1"} + everyone));
        QList<int> ids;
        for (const char* name : {"op1", "op2"})
            ids << Attribute(fx.tree.UserDir(name) + "/userinfo.xml", "Userinfo", "UserID").toInt();
        QCOMPARE(ids, added);
        // The list written is whole: every user under the id of its record.
        CUserListXml written;
        QCOMPARE(written.Load(listPath.toUtf8().constData()), 0);
        QMap<int, QString> byId;
        CUserListEntry e;
        for (int r = written.FirstUser(&e); r == 0; r = written.NextUser(&e))
            byId.insert(int(e.UserID), QString::fromUtf8(e.UserName));
        QMap<int, QString> expected{{1, "admin"}, {2, "bob"}, {4, "dave"}, {9, "carl"}};
        expected.insert(added[0], "op1");
        expected.insert(added[1], "op2");
        QCOMPARE(byId, expected);
        QVERIFY(int(written.GetNextId()) > added[1]);
        if (cut)
            QCOMPARE(TestTree::ProgramTree::ReadFile(listPath + ".bad"), stored);

        // And the next login shows all six.
        QVERIFY(fx.Login());
        CPersonnelManagePage again(nullptr, fx.Ports());
        QCOMPARE(CardNames(again).size(), 6);
    }

    // An operator's record cut in the middle: the administrator's login
    // keeps its copy and names it after the login like the other damaged
    // files; its card shows the user by its folder's name; Modify with a new
    // password writes a whole record under the user's name and id, and the
    // operator logs in with it.
    void cutRecordNamedByItsFolder()
    {
        Fixture fx;
        const QString info = fx.tree.UserDir("bob") + "/userinfo.xml";
        QByteArray cut;
        DamagedFiles::Take();
        QVERIFY(fx.Start(Users(), "admin", [&](TestTree::ProgramTree&) {
            const QByteArray whole = TestTree::ProgramTree::ReadFile(info);
            cut = whole.left(whole.size() / 2);
            return TestTree::ProgramTree::WriteFile(info, cut);
        }));
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(noted[0].file, info);
        QCOMPARE(noted[0].copy, info + ".bad");
        QCOMPARE(TestTree::ProgramTree::ReadFile(noted[0].copy), cut);
        const QString words = DamagedFiles::Notice(noted, fx.tree.Root());
        QVERIFY2(words.contains("User/bob/userinfo.xml as userinfo.xml.bad"), qPrintable(words));

        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        QCOMPARE(CardNames(page), (QStringList{"bob", "admin"}));
        Select(page, "bob");
        Ui::CPersonnelManagePage* f = page.Form();
        f->m_btnEdit->click();
        QCOMPARE(f->m_editUserName->text(), QStringLiteral("bob"));
        QTest::keyClicks(f->m_edPassword, "bob-again");
        QTest::keyClicks(f->m_edPasswordCheck, "bob-again");
        f->m_btnOk->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        CUserInfoXml rewritten;
        QCOMPARE(rewritten.Load(info.toUtf8().constData()), 0);
        QCOMPARE(QByteArray(rewritten.UserName), QByteArray("bob"));
        QCOMPARE(rewritten.UserID, 2u);
        QCOMPARE(TestTree::ProgramTree::ReadFile(info + ".bad"), cut);
        QVERIFY(QFileInfo(fx.tree.UserDir("bob")).isDir());
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser("bob"));
        QCOMPARE(store->CheckLoginPassword("bob-again"), 0);
    }

    // The way back in for an administrator whose record was cut, with the
    // user list gone too: the record removed as the README says, the
    // first-administrator step run, the administrator logs in with an empty
    // password and sees every user that has a folder; and a whole list whose
    // next id is below an id that the record of a user it does not list
    // names. Users added with the tab's Add get ids of their own, above
    // every id that any user's record names; no two users share an id.
    void wayBackInKeepsEveryUser_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("the README's steps, the list gone") << "way back" << QStringList{"carl", "bob", "admin"};
        QTest::newRow("whole list, next id below a record's") << "low list" << QStringList{"bob", "admin"};
    }
    void wayBackInKeepsEveryUser()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, shown);
        Fixture fx;
        TestTree::Profile p = Users();
        TestTree::User carl;
        carl.name = "carl";
        carl.type = USER_TYPE_NORMAL;
        carl.id = 9;
        p.users << carl;
        const QString root = fx.tree.UserRoot();
        const QString listPath = fx.tree.UserDir("admin") + "/userlist.xml";
        QVERIFY(fx.Start(p, "admin", [&](TestTree::ProgramTree& tree) {
            if (damage == "low list")
                return TestTree::ProgramTree::WriteFile(listPath, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                                                  "<Userinfo>\n    <GlobalID ID=\"3\" />\n"
                                                                  "    <User UserID=\"1\" UserName=\"admin\" />\n"
                                                                  "    <User UserID=\"2\" UserName=\"bob\" />\n</Userinfo>\n");
            const QString info = tree.UserDir("admin") + "/userinfo.xml";
            const QByteArray whole = TestTree::ProgramTree::ReadFile(info);
            if (!TestTree::ProgramTree::WriteFile(info + ".bad", whole.left(whole.size() / 2)) || !QFile::remove(info)
                || !QFile::remove(listPath))
                return false;
            QProcess step;
            step.start(QStringLiteral(FIRSTUSER_PROGRAM), {tree.UserRoot()});
            return step.waitForFinished(30000) && step.exitStatus() == QProcess::NormalExit && step.exitCode() == 0;
        }));
        CDataManager* store = CDataManager::Instance();
        if (damage == "way back") {
            QCOMPARE(store->CheckLoginPassword(QString()), 0);
            QCOMPARE(store->UserInfo()->UserID, 1u);
        }
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        QCOMPARE(CardNames(page), shown);

        for (const char* name : {"op1", "op2"})
            AddTyped(page, name, "pw");
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QCOMPARE(CardNames(page), QStringList({"op2", "op1"}) + shown);
        // Every record names an id of its own; the new ones come above all.
        QMap<QString, int> ids;
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            ids.insert(name, Attribute(root + "/" + name + "/userinfo.xml", "Userinfo", "UserID").toInt());
        const QMap<QString, int> expected{{"admin", 1}, {"bob", 2}, {"carl", 9}, {"op1", 10}, {"op2", 11}};
        QCOMPARE(ids, expected);
        // The list written names each user under its record's id.
        CUserListXml written;
        QCOMPARE(written.Load(listPath.toUtf8().constData()), 0);
        CUserListEntry e;
        for (int r = written.FirstUser(&e); r == 0; r = written.NextUser(&e))
            QCOMPARE(int(e.UserID), ids.value(QString::fromUtf8(e.UserName)));
        QCOMPARE(written.UserCount(), shown.size() + 2);

        // The next login shows them again.
        QVERIFY(fx.Login());
        CPersonnelManagePage again(nullptr, fx.Ports());
        QCOMPARE(CardNames(again), QStringList({"op2", "op1"}) + shown);
    }

    // Two user folders whose records name the same id (the second laid
    // beside a list that did not know the first): each card stands for its
    // own user, so that deleting one deletes that user's folder only, and a
    // user added afterwards takes an id of its own.
    void recordsSharingAnIdStayApart()
    {
        Fixture fx;
        TestTree::Profile p = Users();
        TestTree::User dave;
        dave.name = "dave";
        dave.type = USER_TYPE_NORMAL;
        dave.id = 2; // bob's id
        p.users << dave;
        const QString listPath = fx.tree.UserDir("admin") + "/userlist.xml";
        QVERIFY(fx.Start(p, "admin", [&](TestTree::ProgramTree&) { return QFile::remove(listPath); }));
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        QCOMPARE(CardNames(page), (QStringList{"dave", "bob", "admin"}));
        QVERIFY(CardOf(page, "dave")->m_userInfo.UserID != CardOf(page, "bob")->m_userInfo.UserID);

        Select(page, "dave");
        page.Form()->m_btnDelete->click();
        QVERIFY2(fx.AskedTexts().size() == 1, qPrintable(fx.AskedTexts().join('|')));
        QCOMPARE(CardNames(page), (QStringList{"bob", "admin"}));
        QVERIFY(!QFileInfo::exists(fx.tree.UserDir("dave")));
        QVERIFY(QFileInfo(fx.tree.UserDir("bob") + "/userinfo.xml").isFile());

        AddTyped(page, "op1", "pw");
        QCOMPARE(fx.AskedTexts().size(), 1);
        const int added = Attribute(fx.tree.UserDir("op1") + "/userinfo.xml", "Userinfo", "UserID").toInt();
        QVERIFY2(added > 2, qPrintable(QString::number(added)));
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser("bob"));
        QCOMPARE(store->CheckLoginPassword(kBobPassword), 0);
    }

    // ---- adding ----

    void addWritesTheUser()
    {
        Fixture fx;
        QVERIFY(fx.Start(Users()));
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CPersonnelManagePage* f = page.Form();
        f->m_btnAdd->click();
        QVERIFY(f->m_editWidget->isVisible() && !page.ListArea()->isVisible());
        f->m_editUserName->setText("op1");
        f->m_edPassword->setText("op1pass");
        f->m_edPasswordCheck->setText("op1pass");
        f->m_editPhone->setText("555-12");
        f->m_btnPlayback->click();
        f->m_btnEmap->click();
        f->m_deviceTree->expandAll();
        QSignalSpy single(&page, &CPersonnelManagePage::sig_SingleDevice);
        SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam1), true);
        SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kNvr), true);
        SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam2), false); // beside the box
        QCOMPARE(single.size(), 2);
        QCOMPARE(page.EditCard()->DeviceMap().keys(), (QList<long>{kCam1, kNvr}));
        CAppContext* hub = CAppContext::Instance();
        LogicMsg stale;
        while (hub->TakeFirstEvent(stale) == 0) {
        }
        f->m_btnOk->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QVERIFY(!f->m_editWidget->isVisible() && page.ListArea()->isVisible());

        const QString info = fx.tree.UserDir("op1") + "/userinfo.xml";
        const QByteArray hash = Attribute(info, "Userinfo", "UserPassword");
        QVERIFY2(UserPassword::IsHash(hash), hash.constData());
        QCOMPARE(Attribute(info, "Userinfo", "UserType"), QByteArray("0"));
        QCOMPARE(Attribute(info, "Userinfo", "UserPower").toInt(), 0x82);
        QCOMPARE(Attribute(info, "Userinfo", "UserPhone"), QByteArray("555-12"));
        CUserInfoXml stored;
        QCOMPARE(stored.Load(info.toUtf8().constData()), 0);
        QCOMPARE(UserPassword::Check(hash, "op1pass"), UserPassword::Accepted);
        QCOMPARE(stored.DeviceCount(), 2); // one entry a device, though they share an address
        QCOMPARE(DeviceIds(fx.tree.UserDir("op1") + "/data.xml"), (QList<int>{kCam1, kNvr}));
        const QByteArray list = TestTree::ProgramTree::ReadFile(fx.tree.UserDir("admin") + "/userlist.xml");
        QVERIFY(list.contains("UserName=\"op1\""));
        QCOMPARE(CardNames(page).first(), QStringLiteral("op1"));
        QCOMPARE(page.Cards().first()->DeviceTable()->rowCount(), 2);
        QCOMPARE(fx.refreshes, 1);
        // The log line: exactly the record of the operation log.
        LogicMsg logged;
        QCOMPARE(hub->TakeFirstEvent(logged), 0);
        const LogicMsg expected = OperationLogNotice(Tr("User.Add user") + "op1", logged.Word(11));
        QVERIFY(std::memcmp(&logged, &expected, 572) == 0);
        QVERIFY(qAbs(qint64(logged.Word(11)) - QDateTime::currentSecsSinceEpoch()) < 60);
    }

    // The checks of OK, in their order; nothing is written by a refused add.
    void addChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("passwords differ before an empty name") << "" << "a" << "b" << "" << "Tip.Please make sure the input password is right!";
        QTest::newRow("empty name") << "" << "a" << "a" << "" << "Tip.Please input the user name!";
        QTest::newRow("not letters and digits") << "a/b" << "a" << "a" << "" << "Tip.Please input the user name!";
        QTest::newRow("the logged-in name in capitals") << "ADMIN" << "a" << "a" << "" << "Tip.The user exists,please change another name!";
        QTest::newRow("a listed name, other case") << "Bob" << "a" << "a" << "" << "Tip.The user exists,please change another name!";
        QTest::newRow("picture path over 255 bytes") << "eve" << "a" << "a" << QString(300, 'p') << "Tip.The picture path is too long!";
    }
    void addChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, check);
        QFETCH(QString, picture);
        QFETCH(QString, prompt);
        Fixture fx;
        QVERIFY(fx.Start(Users()));
        fx.choose = [&](const FileChoiceRequest&) { return "/" + picture; };
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        const auto before = fx.tree.Snapshot();
        Ui::CPersonnelManagePage* f = page.Form();
        f->m_btnAdd->click();
        f->m_editUserName->setText(name);
        f->m_edPassword->setText(password);
        f->m_edPasswordCheck->setText(check);
        if (!picture.isEmpty())
            f->m_btnEdit_2->click();
        f->m_btnOk->click();
        // The name prompt states the limit the name field keeps.
        const bool namePrompt = prompt == QLatin1String("Tip.Please input the user name!");
        const QString limit = QString::number(f->m_editUserName->maxLength());
        const QString text = namePrompt ? Tr(prompt.toUtf8().constData()).arg(limit) : Tr(prompt.toUtf8().constData());
        QCOMPARE(fx.AskedTexts(), QStringList{text});
        if (namePrompt) {
            QStringList numbers;
            auto it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(fx.AskedTexts().value(0));
            while (it.hasNext())
                numbers << it.next().captured();
            QCOMPARE(numbers, QStringList{limit});
        }
        QVERIFY(f->m_editWidget->isVisible());
        QCOMPARE(fx.tree.Snapshot(), before);
        f->m_btnCancel->click();
        QCOMPARE(fx.tree.Snapshot(), before);
        QCOMPARE(page.Cards().size(), 2);
    }

    // A failed write is told with the file and why, and rolled back (entry,
    // folder, the leftover folder back in its place: the tree as before), the
    // form stays open; a leftover folder of the name is moved aside, never
    // inherited.
    void addFailureAndLeftovers()
    {
        Fixture fx;
        QVERIFY(fx.Start(Users(), "admin", [](TestTree::ProgramTree& tree) {
            return TestTree::ProgramTree::WriteFile(tree.UserRoot() + "/OP1/data.xml", "<DeviceInfo><Device ID=\"12\" /></DeviceInfo>");
        }));
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CPersonnelManagePage* f = page.Form();
        const QString list = fx.tree.UserDir("admin") + "/userlist.xml";
        const QByteArray listBefore = TestTree::ProgramTree::ReadFile(list);
        // The user list cannot be written: a folder stands in its place.
        QVERIFY(QFile::remove(list) && QDir().mkpath(list));
        const auto before = fx.tree.Snapshot();
        f->m_btnAdd->click();
        f->m_editUserName->setText("op1");
        f->m_btnOk->click();
        QCOMPARE(fx.AskedTexts(), QStringList{SaveFailureWords(list, FileCause::InputOutput) + ' '
                                              + Tr("Tip.The user was not added")});
        QVERIFY(f->m_editWidget->isVisible());
        QVERIFY(!CDataManager::Instance()->UserList()->NameExists("op1"));
        QVERIFY(!QFileInfo::exists(fx.tree.UserRoot() + "/op1"));
        QVERIFY(!QFileInfo::exists(fx.tree.UserRoot() + "/OP1.old"));
        QCOMPARE(fx.tree.Snapshot(), before);
        QCOMPARE(page.Cards().size(), 2);
        // Once the list can be written the same add goes through, fresh.
        QVERIFY(QDir(list).removeRecursively() && TestTree::ProgramTree::WriteFile(list, listBefore));
        fx.asked.clear();
        f->m_btnOk->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QVERIFY(QFileInfo(fx.tree.UserRoot() + "/op1/userinfo.xml").isFile());
        QVERIFY(!QFileInfo::exists(fx.tree.UserRoot() + "/op1/data.xml")); // no devices, no file
        QVERIFY(QFileInfo(fx.tree.UserRoot() + "/OP1.old/data.xml").isFile());
        QCOMPARE(CardNames(page).first(), QStringLiteral("op1"));
    }

    // ---- a full drive ----

    // Each change of the page on a drive filled to the last byte (or with
    // room for the record but not for the device file beside it): the
    // operator is told the file and the cause and what became of the change,
    // nothing says it was done (no card, no log line), the files stay byte
    // for byte, and once there is room the change goes through: Add and
    // Modify from the form that stayed open, a deletion's user list by itself.
    // The log says the same of Add and Modify: the change is not made and
    // the files stay as they were; nothing there promises a later write.
    void changesOnAFullDrive_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("drive");     // the folder below "User" the small drive is mounted on
        QTest::addColumn<int>("roomPages");     // pages of 4 KiB left free
        QTest::addColumn<QString>("failed");    // the file named, below "User"
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("logLine");   // what the log says became of the change
        QTest::newRow("Add") << "add" << "" << 0 << "op1/userinfo.xml" << "Tip.The user was not added"
                             << "the user op1 was not added";
        QTest::newRow("Add: room for the record, not for the device file")
            << "add" << "" << 1 << "op1/data.xml" << "Tip.The user was not added" << "the user op1 was not added";
        QTest::newRow("Modify: phone, rights and devices") << "modify" << "" << 0 << "bob/userinfo.xml"
                                                           << "Tip.The user could not be saved!"
                                                           << "the change of user bob was not saved";
        QTest::newRow("Modify: room for the record, not for the device file")
            << "modify" << "" << 6 << "bob/data.xml" << "Tip.The user could not be saved!"
            << "the change of user bob was not saved";
        QTest::newRow("Delete: the administrator's folder full") << "delete" << "admin" << 0 << "admin/userlist.xml"
                                                                 << "Tip.The user list could not be saved!" << "";
    }
    void changesOnAFullDrive()
    {
        QFETCH(QString, change);
        QFETCH(QString, drive);
        QFETCH(int, roomPages);
        QFETCH(QString, failed);
        QFETCH(QString, sentence);
        QFETCH(QString, logLine);
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        // Enough devices that bob's device file, all of them ticked, needs
        // two pages and his record six: with six pages free the record is
        // written and the device file is not (the old record had one page).
        TestTree::Profile p = Users();
        for (int n = 0; n < 170; ++n) {
            TestTree::Device d;
            d.name = QStringLiteral("extra-camera-with-a-long-name-%1").arg(n);
            d.port = 30001 + n;
            p.devices << d;
        }
        Fixture fx;
        SmallDrive::Drive small;
        QVERIFY(fx.Start(p, "admin", [&](TestTree::ProgramTree& tree) {
            const QString folder = drive.isEmpty() ? tree.UserRoot() : tree.UserDir(drive);
            return small.MountKeeping(folder, 1024);
        }));
        const QString list = fx.tree.UserDir("admin") + "/userlist.xml";
        CAppContext* hub = CAppContext::Instance();
        std::unique_ptr<CPersonnelManagePage> page(new CPersonnelManagePage(nullptr, fx.Ports()));
        page->show();
        Ui::CPersonnelManagePage* f = page->Form();
        f->m_deviceTree->expandAll();
        const QString bobPhone = CardOf(*page, "bob")->Form()->m_lbPhone->text();
        const QString bobRights = CardOf(*page, "bob")->Form()->m_lbPower->text();
        // The change up to its OK.
        if (change == "add") {
            f->m_btnAdd->click();
            QTest::keyClicks(f->m_editUserName, "op1");
            QTest::keyClicks(f->m_edPassword, "op1pass");
            QTest::keyClicks(f->m_edPasswordCheck, "op1pass");
            SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam1), true);
        } else if (change == "modify") {
            Select(*page, "bob");
            f->m_btnEdit->click();
            f->m_editPhone->setText("777");
            f->m_btnAlarm->click();
            SettingsTest::ClickTreeItem(f->m_deviceTree, CUserDeviceModel::Instance()->item(0)->index(), true);
        } else {
            Select(*page, "bob");
        }
        LogicMsg stale;
        while (hub->TakeFirstEvent(stale) == 0) {
        }
        QVERIFY(small.Fill());
        if (roomPages > 0) {
            QFile filler(small.Folder() + "/filler");
            QVERIFY(filler.resize(qMax<qint64>(0, (filler.size() / 4096) * 4096 - roomPages * 4096)));
            QCOMPARE(small.FreeBytes(), qint64(roomPages) * 4096);
        }
        const auto before = fx.tree.Snapshot();
        const int refreshes = fx.refreshes;
        {
            const QtMessagesAmongLines routed;
            DebugLines lines(true);
            if (change == "delete")
                f->m_btnDelete->click();
            else
                f->m_btnOk->click();
            if (change != "delete") {
                const QString path = fx.tree.UserRoot() + '/' + failed;
                QCOMPARE(lines.With("kept in memory"), 0);
                QCOMPARE(lines.With("written once"), 0);
                // The device file the drive refused is left without the change.
                QCOMPARE(lines.With("the catalogue " + path + " could not be saved (the drive is full): it stays as "
                                    "it was, without this change"),
                         failed.endsWith("data.xml") ? 1 : 0);
                QCOMPARE(lines.With(logLine + ": " + path + " could not be saved (the drive is full)"), 1);
            }
        }

        const QString expected = SaveFailureWords(fx.tree.UserRoot() + '/' + failed, FileCause::Full) + ' '
                                 + Tr(sentence.toUtf8().constData());
        QCOMPARE(fx.AskedTexts().value(fx.AskedTexts().size() - 1), expected);
        LogicMsg logged;
        if (change == "delete") {
            // The folder is gone and the user with it; the list still names
            // bob until it can be written.
            QCOMPARE(fx.AskedTexts().size(), 2); // the question, then the failure
            QVERIFY(!QFileInfo::exists(fx.tree.UserDir("bob")));
            QCOMPARE(CardNames(*page), QStringList{"admin"});
            QCOMPARE(TestTree::ProgramTree::ReadFile(list), before.value("admin/userlist.xml"));
            QCOMPARE(hub->TakeFirstEvent(logged), 0);
            const LogicMsg deleted = OperationLogNotice(Tr("User.Del user") + "bob", logged.Word(11));
            QVERIFY(std::memcmp(&logged, &deleted, 572) == 0);
            small.Empty();
            // Written by itself once there is room, and said so.
            QTRY_VERIFY_WITH_TIMEOUT(!TestTree::ProgramTree::ReadFile(list).contains("bob"), 10000);
            QVERIFY(TestTree::ProgramTree::ReadFile(list).contains("UserName=\"admin\""));
            QCOMPARE(hub->TakeFirstEvent(logged), 0);
            const LogicMsg notice =
                OperationLogNotice(Tr("Tip.A kept change is saved now").arg(ShownPath(list)), logged.Word(11));
            QVERIFY(std::memcmp(&logged, &notice, 572) == 0);
            return;
        }
        QCOMPARE(fx.AskedTexts().size(), 1);
        // Nothing on the page or in the log says it was done; the files are
        // as they were and the form stays open with what was typed.
        QCOMPARE(fx.tree.Snapshot(), before);
        QVERIFY(!QFileInfo::exists(fx.tree.UserDir("op1")));
        QVERIFY(f->m_editWidget->isVisible());
        QVERIFY(hub->TakeFirstEvent(logged) != 0);
        QCOMPARE(fx.refreshes, refreshes);
        QCOMPARE(CardNames(*page), (QStringList{"bob", "admin"}));
        QVERIFY(!CDataManager::Instance()->UserList()->NameExists("op1"));
        QCOMPARE(CardOf(*page, "bob")->Form()->m_lbPhone->text(), bobPhone);
        QCOMPARE(CardOf(*page, "bob")->Form()->m_lbPower->text(), bobRights);
        if (change == "modify") {
            // The devices held in memory are the stored ones: Modify again
            // after Cancel shows them.
            const QList<int> stored = DeviceIds(fx.tree.UserDir("bob") + "/data.xml");
            f->m_btnCancel->click();
            QCOMPARE(CardOf(*page, "bob")->DeviceTable()->rowCount(), stored.size());
            f->m_btnEdit->click();
            QCOMPARE(page->SeenCheckState(NODE_DEVICE, 20), int(Qt::Unchecked));
            f->m_editPhone->setText("777");
            f->m_btnAlarm->click();
            SettingsTest::ClickTreeItem(f->m_deviceTree, CUserDeviceModel::Instance()->item(0)->index(), true);
        }
        // With room the same OK goes through.
        small.Empty();
        fx.asked.clear();
        f->m_btnOk->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QVERIFY(!f->m_editWidget->isVisible());
        if (change == "add") {
            QCOMPARE(CardNames(*page).first(), QStringLiteral("op1"));
            QVERIFY(TestTree::ProgramTree::ReadFile(list).contains("UserName=\"op1\""));
            QCOMPARE(DeviceIds(fx.tree.UserDir("op1") + "/data.xml"), QList<int>{kCam1});
        } else {
            QCOMPARE(CardOf(*page, "bob")->Form()->m_lbPhone->text(), QStringLiteral("777"));
            QCOMPARE(Attribute(fx.tree.UserDir("bob") + "/userinfo.xml", "Userinfo", "UserPhone"), QByteArray("777"));
            QCOMPARE(DeviceIds(fx.tree.UserDir("bob") + "/data.xml").size(), p.devices.size());
        }
        page.reset();
        fx.Stop();
    }

    // ---- editing ----

    // Modify shows no password; empty fields keep the stored value byte for
    // byte; a new one is hashed and forgets the user's remembered login;
    // the logged-in administrator's own record follows; the tree's group
    // check reaches each device once; Cancel writes nothing.
    void editKeepsOrChangesThePassword()
    {
        Fixture fx;
        TestTree::Profile p = Users();
        QVERIFY(fx.Start(p, "admin", [](TestTree::ProgramTree& tree) {
            QSettings ini(tree.GlobalConfig(), QSettings::IniFormat);
            ini.setValue("Login/PW", "00112233445566778899AABBCCDDEEFF");
            ini.setValue("Login/PWUser", "bob");
            return true;
        }));
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CPersonnelManagePage* f = page.Form();
        const QString bobInfo = fx.tree.UserDir("bob") + "/userinfo.xml";
        const QByteArray bobHash = Attribute(bobInfo, "Userinfo", "UserPassword");
        Select(page, "bob");
        f->m_btnEdit->click();
        QVERIFY(f->m_edPassword->text().isEmpty() && f->m_edPasswordCheck->text().isEmpty());
        QVERIFY(!f->m_editUserName->isEnabled());
        QVERIFY(f->m_deviceTree->isEnabled());
        f->m_editPhone->setText("777");
        f->m_deviceTree->expandAll();
        QSignalSpy single(&page, &CPersonnelManagePage::sig_SingleDevice);
        const QModelIndex group = CUserDeviceModel::Instance()->item(0)->index();
        SettingsTest::ClickTreeItem(f->m_deviceTree, group, false); // beside: nothing
        QCOMPARE(single.size(), 0);
        SettingsTest::ClickTreeItem(f->m_deviceTree, group, true);
        QCOMPARE(single.size(), 4);
        SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam2), true); // off again
        QCOMPARE(single.size(), 5);
        QCOMPARE(single.last()[1].toBool(), true);
        f->m_btnOk->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QCOMPARE(Attribute(bobInfo, "Userinfo", "UserPassword"), bobHash);
        QCOMPARE(Attribute(bobInfo, "Userinfo", "UserPhone"), QByteArray("777"));
        QCOMPARE(DeviceIds(fx.tree.UserDir("bob") + "/data.xml"), (QList<int>{kCam1, 12, kNvr}));
        QSettings ini(fx.tree.GlobalConfig(), QSettings::IniFormat);
        QVERIFY(ini.contains("Login/PW"));

        // A new password: hashed, the remembered login of bob forgotten.
        f->m_btnEdit->click();
        QCOMPARE(page.SeenCheckState(NODE_DEVICE, kCam1), int(Qt::Checked));
        QCOMPARE(page.SeenCheckState(NODE_DEVICE, kCam2), int(Qt::Unchecked));
        f->m_edPassword->setText("new-bob");
        f->m_edPasswordCheck->setText("new-bob");
        f->m_btnOk->click();
        const QByteArray newHash = Attribute(bobInfo, "Userinfo", "UserPassword");
        QVERIFY(newHash != bobHash);
        QCOMPARE(UserPassword::Check(newHash, "new-bob"), UserPassword::Accepted);
        ini.sync();
        QVERIFY(!ini.contains("Login/PW") && !ini.contains("Login/PWUser"));

        // Cancel after changes writes nothing.
        const auto before = fx.tree.Snapshot();
        f->m_btnEdit->click();
        f->m_edPassword->setText("x");
        f->m_edPasswordCheck->setText("x");
        SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam1), true);
        f->m_btnCancel->click();
        QCOMPARE(fx.tree.Snapshot(), before);

        // The administrator's own card: the record in use takes the new
        // hash; neither its data.xml nor a remembered login is written.
        const QByteArray adminData = TestTree::ProgramTree::ReadFile(fx.tree.UserDir("admin") + "/data.xml");
        Select(page, "admin");
        f->m_btnEdit->click();
        QVERIFY(!f->m_deviceTree->isEnabled());
        QVERIFY(!f->m_btnMonitor->isEnabled() && f->m_btnMonitor->isChecked());
        f->m_edPassword->setText("admin-new");
        f->m_edPasswordCheck->setText("admin-new");
        f->m_btnOk->click();
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        CUserInfoXml* current = CDataManager::Instance()->CurrentUser();
        QCOMPARE(UserPassword::Verify(*current, "admin-new"), UserPassword::Accepted);
        QCOMPARE(Attribute(fx.tree.UserDir("admin") + "/userinfo.xml", "Userinfo", "UserPower").toInt(), 0xFF);
        QCOMPARE(TestTree::ProgramTree::ReadFile(fx.tree.UserDir("admin") + "/data.xml"), adminData);
        ini.sync();
        QVERIFY(!ini.contains("Login/PW"));
        // The login data written later keep the new password.
        QCOMPARE(CDataManager::Instance()->SaveLoginInfo(false), 0);
        CUserInfoXml reread;
        QCOMPARE(reread.Load((fx.tree.UserDir("admin") + "/userinfo.xml").toUtf8().constData()), 0);
        QCOMPARE(UserPassword::Verify(reread, "admin-new"), UserPassword::Accepted);
    }

    // A password is kept as typed: both password fields of Add and Modify
    // take 32 characters as the operator counts them and say at the field,
    // typed or pasted (Ctrl+V), that the rest was not taken; 32 signs of
    // three bytes each stop at the 95 bytes a password holds and say that.
    // An emoji is one character: 17 are taken whole, more stop at the bytes,
    // and a family of joined emoji is never cut in the middle. What the
    // fields then show is what OK stores: the login takes exactly that, not
    // what was typed.
    void passwordFieldsSayWhatTheyTake_data()
    {
        QTest::addColumn<bool>("modify");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("note");
        const QString forty = QStringLiteral("Forty-characters-0123456789-abcdefghijkl");
        const QString chars = Tr("Dev.The field holds at most %1 characters").arg(32);
        const QString cjk(32, QChar(0x4E2D));
        QTest::newRow("Add: 40 typed") << false << false << forty << forty.left(32) << chars;
        QTest::newRow("Add: 40 pasted") << false << true << forty << forty.left(32) << chars;
        QTest::newRow("Modify: 40 typed") << true << false << forty << forty.left(32) << chars;
        QTest::newRow("Modify: 40 pasted") << true << true << forty << forty.left(32) << chars;
        QTest::newRow("Add: 32 CJK signs pasted") << false << true << cjk << cjk.left(31)
                                                  << Tr("Dev.The field holds at most %1 bytes").arg(95);
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        QTest::newRow("Add: 17 emoji typed") << false << false << emoji.repeated(17) << emoji.repeated(17) << QString();
        QTest::newRow("Modify: 17 emoji pasted") << true << true << emoji.repeated(17) << emoji.repeated(17) << QString();
        QTest::newRow("Add: 30 emoji typed") << false << false << emoji.repeated(30) << emoji.repeated(23)
                                             << Tr("Dev.The field holds at most %1 bytes").arg(95);
        QTest::newRow("Add: 6 families of joined emoji pasted") << false << true << family.repeated(6) << family.repeated(5)
                                                                << Tr("Dev.The field holds at most %1 bytes").arg(95);
    }
    void passwordFieldsSayWhatTheyTake()
    {
        QFETCH(bool, modify);
        QFETCH(bool, paste);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, note);
        Fixture fx;
        QVERIFY(fx.Start(Users()));
        const QString name = modify ? QStringLiteral("bob") : QStringLiteral("op1");
        {
            CPersonnelManagePage page(nullptr, fx.Ports());
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            Ui::CPersonnelManagePage* f = page.Form();
            if (modify) {
                Select(page, name);
                f->m_btnEdit->click();
            } else {
                f->m_btnAdd->click();
                QTest::keyClicks(f->m_editUserName, name);
            }
            for (QLineEdit* e : {f->m_edPassword, f->m_edPasswordCheck}) {
                QCOMPARE(FieldLimit::CharLimit(e), 32);
                EnterText(e, typed, paste);
                const QString wrong = FieldAndNote(e, kept, note);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            }
            CFieldNote::HideNote();
            f->m_btnOk->click();
            QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
            QVERIFY(!f->m_editWidget->isVisible());
        }
        const QByteArray hash = Attribute(fx.tree.UserDir(name) + "/userinfo.xml", "Userinfo", "UserPassword");
        QVERIFY2(UserPassword::IsHash(hash), hash.constData());
        QCOMPARE(UserPassword::Check(hash, kept), UserPassword::Accepted);
        QCOMPARE(UserPassword::Check(hash, typed), typed == kept ? UserPassword::Accepted : UserPassword::Rejected);
        // The next login of that user takes what the fields showed.
        QVERIFY(fx.Login(name));
        QCOMPARE(CDataManager::Instance()->CheckLoginPassword(kept), 0);
        QCOMPARE(CDataManager::Instance()->CheckLoginPassword(typed) == 0, typed == kept);
    }

    // ---- deleting ----

    // The folder named by the user list's entry of the card's id goes with
    // read-only files and sub-folders; links inside it are removed, never
    // followed; the user's log tables go, and the password the login
    // dialog remembers for the user; Cancel deletes nothing but still
    // refreshes; the administrator cannot be deleted.
    void deleteTheUsersFolder()
    {
        Fixture fx;
        QTemporaryDir outside;
        QVERIFY(TestTree::ProgramTree::WriteFile(outside.path() + "/keep.txt", "keep"));
        QFile::setPermissions(outside.path() + "/keep.txt", QFileDevice::ReadOwner);
        QVERIFY(fx.Start(Users(), "admin", [&](TestTree::ProgramTree& tree) {
            const QString bob = tree.UserDir("bob");
            bool ok = TestTree::ProgramTree::WriteFile(bob + "/sub/deep.txt", "x")
                      && QFile::link(outside.path(), bob + "/outside")
                      && QFile::link(outside.path() + "/keep.txt", bob + "/sub/keep-link");
            QFile::setPermissions(bob + "/sub/deep.txt", QFileDevice::ReadOwner);
            QFile::setPermissions(bob + "/sub", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            // The card's own name would lead out of the user folder.
            const QString info = bob + "/userinfo.xml";
            QByteArray text = TestTree::ProgramTree::ReadFile(info);
            text.replace("UserName=\"bob\"", "UserName=\"..\"");
            // The login dialog remembers bob's password.
            QSettings ini(tree.GlobalConfig(), QSettings::IniFormat);
            ini.setValue("Login/User", "bob");
            ini.setValue("Login/PW", "00112233445566778899AABBCCDDEEFF");
            ini.setValue("Login/PWUser", "bob");
            return ok && TestTree::ProgramTree::WriteFile(info, text);
        }));
        const auto remembered = [&fx] {
            QSettings ini(fx.tree.GlobalConfig(), QSettings::IniFormat);
            return ini.contains("Login/PW") || ini.contains("Login/PWUser");
        };
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        Ui::CPersonnelManagePage* f = page.Form();
        Select(page, "..");
        fx.answer = [](const QString&) { return 0; };
        f->m_btnDelete->click();
        // The name stands where the question names the user.
        QCOMPARE(fx.AskedTexts(), QStringList{QStringLiteral("Delete the user \"..\" and the user's files?")});
        QCOMPARE(fx.refreshes, 1);
        QVERIFY(QFileInfo(fx.tree.UserDir("bob")).isDir());
        QVERIFY(remembered());

        fx.answer = [](const QString&) { return 1; };
        f->m_btnDelete->click();
        QCOMPARE(fx.refreshes, 2);
        QVERIFY(!QFileInfo::exists(fx.tree.UserDir("bob")));
        QVERIFY(QFileInfo(fx.tree.UserDir("admin") + "/userinfo.xml").isFile());
        QCOMPARE(TestTree::ProgramTree::ReadFile(outside.path() + "/keep.txt"), QByteArray("keep"));
        QCOMPARE(QFile::permissions(outside.path() + "/keep.txt") & QFileDevice::WriteOwner, QFileDevice::Permissions());
        QCOMPARE(fx.droppedLogs, QStringList{"bob"});
        QVERIFY(!page.ActiveCard());
        QCOMPARE(CardNames(page), QStringList{"admin"});
        QVERIFY(!TestTree::ProgramTree::ReadFile(fx.tree.UserDir("admin") + "/userlist.xml").contains("bob"));
        // Nor does the login dialog keep the password of a user who is gone.
        QVERIFY2(!remembered(), "Config.ini keeps the deleted user's remembered password");

        fx.asked.clear();
        Select(page, "admin");
        f->m_btnDelete->click();
        QCOMPARE(fx.AskedTexts(), QStringList{Tr("Tip.Administrator can't be deleted!")});
    }

    // A card whose list entry names the administrator (any case) or names
    // nobody deletes nothing and says so.
    void deleteRefusesOtherFolders()
    {
        Fixture fx;
        QVERIFY(fx.Start(Users(), "admin", [](TestTree::ProgramTree& tree) {
            const QString list = tree.UserDir("admin") + "/userlist.xml";
            QByteArray text = TestTree::ProgramTree::ReadFile(list);
            text.replace("UserName=\"bob\"", "UserName=\"Admin\"");
            return TestTree::ProgramTree::WriteFile(list, text) && QDir().mkpath(tree.UserRoot() + "/Admin")
                   && QFile::copy(tree.UserDir("bob") + "/userinfo.xml", tree.UserRoot() + "/Admin/userinfo.xml");
        }));
        // "Admin" resolves to the one folder of that name: give it a card.
        CPersonnelManagePage page(nullptr, fx.Ports());
        page.show();
        const auto before = fx.tree.Snapshot();
        Select(page, "bob");
        page.Form()->m_btnDelete->click();
        QCOMPARE(fx.AskedTexts().last(), Tr("Tip.The user could not be deleted!"));
        QCOMPARE(fx.tree.Snapshot(), before);
        QVERIFY(fx.droppedLogs.isEmpty());
    }

    // Add, edit, add, then the model goes before the page: nothing dangles.
    void modelOutlivedByThePage()
    {
        Fixture fx;
        QVERIFY(fx.Start(Users()));
        auto page = std::make_unique<CPersonnelManagePage>(nullptr, fx.Ports());
        page->show();
        Ui::CPersonnelManagePage* f = page->Form();
        f->m_deviceTree->expandAll();
        for (const char* name : {"u1", "u2"}) {
            f->m_btnAdd->click();
            f->m_editUserName->setText(name);
            SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam1), true);
            f->m_btnOk->click();
            if (QByteArray(name) == "u1") {
                Select(*page, "u1");
                f->m_btnEdit->click();
                SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam1), true);
                SettingsTest::ClickTreeItem(f->m_deviceTree, DeviceIndex(kCam2), true);
                f->m_btnOk->click();
            }
        }
        QVERIFY2(fx.asked.isEmpty(), qPrintable(fx.AskedTexts().join('|')));
        QCOMPARE(DeviceIds(fx.tree.UserDir("u1") + "/data.xml"), QList<int>{kCam2});
        QCOMPARE(DeviceIds(fx.tree.UserDir("u2") + "/data.xml"), QList<int>{kCam1});
        CUserDeviceModel::DestroyInstance();
        QTest::qWait(10);
        page.reset();
    }
};

SMALL_DRIVE_TEST_MAIN(TestSettingsUsers)
#include "tst_settings_users.moc"
