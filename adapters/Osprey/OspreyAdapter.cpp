/*
 * Connects the adapter interface to the PeregrineNet library. Opening a login, stream or playback
 * takes a number from m_handles, opens the library object, stores a record under the library's
 * handle and binds the two; later calls translate the number back. The message, live and playback
 * callbacks are static: they get the adapter as user pointer, look up the record under a mutex and
 * call the caller's function after releasing it. Searches and progress reports run on their own
 * threads, which share a small job object rather than the adapter, so a stop can give up waiting
 * for them.
 */
#include "adapters/common/AdapterSkeleton.h"
#include "adapters/Osprey/OspreyAdapter.h"

#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/LoginFailure.h"
#include "adapters/common/PlaybackSpeed.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dlfcn.h>

namespace {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Nothing thrown inside the adapter leaves an export.
template <class R, class F>
R guard(R onError, F f)
{
    return adapterguard::Operation("Osprey", onError, f);
}

PGN_TIME pgnTime(int64_t t)
{
    const adapterhelp::DateTimeA a = adapterhelp::TimeToRecordA(t);
    return PGN_TIME{uint32_t(a.year), uint32_t(a.month), uint32_t(a.day), uint32_t(a.hour), uint32_t(a.minute),
                    uint32_t(a.second)};
}

int64_t timeOf(const PGN_TIME& t)
{
    adapterhelp::DateTimeA a{int32_t(t.year), int32_t(t.month), int32_t(t.day), int32_t(t.hour),
                             int32_t(t.minute), int32_t(t.second)};
    return adapterhelp::RecordToTime(a);
}

// A type without its own library code searches all files rather than failing; recordTypeOf turns
// the codes of the results back and gives 255 for those it does not know.
uint32_t vendorFileType(int32_t recordType)
{
    switch (recordType) {
    case RECTYPE_ALARM: return PGN_FILE_ALARM;
    case RECTYPE_MOTION: return PGN_FILE_MOTION;
    case RECTYPE_NORMAL: return PGN_FILE_TIMED;
    case RECTYPE_MANUAL: return PGN_FILE_MANUAL;
    default: return PGN_FILE_ALL;
    }
}

uint8_t recordTypeOf(uint32_t fileType)
{
    switch (fileType) {
    case PGN_FILE_ALARM: return RECTYPE_ALARM;
    case PGN_FILE_MOTION: return RECTYPE_MOTION;
    case PGN_FILE_TIMED: return RECTYPE_NORMAL;
    case PGN_FILE_MANUAL: return RECTYPE_MANUAL;
    default: return 255;
    }
}

int32_t alarmTypeOf(int32_t vendor)
{
    switch (vendor) {
    case PGN_ALARM_VIDEO_LOST: return DEVMSG_VIDEO_LOST;
    case PGN_ALARM_MOTION: return DEVMSG_MOTION;
    case PGN_ALARM_TAMPERING: return DEVMSG_SHELTER;
    default: return DEVMSG_ALARM_SENSOR;
    }
}

// The table of MapPtzCommand: code, PeregrineNet command, stop byte (-1 keeps the caller's).
const SDKPeregrineConnect::PtzRow kPtzRows[] = {
    {PTZ_UP, PGN_TILT_UP, -1},
    {PTZ_DOWN, PGN_TILT_DOWN, -1},
    {PTZ_LEFT, PGN_PAN_LEFT, -1},
    {PTZ_RIGHT, PGN_PAN_RIGHT, -1},
    {PTZ_ZOOM_IN, PGN_ZOOM_IN, -1},
    {PTZ_ZOOM_OUT, PGN_ZOOM_OUT, -1},
    {PTZ_FOCUS_NEAR, PGN_FOCUS_NEAR, -1},
    {PTZ_FOCUS_FAR, PGN_FOCUS_FAR, -1},
    {PTZ_IRIS_OPEN, PGN_IRIS_OPEN, -1},
    {PTZ_IRIS_CLOSE, PGN_IRIS_CLOSE, -1},
    {PTZ_GET_PRESETS, -1, -1},
    {PTZ_GOTO_PRESET, PGN_GOTO_PRESET, -1},
    {PTZ_SET_PRESET, PGN_SET_PRESET, -1},
    {PTZ_CLEAR_PRESET, PGN_CLE_PRESET, -1},
    {PTZ_RUN_CRUISE, PGN_RUN_SEQ, -1},
    {PTZ_UP_LEFT, PGN_UP_LEFT, -1},
    {PTZ_UP_RIGHT, PGN_UP_RIGHT, -1},
    {PTZ_DOWN_LEFT, PGN_DOWN_LEFT, -1},
    {PTZ_DOWN_RIGHT, PGN_DOWN_RIGHT, -1},
    {PTZ_ADD_CRUISE_POINT, PGN_FILL_PRE_SEQ, -1},
    {PTZ_DEL_CRUISE_POINT, PGN_CLE_PRE_SEQ, -1},
    {PTZ_CLEAR_CRUISE, -1, -1},
    {PTZ_AUTO_PAN_START, PGN_PAN_AUTO, 0},
    {PTZ_AUTO_PAN_STOP, PGN_PAN_AUTO, 1},
    {PTZ_SET_LEFT_LIMIT, -1, -1},
    {PTZ_SET_RIGHT_LIMIT, -1, -1},
    {PTZ_LINE_SCAN_START, -1, -1},
    {PTZ_LINE_SCAN_STOP, -1, -1},
    {PTZ_PATTERN_RECORD_START, PGN_STA_MEM_CRUISE, -1},
    {PTZ_PATTERN_RECORD_STOP, PGN_STO_MEM_CRUISE, -1},
    {PTZ_PATTERN_RUN, PGN_RUN_CRUISE, -1},
    {PTZ_PATTERN_STOP, PGN_RUN_CRUISE, 1},
    {PTZ_AUX_ON, -2, 0},   // -2: light (param 1) or wiper
    {PTZ_AUX_OFF, -2, 1},
};

const int64_t kPlayPollMs = 200;
const int64_t kDownloadPollMs = 20;
const int64_t kBusySearchMs = 30000;   // "still searching" for longer ends the search
const unsigned kWorkerWaitMs = 5000;   // a stop waits this long for a worker

// What PeregrineNet's last errors mean, for the log.
const adapterhelp::CodeWords kPeregrineErrors[] = {
    {PGN_NOERROR, "no error"},
    {PGN_PASSWORD_ERROR, "user name or password refused"},
    {PGN_NOINIT, "the library not started"},
    {PGN_CHANNEL_ERROR, "no such channel"},
    {PGN_NETWORK_FAIL_CONNECT, "no connection to the address"},
    {PGN_NETWORK_SEND_ERROR, "the connection to the device broke"},
    {PGN_NETWORK_RECV_TIMEOUT, "no answer in time"},
    {PGN_PARAMETER_ERROR, "bad argument"},
    {PGN_NOSUPPORT, "not supported by the device"},
    {PGN_FILE_NOT_FOUND, "not found"},
    {PGN_CREATEFILE_ERROR, "the file cannot be created"},
    {PGN_INVALID_HANDLE, "unknown handle"},
    {PGN_MAX_NUM, "the library's limit of logins reached"},
};

} // namespace

