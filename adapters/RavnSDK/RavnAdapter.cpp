/*
 * Carries out the adapter interface by calling the Corvid library through numbered entry points,
 * and reaches devices behind a port-mapping server through Jackdaw. The constructor loads both
 * libraries; InitSDK then gives Corvid the trampolines through which status and device messages
 * come back to this object. Login and stream numbers are Corvid's own, and the tables keyed by
 * them are filled by LoginDevice, onMessage and StartRealPlay and cleared by Logout. Login counts,
 * live frames and found recordings are range-checked before the caller gets them. Record search
 * runs on a worker thread that shares only a job object with the adapter. Callbacks for status,
 * messages and live data are copied under a lock and called after it is released.
 */
#include "adapters/RavnSDK/RavnAdapter.h"

#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/LoginFailure.h"
#include "platform/MyThread.h"

#include <QDebug>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <vector>

using namespace adapterhelp;

namespace {

// Longest login address accepted, in bytes without the terminator; LoginDevice scans at most one
// byte more to tell that an address is too long.
const size_t kMaxAddress = 255;

// Asks the dynamic linker which loaded object contains this very function, so the vendor libraries
// are looked for beside the adapter and not in the program's folder or the working directory.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

// Converts through the interface's own record type and copies the bytes across; this relies on
// both types having the same layout, of which the size is asserted below.
corvid::DateTimeA recordA(int64_t t)
{
    const DateTimeA a = TimeToRecordA(t);
    corvid::DateTimeA r;
    std::memcpy(&r, &a, sizeof r);
    return r;
}

corvid::DateTimeB recordB(int64_t t)
{
    const DateTimeB b = TimeToRecordB(t);
    corvid::DateTimeB r;
    std::memcpy(&r, &b, sizeof r);
    return r;
}

// The reverse of recordB. The fields should have passed timeInRange first, as runSearch makes sure
// through recordFault.
int64_t timeOf(const corvid::DateTimeB& r)
{
    DateTimeB b;
    std::memcpy(&b, &r, sizeof b);
    return RecordToTime(b);
}

// The clock time alone, without the date: 01:02:03 gives 3600 + 120 + 3 = 3723. runSearch compares
// two of these to notice a recording that passes midnight.
int secondsOfDay(const corvid::DateTimeB& r)
{
    return r.hour * 3600 + r.minute * 60 + r.second;
}

// A date and time a device may mean: 1970 to 2099, fields in their ranges.
bool timeInRange(const corvid::DateTimeB& r)
{
    // Each field is checked on its own, not the day against its month. Second 60 is let through
    // for a leap second.
    return r.year >= 1970 && r.year <= 2099 && r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31
        && r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 && r.second >= 0 && r.second <= 60;
}

// Null when a found recording is one the client can hold, else what is not.
const char* recordFault(const corvid::FileRecord& e)
{
    // runSearch stores the channel in a uint8_t, so a value above 255 would silently become
    // another channel.
    if (e.channel < 0 || e.channel > 255)
        return "channel out of range";
    if (e.size < 0)
        return "negative size";
    // Checked before timeOf turns the fields into a time, so the conversion never sees a month 0
    // or an hour 99.
    if (!timeInRange(e.start) || !timeInRange(e.end))
        return "time out of range";
    // The zero must lie inside the array: the name is later copied whole and read as text, and
    // without a terminator that reading would run on past the field.
    if (!std::memchr(e.fileName, 0, sizeof e.fileName) || !e.fileName[0])
        return "file name missing or unterminated";
    return nullptr;
}

// A count of the login answer: 0 to max, or the device's 255 for "not told".
bool countInRange(int32_t v, int32_t max)
{
    // For the channel counts LoginDevice passes a max of 256, so the 255 that means "not told"
    // lies inside the plain range and needs no case of its own.
    return v >= 0 && v <= max;
}

// Null when a unit of live data is one framed unit whose sizes are in range.
const char* frameFault(const corvid::FrameInfo& f)
{
    // Data type 2 is audio, as the last check here shows; type 1 covers the other frame kinds.
    if (!f.data || f.length <= 0 || (f.dataType != 1 && f.dataType != 2))
        return "not a framed unit";
    streamframe::HeaderInfo h;
    const auto* p = reinterpret_cast<const uint8_t*>(f.data);
    if (!streamframe::parseHeader(p, size_t(f.length), h))
        return "no frame header";
    // The unit must be exactly one frame, with nothing missing and nothing after it. A 20-byte
    // header with a payload of 1000 fits only a length of 1020. The sum is made in 64 bits so that
    // a huge payload length cannot wrap round to a matching value.
    if (uint64_t(h.headerSize) + h.payloadLength != uint64_t(f.length))
        return "frame length does not match its header";
    // Only key frames are held to a picture size; for other kinds the width and height are not
    // looked at.
    if (h.kind == streamframe::FRAME_KEY && (h.width < 16 || h.height < 16))
        return "picture size out of range";
    // Both directions are refused: an audio frame sent as type 1 and a picture frame sent as type
    // 2.
    if ((h.kind == streamframe::FRAME_AUDIO) != (f.dataType == 2))
        return "frame kind does not match the data type";
    return nullptr;
}

// The memcpy calls in recordA, recordB and timeOf depend on these. Only sizes are compared, so a
// reordering of fields in either type would still compile.
static_assert(sizeof(corvid::DateTimeA) == sizeof(DateTimeA), "record A layouts agree");
static_assert(sizeof(corvid::DateTimeB) == sizeof(DateTimeB), "record B layouts agree");

} // namespace

// The result of the load is not kept. Without Corvid, ordinal returns null, and the methods find
// their entry point missing and report failure.
CRavnAdapter::CRavnAdapter()
{
    loadLibraries();
}

CRavnAdapter::~CRavnAdapter()
{
    // A search still running is told to stop before its next page and waited
    // for (bounded). Its job is shared, so a worker that outlives the wait
    // (stuck in the caller's callback) touches nothing of this object; its
    // thread object is then left to it rather than destroyed while it runs.
    std::lock_guard<std::mutex> lock(m_searchMutex);
    if (m_searchJob)
        m_searchJob->stop = true;
    if (m_searchThread) {
        if (m_searchThread->wait(30000))
            delete m_searchThread;
    }
}

