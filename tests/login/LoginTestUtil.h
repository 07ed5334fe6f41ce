/*
 * Stands in for the device side and the parent side of the login module so that its tests need no
 * real devices. A test registers devices in the adapter fake, and the logins, logouts and
 * configuration reads the module makes are answered from that list and logged. One-shot hooks let
 * a test act in the middle of a call, and the Fire methods play the device's own callbacks.
 * TestStore must exist before devices are added to it, and it shares one process-wide data
 * manager, so only one can live at a time. Answer and Record build the login answers and request
 * records that go in.
 */
#pragma once
// Fixtures of the login module tests: a fake adapter set with per-maker handle
// series (so two makers hand out equal handles), a fake resolver, a data store
// in a temporary folder, and a parent module that only collects what the
// login module sends.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/DataManager.h"
#include "core/XMLDeviceInfo.h"
#include "device/DdnsClient.h"
#include "logic/LoginAdapterPort.h"
#include "logic/LoginClock.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/ProcessBase.h"

class FakeAdapters : public ILoginAdapterPort
{
public:
    // Login finds a device by address and port within its maker and then checks the password. The
    // user name is not compared.
    struct Device {
        QByteArray address;
        int port = 0;
        QByteArray password = "pw";
        DeviceInfoRecord answer{};
        int refusals = 0;   // the next logins refused
        bool configs = true;
    };
    struct Call {
        QByteArray what;   // "login", "logout", "config"
        int maker = 0;
        // The session the call concerns. A login that failed is logged too, with handle 0.
        int handle = 0;
        QByteArray address;
        int port = 0;
        int mode = 0;
        // Filled in for logins alone, and 0 when no clock was given.
        int64_t atMs = 0;
        int code = 0;
    };

    // The clock is borrowed, so it must outlive the fake. Without one, logins carry time 0.
    explicit FakeAdapters(std::vector<int> makers, ILoginClock* clock = nullptr)
        : m_makers(std::move(makers)), m_clock(clock)
    {
    }

