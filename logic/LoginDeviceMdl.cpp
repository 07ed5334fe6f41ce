/*
 * Logs devices in and out through the maker's adapter, retries those that fail, and turns adapter
 * callbacks into notices for the UI. Requests and the reconnect worker both go through LoginDevice
 * under m_reconnectMutex, so one login runs at a time; m_pendingMutex, taken after it, settles the
 * race between a login storing its handle and a disconnect callback. Device messages are queued by
 * the callback and applied by the alarm worker to the per-device alarm table, which the hold
 * worker and SweepAlarmStates also change under m_alarmStateMutex. Callbacks must be detached and
 * workers ended before the last sessions are closed.
 */
#include "logic/LoginDeviceMdl.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

#include "adapters/common/NetAddress.h"
#include "core/DataManager.h"
#include "device/DdnsClient.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"
#include "platform/ObjectRegistry.h"

namespace {

// Guards g_default, which any thread may replace or copy.
std::mutex g_defaultMutex;
LoginEnvironment g_default;

// A reference from the data store, released when it goes out of scope.
class DeviceRef
{
public:
    // Takes over the reference that GetDevice returned; a null device is accepted and then nothing
    // is released.
    explicit DeviceRef(DEVICE_INFO* dev) : m_dev(dev) {}
    ~DeviceRef()
    {
        if (m_dev)
            m_dev->Release();
    }
    // A copy would release the same reference twice.
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;
    explicit operator bool() const { return m_dev != nullptr; }

private:
    DEVICE_INFO* m_dev;
};

// Login mode of the adapter by the device's address mode.
int LoginModeOf(int addressMode)
{
    // Modes 3, 4 and 5 become 1, 2 and 3, so address mode 4 logs in with mode 2. The rest give 0,
    // including mode 2, whose DDNS id LoginDevice has turned into an address before it calls the
    // adapter.
    switch (addressMode) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    default: return 0;
    }
}

int32_t Word(const LogicMsg& msg, int n) { return msg.Word(n); }

} // namespace

// ---- environment ---------------------------------------------------------------

void LoginEnvironment::SetDefault(const LoginEnvironment& env)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_default = env;
}

LoginEnvironment LoginEnvironment::Default()
{
    // Works on a copy: the parts filled in below do not go back into g_default, so a default left
    // empty is filled afresh at each call. The lock is released first, so the factories run
    // without it.
    LoginEnvironment env;
    {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        env = g_default;
    }
    if (!env.adapters)
        env.adapters = MakeSdkLoginAdapterPort();
    if (!env.resolver)
        env.resolver = MakeSystemLoginResolver();
    // Unlike the port and the resolver, the clock is one shared object, so a Poke from one module
    // makes the sleepers of the others check their conditions too.
    if (!env.clock)
        env.clock = CSystemLoginClock::Shared();
    return env;
}

// ---- construction ---------------------------------------------------------------

struct CLoginDeviceMdl::AdapterHook {
    CLoginDeviceMdl* module;
    int maker;
    // The registry key of this hook. Adapters get this number as their user value instead of a
    // pointer, so a callback that comes after Unregister finds no object rather than freed memory.
    uint32_t key = 0;
};

CLoginDeviceMdl::CLoginDeviceMdl(CProcessBase* router)
    : CProcessBase(router, false)
    , m_env(LoginEnvironment::Default())
{
    Init();
}

CLoginDeviceMdl::CLoginDeviceMdl(CProcessBase* router, const LoginEnvironment& env)
    : CProcessBase(router, false)
    , m_env(env)
{
    // Parts the caller left empty are taken from the default environment; parts it gave are kept,
    // so a test can replace just the clock.
    const LoginEnvironment defaults = LoginEnvironment::Default();
    if (!m_env.adapters)
        m_env.adapters = defaults.adapters;
    if (!m_env.resolver)
        m_env.resolver = defaults.resolver;
    if (!m_env.clock)
        m_env.clock = defaults.clock;
    Init();
}

// Attaches one hook to each loaded adapter and then starts the three workers. The environment must
// be complete before this runs, since the adapters and the clock are used from here on.
void CLoginDeviceMdl::Init()
{
    for (int maker : m_env.adapters->Makers()) {
        // One hook for each maker tells the callbacks which adapter called. It lives on the heap,
        // so the address known to the registry stays the same when m_hooks grows.
        std::unique_ptr<AdapterHook> hook(new AdapterHook{this, maker});
        hook->key = CObjectRegistry::Register(hook.get());
        void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(hook->key));
        m_env.adapters->SetMessageCallback(maker, LOGIN_CALLBACK_DISCONNECT,
                                           reinterpret_cast<void*>(&CLoginDeviceMdl::DisconnectCallback), user);
        m_env.adapters->SetMessageCallback(maker, LOGIN_CALLBACK_DEVICE_MESSAGE,
                                           reinterpret_cast<void*>(&CLoginDeviceMdl::DeviceMessageCallback), user);
        m_hooks.push_back(std::move(hook));
    }

    m_reconnectThread = new CMyThread;
    m_reconnectThread->SetThreadFunc(&CLoginDeviceMdl::ReconnectLoop, this);
    m_alarmThread = new CMyThread;
    m_alarmThread->SetThreadFunc(&CLoginDeviceMdl::AlarmLoop, this);
    m_holdThread = new CMyThread;
    m_holdThread->SetThreadFunc(&CLoginDeviceMdl::HoldLoop, this);
    // Started last, when the hooks and all three thread objects are in place, because each worker
    // begins its first pass at once.
    m_reconnectThread->start(QThread::InheritPriority);
    m_alarmThread->start(QThread::InheritPriority);
    m_holdThread->start(QThread::InheritPriority);
}