// Only Corvid decides the result. Jackdaw serves port-mapped logins alone; when it is absent its
// three pointers stay null and are tested before each use.
bool CRavnAdapter::loadLibraries()
{
    const QString dir = ownFolder();
    m_corvid.setFileName(dir + "/libCorvid.so");
    // The one symbol looked up by name in Corvid; the other functions are fetched from it by
    // number.
    if (m_corvid.load())
        m_ordinal = reinterpret_cast<PFN_Corvid_Ordinal>(m_corvid.resolve("Corvid_Ordinal"));
    else
        qDebug() << "RavnSDK: cannot load Corvid:" << m_corvid.errorString();
    m_jackdaw.setFileName(dir + "/libJackdaw.so");
    if (m_jackdaw.load()) {
        m_jdCreate = reinterpret_cast<PFN_Jackdaw_CreateServer>(m_jackdaw.resolve("Jackdaw_CreateServer"));
        m_jdAdd = reinterpret_cast<PFN_Jackdaw_AddPort>(m_jackdaw.resolve("Jackdaw_AddPort"));
        m_jdDelete = reinterpret_cast<PFN_Jackdaw_DeletePort>(m_jackdaw.resolve("Jackdaw_DeletePort"));
    } else {
        qDebug() << "RavnSDK: cannot load Jackdaw:" << m_jackdaw.errorString();
    }
    return m_ordinal != nullptr;
}

// Null when the library did not load, so a caller must test the pointer before using it.
void* CRavnAdapter::ordinal(int n) const
{
    return m_ordinal ? m_ordinal(n) : nullptr;
}

// ---- start, end and servers -------------------------------------------------

bool CRavnAdapter::InitSDK(int32_t adapterType)
{
    // Kept for SearchDevice, which stamps it on each device found.
    m_adapterType = adapterType;
    auto init = fn<corvid::FnInit>(corvid::ORD_INIT);
    auto msg = fn<corvid::FnMessageCallback>(corvid::ORD_MESSAGE_CALLBACK);
    auto reconnect = fn<corvid::FnReconnect>(corvid::ORD_RECONNECT);
    // All three entry points are looked up before the first call, so a missing one fails the start
    // without leaving Corvid half set up.
    if (!init || !msg || !reconnect)
        return false;
    // Corvid keeps the this pointer and gives it back to the trampolines, so the adapter must stay
    // alive for as long as the library may call.
    if (init(&CRavnAdapter::StatusTrampoline, this) <= 0)
        return false;
    // The two results are kept apart and joined at the end; joined directly with &&, a failed
    // message callback would skip the reconnect setting.
    const bool a = msg(&CRavnAdapter::MessageTrampoline, this) != 0;
    const bool b = reconnect(5000, 1) != 0;
    return a && b;
}

void CRavnAdapter::CleanUpSDK()
{
    if (auto cleanup = fn<corvid::FnCleanup>(corvid::ORD_CLEANUP))
        cleanup();
}

// The cloud server is only remembered, while the port-mapping server is contacted at once and the
// result tells whether that worked. Other types are accepted with true and change nothing.
bool CRavnAdapter::InitP2PServerAddress(const char* address, int32_t port, const char* user,
                                        const char* password, int32_t type)
{
    if (type == P2P_CLOUD_SERVER) {
        // A null or empty address leaves the earlier address, password and port in place and still
        // counts as success.
        if (address && *address) {
            m_cloudAddress.assign(address, strnlen(address, 256));
            m_cloudPassword.assign(password ? password : "", password ? strnlen(password, 256) : 0);
            m_cloudPort = port;
        }
        return true;
    }
    if (type == P2P_PORT_MAPPING_SERVER) {
        // Lengths are bounded while reading, so longer texts are cut: the address at 258 bytes,
        // the user and password at 63. Null becomes an empty string.
        const std::string a(address ? address : "", address ? strnlen(address, 258) : 0);
        const std::string u(user ? user : "", user ? strnlen(user, 63) : 0);
        const std::string p(password ? password : "", password ? strnlen(password, 63) : 0);
        {
            std::lock_guard<std::mutex> lock(m_portMapMutex);
            m_pmAddress = a;
            m_pmPort = uint16_t(port);
            m_pmUser = u;
            m_pmPassword = p;
            // Cleared together with the new settings, so a portMap running before the new server
            // answers does not go on with the old server's handle but connects by itself.
            m_pmServer = 0;
        }
        // The server is reached without the table's lock: it may not answer.
        const int32_t server = m_jdCreate ? m_jdCreate(a.c_str(), uint16_t(port), u.c_str(), p.c_str()) : 0;
        std::lock_guard<std::mutex> lock(m_portMapMutex);
        // Another call may have changed the settings while this one waited. If A asks for host1
        // and B for host2 before A is answered, A finds host2 here and does not store its handle;
        // its result still tells how host1 answered.
        if (m_pmAddress == a && m_pmPort == uint16_t(port))
            m_pmServer = server;
        return server != 0;
    }
    return true;
}

// Callback and user pointer change under one lock, so onStatus and onMessage never pair a new
// callback with an old user pointer. Unknown kinds are ignored, and the result is 0 in every case.
int32_t CRavnAdapter::SetMessageCallback(int32_t kind, void* callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (kind == MSGCB_DEVICE_MESSAGE) {
        m_messageCallback = reinterpret_cast<DeviceMessageCallback>(callback);
        // Removing a callback with null also forgets the user pointer, whatever was passed with
        // it.
        m_messageUser = callback ? user : nullptr;
    } else if (kind == MSGCB_DISCONNECT) {
        m_disconnectCallback = reinterpret_cast<DisconnectCallback>(callback);
        m_disconnectUser = callback ? user : nullptr;
    }
    return 0;
}

// ---- login and logout -------------------------------------------------------

std::shared_ptr<std::mutex> CRavnAdapter::idLockOf(const std::string& id)
{
    // Must be called with m_portMapMutex held, as both callers do. The mutex is handed out as a
    // shared pointer so that it can be locked after the table lock is released.
    auto& m = m_idLocks[id];
    if (!m)
        m = std::make_shared<std::mutex>();
    return m;
}

// Returns 1 when no mapping can be made, 0 when a new one stands ready in rec.localPort, and
// otherwise the handle of the login already running through the mapping. It works on the caller's
// copy of the record and writes nothing into m_portMaps; LoginDevice does that once the outcome is
// known.
int32_t CRavnAdapter::portMap(PortMapRecord& rec)
{
    // The settings are copied out so that the calls to the mapping server, which may block, run
    // without the table lock.
    int32_t server;
    std::string address, user, password;
    uint16_t port;
    {
        std::lock_guard<std::mutex> lock(m_portMapMutex);
        server = m_pmServer;
        address = m_pmAddress;
        user = m_pmUser;
        password = m_pmPassword;
        port = m_pmPort;
    }
    // No handle yet, because the server did not answer earlier or its settings have just changed:
    // connect now with the settings as copied.
    if (!server) {
        if (!m_jdCreate || address.empty())
            return 1;
        server = m_jdCreate(address.c_str(), port, user.c_str(), password.c_str());
        if (!server)
            return 1;
        std::lock_guard<std::mutex> lock(m_portMapMutex);
        // A handle stored by another thread in the meantime is left in place; this call carries on
        // with the one it got itself.
        if (!m_pmServer)
            m_pmServer = server;
    }
    // A usable mapping that carries a login is taken over without asking for a port. After a
    // failure the state is -1, and after a logout the login is 0, so both cases go on to a new
    // mapping.
    if (rec.state >= 0 && rec.state <= 2 && rec.login != 0)
        return rec.login;
    uint16_t local = 0;
    // Here 0 from the library means success, unlike most calls in this adapter. On success local
    // holds the port on this machine that leads to the device.
    if (!m_jdAdd || m_jdAdd(server, rec.deviceId, 1, &local, 20000) != 0)
        return 1;
    rec.localPort = local;
    rec.state = 0;
    qDebug("the port is :%d", rec.localPort);
    std::fflush(stdout);
    return 0;
}