    void AddDevice(int maker, const Device& d)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices[maker].push_back(d);
    }
    // Sets the count rather than adding to it, on every device of the maker with this address and
    // port. With n = 2 the next two logins return 0 and the third reaches the password check.
    void SetRefusals(int maker, const QByteArray& address, int port, int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Device& d : m_devices[maker])
            if (d.address == address && d.port == port)
                d.refusals = n;
    }
    // Runs inside the next successful login, before it returns.
    void SetDuringLogin(std::function<void()> fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_duringLogin = std::move(fn);
    }

    // Runs inside the next read of configuration block code, before it returns.
    void SetDuringConfig(int code, std::function<void()> fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_duringConfig[code] = std::move(fn);
    }

    std::vector<int> Makers() override { return m_makers; }
    // Answers from the list given at construction only. Adding a device under another maker does
    // not make that maker available here.
    bool HasAdapter(int maker) override
    {
        return std::find(m_makers.begin(), m_makers.end(), maker) != m_makers.end();
    }
    int32_t Login(int maker, const char* address, int32_t port, const char*, const char* password,
                  DeviceInfoRecord* answer, int32_t mode) override
    {
        // The hook is moved out under the lock and run after it is released. The mutex is not
        // recursive, so a hook that called back into this object with the lock held would block
        // itself.
        std::function<void()> during;
        int32_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Call c;
            c.what = "login";
            c.maker = maker;
            c.address = address;
            c.port = port;
            c.mode = mode;
            c.atMs = m_clock ? m_clock->NowMs() : 0;
            // The first device with the address and port decides the result, because each outcome
            // below leaves the loop. A refusal, a wrong password or no match leaves the handle at
            // 0 and the answer untouched.
            for (Device& d : m_devices[maker]) {
                if (d.address != address || d.port != port)
                    continue;
                // A refusal is used up before the password is looked at, so an attempt with a
                // wrong password counts as well.
                if (d.refusals > 0) {
                    --d.refusals;
                    break;
                }
                if (d.password != password)
                    break;
                *answer = d.answer;
                // Each maker counts from 1, so the first logins at makers 0 and 3 both return 1.
                // Sessions are therefore identified by maker and handle together, never by the
                // handle alone.
                handle = ++m_nextHandle[maker];
                m_open.insert({maker, handle});
                during = std::move(m_duringLogin);
                // A moved-from std::function has an unspecified state. Clearing it keeps the hook
                // from running again at a later login.
                m_duringLogin = nullptr;
                break;
            }
            c.handle = handle;
            m_calls.push_back(c);
        }
        // The session is already open and logged here, but the caller has not yet received its
        // handle. A hook can thus make a disconnect or message arrive for a handle the module does
        // not know yet.
        if (during)
            during();
        return handle;
    }
    // Runs inside the next logout of the session, before it returns.
    void SetDuringLogout(int maker, int32_t handle, std::function<void()> fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_duringLogout[{maker, handle}] = std::move(fn);
    }
    void Logout(int maker, int32_t handle) override
    {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Call c;
            c.what = "logout";
            c.maker = maker;
            c.handle = handle;
            m_calls.push_back(c);
            // Closing an unknown or already closed session changes nothing here, yet the call is
            // still logged.
            m_open.erase({maker, handle});
            auto it = m_duringLogout.find({maker, handle});
            if (it != m_duringLogout.end()) {
                during = std::move(it->second);
                // Erased before it runs, so a nested logout of the same session from inside the
                // hook does not start it again.
                m_duringLogout.erase(it);
            }
        }
        if (during)
            during();
    }
    bool GetConfig(int maker, int32_t handle, int32_t code, int32_t channel, void* block, size_t size,
                   int32_t timeoutMs) override
    {
        std::function<void()> during;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_duringConfig.find(code);
            if (it != m_duringConfig.end()) {
                during = std::move(it->second);
                m_duringConfig.erase(it);
            }
        }
        // Runs before the read, so a hook that logs the session out or switches the configurations
        // off makes this very read fail.
        if (during)
            during();
        return ReadConfig(maker, handle, code, channel, block, size, timeoutMs);
    }
    // Logs the read first, so failed reads are visible in Calls too. Channel and timeout play no
    // part in the result.
    bool ReadConfig(int maker, int32_t handle, int32_t code, int32_t, void* block, size_t size, int32_t)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Call c;
        c.what = "config";
        c.maker = maker;
        c.handle = handle;
        c.code = code;
        m_calls.push_back(c);
        // Only an open session can be read: after Logout the same handle gets false.
        if (!m_configs || !m_open.count({maker, handle}))
            return false;
        // A block too small for the structure falls through to the final false and is not written
        // to.
        if (code == LOGIN_CFG_CHANNEL_NAMES && size >= sizeof(VG_CHANNELNAME_CFG)) {
            auto* names = static_cast<VG_CHANNELNAME_CFG*>(block);
            for (int i = 0; i < 32; ++i) {
                names->entries[i].channel = uint32_t(i);
                // Channel numbers count from 0 and the labels from 1: maker 3 gives entry 0 the
                // name "Cam 3-1". All 32 entries are filled, whatever number of channels the login
                // answer gave.
                std::snprintf(names->entries[i].name, sizeof(names->entries[i].name), "Cam %d-%d", maker,
                              i + 1);
            }
            return true;
        }
        if (code == LOGIN_CFG_TALK_FORMATS && size >= sizeof(TalkAudioFormatList)) {
            auto* list = static_cast<TalkAudioFormatList*>(block);
            // Only the count and the first entry are written. The rest of the block keeps what the
            // caller had in it.
            list->count = 1;
            list->formats[0].encodeType = 2;
            list->formats[0].bitsPerSample = 16;
            list->formats[0].sampleRate = 8000;
            return true;
        }
        return false;
    }
    void SetMessageCallback(int maker, int32_t kind, void* callback, void* user) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A later registration for the same maker and kind replaces the earlier one.
        m_callbacks[{maker, kind}] = {callback, user};
    }

    // ---- driving the callbacks ----
    bool FireDisconnect(int maker, int32_t handle)
    {
        auto cb = Callback(maker, LOGIN_CALLBACK_DISCONNECT);
        if (!cb.first)
            return false;
        // Address and port are the same for every device, so the receiver can tell sessions apart
        // only by handle and its user pointer.
        reinterpret_cast<LoginDisconnectCallback>(cb.first)(handle, "127.0.0.1", 0, cb.second);
        return true;
    }
    // The length is passed on as given and not derived from the states, so the caller must keep
    // the two consistent.
    bool FireMessage(int maker, int32_t handle, int type, const QByteArray& states, int length)
    {
        auto cb = Callback(maker, LOGIN_CALLBACK_DEVICE_MESSAGE);
        if (!cb.first)
            return false;
        reinterpret_cast<LoginDeviceMessageCallback>(cb.first)(handle, type, states.constData(), length,
                                                               cb.second);
        return true;
    }
    bool HasCallbacks(int maker)
    {
        return Callback(maker, LOGIN_CALLBACK_DISCONNECT).first && Callback(maker, LOGIN_CALLBACK_DEVICE_MESSAGE).first;
    }

    // Returns a copy in call order. An empty name selects the calls of every kind.
    std::vector<Call> Calls(const QByteArray& what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Call> out;
        for (const Call& c : m_calls)
            if (what.isEmpty() || c.what == what)
                out.push_back(c);
        return out;
    }
    // Clears the log only. Open sessions remain and handle numbers continue from where they were.
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    int OpenSessions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_open.size());
    }
    void SetConfigs(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_configs = on;
    }

