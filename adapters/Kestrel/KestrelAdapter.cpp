#include "adapters/common/AdapterSkeleton.h"
#include "adapters/Kestrel/KestrelAdapter.h"

#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/DownloadWriter.h"
#include "adapters/common/LoginFailure.h"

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

// Nothing thrown inside the adapter leaves an operation.
template <class R, class F>
R guard(R onError, F f)
{
    return adapterguard::Operation("Kestrel", onError, f);
}

HRN_TIME heronTime(int64_t t)
{
    const adapterhelp::DateTimeA a = adapterhelp::TimeToRecordA(t);
    return HRN_TIME{a.year, a.month, a.day, a.hour, a.minute, a.second};
}

int64_t timeOf(const HRN_TIME& t)
{
    return adapterhelp::RecordToTime(adapterhelp::DateTimeA{t.year, t.month, t.day, t.hour, t.minute, t.second});
}

// Interface PTZ code -> heronnet PTZ command.
const struct {
    int32_t code;
    int32_t command;
} kPtzRows[] = {
    {PTZ_UP, 0}, {PTZ_DOWN, 1}, {PTZ_LEFT, 2}, {PTZ_RIGHT, 3}, {PTZ_ZOOM_IN, 4}, {PTZ_ZOOM_OUT, 5},
    {PTZ_FOCUS_NEAR, 6}, {PTZ_FOCUS_FAR, 7}, {PTZ_IRIS_OPEN, 8}, {PTZ_IRIS_CLOSE, 9},
    {PTZ_GOTO_PRESET, 10}, {PTZ_SET_PRESET, 11}, {PTZ_CLEAR_PRESET, 12}, {PTZ_RUN_CRUISE, 13}, {PTZ_LAMP, 14},
    {PTZ_UP_LEFT, 32}, {PTZ_UP_RIGHT, 33}, {PTZ_DOWN_LEFT, 34}, {PTZ_DOWN_RIGHT, 35},
    {PTZ_ADD_CRUISE_POINT, 36}, {PTZ_DEL_CRUISE_POINT, 37}, {PTZ_CLEAR_CRUISE, 38},
    {PTZ_AUTO_PAN_START, 39}, {PTZ_AUTO_PAN_STOP, 40}, {PTZ_SET_LEFT_LIMIT, 41}, {PTZ_SET_RIGHT_LIMIT, 42},
    {PTZ_LINE_SCAN_START, 43}, {PTZ_LINE_SCAN_STOP, 44}, {PTZ_PATTERN_RECORD_START, 45},
    {PTZ_PATTERN_RECORD_STOP, 46}, {PTZ_PATTERN_RUN, 47}, {PTZ_PATTERN_STOP, 48},
};

// The heronnet IO type of an interface IO type, 0 for none.
int32_t vendorIoType(int32_t type)
{
    switch (type) {
    case IO_ALARM_INPUT: return HRN_IO_ALARM_INPUT;
    case IO_ALARM_OUTPUT: return HRN_IO_ALARM_OUTPUT;
    case IO_DECODER_ALARM_OUTPUT: return HRN_IO_DECODER_OUTPUT;
    case IO_ALARM_TRIGGER_MODE: return HRN_IO_TRIGGER_MODE;
    default: return 0;
    }
}

int32_t messageTypeOf(int32_t command)
{
    switch (command) {
    case HRN_MSG_ALARM_INPUT: return DEVMSG_ALARM_SENSOR;
    case HRN_MSG_MOTION: return DEVMSG_MOTION;
    case HRN_MSG_VIDEO_LOST: return DEVMSG_VIDEO_LOST;
    case HRN_MSG_TAMPERING: return DEVMSG_SHELTER;
    case HRN_MSG_DISK_FULL: return DEVMSG_DISK_FULL;
    case HRN_MSG_DISK_ERROR: return DEVMSG_DISK_ERROR;
    default: return -1;
    }
}

// A heronnet text field (which may lack its NUL) as a NUL-terminated text.
std::string fieldText(const char* field, size_t n)
{
    return std::string(field, strnlen(field, n));
}

const int32_t kNetBlock = int32_t(sizeof(HRN_NETCFG));
const int32_t kChannelRecord = int32_t(sizeof(HRN_CHANNELCFG));

// What heronnet's last errors mean, for the log.
const adapterhelp::CodeWords kHeronErrors[] = {
    {HRN_ERR_NONE, "no error"},
    {HRN_ERR_NOT_INIT, "the library not started"},
    {HRN_ERR_PASSWORD, "user name or password refused"},
    {HRN_ERR_CONNECT, "no connection to the address"},
    {HRN_ERR_TIMEOUT, "no answer in time"},
    {HRN_ERR_SEND, "the connection to the device broke"},
    {HRN_ERR_PARAMETER, "bad argument"},
    {HRN_ERR_HANDLE, "unknown handle"},
    {HRN_ERR_CHANNEL, "no such channel"},
    {HRN_ERR_NOT_FOUND, "not found"},
    {HRN_ERR_NOT_SUPPORTED, "not supported by the device"},
    {HRN_ERR_FILE, "the file cannot be written"},
    {HRN_ERR_DEVICE, "the device refused, or its answer does not read"},
};

} // namespace

SDKHeronConnect::StreamRecord::~StreamRecord() = default;

