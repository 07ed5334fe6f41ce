// Prepares the device simulator for ./scripts/run:
//   vantor_simprofile <scenario> <scenario out> <first port> <program folder>
// writes the scenario with fixed ports (control, directory and LAN search at
// the first three, on the scenario's address; the devices from the first + 10
// on) and a fixed loopback address of each device's own (127.0.0.11 upward in
// scenario order, RunAddress), so the catalogue stays right from one start to
// the next and the client, which files the devices a network search finds by
// their address, tells each simulated device from the others. It keeps the
// administrator's catalogue in step with it through the data store:
//  - when the catalogue holds no device yet (a first start), the simulated
//    devices are added to it;
//  - a device of the catalogue that an earlier start added for a simulated
//    device (the scenario out file names its catalogue id) and that the
//    catalogue now keeps as a stand-in without an address (the client kept
//    it so after a damaged catalogue lost it) gets its record back, at the
//    address and port of this start; the recovery of that device ends here;
//  - otherwise the simulated devices that an earlier start added and that
//    nobody changed since are moved to the address and port of this start.
//    The earlier start's addresses and ports are those of the scenario out
//    file it left (a device without an address of its own there was added
//    at the scenario's address: all of them on one address, as earlier
//    versions of this tool did); a catalogue device counts as the
//    simulator's own when it is exactly the record that start would have
//    added (loopback address, port, name, user, password, type, the RavnSDK
//    maker). Every other device stays as it is.
// A first start that finds the catalogue ids of an earlier start in its
// scenario out file (the catalogue lost every device, and nothing named them)
// adds the simulated devices under those ids where they are free, never a
// second time under new ones. The scenario out file names, beside each
// simulated device, the catalogue id of the device that stands for it
// ("catalogueId"), where there is one; the simulator passes it over.
// The catalogue changes through the data store, as the client's own edits
// do; with nothing to change it is not written. The simulator is started
// whatever state the stored files are in: a catalogue that cannot be read
// whole is left as it is (the client tells the operator at the next login and
// keeps a copy of it), and a catalogue that cannot be brought in step keeps
// the earlier start's scenario out file where there is one, so that the
// simulator serves its devices where the catalogue has them and the next run
// still finds the earlier ports. The step moves and rewrites nothing that
// the client's login looks at for damage: the alarm and operation log is
// not opened (the catalogue needs none of it), and a damaged stored file
// that the load meets is only copied beside itself and left in its place, so
// that the client's prompt after the login names every damaged file with
// its copy, as it does when the client starts alone. Every message is in
// words (the program tree's language file).

#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/DataTypes.h"
#include "core/InitLanguage.h"
#include "core/FileCause.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlHelpers.h"
#include "standins/devsim/Scenario.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QString>

#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Larger than any scenario this tool writes by far.
const qint64 kMaxScenarioBytes = 16 * 1024 * 1024;

// What this tool uses of a scenario device.
struct SimDevice {
    std::string id;
    std::string kind = "ravn";
    std::string name;               // the catalogue's name: "name", else the id
    std::string user = "admin";
    std::string password;
    std::string deviceType = "ipc";
    std::string address;            // the device's own "address", else the scenario's
    int port = 0;
    int channels = 1;
    int ipChannels = 0;
    int alarmInputs = 0;
    int catalogueId = 0;            // the catalogue device that stands for it (0: none known)
};

struct SimScenario {
    std::string address = "127.0.0.1";  // the simulator's own ports; devices without an address of their own
    std::vector<SimDevice> devices;

    const SimDevice* find(const std::string& id) const
    {
        for (const SimDevice& d : devices)
            if (d.id == id)
                return &d;
        return nullptr;
    }
};

bool ReadText(const Json::Value& o, const char* key, std::string& out, std::string& error, const std::string& where)
{
    if (!o.isMember(key))
        return true;
    if (!o[key].isString()) {
        error = where + ": \"" + key + "\" must be a text";
        return false;
    }
    out = o[key].asString();
    return true;
}

