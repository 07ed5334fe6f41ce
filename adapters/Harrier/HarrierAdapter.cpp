#include "adapters/common/AdapterSkeleton.h"
#include "adapters/Harrier/HarrierAdapter.h"

#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/LoginFailure.h"
#include "standins/player/StreamFrameHeader.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>

namespace {

// Nothing thrown inside the adapter leaves an operation.
template <class R, class F>
R guard(R onError, F f)
{
    return adapterguard::Operation("Harrier", onError, f);
}

std::string fieldText(const char* field, size_t n)
{
    return std::string(field, strnlen(field, n));
}

void copyText(char* field, size_t n, const char* text, size_t textMax)
{
    std::memset(field, 0, n);
    std::memcpy(field, text, std::min(n - 1, strnlen(text, textMax)));
}

// The frame's time as the framing packs it: local date and time.
uint32_t packedLocalTime(int64_t t)
{
    const time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return streamframe::packTime(streamframe::PackedTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                                         tm.tm_min, tm.tm_sec});
}

const char kEmpty[] = "";

// What Skylark's results mean, for the log.
const adapterhelp::CodeWords kSkylarkErrors[] = {
    {SKY_OK, "no error"},
    {SKY_ERR_PARAMETER, "bad argument"},
    {SKY_ERR_HANDLE, "unknown handle"},
    {SKY_ERR_CONNECT, "no connection to the address"},
    {SKY_ERR_PASSWORD, "user name or password refused"},
    {SKY_ERR_TIMEOUT, "no answer in time"},
    {SKY_ERR_DEVICE, "the device refused, or its answer does not read"},
    {SKY_ERR_STATE, "the library not ready for the call"},
    {SKY_ERR_EXISTS, "already there"},
};

} // namespace

SDKSkylarkConnect::SDKSkylarkConnect()
{
    m_adapterType = 4;
    m_discovery.resize(MAX_DISCOVERY);
}

SDKSkylarkConnect::~SDKSkylarkConnect()
{
    std::shared_ptr<SearchJob> job;
    {
        std::lock_guard<std::mutex> lock(m_searchMutex);
        job = m_searchJob;
    }
    if (job && job->thread != std::this_thread::get_id())
        for (int i = 0; i < 500 && !job->done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& r : m_streams.TakeAll())
        r->gate.CloseAndWait(STOP_WAIT_MS);
    releaseCentre();
}

// ---- helpers ----------------------------------------------------------------------------

std::string SDKSkylarkConnect::DiscoveryPassword()
{
    Dl_info info{};
    QString config;
    if (dladdr(reinterpret_cast<void*>(&SDKSkylarkConnect::FrameHeader), &info) && info.dli_fname) {
        // bin/SDK/Harrier/libHarrier.so -> bin/../User/Config.ini
        const QString bin = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + "/../..";
        config = bin + "/../User/Config.ini";
    }
    if (config.isEmpty() || !QFileInfo::exists(config))
        return "80736";
    QSettings s(config, QSettings::IniFormat);
    return s.value(QStringLiteral("Harrier/DiscoveryPassword"), QStringLiteral("80736")).toString().toStdString();
}

int32_t SDKSkylarkConnect::FrameHeader(const SKY_FRAME& f, uint8_t* out)
{
    if (f.mediaKind != SKY_MEDIA_VIDEO || f.payloadLength < 0)
        return 0;
    if (f.frameKind == SKY_FRAME_KEY) {
        const int w = std::max(0, std::min(f.width, 8191)), h = std::max(0, std::min(f.height, 8191));
        streamframe::writeKeyHeader(out, w, h, f.frameRate, packedLocalTime(f.time), uint32_t(f.payloadLength));
        return int32_t(streamframe::KEY_HEADER_SIZE);
    }
    if (f.frameKind == SKY_FRAME_OTHER) {
        streamframe::writeVideoHeader(out, uint32_t(f.payloadLength));
        return int32_t(streamframe::VIDEO_HEADER_SIZE);
    }
    return 0;
}

int32_t SDKSkylarkConnect::loginOfAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    int32_t best = 0;
    bool bestExtra = true;
    for (const auto& kv : m_devices) {
        if (fieldText(kv.second.login.address, sizeof kv.second.login.address) != address)
            continue;
        if (!best || (bestExtra && !kv.second.extraSession)) {
            best = kv.first;
            bestExtra = kv.second.extraSession;
        }
    }
    return best;
}

int32_t SDKSkylarkConnect::centre()
{
    std::lock_guard<std::mutex> lock(m_centreMutex);
    return m_centre;
}

