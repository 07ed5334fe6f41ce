// The device and group store: devices, areas, video groups, look-ups,
// reference counting and the shared iteration cursors.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/XMLDeviceInfo.h"
#include "tests/common/WaitUntil.h"

// Puts a group into the table the way loading the user's data does.
struct StoreTestAccess {
    // Writes straight into the table under the store's own mutex, without AddGroup, so the group
    // keeps the ID it carries and no parent's ChildList is touched. An entry with the same ID is
    // overwritten.
    static void PutGroup(CDataManager* store, const ORG_INFO& group)
    {
        std::lock_guard<std::recursive_mutex> lock(store->m_storeMutex);
        store->m_groups[group.ID] = group;
    }
};

namespace {

// ID is left unset, because AddDevice writes the new id back into the record it is given. The mode
// goes into bIp and decides which key identifies the device: address and port for 0 and 1, MAC for
// 2, the address alone for 3. Maker, user and password are the same in each record, so two of them
// differ only where a test makes them differ.
DEVICE_INFO Device(int org, const char* addr, int port, int mode = 0, const char* mac = "")
{
    DEVICE_INFO d;
    d.OrgID = org;
    d.Port = port;
    d.bIp = mode;
    d.DevFac = 1;
    d.TotalChannel = 4;
    DEVICE_INFO::SetText(d.Adress, addr);
    DEVICE_INFO::SetText(d.MAC, mac);
    DEVICE_INFO::SetText(d.UserName, "admin");
    DEVICE_INFO::SetText(d.PassWord, "pw");
    return d;
}

// The first argument is the parent and goes into OrgID. The group's own ID stays at its default
// until AddGroup fills it in, and init() relies on that default being 0 for the root group.
ORG_INFO Group(int parent, const char* name, int type = 0)
{
    ORG_INFO g;
    g.OrgID = parent;
    g.OrgType = type;
    DEVICE_INFO::SetText(g.OrgName, name);
    return g;
}

// A file that can't be opened gives an empty array, so a look for text in it finds nothing rather
// than stopping the test.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Releases a handed-out record at the end of a scope.
struct Held {
    // The one reference this object owes back. Make one Held for each reference handed out: a copy
    // would release the same reference a second time.
    DEVICE_INFO* p;
    explicit Held(DEVICE_INFO* d) : p(d) {}
    ~Held()
    {
        // Null is accepted so that a look-up that found nothing can be wrapped in the same way as
        // one that did.
        if (p)
            p->Release();
    }
    // There is no null check here, so use it only where the look-up must succeed; to test for a
    // miss, read p instead. A temporary Held lives to the end of the full statement, which keeps
    // the record alive while QCOMPARE reads a field of it.
    DEVICE_INFO* operator->() const { return p; }
};

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so no test sees another's devices or groups. The store is a process-wide singleton, which is why
// cleanup() destroys it instead of just dropping the pointer.
class TestDeviceStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned: it points at the singleton and dangles once DestroyInstance() has run. A test
    // that destroys the store must put a new one here before it ends, because cleanup() calls
    // through this pointer.
    CDataManager* m_store = nullptr;
    QString m_path;

private slots:
    void init()
    {
        // Replacing the old QTemporaryDir also deletes its directory, so each test writes its
        // data.xml into an empty one.
        m_dir.reset(new QTemporaryDir);
        m_path = m_dir->filePath(QStringLiteral("data.xml"));
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The smallest starting file these tests use: an id counter and the root group 0. The root
        // has to be in the file as well as in the table, since the tests compare both after a
        // removal.
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n"
                "<OrgInfo>\n<Org ID=\"0\" OrgID=\"0\" OrgName=\"All\" OrgType=\"0\" />\n</OrgInfo>\n");
        // Closing flushes QFile's buffer; without it Load() below could read a file that is still
        // empty.
        f.close();
        m_store = CDataManager::Instance();
        m_store->DataFile()->SetFullAttributes(true);
        QCOMPARE(m_store->DataFile()->Load(m_path.toUtf8()), 0);
        int next = 0;
        m_store->DataFile()->ReadGlobalId(next);
        // Load() is given the file, and this puts the matching root into the table. Without it
        // AddDevice with group 0 would meet an unknown group and return -1, as the test with group
        // 99 shows.
        StoreTestAccess::PutGroup(m_store, Group(0, "All"));
    }

    void cleanup()
    {
        // This has to come before DestroyInstance(), because the data file is reached through the
        // store. Checking it here covers each test, the threaded ones included.
        QCOMPARE(m_store->DataFile()->UnguardedAccessCount(), 0);
        CDataManager::DestroyInstance();
        m_store = nullptr;
    }

    void instanceIsOnePerProcess()
    {
        QCOMPARE(CDataManager::Instance(), m_store);
    }

    void lookupAddsOneReference()
    {
        DEVICE_INFO d = Device(0, "10.0.0.1", 80);
        const int id = m_store->AddDevice(d);
        QVERIFY(id > 0);
        // The id comes back twice, as the return value and in the caller's record; many tests
        // below use only the record's ID.
        QCOMPARE(d.ID, id);
        DEVICE_INFO* a = m_store->GetDevice(id);
        QVERIFY(a);
        // One reference belongs to the table and one to this look-up. The second look-up returns
        // the same pointer and makes it 3, and Release() returns what is left: 2, then 1 for the
        // table alone.
        QCOMPARE(a->RefCount(), 2);
        DEVICE_INFO* b = m_store->FindDeviceByAddress(QStringLiteral("10.0.0.1:80"));
        QCOMPARE(b, a);
        QCOMPARE(a->RefCount(), 3);
        QCOMPARE(b->Release(), 2);
        QCOMPARE(a->Release(), 1);
        QVERIFY(!m_store->GetDevice(id + 100));
    }

    void windowDeviceNameThroughTheStore()
    {
        DEVICE_INFO named = Device(0, "10.0.0.31", 80);
        // The name is stored as UTF-8 bytes: the last six are two characters of three bytes each,
        // and DeviceName() must give them back decoded.
        DEVICE_INFO::SetText(named.DevName, "Lobby \xe5\x89\x8d\xe5\x8f\xb0");
        const int namedId = m_store->AddDevice(named);
        DEVICE_INFO bare = Device(0, "10.0.0.32", 80);
        const int bareId = m_store->AddDevice(bare);
        QVERIFY(namedId > 0 && bareId > 0);

        CPlayWndInfo wnd(0);
        // A marker value: the same word is set again before the failing look-ups, so that a
        // changed out-parameter would show.
        QString name = QStringLiteral("unchanged");
        wnd.SetDevId(namedId);
        QVERIFY(wnd.DeviceName(name));
        QCOMPARE(name, QString::fromUtf8("Lobby 前台"));
        wnd.SetDevId(bareId);
        QVERIFY(wnd.DeviceName(name));
        QCOMPARE(name, QStringLiteral("10.0.0.32"));   // no name: the address
        // This look-up adds a reference itself, so 2 means the table and this pointer. Had
        // DeviceName() kept its own, the count would be 3.
        DEVICE_INFO* held = m_store->GetDevice(bareId);
        QCOMPARE(held->RefCount(), 2);   // the look-up let its reference go
        held->Release();

        name = QStringLiteral("unchanged");
        // Only two devices were added, so this id belongs to none of them.
        wnd.SetDevId(bareId + 100);
        QVERIFY(!wnd.DeviceName(name));
        QCOMPARE(name, QStringLiteral("unchanged"));

        // Without a store nothing is found; the next store answers again.
        wnd.SetDevId(namedId);
        CDataManager::DestroyInstance();
        m_store = nullptr;
        QVERIFY(!wnd.DeviceName(name));
        QCOMPARE(name, QStringLiteral("unchanged"));
        // The new store starts with nothing set up, so the steps of init() that this test needs
        // are repeated. The window object is the same one as before: it is given an id, and the
        // store is looked up when the name is asked for.
        m_store = CDataManager::Instance();
        m_store->DataFile()->SetFullAttributes(true);
        QCOMPARE(m_store->DataFile()->Load(m_path.toUtf8()), 0);
        StoreTestAccess::PutGroup(m_store, Group(0, "All"));
        DEVICE_INFO again = Device(0, "10.0.0.34", 80);
        DEVICE_INFO::SetText(again.DevName, "Gate");
        const int againId = m_store->AddDevice(again);
        QVERIFY(againId > 0);
        wnd.SetDevId(againId);
        QVERIFY(wnd.DeviceName(name));
        QCOMPARE(name, QStringLiteral("Gate"));
    }

    void deletedDeviceStaysValidForItsHolder()
    {
        DEVICE_INFO d = Device(0, "10.0.0.2", 80);
        const int id = m_store->AddDevice(d);
        DEVICE_INFO* held = m_store->GetDevice(id);
        // Gives the device a state other than 0, so that the 0 expected after the deletion shows
        // that the state went with it.
        m_store->SetDeviceState(id, DEVICE_STATE_ONLINE);
        QCOMPARE(m_store->DeleteDevice(id), 0);
        QVERIFY(!m_store->GetDevice(id));
        QCOMPARE(m_store->GetDeviceState(id), 0);
        // The count was 2, for the table and this holder. Deleting drops only the table's
        // reference, so the record lives until the holder's Release() brings the count to 0.
        QCOMPARE(held->RefCount(), 1);
        QCOMPARE(QByteArray(held->Adress), QByteArray("10.0.0.2")); // still readable
        QCOMPARE(held->Release(), 0); // freed here (the sanitizer checks it)
        QVERIFY(!m_store->DataFile()->AddressExists("10.0.0.2", 80)); // gone from data.xml
        QCOMPARE(m_store->DeleteDevice(id), 0); // unknown id: nothing happens
    }

    void addDeviceRules_data()
    {
        QTest::addColumn<int>("firstMode");
        QTest::addColumn<int>("secondMode");
        QTest::addColumn<QString>("secondAddress");
        QTest::addColumn<int>("secondPort");
        QTest::addColumn<QString>("secondMac");
        QTest::addColumn<bool>("added");
        QTest::newRow("same address and port") << 0 << 0 << "10.1.1.1" << 80 << "m2" << false;
        QTest::newRow("same address, domain mode") << 0 << 1 << "10.1.1.1" << 80 << "m2" << false;
        QTest::newRow("same address, cloud mode") << 0 << 3 << "10.1.1.1" << 80 << "m2" << false;
        QTest::newRow("other port") << 0 << 0 << "10.1.1.1" << 81 << "m2" << true;
        // Addresses are compared with case, so CAM.example and cam.example on the same port count
        // as two devices.
        QTest::newRow("case differs") << 1 << 1 << "CAM.example" << 80 << "m2" << true;
        QTest::newRow("ddns: same address, other id") << 0 << 2 << "10.1.1.1" << 80 << "m2" << true;
        QTest::newRow("ddns: same id") << 2 << 2 << "9.9.9.9" << 1 << "m1" << false;
    }

    void addDeviceRules()
    {
        QFETCH(int, firstMode);
        QFETCH(int, secondMode);
        QFETCH(QString, secondAddress);
        QFETCH(int, secondPort);
        QFETCH(QString, secondMac);
        QFETCH(bool, added);
        DEVICE_INFO a = Device(0, firstMode == 1 ? "cam.example" : "10.1.1.1", 80, firstMode, "m1");
        QVERIFY(m_store->AddDevice(a) > 0);
        // The temporaries made by toUtf8() live until this whole statement ends, so the pointers
        // from constData() stay valid throughout the Device() call.
        DEVICE_INFO b = Device(0, secondAddress.toUtf8().constData(), secondPort, secondMode,
                               secondMac.toUtf8().constData());
        // A duplicate gives 0, whereas an unknown group gives -1. Callers that need the reason for
        // a refusal must tell the two apart; a positive value is the new id.
        const int r = m_store->AddDevice(b);
        QCOMPARE(r > 0, added);
        if (!added)
            QCOMPARE(r, 0);
        int count = 0;
        // Both calls hand out a reference with each record, so every step of a walk must release
        // it or the record outlives its deletion.
        for (DEVICE_INFO* d = m_store->FirstDevice(); d; d = m_store->NextDevice()) {
            ++count;
            d->Release();
        }
        QCOMPARE(count, added ? 2 : 1);
    }

    void addDeviceToUnknownGroupWritesNothing()
    {
        DEVICE_INFO d = Device(99, "10.0.0.3", 80);
        QCOMPARE(m_store->AddDevice(d), -1);
        // Forces the file out first, so that a trace of the refused device left in the document
        // would show up in data.xml.
        QCOMPARE(m_store->DataFile()->Save(), 0);
        QVERIFY(!ReadAll(m_path).contains("10.0.0.3"));
    }

    void addDeviceWithIdInUseIsRefused()
    {
        DEVICE_INFO a = Device(0, "10.0.0.4", 80);
        const int id = m_store->AddDevice(a);
        // The address is a different one, so only the id already in use can be the cause of the
        // refusal. The check below shows that the first record was not overwritten.
        DEVICE_INFO b = Device(0, "10.0.0.5", 80);
        b.ID = id;
        QCOMPARE(m_store->AddDevice(b), 0);
        Held h(m_store->GetDevice(id));
        QCOMPARE(QByteArray(h->Adress), QByteArray("10.0.0.4"));
    }

    void updateDevice()
    {
        DEVICE_INFO a = Device(0, "10.0.1.1", 80);
        DEVICE_INFO b = Device(0, "10.0.1.2", 80);
        const int ida = m_store->AddDevice(a);
        const int idb = m_store->AddDevice(b);
        // Held across the updates to show that UpdateDevice changes the shared record itself:
        // holders see new values without another look-up.
        Held held(m_store->GetDevice(ida));
        // To another device's address: refused, nothing changes.
        DEVICE_INFO change = Device(0, "10.0.1.2", 80);
        QCOMPARE(m_store->UpdateDevice(ida, change), -1);
        QCOMPARE(QByteArray(held->Adress), QByteArray("10.0.1.1"));
        // To its own address, with a new name: accepted, seen by holders, saved.
        DEVICE_INFO same = Device(0, "10.0.1.1", 80);
        DEVICE_INFO::SetText(same.DevName, "renamed");
        same.ID = ida;
        QCOMPARE(m_store->UpdateDevice(ida, same), 0);
        QCOMPARE(QByteArray(held->DevName), QByteArray("renamed"));
        // Still the table and this holder. If the update had put a new record into the table, the
        // old one would be down to 1.
        QCOMPARE(held->RefCount(), 2);
        // Save() isn't called before this: the update is already in the file when UpdateDevice
        // returns.
        QVERIFY(ReadAll(m_path).contains("DevName=\"renamed\""));
        // Cloud ids and DDNS ids conflict likewise.
        DEVICE_INFO cloud = Device(0, "CLOUD123", 0, 3);
        cloud.ID = idb;
        QCOMPARE(m_store->UpdateDevice(idb, cloud), 0);
        // The port is 5 here and 0 on the other device, yet the two conflict, because mode 3
        // compares the address alone.
        DEVICE_INFO cloud2 = Device(0, "CLOUD123", 5, 3);
        cloud2.ID = ida;
        QCOMPARE(m_store->UpdateDevice(ida, cloud2), -1);
        DEVICE_INFO mode4 = Device(0, "CLOUD123", 5, 4);
        QCOMPARE(m_store->UpdateDevice(ida, mode4), 0); // modes 4 and 5 are not checked
    }

    void saveDeviceToFile()
    {
        DEVICE_INFO d = Device(0, "10.0.2.1", 80);
        const int id = m_store->AddDevice(d);
        {
            Held h(m_store->GetDevice(id));
            // Changes the shared record directly, so the file knows nothing of it yet.
            // SaveDeviceToFile takes only the id and must therefore write the table's record; the
            // local d still says 4 channels.
            h->TotalChannel = 32; // as the login module records what the device reported
        }
        m_store->SaveDeviceToFile(id); // written at once
        QVERIFY(ReadAll(m_path).contains("TotalChannel=\"32\""));
        m_store->SaveDeviceToFile(id + 1000); // unknown: nothing happens
        QCOMPARE(m_store->DataFile()->UpdateDevice(id + 1000, d), -1);
    }

    // The expected results are 0 for the same login, 1 for a different mode, key or credential,
    // and 2 for a different maker. The last row changes both maker and password and expects 2, so
    // the maker outranks the rest.
    void compareDeviceLogin_data()
    {
        QTest::addColumn<int>("modeA");
        QTest::addColumn<int>("modeB");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("result");
        QTest::newRow("same") << 0 << 0 << "" << 0;
        QTest::newRow("mode differs") << 0 << 1 << "" << 1;
        QTest::newRow("ip address") << 0 << 0 << "Adress" << 1;
        QTest::newRow("ip port") << 0 << 0 << "Port" << 1;
        QTest::newRow("ddns mac") << 2 << 2 << "MAC" << 1;
        QTest::newRow("ddns address ignored") << 2 << 2 << "Adress" << 0;
        QTest::newRow("cloud address") << 3 << 3 << "Adress" << 1;
        QTest::newRow("cloud port ignored") << 3 << 3 << "Port" << 0;
        QTest::newRow("mode 4 address ignored") << 4 << 4 << "Adress" << 0;
        QTest::newRow("user") << 4 << 4 << "UserName" << 1;
        QTest::newRow("password") << 0 << 0 << "PassWord" << 1;
        QTest::newRow("maker") << 0 << 0 << "DevFac" << 2;
        QTest::newRow("maker and password") << 0 << 0 << "DevFac+PassWord" << 2;
    }

    void compareDeviceLogin()
    {
        QFETCH(int, modeA);
        QFETCH(int, modeB);
        QFETCH(QString, field);
        QFETCH(int, result);
        DEVICE_INFO a = Device(0, "1.2.3.4", 80, modeA, "mac");
        DEVICE_INFO b = Device(0, "1.2.3.4", 80, modeB, "mac");
        if (field.contains("Adress"))
            DEVICE_INFO::SetText(b.Adress, "1.2.3.5");
        if (field.contains("Port"))
            b.Port = 81;
        if (field.contains("MAC"))
            DEVICE_INFO::SetText(b.MAC, "other");
        if (field.contains("UserName"))
            DEVICE_INFO::SetText(b.UserName, "root");
        if (field.contains("PassWord"))
            DEVICE_INFO::SetText(b.PassWord, "pw2");
        if (field.contains("DevFac"))
            b.DevFac = 7;
        QCOMPARE(CDataManager::CompareDeviceLogin(a, b), result);
    }

    void lookups()
    {
        DEVICE_INFO ip = Device(0, "10.2.0.1", 34567);
        // The two handles differ on purpose: looking up login handle 12 below must find nothing,
        // although 12 is this device's config handle.
        ip.LoginHandle = 11;
        ip.ConfigHandle = 12;
        const QByteArray longId(40, 'D');
        DEVICE_INFO ddns = Device(0, "", 0, 2, longId.left(39).constData());
        DEVICE_INFO cloud = Device(0, "CLOUD-ABC", 0, 3);
        // The address looks like a cloud id but the mode is 0, so the cloud look-up must pass over
        // it.
        DEVICE_INFO cloudAsIp = Device(0, "CLOUD-XYZ", 0, 0);
        const int idIp = m_store->AddDevice(ip);
        const int idDdns = m_store->AddDevice(ddns);
        const int idCloud = m_store->AddDevice(cloud);
        m_store->AddDevice(cloudAsIp);
        QCOMPARE(Held(m_store->FindDeviceByAddress(QStringLiteral("10.2.0.1:34567")))->ID, idIp);
        // 3456 is the start of the real port 34567, so this would match if only a prefix of the
        // key were compared.
        QVERIFY(!Held(m_store->FindDeviceByAddress(QStringLiteral("10.2.0.1:3456"))).p);
        QCOMPARE(Held(m_store->FindDeviceByLoginHandle(11))->ID, idIp);
        QCOMPARE(Held(m_store->FindDeviceByConfigHandle(12))->ID, idIp);
        QVERIFY(!Held(m_store->FindDeviceByLoginHandle(12)).p);
        // Long keys compare whole: a 32-character prefix is not enough.
        QCOMPARE(Held(m_store->FindDeviceByDdnsId(QString::fromLatin1(longId.left(39))))->ID, idDdns);
        QVERIFY(!Held(m_store->FindDeviceByDdnsId(QString::fromLatin1(longId.left(32)))).p);
        QCOMPARE(Held(m_store->FindDeviceByCloudId(QStringLiteral("CLOUD-ABC")))->ID, idCloud);
        QVERIFY(!Held(m_store->FindDeviceByCloudId(QStringLiteral("CLOUD-XYZ"))).p); // mode 0
    }

    void iterationCursors()
    {
        // Both calls must cope with an empty table, and NextDevice() also with a walk that has
        // nothing to continue.
        QVERIFY(!m_store->FirstDevice());
        QVERIFY(!m_store->NextDevice());
        QList<int> ids;
        for (int i = 0; i < 5; ++i) {
            // All five share an address and differ in port, 100 to 104, which is enough for each
            // to be accepted.
            DEVICE_INFO d = Device(0, "10.3.0.1", 100 + i);
            ids << m_store->AddDevice(d);
        }
        DEVICE_INFO* d = m_store->FirstDevice();
        QCOMPARE(d->ID, ids[0]);
        d->Release();
        // The walk has handed out ids[0] and would come to ids[1] next. The deleted id is skipped,
        // and the walk goes on with the remaining three.
        m_store->DeleteDevice(ids[1]); // removed behind the cursor's back
        QList<int> seen;
        while ((d = m_store->NextDevice())) {
            seen << d->ID;
            d->Release();
        }
        QCOMPARE(seen, (QList<int>{ids[2], ids[3], ids[4]}));
        QVERIFY(!m_store->NextDevice());
        // Groups likewise.
        ORG_INFO g = Group(0, "A");
        m_store->AddGroup(g);
        ORG_INFO out;
        // Groups are copied into the caller's record and the result tells whether there was one,
        // so nothing has to be released. The root comes first, then A, then -1 for the end.
        QCOMPARE(m_store->FirstGroup(out), 0);
        QCOMPARE(out.ID, 0);
        QCOMPARE(m_store->NextGroup(out), 0);
        QCOMPARE(out.ID, g.ID);
        QCOMPARE(m_store->NextGroup(out), -1);
    }

    void groups()
    {
        ORG_INFO a = Group(0, "Area A");
        const int id = m_store->AddGroup(a);
        QCOMPARE(id, a.ID);
        QVERIFY(a.ID > 0);
        ORG_INFO v = Group(0, "Video", ORG_TYPE_VIDEO_GROUP);
        m_store->AddGroup(v);
        ORG_INFO root;
        QCOMPARE(m_store->GetGroup(0, root), 0);
        // AddGroup also records the new group in its parent's ChildList, in the order of adding.
        QCOMPARE(root.ChildList, (std::vector<int32_t>{a.ID, v.ID}));
        QVERIFY(m_store->GroupNameExists(QStringLiteral("Video")));
        QVERIFY(!m_store->GroupNameExists(QStringLiteral("video")));
        // Only the name matters here: the type is left at 0, and the look-up fills in the ID of
        // the video group it finds. "Area A" exists too, but as an ordinary area, so it isn't
        // found.
        ORG_INFO find = Group(0, "Video");
        QVERIFY(m_store->FindVideoGroupByName(find));
        QCOMPARE(find.ID, v.ID);
        ORG_INFO notVideo = Group(0, "Area A");
        QVERIFY(!m_store->FindVideoGroupByName(notVideo));
        // Renaming rewrites the element; the tree word is always taken.
        ORG_INFO rename = a;
        DEVICE_INFO::SetText(rename.OrgName, "Area Z");
        rename.TreeItem = 77;
        rename.OrgType = 5; // not changed by an update
        QCOMPARE(m_store->UpdateGroup(rename), 0);
        ORG_INFO got;
        m_store->GetGroup(a.ID, got);
        QCOMPARE(QByteArray(got.OrgName), QByteArray("Area Z"));
        QCOMPARE(got.TreeItem, 77u);
        QCOMPARE(got.OrgType, 0);
        QCOMPARE(m_store->DataFile()->Save(), 0);
        QVERIFY(ReadAll(m_path).contains("OrgName=\"Area Z\""));
        QCOMPARE(m_store->UpdateGroup(Group(0, "x")), 0);
        QCOMPARE(m_store->GetGroup(12345, got), -1);
    }

    // The tree is A over B over the video group VB, with C beside A and one device each in A, B
    // and C. C's device is also a member of VB, so removing A must end that membership while the
    // device itself stays.
    void removeGroupSubtree()
    {
        ORG_INFO a = Group(0, "A");
        m_store->AddGroup(a);
        ORG_INFO b = Group(a.ID, "B");
        m_store->AddGroup(b);
        ORG_INFO vb = Group(b.ID, "VB", ORG_TYPE_VIDEO_GROUP);
        m_store->AddGroup(vb);
        ORG_INFO c = Group(0, "C");
        m_store->AddGroup(c);
        DEVICE_INFO da = Device(a.ID, "10.4.0.1", 1);
        DEVICE_INFO db = Device(b.ID, "10.4.0.2", 1);
        DEVICE_INFO dc = Device(c.ID, "10.4.0.3", 1);
        m_store->AddDevice(da);
        m_store->AddDevice(db);
        m_store->AddDevice(dc);
        QCOMPARE(m_store->AddVideoGroupChannel(dc.ID, vb.ID, 0), 0);
        // Keeps B's device alive through the removal of its group, so its address can still be
        // read afterwards.
        DEVICE_INFO* held = m_store->GetDevice(db.ID);

        QCOMPARE(m_store->RemoveGroup(a.ID, true), 0);
        ORG_INFO out;
        QCOMPARE(m_store->GetGroup(a.ID, out), -1);
        QCOMPARE(m_store->GetGroup(b.ID, out), -1);
        QCOMPARE(m_store->GetGroup(vb.ID, out), -1);
        QCOMPARE(m_store->GetGroup(c.ID, out), 0);
        QVERIFY(!Held(m_store->GetDevice(da.ID)).p);
        QVERIFY(!Held(m_store->GetDevice(db.ID)).p);
        QVERIFY(Held(m_store->GetDevice(dc.ID)).p);
        QCOMPARE(QByteArray(held->Adress), QByteArray("10.4.0.2"));
        held->Release();
        int gid = 0;
        QList<Video_Channel> members;
        // The result is 0 even though no video group is left; the empty member list is what tells
        // that.
        QCOMPARE(m_store->FirstVideoGroup(gid, members), 0);
        QVERIFY(members.isEmpty());
        QVERIFY(!m_store->DataFile()->VideoChannelExists(dc.ID, vb.ID, 0));
        ORG_INFO root;
        m_store->GetGroup(0, root);
        QCOMPARE(root.ChildList, (std::vector<int32_t>{c.ID}));
        QCOMPARE(m_store->DataFile()->Save(), 0);
        const QByteArray text = ReadAll(m_path);
        QVERIFY(!text.contains("10.4.0.1"));
        QVERIFY(!text.contains("10.4.0.2"));
        QVERIFY(text.contains("10.4.0.3"));
        QVERIFY(!text.contains("OrgName=\"B\""));

        // Group 0 stays, in the table and in the file; all below it goes.
        QCOMPARE(m_store->RemoveGroup(0, true), 0);
        QCOMPARE(m_store->GetGroup(0, root), 0);
        QVERIFY(root.ChildList.empty());
        QCOMPARE(m_store->GetGroup(c.ID, out), -1);
        QVERIFY(!m_store->FirstDevice());
        QCOMPARE(m_store->DataFile()->Save(), 0);
        const QByteArray after = ReadAll(m_path);
        QVERIFY(after.contains("<Org ID=\"0\""));
        // The trailing space limits the match to elements named exactly Device.
        QVERIFY(!after.contains("<Device "));
        QCOMPARE(m_store->RemoveGroup(4242, true), 0);
    }

    void collectGroupDevices()
    {
        ORG_INFO a = Group(0, "A");
        m_store->AddGroup(a);
        ORG_INFO b = Group(a.ID, "B");
        m_store->AddGroup(b);
        DEVICE_INFO d0 = Device(0, "10.5.0.1", 1);
        d0.LoginHandle = 5;
        // B's device is added before A's, so the expected order of root, A, B can't come from the
        // order of adding: a group's own devices are listed before those of the groups below it.
        DEVICE_INFO db = Device(b.ID, "10.5.0.2", 1);
        DEVICE_INFO da = Device(a.ID, "10.5.0.3", 1);
        m_store->AddDevice(d0);
        m_store->AddDevice(db);
        m_store->AddDevice(da);
        m_store->SetDeviceState(db.ID, DEVICE_STATE_LOST);
        QList<GroupDeviceEntry> out;
        QCOMPARE(m_store->CollectGroupDevices(0, out), 0);
        QCOMPARE(out.size(), 3);
        QCOMPARE(out[0].DeviceId, d0.ID);
        QCOMPARE(out[0].LoginHandle, 5);
        QCOMPARE(out[1].DeviceId, da.ID);
        QCOMPARE(out[1].GroupId, a.ID);
        QCOMPARE(out[2].DeviceId, db.ID);
        QCOMPARE(out[2].State, int(DEVICE_STATE_LOST));
        QCOMPARE(m_store->CollectGroupDevices(999, out), -1);
        QList<int> ids;
        QCOMPARE(m_store->DeviceIdsOfGroup(b.ID, ids), 0);
        QCOMPARE(ids, QList<int>{db.ID});
        QCOMPARE(m_store->DeviceIdsOfGroup(999, ids), -1);
    }

    void videoGroups()
    {
        ORG_INFO v = Group(0, "V", ORG_TYPE_VIDEO_GROUP);
        m_store->AddGroup(v);
        // Only the group has to exist. No device 7 was ever added, yet the next call accepts it as
        // a member.
        QCOMPARE(m_store->AddVideoGroupChannel(7, 999, 0), -1);
        QCOMPARE(m_store->AddVideoGroupChannel(7, v.ID, 0), 0);
        QCOMPARE(m_store->AddVideoGroupChannel(7, v.ID, 0), 0); // already there: nothing added
        QCOMPARE(m_store->AddVideoGroupChannel(8, v.ID, 2), 0);
        QCOMPARE(m_store->AddVideoGroupChannel(7, v.ID, 1), 0);
        int gid = 0;
        QList<Video_Channel> members;
        QCOMPARE(m_store->FirstVideoGroup(gid, members), 0);
        QCOMPARE(gid, v.ID);
        // The repeated call added nothing, so the members are 7/0, 8/2 and 7/1. Removing device 7
        // takes two of them, on both its channels, and leaves 8/2.
        QCOMPARE(members.size(), 3);
        QCOMPARE(m_store->NextVideoGroup(gid, members), -1);
        QCOMPARE(m_store->RemoveVideoGroupChannelsOfDevice(7), 0);
        m_store->FirstVideoGroup(gid, members);
        QCOMPARE(members.size(), 1);
        QCOMPARE(members[0].ID, 8u);
        QVERIFY(!m_store->DataFile()->VideoChannelExists(7, v.ID, 1));
        QCOMPARE(m_store->RemoveVideoGroupChannel(8, v.ID, 2), 0);
        // Removing a member that is already gone also returns 0, so the result doesn't tell
        // whether anything was removed.
        QCOMPARE(m_store->RemoveVideoGroupChannel(8, v.ID, 2), 0);
    }

    // Every change of the devices, the groups and the video groups' members
    // is written at once: it wakes the save thread, which writes data.xml
    // then and not at its next timed check. The thread's checks are an hour
    // apart here, so a change that did not wake it is not written within the
    // wait. (Changing a device is written by the caller's own thread.)
    void everyChangeWakesTheSaveThread_data()
    {
        // Each word selects a branch in the test below, and a new row needs a branch of its own:
        // the last one is a plain else, which would take an unknown word as "remove group
        // members".
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("text");  // what data.xml holds, or no longer holds, afterwards
        QTest::addColumn<bool>("holds");
        QTest::newRow("add a device") << "add device" << QByteArray("Adress=\"10.7.0.1\"") << true;
        QTest::newRow("change a device") << "change device" << QByteArray("DevName=\"Renamed\"") << true;
        QTest::newRow("delete a device") << "delete device" << QByteArray("Adress=\"10.7.0.1\"") << false;
        QTest::newRow("add a group") << "add group" << QByteArray("OrgName=\"North\"") << true;
        QTest::newRow("rename a group") << "rename group" << QByteArray("OrgName=\"South\"") << true;
        QTest::newRow("remove a group") << "remove group" << QByteArray("OrgName=\"West\"") << false;
        QTest::newRow("add a video-group member") << "add member" << QByteArray("<Video ID=\"3\" ChannelNo=\"9\"")
                                                  << true;
        QTest::newRow("remove a video-group member") << "remove member" << QByteArray("<Video ID=\"3\" ChannelNo=\"2\"")
                                                     << false;
        QTest::newRow("remove a device's members") << "remove device members"
                                                   << QByteArray("<Video ID=\"3\" ChannelNo=\"2\"") << false;
        QTest::newRow("remove a video group's members") << "remove group members"
                                                        << QByteArray("<Video ID=\"3\" ChannelNo=\"2\"") << false;
    }
    void everyChangeWakesTheSaveThread()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, text);
        QFETCH(bool, holds);
        DEVICE_INFO dev = Device(0, "10.7.0.1", 80);
        // The add row keeps its device back, so that adding it is the change under test. The other
        // rows need it in the file beforehand.
        if (change != "add device")
            QVERIFY(m_store->AddDevice(dev) > 0);
        ORG_INFO west = Group(0, "West");
        QVERIFY(m_store->AddGroup(west) > 0);
        ORG_INFO watch = Group(0, "Watch", ORG_TYPE_VIDEO_GROUP);
        QVERIFY(m_store->AddGroup(watch) > 0);
        QCOMPARE(m_store->AddVideoGroupChannel(3, watch.ID, 2), 0);
        // Writes the preparation out, so that nothing of it is still pending when the thread
        // starts.
        QCOMPARE(m_store->SaveDataFile(), 0);
        // The file must be in the opposite state first; otherwise the final check could succeed
        // without any change having been written.
        QCOMPARE(ReadAll(m_path).contains(text), !holds);

        XMLDeviceInfo* file = m_store->DataFile();
        // Set before the thread starts, so that its first wait already uses the hour (3600 * 1000
        // ms).
        file->SetCheckInterval(3600 * 1000);
        m_store->StartDataFileSaving();
        // The thread's first check is made: it waits for the next one now.
        QVERIFY(WaitUntil([file] { return file->CheckCount() > 0; }, 10000));
        // Read after the first check, so a save made while the thread was starting can't pass for
        // the one under test.
        const int saves = file->SaveCount();
        if (change == "add device") {
            QVERIFY(m_store->AddDevice(dev) > 0);
        } else if (change == "change device") {
            // dev already has its ID from AddDevice and keeps its own address, so the update meets
            // no conflict.
            DEVICE_INFO::SetText(dev.DevName, "Renamed");
            QCOMPARE(m_store->UpdateDevice(dev.ID, dev), 0);
        } else if (change == "delete device") {
            QCOMPARE(m_store->DeleteDevice(dev.ID), 0);
        } else if (change == "add group") {
            ORG_INFO north = Group(0, "North");
            QVERIFY(m_store->AddGroup(north) > 0);
        } else if (change == "rename group") {
            DEVICE_INFO::SetText(west.OrgName, "South");
            QCOMPARE(m_store->UpdateGroup(west), 0);
        } else if (change == "remove group") {
            QCOMPARE(m_store->RemoveGroup(west.ID, true), 0);
        } else if (change == "add member") {
            QCOMPARE(m_store->AddVideoGroupChannel(3, watch.ID, 9), 0);
        } else if (change == "remove member") {
            QCOMPARE(m_store->RemoveVideoGroupChannel(3, watch.ID, 2), 0);
        } else if (change == "remove device members") {
            QCOMPARE(m_store->RemoveVideoGroupChannelsOfDevice(3), 0);
        } else {
            QCOMPARE(m_store->RemoveVideoGroupChannelsOfGroup(watch.ID), 0);
        }
        // The save renames the new file into place and only then counts the
        // change as written: both are waited for.
        QVERIFY2(WaitUntil([&] {
                     return ReadAll(m_path).contains(text) == holds && !file->IsChanged() && file->SaveCount() > saves;
                 }, 10000),
                 "data.xml waits for the save thread's next timed check");
    }

    void destroyingTheStoreFlushesPendingEdits()
    {
        ORG_INFO v = Group(0, "V", ORG_TYPE_VIDEO_GROUP);
        m_store->AddGroup(v);
        m_store->StartDataFileSaving();
        m_store->AddVideoGroupChannel(3, v.ID, 9);
        // Called right after the edit, with no wait for the thread: the member must be on disk by
        // the time this returns.
        CDataManager::DestroyInstance();
        // Needed by cleanup(), which asks the current store for its data file. The file read below
        // was written by the destroyed one.
        m_store = CDataManager::Instance();
        QVERIFY(ReadAll(m_path).contains("<Video ID=\"3\" ChannelNo=\"9\""));
    }

    // ---- threads (run under the thread sanitizer too) ----

    // Many threads take and release references of the same records while the
    // records leave the table: each record is freed exactly once.
    void concurrentReleases()
    {
        QList<int> ids;
        for (int i = 0; i < 8; ++i) {
            DEVICE_INFO d = Device(0, "10.6.0.1", 1000 + i);
            ids << m_store->AddDevice(d);
        }
        // All references are taken before the threads start, 50 per record for each of 4 threads.
        // With the table's own, each of the 8 records starts at 201, and each thread later walks
        // only its own list.
        std::vector<std::vector<DEVICE_INFO*>> held(4);
        for (int t = 0; t < 4; ++t) {
            for (int id : ids) {
                for (int k = 0; k < 50; ++k)
                    held[t].push_back(m_store->GetDevice(id));
            }
        }
        std::atomic<bool> go{false};
        std::atomic<int> ready{0}; // all threads run before any starts its work
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (!go)
                    std::this_thread::yield();
                for (DEVICE_INFO* d : held[t]) {
                    // Reading d->ID is fine here because this thread still holds d. The look-up
                    // may return null once the deleting thread has removed the record, hence the
                    // check.
                    DEVICE_INFO* again = m_store->GetDevice(d->ID);
                    if (again)
                        again->Release();
                    d->Release();
                }
            });
        }
        threads.emplace_back([&] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            // Drops only the table's references. Whichever thread makes the last Release() frees
            // the record, and that may be this one or a worker.
            for (int id : ids)
                m_store->DeleteDevice(id);
        });
        // The size is 5 by now, four workers and the deleting thread. No more threads may be added
        // after this point, and go must be set only afterwards, so that they all overlap.
        while (ready < int(threads.size()))
            std::this_thread::yield();
        go = true;
        for (auto& th : threads)
            th.join();
        QVERIFY(!m_store->FirstDevice());
    }

    // Look-ups that find nothing (so no reference counts are touched) while
    // another thread changes the tables: every table access is guarded.
    void lookupsRaceWithTableChanges()
    {
        std::atomic<bool> done{false};
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (!done) {
                    // The wrapper would give a reference back if something were found; for the
                    // expected miss it does nothing.
                    Held(m_store->FindDeviceByLoginHandle(-12345));
                    Held(m_store->FindDeviceByAddress(QStringLiteral("none:0")));
                    Held(m_store->GetDevice(-1));
                    ORG_INFO g;
                    m_store->GetGroup(-1, g);
                    m_store->GroupNameExists(QStringLiteral("none"));
                    m_store->GetDeviceState(-1);
                    QList<int> ids;
                    m_store->DeviceIdsOfGroup(-1, ids);
                }
            });
        }
        // The 2 must match the number of readers started above, or the changes could begin before
        // all of them run.
        while (ready < 2) // both readers run before the tables change
            std::this_thread::yield();
        for (int i = 0; i < 40; ++i) {
            DEVICE_INFO d = Device(0, "10.8.0.1", 4000 + i);
            const int id = m_store->AddDevice(d);
            m_store->SetDeviceState(id, DEVICE_STATE_ONLINE);
            ORG_INFO g = Group(0, "G");
            m_store->AddGroup(g);
            // Only odd rounds remove what they added, so 20 of the 40 groups stay, which is the
            // size the root's ChildList must have at the end.
            if (i % 2) {
                m_store->DeleteDevice(id);
                m_store->RemoveGroup(g.ID, true);
            }
        }
        done = true;
        for (auto& th : threads)
            th.join();
        ORG_INFO root;
        QCOMPARE(m_store->GetGroup(0, root), 0);
        QCOMPARE(int(root.ChildList.size()), 20);
    }

    // Iterations on several threads at once, with additions and removals:
    // each thread walks its own snapshot.
    void concurrentIterations()
    {
        for (int i = 0; i < 20; ++i) {
            DEVICE_INFO d = Device(0, "10.7.0.1", 2000 + i);
            m_store->AddDevice(d);
        }
        std::atomic<bool> go{false};
        std::atomic<int> ready{0}; // all threads run before any starts its work
        // Threads only count here; the comparison is made on the test's own thread after all have
        // joined.
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (!go)
                    std::this_thread::yield();
                for (int round = 0; round < 30; ++round) {
                    int last = -1;
                    for (DEVICE_INFO* d = m_store->FirstDevice(); d; d = m_store->NextDevice()) {
                        // A walk goes through the ids in rising order, and -1 lies below all of
                        // them. If the cursor were shared, another thread's FirstDevice() would
                        // set it back and an id would come up that isn't above the last one.
                        if (d->ID <= last)
                            ++bad; // an interleaved iteration would move our cursor
                        // Taken before Release(), since the record may already have left the table
                        // and this could be its last reference.
                        last = d->ID;
                        d->Release();
                    }
                    ORG_INFO g;
                    for (int r = m_store->FirstGroup(g); r == 0; r = m_store->NextGroup(g)) {
                    }
                }
            });
        }
        threads.emplace_back([&] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            // Records come and go during the walks, so a reader may or may not meet them. That is
            // why the readers check the order of the ids and not how many they saw.
            for (int i = 0; i < 30; ++i) {
                DEVICE_INFO d = Device(0, "10.7.1.1", 3000 + i);
                const int id = m_store->AddDevice(d);
                if (i % 2)
                    m_store->DeleteDevice(id);
            }
        });
        while (ready < int(threads.size()))
            std::this_thread::yield();
        go = true;
        for (auto& th : threads)
            th.join();
        QCOMPARE(bad.load(), 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDeviceStore)
#include "tst_devicestore.moc"
