// Prepares the device simulator for ./scripts/run:
//   vantor_simprofile <scenario> <scenario out> <first port> <program folder>
// writes the scenario with fixed ports (control, directory and LAN search at
// the first three, the devices from the first + 10 on), so the catalogue
// stays right from one start to the next; and, when the administrator's
// catalogue holds no device yet (a first start), adds the simulated devices
// to it through the data store.

#include "core/DataManager.h"
#include "core/DataTypes.h"
#include "standins/devsim/Scenario.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

bool ReadScenarioFile(const char* path, Json::Value& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    Json::CharReaderBuilder builder;
    std::string errors;
    return Json::parseFromStream(builder, in, &out, &errors) && out.isObject();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: vantor_simprofile <scenario> <scenario out> <first port> <program folder>\n");
        return 2;
    }
    Json::Value scenario;
    if (!ReadScenarioFile(argv[1], scenario) || !scenario["devices"].isArray()) {
        std::fprintf(stderr, "cannot read the scenario %s\n", argv[1]);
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
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i)
        devices[i]["port"] = first + 10 + int(i);
    {
        std::ofstream out(argv[2], std::ios::trunc);
        out << Json::writeString(Json::StreamWriterBuilder(), scenario);
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }

    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(QString::fromLocal8Bit(argv[4]));
    if (!store->SetLoginUser(QStringLiteral("admin")) || !QFileInfo(store->UserDirectory() + "/userinfo.xml").isFile()) {
        std::printf("no administrator in the program tree: the catalogue is left alone\n");
        CDataManager::DestroyInstance();
        return 0;
    }
    store->LoadAll();
    DEVICE_INFO* any = store->FirstDevice();
    if (any) {
        any->Release();
        CDataManager::DestroyInstance();
        return 0; // the catalogue is the operator's
    }
    ORG_INFO root;
    if (store->FirstGroup(root) != 0) {
        std::fprintf(stderr, "the administrator's catalogue has no group\n");
        CDataManager::DestroyInstance();
        return 1;
    }
    const std::string address = scenario.get("address", "127.0.0.1").asString();
    int added = 0;
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        const Json::Value& d = devices[i];
        if (d.get("kind", "ravn").asString() != "ravn")
            continue; // only the makers whose adapters this build has
        DEVICE_INFO dev;
        dev.OrgID = root.ID;
        dev.bIp = 0;
        dev.Port = d["port"].asInt();
        dev.DevFac = 0;
        dev.DevType = devsim::CatalogueDeviceType(d.get("deviceType", "ipc").asString());
        dev.TotalChannel = d.get("channels", 1).asInt() + d.get("ipChannels", 0).asInt();
        dev.AlarmChannel = d.get("alarmInputs", 0).asInt();
        DEVICE_INFO::SetText(dev.Adress, address.c_str());
        DEVICE_INFO::SetText(dev.DevName, d.get("name", d.get("id", "").asString()).asString().c_str());
        DEVICE_INFO::SetText(dev.UserName, d.get("user", "admin").asString().c_str());
        DEVICE_INFO::SetText(dev.PassWord, d.get("password", "").asString().c_str());
        if (store->AddDevice(dev) > 0)
            ++added;
    }
    store->SaveDataFile();
    CDataManager::DestroyInstance();
    std::printf("added %d simulated devices to the administrator's catalogue\n", added);
    return 0;
}