bool ReadInt(const Json::Value& o, const char* key, int& out, int lo, int hi, std::string& error,
             const std::string& where)
{
    if (!o.isMember(key))
        return true;
    const Json::Value& v = o[key];
    if (!v.isInt() || v.asInt() < lo || v.asInt() > hi) {
        error = where + ": \"" + key + "\" must be a whole number from " + std::to_string(lo) + " to "
            + std::to_string(hi);
        return false;
    }
    out = v.asInt();
    return true;
}

// Reads a JSON object from a file. missing is set when there is no file.
bool ReadJsonFile(const QString& path, Json::Value& out, std::string& error, bool* missing = nullptr)
{
    if (missing)
        *missing = !QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return false;
    }
    if (file.size() > kMaxScenarioBytes) {
        error = "the file is larger than any scenario";
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString().toStdString();
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string why;
    if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &out, &why)) {
        // The reader's text runs over several lines; one line is enough here.
        const QString flat = QString::fromStdString(why).simplified();
        error = "not valid JSON: " + flat.toStdString();
        return false;
    }
    if (!out.isObject()) {
        error = "not a JSON object";
        return false;
    }
    return true;
}

// Reads the devices of a scenario with the simulator's own rules for the
// fields used here: a field of the wrong type is an error, never a guess.
bool ReadSimScenario(const Json::Value& root, SimScenario& s, std::string& error)
{
    s = SimScenario();
    if (!ReadText(root, "address", s.address, error, "scenario"))
        return false;
    const Json::Value& devices = root["devices"];
    if (!devices.isArray()) {
        error = "scenario: \"devices\" must be a list";
        return false;
    }
    std::set<std::string> ids;
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        const Json::Value& d = devices[i];
        const std::string where = "device " + std::to_string(i);
        if (!d.isObject()) {
            error = where + " must be an object";
            return false;
        }
        SimDevice dev;
        dev.id = "dev" + std::to_string(i + 1);
        if (!ReadText(d, "id", dev.id, error, where) || !ReadText(d, "kind", dev.kind, error, where))
            return false;
        dev.name = dev.id;
        dev.address = s.address;
        if (!ReadText(d, "name", dev.name, error, where) || !ReadText(d, "address", dev.address, error, where)
            || !ReadText(d, "user", dev.user, error, where)
            || !ReadText(d, "password", dev.password, error, where)
            || !ReadText(d, "deviceType", dev.deviceType, error, where)
            || !ReadInt(d, "port", dev.port, 0, 65535, error, where)
            || !ReadInt(d, "channels", dev.channels, 0, 256, error, where)
            || !ReadInt(d, "ipChannels", dev.ipChannels, 0, 256, error, where)
            || !ReadInt(d, "alarmInputs", dev.alarmInputs, 0, 256, error, where)
            || !ReadInt(d, "catalogueId", dev.catalogueId, 1, 0x7FFFFFFF, error, where))
            return false;
        if (!ids.insert(dev.id).second) {
            error = where + ": the id \"" + dev.id + "\" is used twice";
            return false;
        }
        s.devices.push_back(dev);
    }
    return true;
}

bool IsLoopback(const std::string& address)
{
    if (address == "localhost")
        return true;
    QHostAddress host;
    return host.setAddress(QString::fromStdString(address)) && host.isLoopback();
}

// The loopback address of the device at this index of the scenario in a run:
// 127.0.0.11 to 127.0.0.254, then 127.0.1.1 to 127.0.1.254 and so on (no
// host part 0 or 255). 127.0.0.1 to .10 stay for the simulator's own ports.
std::string RunAddress(int index)
{
    const int n = index + 10;
    return "127.0." + std::to_string(n / 254) + "." + std::to_string(n % 254 + 1);
}

// The catalogue record a start adds for a simulated device (only the makers
// whose adapters this build has are added: "ravn").
DEVICE_INFO CatalogueRecord(const SimDevice& d, int groupId)
{
    DEVICE_INFO dev;
    dev.OrgID = groupId;
    dev.bIp = 0;
    dev.Port = d.port;
    dev.DevFac = 0;
    dev.DevType = devsim::CatalogueDeviceType(d.deviceType);
    dev.TotalChannel = d.channels + d.ipChannels;
    dev.AlarmChannel = d.alarmInputs;
    DEVICE_INFO::SetText(dev.Adress, d.address.c_str());
    DEVICE_INFO::SetText(dev.DevName, d.name.c_str());
    DEVICE_INFO::SetText(dev.UserName, d.user.c_str());
    DEVICE_INFO::SetText(dev.PassWord, d.password.c_str());
    return dev;
}