SDKPeregrineConnect::SDKPeregrineConnect()
{
    m_adapterType = 4;
    // The vector gets its full size once, so that DiscoveryHandler can write into its slots
    // without growing it while a search runs.
    m_discovery.resize(MAX_DISCOVERY);
}

// Tells the threads to stop before PGN_Cleanup, because the search worker and the pollers call
// into the library. The waits are bounded: about 30 seconds for the search (3000 x 10 ms) and 5
// for each playback.
SDKPeregrineConnect::~SDKPeregrineConnect()
{
    std::shared_ptr<SearchJob> job;
    {
        std::lock_guard<std::mutex> lock(m_searchMutex);
        job = m_searchJob;
    }
    if (job) {
        // The worker shares only its job: it is told to stop and given a
        // bounded while to end (never waited for from its own callback).
        job->stop = true;
        if (job->thread != std::this_thread::get_id())
            for (int i = 0; i < 3000 && !job->done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The records are swapped out so that stopPoller waits without m_streamMutex; a position
    // callback that stops its own playback needs that mutex and would otherwise block until the
    // wait runs out.
    std::map<int32_t, std::unique_ptr<PlayRecord>> plays;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        plays.swap(m_plays);
    }
    for (auto& kv : plays)
        stopPoller(*kv.second);
    PGN_Cleanup();
}

// ---- helpers ----------------------------------------------------------------------------

int32_t SDKPeregrineConnect::DeviceKindOf(int32_t t)
{
    // The type is compared by range alone: 28 gives 4, 35 gives 2, and a type in no range, 0
    // included, gives 1.
    if (t == 20 || (t >= 27 && t <= 29) || (t >= 701 && t <= 704) || (t >= 2201 && t <= 2206))
        return 4;
    if (t >= 30 && t <= 69)
        return 2;
    return 1;
}

// Looks the code up in kPtzRows. A row with command -1 is known but has no library command: the
// function still returns true, and ptzCall refuses it. -2 stands for a choice made here: param0 of
// 1 selects the wiper, other values the light. A stop of -1 tells ptzCall to keep the caller's
// stop byte.
bool SDKPeregrineConnect::MapPtzCommand(int32_t code, int32_t param0, int32_t* command, int32_t* stop)
{
    for (const PtzRow& r : kPtzRows) {
        if (r.code != code)
            continue;
        *command = r.command == -2 ? int32_t(param0 == 1 ? PGN_WIPER_PWRON : PGN_LIGHT_PWRON) : r.command;
        *stop = r.stop;
        return true;
    }
    return false;
}

// The settings file is located from the loaded library: dladdr reports the path of the object that
// contains DeviceKindOf, and the folders are counted from there. When the path, the file or the
// key is missing, the built-in value is used.
std::string SDKPeregrineConnect::DiscoveryPassword()
{
    Dl_info info{};
    QString config;
    if (dladdr(reinterpret_cast<void*>(&SDKPeregrineConnect::DeviceKindOf), &info) && info.dli_fname) {
        // bin/SDK/Osprey/libOsprey.so -> bin/../User/Config.ini
        const QString bin = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + "/../..";
        config = bin + "/../User/Config.ini";
    }
    if (config.isEmpty() || !QFileInfo::exists(config))
        return "80736";
    QSettings s(config, QSettings::IniFormat);
    return s.value(QStringLiteral("Osprey/DiscoveryPassword"), QStringLiteral("80736")).toString().toStdString();
}

int32_t SDKPeregrineConnect::vendorLoginOf(int32_t own) const
{
    return m_handles.VendorOf(own);
}

// Maps the caller's zero-based channel to the device's number, analog channels first, IP channels
// after them. With 4 analog from 1 and 8 IP from 33, channel 2 gives 1 + 2 = 3, channel 5 gives 33
// + 1 = 34, and channel 12 is passed through. It locks m_loginMutex itself, so a caller already
// holding that mutex would deadlock.
int32_t SDKPeregrineConnect::deviceChannel(int32_t vendorLogin, int32_t c, int32_t withoutRecord) const
{
    std::lock_guard<std::mutex> lock(m_loginMutex);
    auto it = m_logins.find(vendorLogin);
    if (it == m_logins.end())
        return withoutRecord;
    const LoginRecord& r = it->second;
    if (c < r.analog)
        return r.startAnalog + c;
    if (c < r.analog + r.ip)
        return r.startIp + (c - r.analog);
    return c;
}

// ---- start, end ----------------------------------------------------------------------------

bool SDKPeregrineConnect::InitSDK(int32_t adapterType)
{
    return guard(false, [&] {
        const bool ok = PGN_Init() != 0;
        PGN_SetConnectTime(2000, 1);
        PGN_SetReconnect(30000, 1);
        m_adapterType = adapterType;
        return ok;
    });
}

void SDKPeregrineConnect::CleanUpSDK()
{
    qDebug("SDKPeregrineConnect::UnInitNetSDK()");
    PGN_Cleanup();
    qDebug("SDKPeregrineConnect::UnInitNetSDK()--end");
}

// The function and its user pointer change together under m_callbackMutex, and MessageHandler
// copies both under it, so a message cannot pair a new function with an old user pointer. An
// unknown kind changes nothing and still returns 0.
int32_t SDKPeregrineConnect::SetMessageCallback(int32_t kind, void* callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (kind == MSGCB_DEVICE_MESSAGE) {
        m_messageCb = reinterpret_cast<DeviceMessageCallback>(callback);
        m_messageUser = callback ? user : nullptr;
        // Removed, the library stops calling; set again, it calls again
        // (not only from the next login on).
        if (!callback)
            PGN_SetDVRMessageCallBack(nullptr, nullptr);
        else
            PGN_SetDVRMessageCallBack(&SDKPeregrineConnect::MessageHandler, this);
    } else if (kind == MSGCB_DISCONNECT) {
        m_disconnectCb = reinterpret_cast<DisconnectCallback>(callback);
        m_disconnectUser = callback ? user : nullptr;
    }
    return 0;
}

// ---- login ----------------------------------------------------------------------------------

int32_t SDKPeregrineConnect::LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                                         DeviceInfoRecord* info, int32_t mode)
{
    // The number returned stands for three things set up here: the library login, its alarm
    // channel and the LoginRecord. Failure returns 0, which lies outside the table's range of 1000
    // to 1999. Some fields of info are filled only when the device gives a usable value, so the
    // caller should pass it initialised.
    return guard<int32_t>(0, [&]() -> int32_t {
        if (!address || !*address || !user || !password || !info)
            return 0;
        // A number first: a full table must not leave a vendor login behind.
        const int32_t own = m_handles.Allocate();
        if (!own) {
            qDebug("freeport error-------------\n");
            return 0;
        }
        PGN_DEVICEINFO_V30 dev{};
        const int32_t vendor = PGN_Login_V30(address, uint16_t(port & 0xFFFF), user, password, &dev);
        if (vendor < 0) {
            const int32_t error = int32_t(PGN_GetLastError());
            adapterhelp::LogLoginFailure("Osprey: login failed, error", error,
                                         adapterhelp::WordsOf(kPeregrineErrors, error));
            m_handles.Release(own);
            return 0;
        }
        LoginRecord rec;
        // Library handles count as valid from 0 on, so -1 marks a channel without a live stream.
        std::fill(std::begin(rec.live), std::end(rec.live), -1);
        rec.address = address;
        rec.port = uint16_t(port & 0xFFFF);
        rec.analog = dev.chanNum;
        rec.ip = dev.ipChanNum;
        rec.startAnalog = dev.startChan;
        rec.startIp = dev.startDChan;
        rec.extraSession = (mode & LOGIN_EXTRA_SESSION) != 0;
        rec.own = own;
        const int32_t type = dev.devType ? dev.devType : dev.dvrType;
        info->deviceKind = DeviceKindOf(type);
        // A count of 255 in either field leaves info->channels as the caller passed it, instead of
        // being added in; the alarm counts below follow the same rule.
        if (dev.chanNum != 255 && dev.ipChanNum != 255)
            info->channels = dev.chanNum + dev.ipChanNum;
        if (dev.alarmInPortNum != 255)
            info->alarmInputs = dev.alarmInPortNum;
        if (dev.alarmOutPortNum != 255)
            info->alarmOutputs = dev.alarmOutPortNum;
        info->furtherCount = dev.audioChanNum;
        rec.alarm = PGN_SetupAlarmChan(vendor);
        {
            std::lock_guard<std::mutex> lock(m_loginMutex);
            m_logins[vendor] = rec;
        }
        // Registered at each login whether or not the caller has set a message callback;
        // MessageHandler drops messages while none is set.
        PGN_SetDVRMessageCallBack(&SDKPeregrineConnect::MessageHandler, this);
        m_handles.Bind(vendor, own);
        return own;
    });
}