// Undoes a mapping whose login failed: the port is given back, and the record is stored with state
// -1 so that the next portMap asks for a new one. It takes m_portMapMutex itself, so the caller
// must not hold it.
void CRavnAdapter::recordFailedMapping(PortMapRecord& rec, int32_t targetPort)
{
    std::lock_guard<std::mutex> lock(m_portMapMutex);
    rec.state = -1;
    rec.localPort = 0;
    if (m_jdDelete && m_pmServer && targetPort)
        m_jdDelete(m_pmServer, uint16_t(targetPort));
    m_portMaps[rec.deviceId] = rec;
}

// Takes one of three routes to a target: by cloud id, through a port mapping, or straight to the
// address. The library login and the checks of its answer are then the same for all. From the
// library login on, each refusal must also undo the mapping, and after a successful login the
// login itself. Returns 0 on failure.
int32_t CRavnAdapter::LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                                  DeviceInfoRecord* info, int32_t mode)
{
    auto login = fn<corvid::FnLogin>(corvid::ORD_LOGIN);
    auto logout = fn<corvid::FnLogout>(corvid::ORD_LOGOUT);
    if (!login || !logout || !address || !user || !password || !info || !*address
        || strnlen(address, kMaxAddress + 1) > kMaxAddress)
        return 0;
    std::string target;
    // Keeps the low 16 bits, so 73536 (65536 + 8000) becomes port 8000.
    int32_t targetPort = port & 0xFFFF;
    int32_t flags = 0;
    int32_t timeout = 0;
    int32_t mapped = 0;
    PortMapRecord rec;
    std::unique_lock<std::mutex> idLock;

    // Only the low four bits are compared, so further bits in the mode, such as one asking for an
    // extra session, do not turn a cloud login into a direct one.
    if ((mode & 0xF) == LOGIN_CLOUD_ID) {
        timeout = 20000;
        flags = (mode & LOGIN_EXTRA_SESSION) ? 0x10100 : 0x100;
        auto status = fn<corvid::FnCloudStatus>(corvid::ORD_CLOUD_STATUS);
        const int32_t st = status ? status(address) : -1;
        qDebug() << "status:" << st;
        // For this status a query for the id is sent and the login still fails; the caller has to
        // log in again, which reads the status anew.
        if (st == -10000) {
            if (auto query = fn<corvid::FnCloudQuery>(corvid::ORD_CLOUD_QUERY))
                query(address);
            return 0;
        }
        // Also taken when the status function is missing, since st is then -1.
        if (st < 0)
            return 0;
        target = address;
    } else if (mode == LOGIN_PORT_MAPPING) {
        // The id must fit with its terminator. It is the key of m_portMaps, and a cut id could
        // match that of another device.
        if (strnlen(address, sizeof rec.deviceId) >= sizeof rec.deviceId)
            return 0;
        // Fetched under the table lock but locked only after that is released. Its holder then
        // waits for the mapping server and the device, and other ids must be able to use the table
        // meanwhile.
        std::shared_ptr<std::mutex> idMutex;
        {
            std::lock_guard<std::mutex> lock(m_portMapMutex);
            idMutex = idLockOf(address);
        }
        // Held to the end of the login: a logout of this id waits for it, and
        // it waits for a logout, so it never takes a login being ended.
        idLock = std::unique_lock<std::mutex>(*idMutex);
        CopyField(rec.deviceId, sizeof rec.deviceId, address);
        {
            // Works on a copy; the table's record changes only when the outcome of the login is
            // known.
            std::lock_guard<std::mutex> lock(m_portMapMutex);
            auto it = m_portMaps.find(address);
            if (it != m_portMaps.end())
                rec = it->second;
        }
        // Logout picks out port-mapped logins by this mode, so it must be set before the record is
        // stored.
        rec.mode = LOGIN_PORT_MAPPING;
        const int32_t r = portMap(rec);  // may wait for the mapping server: no table lock
        if (r == 1)
            return 0;
        if (r != 0) {
            // Already logged in through the mapping: the same login, one more owner.
            std::lock_guard<std::mutex> lock(m_portMapMutex);
            // The first login stores 1 owner, the second makes it 2. Logout then counts 2 down to
            // 1 without ending anything, and the logout after that ends the login.
            rec.owners = std::max(rec.owners, 1) + 1;
            m_portMaps[rec.deviceId] = rec;
            return r;
        }
        // The mapped port is open on this machine, so the library connects to the loopback address
        // and the mapping carries the connection to the device.
        target = "127.0.0.1";
        targetPort = rec.localPort;
        timeout = 10000;
        mapped = 1;
    } else {
        target = address;
    }

    corvid::DeviceInfo dev{};
    int32_t outCode = 0;
    const int32_t handle = login(target.c_str(), uint16_t(targetPort), user, password, &dev, flags, &outCode,
                                 timeout, mapped);
    if (!handle) {
        if (mode == LOGIN_PORT_MAPPING)
            recordFailedMapping(rec, targetPort);
        adapterhelp::LogLoginFailure("RavnSDK login failed, out code", outCode, corvid::ErrorText(outCode));
        return 0;
    }
    // The counts of the answer enter the client here: a device that reports
    // counts nobody has is refused, never handed on.
    const int32_t kMaxOfOneKind = 256;  // analog or IP channels; the total is checked below
    // Each count is limited by itself first, so the sum formed further down is at most 512 and
    // cannot overflow.
    const bool countsInRange = countInRange(dev.analogChannels, kMaxOfOneKind)
        && countInRange(dev.ipChannels, kMaxOfOneKind)
        && countInRange(dev.alarmInputs, DEVICE_MAX_ALARM_PORTS)
        && countInRange(dev.alarmOutputs, DEVICE_MAX_ALARM_PORTS);
    // A device with neither analog nor IP channels is refused as well, with its own log line.
    if (!countsInRange || (dev.analogChannels == 0 && dev.ipChannels == 0)) {
        if (!countsInRange)
            qWarning("RavnSDK: login to %s refused: the device reports counts out of range (channels %d, IP channels"
                     " %d, alarm inputs %d, alarm outputs %d)", target.c_str(), dev.analogChannels, dev.ipChannels,
                     dev.alarmInputs, dev.alarmOutputs);
        else
            qDebug() << "get devinfo error-------------\n";
        // The library login did succeed, and the caller will never learn its handle, so it has to
        // be ended here.
        logout(handle);
        if (mode == LOGIN_PORT_MAPPING)
            recordFailedMapping(rec, targetPort);
        return 0;
    }
    // The record is filled in a copy: a refused login leaves the caller's as it was.
    DeviceInfoRecord answer = *info;
    // After a successful login the out code is no error: 1 sets the flag, any other value clears
    // it.
    answer.loginFlag = outCode == 1 ? 1 : 0;
    answer.deviceKind = -1;
    // 255 means the device did not tell, and the channel counts the caller passed in are kept.
    // Otherwise 4 analog and 8 IP channels give 12 channels, 8 of them IP.
    if (dev.analogChannels != 255) {
        answer.channels = dev.analogChannels + dev.ipChannels;
        answer.ipChannels = dev.ipChannels;
    }
    if (dev.alarmInputs != 255)
        answer.alarmInputs = dev.alarmInputs;
    if (dev.alarmOutputs != 255)
        answer.alarmOutputs = dev.alarmOutputs;
    answer.furtherCount = dev.furtherCount;
    answer.subType = dev.subType;
    // Checks the assembled record, including counts taken over from the caller, before any of it
    // is written back.
    if (const char* fault = DeviceCountsFault(answer)) {
        qWarning("RavnSDK: login to %s refused: %s", target.c_str(), fault);
        logout(handle);
        if (mode == LOGIN_PORT_MAPPING)
            recordFailedMapping(rec, targetPort);
        return 0;
    }
    // Opened only after the last refusal, so the error paths above need no matching close. A
    // failure to open is not reported and does not fail the login.
    if (auto openAlarm = fn<corvid::FnOpenAlarm>(corvid::ORD_OPEN_ALARM))
        openAlarm(handle);
    // Turns the device's type number into the interface's kind, for example 1 into 4. An unknown
    // type is treated like type 0.
    switch (dev.deviceType) {
    case 0: answer.deviceKind = 1; break;
    case 1: answer.deviceKind = 4; break;
    case 2: answer.deviceKind = 2; break;
    case 3: answer.deviceKind = 5; break;
    default: answer.deviceKind = 1; break;
    }
    // For this kind the IP channel count replaces the further count the device reported.
    if (answer.deviceKind == 4)
        answer.furtherCount = dev.ipChannels;
    // The name may fill its array without a terminator, so its length is bounded by the array.
    const std::string name(dev.deviceName, strnlen(dev.deviceName, sizeof dev.deviceName));
    // The name outranks the type number. This comes after the step for kind 4, so a type 1 device
    // with QV in its name ends as kind 3 but keeps the IP count as its further count.
    if (name.find("QV") != std::string::npos)
        answer.deviceKind = 3;
    answer.furtherValue = dev.furtherValue;
    *info = answer;
    // The id's lock is still held, so no other login or logout of this id has come between the
    // mapping and this entry.
    if (mode == LOGIN_PORT_MAPPING) {
        std::lock_guard<std::mutex> lock(m_portMapMutex);
        rec.login = handle;
        rec.owners = 1;
        m_portMaps[rec.deviceId] = rec;
    }
    return handle;
}