// True when a catalogue device is the record of a start for that simulated
// device: the way it is reached (withPlace: its address and port too) and
// logged in to, its name and its type. What a user may change without
// changing the device (its group) is not looked at.
bool SameLogin(const DEVICE_INFO& a, const DEVICE_INFO& b, bool withPlace)
{
    return a.bIp == 0 && b.bIp == 0 && a.DevFac == b.DevFac && a.DevType == b.DevType
        && (!withPlace || (a.Port == b.Port && std::strcmp(a.Adress, b.Adress) == 0))
        && std::strcmp(a.DevName, b.DevName) == 0 && std::strcmp(a.UserName, b.UserName) == 0
        && std::strcmp(a.PassWord, b.PassWord) == 0;
}

// Where a device is reached: address and port.
struct Place {
    std::string address;
    int port = 0;
    bool operator!=(const Place& o) const { return port != o.port || address != o.address; }
    std::string text() const { return address + ":" + std::to_string(port); }
};

struct Move {
    int id = 0;
    std::string name;
    Place from;
    Place to;
};

// Finds the catalogue devices that the earlier start added and nobody
// changed, and where this start's scenario puts them; `stands` takes the
// catalogue id of each simulated device of this start found so.
std::vector<Move> PlanMoves(CDataManager* store, const SimScenario& previous, const SimScenario& current,
                            std::map<std::string, int>& stands)
{
    std::vector<Move> moves;
    std::set<std::string> taken;  // each simulated device stands for one catalogue device
    for (int id : store->DeviceIds()) {
        DEVICE_INFO dev;
        if (!store->CopyDevice(id, dev))
            continue;
        for (const SimDevice& before : previous.devices) {
            if (before.kind != "ravn" || before.port <= 0 || !IsLoopback(before.address) || taken.count(before.id))
                continue;
            const DEVICE_INFO expected = CatalogueRecord(before, 0);
            if (!SameLogin(dev, expected, true))
                continue;
            taken.insert(before.id);
            const SimDevice* now = current.find(before.id);
            if (!now || now->kind != "ravn"
                || !SameLogin(expected, CatalogueRecord(*now, 0), false)) {
                std::fprintf(stderr,
                             "\"%s\" (%s:%d) is not the same device in this start's scenario: it keeps its address "
                             "and port\n",
                             dev.DevName, dev.Adress, int(dev.Port));
                break;
            }
            stands[now->id] = id;
            const Place from{dev.Adress, int(dev.Port)};
            const Place to{now->address, now->port};
            if (from != to)
                moves.push_back({id, dev.DevName, from, to});
            break;
        }
    }
    return moves;
}

// Moves the devices through the store, which refuses an address and port
// that another device has. A device whose new place is still held by one that
// moves too waits for it; one whose new place another device keeps stays.
int ApplyMoves(CDataManager* store, std::vector<Move> pending)
{
    int moved = 0;
    bool progress = true;
    while (!pending.empty() && progress) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            DEVICE_INFO dev;
            if (!store->CopyDevice(it->id, dev)) {
                it = pending.erase(it);
                continue;
            }
            DEVICE_INFO::SetText(dev.Adress, it->to.address.c_str());
            dev.Port = it->to.port;
            if (store->UpdateDevice(it->id, dev) == 0) {
                ++moved;
                progress = true;
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Move& m : pending)
        std::fprintf(stderr, "\"%s\" stays at %s: another device of the catalogue is at %s\n", m.name.c_str(),
                     m.from.text().c_str(), m.to.text().c_str());
    return moved;
}

