// vantor_simprofile, the simulator's profile of ./scripts/run, on program
// trees of the test's own with an administrator: a first start adds the
// simulator's devices to the empty catalogue, each on a loopback address of
// its own; a later start on other ports moves those of them that nobody
// changed, and nothing else of data.xml; a start on the same ports writes
// nothing; the devices an earlier start put all on 127.0.0.1 move to their
// own addresses, on the same ports or others; damaged files are told about
// and lose nothing. The moved devices log in to devsim at their catalogue
// address and port. After a damaged catalogue that the client's login kept
// as stand-ins, the next start gives the stand-ins of the simulator's devices
// their records back under their ids, and one that finds the catalogue
// empty adds the simulator's devices under the ids of the earlier start:
// never a second time under new ids. Whatever stored file is damaged, the
// client's login after a start tells of it, with its copy, exactly as the
// login without the start does.

#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/DataTypes.h"
#include "core/KeyFile.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "core/UserLogStore.h"
#include "core/XMLDeviceInfo.h"
#include "standins/simlink/SimLink.h"
#include "tests/common/ProgramTree.h"
#include "tests/devsim/DevsimProcess.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <json/json.h>

#include <map>
#include <memory>

namespace {

const char* const kScenario = VANTOR_DIST_DIR "/bin/devsim-scenario.json";

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
    QByteArray all() const { return out + err; }
};

struct Entry {
    int id = 0;
    QString name;
    QString address;
    int port = 0;
    QString user;
    QString password;
    int group = 0;
};

struct SimDevice {
    QString id;
    QString name;
    QString password;
};

QByteArray ReadAll(const QString& path)
{
    return TestTree::ProgramTree::ReadFile(path);
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    return TestTree::ProgramTree::WriteFile(path, bytes);
}

Json::Value ParseJson(const QByteArray& bytes)
{
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string why;
    if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &v, &why))
        return Json::Value();
    return v;
}

QByteArray JsonText(const Json::Value& v)
{
    return QByteArray::fromStdString(Json::writeString(Json::StreamWriterBuilder(), v));
}

// The devices of the shipped scenario, in its order.
QList<SimDevice> ScenarioDevices()
{
    QList<SimDevice> list;
    const Json::Value root = ParseJson(ReadAll(QString::fromUtf8(kScenario)));
    for (const Json::Value& d : root["devices"])
        list.append({QString::fromStdString(d["id"].asString()), QString::fromStdString(d["name"].asString()),
                     QString::fromStdString(d["password"].asString())});
    return list;
}

// The administrator's catalogue as the data file reads it (passwords plain).
QList<Entry> ReadCatalogue(const QString& path)
{
    QList<Entry> list;
    XMLDeviceInfo file;
    file.SetFullAttributes(true);
    if (file.Load(path.toUtf8()) != 0)
        return list;
    DEVICE_INFO d;
    for (int r = file.FirstDevice(d); r == 0; r = file.NextDevice(d)) {
        list.append({int(d.ID), QString::fromUtf8(d.DevName), QString::fromUtf8(d.Adress), int(d.Port),
                     QString::fromUtf8(d.UserName), QString::fromUtf8(d.PassWord), int(d.OrgID)});
        d.Clear();
    }
    return list;
}

Entry Named(const QList<Entry>& list, const QString& name)
{
    for (const Entry& e : list)
        if (e.name == name)
            return e;
    return Entry();
}

// The address a run gives the simulator's device at this index of its scenario.
QString RunAddress(int index)
{
    return QStringLiteral("127.0.0.%1").arg(11 + index);
}

// Logs in to devsim at a catalogue device's address and port with its user
// and password; empty when that works, else why not.
QByteArray LogInAt(const Entry& e)
{
    simlink::Link link;
    std::string why;
    if (!link.open(e.address.toStdString(), quint16(e.port), 5000, {}, 0, 0, &why))
        return e.name.toUtf8() + ": " + QByteArray::fromStdString(why);
    Json::Value req;
    req["op"] = "login";
    req["user"] = e.user.toStdString();
    req["password"] = e.password.toStdString();
    Json::Value rep;
    const int code = link.request(req, &rep, 10000);
    link.close();
    return code == 0 ? QByteArray() : e.name.toUtf8() + ": login answered " + QByteArray::number(code);
}

// devsim on a start's scenario: each catalogue device of the ids given logs
// in at its address and port. Empty when all do, else why not.
QByteArray LogInsOnScenario(const QByteArray& scenario, const QList<Entry>& catalogue, const QList<int>& ids)
{
    DevsimProcess devsim;
    if (!devsim.start(scenario))
        return QByteArrayLiteral("devsim did not start on the scenario");
    QByteArray fault;
    for (const Entry& e : catalogue)
        if (fault.isEmpty() && ids.contains(e.id))
            fault = LogInAt(e);
    if (!devsim.stop() && fault.isEmpty())
        fault = QByteArrayLiteral("devsim did not stop");
    return fault;
}