void SDKSkylarkConnect::releaseCentre()
{
    int32_t c;
    {
        std::lock_guard<std::mutex> lock(m_centreMutex);
        c = m_centre;
        m_centre = 0;
    }
    if (c)
        SDK_AlarmCenter_Release(c);
}

bool SDKSkylarkConnect::setCentreCallbacks(int32_t c)
{
    return SDK_AlarmCenter_SetAlarmCallback(c, &SDKSkylarkConnect::AlarmHandler, this) == 0
        && SDK_AlarmCenter_SetMessageCallback(c, &SDKSkylarkConnect::CentreMessageHandler, this) == 0;
}

// ---- start, end ----------------------------------------------------------------------------

bool SDKSkylarkConnect::InitSDK(int32_t adapterType)
{
    return guard(false, [&] {
        const int32_t init = SDK_Init();
        int32_t centreInit = -1;
        if (init == 0) {
            // A centre of an earlier start is given back before a new one is made.
            releaseCentre();
            int32_t c = 0;
            centreInit = SDK_AlarmCenter_Init(&c);
            if (!c) {
                qDebug("Harrier: no alarm-centre handle");
            } else {
                if (!setCentreCallbacks(c)) {
                    SDK_AlarmCenter_Release(c);
                    qDebug("Start alarm center Failed!");
                    return false;
                }
                if (SDK_AlarmCenter_Open(c) != 0) {
                    // Released first, then made again.
                    SDK_AlarmCenter_Release(c);
                    c = 0;
                    centreInit = SDK_AlarmCenter_Init(&c);
                    if (c)
                        setCentreCallbacks(c);
                    qDebug("Harrier: the alarm centre did not open");
                }
                std::lock_guard<std::mutex> lock(m_centreMutex);
                m_centre = c;
            }
        }
        m_adapterType = adapterType;
        return init == 0 && centreInit == 0;
    });
}

void SDKSkylarkConnect::CleanUpSDK()
{
    guard(0, [&] {
        qDebug("SDKPeregrineConnect::UnInitNetSDK()");
        SDK_UnInit();
        releaseCentre();
        qDebug("SDKPeregrineConnect::UnInitNetSDK()--end");
        return 0;
    });
}

int32_t SDKSkylarkConnect::SetMessageCallback(int32_t kind, void* callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (kind == MSGCB_DEVICE_MESSAGE) {
        m_messageCb = reinterpret_cast<DeviceMessageCallback>(callback);
        m_messageUser = callback ? user : nullptr;
    } else if (kind == MSGCB_DISCONNECT) {
        m_disconnectCb = reinterpret_cast<DisconnectCallback>(callback);
        m_disconnectUser = callback ? user : nullptr;
    }
    return 0;
}

// ---- login ----------------------------------------------------------------------------------

int32_t SDKSkylarkConnect::LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                                       DeviceInfoRecord* info, int32_t mode)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        if (!address || !*address || !user || !password || !info)
            return 0;
        SDK_Init();
        DeviceRecord rec;
        std::memset(&rec.login, 0, sizeof rec.login);
        copyText(rec.login.address, 50, address, 49);
        rec.login.port = uint16_t(port & 0xFFFF);
        rec.login.mode = 1;
        copyText(rec.login.user, sizeof rec.login.user, user, 32);
        copyText(rec.login.password, sizeof rec.login.password, password, 20);
        rec.login.transport = 1;
        rec.extraSession = (mode & LOGIN_EXTRA_SESSION) != 0;
        const std::string key = fieldText(rec.login.address, sizeof rec.login.address);
        // The alarm centre has the camera once, whatever the number of its logins.
        const int32_t c = centre();
        bool added = false;
        if (c && !loginOfAddress(key)) {
            added = SDK_AlarmCenter_AddDevice(c, &rec.login) == 0;
            if (added)
                qDebug("Harrier: %s added to the alarm centre", key.c_str());
        }
        int32_t h = 0;
        const int32_t rc = SDK_Login(&h, &rec.login, 5000);
        if (rc != 0 || h <= 0) {
            adapterhelp::LogLoginFailure("Harrier: login failed, error", rc, adapterhelp::WordsOf(kSkylarkErrors, rc));
            // A failed login leaves nothing behind in the alarm centre.
            if (added && !loginOfAddress(key))
                SDK_AlarmCenter_RemoveDevice(c, &rec.login);
            return 0;
        }
        info->channels = 1;
        info->deviceKind = 2;
        info->furtherCount = 1;
        {
            std::lock_guard<std::mutex> lock(m_deviceMutex);
            m_devices[h] = rec;
        }
        {
            std::lock_guard<std::mutex> lock(m_onlineMutex);
            m_online[key] = 1;
        }
        return h;
    });
}