// The order matters: detach the callbacks, drop the keys, end the workers, and only then log out.
// A worker still running could otherwise store a new handle after LogoutAllDevices had passed its
// device.
CLoginDeviceMdl::~CLoginDeviceMdl()
{
    Stop(-1);

    // No callback reaches this module any more once its keys are gone: a call
    // in progress is waited for by the registry.
    for (auto& hook : m_hooks) {
        m_env.adapters->SetMessageCallback(hook->maker, LOGIN_CALLBACK_DISCONNECT, nullptr, nullptr);
        m_env.adapters->SetMessageCallback(hook->maker, LOGIN_CALLBACK_DEVICE_MESSAGE, nullptr, nullptr);
    }
    for (auto& hook : m_hooks)
        CObjectRegistry::Unregister(hook->key);

    // The workers end after their current pass; a login in progress ends
    // within the adapter's own time-outs.
    m_reconnectStop = true;
    m_alarmStop = true;
    m_holdStop = true;
    // The stop flags are set before this, so a worker woken here sees its flag and leaves its
    // sleep early instead of waiting out the interval.
    m_env.clock->Poke();
    for (CMyThread* t : {m_reconnectThread, m_alarmThread, m_holdThread}) {
        t->wait();
        delete t;
    }
    m_reconnectThread = m_alarmThread = m_holdThread = nullptr;

    LogoutAllDevices();
    m_hooks.clear();
}

// Closes the login and config sessions of the devices in the store and clears their handles. It
// works from a list of ids taken at the start; a device deleted since then fails CopyDevice and is
// skipped. Devices that held no handle keep their state as it was.
void CLoginDeviceMdl::LogoutAllDevices()
{
    CDataManager* store = CDataManager::Instance();
    const std::vector<int> ids = store->DeviceIds();
    for (int id : ids) {
        DEVICE_INFO dev;
        if (!store->CopyDevice(id, dev))
            continue;
        if (dev.LoginHandle != 0)
            m_env.adapters->Logout(dev.DevFac, dev.LoginHandle);
        if (dev.ConfigHandle != 0)
            m_env.adapters->Logout(dev.DevFac, dev.ConfigHandle);
        if (dev.LoginHandle != 0 || dev.ConfigHandle != 0) {
            // The edit runs on the stored record, because dev is only a copy and clearing its
            // fields would change nothing in the store.
            store->EditDevice(id, [](DEVICE_INFO& d) {
                d.LoginHandle = 0;
                d.ConfigHandle = 0;
            });
            store->SetDeviceState(id, DEVICE_STATE_LOGGED_OUT);
        }
    }
}

// ---- dispatch -------------------------------------------------------------------

int CLoginDeviceMdl::OnRequest(LogicMsg& msg)
{
    // Login is the one request answered here. Another command gets LRES_FAILED, with a debug line
    // only if it lies outside the module's range.
    if (msg.command == LMSG_LOGIN_DEVICE)
        return HandelLoginDevice(msg);
    if (!InRange(msg.command))
        DebugPrint("CLoginDeviceMdl: request %d is not in this module's range, answered -1", msg.command);
    return LRES_FAILED;
}

int CLoginDeviceMdl::OnNotify(LogicMsg& msg)
{
    const int id = Word(msg, LW_DEVICE);
    switch (msg.command) {
    case LMSG_AUTO_LOGIN_ON: {
        // A device with nothing to reach it at (a stand-in of a device the
        // catalogue lost) is never tried: it stays offline.
        DEVICE_INFO dev;
        // A device the store does not know passes this test and goes on the list; the first
        // ReconnectPass that reaches it gets -1 from LoginDevice and drops it.
        if (CDataManager::Instance()->CopyDevice(id, dev) && !dev.HasAddress())
            DebugPrint("CLoginDeviceMdl: device %d has no address; it is not logged in", id);
        else
            AddToReconnectList(id);
        break;
    }
    case LMSG_AUTO_LOGIN_OFF:
        RemoveFromReconnectList(id);
        break;
    case LMSG_DEVICE_LOST:
        MarkDeviceLost(id);
        break;
    case LMSG_LOGOUT_DEVICE:
        // Word 11 carries the session handle, 0 for an ordinary logout. Word 5 tells a lost
        // connection from a deletion; see LogoutDevice for the three cases.
        LogoutDevice(id, Word(msg, 11), Word(msg, 5));
        break;
    default:
        DebugPrint("CLoginDeviceMdl: notification %d ignored", msg.command);
        break;
    }
    return 0;
}

// Ends a kept request once its answer is in. The context is taken out so that it does not stay
// parked, though its content is not used here. A device whose video was being closed is logged out
// only now, after that answer.
int CLoginDeviceMdl::OnResponse(LogicMsg&, LogicMsg& keptRequest)
{
    LogicMsg parked;
    if (TakeContext(keptRequest.context, parked) != 0)
        parked.Clear();
    if (keptRequest.command == LMSG_CLOSE_DEVICE_VIDEO) {
        const int id = Word(keptRequest, LW_DEVICE);
        LogoutDevice(id, 0, 0);
    }
    return 0;
}

// Stamps kind and source and posts through the parent. The caller must have set dest; without a
// parent the message is dropped.
void CLoginDeviceMdl::SendToUi(LogicMsg& msg)
{
    msg.kind = LMSG_KIND_NOTIFY;
    msg.source = LMOD_LOGINDEVICE;
    if (m_parent)
        m_parent->PostMsg(msg);
}

void CLoginDeviceMdl::NotifyDeviceStatus(int deviceId, int dest, int lostHandle)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = LMSG_DEVICE_STATUS;
    msg.SetWord(LW_DEVICE, deviceId);
    // The handle names the lost session, 0 if there is none. LogoutDevice compares such a handle
    // with the stored one, so a lost-connection logout must carry the same number.
    msg.SetWord(11, lostHandle);
    msg.dest = dest;
    SendToUi(msg);
}

void CLoginDeviceMdl::NotifyOnline(int deviceId)
{
    // Sent under the login set-up mutex, under which the disconnect callback
    // marks a device lost and reports it: a loss that came after the login
    // stored its handle is either reported after this notice or has been
    // reported already, and then no notice of the device being online follows
    // it.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (CDataManager::Instance()->GetDeviceState(deviceId) != DEVICE_STATE_ONLINE) {
        DebugPrint("CLoginDeviceMdl: device %d was lost again before it was reported online", deviceId);
        return;
    }
    NotifyDeviceStatus(deviceId, LMOD_UI, 0);
}