// data.xml after a start: line for line the one before, but for the address
// and port of the devices moved.
struct Moved {
    int id;
    QString fromAddress;
    int from;
    QString toAddress;
    int to;
};

void CompareMovedLines(const QByteArray& before, const QByteArray& after, const QList<Moved>& moves)
{
    const QList<QByteArray> beforeLines = before.split('\n');
    const QList<QByteArray> afterLines = after.split('\n');
    QCOMPARE(afterLines.size(), beforeLines.size());
    for (int i = 0; i < beforeLines.size(); ++i) {
        QByteArray expected = beforeLines[i];
        for (const Moved& m : moves)
            if (expected.trimmed().startsWith("<Device ID=\"" + QByteArray::number(m.id) + "\" ")) {
                expected.replace("Adress=\"" + m.fromAddress.toUtf8() + "\"",
                                 "Adress=\"" + m.toAddress.toUtf8() + "\"");
                expected.replace("Port=\"" + QByteArray::number(m.from) + "\"",
                                 "Port=\"" + QByteArray::number(m.to) + "\"");
            }
        QCOMPARE(afterLines[i], expected);
    }
}

class Tree
{
public:
    bool Create()
    {
        TestTree::Profile profile;  // the administrator, an empty catalogue
        return m_tree.Create(profile);
    }
    QString Catalogue() const { return m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/data.xml"); }
    QString Admin() const { return m_tree.UserDir(QStringLiteral("admin")); }
    QString Bin() const { return m_tree.Bin(); }
    QString OutFile() const { return m_tree.Root() + QStringLiteral("/run-scenario.json"); }
    QString Root() const { return m_tree.Root(); }

    Result Run(int firstPort, const QString& scenario = QString::fromUtf8(kScenario)) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SIMPROFILE_PROGRAM),
                {scenario, OutFile(), QString::number(firstPort), m_tree.Bin()});
        Result r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

private:
    TestTree::ProgramTree m_tree;
};

struct NoLogStore : IUserLogStore
{
    bool Open() override { return true; }
    void CreateTables() override {}
    void DropUserTables(const QString&) override {}
    void Stop() override {}
};

// The administrator's login and end in the client, as far as the catalogue
// goes: the store loads the user's files and writes what changed at its end.
void ClientLogin(const Tree& tree)
{
    static const CKeyFile texts(QStringLiteral(VANTOR_DIST_DIR "/Language/English.ini"));
    SetTextLookup([](const char* key) { return texts.Get(QStringLiteral("String/") + QString::fromUtf8(key)); });
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(tree.Bin());
    store->SetUserLogStore(new NoLogStore);
    QVERIFY(store->SetLoginUser(QStringLiteral("admin")));
    store->LoadAll();
    CDataManager::DestroyInstance();
    SetTextLookup(nullptr);
}

// What the client tells after the administrator's login to the tree: the
// stored files that the login's load and the record index found damaged, in
// the prompt's words, named from the tree's folder. The time in the name of
// a database's copy ("ProcessInfo.db.corrupt-<time>") is left out.
QString ClientNotice(const Tree& tree)
{
    static const CKeyFile texts(QStringLiteral(VANTOR_DIST_DIR "/Language/English.ini"));
    SetTextLookup([](const char* key) { return texts.Get(QStringLiteral("String/") + QString::fromUtf8(key)); });
    DamagedFiles::Take();
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(tree.Bin());
    if (store->SetLoginUser(QStringLiteral("admin")))
        store->LoadAll();
    {
        // The main window opens the record index before it tells.
        CStorageIndex index(tree.Bin(), QStringLiteral("notice_index"));
    }
    CDataManager::DestroyInstance();
    const QList<DamagedFiles::Entry> damaged = DamagedFiles::Take();
    QString notice = damaged.isEmpty() ? QString() : DamagedFiles::Notice(damaged, tree.Root());
    SetTextLookup(nullptr);
    notice.replace(QRegularExpression(QStringLiteral("\\.corrupt-[0-9-]+")), QStringLiteral(".corrupt-<time>"));
    return notice;
}

// The catalogue id each simulated device stands under in a scenario out file.
QMap<QString, int> OutIds(const QByteArray& out)
{
    QMap<QString, int> ids;
    const Json::Value root = ParseJson(out);
    for (const Json::Value& d : root["devices"])
        if (d.isMember("catalogueId"))
            ids.insert(QString::fromStdString(d["name"].asString()), d["catalogueId"].asInt());
    return ids;
}

QByteArray Diagnose(const Result& r)
{
    return "exit " + QByteArray::number(r.code) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

} // namespace

class TestSimProfile : public QObject
{
    Q_OBJECT

private slots:
    void firstAndLaterStarts();
    void earlierStartOnOneAddress_data();
    void earlierStartOnOneAddress();
    void shiftedPorts_data();
    void shiftedPorts();
    void damagedFiles_data();
    void damagedFiles();
    void clientTellsWhatTheStartFound_data();
    void clientTellsWhatTheStartFound();
    void recoveryAfterADamagedCatalogue_data();
    void recoveryAfterADamagedCatalogue();
};