// StartRealPlay uses this to choose its time-out. Records of ended mappings stay in the table with
// login 0, so 0 must not match.
bool CRavnAdapter::isPortMappedLogin(int32_t login)
{
    std::lock_guard<std::mutex> lock(m_portMapMutex);
    for (const auto& kv : m_portMaps)
        if (kv.second.login == login && login != 0)
            return true;
    return false;
}

// Finds the mapping record of the login, gives up one owner if it is shared, and otherwise ends
// the alarm channel, the login and all that the adapter keeps for it, in that order.
bool CRavnAdapter::Logout(int32_t login)
{
    auto closeAlarm = fn<corvid::FnCloseAlarm>(corvid::ORD_CLOSE_ALARM);
    auto logout = fn<corvid::FnLogout>(corvid::ORD_LOGOUT);
    if (!logout || login == 0)
        return false;
    // A port-mapped login is ended under its id's lock, which a login of the
    // same id holds too: a login never picks up a login being ended here.
    std::unique_lock<std::mutex> idLock;
    {
        std::shared_ptr<std::mutex> idMutex;
        std::string id;
        {
            std::lock_guard<std::mutex> lock(m_portMapMutex);
            // The table is keyed by id and the caller has only the handle, hence the search
            // through all records.
            for (auto& kv : m_portMaps)
                if (kv.second.login == login && kv.second.mode == LOGIN_PORT_MAPPING) {
                    id = kv.first;
                    idMutex = idLockOf(id);
                    break;
                }
        }
        if (idMutex) {
            idLock = std::unique_lock<std::mutex>(*idMutex);
            // A login shared by several port-mapped logins of one id ends with its last owner.
            std::lock_guard<std::mutex> lock(m_portMapMutex);
            auto it = m_portMaps.find(id);
            // Looked up again because the table was unlocked while this thread waited for the id's
            // lock; the login may have ended or been replaced. With other owners left, only the
            // count drops, and alarms, streams and mapping stay as they are.
            if (it != m_portMaps.end() && it->second.login == login && it->second.owners > 1) {
                --it->second.owners;
                return true;
            }
        }
    }
    // A failure here is only logged; the logout goes ahead.
    if (!closeAlarm || !closeAlarm(login))
        qDebug("sdk_closeAlarmChan----%d", login);
    // The result is kept and returned at the end; the tables are cleared even when the library
    // reports failure.
    const bool result = logout(login) != 0;
    {
        std::lock_guard<std::mutex> lock(m_portMapMutex);
        for (auto& kv : m_portMaps) {
            PortMapRecord& r = kv.second;
            if (r.login != login)
                continue;
            // The record stays in the table with its id, but login 0 makes portMap ask for a new
            // port at the next login.
            if (r.mode == LOGIN_PORT_MAPPING && r.localPort != 0) {
                if (m_jdDelete && m_pmServer)
                    m_jdDelete(m_pmServer, uint16_t(r.localPort));
                r.localPort = 0;
                r.login = 0;
                r.owners = 0;
            }
        }
    }
    {
        // Without this, a later login given the same number would start with the alarm states of
        // the old one.
        std::lock_guard<std::mutex> lock(m_alarmMutex);
        m_alarmStates.erase(login);
    }
    {
        std::lock_guard<std::mutex> lock(m_firmwareMutex);
        m_firmwareFlags.erase(login);
    }
    {
        // The device library ends the login's streams with it.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // erase returns the iterator after the removed entry; advancing the erased one would be
        // invalid.
        for (auto it = m_streams.begin(); it != m_streams.end();)
            it = it->second.login == login ? m_streams.erase(it) : std::next(it);
    }
    return result;
}