// Gives the stand-ins of simulated devices their records back: a catalogue
// device without an address whose id the earlier start's scenario out names
// for a simulated device that this start's scenario has with the same login
// gets that device's record at this start's address and port, in its group.
int GiveBackStandIns(CDataManager* store, const SimScenario& previous, const SimScenario& current,
                     std::map<std::string, int>& stands)
{
    int given = 0;
    for (const SimDevice& before : previous.devices) {
        DEVICE_INFO standIn;
        if (before.catalogueId <= 0 || before.kind != "ravn" || !store->CopyDevice(before.catalogueId, standIn)
            || standIn.HasAddress())
            continue;
        const SimDevice* now = current.find(before.id);
        if (!now || now->kind != "ravn" || !SameLogin(CatalogueRecord(before, 0), CatalogueRecord(*now, 0), false))
            continue;
        DEVICE_INFO record = CatalogueRecord(*now, standIn.OrgID);
        record.ID = standIn.ID;
        if (store->UpdateDevice(standIn.ID, record) != 0) {
            std::fprintf(stderr, "\"%s\" keeps its stand-in %d: another device of the catalogue is at %s:%d\n",
                         now->name.c_str(), standIn.ID, now->address.c_str(), now->port);
            continue;
        }
        stands[now->id] = standIn.ID;
        ++given;
    }
    return given;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The store's debug notes are of no use to the one who starts the client.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (argc != 5) {
        std::fprintf(stderr, "usage: vantor_simprofile <scenario> <scenario out> <first port> <program folder>\n");
        return 2;
    }
    const QString inPath = QString::fromLocal8Bit(argv[1]);
    const QString outPath = QString::fromLocal8Bit(argv[2]);
    Json::Value scenario;
    SimScenario current;
    std::string error;
    if (!ReadJsonFile(inPath, scenario, error) || !ReadSimScenario(scenario, current, error)) {
        std::fprintf(stderr, "cannot read the scenario %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    bool ok = false;
    const int first = QByteArray(argv[3]).toInt(&ok);
    Json::Value& devices = scenario["devices"];
    if (!ok || first < 1024 || first + 10 + int(devices.size()) > 65535) {
        std::fprintf(stderr, "the first port must leave room for every device\n");
        return 2;
    }
    scenario["controlPort"] = first;
    scenario["directoryPort"] = first + 1;
    scenario["lanSearchPort"] = first + 2;
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        devices[i]["address"] = RunAddress(int(i));
        devices[i]["port"] = first + 10 + int(i);
        current.devices[i].address = RunAddress(int(i));
        current.devices[i].port = first + 10 + int(i);
    }

    // The addresses and ports of the earlier start, before its file is replaced.
    SimScenario previous;
    bool previousMissing = false;
    std::string previousError;
    Json::Value previousJson;
    const bool previousRead = ReadJsonFile(outPath, previousJson, previousError, &previousMissing)
        && ReadSimScenario(previousJson, previous, previousError);

    // The new scenario is written aside and takes the old one's place once
    // the catalogue is done, with the catalogue id of each simulated device
    // that a catalogue device stands for.
    std::map<std::string, int> stands;
    // kept: the catalogue is as this start's scenario has it (or left alone
    // with no earlier scenario to keep): the new scenario replaces the old.
    // Otherwise the earlier scenario stays, and the simulator serves its
    // devices where the catalogue has them.
    auto finish = [&](bool kept) {
        int code = 0;
        for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
            auto it = stands.find(current.devices[i].id);
            if (it != stands.end())
                devices[i]["catalogueId"] = it->second;
        }
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), scenario);
        FileCause cause = FileCause::None;
        if (!kept && previousRead) {
            std::printf("the simulator serves its devices at the addresses and ports of the earlier start\n");
        } else if (!XmlHelpers::WriteFileAtomically(outPath.toUtf8().constData(), text.data(), text.size(), &cause)) {
            std::fprintf(stderr, "cannot write %s: %s; the earlier file stays as it was\n", argv[2], CauseText(cause));
            code = 1;
        }
        std::fflush(stdout);
        CDataManager::DestroyInstance();
        return code;
    };

    const QString programFolder = QString::fromLocal8Bit(argv[4]);
    CInitLanguage::Instance()->Init(programFolder);
    CInitLanguage::Instance()->SetLanguageFromConfig(
        QDir::cleanPath(programFolder + QStringLiteral("/../User/Config.ini")));
    CDataManager::SetPromptHandler([](const QString& text, const QString& title) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    });
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(programFolder);
    if (!store->SetLoginUser(QStringLiteral("admin")) || !QFileInfo(store->UserDirectory() + "/userinfo.xml").isFile()) {
        std::printf("no administrator in the program tree: the catalogue is left alone\n");
        return finish(true);
    }
    if (!store->IsAdmin()) {
        std::printf("the program tree's user admin is no administrator: the catalogue is left alone\n");
        return finish(true);
    }
    // A catalogue that cannot be read whole is not loaded: nothing of it is
    // written or copied here.
    const QString cataloguePath = store->UserDirectory() + QStringLiteral("/data.xml");
    if (QFileInfo::exists(cataloguePath)) {
        XMLDeviceInfo probe;
        probe.SetFullAttributes(true);
        // The store's own notes speak of its next save, which never comes here.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        probe.Load(cataloguePath.toUtf8());
        qInstallMessageHandler(previous);
        if (probe.LoadProblem() != 0) {
            std::fprintf(stderr,
                         "the administrator's catalogue %s cannot be read whole: it is left as it is, and the client "
                         "tells at the next login where a copy of it is kept; the simulator starts without its "
                         "devices in the catalogue\n",
                         qPrintable(cataloguePath));
            return finish(false);
        }
    }
    store->LoadStoredFiles();
    XMLDeviceInfo* file = store->DataFile();
    const QByteArray catalogue = file->Path();
    const QList<DamagedFiles::Entry> damaged = DamagedFiles::Take();
    if (!damaged.isEmpty())
        std::fprintf(stderr, "%s\n",
                     qPrintable(DamagedFiles::Notice(damaged, QDir::cleanPath(programFolder + QStringLiteral("/..")))));
    ORG_INFO root;
    if (store->FirstGroup(root) != 0) {
        std::fprintf(stderr, "the administrator's catalogue has no group: the simulator's devices are not added\n");
        return finish(false);
    }

    if (!store->DeviceIds().empty()) {
        int moved = 0;
        if (!previousRead) {
            if (previousMissing)
                std::fprintf(stderr,
                             "no scenario of an earlier start in %s: the catalogue's devices keep their addresses "
                             "and ports\n",
                             argv[2]);
            else
                std::fprintf(stderr,
                             "the scenario of the earlier start, %s, cannot be read (%s): the catalogue's devices "
                             "keep their addresses and ports\n",
                             argv[2], previousError.c_str());
        } else {
            const int given = GiveBackStandIns(store, previous, current, stands);
            moved = ApplyMoves(store, PlanMoves(store, previous, current, stands));
            if ((given > 0 || moved > 0) && store->SaveDataFile() != XML_OK) {
                std::fprintf(stderr, "cannot write the catalogue %s: no device was moved\n", catalogue.constData());
                return finish(false);
            }
            if (given > 0)
                std::printf("gave %d simulated devices that the catalogue kept as stand-ins their records back\n",
                            given);
        }
        std::printf("moved %d simulated devices of the administrator's catalogue to the addresses and ports of this "
                    "start\n",
                    moved);
        if (moved == 0 && file->IsChanged()) {
            // Only the store's own upkeep is pending (passwords stored
            // plain); the client does it at its next login.
            std::printf("the catalogue's plain passwords are left for the client to encipher\n");
        }
        return finish(true);
    }

    int added = 0;
    for (const SimDevice& d : current.devices) {
        if (d.kind != "ravn")
            continue; // only the makers whose adapters this build has
        DEVICE_INFO dev = CatalogueRecord(d, root.ID);
        // Under the id an earlier start gave it, where that id is free.
        const SimDevice* before = previousRead ? previous.find(d.id) : nullptr;
        ORG_INFO group;
        if (before && before->catalogueId > 0 && store->GetGroup(before->catalogueId, group) != 0)
            dev.ID = before->catalogueId;
        int id = store->AddDevice(dev);
        if (id == 0 && dev.ID != 0) {
            dev.ID = 0; // that id is taken after all: a new one
            id = store->AddDevice(dev);
        }
        if (id > 0) {
            stands[d.id] = id;
            ++added;
        }
    }
    if (added > 0 && store->SaveDataFile() != XML_OK) {
        std::fprintf(stderr, "cannot write the catalogue %s: no device was added\n", catalogue.constData());
        return finish(false);
    }
    std::printf("added %d simulated devices to the administrator's catalogue\n", added);
    return finish(true);
}