// ---- login ----------------------------------------------------------------------

int CLoginDeviceMdl::LoginDevice(int deviceId, bool& changed)
{
    // The caller holds m_reconnectMutex. The result is 0 for a new login and 1 for a device
    // already online. It is -1 when trying again is of no use (unknown device, no address, no
    // adapter, deleted meanwhile) and -2 for a failed attempt worth repeating. changed is set when
    // the device's channel or alarm input count differs from the stored one.
    changed = false;
    CDataManager* store = CDataManager::Instance();
    int result = -1;
    {
        // The reference is held for the whole block, across the slow network calls. dev is a copy,
        // so later edits of the store have to be repeated in it wherever this method still needs
        // them.
        DeviceRef ref(store->GetDevice(deviceId));
        DEVICE_INFO dev;
        if (!ref || !store->CopyDevice(deviceId, dev))
            return -1;

        if (!dev.HasAddress()) {
            DebugPrint("CLoginDeviceMdl: device %d has no address; it is not logged in", deviceId);
            return -1;
        }
        const int mode = LoginModeOf(dev.bIp);

        if (dev.bIp == 2) {
            DdnsDeviceRecord rec;
            std::memset(&rec, 0, sizeof(rec));
            if (!m_env.resolver->ResolveDdns(dev.MAC, &rec)) {
                DebugPrint("CLoginDeviceMdl: DDNS id of device %d not resolved", deviceId);
                return -2;
            }
            // One byte longer than the record's field, so the text ends in a zero even when the
            // address fills the field completely.
            char address[sizeof(rec.address) + 1] = {};
            std::memcpy(address, rec.address, sizeof(rec.address));
            int port = rec.devicePort;
            // The record's general port counts only if the three specific ones are all 0: with
            // those at 0 and port 9000, the login goes to 9000.
            if (rec.devicePort == 0 && rec.mappedPort == 0 && rec.mobilePort == 0)
                port = rec.port;
            store->EditDevice(deviceId, [&](DEVICE_INFO& d) {
                DEVICE_INFO::SetText(d.Adress, address);
                d.Port = port;
            });
            // The login below reads the copy, so the resolved address and port go there as well as
            // into the store.
            DEVICE_INFO::SetText(dev.Adress, address);
            dev.Port = port;
        }

        if (!m_env.adapters->HasAdapter(dev.DevFac)) {
            DebugPrint("con't find the netmodule----%d", dev.DevFac);
            return -1;
        }

        // No second session is opened for a device that is online. Both callers treat 1 like a
        // success and report the device online again.
        if (store->GetDeviceState(deviceId) == DEVICE_STATE_ONLINE)
            return 1;

        // strnlen keeps the read inside the field if the stored text has no closing zero.
        QByteArray address(dev.Adress, int(strnlen(dev.Adress, sizeof dev.Adress)));
        if (dev.bIp == 0 || dev.bIp == 1) {
            // The address as every dialog writes it: a dotted address with
            // each number in decimal ("127.0.0.013" of an older catalogue is
            // reached at 127.0.0.13), used as it is in both modes. A host
            // name is looked up; under "IP address" only an older catalogue
            // holds one (the device dialog refuses it there), and its device
            // is reached all the same. A name that does not resolve is a
            // failed attempt: no login is tried with an empty address.
            const size_t size = strnlen(dev.Adress, sizeof dev.Adress);
            uint32_t value = 0;
            // Mode 1 looks up whatever is not a dotted address. Mode 0 does so only for text that
            // has the form of a host name; other text goes to the adapter unchanged.
            if (netaddr::ParseIpv4(dev.Adress, size, value)) {
                address = QByteArray::fromStdString(netaddr::Ipv4Text(value));
            } else if (dev.bIp == 1 || netaddr::IsHostName(dev.Adress, size)) {
                const QString ip = m_env.resolver->LookupHost(QString::fromUtf8(dev.Adress));
                if (ip.isEmpty()) {
                    DebugPrint("CLoginDeviceMdl: the name of device %d does not resolve", deviceId);
                    return -2;
                }
                address = ip.toUtf8();
            }
        }

        DeviceInfoRecord answer;
        std::memset(&answer, 0, sizeof(answer));
        // The stored counts are filled in before the call, so a field the adapter leaves alone
        // keeps its old value and does not make the device look changed.
        answer.channels = dev.TotalChannel;
        answer.alarmInputs = dev.AlarmChannel;
        answer.alarmOutputs = dev.AlarmOutChannel;
        answer.ipChannels = dev.DigitChannel;
        answer.deviceKind = dev.DevType;
        answer.loginFlag = dev.LoginFlag;

        // A session lost before its handle is stored is remembered here.
        const uint64_t pending = BeginPendingLogin(dev.DevFac);
        const int32_t handle = m_env.adapters->Login(dev.DevFac, address.constData(), dev.Port, dev.UserName,
                                                     dev.PassWord, &answer, mode);
        // Gives the pending entry its handle, or removes the entry if the login failed, so the
        // return below leaves nothing behind.
        SetPendingHandle(pending, handle);
        if (handle == 0)
            return -2;
        // Counts no device has never reach the device table, whichever
        // adapter let them through.
        if (const char* fault = DeviceCountsFault(answer)) {
            DebugPrint("CLoginDeviceMdl: login of device %d refused: %s", deviceId, fault);
            {
                std::lock_guard<std::mutex> lock(m_pendingMutex);
                // The entry is taken out before the logout, so a disconnect callback for this
                // session no longer finds a login in progress. Whether the session was lost
                // meanwhile does not matter, as it is given up anyway.
                EndPendingLoginLocked(pending);
            }
            m_env.adapters->Logout(dev.DevFac, handle);
            return -2;
        }

        // Compared before the store is edited, and only for these two counts: 4 stored channels
        // against 8 answered gives true, while a new sub type alone is stored without a notice.
        changed = answer.channels != dev.TotalChannel || answer.alarmInputs != dev.AlarmChannel;
        store->EditDevice(deviceId, [&](DEVICE_INFO& d) {
            d.TotalChannel = answer.channels;
            d.AlarmChannel = answer.alarmInputs;
            d.AlarmOutChannel = answer.alarmOutputs;
            d.AudioChannel = answer.furtherCount;
            d.DigitChannel = answer.ipChannels;
            d.SubType = answer.subType;
            d.DevType = answer.deviceKind;
            d.LoginFlag = answer.loginFlag;
            d.LoginWord = answer.furtherValue;
        });

        // A failed read keeps the block cached before; the login still counts.
        VG_CHANNELNAME_CFG names;
        // Names and formats are read before the handle is stored, so they are already in the store
        // when the device turns online.
        std::memset(&names, 0, sizeof(names));
        if (m_env.adapters->GetConfig(dev.DevFac, handle, LOGIN_CFG_CHANNEL_NAMES, -1, &names, sizeof(names), -1))
            store->SetChannelNames(deviceId, names);
        TalkAudioFormatList formats;
        std::memset(&formats, 0, sizeof(formats));
        if (m_env.adapters->GetConfig(dev.DevFac, handle, LOGIN_CFG_TALK_FORMATS, -1, &formats, sizeof(formats),
                                      1000))
            store->SetTalkAudioFormats(deviceId, formats);

        // The handle is stored and the state set together with the end of the
        // pending login, so a disconnect either finds the login in progress or
        // the stored handle. A device deleted while it logged in takes no
        // handle: its session ends here instead of staying open with nobody to
        // close it.
        int32_t replaced = 0;
        bool dropped = false;
        bool stored = false;
        {
            // Takes m_pendingMutex while the caller holds m_reconnectMutex. Code that needs both
            // must keep this order, or two threads can block each other.
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            dropped = EndPendingLoginLocked(pending);
            stored = store->EditDevice(deviceId, [&](DEVICE_INFO& d) {
                // The old handle is read in the same edit that overwrites it, so no session can
                // slip in between and be forgotten.
                replaced = d.LoginHandle;
                d.LoginHandle = handle;
            });
            if (stored)
                store->SetDeviceState(deviceId, dropped ? DEVICE_STATE_LOST : DEVICE_STATE_ONLINE);
        }
        // The session this login replaces (lost, its logout not yet asked for)
        // ends here; a later logout request for it is ignored.
        if (replaced != 0 && replaced != handle) {
            DebugPrint("CLoginDeviceMdl: device %d logged in again, older session %d logged out", deviceId, replaced);
            m_env.adapters->Logout(dev.DevFac, replaced);
        }
        // The device was deleted during the login. With -1 the reconnect worker does not put it
        // back, and changed is cleared because there is no device left to report.
        if (!stored) {
            m_env.adapters->Logout(dev.DevFac, handle);
            changed = false;
            return -1;
        }
        if (dropped) {
            // Lost before it was stored: reported as any lost session (the
            // logout of the lost connection follows), and a failed attempt.
            DebugPrint("CLoginDeviceMdl: device %d lost session %d while logging in", deviceId, handle);
            // The handle stays in the store with the state LOST, so that the logout of the lost
            // connection still matches it. The -2 puts the device back on the reconnect list.
            NotifyDeviceStatus(deviceId, LMOD_UI, handle);
            result = -2;
        } else {
            // Creates the device's entry in the alarm table. ProcessAlarmMessage ignores devices
            // without one, so this call is what lets their alarms through.
            ResetAlarmStates(deviceId);
            result = 0;
        }
    }
    // Sent after the block, when the reference to the device has been released. It also goes out
    // for a session that was dropped, since the new counts are in the store by then.
    if (changed) {
        LogicMsg msg;
        msg.Clear();
        msg.command = LMSG_DEVICE_INFO_CHANGED;
        msg.SetWord(LW_DEVICE, deviceId);
        msg.dest = LMOD_UI;
        SendToUi(msg);
    }
    return result;
}