bool SDKPeregrineConnect::Logout(int32_t login)
{
    // Takes the login apart in order: record, alarm channel, library login, streams, and last the
    // number itself. The record goes first so that MessageHandler no longer finds this login, by
    // user id or by address. A refusal by PGN_Logout is returned, but the clean-up is done all the
    // same.
    return guard(false, [&] {
        const int32_t vendor = vendorLoginOf(login);
        if (vendor < 0)
            return false;
        int32_t alarm = -1;
        bool had = false;
        {
            std::lock_guard<std::mutex> lock(m_loginMutex);
            auto it = m_logins.find(vendor);
            if (it != m_logins.end()) {
                alarm = it->second.alarm;
                had = true;
                m_logins.erase(it);
            }
        }
        if (had && alarm >= 0)
            PGN_CloseAlarmChan(alarm);
        const bool ok = PGN_Logout(vendor) != 0;
        // The library ends the login's streams with it: their records and
        // numbers go too.
        std::vector<int32_t> owns;
        std::vector<std::unique_ptr<PlayRecord>> plays;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            for (auto it = m_live.begin(); it != m_live.end();) {
                if (it->second->vendorLogin != vendor) {
                    ++it;
                    continue;
                }
                owns.push_back(it->second->own);
                it = m_live.erase(it);
            }
            for (auto it = m_plays.begin(); it != m_plays.end();) {
                if (it->second->vendorLogin != vendor) {
                    ++it;
                    continue;
                }
                owns.push_back(it->second->own);
                plays.push_back(std::move(it->second));
                it = m_plays.erase(it);
            }
        }
        for (auto& p : plays)
            stopPoller(*p);
        // Numbers are freed only after the pollers were told to stop; otherwise a new stream could
        // get the number an old poller is still reporting under.
        for (int32_t own : owns)
            m_handles.Release(own);
        m_handles.Release(login);
        return ok;
    });
}

// ---- device messages ------------------------------------------------------------------------

int32_t SDKPeregrineConnect::MessageHandler(int32_t command, const PGN_ALARMER* alarmer, const char* buffer,
                                            uint32_t length, void* user)
{
    // Returns 1 whatever happens, dropped messages included. A message of another kind, or one too
    // short for its struct, still goes to the matching login, as a sensor alarm with 32 zero
    // states.
    auto* self = static_cast<SDKPeregrineConnect*>(user);
    if (!self || !alarmer)
        return 1;
    char states[32] = {};
    int32_t type = DEVMSG_ALARM_SENSOR;
    if (command == PGN_COMM_ALARM && buffer && length >= sizeof(PGN_ALARMINFO)) {
        PGN_ALARMINFO a;
        std::memcpy(&a, buffer, sizeof a);
        // This form carries 16 values; the other 16 states stay 0, and a value outside 0..255
        // becomes 0 rather than wrapping.
        for (int i = 0; i < 16; ++i)
            states[i] = char(a.channel[i] >= 0 && a.channel[i] <= 255 ? a.channel[i] : 0);
        type = alarmTypeOf(a.alarmType);
    } else if (command == PGN_COMM_ALARM_V30 && buffer && length >= sizeof(PGN_ALARMINFO_V30)) {
        PGN_ALARMINFO_V30 a;
        std::memcpy(&a, buffer, sizeof a);
        std::memcpy(states, a.channel, 32);
        type = alarmTypeOf(a.alarmType);
    }
    // The login the message belongs to: the sender's own login when it is a
    // live one, else the live logins of the same address (and port), the
    // normal login before a further session. A further session's message is
    // dropped while a normal login of the same device is live: that one
    // reports the same alarm itself.
    const std::string address(alarmer->deviceIp, strnlen(alarmer->deviceIp, sizeof alarmer->deviceIp));
    int32_t own = -1;
    {
        std::lock_guard<std::mutex> lock(self->m_loginMutex);
        // A port of 0 matches any port, so a message without one is assigned by address alone.
        auto sameDevice = [&](const LoginRecord& r, const std::string& a, uint16_t port) {
            return r.address == a && (!port || r.port == port);
        };
        auto it = alarmer->userId >= 0 ? self->m_logins.find(alarmer->userId) : self->m_logins.end();
        if (it != self->m_logins.end()) {
            const LoginRecord& sender = it->second;
            own = sender.own;
            if (sender.extraSession)
                for (const auto& kv : self->m_logins)
                    if (!kv.second.extraSession && sameDevice(kv.second, sender.address, sender.port))
                        return 1;
        } else {
            // Without a known user id the first matching login is kept as a fallback. A normal
            // login met later replaces it and ends the search, so a further session is chosen only
            // when no normal login matches.
            for (const auto& kv : self->m_logins) {
                const LoginRecord& r = kv.second;
                if (!sameDevice(r, address, alarmer->linkPort))
                    continue;
                if (own < 0 || !r.extraSession)
                    own = r.own;
                if (!r.extraSession)
                    break;
            }
        }
    }
    if (own < 0)
        return 1;
    // The callback is copied and then called with no lock held, so it may call back into the
    // adapter, for instance to log out.
    DeviceMessageCallback cb;
    void* cbUser;
    {
        std::lock_guard<std::mutex> lock(self->m_callbackMutex);
        cb = self->m_messageCb;
        cbUser = self->m_messageUser;
    }
    if (cb)
        cb(own, type, states, 32, cbUser);
    return 1;
}