private:
    // Copies the pair out under the lock, so that the Fire methods invoke the callback without
    // holding it and the callback may call this object.
    std::pair<void*, void*> Callback(int maker, int kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_callbacks.find({maker, kind});
        return it == m_callbacks.end() ? std::pair<void*, void*>{nullptr, nullptr} : it->second;
    }

    // Guards the members changed after construction. The maker list and the clock pointer are set
    // once and read without it.
    std::mutex m_mutex;
    std::vector<int> m_makers;
    ILoginClock* m_clock;
    std::map<int, std::vector<Device>> m_devices;
    std::map<int, int> m_nextHandle;
    std::set<std::pair<int, int>> m_open;
    std::map<std::pair<int, int>, std::pair<void*, void*>> m_callbacks;
    std::vector<Call> m_calls;
    std::function<void()> m_duringLogin;
    std::map<int, std::function<void()>> m_duringConfig;
    std::map<std::pair<int, int>, std::function<void()>> m_duringLogout;
    bool m_configs = true;
};

class FakeResolver : public ILoginResolver
{
public:
    QString LookupHost(const QString& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_lookups;
        // An unknown name yields a null QString, and the lookup is counted all the same.
        return m_hosts.value(name);
    }
    bool ResolveDdns(const char* id, DdnsDeviceRecord* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ddnsQueries;
        auto it = m_ddns.find(QByteArray(id));
        if (it == m_ddns.end())
            return false;
        std::memcpy(record, &it->second, sizeof(*record));
        return true;
    }
    void AddHost(const QString& name, const QString& ip)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hosts[name] = ip;
    }
    // Each port argument goes to its own field, so a test that gives four different numbers can
    // see which one was used.
    void AddDdns(const QByteArray& id, const char* address, int port132, int port140, int port144, int port148)
    {
        DdnsDeviceRecord r;
        std::memset(&r, 0, sizeof(r));
        // The record was zeroed and one byte is held back, so a longer address is cut but still
        // terminated.
        std::strncpy(r.address, address, sizeof(r.address) - 1);
        r.port = port132;
        r.mappedPort = port140;
        r.devicePort = port144;
        r.mobilePort = port148;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ddns[id] = r;
    }
    int Lookups()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lookups;
    }