// A first start adds the simulator's devices, each on an address of its own;
// the user then changes the catalogue; a start on other ports moves only the unchanged simulated
// devices, one on the same ports changes nothing, and the moved devices log
// in to devsim at their new catalogue ports.
void TestSimProfile::firstAndLaterStarts()
{
    const QList<SimDevice> sim = ScenarioDevices();
    QCOMPARE(sim.size(), 4);
    const int b = TestTree::ProgramTree::FreePortBlock(14);
    QVERIFY(b > 0);
    const int a = b >= 30000 ? b - 5000 : b + 5000;
    Tree tree;
    QVERIFY(tree.Create());

    Result r = tree.Run(a);
    QVERIFY2(r.code == 0 && r.out.contains("added 4 "), Diagnose(r).constData());
    QList<Entry> added = ReadCatalogue(tree.Catalogue());
    QCOMPARE(added.size(), 4);
    for (int i = 0; i < sim.size(); ++i) {
        const Entry e = Named(added, sim[i].name);
        QCOMPARE(e.port, a + 10 + i);
        QCOMPARE(e.address, RunAddress(i));
        QCOMPARE(e.user, QStringLiteral("admin"));
        QCOMPARE(e.password, sim[i].password);
    }

    // What a user does with the catalogue: a group and a video group, the
    // first camera put into both, the second renamed, the third given
    // another port; added by hand: the second camera's record on another
    // address, and on loopback at the third's old port the third's record
    // with another user. The recorder stays untouched. Only the first camera
    // and the recorder are the simulator's own as a start left them.
    const Entry gate = Named(added, sim[0].name);
    const Entry second = Named(added, sim[1].name);
    const Entry third = Named(added, sim[2].name);
    const Entry recorder = Named(added, sim[3].name);
    {
        XMLDeviceInfo file;
        file.SetFullAttributes(true);
        QCOMPARE(file.Load(tree.Catalogue().toUtf8()), 0);
        ORG_INFO yard;
        yard.OrgID = 1;
        qstrncpy(yard.OrgName, "Yard", sizeof yard.OrgName);
        QCOMPARE(file.AddGroup(yard), 0);
        ORG_INFO favourites;
        favourites.OrgID = 1;
        favourites.OrgType = ORG_TYPE_VIDEO_GROUP;
        qstrncpy(favourites.OrgName, "Favourites", sizeof favourites.OrgName);
        QCOMPARE(file.AddGroup(favourites), 0);
        Video_Channel member;
        member.ID = uint32_t(gate.id);
        member.OrgID = uint32_t(favourites.ID);
        QCOMPARE(file.AddVideoChannel(member), 0);

        std::map<int, DEVICE_INFO> records;
        DEVICE_INFO d;
        for (int rr = file.FirstDevice(d); rr == 0; rr = file.NextDevice(d)) {
            records[d.ID] = d;
            d.Clear();
        }
        DEVICE_INFO grouped = records[gate.id];
        grouped.OrgID = yard.ID;
        QCOMPARE(file.UpdateDevice(gate.id, grouped), 0);
        DEVICE_INFO renamed = records[second.id];
        DEVICE_INFO::SetText(renamed.DevName, "Back yard");
        QCOMPARE(file.UpdateDevice(second.id, renamed), 0);
        DEVICE_INFO reported = records[third.id];
        reported.Port = a + 30;
        QCOMPARE(file.UpdateDevice(third.id, reported), 0);
        DEVICE_INFO elsewhere = records[second.id];
        elsewhere.ID = 0;
        DEVICE_INFO::SetText(elsewhere.Adress, "192.168.1.64");
        QCOMPARE(file.AddDevice(elsewhere), 0);
        DEVICE_INFO byHand = records[third.id];
        byHand.ID = 0;
        byHand.OrgID = yard.ID;
        DEVICE_INFO::SetText(byHand.UserName, "operator");
        QCOMPARE(file.AddDevice(byHand), 0);
        QCOMPARE(file.Save(), 0);
    }
    const QByteArray before = ReadAll(tree.Catalogue());
    QCOMPARE(ReadCatalogue(tree.Catalogue()).size(), 6);

    r = tree.Run(b);
    QVERIFY2(r.code == 0, Diagnose(r).constData());
    const QByteArray after = ReadAll(tree.Catalogue());
    // Line for line the same file, but for the port of the two devices moved.
    CompareMovedLines(before, after,
                      {{gate.id, RunAddress(0), a + 10, RunAddress(0), b + 10},
                       {recorder.id, RunAddress(3), a + 13, RunAddress(3), b + 13}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(after != before);
    QVERIFY2(r.out.contains("moved 2 "), Diagnose(r).constData());
    const QList<Entry> catalogue = ReadCatalogue(tree.Catalogue());
    QCOMPARE(catalogue.size(), 6);
    QCOMPARE(Named(catalogue, sim[0].name).port, b + 10);
    QCOMPARE(Named(catalogue, sim[3].name).port, b + 13);
    QCOMPARE(QDir(QFileInfo(tree.Catalogue()).absolutePath()).entryList({"data.xml.bad*"}), QStringList());

    // The same ports again: nothing moves and the file is not written.
    r = tree.Run(b);
    QVERIFY2(r.code == 0 && r.out.contains("moved 0 "), Diagnose(r).constData());
    QCOMPARE(ReadAll(tree.Catalogue()), after);

    // devsim on this start's scenario: the moved devices log in at their
    // catalogue address and port with the catalogue's user and password.
    const QByteArray fault = LogInsOnScenario(ReadAll(tree.OutFile()), catalogue, {gate.id, recorder.id});
    QVERIFY2(fault.isEmpty(), fault.constData());
}

void TestSimProfile::earlierStartOnOneAddress_data()
{
    QTest::addColumn<int>("shift");
    QTest::newRow("same ports") << 0;
    QTest::newRow("other ports") << 1000;
}

// A catalogue and scenario out as an earlier start left them when it put
// every simulated device on 127.0.0.1 (no address of a device's own in the
// scenario out): the devices nobody changed move to their own addresses and
// this start's ports; the renamed one, those added by hand and the one whose
// new place a device added by hand already takes stay as they are.
void TestSimProfile::earlierStartOnOneAddress()
{
    QFETCH(int, shift);
    const QList<SimDevice> sim = ScenarioDevices();
    QCOMPARE(sim.size(), 4);
    const int b = TestTree::ProgramTree::FreePortBlock(14);  // devsim serves this start
    QVERIFY(b > 0);
    const int a = b >= 30000 ? b - shift : b + shift;
    Tree tree;
    QVERIFY(tree.Create());
    Result r = tree.Run(a);
    QVERIFY2(r.code == 0, Diagnose(r).constData());

    // The earlier start's files: the scenario out without the devices' own
    // addresses, the catalogue with every simulated device on 127.0.0.1.
    Json::Value earlier = ParseJson(ReadAll(tree.OutFile()));
    QVERIFY(earlier["devices"].isArray());
    for (Json::Value& d : earlier["devices"])
        d.removeMember("address");
    QCOMPARE(QString::fromStdString(earlier["address"].asString()), QStringLiteral("127.0.0.1"));
    QVERIFY(WriteAll(tree.OutFile(), JsonText(earlier)));
    const QList<Entry> added = ReadCatalogue(tree.Catalogue());
    const Entry gate = Named(added, sim[0].name);
    const Entry second = Named(added, sim[1].name);
    const Entry third = Named(added, sim[2].name);
    const Entry recorder = Named(added, sim[3].name);
    {
        XMLDeviceInfo file;
        file.SetFullAttributes(true);
        QCOMPARE(file.Load(tree.Catalogue().toUtf8()), 0);
        std::map<int, DEVICE_INFO> records;
        DEVICE_INFO d;
        for (int rr = file.FirstDevice(d); rr == 0; rr = file.NextDevice(d)) {
            records[d.ID] = d;
            d.Clear();
        }
        QCOMPARE(int(records.size()), 4);
        for (auto& [id, rec] : records) {
            DEVICE_INFO::SetText(rec.Adress, "127.0.0.1");
            if (id == second.id)
                DEVICE_INFO::SetText(rec.DevName, "Back yard");
            QCOMPARE(file.UpdateDevice(id, rec), 0);
        }
        // Added by hand: the third camera's record on 127.0.0.1 with another
        // port and user, and one at the third camera's new place.
        DEVICE_INFO byHand = records[third.id];
        byHand.ID = 0;
        DEVICE_INFO::SetText(byHand.Adress, "127.0.0.1");
        byHand.Port = a + 40;
        DEVICE_INFO::SetText(byHand.UserName, "operator");
        QCOMPARE(file.AddDevice(byHand), 0);
        DEVICE_INFO inTheWay = records[third.id];
        inTheWay.ID = 0;
        DEVICE_INFO::SetText(inTheWay.Adress, RunAddress(2).toUtf8().constData());
        inTheWay.Port = b + 12;
        DEVICE_INFO::SetText(inTheWay.DevName, "Hall camera by hand");
        QCOMPARE(file.AddDevice(inTheWay), 0);
        QCOMPARE(file.Save(), 0);
    }
    const QByteArray before = ReadAll(tree.Catalogue());
    const QList<Entry> kept = ReadCatalogue(tree.Catalogue());
    QCOMPARE(kept.size(), 6);

    r = tree.Run(b);
    QVERIFY2(r.code == 0 && r.out.contains("moved 2 "), Diagnose(r).constData());
    const QByteArray stays = "\"" + sim[2].name.toUtf8() + "\" stays at 127.0.0.1:" + QByteArray::number(a + 12);
    QVERIFY2(r.err.contains(stays), Diagnose(r).constData());
    const QByteArray after = ReadAll(tree.Catalogue());
    CompareMovedLines(before, after,
                      {{gate.id, "127.0.0.1", a + 10, RunAddress(0), b + 10},
                       {recorder.id, "127.0.0.1", a + 13, RunAddress(3), b + 13}});
    if (QTest::currentTestFailed())
        return;
    const QList<Entry> catalogue = ReadCatalogue(tree.Catalogue());
    QCOMPARE(catalogue.size(), 6);
    for (const Entry& e : catalogue) {
        Entry expected = e;
        for (const Entry& k : kept)
            if (k.id == e.id)
                expected = k;
        if (e.id == gate.id) {
            expected.address = RunAddress(0);
            expected.port = b + 10;
        } else if (e.id == recorder.id) {
            expected.address = RunAddress(3);
            expected.port = b + 13;
        }
        QCOMPARE(e.address, expected.address);
        QCOMPARE(e.port, expected.port);
        QCOMPARE(e.name, expected.name);
        QCOMPARE(e.user, expected.user);
    }

    // The next start on the same ports finds them where they are.
    r = tree.Run(b);
    QVERIFY2(r.code == 0 && r.out.contains("moved 0 "), Diagnose(r).constData());
    QCOMPARE(ReadAll(tree.Catalogue()), after);

    const QByteArray fault = LogInsOnScenario(ReadAll(tree.OutFile()), catalogue, {gate.id, recorder.id});
    QVERIFY2(fault.isEmpty(), fault.constData());
}

void TestSimProfile::shiftedPorts_data()
{
    QTest::addColumn<int>("shift");
    QTest::newRow("far") << 1000;
    QTest::newRow("one up") << 1;
    QTest::newRow("one down") << -1;
    QTest::newRow("same") << 0;
}

// Every unchanged simulated device follows the ports, also when the old and
// the new ports overlap; going back gives the first start's file again.
void TestSimProfile::shiftedPorts()
{
    QFETCH(int, shift);
    const QList<SimDevice> sim = ScenarioDevices();
    const int a = 41000;
    const int b = a + shift;
    Tree tree;
    QVERIFY(tree.Create());
    Result r = tree.Run(a);
    QVERIFY2(r.code == 0, Diagnose(r).constData());
    const QByteArray first = ReadAll(tree.Catalogue());

    r = tree.Run(b);
    QVERIFY2(r.code == 0, Diagnose(r).constData());
    const QList<Entry> catalogue = ReadCatalogue(tree.Catalogue());
    QCOMPARE(catalogue.size(), sim.size());
    for (int i = 0; i < sim.size(); ++i)
        QCOMPARE(Named(catalogue, sim[i].name).port, b + 10 + i);
    if (shift == 0)
        QCOMPARE(ReadAll(tree.Catalogue()), first);
    const QByteArray line = "moved " + QByteArray::number(shift != 0 ? sim.size() : 0) + " ";
    QVERIFY2(r.out.contains(line), Diagnose(r).constData());

    r = tree.Run(a);
    QVERIFY2(r.code == 0, Diagnose(r).constData());
    QCOMPARE(ReadAll(tree.Catalogue()), first);
}

void TestSimProfile::damagedFiles_data()
{
    // Which file is damaged ("previous": the earlier start's scenario out,
    // "scenario": the scenario given, "catalogue": data.xml, or a stored file
    // of the program tree below User/), its content (null: no file; "half":
    // the intact file cut in the middle), the exit code, what the output must
    // say, and which scenario out the run leaves: "new" (this start's),
    // "earlier" (the earlier start's, untouched). A start on other ports
    // follows a damaged scenario file; a damaged stored file is met by a
    // start on the same ports, which moves nothing.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("outFile");

    QTest::newRow("previous missing") << "previous" << QByteArray() << 0 << QByteArray("no scenario of an earlier start")
                                      << "new";
    QTest::newRow("previous empty") << "previous" << QByteArray("") << 0 << QByteArray("cannot be read") << "new";
    QTest::newRow("previous not JSON") << "previous" << QByteArray("{\"devices\": [") << 0
                                       << QByteArray("not valid JSON") << "new";
    QTest::newRow("previous cut short") << "previous" << QByteArray("half") << 0 << QByteArray("not valid JSON")
                                        << "new";
    QTest::newRow("previous port as text") << "previous" << QByteArray("port as text") << 0
                                           << QByteArray("\"port\" must be a whole number") << "new";
    QTest::newRow("previous devices not a list") << "previous" << QByteArray("{\"devices\": 4}") << 0
                                                 << QByteArray("\"devices\" must be a list") << "new";
    QTest::newRow("scenario not JSON") << "scenario" << QByteArray("{\"devices\": [") << 1
                                       << QByteArray("cannot read the scenario") << "earlier";
    QTest::newRow("scenario channels as text") << "scenario" << QByteArray("channels as text") << 1
                                               << QByteArray("\"channels\" must be a whole number") << "earlier";
    // The simulator starts all the same, where the catalogue has its devices;
    // the catalogue is left for the client, which tells the operator.
    QTest::newRow("catalogue cut short") << "catalogue" << QByteArray("half") << 0
                                         << QByteArray("catalogue " + QByteArray("%1") + " cannot be read whole: it is "
                                                       "left as it is")
                                         << "earlier";
    QTest::newRow("alarm links cut short") << "admin/alarmlink.xml" << QByteArray("half") << 0
                                           << QByteArray("User/admin/alarmlink.xml as alarmlink.xml.bad") << "new";
    QTest::newRow("tour plans cut short") << "admin/MonitorScheme.xml" << QByteArray("half") << 0
                                          << QByteArray("User/admin/MonitorScheme.xml as MonitorScheme.xml.bad")
                                          << "new";
    QTest::newRow("settings cut short") << "Config.ini" << QByteArray("half") << 0
                                        << QByteArray("User/Config.ini as Config.ini.bad") << "new";
}

// A damaged file is named with its fault, in words (no language key, no
// text left with a placeholder); the catalogue keeps every byte and is never
// copied aside here; the scenario out is this start's whole (the run went on
// with the catalogue in step) or the earlier one's untouched.
void TestSimProfile::damagedFiles()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QByteArray, message);
    QFETCH(QString, outFile);
    const int a = 42000;
    const int b = 43000;
    Tree tree;
    QVERIFY(tree.Create());
    const QString user = tree.Root() + QStringLiteral("/User/");
    const QString storeFile = user + target;
    if (target == "admin/alarmlink.xml")
        QVERIFY(WriteAll(storeFile, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
                                    "    <AlarmDevice DevID=\"2\" Channel=\"0\" ChannelType=\"1\" />\n</AlarmLink>\n"));
    if (target == "admin/MonitorScheme.xml")
        QVERIFY(WriteAll(storeFile, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme>\n    <Tasks idCreator=\"3\">\n"
                                    "        <Task id=\"3\" name=\"Lobby tour\" windows=\"1\">\n"
                                    "            <Window wndNO=\"1\" />\n        </Task>\n    </Tasks>\n"
                                    "    <Projects />\n</MonitorScheme>\n"));
    if (target == "Config.ini")
        QVERIFY(WriteAll(storeFile, "[Login]\nUser=admin\n\n[Basic]\nLanguage=English\n"));
    Result r = tree.Run(a);
    QVERIFY2(r.code == 0, Diagnose(r).constData());

    const bool stored = target.contains('/') || target.endsWith(".ini");
    const QString path = target == "previous"   ? tree.OutFile()
                         : target == "scenario" ? tree.Root() + QStringLiteral("/scenario.json")
                         : target == "catalogue" ? tree.Catalogue()
                                                 : storeFile;
    const QByteArray intact = target == "scenario" ? ReadAll(QString::fromUtf8(kScenario)) : ReadAll(path);
    QVERIFY(!intact.isEmpty());
    if (content == "half") {
        // A settings file cut inside its second section's name.
        content = target.endsWith(".ini") ? intact.left(intact.indexOf("[Basic]") + 4) : intact.left(intact.size() / 2);
    } else if (content == "port as text" || content == "channels as text") {
        Json::Value root = ParseJson(intact);
        const char* key = content == "port as text" ? "port" : "channels";
        root["devices"][0][key] = "8";
        content = JsonText(root);
    }
    if (content.isNull())
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(WriteAll(path, content));
    const QByteArray catalogue = ReadAll(tree.Catalogue());
    const QByteArray earlierOut = ReadAll(tree.OutFile());
    message.replace("%1", tree.Catalogue().toUtf8());

    const int port = stored ? a : b;
    r = tree.Run(port, target == "scenario" ? path : QString::fromUtf8(kScenario));
    QCOMPARE(ReadAll(tree.Catalogue()), catalogue);
    QCOMPARE(QDir(QFileInfo(tree.Catalogue()).absolutePath()).entryList({"data.xml.bad*"}), QStringList());
    QVERIFY2(r.code == code, Diagnose(r).constData());
    if (outFile == "new") {
        const Json::Value out = ParseJson(ReadAll(tree.OutFile()));
        QVERIFY(out.isObject() && out["devices"].isArray() && out["devices"].size() == 4);
        QCOMPARE(out["controlPort"].asInt(), port);
        QCOMPARE(out["devices"][3]["port"].asInt(), port + 13);
        QVERIFY2(r.out.contains("moved 0 "), Diagnose(r).constData());
    } else {
        QCOMPARE(ReadAll(tree.OutFile()), earlierOut);
    }
    QVERIFY2(r.all().contains(message), Diagnose(r).constData());
    QVERIFY2(!r.all().contains("QString::arg") && !r.all().contains("System.") && !r.all().contains("Tip."),
             Diagnose(r).constData());
    if (stored) {
        // Kept aside as the client keeps it; the file itself is as it was.
        QCOMPARE(ReadAll(path + ".bad"), content);
        QCOMPARE(ReadAll(path), content);
    }
}