// ---- device messages ---------------------------------------------------------

void CRavnAdapter::StatusTrampoline(int32_t login, const char* address, int32_t port, void* user)
{
    // The user pointer is the adapter that InitSDK registered.
    adapterguard::CallVoid("RavnSDK status callback", [&] { self(user)->onStatus(login, address, port); });
}

// The callback is copied and then called without the lock, so it may itself call
// SetMessageCallback; m_callbackMutex is not recursive and would deadlock.
void CRavnAdapter::onStatus(int32_t login, const char* address, int32_t port)
{
    CRavnAdapter* self = this;
    DisconnectCallback cb;
    void* cbUser;
    {
        std::lock_guard<std::mutex> lock(self->m_callbackMutex);
        cb = self->m_disconnectCallback;
        cbUser = self->m_disconnectUser;
    }
    if (cb)
        cb(login, address, port, cbUser);
}

void CRavnAdapter::MessageTrampoline(int32_t login, const corvid::AlarmMessage* msg, void* user)
{
    adapterguard::CallVoid("RavnSDK message callback", [&] { self(user)->onMessage(login, msg); });
}

// The library reports one channel at a time, while the caller expects the states of 32 channels of
// one kind. The states are therefore kept per login in four blocks of 32, and the whole block goes
// out at each message.
void CRavnAdapter::onMessage(int32_t login, const corvid::AlarmMessage* msg)
{
    CRavnAdapter* self = this;
    DeviceMessageCallback cb;
    void* cbUser;
    {
        std::lock_guard<std::mutex> lock(self->m_callbackMutex);
        cb = self->m_messageCallback;
        cbUser = self->m_messageUser;
    }
    if (!cb || !msg)
        return;
    // The sense is turned round: status 0 from the library is an active alarm, 1, to the caller.
    const uint8_t state = msg->status == 0 ? 1 : 0;
    int32_t type, block;
    // Chooses the message type and the block its states live in. Kinds 1 and 2 share the sensor
    // block, so the later message for a channel overwrites the earlier one. Other kinds are
    // dropped without a callback.
    switch (msg->kind) {
    case 1:
    case 2: type = DEVMSG_ALARM_SENSOR; block = 1; break;
    case 4: type = DEVMSG_MOTION; block = 0; break;
    case 5:
        type = DEVMSG_VIDEO_LOST;
        block = 2;
        qDebug() << "DeviceMsgCallback nChannel:" << msg->channel << "status:" << msg->status;
        break;
    case 6: type = DEVMSG_SHELTER; block = 3; break;
    default: return;
    }
    char states[32];
    {
        std::lock_guard<std::mutex> lock(self->m_alarmMutex);
        auto& all = self->m_alarmStates[login];  // zero when new
        // Video loss on channel 3 goes to 2 * 32 + 3 = 67. A channel outside 0 to 31 changes
        // nothing, but the block is still sent as it stands.
        if (msg->channel >= 0 && msg->channel < 32)
            all[size_t(block * 32 + msg->channel)] = state;
        // Copied to the stack so that the caller's code runs without m_alarmMutex and sees states
        // that no other message is changing.
        std::memcpy(states, all.data() + block * 32, 32);
    }
    cb(login, type, states, 32, cbUser);
}

// ---- live video ----------------------------------------------------------------

void CRavnAdapter::DataTrampoline(int32_t stream, const corvid::FrameInfo* frame, void* user)
{
    adapterguard::CallVoid("RavnSDK data callback", [&] { self(user)->onData(stream, frame); });
}

void CRavnAdapter::onData(int32_t stream, const corvid::FrameInfo* frame)
{
    CRavnAdapter* self = this;
    // The sizes of a frame enter the client here: a unit that is not one
    // whole frame with a picture of some size is dropped, never handed on.
    if (!frame)
        return;
    if (const char* fault = frameFault(*frame)) {
        // Counts drops over all streams together and logs the first and then every thousandth, so
        // a device sending bad frames does not flood the log.
        const uint64_t n = m_framesDropped.fetch_add(1) + 1;
        if (n == 1 || n % 1000 == 0)
            qWarning("RavnSDK: live data of stream %d dropped (%s); %llu so far", stream, fault,
                     static_cast<unsigned long long>(n));
        return;
    }
    StreamEntry e;
    {
        std::lock_guard<std::mutex> lock(self->m_streamMutex);
        auto it = self->m_streams.find(stream);
        // Data for a stream that has already been removed is dropped.
        if (it == self->m_streams.end())
            return;
        e = it->second;
    }
    // Both must be set: a caller that passes a null user pointer to StartRealPlay gets no data.
    if (e.callback && e.user)
        e.callback(stream, frame->dataType, frame->data, frame->length, e.user);
}

int32_t CRavnAdapter::StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t,
                                    StreamDataCallback cb, void* user, int32_t* error)
{
    auto open = fn<corvid::FnOpenLive>(corvid::ORD_OPEN_LIVE);
    auto setCb = fn<corvid::FnSetDataCallback>(corvid::ORD_SET_DATA_CALLBACK);
    auto stop = fn<corvid::FnStopLive>(corvid::ORD_STOP_LIVE);
    auto lastError = fn<corvid::FnLastError>(corvid::ORD_LAST_ERROR);
    // The stop function is required at the start as well, because a stream whose callback cannot
    // be set has to be undone.
    if (!open || !setCb || !stop) {
        if (error)
            *error = LIVE_ERR_OPEN_CHANNEL;
        return 0;
    }
    corvid::LiveRequest req{};
    req.channel = channel;
    // Stream types 2, 3 and 4 ask for the sub stream; any other value, also an unknown one, asks
    // for the main stream.
    req.subStream = (streamType >= 2 && streamType <= 4) ? 1 : 0;
    const int32_t timeout = isPortMappedLogin(login) ? 10000 : 0;
    const int32_t stream = open(login, &req, timeout);
    if (!stream) {
        // The library's own code is passed on when it can be asked for; otherwise the general open
        // error is used.
        if (error)
            *error = lastError ? lastError() : LIVE_ERR_OPEN_CHANNEL;
        return 0;
    }
    {
        // The entry is in place before the first data can arrive.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_streams[stream] = StreamEntry{cb, user, login};
    }
    if (!setCb(stream, &CRavnAdapter::DataTrampoline, this)) {
        // A stream that can never deliver is stopped, not handed out.
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            m_streams.erase(stream);
        }
        stop(stream);
        if (error)
            *error = LIVE_ERR_CALLBACK;
        return 0;
    }
    if (error)
        *error = 0;
    return stream;
}