private:
    std::mutex m_mutex;
    QMap<QString, QString> m_hosts;
    std::map<QByteArray, DdnsDeviceRecord> m_ddns;
    int m_lookups = 0;
    int m_ddnsQueries = 0;
};

// Collects what a module sends to its parent; never runs a thread.
class CollectingParent : public CProcessBase
{
public:
    CollectingParent() : CProcessBase(nullptr, false) {}
    ~CollectingParent() override { Stop(-1); }

    // Takes every record queued so far.
    std::vector<LogicMsg> Take()
    {
        // Taking removes the records from the queue: a second call returns only what arrived in
        // between, so a test must keep the result it still needs.
        std::vector<LogicMsg> out;
        LogicMsg m;
        while (TakeQueued(m) == 0)
            out.push_back(m);
        return out;
    }
};

// Keeps the order in which the records were sent.
inline std::vector<LogicMsg> OfCommand(const std::vector<LogicMsg>& all, int command)
{
    std::vector<LogicMsg> out;
    for (const LogicMsg& m : all)
        if (m.command == command)
            out.push_back(m);
    return out;
}

// A data store with one area in a temporary folder.
class TestStore
{
public:
    TestStore()
    {
        // The file with its root element is written before Load reads it, and the area is added
        // after that, since AddDevice puts each device into it.
        const QString path = m_dir.filePath(QStringLiteral("data.xml"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n");
            f.close();
        }
        m_store = CDataManager::Instance();
        m_store->SetUserFolder(m_dir.path());
        m_store->DataFile()->Load(path.toUtf8());
        ORG_INFO area;
        DEVICE_INFO::SetText(area.OrgName, "Area");
        m_area = m_store->AddGroup(area);
    }
    // The data manager goes first. The folder is a member and is removed after this body, so the
    // manager does not outlive its files.
    ~TestStore() { CDataManager::DestroyInstance(); }

    CDataManager* operator->() const { return m_store; }
    CDataManager* Store() const { return m_store; }

    // The default password equals that of FakeAdapters::Device, so a device added on both sides
    // with the same address, port and maker can log in without further setup.
    int AddDevice(const char* address, int port, int maker, int addressMode = 0, const char* mac = "",
                  const char* password = "pw")
    {
        DEVICE_INFO d;
        d.OrgID = m_area;
        DEVICE_INFO::SetText(d.Adress, address);
        DEVICE_INFO::SetText(d.MAC, mac);
        DEVICE_INFO::SetText(d.UserName, "admin");
        DEVICE_INFO::SetText(d.PassWord, password);
        d.Port = port;
        d.DevFac = maker;
        d.bIp = addressMode;
        d.TotalChannel = 4;
        d.AlarmChannel = 2;
        return m_store->AddDevice(d);
    }
    DEVICE_INFO Copy(int id)
    {
        DEVICE_INFO d;
        m_store->CopyDevice(id, d);
        return d;
    }

private:
    QTemporaryDir m_dir;
    CDataManager* m_store = nullptr;
    int m_area = 0;
};

inline DeviceInfoRecord Answer(int channels, int alarmInputs, int kind = 2)
{
    DeviceInfoRecord a;
    // Fields not set below are 0. Answer(4, 2) thus reports 4 channels, 2 alarm inputs and 1 alarm
    // output.
    std::memset(&a, 0, sizeof(a));
    a.channels = channels;
    a.alarmInputs = alarmInputs;
    a.alarmOutputs = 1;
    a.furtherCount = 1;
    a.deviceKind = kind;
    a.loginFlag = 1;
    a.furtherValue = 77;
    return a;
}

// Builds a request as the UI would send it to the login module. Clear comes first, since it would
// wipe words set before it.
inline LogicMsg Record(int command, int kind, int device, int w11 = 0, int w5 = 0)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    m.SetWord(LW_DEVICE, device);
    m.SetWord(11, w11);
    m.SetWord(5, w5);
    m.source = LMOD_UI;
    m.dest = LMOD_LOGINDEVICE;
    return m;
}