bool SDKSkylarkConnect::Logout(int32_t login)
{
    return guard(false, [&] {
        const bool ok = SDK_Logout(login) == 0;
        DeviceRecord rec;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(m_deviceMutex);
            auto it = m_devices.find(login);
            if (it != m_devices.end()) {
                rec = it->second;
                found = true;
                m_devices.erase(it);
            }
        }
        if (!found)
            return ok;
        const std::string key = fieldText(rec.login.address, sizeof rec.login.address);
        const bool last = loginOfAddress(key) == 0;
        if (last) {
            if (const int32_t c = centre())
                SDK_AlarmCenter_RemoveDevice(c, &rec.login);
            std::lock_guard<std::mutex> lock(m_onlineMutex);
            m_online.erase(key);
        }
        if (rec.ptz)
            SDK_PTZController_ClosePTZ(rec.ptz);
        return ok;
    });
}

// ---- live video ------------------------------------------------------------------------------

void SDKSkylarkConnect::wrapFrame(StreamRecord& rec, const SKY_FRAME* frame)
{
    if (!rec.cb || !frame)
        return;
    if (!rec.started) {
        if (frame->mediaKind != SKY_MEDIA_VIDEO || frame->frameKind != SKY_FRAME_KEY)
            return;  // nothing before the first key frame
        rec.started = true;
    }
    if (frame->mediaKind != SKY_MEDIA_VIDEO || !frame->payload || frame->payloadLength < 0)
        return;
    uint8_t header[streamframe::KEY_HEADER_SIZE];
    const int32_t n = FrameHeader(*frame, header);
    if (!n)
        return;
    const char* payload = reinterpret_cast<const char*>(frame->payload);
    rec.cb(rec.controller, frame->frameKind == SKY_FRAME_KEY ? 1 : 3, reinterpret_cast<const char*>(header), n,
           rec.user);
    rec.cb(rec.controller, 3, payload, frame->payloadLength, rec.user);
}

void SDKSkylarkConnect::DataHandler(int32_t controller, const SKY_FRAME* frame, void* user)
{
    try {
        auto* self = static_cast<SDKSkylarkConnect*>(user);
        if (!self)
            return;
        // The record is held, not the table: a stop waits for this call to end.
        CEnteredRecord<StreamRecord> rec(self->m_streams, controller);
        if (rec)
            self->wrapFrame(*rec.operator->(), frame);
    } catch (...) {
        // nothing thrown goes back into the device library
    }
}

int32_t SDKSkylarkConnect::StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t,
                                         StreamDataCallback cb, void* user, int32_t*)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        int32_t ctl = 0;
        if (SDK_VideoController_Open(login, channel + 1, streamType, 1, &ctl) != 0 || ctl <= 0)
            return 0;
        auto rec = std::make_shared<StreamRecord>();
        rec->cb = cb;
        rec->user = user;
        rec->controller = ctl;
        // In the table before the first frame can come.
        m_streams.Insert(ctl, rec);
        if (SDK_VideoController_SetAVDataCallback(ctl, &SDKSkylarkConnect::DataHandler, this) != 0
            || SDK_VideoController_StartVideo(ctl) != 0) {
            // Nothing of a failed start stays open.
            SDK_VideoController_Close(ctl);
            if (auto r = m_streams.Take(ctl))
                r->gate.CloseAndWait(STOP_WAIT_MS);
            return 0;
        }
        SDK_VideoController_Ctrl(ctl, SKY_VIDEO_KEY_FRAME);
        return ctl;
    });
}

bool SDKSkylarkConnect::StopRealPlay(int32_t stream, int32_t, int32_t)
{
    return guard(false, [&] {
        if (stream == 0)
            return false;
        const bool stopped = SDK_VideoController_StopVideo(stream) == 0;
        const bool closed = SDK_VideoController_Close(stream) == 0;
        if (auto r = m_streams.Take(stream))
            if (!r->gate.CloseAndWait(STOP_WAIT_MS))
                qDebug("Harrier: a callback of a stopped stream still runs");
        return stopped && closed;
    });
}

// ---- PTZ ------------------------------------------------------------------------------------