int CLoginDeviceMdl::HandelLoginDevice(LogicMsg& msg)
{
    const int id = Word(msg, LW_DEVICE);
    DebugPrint("CLoginDeviceMdl::HandelLoginDevice--%d", id);
    int result;
    {
        // Held through the whole login, so the reconnect worker cannot try the same device at the
        // same moment. A request can therefore wait for a login of another device to finish.
        std::lock_guard<std::mutex> lock(m_reconnectMutex);
        auto it = std::find_if(m_reconnectList.begin(), m_reconnectList.end(),
                               [id](const ReconnectEntry& e) { return e.id == id; });
        if (it != m_reconnectList.end()) {
            // Copied first, since erase ends the iterator. While the attempt runs the device is
            // off the list; a failure puts the entry back at the end, its failure history kept and
            // bumped.
            ReconnectEntry entry = *it;
            m_reconnectList.erase(it);
            bool changed = false;
            result = LoginDevice(id, changed);
            // Any failure goes back on the list here, even -1. It is the next ReconnectPass that
            // drops a device still answering -1.
            if (result < 0) {
                entry.Bump();
                m_reconnectList.push_back(entry);
            }
        } else {
            // A device not on the list is not logged in by this request; the answer only tells
            // whether it is online already.
            result = CDataManager::Instance()->GetDeviceState(id) == DEVICE_STATE_ONLINE ? 1 : -1;
        }
    }
    if (result == 0 || result == 1) {
        LogicMsg response;
        // The requester's response is posted before the online notice. On failure nothing is
        // posted here and the negative result is returned instead.
        MakeResponse(msg, response, result);
        if (m_parent)
            m_parent->PostMsg(response);
        NotifyOnline(id);
        return 0;
    }
    return result;
}