void TestSimProfile::clientTellsWhatTheStartFound_data()
{
    // The stored files below User/ that are damaged: the databases hold
    // bytes that are no database, the others are cut in the middle.
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("log database") << QStringList{"ProcessInfo.db"};
    QTest::newRow("record index") << QStringList{"StoryageInfo.db"};
    QTest::newRow("alarm links") << QStringList{"admin/alarmlink.xml"};
    QTest::newRow("tour plans") << QStringList{"admin/MonitorScheme.xml"};
    QTest::newRow("user list") << QStringList{"admin/userlist.xml"};
    QTest::newRow("settings") << QStringList{"Config.ini"};
    QTest::newRow("catalogue") << QStringList{"admin/data.xml"};
    QTest::newRow("every file but the catalogue")
        << QStringList{"ProcessInfo.db", "StoryageInfo.db", "admin/alarmlink.xml", "admin/MonitorScheme.xml",
                       "admin/userlist.xml", "Config.ini"};
    // The step leaves a catalogue it cannot read whole, and loads nothing.
    QTest::newRow("the catalogue and the log database") << QStringList{"admin/data.xml", "ProcessInfo.db"};
}

// Two trees alike, each with the same damaged files: the default start runs
// its step before the client (vantor_simprofile) on the first one only. The
// client's login then tells of the same files with the same copies on both,
// and each copy holds the damaged bytes. The step leaves what it does not
// need as it is: a database that it has no use for is neither moved aside
// nor replaced before the client sees it.
void TestSimProfile::clientTellsWhatTheStartFound()
{
    QFETCH(QStringList, targets);
    Tree started;
    Tree alone;
    QVERIFY(started.Create());
    QVERIFY(alone.Create());
    QMap<QString, QByteArray> damaged;
    for (const QString& target : targets) {
        QByteArray bytes;
        if (target.endsWith(QLatin1String(".db"))) {
            for (int i = 0; i < 300; ++i)
                bytes += "no database here " + QByteArray::number(i) + '\n';
        } else {
            QByteArray intact = ReadAll(started.Root() + "/User/" + target);
            if (target == "admin/alarmlink.xml")
                intact = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
                         "    <AlarmDevice DevID=\"2\" Channel=\"0\" ChannelType=\"1\" />\n</AlarmLink>\n";
            else if (target == "admin/MonitorScheme.xml")
                intact = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme>\n    <Tasks idCreator=\"3\">\n"
                         "        <Task id=\"3\" name=\"Lobby tour\" windows=\"1\">\n"
                         "            <Window wndNO=\"1\" />\n        </Task>\n    </Tasks>\n"
                         "    <Projects />\n</MonitorScheme>\n";
            else if (target == "Config.ini")
                intact = "[Login]\nUser=admin\n\n[Basic]\nLanguage=English\n";
            QVERIFY2(!intact.isEmpty(), qPrintable(target));
            // A settings file cut inside its second section's name.
            bytes = target.endsWith(QLatin1String(".ini")) ? intact.left(intact.indexOf("[Basic]") + 4)
                                                           : intact.left(intact.size() / 2);
        }
        damaged.insert(target, bytes);
        QVERIFY(WriteAll(started.Root() + "/User/" + target, bytes));
        QVERIFY(WriteAll(alone.Root() + "/User/" + target, bytes));
    }

    const Result r = started.Run(42000);
    QVERIFY2(r.code == 0, Diagnose(r).constData());
    const QString afterStart = ClientNotice(started);
    const QString withoutStart = ClientNotice(alone);
    QVERIFY(!withoutStart.isEmpty());
    for (const QString& target : targets)
        QVERIFY2(withoutStart.contains("User/" + target + " as "), qPrintable(withoutStart));
    QCOMPARE(afterStart, withoutStart);

    for (const Tree* tree : {&started, &alone}) {
        for (const QString& target : targets) {
            const QFileInfo file(tree->Root() + "/User/" + target);
            const QStringList copies =
                file.dir().entryList({file.fileName() + (target.endsWith(".db") ? ".corrupt-*" : ".bad")}, QDir::Files);
            QVERIFY2(copies.size() == 1, qPrintable(target + ": " + copies.join(", ")));
            QCOMPARE(ReadAll(file.dir().filePath(copies.first())), damaged.value(target));
        }
    }
}