bool SDKSkylarkConnect::SendPtzCtrl(int32_t login, int32_t, int32_t code, PtzParam* param, void*, int32_t, uint8_t)
{
    return guard(false, [&] {
        if (!param)
            return false;
        const int32_t speed = param->route;  // moves repeat the speed in the first word
        int32_t h = 0;
        {
            std::lock_guard<std::mutex> lock(m_deviceMutex);
            auto it = m_devices.find(login);
            if (it == m_devices.end())
                return false;
            h = it->second.ptz;
        }
        if (param->stop) {
            // A release stops what the open controller runs; without one there is nothing to stop.
            if (!h)
                return false;
            if (SDK_PTZController_Ctrl(h, SKY_PTZ_STOP, 0, kEmpty) != 0)
                SDK_PTZController_Ctrl(h, SKY_PTZ_STOP, 0, kEmpty);
            param->stop = 0;
            return true;
        }
        int32_t command, value = 0;
        int32_t vector[3] = {0, 0, 0};
        const void* pointer = kEmpty;
        switch (code) {
        case PTZ_UP: case PTZ_DOWN:
            command = SKY_PTZ_MOVE;
            vector[1] = code == PTZ_UP ? speed : -speed;
            pointer = vector;
            break;
        case PTZ_LEFT: case PTZ_RIGHT:
            command = SKY_PTZ_MOVE;
            vector[0] = code == PTZ_LEFT ? -speed : speed;
            pointer = vector;
            break;
        case PTZ_ZOOM_IN: command = SKY_PTZ_ZOOM; value = speed; break;
        case PTZ_ZOOM_OUT: command = SKY_PTZ_ZOOM; value = -speed; break;
        case PTZ_FOCUS_NEAR: command = SKY_PTZ_FOCUS_NEAR; break;
        case PTZ_FOCUS_FAR: command = SKY_PTZ_FOCUS_FAR; break;
        case PTZ_IRIS_OPEN: command = SKY_PTZ_IRIS_OPEN; break;
        case PTZ_IRIS_CLOSE: command = SKY_PTZ_IRIS_CLOSE; break;
        default: return false;
        }
        if (!h) {
            if (SDK_PTZController_OpenPTZ(login, 1, &h) != 0 || h <= 0)
                return false;
            std::lock_guard<std::mutex> lock(m_deviceMutex);
            auto it = m_devices.find(login);
            if (it == m_devices.end() || it->second.ptz) {
                // Logged out meanwhile, or another command opened one first.
                const int32_t mine = h;
                h = it == m_devices.end() ? 0 : it->second.ptz;
                SDK_PTZController_ClosePTZ(mine);
                if (!h)
                    return false;
            } else {
                it->second.ptz = h;
            }
        }
        return SDK_PTZController_Ctrl(h, command, value, pointer) == 0;
    });
}

// ---- alarms -----------------------------------------------------------------------------------

void SDKSkylarkConnect::AlarmHandler(int32_t, const SKY_ALARM* alarm, void* user)
{
    auto* self = static_cast<SDKSkylarkConnect*>(user);
    if (!self || !alarm)
        return;
    guard(0, [&] {
        qDebug("This is Alarm Call Back String!\n%d", alarm->state);
        DeviceMessageCallback cb;
        void* cbUser;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            cb = self->m_messageCb;
            cbUser = self->m_messageUser;
        }
        if (!cb)
            return 0;
        int32_t type, array;
        if (alarm->kind == SKY_ALARM_INPUT) {
            type = DEVMSG_ALARM_SENSOR;
            array = 1;
        } else if (alarm->kind == SKY_ALARM_MOTION) {
            type = DEVMSG_MOTION;
            array = 0;
        } else {
            return 0;
        }
        const std::string address = fieldText(alarm->address, sizeof alarm->address);
        char states[32];
        {
            std::lock_guard<std::mutex> lock(self->m_alarmMutex);
            auto it = self->m_alarmStates.find(address);
            if (it == self->m_alarmStates.end()) {
                StateBlock zero;
                zero.fill(0);
                it = self->m_alarmStates.emplace(address, zero).first;
            }
            it->second[size_t(array * 32)] = alarm->state == 1 ? 1 : 0;
            std::memcpy(states, it->second.data() + array * 32, sizeof states);
        }
        const int32_t login = self->loginOfAddress(address);
        if (login)
            cb(login, type, states, int32_t(sizeof states), cbUser);
        return 0;
    });
}