SDKHeronConnect::SDKHeronConnect()
{
    m_adapterType = 3;
    m_ordinal = &heronnet_Ordinal;
    m_discovery.resize(MAX_DISCOVERY);
}

SDKHeronConnect::~SDKHeronConnect()
{
    std::shared_ptr<SearchJob> job;
    {
        std::lock_guard<std::mutex> lock(m_searchMutex);
        job = m_searchJob;
    }
    // The worker shares only its job and the vendor functions: a bounded
    // wait for it (never from its own callback).
    if (job && job->thread != std::this_thread::get_id())
        for (int i = 0; i < 1000 && !job->done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& r : m_streams.TakeAll())
        endStream(r);
}

// ---- helpers ----------------------------------------------------------------------------

bool SDKHeronConnect::MapPtzCommand(int32_t code, int32_t* command)
{
    for (const auto& r : kPtzRows)
        if (r.code == code) {
            *command = r.command;
            return true;
        }
    return false;
}

int32_t SDKHeronConnect::DeviceKindOf(int32_t t)
{
    switch (t) {
    case 3: case 21: case 22: case 23: case 24: case 26: return 6;
    case 20: return 2;
    case 28: return 5;
    case 31: return 4;
    default: return 1;
    }
}

int32_t SDKHeronConnect::DeviceKindOfText(const char* text)
{
    if (!text)
        return 1;
    if (std::strstr(text, "IP"))
        return 2;
    if (std::strstr(text, "MIX") || std::strstr(text, "HVR"))
        return 5;
    if (std::strstr(text, "NVS") || std::strstr(text, "NVR"))
        return 4;
    return 1;
}

std::string SDKHeronConnect::DiscoveryPassword()
{
    Dl_info info{};
    QString config;
    if (dladdr(reinterpret_cast<void*>(&SDKHeronConnect::DeviceKindOf), &info) && info.dli_fname) {
        // bin/SDK/Kestrel/libKestrel.so -> bin/../User/Config.ini
        const QString bin = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + "/../..";
        config = bin + "/../User/Config.ini";
    }
    if (config.isEmpty() || !QFileInfo::exists(config))
        return "pelxo";
    QSettings s(config, QSettings::IniFormat);
    return s.value(QStringLiteral("Kestrel/DiscoveryPassword"), QStringLiteral("pelxo")).toString().toStdString();
}

void SDKHeronConnect::fillRecordFile(const RecordFileInfo& in, HRN_RECORDFILE* out)
{
    std::memset(out, 0, sizeof *out);
    out->channel = in.channel;
    std::memcpy(out->fileName, in.fileName, std::min(sizeof out->fileName - 1, strnlen(in.fileName, sizeof in.fileName)));
    out->size = uint32_t(std::max(0, in.sizeKiB));
    out->start = heronTime(in.startTime);
    out->end = heronTime(in.endTime);
    out->drive = in.vendor[0];
    out->startCluster = in.vendor[1];
    out->hint = uint8_t(in.vendor[3] & 0xFF);
}

// ---- start, end ----------------------------------------------------------------------------

bool SDKHeronConnect::InitSDK(int32_t adapterType)
{
    return guard(false, [&] {
        // Found devices carry the number the catalogue gives this adapter.
        m_adapterType = adapterType;
        auto init = fn<HRN_FnInit>(HRN_ORD_INIT);
        if (!init)
            return false;
        const int32_t r = init(&SDKHeronConnect::DisconnectHandler, this);
        if (r > 0) {
            if (auto msg = fn<HRN_FnSetMessageHandler>(HRN_ORD_SET_MESSAGE_HANDLER))
                msg(&SDKHeronConnect::MessageHandler, this);
            HRN_NETPARAM p{};
            p.connectWaitMs = 5000;
            p.retryIntervalMs = 1000;
            p.connectTries = 1;
            p.answerWaitMs = 3000;
            p.keepAliveMs = 1000;
            if (auto param = fn<HRN_FnSetNetParam>(HRN_ORD_SET_NET_PARAM))
                param(&p);
        }
        return r != 0;
    });
}

void SDKHeronConnect::CleanUpSDK()
{
    guard(0, [&] {
        if (auto cleanup = fn<HRN_FnCleanup>(HRN_ORD_CLEANUP))
            cleanup();
        return 0;
    });
}

int32_t SDKHeronConnect::SetMessageCallback(int32_t kind, void* callback, void* user)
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

bool SDKHeronConnect::InitP2PServerAddress(const char*, int32_t, const char*, const char*, int32_t)
{
    return false;
}

bool SDKHeronConnect::SynDeviceTime(int32_t)
{
    return false;
}

// ---- login ----------------------------------------------------------------------------------