void CLoginDeviceMdl::AddToReconnectList(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    // A device is listed once. Adding it again leaves its entry, place and failure count
    // untouched.
    for (const ReconnectEntry& e : m_reconnectList)
        if (e.id == deviceId)
            return;
    ReconnectEntry entry;
    entry.id = deviceId;
    m_reconnectList.push_back(entry);
}

void CLoginDeviceMdl::RemoveFromReconnectList(int deviceId)
{
    // Waits for a login in progress. A failed attempt puts its entry back before the lock is
    // released, so the removal finds it and the device is not tried again.
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    auto it = std::find_if(m_reconnectList.begin(), m_reconnectList.end(),
                           [deviceId](const ReconnectEntry& e) { return e.id == deviceId; });
    if (it != m_reconnectList.end())
        m_reconnectList.erase(it);
}

void CLoginDeviceMdl::MarkDeviceLost(int deviceId)
{
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    // A device waiting for a reconnect is left alone. For the others a stored handle is required;
    // it is kept, because the logout of the lost session has to match it.
    for (const ReconnectEntry& e : m_reconnectList)
        if (e.id == deviceId)
            return;
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(deviceId, dev) || dev.LoginHandle == 0)
        return;
    store->SetDeviceState(deviceId, DEVICE_STATE_LOST);
    NotifyDeviceStatus(deviceId, LMOD_UI, dev.LoginHandle);
}

// Handles three cases. Handle 0 is an ordinary logout of the current session. A handle with
// LOGOUT_LOST_CONNECTION closes a lost session and queues the device for a reconnect. A handle
// with another kind belongs to a device being deleted, and kind is then its maker, so
// LOGOUT_LOST_CONNECTION must differ from every maker number.
int CLoginDeviceMdl::LogoutDevice(int deviceId, int handle, int kind)
{
    CDataManager* store = CDataManager::Instance();
    if (handle == 0) {
        DEVICE_INFO dev;
        if (!store->CopyDevice(deviceId, dev) || store->GetDeviceState(deviceId) == DEVICE_STATE_LOGGED_OUT)
            return 0;
        if (!m_env.adapters->HasAdapter(dev.DevFac))
            return 0;
        // A device without a session, such as one already lost and closed, skips this call but
        // still becomes logged out below. This path neither adds it to the reconnect list nor
        // takes it off.
        if (dev.LoginHandle != 0)
            m_env.adapters->Logout(dev.DevFac, dev.LoginHandle);
        DebugPrint("-----------------------normal loginout device--------Logout device-----%d--%s",
                   dev.LoginHandle, dev.Adress);
        store->EditDevice(deviceId, [](DEVICE_INFO& d) { d.LoginHandle = 0; });
        store->SetDeviceState(deviceId, DEVICE_STATE_LOGGED_OUT);
        NotifyDeviceStatus(deviceId, LMOD_UI, 0);
        ResetAlarmStates(deviceId);
        return 0;
    }

    if (kind == LOGOUT_LOST_CONNECTION) {
        DEVICE_INFO dev;
        if (!store->CopyDevice(deviceId, dev) || store->GetDeviceState(deviceId) == DEVICE_STATE_LOGGED_OUT)
            return 0;
        if (!m_env.adapters->HasAdapter(dev.DevFac) || dev.LoginHandle == 0)
            return 0;
        // A late request for an older session leaves a newer login alone.
        if (dev.LoginHandle != handle) {
            DebugPrint("CLoginDeviceMdl: lost session %d of device %d is no longer its login (%d), ignored",
                       handle, deviceId, dev.LoginHandle);
            return 0;
        }
        m_env.adapters->Logout(dev.DevFac, handle);
        store->EditDevice(deviceId, [handle](DEVICE_INFO& d) {
            // Compared again inside the edit, because a new login may have stored its own handle
            // since the copy was taken; that one must stay.
            if (d.LoginHandle == handle)
                d.LoginHandle = 0;
        });
        store->SetDeviceState(deviceId, DEVICE_STATE_LOST);
        StreamState closed;
        // The streams of the device ended with its session, so their state goes back to closed
        // with both answer flags set.
        closed.Open = 0;
        closed.StreamType = 0;
        closed.WindowMask = 0;
        closed.OpenAnswered = 1;
        closed.SwitchAllowed = 0;
        closed.SwitchAnswered = 1;
        store->SetStreamStateOfDevice(deviceId, closed);
        // Comes after the state is set to LOST: were the device still marked online, the next
        // attempt would get 1 from LoginDevice and drop it without a new session.
        AddToReconnectList(deviceId);
        ResetAlarmStates(deviceId);
        return 0;
    }

    // The device is being deleted; kind is its maker.
    if (m_env.adapters->HasAdapter(kind)) {
        m_env.adapters->Logout(kind, handle);
        DebugPrint("-----------------------delete device--------Logout device-----%d", handle);
        EraseAlarmStates(deviceId);
    }
    return 0;
}

int CLoginDeviceMdl::DeleteIfOffline(const LogicMsg& msg)
{
    const int id = Word(msg, LW_DEVICE);
    // Keeps a login from running while the state is checked and the device deleted. An entry left
    // on the reconnect list goes away by itself when its next attempt returns -1.
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    CDataManager* store = CDataManager::Instance();
    const int state = store->GetDeviceState(id);
    // A device in another state, such as online, is refused with -1 and stays in the store.
    if (state != DEVICE_STATE_LOGGED_OUT && state != DEVICE_STATE_LOST)
        return -1;
    store->DeleteDevice(id);
    return 0;
}

// ---- reconnect worker -----------------------------------------------------------

void CLoginDeviceMdl::ReconnectPass()
{
    // Handles at most one device a pass, taken from the front and put back at the end, so the
    // devices take turns. With ten on the list, each waits nine other passes for its next turn.
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    if (m_reconnectList.empty())
        return;
    ReconnectEntry entry = m_reconnectList.front();
    m_reconnectList.pop_front();
    // At 3 failures only a turn whose tick divides by 5 is used: tick 6 is skipped, tick 10 leads
    // to a login. A skipped turn calls Bump as well, so the entry does not stay stuck on one tick.
    if (entry.failures == 3 && entry.tick % 5 != 0) {
        entry.Bump();
        m_reconnectList.push_back(entry);
        return;
    }
    bool changed = false;
    const int result = LoginDevice(entry.id, changed);
    // The entry was taken off above, so success needs no removal. A result of -1 also leaves it
    // off for good; only a failed attempt such as -2 puts it back.
    if (result == 0 || result == 1) {
        NotifyOnline(entry.id);
    } else if (result != -1) {
        entry.Bump();
        m_reconnectList.push_back(entry);
    }
}