// ---- live video ------------------------------------------------------------------------------

void SDKPeregrineConnect::LiveDataHandler(int32_t handle, uint32_t type, const uint8_t* buffer, uint32_t size,
                                          void* user)
{
    auto* self = static_cast<SDKPeregrineConnect*>(user);
    // The shared pointer keeps the record alive for this call even if it is removed from m_live
    // meanwhile, and it lets the lock go before the caller's function runs.
    std::shared_ptr<LiveRecord> rec;
    {
        std::lock_guard<std::mutex> lock(self->m_streamMutex);
        auto it = self->m_live.find(handle);
        if (it == self->m_live.end())
            return;
        rec = it->second;
    }
    const int64_t now = steadyMs();
    // Logs at most one line a second for a stream: threads arriving together see the same old
    // time, but the exchange succeeds for one of them.
    int64_t last = rec->lastLogMs.load(std::memory_order_relaxed);
    if (now - last >= 1000 && rec->lastLogMs.compare_exchange_strong(last, now))
        qDebug("dwDataType:%u", type);
    // PeregrineNet calls nothing for a stream after its stop returns, and the
    // record is removed only then: the callback never outlives the stream.
    if (rec->cb)
        rec->cb(rec->own, int32_t(type), reinterpret_cast<const char*>(buffer), int32_t(size), rec->user);
}

int32_t SDKPeregrineConnect::StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t,
                                           StreamDataCallback cb, void* user, int32_t* error)
{
    // Opens the stream, registers it in m_handles, m_live and the login's live table, and asks for
    // data last. Failure returns 0, with the reason in error when the caller passed a pointer.
    return guard<int32_t>(0, [&]() -> int32_t {
        const int32_t vendorLogin = vendorLoginOf(login);
        if (vendorLogin < 0) {
            if (error)
                *error = LIVE_ERR_CALLBACK;
            return 0;
        }
        if (channel < 0 || channel >= MAX_CHANNELS) {
            if (error)
                *error = LIVE_ERR_OPEN_CHANNEL;
            return 0;
        }
        const int32_t own = m_handles.Allocate();
        if (!own) {
            qDebug("freeport error-------------\n");
            if (error)
                *error = LIVE_ERR_CALLBACK;
            return 0;
        }
        PGN_CLIENTINFO client{};
        client.lChannel = deviceChannel(vendorLogin, channel, channel + 1);
        client.lLinkMode = (streamType >= STREAM_SUB && streamType <= STREAM_FOURTH) ? uint32_t(PGN_LINK_SUB_STREAM) : 0u;
        const int32_t live = PGN_RealPlay(vendorLogin, &client);
        if (live < 0) {
            const uint32_t why = PGN_GetLastError();
            if (error)
                *error = why == PGN_CHANNEL_ERROR ? LIVE_ERR_OPEN_CHANNEL
                    : why == PGN_NETWORK_RECV_TIMEOUT ? LIVE_ERR_TIMEOUT : LIVE_ERR_CALLBACK;
            m_handles.Release(own);
            return 0;
        }
        auto rec = std::make_shared<LiveRecord>();
        rec->cb = cb;
        rec->user = user;
        rec->own = own;
        rec->vendorLogin = vendorLogin;
        rec->channel = channel;
        m_handles.Bind(live, own);
        {
            // The record must be in m_live before PGN_SetRealDataCallBack, because LiveDataHandler
            // throws away data whose handle it does not find.
            std::lock_guard<std::mutex> lock(m_streamMutex);
            m_live[live] = rec;
        }
        {
            // SendPtzCtrl sends its commands through this entry. A second stream on the same
            // channel replaces the first, so commands go by the one opened last.
            std::lock_guard<std::mutex> lock(m_loginMutex);
            auto it = m_logins.find(vendorLogin);
            if (it != m_logins.end())
                it->second.live[channel] = live;
        }
        // StopRealPlay undoes the registration. It starts from the own number and looks in m_live,
        // so both must be in place by now.
        if (!PGN_SetRealDataCallBack(live, &SDKPeregrineConnect::LiveDataHandler, this)) {
            StopRealPlay(own, 0, 0);
            if (error)
                *error = LIVE_ERR_CALLBACK;
            return 0;
        }
        return own;
    });
}

bool SDKPeregrineConnect::StopRealPlay(int32_t stream, int32_t, int32_t)
{
    // The library is stopped first and the record removed after it, so a refused stop leaves the
    // stream registered and the call can be repeated.
    return guard(false, [&] {
        const int32_t live = m_handles.VendorOf(stream);
        if (live < 0)
            return false;
        std::shared_ptr<LiveRecord> rec;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_live.find(live);
            if (it == m_live.end())
                return false;  // not a live stream
            rec = it->second;
        }
        if (!PGN_StopRealPlay(live))
            return false;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            m_live.erase(live);
        }
        {
            // A stopped stream steers no PTZ any more.
            std::lock_guard<std::mutex> lock(m_loginMutex);
            auto it = m_logins.find(rec->vendorLogin);
            // The entry is cleared only if it still names this stream; a newer stream on the
            // channel goes on steering.
            if (it != m_logins.end() && rec->channel >= 0 && it->second.live[rec->channel] == live)
                it->second.live[rec->channel] = -1;
        }
        m_handles.Release(stream);
        return true;
    });
}

bool SDKPeregrineConnect::MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType)
{
    return guard(false, [&] {
        const int32_t vendor = vendorLoginOf(login);
        if (vendor < 0 || channel < 0 || channel >= MAX_CHANNELS)
            return false;
        const int32_t ch = deviceChannel(vendor, channel, channel + 1);
        return (streamType == 0 || streamType == STREAM_MAIN ? PGN_MakeKeyFrame(vendor, ch)
                                                             : PGN_MakeKeyFrameSub(vendor, ch)) != 0;
    });
}

// ---- talk ----------------------------------------------------------------------------------------

int32_t SDKPeregrineConnect::StartTalk(int32_t login, const TalkAudioFormat*, TalkDataCallback cb, void* user)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        const int32_t vendor = vendorLoginOf(login);
        if (vendor < 0)
            return 0;
        // Talk handles bypass m_handles. The library's handle may be 0, which this function
        // returns for failure, so it is shifted by one: 0 becomes 1, and StopTalk and SendTalkData
        // take the one off again. INT32_MAX has no successor in an int32_t and is reported as
        // failure.
        const int32_t talk = PGN_StartVoiceCom(vendor, cb, user);
        return talk < 0 || talk == INT32_MAX ? 0 : talk + 1;
    });
}