// Data is cut off first, then the stream is stopped. If either step fails the entry stays in
// m_streams, and it goes only when the stop succeeds.
bool CRavnAdapter::StopRealPlay(int32_t stream, int32_t, int32_t)
{
    auto clearCb = fn<corvid::FnClearDataCallback>(corvid::ORD_CLEAR_DATA_CALLBACK);
    auto stop = fn<corvid::FnStopLive>(corvid::ORD_STOP_LIVE);
    if (!clearCb || !stop || !clearCb(stream, &CRavnAdapter::DataTrampoline, this))
        return false;
    if (!stop(stream))
        return false;
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_streams.erase(stream);
    return true;
}

bool CRavnAdapter::AudioEnableSend(int32_t stream, bool enable)
{
    auto audio = fn<corvid::FnLiveAudio>(corvid::ORD_LIVE_AUDIO);
    return audio && audio(stream, enable ? 1 : 0) != 0;
}

bool CRavnAdapter::MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType)
{
    auto key = fn<corvid::FnKeyFrame>(corvid::ORD_KEY_FRAME);
    // The same stream choice as the live request: types 2 to 4 the sub stream.
    return key && key(login, channel, (streamType >= 2 && streamType <= 4) ? 1 : 0) != 0;
}

// ---- talk ----------------------------------------------------------------------

int32_t CRavnAdapter::StartTalk(int32_t login, const TalkAudioFormat*, TalkDataCallback cb, void* user)
{
    // The audio format is not passed on. The caller's callback goes straight to the library, so
    // talk data does not pass through a trampoline of this class.
    auto start = fn<corvid::FnStartTalk>(corvid::ORD_START_TALK);
    return start ? start(login, cb, user) : 0;
}

bool CRavnAdapter::StopTalk(int32_t talk, int32_t)
{
    auto stop = fn<corvid::FnStopTalk>(corvid::ORD_STOP_TALK);
    return stop && stop(talk) != 0;
}

// The result is 1 for sent and 0 for not sent, not a number of bytes.
int32_t CRavnAdapter::SendTalkData(int32_t talk, const char* data, int32_t length)
{
    auto send = fn<corvid::FnSendTalk>(corvid::ORD_SEND_TALK);
    if (!send || !data || length <= 0)
        return 0;
    return send(talk, data, length) ? 1 : 0;
}

// ---- PTZ -----------------------------------------------------------------------

bool CRavnAdapter::MapPtz(int32_t code, const PtzParam& p, PtzMapping* out)
{
    // Directions use a reduced speed of at least 1 for speeds from 0 up: 0 gives 1, 6 gives 4 and
    // 7 also gives 4, since the division drops the remainder.
    const int32_t s = p.speed, r = p.route, d = p.dwell, m = s / 2 + 1;
    auto set = [&](int32_t c, int32_t a, int32_t b, int32_t e) {
        *out = PtzMapping{c, a, b, e};
        return true;
    };
    switch (code) {
    case PTZ_UP: return set(0, m, r, d);
    case PTZ_DOWN: return set(1, m, r, d);
    case PTZ_LEFT: return set(2, m, r, d);
    case PTZ_RIGHT: return set(3, m, r, d);
    // Diagonals carry the reduced speed twice, in the place where straight moves carry the route.
    // Up-left at speed 6 becomes command 4 with the values 4 and 4. The command numbers do not
    // follow the order of the cases: down-left is 5 and up-right is 6.
    case PTZ_UP_LEFT: return set(4, m, m, d);
    case PTZ_UP_RIGHT: return set(6, m, m, d);
    case PTZ_DOWN_LEFT: return set(5, m, m, d);
    case PTZ_DOWN_RIGHT: return set(7, m, m, d);
    // From here on the speed field is passed as given, without the reduction.
    case PTZ_ZOOM_IN: return set(9, s, r, d);
    case PTZ_ZOOM_OUT: return set(8, s, r, d);
    case PTZ_FOCUS_NEAR: return set(11, s, r, d);
    case PTZ_FOCUS_FAR: return set(10, s, r, d);
    case PTZ_IRIS_OPEN: return set(12, s, r, d);
    case PTZ_IRIS_CLOSE: return set(13, s, r, d);
    case PTZ_GOTO_PRESET: return set(19, s, r, d);
    case PTZ_SET_PRESET: return set(17, s, r, d);
    case PTZ_CLEAR_PRESET: return set(18, s, r, d);
    // Cruise commands take the route first and the speed second, the reverse of the others. Run
    // has no stop command of its own in the interface, so the stop field chooses between 28 and
    // 29.
    case PTZ_RUN_CRUISE: return set(p.stop ? 29 : 28, r, s, d);
    case PTZ_ADD_CRUISE_POINT: return set(26, r, s, d);
    case PTZ_DEL_CRUISE_POINT: return set(27, r, s, d);
    case PTZ_CLEAR_CRUISE: return set(30, r, s, d);
    case PTZ_AUTO_PAN_START: return set(20, s, r, d);
    case PTZ_AUTO_PAN_STOP: return set(21, s, r, d);
    case PTZ_SET_LEFT_LIMIT: return set(22, s, r, d);
    case PTZ_SET_RIGHT_LIMIT: return set(23, s, r, d);
    case PTZ_LINE_SCAN_START: return set(24, s, r, d);
    case PTZ_LINE_SCAN_STOP: return set(25, s, r, d);
    // No mapping: out is left untouched and must not be read.
    default: return false;
    }
}

bool CRavnAdapter::SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param, void*,
                               int32_t, uint8_t)
{
    auto ptz = fn<corvid::FnPtz>(corvid::ORD_PTZ);
    PtzMapping m;
    if (!ptz || !param || !MapPtz(command, *param, &m))
        return false;
    // The stop field goes along with every command, so the end of a movement is sent as the same
    // command with stop set.
    return ptz(login, channel, m.command, m.v1, m.v2, m.v3, param->stop) != 0;
}

// ---- record search -------------------------------------------------------------