int32_t SDKHeronConnect::LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                                     DeviceInfoRecord* info, int32_t)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        auto login = fn<HRN_FnLogin>(HRN_ORD_LOGIN);
        if (!login || !address || !user || !password || !info)
            return 0;
        HRN_DEVICEINFO dev;
        std::memset(&dev, 0, sizeof dev);
        int32_t error = 0;
        const int32_t h = login(address, uint16_t(port & 0xFFFF), user, password, &dev, &error);
        if (h <= 0) {
            adapterhelp::LogLoginFailure("Kestrel: login failed, error", error,
                                         adapterhelp::WordsOf(kHeronErrors, error));
            return 0;
        }
        // The caller's record takes what the device says, except counts it
        // reports as 255.
        if (dev.alarmInputs != 255)
            info->alarmInputs = dev.alarmInputs;
        if (dev.alarmOutputs != 255)
            info->alarmOutputs = dev.alarmOutputs;
        if (dev.channels != 255)
            info->channels = dev.channels;
        const int32_t kind = DeviceKindOf(dev.deviceType);
        info->deviceKind = kind;
        if (auto start = fn<HRN_FnStartAlarm>(HRN_ORD_START_ALARM))
            start(h);
        HRN_SYSATTR attr;
        std::memset(&attr, 0, sizeof attr);
        int32_t returned = 0;
        auto get = fn<HRN_FnGetConfig>(HRN_ORD_GET_CONFIG);
        if (get && get(h, HRN_CFG_SYSATTR, -1, &attr, int32_t(sizeof attr), &returned, 500) > 0) {
            const int32_t further = (kind == 6 || kind == 4) ? dev.channels : attr.attr182;
            if (further != 255)
                info->furtherCount = further;
            info->subType = attr.attr183;
        }
        return h;
    });
}

bool SDKHeronConnect::Logout(int32_t login)
{
    return guard(false, [&] {
        if (login <= 0)
            return false;
        if (auto stop = fn<HRN_FnStopAlarm>(HRN_ORD_STOP_ALARM))
            stop(login);
        auto logout = fn<HRN_FnLogout>(HRN_ORD_LOGOUT);
        return logout && logout(login) > 0;
    });
}

// ---- device messages and disconnection ------------------------------------------------------------

int32_t SDKHeronConnect::MessageHandler(int32_t command, int32_t login, const char* buffer, uint32_t length,
                                        const char*, int32_t, void* user)
{
    auto* self = static_cast<SDKHeronConnect*>(user);
    if (!self)
        return 1;
    return guard<int32_t>(1, [&] {
        if (command == HRN_MSG_NOTICE) {
            if (auto notice = self->fn<HRN_FnNotice>(HRN_ORD_NOTICE))
                notice(login);
            return 1;
        }
        qDebug("heronalarmcommand 0x%x, %u bytes", unsigned(command), length);
        DeviceMessageCallback cb;
        void* cbUser;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            cb = self->m_messageCb;
            cbUser = self->m_messageUser;
        }
        const int32_t type = messageTypeOf(command);
        if (!cb || type < 0)
            return 1;
        // 32 state bytes whatever the device sent: what it sent, zeros after.
        char states[32] = {};
        if (buffer)
            std::memcpy(states, buffer, std::min<size_t>(length, sizeof states));
        cb(login, type, states, int32_t(sizeof states), cbUser);
        return 1;
    });
}

void SDKHeronConnect::DisconnectHandler(int32_t login, const char* address, int32_t port, void* user)
{
    try {
        auto* self = static_cast<SDKHeronConnect*>(user);
        if (!self)
            return;
        DisconnectCallback cb;
        void* cbUser;
        {
            std::lock_guard<std::mutex> lock(self->m_callbackMutex);
            cb = self->m_disconnectCb;
            cbUser = self->m_disconnectUser;
        }
        if (cb)
            cb(login, address ? address : "", port, cbUser);
    } catch (...) {
        // nothing thrown goes back into the device library
    }
}

// ---- streams ------------------------------------------------------------------------------------

SDKHeronConnect::Table::Ptr SDKHeronConnect::enterStream(int32_t handle)
{
    Table::Ptr r = m_streams.Enter(handle);
    if (r)
        return r;
    // A playback whose start has not entered its record yet.
    if (m_startMutex.try_lock_for(std::chrono::seconds(2)))
        m_startMutex.unlock();
    return m_streams.Enter(handle);
}

void SDKHeronConnect::DataHandler(int32_t handle, uint32_t, const uint8_t* buffer, uint32_t size, void* user)
{
    try {
        auto* self = static_cast<SDKHeronConnect*>(user);
        if (!self || !buffer || size == 0 || size > uint32_t(INT32_MAX))
            return;
        // The record is held, not the table: a stop waits for this call to end.
        const Table::Ptr rec = self->enterStream(handle);
        if (!rec)
            return;
        struct Leave {
            const Table::Ptr& r;
            ~Leave() { Table::Leave(r); }
        } leave{rec};
        const int32_t nret = rec->writer->InputData(reinterpret_cast<const char*>(buffer), int32_t(size));
        const int64_t now = steadyMs();
        int64_t last = rec->lastLogMs.load(std::memory_order_relaxed);
        if (now - last >= 1000 && rec->lastLogMs.compare_exchange_strong(last, now))
            qDebug("-----------------int nret:%d", nret);
    } catch (...) {
        // nothing thrown goes back into the device library
    }
}

void SDKHeronConnect::PosHandler(int32_t handle, int32_t position, int32_t total, int32_t ended, void* user)
{
    try {
        auto* self = static_cast<SDKHeronConnect*>(user);
        if (!self)
            return;
        const Table::Ptr rec = self->enterStream(handle);
        if (!rec)
            return;
        struct Leave {
            const Table::Ptr& r;
            ~Leave() { Table::Leave(r); }
        } leave{rec};
        if (rec->kind == STREAM_DOWNLOAD) {
            // A download's progress is the writer's, in bytes; the device's end is its end.
            if (ended)
                rec->writer->ReportEnd();
            return;
        }
        if (!rec->pos || rec->endReported)
            return;
        if (ended) {
            if (!rec->endReported.exchange(true))
                rec->pos(handle, total, -1, rec->user);
            return;
        }
        rec->pos(handle, total, position, rec->user);
    } catch (...) {
        // nothing thrown goes back into the device library
    }
}