bool SDKPeregrineConnect::StopTalk(int32_t talk, int32_t)
{
    return guard(false, [&] { return talk > 0 && PGN_StopVoiceCom(talk - 1) != 0; });
}

int32_t SDKPeregrineConnect::SendTalkData(int32_t talk, const char* data, int32_t length)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        if (talk <= 0 || !data || length <= 0)
            return 0;
        return PGN_VoiceComSendData(talk - 1, data, uint32_t(length));
    });
}

// ---- PTZ --------------------------------------------------------------------------------------------

bool SDKPeregrineConnect::SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param,
                                      void* extra, int32_t, uint8_t)
{
    return guard(false, [&] {
        qDebug("PtzCmdCtrl-----------%d", command);
        const int32_t vendor = vendorLoginOf(login);
        if (vendor < 0 || !param || channel < 0 || channel >= MAX_CHANNELS)
            return false;
        int32_t ptzHandle = -1;
        {
            // The live handle is read in a block of its own: deviceChannel locks the same mutex
            // below, so this lock must be gone by then.
            std::lock_guard<std::mutex> lock(m_loginMutex);
            auto it = m_logins.find(vendor);
            if (it == m_logins.end())
                return false;
            ptzHandle = it->second.live[channel];
        }
        // PTZ goes through the channel's live stream: none open, nothing to steer.
        if (ptzHandle < 0)
            return false;
        const int32_t deviceCh = deviceChannel(vendor, channel, -1);
        return ptzCall(ptzHandle, deviceCh, command, *param, extra);
    });
}

// Picks the library function by command group once MapPtzCommand has translated the code: movement
// with a speed, patterns, presets and cruises differ in their calls. Reading the cruises comes
// before the mapping, since it returns data through extra instead of sending a command. p is
// changed when the table fixes the stop byte.
bool SDKPeregrineConnect::ptzCall(int32_t h, int32_t deviceCh, int32_t code, PtzParam& p, void* extra)
{
    if (code == PTZ_GET_CRUISES) {
        if (!extra)
            return false;
        auto* out = static_cast<uint8_t*>(extra);
        bool last = false;
        for (int32_t r = 1; r <= 32; ++r) {
            PGN_CRUISE_RET cruise{};
            last = PGN_GetPTZCruise(h, deviceCh, r, &cruise) != 0;
            if (!last)
                continue;
            // Route r uses the 2372-byte slot r - 1, with its points from byte 12 in steps of 37:
            // the third point of route 2 starts at 2372 + 12 + 74 = 2458. A route the device does
            // not return leaves its slot as it was. The size of extra is not passed, so the caller
            // must provide room for 32 slots.
            uint8_t* entry = out + size_t(r - 1) * 2372;
            entry[9] = uint8_t(r);
            int points = 0;
            for (int i = 0; i < 32 && cruise.point[i].presetNum != 0; ++i, ++points) {
                uint8_t* pt = entry + 12 + i * 37;
                pt[1] = uint8_t(i);
                pt[2] = cruise.point[i].presetNum;
                pt[3] = cruise.point[i].speed;
                pt[4] = cruise.point[i].dwell;
            }
            entry[10] = uint8_t(points);
        }
        return last;
    }
    int32_t command = -1, stop = -1;
    if (!MapPtzCommand(code, p.route, &command, &stop) || command < 0)
        return false;
    // Two codes can share a library command and differ by the stop byte alone: PTZ_AUTO_PAN_START
    // and PTZ_AUTO_PAN_STOP both map to PGN_PAN_AUTO, with 0 and 1.
    if (stop >= 0)
        p.stop = uint8_t(stop);
    const uint8_t stopByte = p.stop;
    if ((command >= 2 && command <= 7) || (command >= 11 && command <= 29)) {
        // Halving and clamping bring the caller's speed into 1..7: 10 gives 5, 1 gives 0 and so 1,
        // 20 gives 10 and so 7.
        const int32_t speed = std::max(1, std::min(7, p.speed / 2));
        const bool ok = PGN_PTZControlWithSpeed(h, uint32_t(command), stopByte, uint32_t(speed)) != 0;
        if (!ok)
            qDebug("lError %u", PGN_GetLastError());
        return ok;
    }
    if (command >= int32_t(PGN_STA_MEM_CRUISE) && command <= int32_t(PGN_RUN_CRUISE)) {
        // A running pattern is stopped by its run command with the stop flag.
        if (command == PGN_RUN_CRUISE && stopByte == 1)
            return PGN_PTZControl(h, PGN_RUN_CRUISE, 1) != 0;
        return PGN_PTZTrack(h, uint32_t(command)) != 0;
    }
    if (command == PGN_SET_PRESET || command == PGN_CLE_PRESET || command == PGN_GOTO_PRESET)
        return PGN_PTZPreset(h, uint32_t(command), uint32_t(p.speed)) != 0;
    const uint8_t route = uint8_t(p.route);
    // The point index is sent one higher than the caller's: 0 becomes 1.
    const uint8_t point = uint8_t(p.pointIndex + 1);
    if (command == PGN_FILL_PRE_SEQ) {
        // Adding a point takes three calls. The point itself goes first, and if it is refused, no
        // dwell or speed is sent for it.
        if (!PGN_PTZCruise(h, PGN_FILL_PRE_SEQ, route, point, uint16_t(p.speed)))
            return false;
        PGN_PTZCruise(h, PGN_SET_SEQ_DWELL, route, point, uint16_t(p.dwell));
        return PGN_PTZCruise(h, PGN_SET_SEQ_SPEED, route, point, uint16_t(p.pointSpeed)) != 0;
    }
    if (command == PGN_CLE_PRE_SEQ)
        return PGN_PTZCruise(h, PGN_CLE_PRE_SEQ, route, point, uint16_t(p.speed)) != 0;
    if (command == PGN_RUN_SEQ)
        return PGN_PTZCruise(h, stopByte ? PGN_STOP_SEQ : PGN_RUN_SEQ, route, 0, 0) != 0;
    return false;
}

// ---- record search ------------------------------------------------------------------------------------

int32_t SDKPeregrineConnect::QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user)
{
    // Returns at once: 0 means the search was started, and its result arrives in the callback on
    // the worker's thread. One search runs at a time, and since done is set after the callback
    // returns, a new query made from inside the callback is refused with -1.
    return guard<int32_t>(-1, [&]() -> int32_t {
        if (!query)
            return -1;
        std::lock_guard<std::mutex> lock(m_searchMutex);
        if (m_searchJob && !m_searchJob->done)
            return -1;
        auto job = std::make_shared<SearchJob>();
        job->query = *query;
        job->cb = cb;
        job->user = user;
        // A login that does not resolve is not refused here; the worker then skips the library and
        // reports a count of -1.
        job->vendorLogin = vendorLoginOf(query->login);
        if (job->vendorLogin >= 0 && query->channel >= 0 && query->channel < MAX_CHANNELS)
            job->deviceChannel = deviceChannel(job->vendorLogin, query->channel, query->channel + 1);
        // The worker runs detached on its share of the job; done marks its end.
        std::thread worker(&SDKPeregrineConnect::SearchWorker, job);
        // The id is read before detach, which clears it. The destructor needs it to avoid waiting
        // for its own thread, and it sees the job only after m_searchJob is set under the lock.
        job->thread = worker.get_id();
        worker.detach();
        m_searchJob = job;
        return 0;
    });
}