void SDKSkylarkConnect::CentreMessageHandler(int32_t, const char* address, const char* id, int32_t messageId,
                                             void* user)
{
    auto* self = static_cast<SDKSkylarkConnect*>(user);
    if (!self)
        return;
    guard(0, [&] {
        char line[256];
        std::snprintf(line, sizeof line, "IP = %s   ID = %s   MessageID = %d  \n", address ? address : "",
                      id ? id : "", messageId);
        qDebug("%s", line);
        if (messageId != SKY_MSG_OFFLINE || !address)
            return 0;
        const std::string key = fieldText(address, 50);
        {
            std::lock_guard<std::mutex> lock(self->m_onlineMutex);
            auto it = self->m_online.find(key);
            if (it == self->m_online.end() || it->second != 1)
                return 0;  // not a live device, or reported already
            it->second = 0;
        }
        const int32_t login = self->loginOfAddress(key);
        DisconnectCallback cb;
        void* cbUser;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            cb = self->m_disconnectCb;
            cbUser = self->m_disconnectUser;
        }
        if (cb && login)
            cb(login, key.c_str(), 0, cbUser);
        return 0;
    });
}

// ---- record search ------------------------------------------------------------------------------

int32_t SDKSkylarkConnect::QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user)
{
    return guard<int32_t>(-1, [&]() -> int32_t {
        if (!query)
            return -1;
        std::lock_guard<std::mutex> lock(m_searchMutex);
        if (m_searchJob && !m_searchJob->done)
            return -1;
        auto job = std::make_shared<SearchJob>();
        job->cb = cb;
        job->user = user;
        // The cameras keep no recordings this adapter can reach: the search
        // fails, through the callback as every search ends.
        std::thread worker([job] {
            static const RecordFileInfo none{};
            if (job->cb)
                job->cb(&none, -1, job->user);
            job->done = true;
        });
        job->thread = worker.get_id();
        worker.detach();
        m_searchJob = job;
        return 0;
    });
}

// ---- LAN search ------------------------------------------------------------------------------------

void SDKSkylarkConnect::DeviceHandler(int32_t, const SKY_DISCOVERED* d, void* user)
{
    try {
        auto* self = static_cast<SDKSkylarkConnect*>(user);
        if (!self || !d)
            return;
        std::lock_guard<std::mutex> lock(self->m_discoveryMutex);
        if (self->m_discoveryCount >= MAX_DISCOVERY)
            return;
        SearchResultRecord& r = self->m_discovery[size_t(self->m_discoveryCount)];
        r.deviceKind = 2;
        r.adapterType = self->m_adapterType;
        r.port = d->port;
        copyText(r.name, 33, d->name, sizeof d->name);
        copyText(r.address, sizeof r.address, d->address, sizeof d->address);
        copyText(r.mac, 21, d->mac, sizeof d->mac);
        adapterhelp::CopyField(r.user, sizeof r.user, "admin");
        adapterhelp::CopyField(r.password, sizeof r.password, self->m_discoveryPassword.c_str());
        ++self->m_discoveryCount;
    } catch (...) {
        // nothing thrown goes back into the device library
    }
}

bool SDKSkylarkConnect::SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs)
{
    return guard(false, [&] {
        if (!out || !count)
            return false;
        std::lock_guard<std::mutex> call(m_discoveryCall);
        const std::string password = DiscoveryPassword();
        {
            // Every search starts from an empty table.
            std::lock_guard<std::mutex> lock(m_discoveryMutex);
            m_discoveryCount = 0;
            m_discoveryPassword = password;
            std::memset(m_discovery.data(), 0, m_discovery.size() * sizeof(SearchResultRecord));
        }
        SKY_MCAST_GROUP group{};
        copyText(group.address, sizeof group.address, "234.5.6.7", 10);
        group.port = 31001;
        group.enable = 1;
        const SKY_DISCOVERY_PARAM param{2, 1, 5};
        int32_t d = 0;
        bool ok = SDK_Discovery_Init(&d, &group, &param, 1, 10) == 0 && d > 0;
        if (ok) {
            SDK_Discovery_SetDeviceCallback(d, &SDKSkylarkConnect::DeviceHandler, this);
            const int32_t rc = SDK_Discovery_Start(d);
            if (rc != 0) {
                std::printf("============StartError=============%d======\n", rc);
                std::fflush(stdout);
                ok = false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, std::min(searchMs, 60000))));
        if (d > 0)
            SDK_Discovery_Stop(d);
        std::lock_guard<std::mutex> lock(m_discoveryMutex);
        const int32_t n = std::min<int32_t>(m_discoveryCount, MAX_DISCOVERY);
        std::memcpy(out, m_discovery.data(), size_t(n) * sizeof(SearchResultRecord));
        *count = n;
        return ok;
    });
}