int32_t SDKHeronConnect::StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t window,
                                       StreamDataCallback cb, void* user, int32_t* error)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        auto start = fn<HRN_FnStartLive>(HRN_ORD_START_LIVE);
        auto setData = fn<HRN_FnSetLiveData>(HRN_ORD_SET_LIVE_DATA);
        auto stop = fn<HRN_FnStopLive>(HRN_ORD_STOP_LIVE);
        if (!start || !setData || !stop || login <= 0)
            return 0;
        // StreamType 0..4 -> kinds 0, 2, 3, 4, 5; any other opens the
        // channel's sub stream.
        static const int32_t kinds[] = {HRN_KIND_DEFAULT, HRN_KIND_MAIN, HRN_KIND_SUB, HRN_KIND_THIRD,
                                        HRN_KIND_FOURTH};
        const int32_t kind = streamType >= 0 && streamType <= 4 ? kinds[streamType] : int32_t(HRN_KIND_SUB);
        void* w = reinterpret_cast<void*>(intptr_t(window));
        const int32_t h = start(login, channel, w, kind);
        if (h <= 0)
            return 0;
        try {
            auto rec = std::make_shared<StreamRecord>();
            rec->kind = STREAM_LIVE;
            rec->writer.reset(new DownloadWriter(h, cb, nullptr, user));
            m_streams.Insert(h, rec);
        } catch (...) {
            stop(h);  // no record, no stream
            throw;
        }
        if (setData(h, &SDKHeronConnect::DataHandler, this) <= 0) {
            // No data can reach the caller: the stream is stopped, not left running.
            if (error)
                *error = LIVE_ERR_CALLBACK;
            stop(h);
            if (auto r = m_streams.Take(h))
                endStream(r);
            return 0;
        }
        return h;
    });
}

void SDKHeronConnect::endStream(const Table::Ptr& rec)
{
    if (!rec)
        return;
    if (!rec->gate.CloseAndWait(STOP_WAIT_MS))
        qDebug("Kestrel: a callback of a stopped stream still runs");
    rec->writer->Close();
}

bool SDKHeronConnect::StopRealPlay(int32_t stream, int32_t, int32_t)
{
    return guard(false, [&] {
        const Table::Ptr found = m_streams.Find(stream);
        if (!found || found->kind != STREAM_LIVE)
            return false;
        auto setData = fn<HRN_FnSetLiveData>(HRN_ORD_SET_LIVE_DATA);
        auto stop = fn<HRN_FnStopLive>(HRN_ORD_STOP_LIVE);
        if (setData)
            setData(stream, nullptr, nullptr);
        const bool ok = stop && stop(stream) > 0;
        // The data handler is cleared: the record can receive nothing more,
        // so it goes whatever the stop answered.
        endStream(m_streams.Take(stream));
        return ok;
    });
}

bool SDKHeronConnect::MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType)
{
    return guard(false, [&] {
        auto key = fn<HRN_FnKeyFrame>(HRN_ORD_KEY_FRAME);
        const int32_t sub = (streamType == 0 || streamType == STREAM_MAIN) ? 0 : 1;
        return key && key(login, channel, sub) > 0;
    });
}

// ---- talk ----------------------------------------------------------------------------------------

int32_t SDKHeronConnect::StartTalk(int32_t login, const TalkAudioFormat* format, TalkDataCallback cb, void* user)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        auto mode = fn<HRN_FnSetMode>(HRN_ORD_SET_MODE);
        auto start = fn<HRN_FnStartTalk>(HRN_ORD_START_TALK);
        if (!mode || !start || !format || login <= 0)
            return 0;
        HRN_TALKFORMAT enc;
        std::memset(&enc, 0, sizeof enc);
        enc.encodeType = format->encodeType;
        enc.bitsPerSample = format->bitsPerSample;
        enc.sampleRate = format->sampleRate;
        mode(login, HRN_MODE_TALK_ENCODING, &enc, int32_t(sizeof enc));
        if (mode(login, HRN_MODE_TALK, nullptr, 0) <= 0)
            return 0;
        const int32_t talk = start(login, reinterpret_cast<HRN_TalkHandler>(cb), user);
        if (talk <= 0) {
            if (auto last = fn<HRN_FnLastError>(HRN_ORD_LAST_ERROR))
                qDebug("Kestrel: talk failed, error %d", last());
            return 0;
        }
        return talk;
    });
}

bool SDKHeronConnect::StopTalk(int32_t talk, int32_t)
{
    return guard(false, [&] {
        auto stop = fn<HRN_FnStopTalk>(HRN_ORD_STOP_TALK);
        return stop && stop(talk) > 0;
    });
}

int32_t SDKHeronConnect::SendTalkData(int32_t talk, const char* data, int32_t length)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        auto send = fn<HRN_FnSendTalk>(HRN_ORD_SEND_TALK);
        if (!send || !data || length <= 0)
            return 0;
        return send(talk, data, length);
    });
}