// Works on the job alone and touches no adapter member, so it may outlast the destructor's wait. A
// count of -1 means the search could not be started, 0 that nothing was found. A search cut short
// by the stop flag, the entry limit or the time limit still delivers what it has.
void SDKPeregrineConnect::SearchWorker(std::shared_ptr<SearchJob> job)
{
    const RecordQuery& q = job->query;
    std::vector<RecordFileInfo> entries;
    int32_t count = -1;
    if (job->vendorLogin >= 0 && job->deviceChannel >= 0) {
        const PGN_TIME start = pgnTime(q.startTime), end = pgnTime(q.endTime);
        const int32_t find = PGN_FindFile(job->vendorLogin, job->deviceChannel, vendorFileType(q.recordType),
                                          &start, &end);
        if (find < 0) {
            qDebug("Osprey: record search failed, error %u", PGN_GetLastError());
        } else {
            // The caller's limit is forced into 0..100000, and at most 4096 slots are reserved up
            // front, so a large limit costs memory only when that many files turn up.
            const int32_t max = std::max(0, std::min(q.maxEntries, 100000));
            entries.reserve(size_t(std::min(max, 4096)));
            const int64_t busyUntil = steadyMs() + kBusySearchMs;
            count = 0;
            while (count < max && !job->stop) {
                PGN_FINDDATA_V30 d{};
                const int32_t r = PGN_FindNextFile_V30(find, &d);
                if (r == PGN_ISFINDING) {
                    if (steadyMs() > busyUntil)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (r != PGN_FILE_SUCCESS)
                    break;
                RecordFileInfo e;
                std::memset(&e, 0, sizeof e);
                e.deviceId = q.deviceId;
                e.pictureFlag = 0;
                e.recordType = recordTypeOf(d.fileType);
                e.channel = uint8_t(q.channel);
                e.startTime = int32_t(timeOf(d.startTime));
                e.endTime = int32_t(timeOf(d.stopTime));
                // One byte of the target is left over, so the zero from the memset ends a name
                // that fills the field.
                std::memcpy(e.fileName, d.fileName, std::min(sizeof d.fileName, sizeof e.fileName - 1));
                e.sizeKiB = int32_t(std::min<uint32_t>(d.fileSize, INT32_MAX));
                entries.push_back(e);
                ++count;
            }
            PGN_FindClose_V30(find);
        }
    }
    // With no entries the callback still gets a valid pointer, to a zeroed record. The array
    // belongs to this function, so the callback must copy what it wants to keep before it returns.
    static const RecordFileInfo none{};
    if (job->cb)
        job->cb(entries.empty() ? &none : entries.data(), count, job->user);
    job->done = true;
}

// ---- playback and download ------------------------------------------------------------------------------

void SDKPeregrineConnect::PlayDataHandler(int32_t handle, uint32_t type, const uint8_t* buffer, uint32_t size,
                                          void* user)
{
    auto* self = static_cast<SDKPeregrineConnect*>(user);
    StreamDataCallback cb = nullptr;
    void* cbUser = nullptr;
    int32_t own = 0;
    {
        // The fields are copied under the lock instead of keeping a pointer, since m_plays owns
        // the record and stopPlay may destroy it while the callback runs.
        std::lock_guard<std::mutex> lock(self->m_streamMutex);
        auto it = self->m_plays.find(handle);
        if (it == self->m_plays.end())
            return;
        cb = it->second->data;
        cbUser = it->second->user;
        own = it->second->own;
    }
    if (cb)
        cb(own, int32_t(type), reinterpret_cast<const char*>(buffer), int32_t(size), cbUser);
}

// Reports the position until the end, an error or a stop. It works on its Poll alone, so a
// detached loop can outlive its PlayRecord. The callback runs without p.mu held, so it may stop
// its own playback. A requested stop ends the loop without a closing report, unlike the other
// endings, which finish with -1.
void SDKPeregrineConnect::PollLoop(std::shared_ptr<Poll> poll)
{
    Poll& p = *poll;
    const int64_t period = p.kind == PLAY_DOWNLOAD ? kDownloadPollMs : kPlayPollMs;
    // No position in range equals -100, so the first one is reported even if it is 0.
    int32_t last = -100;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(p.mu);
            // Waiting on the condition instead of sleeping lets stopPoller wake the loop at once,
            // not after a full period.
            if (p.cv.wait_for(lock, std::chrono::milliseconds(period), [&] { return p.stop; }))
                break;
        }
        int32_t percent;
        if (p.kind == PLAY_DOWNLOAD) {
            percent = PGN_GetDownloadPos(p.vendor);
        } else {
            uint32_t out = 0;
            percent = PGN_PlayBackControl(p.vendor, PGN_PLAYGETPOS, 0, &out) ? int32_t(out) : -1;
        }
        // Out of range (a failed download, a handle the library no longer
        // knows) ends the poll as 100 does: -1, once. A download that failed
        // (beyond 100: its file was not written whole; below 0: the library
        // lost it) is broken off: -2 first.
        if (percent < 0 || percent >= 100) {
            if (percent == 100 && last != 100 && p.pos)
                p.pos(p.own, p.total, p.total, p.user);
            if (percent != 100 && p.kind == PLAY_DOWNLOAD && p.pos)
                p.pos(p.own, p.total, -2, p.user);
            if (p.pos)
                p.pos(p.own, p.total, -1, p.user);
            break;
        }
        // A download reports the percentage itself, a playback its share of the total: 25 percent
        // of 3600 is 900. The product is formed in 64 bits, as a large total times the percentage
        // would overflow 32. An unchanged percentage is not repeated.
        if (percent != last) {
            last = percent;
            if (p.pos)
                p.pos(p.own, p.total, p.kind == PLAY_DOWNLOAD ? percent : int32_t(int64_t(p.total) * percent / 100),
                      p.user);
        }
    }
    std::lock_guard<std::mutex> lock(p.mu);
    p.done = true;
    p.cv.notify_all();
}

void SDKPeregrineConnect::startPoller(PlayRecord& rec, int32_t vendor, PlayPosCallback pos, void* user)
{
    auto poll = std::make_shared<Poll>();
    poll->own = rec.own;
    poll->vendor = vendor;
    poll->kind = rec.kind;
    poll->total = rec.total;
    poll->pos = pos;
    poll->user = user;
    rec.poll = poll;
    rec.poller = std::thread(&SDKPeregrineConnect::PollLoop, poll);
}