void CLoginDeviceMdl::ReconnectLoop(void* self)
{
    auto* m = static_cast<CLoginDeviceMdl*>(self);
    // The flag is read between passes only, so the destructor waits for a login that has begun.
    // The same flag is the wake condition, which lets Poke cut the sleep short.
    while (!m->m_reconnectStop) {
        m->ReconnectPass();
        m->m_env.clock->Sleep(WORKER_SLEEP_MS, [m] { return m->m_reconnectStop.load(); });
    }
}

std::vector<ReconnectEntry> CLoginDeviceMdl::ReconnectList() const
{
    // Returns a copy taken under the lock. It waits for a running login, so a device is not
    // missing from the result merely because it is being tried.
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    return std::vector<ReconnectEntry>(m_reconnectList.begin(), m_reconnectList.end());
}

bool CLoginDeviceMdl::IsOnReconnectList(int deviceId) const
{
    std::lock_guard<std::mutex> lock(m_reconnectMutex);
    for (const ReconnectEntry& e : m_reconnectList)
        if (e.id == deviceId)
            return true;
    return false;
}

// ---- adapter callbacks ------------------------------------------------------------

void CLoginDeviceMdl::DisconnectCallback(int32_t login, const char* address, int32_t port, void* user)
{
    // The user value is the registry key written in Init, turned back into a number; it must not
    // be used as a pointer.
    const uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
    CObjectRegistry::WithObject<AdapterHook>(key, [&](AdapterHook* hook) {
        hook->module->OnDisconnect(hook->maker, login, address, port);
    });
}

void CLoginDeviceMdl::DeviceMessageCallback(int32_t login, int32_t type, const char* states, int32_t length,
                                            void* user)
{
    const uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
    CObjectRegistry::WithObject<AdapterHook>(key, [&](AdapterHook* hook) {
        hook->module->OnDeviceMessage(hook->maker, login, type, states, length);
    });
}

// Opens an entry before the adapter is called, when no handle exists yet. The serial returned
// identifies the entry until the login ends; it is counted up under the lock and so differs
// between logins.
uint64_t CLoginDeviceMdl::BeginPendingLogin(int maker)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    PendingLogin p;
    p.serial = ++m_pendingSerial;
    p.maker = maker;
    m_pending.push_back(p);
    return p.serial;
}

// Records what the adapter answered. The session may have been lost before Login returned;
// OnDisconnect has then noted its handle in early. With early holding 17 and 23, the answer 23
// marks the login dropped and 17 is discarded. From here on OnDisconnect compares the handle
// directly.
void CLoginDeviceMdl::SetPendingHandle(uint64_t serial, int32_t handle)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->serial != serial)
            continue;
        if (handle == 0) {
            m_pending.erase(it);
            return;
        }
        it->handle = handle;
        // Lost before the adapter's answer reached this module.
        if (std::find(it->early.begin(), it->early.end(), handle) != it->early.end())
            it->dropped = true;
        it->early.clear();
        return;
    }
}

bool CLoginDeviceMdl::EndPendingLoginLocked(uint64_t serial)
{
    // The caller holds m_pendingMutex, so that removing the entry and storing the handle form one
    // step for OnDisconnect. True means the session was lost meanwhile; an unknown serial gives
    // false.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->serial == serial) {
            const bool dropped = it->dropped;
            m_pending.erase(it);
            return dropped;
        }
    }
    return false;
}

// Looks for the lost session among the logins in progress, then the stored login handles, then the
// config handles. A handle found nowhere is noted with each login of the same maker that has no
// answer yet, at most 64 for each, and SetPendingHandle checks it later. Handles are matched
// together with the maker, since each adapter gives out its own.
void CLoginDeviceMdl::OnDisconnect(int maker, int32_t handle, const char* address, int32_t)
{
    // Held throughout: a login in progress stores its handle under it, so the
    // session is found either there or in the data store.
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (handle != 0) {
        for (PendingLogin& p : m_pending) {
            if (p.maker == maker && p.handle == handle) {
                DebugPrint("CLoginDeviceMdl: session %d lost while its login is set up", handle);
                // Nothing is reported here. LoginDevice sees the mark when it stores the handle,
                // sets the state to LOST and sends the notice itself.
                p.dropped = true;
                return;
            }
        }
    }
    CDataManager* store = CDataManager::Instance();
    const int id = store->DeviceIdByLoginHandle(handle, maker);
    if (id >= 0) {
        DebugPrint("-----------------------------The device is disconnected-----%d--%s", handle,
                   address ? address : "");
        // One loss of one session is reported once.
        if (store->GetDeviceState(id) == DEVICE_STATE_LOST)
            return;
        // The login handle stays in the store: LogoutDevice ignores a lost-connection request
        // whose handle no longer matches it.
        store->SetDeviceState(id, DEVICE_STATE_LOST);
        NotifyDeviceStatus(id, LMOD_UI, handle);
        return;
    }
    const int configId = store->DeviceIdByConfigHandle(handle, maker);
    if (configId >= 0) {
        // Losing a config session clears its handle only; the device's state and its login are
        // unaffected and the UI gets no notice.
        store->EditDevice(configId, [handle](DEVICE_INFO& d) {
            if (d.ConfigHandle == handle)
                d.ConfigHandle = 0;
        });
        return;
    }
    // A session nobody holds may be one whose login has not returned yet.
    if (handle != 0)
        for (PendingLogin& p : m_pending)
            if (p.maker == maker && p.handle == 0 && p.early.size() < 64)
                p.early.push_back(handle);
}