// ---- configuration ---------------------------------------------------------------------------------

bool SDKHeronConnect::readNet(int32_t login, HRN_NETCFG* block, int32_t* result)
{
    auto get = fn<HRN_FnGetConfig>(HRN_ORD_GET_CONFIG);
    std::memset(block, 0, sizeof *block);
    int32_t returned = 0;
    *result = get ? get(login, HRN_CFG_NETWORK, 0, block, kNetBlock, &returned, 2000) : 0;
    return *result > 0 && returned == kNetBlock;
}

bool SDKHeronConnect::GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t, void* buffer, int32_t,
                                   int32_t, bool)
{
    return guard(false, [&] {
        if (!buffer || login <= 0)
            return false;
        auto get = fn<HRN_FnGetConfig>(HRN_ORD_GET_CONFIG);
        if (!get)
            return false;
        if (code == CFG_CHANNEL_NAMES) {
            // -1 reads every channel; channel c fills entry c.
            if (channel < -1 || channel >= 32)
                return false;
            std::vector<HRN_CHANNELCFG> block(32);
            std::memset(block.data(), 0, block.size() * sizeof block[0]);
            int32_t returned = 0;
            if (get(login, HRN_CFG_CHANNEL, channel, block.data(), HRN_CHANNELCFG_BLOCK, &returned, 1000) <= 0)
                return false;
            auto* out = static_cast<VG_CHANNELNAME_CFG*>(buffer);
            const int count = channel < 0 ? 32 : 1;
            for (int i = 0; i < count; ++i) {
                const int j = channel < 0 ? i : channel;
                out->entries[j].channel = uint32_t(j);
                const std::string gbk = fieldText(block[size_t(i)].name, sizeof block[size_t(i)].name);
                adapterhelp::LocalToUtf8(gbk.c_str(), out->entries[j].name, sizeof out->entries[j].name);
            }
            return true;
        }
        if (code == CFG_TALK_FORMATS) {
            auto query = fn<HRN_FnQueryState>(HRN_ORD_QUERY_STATE);
            if (!query)
                return false;
            std::unique_ptr<HRN_TALKFORMATS> t(new HRN_TALKFORMATS);
            std::memset(t.get(), 0, sizeof *t);
            int32_t returned = 0;
            if (query(login, HRN_STATE_TALKFORMATS, t.get(), int32_t(sizeof *t), &returned, 1000) <= 0)
                return false;
            auto* out = static_cast<TalkAudioFormatList*>(buffer);
            std::memset(out, 0, sizeof *out);
            const int32_t n = std::max(0, std::min<int32_t>(t->count, 64));
            out->count = uint32_t(n);
            for (int32_t i = 0; i < n; ++i) {
                out->formats[i].encodeType = t->formats[i].encodeType;
                out->formats[i].bitsPerSample = t->formats[i].bitsPerSample;
                out->formats[i].sampleRate = t->formats[i].sampleRate;
            }
            return true;
        }
        if (code == CFG_NET_CONFIG) {
            auto* out = static_cast<VG_NET_CONFIGURE*>(buffer);
            std::unique_ptr<HRN_NETCFG> b(new HRN_NETCFG);
            int32_t result = 0;
            if (!readNet(login, b.get(), &result)) {
                // A failed or short read is a failure, with a zeroed block.
                std::memset(out, 0, sizeof *out);
                return false;
            }
            std::memset(out, 0, sizeof *out);
            const HRN_NETIF& f = b->iface[0];
            std::memcpy(out->IP, f.ip, sizeof f.ip);
            std::memcpy(out->SubMask, f.mask, sizeof f.mask);
            std::memcpy(out->GateWay, f.gateway, sizeof f.gateway);
            std::memcpy(out->MAC, f.mac, sizeof out->MAC);
            out->MAC[sizeof out->MAC - 1] = 0;
            out->TCPPort = b->tcpPort;
            out->UDPPort = b->udpPort;
            out->Valid = 1;
            return true;
        }
        return false;
    });
}