// Ends the loop and disposes of the thread; a record that never got a poller is left alone. A
// std::thread must not be destroyed while joinable, so it is joined if the loop has ended and
// detached otherwise: after the time limit, or when this is the poller's own thread, which cannot
// join itself.
void SDKPeregrineConnect::stopPoller(PlayRecord& rec)
{
    if (!rec.poll)
        return;
    bool ended;
    {
        std::unique_lock<std::mutex> lock(rec.poll->mu);
        rec.poll->stop = true;
        rec.poll->cv.notify_all();
        // From the poller's own thread (a stop inside its callback) there is nothing to wait for.
        ended = rec.poller.get_id() != std::this_thread::get_id()
            && rec.poll->cv.wait_for(lock, std::chrono::milliseconds(kWorkerWaitMs), [&] { return rec.poll->done; });
    }
    if (rec.poller.joinable()) {
        if (ended)
            rec.poller.join();
        else
            rec.poller.detach();  // it holds its own share of the poll
    }
}

// Shared start of playback by file, playback by time and download; kind decides which arguments
// count. File playback and download need file, playback by time needs a channel in range and an
// end after the start, and a download also needs a path. The order is number, library handle,
// record, start command, poller. 0 means failure.
int32_t SDKPeregrineConnect::startPlay(int32_t login, int32_t channel, const RecordFileInfo* file, int32_t start,
                                       int32_t end, PlayPosCallback pos, StreamDataCallback data, void* user,
                                       PlayKind kind, const char* path)
{
    const int32_t vendorLogin = vendorLoginOf(login);
    if (vendorLogin < 0)
        return 0;
    if (kind != PLAY_TIME && !file)
        return 0;
    if (kind == PLAY_TIME && (channel < 0 || channel >= MAX_CHANNELS || end <= start))
        return 0;
    if (kind == PLAY_DOWNLOAD && (!path || !*path))
        return 0;
    std::string name;
    if (file)
        name.assign(file->fileName, strnlen(file->fileName, sizeof file->fileName));
    const int32_t own = m_handles.Allocate();
    if (!own) {
        qDebug("freeport error-------------\n");
        return 0;
    }
    int32_t vendor;
    if (kind == PLAY_FILE) {
        vendor = PGN_PlayBackByName(vendorLogin, name.c_str(), nullptr);
    } else if (kind == PLAY_TIME) {
        const PGN_TIME a = pgnTime(start), b = pgnTime(end);
        vendor = PGN_PlayBackByTime(vendorLogin, deviceChannel(vendorLogin, channel, channel), &a, &b, nullptr);
    } else {
        vendor = PGN_GetFileByName(vendorLogin, name.c_str(), path);
    }
    if (vendor < 0) {
        m_handles.Release(own);
        return 0;
    }
    auto rec = std::make_unique<PlayRecord>();
    rec->data = data;
    rec->user = user;
    rec->kind = kind;
    rec->own = own;
    rec->vendorLogin = vendorLogin;
    rec->start = start;
    // The total sets the unit of the reported positions: the file's sizeKiB, the span from start
    // to end, or 100 for a download, whose position is a percentage. PollLoop and SeekPlayBack
    // both compute with it.
    rec->total = kind == PLAY_FILE ? file->sizeKiB : kind == PLAY_TIME ? end - start : 100;
    // Number and record have to be in place before the start command, because data may arrive at
    // once and PlayDataHandler discards what it cannot find.
    m_handles.Bind(vendor, own);
    PlayRecord* r = rec.get();
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_plays[vendor] = std::move(rec);
    }
    bool started;
    if (kind == PLAY_DOWNLOAD) {
        started = PGN_PlayBackControl(vendor, PGN_PLAYSTART, 0, nullptr) != 0;
    } else {
        PGN_SetPlayDataCallBack_V40(vendor, &SDKPeregrineConnect::PlayDataHandler, this);
        started = PGN_PlayBackControl_V40(vendor, PGN_PLAYSTART, nullptr, 0, nullptr, nullptr) != 0;
    }
    if (!started) {
        // A playback that cannot start is stopped, not handed out.
        stopPlay(own, kind == PLAY_DOWNLOAD);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // The start command ran without the lock, so the playback may have been stopped since, and
        // its library handle may already belong to another record. The pointer comparison detects
        // that, and no poller is started then.
        auto it = m_plays.find(vendor);
        if (it == m_plays.end() || it->second.get() != r)
            return own;  // stopped meanwhile
        startPoller(*r, vendor, pos, user);
    }
    return own;
}

int32_t SDKPeregrineConnect::PlaybackByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file,
                                                  PlayPosCallback pos, StreamDataCallback data, void* user)
{
    return guard<int32_t>(0, [&] { return startPlay(login, channel, file, 0, 0, pos, data, user, PLAY_FILE, nullptr); });
}

int32_t SDKPeregrineConnect::PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                                            PlayPosCallback pos, StreamDataCallback data, void* user, int32_t)
{
    return guard<int32_t>(0, [&] { return startPlay(login, channel, nullptr, start, end, pos, data, user, PLAY_TIME, nullptr); });
}

int32_t SDKPeregrineConnect::DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file,
                                                  const char* path, PlayPosCallback progress, void* user)
{
    return guard<int32_t>(0, [&] { return startPlay(login, channel, file, 0, 0, progress, nullptr, user, PLAY_DOWNLOAD, path); });
}

bool SDKPeregrineConnect::PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t, int32_t)
{
    return guard(false, [&] {
        int32_t target = 0;
        if (!playbackspeed::TargetLevel(kind, value, &target))
            return false;
        const int32_t vendor = m_handles.VendorOf(handle);
        if (vendor < 0)
            return false;
        std::shared_ptr<Speed> speed;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_plays.find(vendor);
            if (it == m_plays.end() || it->second->kind == PLAY_DOWNLOAD)
                return false;
            // The shared pointer keeps the level and its mutex alive after m_streamMutex is
            // released, even if the playback is stopped meanwhile. speed->mu makes two callers on
            // one playback take turns.
            speed = it->second->speed;
        }
        // Each playback keeps its own level, so one playback's speed never
        // moves another's.
        std::lock_guard<std::mutex> lock(speed->mu);
        return playbackspeed::StepToward(&speed->level, target, [&](bool faster) {
            return PGN_PlayBackControl(vendor, faster ? PGN_PLAYFAST : PGN_PLAYSLOW, 0, nullptr) != 0;
        });
    });
}

bool SDKPeregrineConnect::PausePlayback(int32_t handle, int32_t, int32_t, bool pause)
{
    return guard(false, [&] {
        const int32_t vendor = m_handles.VendorOf(handle);
        if (vendor < 0)
            return false;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            // The kind is not compared, so a download can be paused too.
            if (!m_plays.count(vendor))
                return false;  // not a playback or download
        }
        return PGN_PlayBackControl_V40(vendor, pause ? PGN_PLAYPAUSE : PGN_PLAYRESTART, nullptr, 0, nullptr,
                                       nullptr) != 0;
    });
}