void TestSimProfile::recoveryAfterADamagedCatalogue_data()
{
    QTest::addColumn<bool>("named"); // a saved live view names three of the simulator's devices
    QTest::newRow("three devices named elsewhere") << true;
    QTest::newRow("nothing names them") << false;
}

// A first start, then the catalogue cut in its first device's element: the
// start after the cut leaves it and the earlier scenario out (which names the
// catalogue id of each simulated device); the client's login keeps the
// devices the saved live view names as stand-ins. The next start on other
// ports gives those stand-ins their records back at this start's places,
// under their ids, and adds nothing; with nothing naming them (the catalogue
// holds no device) it adds the simulator's devices under the ids of the
// first start. Either way no simulated device is in the catalogue twice or
// under a new id, and they log in to devsim.
void TestSimProfile::recoveryAfterADamagedCatalogue()
{
    QFETCH(bool, named);
    const QList<SimDevice> sim = ScenarioDevices();
    QCOMPARE(sim.size(), 4);
    const int b = TestTree::ProgramTree::FreePortBlock(14);
    QVERIFY(b > 0);
    const int a = b >= 30000 ? b - 3000 : b + 3000;
    Tree tree;
    QVERIFY(tree.Create());
    Result r = tree.Run(a);
    QVERIFY2(r.code == 0 && r.out.contains("added 4 "), Diagnose(r).constData());
    const QList<Entry> first = ReadCatalogue(tree.Catalogue());
    QMap<QString, int> ids;
    for (const Entry& e : first)
        ids.insert(e.name, e.id);
    const QByteArray firstOut = ReadAll(tree.OutFile());

    const QList<int> kept = named ? QList<int>{ids.value(sim[0].name), ids.value(sim[1].name), ids.value(sim[3].name)}
                                  : QList<int>{};
    if (named) {
        QByteArray preview = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n<monitor ScreenNumber=\"4\" "
                             "bProj=\"0\" ProjName=\"\">\n";
        for (int i = 0; i < kept.size(); ++i)
            preview += QStringLiteral("<Wnd WndNo=\"%1\" RealPlayType=\"1\" DevID=\"%2\" ChannelNo=\"0\" PlayStatus=\"1\" "
                                      "ShowType=\"0\" NerverFocus=\"0\" />\n").arg(i).arg(kept[i]).toUtf8();
        QVERIFY(WriteAll(tree.Admin() + "/preview.xml", preview + "</monitor>\n</preview>\n"));
    }
    const QByteArray whole = ReadAll(tree.Catalogue());
    QVERIFY(WriteAll(tree.Catalogue(), whole.left(whole.indexOf("<Device ") + 8)));
    const QByteArray earlierOut = ReadAll(tree.OutFile());
    r = tree.Run(a);
    QVERIFY2(r.code == 0 && r.err.contains("cannot be read whole"), Diagnose(r).constData());
    QCOMPARE(ReadAll(tree.OutFile()), earlierOut);

    ClientLogin(tree);
    if (QTest::currentTestFailed())
        return;
    QList<int> standIns;
    for (const Entry& e : ReadCatalogue(tree.Catalogue())) {
        QVERIFY2(e.address.isEmpty() && e.name.startsWith(QStringLiteral("Lost device ")), qPrintable(e.name));
        standIns << e.id;
    }
    std::sort(standIns.begin(), standIns.end());
    QList<int> expected = kept;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(standIns, expected);

    r = tree.Run(b);
    QVERIFY2(r.code == 0, Diagnose(r).constData());
    if (named) {
        QVERIFY2(r.out.contains("gave 3 ") && !r.out.contains("added"), Diagnose(r).constData());
    } else {
        QVERIFY2(r.out.contains("added 4 "), Diagnose(r).constData());
    }
    const QList<Entry> now = ReadCatalogue(tree.Catalogue());
    QCOMPARE(now.size(), named ? 3 : 4);
    QList<int> back;
    for (int i = 0; i < sim.size(); ++i) {
        const Entry e = Named(now, sim[i].name);
        if (e.id == 0)
            continue; // not named anywhere: left for the operator to add
        QCOMPARE(e.id, ids.value(sim[i].name));
        QCOMPARE(e.address, RunAddress(i));
        QCOMPARE(e.port, b + 10 + i);
        QCOMPARE(e.password, sim[i].password);
        back << e.id;
    }
    QCOMPARE(back.size(), now.size());
    QMap<QString, int> outIds = OutIds(ReadAll(tree.OutFile()));
    for (const Entry& e : now)
        QCOMPARE(outIds.value(e.name), e.id);

    // The next start on the same ports: nothing to give back or move.
    const QByteArray after = ReadAll(tree.Catalogue());
    r = tree.Run(b);
    QVERIFY2(r.code == 0 && r.out.contains("moved 0 ") && !r.out.contains("gave"), Diagnose(r).constData());
    QCOMPARE(ReadAll(tree.Catalogue()), after);
    const QByteArray fault = LogInsOnScenario(ReadAll(tree.OutFile()), now, back);
    QVERIFY2(fault.isEmpty(), fault.constData());
    // The first start's scenario out named the ids it gave.
    QCOMPARE(OutIds(firstOut), ids);
}

QTEST_GUILESS_MAIN(TestSimProfile)
#include "tst_simprofile.moc"