bool SDKHeronConnect::SetDevConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t mode, bool)
{
    return guard(false, [&] {
        if (!buffer || login <= 0)
            return false;
        auto get = fn<HRN_FnGetConfig>(HRN_ORD_GET_CONFIG);
        auto set = fn<HRN_FnSetConfig>(HRN_ORD_SET_CONFIG);
        if (!get || !set)
            return false;
        if (code == CFG_NET_CONFIG) {
            const auto* in = static_cast<const VG_NET_CONFIGURE*>(buffer);
            const bool addressOnly = mode == 1 && in->TCPPort != 0;
            // The device keeps the address texts as they come: one with a part
            // above 255 is refused here, as the other adapters refuse it.
            auto fits = [](const char* text, size_t size) {
                return adapterhelp::Ipv4TextFits(std::string(text, strnlen(text, size)).c_str());
            };
            if (!fits(in->IP, sizeof in->IP)
                || (!addressOnly && (!fits(in->SubMask, sizeof in->SubMask) || !fits(in->GateWay, sizeof in->GateWay))))
                return false;
            std::unique_ptr<HRN_NETCFG> b(new HRN_NETCFG);
            int32_t result = 0;
            if (!readNet(login, b.get(), &result))
                return false;  // nothing is written over a block that could not be read whole
            HRN_NETIF& f = b->iface[0];
            auto copyText = [](char* to, size_t n, const char* from, size_t fromSize) {
                std::memset(to, 0, n);
                std::memcpy(to, from, std::min(n - 1, strnlen(from, fromSize)));
            };
            copyText(f.ip, sizeof f.ip, in->IP, sizeof in->IP);
            b->tcpPort = uint16_t(in->TCPPort);
            if (!addressOnly) {
                copyText(f.mask, sizeof f.mask, in->SubMask, sizeof in->SubMask);
                copyText(f.gateway, sizeof f.gateway, in->GateWay, sizeof in->GateWay);
                copyText(f.mac, 33, in->MAC, sizeof in->MAC);
                b->udpPort = uint16_t(in->UDPPort);
                for (int i = 0; i < 2; ++i)
                    if (in->Enable[i] == 1)
                        b->iface[i].flags[2] = 7;
            }
            return set(login, HRN_CFG_NETWORK, 0, b.get(), kNetBlock, 1000) > 0;
        }
        if (code == CFG_CHANNEL_NAMES) {
            // Channel c takes entry c; -1 writes every channel.
            if (channel < -1 || channel >= 32)
                return false;
            const auto* in = static_cast<const VG_CHANNELNAME_CFG*>(buffer);
            const int32_t count = channel < 0 ? 32 : 1;
            const int32_t size = count * kChannelRecord;
            std::vector<HRN_CHANNELCFG> block(static_cast<size_t>(count));
            std::memset(block.data(), 0, block.size() * sizeof block[0]);
            int32_t returned = 0;
            if (get(login, HRN_CFG_CHANNEL, channel, block.data(), size, &returned, 1000) <= 0)
                return false;
            for (int32_t i = 0; i < count; ++i) {
                const int32_t j = channel < 0 ? i : channel;
                char name[129];
                std::memcpy(name, in->entries[j].name, 128);
                name[128] = 0;
                HRN_CHANNELCFG& r = block[size_t(i)];
                r.channel = j;
                std::memset(r.name, 0, sizeof r.name);
                adapterhelp::Utf8ToLocal(name, r.name, sizeof r.name - 1);
            }
            return set(login, HRN_CFG_CHANNEL, channel, block.data(), size, 500) > 0;
        }
        return false;
    });
}

// ---- PTZ and IO ------------------------------------------------------------------------------------

bool SDKHeronConnect::SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param, void*, int32_t,
                                  uint8_t)
{
    return guard(false, [&] {
        int32_t cmd;
        auto ptz = fn<HRN_FnPtz>(HRN_ORD_PTZ);
        if (!param || !ptz || !MapPtzCommand(command, &cmd))
            return false;
        int32_t p1 = param->route, p2 = param->speed, p3 = param->dwell;
        int32_t stop = param->stop;
        if (cmd >= 0 && cmd <= 9) {
            p2 = p2 / 2 + 1;
        } else if (cmd >= 32 && cmd <= 35) {
            p2 = p2 / 2 + 1;
            p1 = p2;
        } else if (cmd == 13) {
            if (stop == 0) {
                p3 = 76;
            } else {
                p3 = 96;
                stop = 0;
            }
        }
        if (cmd == 11 || cmd == 12 || cmd == 36 || cmd == 37 || cmd == 38)
            ptz(login, channel, cmd, p1, p2, p3, stop);
        return ptz(login, channel, cmd, p1, p2, p3, stop) > 0;
    });
}

bool SDKHeronConnect::IoControl(int32_t login, int32_t type, void* states, int32_t length)
{
    return guard(false, [&] {
        const int32_t vendor = vendorIoType(type);
        auto io = fn<HRN_FnIoControl>(HRN_ORD_IO_CONTROL);
        if (!vendor || !io || !states || length <= 0)
            return false;
        return io(login, vendor, states, length) > 0;
    });
}

// ---- record search ------------------------------------------------------------------------------------

int32_t SDKHeronConnect::QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user)
{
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
        // The worker runs detached on its share of the job; done marks its end.
        std::thread worker(&SDKHeronConnect::SearchWorker, job, this);
        job->thread = worker.get_id();
        worker.detach();
        m_searchJob = job;
        return 0;
    });
}