int32_t CRavnAdapter::QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user)
{
    // The result only tells whether the search was started; the recordings arrive later through cb
    // on the worker's thread.
    if (!query)
        return -1;
    std::lock_guard<std::mutex> lock(m_searchMutex);
    // One search at a time. The job counts as done only after the caller's callback has returned,
    // so a new search begun from inside that callback is refused with -1.
    if (m_searchJob && !m_searchJob->done)
        return -1;
    if (m_searchThread) {
        m_searchThread->wait();  // the previous worker has ended its work
        delete m_searchThread;
        m_searchThread = nullptr;
    }
    // Each search gets a fresh job, and the query is copied into it so that the caller's may go as
    // soon as this returns.
    m_searchJob = std::make_shared<SearchJob>();
    m_searchJob->query = *query;
    m_searchJob->callback = cb;
    m_searchJob->user = user;
    // Looked up here because the worker has no access to the adapter object, only to the job.
    m_searchJob->find = fn<corvid::FnFindFiles>(corvid::ORD_FIND_FILES);
    m_searchThread = new CMyThread;
    // The worker owns a reference to the job for as long as it runs.
    m_searchThread->SetThreadFunc(&CRavnAdapter::SearchWorker, new std::shared_ptr<SearchJob>(m_searchJob));
    m_searchThread->start(QThread::InheritPriority);
    return 0;
}

// Takes over the heap-made reference that QueryRecrodFile passed and frees it on return, which
// keeps the job alive even if the adapter has gone.
void CRavnAdapter::SearchWorker(void* job)
{
    std::unique_ptr<std::shared_ptr<SearchJob>> ref(static_cast<std::shared_ptr<SearchJob>*>(job));
    adapterguard::CallVoid("RavnSDK record search", [&] { runSearch(**ref); });
    (*ref)->done = true;
}

// Asks the device for pages of up to 64 recordings, each page starting one second after the end of
// the last, and then calls cb once with the whole list. The count given is -1 if the first page
// failed or a recording was refused, and 0 if nothing was found.
void CRavnAdapter::runSearch(SearchJob& job)
{
    const RecordQuery q = job.query;
    RecordSearchCallback cb = job.callback;
    void* user = job.user;
    auto find = job.find;
    if (!cb || !find)
        return;
    // Zero or a negative limit becomes 0, and a large one is cut to 100000, which bounds the
    // memory taken below.
    const int32_t max = q.maxEntries > 0 ? std::min(q.maxEntries, 100000) : 0;
    std::vector<corvid::FileRecord> page(64);
    // At least one element, so cb gets a valid pointer even when no entries are allowed.
    std::vector<RecordFileInfo> results(size_t(std::max(max, 1)));
    std::memset(results.data(), 0, results.size() * sizeof(RecordFileInfo));
    corvid::TimeSpan cond{};
    cond.channel = q.channel;
    cond.recordType = q.recordType;
    cond.start = recordA(q.startTime);
    cond.end = recordA(q.endTime);
    int32_t total = -1;
    bool refused = false;
    int64_t pageStart = q.startTime;
    // The stop flag is read once per page, so the destructor may have to wait for the page being
    // fetched.
    while (total < max && !job.stop && !refused) {
        int32_t count = 0;
        // A failure on a later page ends the search with the recordings gathered so far.
        if (find(q.login, &cond, page.data(), int32_t(page.size() * sizeof(corvid::FileRecord)), &count, 5000) <= 0)
            break;
        // The first page answered turns "failed" into "none found yet".
        if (total == -1)
            total = 0;
        // The count comes from the device side and is held to the size of the page buffer, so the
        // loop cannot read beyond it.
        count = std::max(0, std::min(count, 64));
        int64_t lastEnd = 0;
        for (int32_t i = 0; i < count && total < max; ++i) {
            const corvid::FileRecord& e = page[size_t(i)];
            // The sizes and times of a recording enter the client here: a
            // device that reports one out of range fails the search.
            if (const char* fault = recordFault(e)) {
                qWarning("RavnSDK: record search refused: a recording in the answer: %s", fault);
                refused = true;
                break;
            }
            const int64_t start = timeOf(e.start);
            const int64_t end = timeOf(e.end);
            // Set for skipped recordings too, so that paging moves past them.
            lastEnd = end;
            bool take;
            // An end clock time before the start clock time means the recording passes midnight:
            // 23:50 to 00:10 compares 600 with 85800. Other recordings count only if they end
            // after the start of the query, which leaves out those already over by then.
            if (secondsOfDay(e.end) >= secondsOfDay(e.start))
                take = end > q.startTime;
            else  // passes midnight: keeps its own end
                take = end > start;
            if (!take)
                continue;
            // The loop condition keeps total below max, the size of the list.
            RecordFileInfo& r = results[size_t(total)];
            r.deviceId = q.deviceId;
            r.pictureFlag = q.recordType >= RECTYPE_PICTURE_BASE ? 1 : 0;
            r.recordType = uint8_t(q.recordType);
            // The cast loses nothing, since recordFault has let through only 0 to 255.
            r.channel = uint8_t(e.channel);
            std::memcpy(r.fileName, e.fileName, sizeof e.fileName);
            r.startTime = int32_t(start);
            r.endTime = int32_t(end);
            r.sizeKiB = e.size;
            ++total;
        }
        // A page of fewer than 64 is the last one, and an end beyond the query needs no further
        // page. The last test demands progress: if a page begun at 1000 ends at 999, the next
        // would begin at 1000 again and the loop would never end.
        if (refused || count < 64 || lastEnd > q.endTime || lastEnd + 1 <= pageStart)
            break;
        // With a last end of 1500 the next page starts at 1501.
        pageStart = lastEnd + 1;
        cond.start = recordA(pageStart);
    }
    // The list belongs to this function and is gone after the call, so the callback must copy what
    // it wants to keep. A refused search gives -1 even if earlier recordings were good.
    cb(results.data(), refused ? -1 : total, user);
}

// ---- playback and download ------------------------------------------------------

int32_t CRavnAdapter::openPlayback(int32_t login, const RecordFileInfo* file, const char* path,
                                   PlayPosCallback pos, StreamDataCallback data, void* user, bool download)
{
    // Only a download needs a target path; playback passes null for it.
    if (!file || (download && (!path || !*path)))
        return 0;
    // Rebuilds the library's own record from the one runSearch gave the caller. Channel, size,
    // name and times go back as they were found, with recordB reversing timeOf.
    corvid::FileRecord rec{};
    rec.channel = file->channel;
    rec.size = file->sizeKiB;
    std::memcpy(rec.fileName, file->fileName, sizeof rec.fileName);
    rec.start = recordB(file->startTime);
    rec.end = recordB(file->endTime);
    if (download) {
        auto dl = fn<corvid::FnDownloadFile>(corvid::ORD_DOWNLOAD_FILE);
        // The caller's callbacks and user pointer go directly to the library, here and for
        // playback, so they run without the locks or checks used for live data.
        return dl ? dl(login, &rec, path, pos, user) : 0;
    }
    auto play = fn<corvid::FnPlayFile>(corvid::ORD_PLAY_FILE);
    return play ? play(login, &rec, pos, data, user) : 0;
}

// The channel argument is not used; the channel comes from the file record.
int32_t CRavnAdapter::PlaybackByRecordFile(int32_t login, int32_t, const RecordFileInfo* file, PlayPosCallback pos,
                                           StreamDataCallback data, void* user)
{
    return openPlayback(login, file, nullptr, pos, data, user, false);
}