bool SDKPeregrineConnect::SeekPlayBack(int32_t handle, int32_t byTime, int32_t byFile, int32_t, int32_t)
{
    // The library is given a percentage, so the target is scaled by the record's total. For
    // playback by time with start 1000000 and total 3600, both the time 1000900 and the offset 900
    // give 25 percent. Targets past the end become 100.
    return guard(false, [&] {
        const int32_t vendor = m_handles.VendorOf(handle);
        if (vendor < 0)
            return false;
        int64_t value, total;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            auto it = m_plays.find(vendor);
            if (it == m_plays.end() || it->second->kind == PLAY_DOWNLOAD)
                return false;
            const PlayRecord& r = *it->second;
            total = r.total;
            if (r.kind == PLAY_TIME) {
                value = byTime;
                if (value >= r.start && r.start > 0)
                    value -= r.start;  // a time of day rather than an offset
            } else {
                value = byFile;
            }
        }
        // A file listed with size 0 has no total to divide by, and a negative target has no
        // percentage, so both are refused.
        if (total <= 0 || value < 0)
            return false;
        const uint32_t percent = uint32_t(std::min<int64_t>(100, value * 100 / total));
        return PGN_PlayBackControl(vendor, PGN_PLAYSETPOS, percent, nullptr) != 0;
    });
}

// Serves playback and download; the flag must match the record's kind, so a playback's number
// given to StopDownLoad is refused. If the library refuses to stop, record and number stay and the
// call can be repeated.
bool SDKPeregrineConnect::stopPlay(int32_t handle, bool download)
{
    const int32_t vendor = m_handles.VendorOf(handle);
    if (vendor < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        auto it = m_plays.find(vendor);
        if (it == m_plays.end() || (it->second->kind == PLAY_DOWNLOAD) != download)
            return false;
    }
    // Called without m_streamMutex: PlayDataHandler takes that mutex, so if the library waits here
    // for a running callback, holding it would block both.
    const bool ok = (download ? PGN_StopGetFile(vendor) : PGN_StopPlayBack(vendor)) != 0;
    if (!ok)
        return false;
    std::unique_ptr<PlayRecord> rec;
    {
        // The record is looked up again, because it may have gone while the lock was open, for
        // example through Logout.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        auto it = m_plays.find(vendor);
        if (it != m_plays.end()) {
            rec = std::move(it->second);
            m_plays.erase(it);
        }
    }
    if (rec)
        stopPoller(*rec);
    m_handles.Release(handle);
    return true;
}

bool SDKPeregrineConnect::StopPlayback(int32_t handle, int32_t, int32_t)
{
    return guard(false, [&] { return stopPlay(handle, false); });
}

bool SDKPeregrineConnect::StopDownLoad(int32_t handle, int32_t, int32_t)
{
    return guard(false, [&] { return stopPlay(handle, true); });
}

// ---- discovery and clock ------------------------------------------------------------------------------------

void SDKPeregrineConnect::DiscoveryHandler(const PGN_SCAN_DEVICE* d, void* user)
{
    auto* self = static_cast<SDKPeregrineConnect*>(user);
    if (!self || !d)
        return;
    std::lock_guard<std::mutex> lock(self->m_discoveryMutex);
    // Results beyond the fixed array are counted and dropped; SearchDevice logs their number.
    if (self->m_discoveryCount >= MAX_DISCOVERY) {
        ++self->m_discoveryDropped;
        return;
    }
    SearchResultRecord& r = self->m_discovery[size_t(self->m_discoveryCount++)];
    std::memset(&r, 0, sizeof r);
    // The library's texts may fill their fields without a NUL, so each goes through this buffer,
    // which adds one. It has to be longer than the longest of the fields copied into it.
    char text[64];
    std::memcpy(text, d->deviceDescription, sizeof d->deviceDescription);
    text[sizeof d->deviceDescription] = 0;
    adapterhelp::CopyField(r.name, sizeof r.name, text);
    std::memcpy(text, d->ipv4Address, sizeof d->ipv4Address);
    text[sizeof d->ipv4Address] = 0;
    adapterhelp::CopyField(r.address, sizeof r.address, text);
    adapterhelp::CopyField(r.user, sizeof r.user, "admin");
    adapterhelp::CopyField(r.password, sizeof r.password, self->m_discoveryPassword.c_str());
    r.port = d->port;
    std::memcpy(text, d->macAddress, sizeof d->macAddress);
    text[sizeof d->macAddress] = 0;
    adapterhelp::CopyField(r.mac, sizeof r.mac, text);
    r.deviceKind = DeviceKindOf(d->devType);
    r.adapterType = self->m_adapterType;
}

bool SDKPeregrineConnect::SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs)
{
    // Blocks the caller for the whole search time, limited to 60 seconds. out needs room for
    // MAX_DISCOVERY records, since count is an output and gives no size. What was found is copied
    // out even when PGS_Stop reports failure.
    return guard(false, [&] {
        if (!out || !count)
            return false;
        // m_discoveryCall admits one search at a time because the result array is shared.
        // m_discoveryMutex is held for short stretches only, as DiscoveryHandler needs it while
        // this thread sleeps.
        std::lock_guard<std::mutex> call(m_discoveryCall);
        const std::string password = DiscoveryPassword();
        {
            std::lock_guard<std::mutex> lock(m_discoveryMutex);
            m_discoveryPassword = password;
            m_discoveryCount = 0;
            m_discoveryDropped = 0;
            std::memset(m_discovery.data(), 0, m_discovery.size() * sizeof(SearchResultRecord));
        }
        PGS_Start_V30(&SDKPeregrineConnect::DiscoveryHandler, 1, this);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, std::min(searchMs, 60000))));
        const bool ok = PGS_Stop() != 0;
        std::lock_guard<std::mutex> lock(m_discoveryMutex);
        const int32_t n = std::min<int32_t>(m_discoveryCount, MAX_DISCOVERY);
        std::memcpy(out, m_discovery.data(), size_t(n) * sizeof(SearchResultRecord));
        *count = n;
        if (m_discoveryDropped)
            qDebug("Osprey: %d devices past %d dropped", m_discoveryDropped, int(MAX_DISCOVERY));
        return ok;
    });
}

bool SDKPeregrineConnect::SynDeviceTime(int32_t login)
{
    return guard(false, [&] {
        const int32_t vendor = vendorLoginOf(login);
        if (vendor < 0)
            return false;
        // The host's current time goes through the same conversion as search and playback times,
        // so the device's clock and those times follow one rule.
        const PGN_TIME now = pgnTime(int64_t(time(nullptr)));
        return PGN_SetDVRConfig(vendor, PGN_SET_TIMECFG, 0, &now, uint32_t(sizeof now)) != 0;
    });
}