void SDKHeronConnect::SearchWorker(std::shared_ptr<SearchJob> job, SDKHeronConnect* self)
{
    const RecordQuery& q = job->query;
    std::vector<RecordFileInfo> entries;
    int32_t count = -1;
    try {
        auto find = self->fn<HRN_FnQueryFiles>(HRN_ORD_QUERY_FILES);
        const int32_t n = q.maxEntries;
        if (find && n > 0 && n <= MAX_SEARCH_ENTRIES) {
            std::vector<HRN_RECORDFILE> files(static_cast<size_t>(n));
            std::memset(files.data(), 0, files.size() * sizeof files[0]);
            const HRN_TIME start = heronTime(q.startTime), end = heronTime(q.endTime);
            int32_t found = 0;
            const int32_t r = find(q.login, q.channel, q.recordType, &start, &end, nullptr, files.data(),
                                   n * int32_t(sizeof(HRN_RECORDFILE)), &found, 4000, 0);
            if (r > 0) {
                count = std::max(0, std::min(found, n));
                entries.resize(size_t(count));
                for (int32_t i = 0; i < count; ++i) {
                    const HRN_RECORDFILE& f = files[size_t(i)];
                    RecordFileInfo& e = entries[size_t(i)];
                    std::memset(&e, 0, sizeof e);
                    e.channel = uint8_t(f.channel);
                    switch (f.fileType) {
                    case HRN_FILE_NORMAL: e.recordType = RECTYPE_NORMAL; break;
                    case HRN_FILE_ALARM: e.recordType = RECTYPE_ALARM; break;
                    case HRN_FILE_MOTION: e.recordType = RECTYPE_MOTION; break;
                    case HRN_FILE_MANUAL: e.recordType = RECTYPE_MANUAL; break;
                    case HRN_FILE_PICTURE: e.pictureFlag = 1; break;
                    default: break;
                    }
                    e.deviceId = q.deviceId;
                    std::memcpy(e.fileName, f.fileName, std::min(sizeof e.fileName - 1, strnlen(f.fileName, sizeof f.fileName)));
                    e.startTime = int32_t(timeOf(f.start));
                    e.endTime = int32_t(timeOf(f.end));
                    e.sizeKiB = int32_t(std::min<uint32_t>(f.size, INT32_MAX));
                    e.vendor[0] = f.drive;
                    e.vendor[1] = f.startCluster;
                    e.vendor[3] = f.hint;
                }
            }
        }
    } catch (...) {
        count = -1;
        entries.clear();
    }
    static const RecordFileInfo none{};
    if (job->cb)
        job->cb(entries.empty() ? &none : entries.data(), count, job->user);
    job->done = true;
}

// ---- playback and download ------------------------------------------------------------------------------

int32_t SDKHeronConnect::startPlay(int32_t login, int32_t channel, const RecordFileInfo* file, int32_t start,
                                   int32_t end, PlayPosCallback pos, StreamDataCallback data, void* user,
                                   const char* path)
{
    const bool download = path != nullptr;
    int32_t h;
    std::unique_lock<std::timed_mutex> starting(m_startMutex);
    auto rec = std::make_shared<StreamRecord>();
    rec->kind = download ? STREAM_DOWNLOAD : STREAM_PLAYBACK;
    rec->pos = download ? nullptr : pos;
    rec->user = user;
    // Data that comes before the record is in the table waits for the start lock.
    if (file) {
        auto play = fn<HRN_FnPlayFile>(HRN_ORD_PLAY_FILE);
        if (!play)
            return 0;
        HRN_RECORDFILE r;
        fillRecordFile(*file, &r);
        h = play(login, &r, nullptr, &SDKHeronConnect::PosHandler, this, &SDKHeronConnect::DataHandler, this);
    } else {
        auto play = fn<HRN_FnPlayByTime>(HRN_ORD_PLAY_BY_TIME);
        if (!play)
            return 0;
        const HRN_TIME a = heronTime(start), b = heronTime(end);
        h = play(login, channel, &a, &b, nullptr, &SDKHeronConnect::PosHandler, this, &SDKHeronConnect::DataHandler,
                 this);
    }
    if (h <= 0)
        return 0;
    try {
        if (download) {
            qDebug("Create handle OK-----------%d--%d", login, h);
            rec->writer.reset(new DownloadWriter(h, nullptr, pos, user));
            rec->writer->SetTotal(int32_t(std::min<int64_t>(int64_t(std::max(0, file->sizeKiB)) * 1024, INT32_MAX)));
            const int32_t opened = rec->writer->Open(path);
            if (opened != 0)
                qDebug("Kestrel: the download file cannot be written (%d)", opened);
        } else {
            rec->writer.reset(new DownloadWriter(h, data, nullptr, user));
        }
        m_streams.Insert(h, rec);
    } catch (...) {
        // No record, no stream: the playback is stopped again.
        if (auto stop = fn<HRN_FnStopPlayback>(HRN_ORD_STOP_PLAYBACK))
            stop(h);
        throw;
    }
    return h;
}

int32_t SDKHeronConnect::PlaybackByRecordFile(int32_t login, int32_t, const RecordFileInfo* file, PlayPosCallback pos,
                                              StreamDataCallback data, void* user)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        if (!file || login <= 0)
            return 0;
        return startPlay(login, file->channel, file, 0, 0, pos, data, user, nullptr);
    });
}

int32_t SDKHeronConnect::PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                                        PlayPosCallback pos, StreamDataCallback data, void* user, int32_t)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        if (login <= 0 || end <= start)
            return 0;
        return startPlay(login, channel, nullptr, start, end, pos, data, user, nullptr);
    });
}

int32_t SDKHeronConnect::DownLoadByRecordFile(int32_t login, int32_t, const RecordFileInfo* file, const char* path,
                                              PlayPosCallback progress, void* user)
{
    return guard<int32_t>(0, [&]() -> int32_t {
        if (!file || !path || !*path || login <= 0)
            return 0;
        if (file->pictureFlag) {
            // Pictures are fetched by the library itself, which reports the progress.
            auto download = fn<HRN_FnDownloadFile>(HRN_ORD_DOWNLOAD_FILE);
            if (!download)
                return 0;
            HRN_RECORDFILE r;
            fillRecordFile(*file, &r);
            r.fileType = HRN_FILE_PICTURE;
            const int32_t h = download(login, &r, path, reinterpret_cast<HRN_DownloadHandler>(progress), user);
            return h > 0 ? h : 0;
        }
        return startPlay(login, file->channel, file, 0, 0, progress, nullptr, user, path);
    });
}