int32_t CRavnAdapter::DownLoadByRecordFile(int32_t login, int32_t, const RecordFileInfo* file, const char* path,
                                           PlayPosCallback progress, void* user)
{
    return openPlayback(login, file, path, progress, nullptr, user, true);
}

int32_t CRavnAdapter::PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                                     PlayPosCallback pos, StreamDataCallback data, void* user, int32_t)
{
    auto play = fn<corvid::FnPlayByTime>(corvid::ORD_PLAY_BY_TIME);
    if (!play)
        return 0;
    corvid::TimeSpan span{};
    span.channel = channel;
    span.recordType = 0;
    span.start = recordA(start);
    span.end = recordA(end);
    // The library takes a user pointer for each callback, and both get the same one.
    return play(login, &span, data, user, pos, user);
}

int32_t CRavnAdapter::DownLoadByTime(int32_t login, int32_t channel, int32_t start, int32_t end, int32_t extra,
                                     const char* path, uint8_t flag, PlayPosCallback progress, void* user,
                                     int32_t extra2)
{
    auto dl = fn<corvid::FnDownloadByTime>(corvid::ORD_DOWNLOAD_BY_TIME);
    if (!dl || !path || !*path)
        return 0;
    corvid::TimeSpan span{};
    span.channel = channel;
    // The interface's extra argument is handed on as the record type of the span.
    span.recordType = extra;
    span.start = recordA(start);
    span.end = recordA(end);
    return dl(login, &span, path, flag, progress, user, extra2);
}

// Kind 1 is sent as command 3 and any other kind as command 4, both with the value unchanged.
bool CRavnAdapter::PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t, int32_t)
{
    auto ctl = fn<corvid::FnPlayControl>(corvid::ORD_PLAY_CONTROL);
    return ctl && ctl(handle, kind == 1 ? 3 : 4, value) != 0;
}

// Pause is command 0 and resume command 1 of the same control function.
bool CRavnAdapter::PausePlayback(int32_t handle, int32_t, int32_t, bool pause)
{
    auto ctl = fn<corvid::FnPlayControl>(corvid::ORD_PLAY_CONTROL);
    return ctl && ctl(handle, pause ? 0 : 1, 0) != 0;
}

// The caller marks the argument it does not use with -1: byTime 600 with byFile -1 seeks to 600.
// With both set the target is unclear and the call is refused.
bool CRavnAdapter::SeekPlayBack(int32_t handle, int32_t byTime, int32_t byFile, int32_t, int32_t)
{
    auto ctl = fn<corvid::FnPlayControl>(corvid::ORD_PLAY_CONTROL);
    int32_t position;
    if (byFile == -1)
        position = byTime;
    else if (byTime == -1)
        position = byFile;
    else
        return false;
    return ctl && ctl(handle, 2, position) != 0;
}

bool CRavnAdapter::StopPlayback(int32_t handle, int32_t, int32_t)
{
    auto stop = fn<corvid::FnStopPlayback>(corvid::ORD_STOP_PLAYBACK);
    return stop && stop(handle) != 0;
}

bool CRavnAdapter::StopDownLoad(int32_t handle, int32_t, int32_t)
{
    auto stop = fn<corvid::FnStopDownload>(corvid::ORD_STOP_DOWNLOAD);
    return stop && stop(handle) != 0;
}

// ---- LAN search and clock -------------------------------------------------------

// The network settings of a device found by the LAN search, without login;
// the kind, channel and time-out arguments are not read.
int32_t CRavnAdapter::SetConfigOverNet(int32_t, int32_t, VG_CONFIG_NET_COMMON* block, int32_t length, int32_t)
{
    auto write = fn<corvid::FnWriteConfigNet>(corvid::ORD_WRITE_CONFIG_NET);
    return write ? write(20, -1, block, length, 10000) : 0;
}

// The array at out must have room for 100 records: count is only written, and its incoming value
// is not read as a capacity.
bool CRavnAdapter::SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs)
{
    auto search = fn<corvid::FnLanSearch>(corvid::ORD_LAN_SEARCH);
    if (!search || !out || !count)
        return false;
    std::vector<corvid::LanEntry> entries(100);
    int32_t bytes = 0;
    if (!search(entries.data(), int32_t(entries.size() * sizeof(corvid::LanEntry)), &bytes, searchMs) || bytes <= 0)
        return false;
    // The library reports bytes, not entries. The division drops an incomplete entry at the end,
    // and the limit keeps the loop inside the buffer of 100.
    const int32_t n = std::min<int32_t>(bytes / int32_t(sizeof(corvid::LanEntry)), 100);
    *count = n;
    for (int32_t i = 0; i < n; ++i) {
        const corvid::LanEntry& e = entries[size_t(i)];
        SearchResultRecord& r = out[i];
        // Types 0 to 3 map as they do at login, and 4 and 5 have kinds of their own. For an
        // unknown type the kind already in the caller's record stays, so the caller should set the
        // records up beforehand.
        switch (e.deviceType) {
        case 0: r.deviceKind = 1; break;
        case 1: r.deviceKind = 4; break;
        case 2: r.deviceKind = 2; break;
        case 3: r.deviceKind = 5; break;
        case 4: r.deviceKind = 7; break;
        case 5: r.deviceKind = 8; break;
        default: break;
        }
        r.adapterType = m_adapterType;
        const std::string ip = AddrToIpv4Text(e.net.HostIP);
        CopyField(r.address, sizeof r.address, ip.c_str());
        // The address serves as the name as well.
        CopyField(r.name, sizeof r.name, ip.c_str());
        // The library's field is taken as 32 bytes that may lack a terminator; the extra byte
        // supplies it before the text is copied on.
        char mac[33];
        std::memcpy(mac, e.net.Mac, 32);
        mac[32] = 0;
        CopyField(r.mac, sizeof r.mac, mac);
        r.port = e.net.TCPPort;
        CopyField(r.user, sizeof r.user, "admin");
        std::memset(r.password, 0, sizeof r.password);
        static_assert(sizeof r.net == sizeof e.net, "the library's network settings are the interface's layout");
        std::memcpy(&r.net, &e.net, sizeof r.net);
    }
    return true;
}

bool CRavnAdapter::SynDeviceTime(int32_t login)
{
    auto write = fn<corvid::FnWriteConfig>(corvid::ORD_WRITE_CONFIG);
    if (!write)
        return false;
    // The time comes from this computer's clock, so the device ends up only as exact as that
    // clock.
    const corvid::DateTimeB now = recordB(int64_t(time(nullptr)));
    return write(login, corvid::CMD_SET_CLOCK, -1, &now, int32_t(sizeof now), 2000) > 0;
}