// Copies the adapter's message, as the states buffer belongs to the caller, and leaves the
// evaluation to the alarm worker. The callback thus does not wait for the alarm table.
void CLoginDeviceMdl::OnDeviceMessage(int maker, int32_t handle, int32_t type, const char* states,
                                      int32_t length)
{
    QueuedDeviceMessage msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.loginHandle = handle;
    msg.type = type;
    msg.length = length;
    // Never more than the message holds, whatever length the adapter gave.
    const int n = std::max(0, std::min<int>(length, sizeof(msg.data)));
    if (states && n > 0)
        std::memcpy(msg.data, states, static_cast<size_t>(n));
    const int id = CDataManager::Instance()->DeviceIdByLoginHandle(handle, maker);
    // Messages of a session not stored yet, or replaced by a newer one, are dropped here.
    if (id < 0)
        return;
    msg.deviceId = id;
    {
        std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
        m_alarmQueue.push_back(msg);
        // Counts along with the queue, so that the alarm worker's wake condition can look at it
        // without taking the queue mutex. It must change before the Poke below, or the worker
        // would check too early and sleep on.
        ++m_alarmQueued;
    }
    m_env.clock->Poke();
}

// ---- alarms -----------------------------------------------------------------------

void CLoginDeviceMdl::ResetAlarmStates(int deviceId)
{
    // Creates the entry or wipes an existing one without reporting ends for alarms that were on. A
    // since of 0 afterwards means that the channel has had no alarm, which SweepAlarmStates relies
    // on.
    DeviceAlarmState st;
    std::memset(&st, 0, sizeof(st));
    st.deviceId = deviceId;
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    m_alarmStates[deviceId] = st;
}

void CLoginDeviceMdl::EraseAlarmStates(int deviceId)
{
    // Without an entry, messages of this device still in the queue are taken out and ignored.
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    m_alarmStates.erase(deviceId);
}

bool CLoginDeviceMdl::AlarmStateOf(int deviceId, DeviceAlarmState& out) const
{
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    // Gives a copy, so the caller can read it without the lock. False means the device has no
    // entry, and out is left untouched.
    auto it = m_alarmStates.find(deviceId);
    if (it == m_alarmStates.end())
        return false;
    out = it->second;
    return true;
}

int CLoginDeviceMdl::AlarmQueueLength() const
{
    std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
    return static_cast<int>(m_alarmQueue.size());
}

void CLoginDeviceMdl::NotifyAlarm(int deviceId, int type, int channel, int32_t time, int on)
{
    LogicMsg msg;
    msg.Clear();
    msg.command = LMSG_ALARM;
    msg.SetWord(LW_DEVICE, deviceId);
    msg.SetWord(11, time);
    msg.SetWord(LW_CHANNEL, channel);
    msg.SetWord(5, type);
    // The value is 1 for a start, 0 for an end and 2 for the later notice of SweepAlarmStates.
    // Channels count from 0.
    msg.SetWord(6, on);
    msg.dest = LMOD_UI;
    SendToUi(msg);
}

// Compares the reported states with the stored ones and reports only changes; the caller holds
// m_alarmStateMutex. A start notes its time in since, which an end does not clear because the
// sweep still needs it.
void CLoginDeviceMdl::UpdateAlarmStates(const QueuedDeviceMessage& msg, int count, uint8_t* active, int32_t* since,
                                        uint8_t* endReported, int32_t now)
{
    // The state arrays hold count channels; a longer message is cut to them.
    const int n = std::max(0, std::min(msg.length, count));
    for (int i = 0; i < n; ++i) {
        // A repeated state changes nothing, so since keeps the first start and the hold time is
        // not extended. The values themselves are compared: going from 1 to 2 counts as a new
        // start.
        if (active[i] == msg.data[i])
            continue;
        if (msg.data[i] != 0) {
            active[i] = msg.data[i];
            since[i] = now;
            endReported[i] = 0;
            NotifyAlarm(msg.deviceId, msg.type, i, now, 1);
            continue;
        }
        // A motion alarm that began at second 100 and is reported off at 103 stays active if the
        // hold time is longer than 3 seconds, which gives short movements a minimum length.
        if (msg.type == ALARM_MOTION && now - since[i] < ALARM_HOLD_SECONDS)
            continue;   // held on; the hold pass ends it
        active[i] = 0;
        // HoldPass may have reported the end already while the channel was still on; then only the
        // active mark is cleared.
        if (endReported[i] == 0) {
            NotifyAlarm(msg.deviceId, msg.type, i, now, 0);
            endReported[i] = 1;
        }
    }
}