bool SDKHeronConnect::PlaybackControl(int32_t, int32_t, int32_t, int32_t, int32_t)
{
    // heronnet has no speed control of a playback: nothing is done, and the
    // caller is told so.
    return false;
}

bool SDKHeronConnect::PausePlayback(int32_t handle, int32_t, int32_t, bool pause)
{
    return guard(false, [&] {
        auto p = fn<HRN_FnPausePlayback>(HRN_ORD_PAUSE_PLAYBACK);
        return p && p(handle, pause ? 1 : 0) > 0;
    });
}

bool SDKHeronConnect::SeekPlayBack(int32_t handle, int32_t byTime, int32_t byFile, int32_t, int32_t)
{
    return guard(false, [&] {
        auto seek = fn<HRN_FnSeekPlayback>(HRN_ORD_SEEK_PLAYBACK);
        return seek && seek(handle, byTime, byFile) > 0;
    });
}

bool SDKHeronConnect::stopStream(int32_t handle, StreamKind)
{
    if (handle == 0)
        return false;
    const Table::Ptr found = m_streams.Find(handle);
    if (found && found->kind == STREAM_LIVE)
        return false;  // a live stream has its own stop
    auto stop = fn<HRN_FnStopPlayback>(HRN_ORD_STOP_PLAYBACK);
    const bool ok = stop && stop(handle) > 0;
    // The record goes whatever the stop answered.
    endStream(m_streams.Take(handle));
    return ok;
}

bool SDKHeronConnect::StopPlayback(int32_t handle, int32_t, int32_t)
{
    return guard(false, [&] { return stopStream(handle, STREAM_PLAYBACK); });
}

bool SDKHeronConnect::StopDownLoad(int32_t handle, int32_t, int32_t)
{
    return guard(false, [&] { return stopStream(handle, STREAM_DOWNLOAD); });
}

// ---- discovery ------------------------------------------------------------------------------------

void SDKHeronConnect::DiscoveryHandler(const HRN_DISCOVERY* d, void* user)
{
    try {
        auto* self = static_cast<SDKHeronConnect*>(user);
        if (!self || !d)
            return;
        const std::string address = fieldText(d->address, sizeof d->address);
        if (address.size() > 16 || address.find("::") != std::string::npos)
            return;  // IPv6 answers are not listed
        std::lock_guard<std::mutex> lock(self->m_discoveryMutex);
        if (self->m_discoveryCount >= MAX_DISCOVERY) {
            ++self->m_discoveryDropped;
            return;
        }
        SearchResultRecord& r = self->m_discovery[size_t(self->m_discoveryCount)];
        std::memset(&r, 0, sizeof r);
        const std::string type = fieldText(d->deviceType, sizeof d->deviceType);
        r.deviceKind = DeviceKindOfText(type.c_str());
        r.adapterType = self->m_adapterType;
        const std::string first16 = address.substr(0, 16);
        adapterhelp::CopyField(r.name, sizeof r.name, first16.c_str());
        adapterhelp::CopyField(r.address, sizeof r.address, first16.c_str());
        const std::string mac = fieldText(d->mac, sizeof d->mac);
        adapterhelp::CopyField(r.mac, sizeof r.mac, mac.c_str());
        r.port = d->port;
        adapterhelp::CopyField(r.user, sizeof r.user, "admin");
        adapterhelp::CopyField(r.password, sizeof r.password, self->m_discoveryPassword.c_str());
        qDebug("111 DEVICE_NET_INFO szMac is %s ip is %s", mac.c_str(), first16.c_str());
        ++self->m_discoveryCount;
    } catch (...) {
        // nothing thrown goes back into the device library
    }
}

bool SDKHeronConnect::SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs)
{
    return guard(false, [&] {
        if (!out || !count)
            return false;
        auto start = fn<HRN_FnStartSearch>(HRN_ORD_START_SEARCH);
        auto stop = fn<HRN_FnStopSearch>(HRN_ORD_STOP_SEARCH);
        if (!start || !stop)
            return false;
        std::lock_guard<std::mutex> call(m_discoveryCall);
        const std::string password = DiscoveryPassword();
        {
            std::lock_guard<std::mutex> lock(m_discoveryMutex);
            m_discoveryPassword = password;
            m_discoveryCount = 0;
            m_discoveryDropped = 0;
            std::memset(m_discovery.data(), 0, m_discovery.size() * sizeof(SearchResultRecord));
        }
        const int32_t h = start(&SDKHeronConnect::DiscoveryHandler, this, 0);
        if (h > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, std::min(searchMs, 60000))));
            stop(h);
        }
        std::lock_guard<std::mutex> lock(m_discoveryMutex);
        if (m_discoveryDropped)
            qDebug("Kestrel: %d devices past %d dropped", m_discoveryDropped, int(MAX_DISCOVERY));
        if (m_discoveryCount <= 0)
            return false;
        std::memcpy(out, m_discovery.data(), size_t(m_discoveryCount) * sizeof(SearchResultRecord));
        *count = m_discoveryCount;
        return true;
    });
}