// Takes one message off the queue and applies it. False means the queue was empty; an ignored
// message also gives true, so AlarmLoop goes straight on to the next one.
bool CLoginDeviceMdl::ProcessAlarmMessage()
{
    QueuedDeviceMessage msg;
    {
        std::lock_guard<std::mutex> lock(m_alarmQueueMutex);
        if (m_alarmQueue.empty())
            return false;
        msg = m_alarmQueue.front();
        m_alarmQueue.pop_front();
        --m_alarmQueued;
    }
    // The alarm is stamped when it is processed, not when the adapter delivered it.
    const int32_t now = static_cast<int32_t>(m_env.clock->NowSeconds());
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    auto it = m_alarmStates.find(msg.deviceId);
    if (it == m_alarmStates.end())
        return true;   // not logged in by this module, or deleted
    DeviceAlarmState& st = it->second;
    switch (msg.type) {
    case ALARM_INPUT:
        UpdateAlarmStates(msg, ALARM_CHANNELS, st.alarmInput.active, st.alarmInput.since,
                          st.alarmInput.endReported, now);
        break;
    case ALARM_MOTION: {
        // Motion keeps no end mark: HoldPass clears the active flag together with its end notice,
        // so a later off finds no change. An array of zeros lets UpdateAlarmStates report the ends
        // it does find.
        uint8_t fresh[ALARM_CHANNELS] = {};
        UpdateAlarmStates(msg, ALARM_CHANNELS, st.motion.active, st.motion.since, fresh, now);
        break;
    }
    case ALARM_VIDEO_TAMPER:
        UpdateAlarmStates(msg, ALARM_CHANNELS, st.tampering.active, st.tampering.since,
                          st.tampering.endReported, now);
        break;
    case ALARM_VIDEO_LOSS:
        DebugPrint("before status0:%d status1:%d", st.videoLoss.active[0], st.videoLoss.active[1]);
        UpdateAlarmStates(msg, ALARM_CHANNELS, st.videoLoss.active, st.videoLoss.since,
                          st.videoLoss.endReported, now);
        DebugPrint("after status0:%d status1:%d", st.videoLoss.active[0], st.videoLoss.active[1]);
        break;
    case ALARM_DISK_FULL:
        // A single flag for the whole device, so only a message of length 1 is taken, and it is
        // reported as channel 0.
        if (msg.length == 1)
            UpdateAlarmStates(msg, 1, &st.diskFullActive, &st.diskFullSince, &st.diskFullEndReported, now);
        break;
    case ALARM_DISK_ERROR:
        // HoldPass does not cover this kind, nor disk full, so both stay on until the device
        // reports them off.
        UpdateAlarmStates(msg, ALARM_CHANNELS, st.diskError.active, st.diskError.since,
                          st.diskError.endReported, now);
        break;
    default:
        DebugPrint("CLoginDeviceMdl: device message of unknown type %d from device %d ignored", msg.type,
                   msg.deviceId);
        break;
    }
    return true;
}

void CLoginDeviceMdl::AlarmLoop(void* self)
{
    auto* m = static_cast<CLoginDeviceMdl*>(self);
    while (!m->m_alarmStop) {
        // Works through the queue without a pause and sleeps only when it is empty. A message that
        // arrives between the two is not missed, because Sleep checks the count before it waits.
        if (!m->ProcessAlarmMessage())
            m->m_env.clock->Sleep(WORKER_SLEEP_MS,
                                  [m] { return m->m_alarmStop.load() || m->m_alarmQueued.load() > 0; });
    }
}

void CLoginDeviceMdl::HoldPass()
{
    const int32_t now = static_cast<int32_t>(m_env.clock->NowSeconds());
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    for (auto& entry : m_alarmStates) {
        DeviceAlarmState& st = entry.second;
        for (int i = 0; i < ALARM_CHANNELS; ++i) {
            // Ends the motion alarm after the hold time even if the device has not reported it
            // off. A device that still reports motion then starts a new alarm with its next
            // message. At exactly the hold time either this pass or an off message may end it; the
            // second one finds the channel inactive.
            if (st.motion.active[i] && now - st.motion.since[i] >= ALARM_HOLD_SECONDS) {
                st.motion.active[i] = 0;
                NotifyAlarm(st.deviceId, ALARM_MOTION, i, now, 0);
            }
            // The other held alarms end once after the hold time; the channel
            // stays active until the device reports it off, which then adds no
            // second end.
            struct Kind {
                DeviceAlarmState::Channels* ch;
                int type;
            } kinds[] = {{&st.videoLoss, ALARM_VIDEO_LOSS}, {&st.tampering, ALARM_VIDEO_TAMPER},
                         {&st.alarmInput, ALARM_INPUT}};
            for (const Kind& k : kinds) {
                // endReported makes this a single notice: the next passes skip the channel until a
                // new start sets the mark back to 0.
                if (k.ch->active[i] && !k.ch->endReported[i] && now - k.ch->since[i] >= ALARM_HOLD_SECONDS) {
                    k.ch->endReported[i] = 1;
                    NotifyAlarm(st.deviceId, k.type, i, now, 0);
                }
            }
        }
    }
}

void CLoginDeviceMdl::HoldLoop(void* self)
{
    auto* m = static_cast<CLoginDeviceMdl*>(self);
    while (!m->m_holdStop) {
        m->HoldPass();
        // The sleep sets how finely ends are timed: an alarm can run past its hold time by about
        // one interval.
        m->m_env.clock->Sleep(WORKER_SLEEP_MS, [m] { return m->m_holdStop.load(); });
    }
}

// Sends a last notice, with the value 2, for channels whose alarm is over and began more than the
// hold time ago. The time runs from the start, so an alarm that lasted longer than the hold time
// gets it at the first sweep after it goes inactive.
void CLoginDeviceMdl::SweepAlarmStates()
{
    const int64_t nowMs = m_env.clock->NowMs();
    const int32_t now = static_cast<int32_t>(nowMs / 1000);
    std::lock_guard<std::mutex> lock(m_alarmStateMutex);
    // Calls closer than 2000 ms to the last sweep do nothing: after one at 10000, a call at 11500
    // returns and one at 12000 runs. The value 0 lets the first call through.
    if (m_lastSweepMs != 0 && nowMs - m_lastSweepMs < 2000)
        return;
    m_lastSweepMs = nowMs;
    for (auto& entry : m_alarmStates) {
        DeviceAlarmState& st = entry.second;
        struct Kind {
            DeviceAlarmState::Channels* ch;
            int type;
        } kinds[] = {{&st.alarmInput, ALARM_INPUT}, {&st.motion, ALARM_MOTION}, {&st.tampering, ALARM_VIDEO_TAMPER},
                     {&st.videoLoss, ALARM_VIDEO_LOSS}, {&st.diskError, ALARM_DISK_ERROR}};
        for (const Kind& k : kinds) {
            for (int i = 0; i < ALARM_CHANNELS; ++i) {
                if (!k.ch->active[i] && k.ch->since[i] != 0 && now - k.ch->since[i] > ALARM_HOLD_SECONDS) {
                    // Clearing the start time keeps the notice from being sent twice; the next
                    // alarm on the channel sets it again.
                    k.ch->since[i] = 0;
                    NotifyAlarm(st.deviceId, k.type, i, now, 2);
                }
            }
        }
    }
}
