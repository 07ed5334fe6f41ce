/*
 * Serves PTZ, configuration, decoder and network-setting requests by passing them to the adapter
 * of the device's maker, and runs LAN searches on worker threads. A request goes from OnRequest
 * through DealWithOneRequest to a handler, which looks the device up in CDataManager, calls the
 * adapter, updates the cached state and answers. A handler returns 0 once it has answered and
 * LRES_FAILED when it has sent nothing. Two request kinds can be parked behind a login and resumed
 * in OnResponse. Searches arrive through OnNotify, and their progress, shared with the workers, is
 * guarded by m_searchMutex.
 */
#include "logic/ConfigureMdl.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "adapters/common/ConfigBlocks.h"
#include "core/ConfigBlock.h"
#include "core/DataManager.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"
#include "platform/ObjectRegistry.h"

namespace {

// Guards g_default, which is copied in and out whole so that no caller keeps a reference to it.
std::mutex g_defaultMutex;
ConfigureEnvironment g_default;

using Bytes = std::vector<uint8_t>;

// memcpy lets p point at any byte offset of a block, where a cast to int32_t* would require
// alignment. The value is stored in the machine's own byte order, and getI32 reads it the same
// way.
void setI32(uint8_t* p, int32_t v)
{
    std::memcpy(p, &v, 4);
}

int32_t getI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Copies UTF-8 text of at most srcMax bytes into dst[dstSize], cut at a
// character boundary and zero-terminated.
void CopyUtf8(char* dst, size_t dstSize, const char* src, size_t srcMax)
{
    std::memset(dst, 0, dstSize);
    size_t n = strnlen(src, srcMax);
    // One byte is kept back for the terminator. If src[n], the first byte left out, is a
    // continuation byte (10xxxxxx), the cut falls inside a character and moves back to its lead
    // byte. With dstSize 32 and a three-byte character at bytes 30 to 32, n starts at 31, src[31]
    // is a continuation byte, and n ends at 30, so the whole character is dropped.
    if (n > dstSize - 1) {
        n = dstSize - 1;
        while (n > 0 && (static_cast<uint8_t>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src, n);
}

// A text of at most n bytes from a fixed field, terminated.
std::string FieldText(const char* field, size_t n)
{
    // strnlen stops at the end of the field, so a field filled to its last byte without a
    // terminator still gives a valid string.
    return std::string(field, strnlen(field, n));
}

QByteArray KeyOf(int deviceId, int channel)
{
    return CDataManager::ChannelKey(deviceId, channel);
}

} // namespace

// Affects modules built afterwards through the one-argument constructor or with missing adapters;
// a module that already exists works on its own copy in m_env.
void ConfigureEnvironment::SetDefault(const ConfigureEnvironment& env)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_default = env;
}

ConfigureEnvironment ConfigureEnvironment::Default()
{
    ConfigureEnvironment env;
    {
        // The lock covers only the copy. The adapter port is made after it is released, and it
        // goes into the returned copy, not into g_default, so a default without adapters gets a
        // port made on each call.
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        env = g_default;
    }
    if (!env.adapters)
        env.adapters = MakeSdkConfigAdapterPort();
    return env;
}

// ---- construction ---------------------------------------------------------------

CConfigureMdl::CConfigureMdl(CProcessBase* router)
    : CConfigureMdl(router, ConfigureEnvironment::Default())
{
}

// Fills the gaps of a partial environment: missing adapters come from the default one, and times
// of zero or less get standard values. The worker threads are created here but first started by a
// search.
CConfigureMdl::CConfigureMdl(CProcessBase* router, const ConfigureEnvironment& env)
    : CProcessBase(router, false)
    , m_env(env)
{
    if (!m_env.adapters)
        m_env.adapters = ConfigureEnvironment::Default().adapters;
    if (m_env.searchWaitMs <= 0)
        m_env.searchWaitMs = 30000;
    if (m_env.searchTimeMs <= 0)
        m_env.searchTimeMs = SEARCH_TIME_DEFAULT_MS;
    for (auto& worker : m_workers)
        worker.reset(new CMyThread);
}

CConfigureMdl::~CConfigureMdl()
{
    // Stop comes first so that no further worker is started; then each worker is waited for,
    // because a running search still uses m_env, the mutex and the search tables of this object.
    Stop(-1);
    // A worker's search is bounded by the adapter's search time.
    for (auto& worker : m_workers)
        worker->wait();
}

bool CConfigureMdl::Stop(int timeoutMs)
{
    {
        // The flag is set under the mutex that WaitForMakerLocked waits with, so a waiter cannot
        // miss the change between its test and its sleep. Waking it before the base class stops
        // spares up to searchWaitMs of waiting.
        std::lock_guard<std::mutex> lock(m_searchMutex);
        m_stopping = true;
        m_searchCv.notify_all();
    }
    return CProcessBase::Stop(timeoutMs);
}

// Counts the planned searches that have not reported yet, including those still held back behind
// another adapter.
int CConfigureMdl::RunningSearches() const
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    return m_running;
}

// True while one more search is owed after the running one. It is a flag, not a count: three
// requests during a running search lead to a single repeat.
bool CConfigureMdl::SearchDeferred() const
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    return m_deferred;
}

// ---- dispatch ---------------------------------------------------------------------

int CConfigureMdl::OnRequest(LogicMsg& msg)
{
    return DealWithOneRequest(msg);
}

int CConfigureMdl::DealWithOneRequest(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_PTZ_GET_PRESETS:
    case LMSG_PTZ_GET_CRUISES:
        return HandlePtzRead(msg);
    case LMSG_PTZ_SET_PRESET:
    case LMSG_PTZ_DELETE_PRESET:
        return HandlePtzPreset(msg);
    case LMSG_PTZ_ADD_CRUISE_POINT:
    case LMSG_PTZ_DELETE_CRUISE_POINT:
    case LMSG_PTZ_CLEAR_CRUISE:
        return HandlePtzTour(msg);
    case LMSG_PTZ_MOVE:
    case LMSG_PTZ_CONTROL:
        return HandlePtzDirection(msg);
    // When LoginFirst has parked the request, 0 is returned without an answer; OnResponse answers
    // once the login has ended.
    case LMSG_PTZ_CONTROL_LOGIN:
        return LoginFirst(msg) ? 0 : HandlePtzControlLogin(msg);
    case LMSG_GET_CONFIG:
        return HandleGetConfig(msg);
    case LMSG_SET_CONFIG:
        return HandleSetConfig(msg);
    case LMSG_GET_CHANNEL_NAMES:
    case LMSG_SET_CHANNEL_NAMES:
        return HandleChannelNames(msg);
    case LMSG_GET_DIGITAL_TOUR:
    case LMSG_SET_DIGITAL_TOUR:
        return HandleDigitalTour(msg);
    case LMSG_LINK_TO_DECODER:
        return HandleLinkToDecoder(msg);
    case LMSG_GET_SCREEN_DIVISION:
    case LMSG_SET_SCREEN_DIVISION:
        return HandleScreenDivision(msg);
    case LMSG_GET_CHANNEL_CONFIG:
        // Parked behind a login in the same way as LMSG_PTZ_CONTROL_LOGIN.
        return LoginFirst(msg) ? 0 : HandleChannelConfig(msg);
    case LMSG_IO_CONTROL:
        return HandleIoControl(msg);
    case LMSG_SET_NET_CONFIG:
        return HandleNetConfig(msg);
    case LMSG_SET_CONFIG_OVER_NET:
        return HandleConfigOverNet(msg);
    default:
        DebugPrint("CConfigureMdl: request %d is not served, answered -1", msg.command);
        return LRES_FAILED;
    }
}

int CConfigureMdl::OnNotify(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_SYNC_DEVICE_TIME:
        SyncDeviceTime(msg);
        break;
    case LMSG_SEARCH_LAN_DEVICES:
        SearchDevices();
        break;
    default:
        DebugPrint("CConfigureMdl: notification %d ignored", msg.command);
        return -1;
    }
    return 0;
}

// Resumes a request that LoginFirst parked. Responses to anything but a login are ignored, and so
// is a login whose context gives back no parked request.
int CConfigureMdl::OnResponse(LogicMsg& response, LogicMsg& keptRequest)
{
    if (keptRequest.command != LMSG_LOGIN_DEVICE)
        return 0;
    LogicMsg parked;
    if (TakeContext(keptRequest.context, parked) != 0)
        return 0;
    // Login results 0 and 1 both let the parked request go on; any other result fails it without a
    // call to the adapter.
    if (response.result != 0 && response.result != 1) {
        Answer(parked, LRES_FAILED);
        return 0;
    }
    // Only two commands are ever parked by DealWithOneRequest, so whatever is not the PTZ one is
    // the channel configuration.
    const int r = parked.command == LMSG_PTZ_CONTROL_LOGIN ? HandlePtzControlLogin(parked)
                                                          : HandleChannelConfig(parked);
    // The handler has answered by itself when it returns 0. A nonzero result means nothing was
    // sent, so the answer goes out here, exactly once in either case.
    if (r != 0)
        Answer(parked, r);
    return 0;
}

void CConfigureMdl::Answer(const LogicMsg& request, int result, bool clearWord8)
{
    LogicMsg response;
    MakeResponse(request, response, result);
    // Word 8 carries the registry key of the sender's block in block requests; with clearWord8 the
    // answer carries 0 there instead.
    if (clearWord8)
        response.SetWord(8, 0);
    AnswerWith(response);
}

void CConfigureMdl::AnswerWith(const LogicMsg& response)
{
    // Sending works on a copy, so the caller's const message stays as it was.
    LogicMsg copy = response;
    SendMsg(copy);
}

// Returns true when the request was parked and a login sent in its place. An unknown device, or
// one in a state other than logged out, gives false, and the caller goes straight to its handler,
// which rejects an unknown device itself.
bool CConfigureMdl::LoginFirst(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE);
    DEVICE_INFO dev;
    CDataManager* store = CDataManager::Instance();
    if (!store->CopyDevice(id, dev) || store->GetDeviceState(id) != DEVICE_STATE_LOGGED_OUT)
        return false;
    // The login starts as a copy of the request, so it names the same device. Only the routing
    // fields, the result and the context change; the saved context is what lets OnResponse find
    // the original request again.
    LogicMsg login = msg;
    login.command = LMSG_LOGIN_DEVICE;
    login.kind = LMSG_KIND_REQUEST;
    login.result = 0;
    login.context = SaveContext(msg);
    login.source = LMOD_CONFIGURE;
    login.dest = LMOD_LOGINDEVICE;
    SendMsg(login);
    return true;
}

// Fills dev with a snapshot of the stored device and tells whether its maker's adapter is loaded.
// Later changes in the store do not show in dev, and changes to dev do not reach the store.
bool CConfigureMdl::DeviceAndAdapter(int deviceId, DEVICE_INFO& dev)
{
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return false;
    return m_env.adapters->HasAdapter(dev.DevFac);
}

// Gives the handle for configuration calls. Devices with bIp 3 and LoginFlag set use a second
// session, opened on first need and kept in ConfigHandle; others use their normal login handle. A
// result of 0 means there is no session, and callers must check for it.
int32_t CConfigureMdl::ConfigSession(int deviceId, DEVICE_INFO& dev)
{
    if (!(dev.bIp == 3 && dev.LoginFlag != 0))
        return dev.LoginHandle;
    if (dev.ConfigHandle != 0)
        return dev.ConfigHandle;
    DeviceInfoRecord info;
    std::memset(&info, 0, sizeof(info));
    const int32_t handle = m_env.adapters->Login(dev.DevFac, dev.Adress, dev.Port, dev.UserName, dev.PassWord,
                                                 &info, LOGIN_CLOUD_ID | LOGIN_EXTRA_SESSION);
    if (handle == 0)
        return 0;
    int32_t kept = handle;
    // The login ran without holding the store, so another thread may have stored its own session
    // meanwhile. The handle stored first wins: if ConfigHandle is already 7 and this login gave 9,
    // kept becomes 7.
    const bool found = CDataManager::Instance()->EditDevice(deviceId, [&](DEVICE_INFO& d) {
        if (d.ConfigHandle != 0)
            kept = d.ConfigHandle;
        else
            d.ConfigHandle = handle;
    });
    // A session that lost that race, or whose device has been removed, is logged out here, since
    // nothing else refers to it.
    if (!found || kept != handle)
        m_env.adapters->Logout(dev.DevFac, handle);
    return found ? kept : 0;
}

// ---- PTZ ------------------------------------------------------------------------

int CConfigureMdl::HandlePtzRead(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), channel = msg.Word(LW_CHANNEL);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    // The cached list is replaced only after the adapter has delivered, so a failed read leaves
    // the earlier presets or tours in place. The answer itself carries just the result; the list
    // is to be taken from CDataManager.
    PtzParam param;
    std::memset(&param, 0, sizeof(param));
    param.readFlag = 1;
    if (msg.command == LMSG_PTZ_GET_PRESETS) {
        std::unique_ptr<PtzPresetListBlock> list(new PtzPresetListBlock);
        std::memset(list.get(), 0, sizeof(*list));
        if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, PTZ_GET_PRESETS, &param, list.get(), 1))
            return LRES_FAILED;
        CDataManager::Instance()->SetPresets(KeyOf(id, channel), *list);
    } else {
        Bytes tours(TOUR_LIST_BYTES, 0);
        if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, PTZ_GET_CRUISES, &param, tours.data(), 1))
            return LRES_FAILED;
        CDataManager::Instance()->SetTours(KeyOf(id, channel), tours.data(), tours.size());
    }
    Answer(msg, LRES_OK);
    return 0;
}

int CConfigureMdl::HandlePtzPreset(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), channel = msg.Word(LW_CHANNEL), number = msg.Word(11);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    // The preset number goes to the adapter in the speed field, for setting and clearing alike.
    PtzParam param;
    std::memset(&param, 0, sizeof(param));
    param.speed = number;
    PtzPresetInfo preset;
    std::memset(&preset, 0, sizeof(preset));
    preset.Channel = uint8_t(channel);
    preset.PresetNo = uint8_t(number);
    CDataManager* store = CDataManager::Instance();
    const QByteArray key = KeyOf(id, channel);
    if (msg.command == LMSG_PTZ_SET_PRESET) {
        preset.Value1 = uint8_t(msg.Word(5));
        preset.Value2 = uint8_t(msg.Word(6));
        // The record holds 31 bytes of name: a longer one is cut where a
        // character ends.
        CopyUtf8(preset.Name, sizeof(preset.Name), msg.area1, sizeof(msg.area1));
        if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, PTZ_SET_PRESET, &param, &preset, 1))
            return LRES_FAILED;
        store->SetPreset(key, preset);
    } else {
        if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, PTZ_CLEAR_PRESET, &param, nullptr, 1))
            return LRES_FAILED;
        // A deleted preset must also leave the cached tours of the channel, or they would keep
        // points that refer to it.
        store->RemovePreset(key, preset);
        store->RemovePresetFromTours(key, preset);
    }
    Answer(msg, LRES_OK);
    return 0;
}

// Changes the device first and the cached tour second, so the cache follows only changes that the
// adapter accepted.
int CConfigureMdl::HandlePtzTour(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), channel = msg.Word(LW_CHANNEL);
    const int tour = msg.Word(5), presetNo = msg.Word(6);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    PtzParam param;
    std::memset(&param, 0, sizeof(param));
    param.route = tour;
    int command = PTZ_CLEAR_CRUISE;
    if (msg.command == LMSG_PTZ_ADD_CRUISE_POINT) {
        command = PTZ_ADD_CRUISE_POINT;
        // For cruise points the speed field holds the preset number; the real speed of the point
        // travels in pointSpeed. Clearing a cruise needs the tour number in route and nothing
        // more.
        param.speed = presetNo;
        param.dwell = msg.Word(11);
        param.pointSpeed = msg.Word(12);
        param.pointIndex = msg.Word(13);
    } else if (msg.command == LMSG_PTZ_DELETE_CRUISE_POINT) {
        command = PTZ_DEL_CRUISE_POINT;
        param.speed = presetNo;
        param.pointIndex = msg.Word(13);
    }
    if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, command, &param, nullptr, 1))
        return LRES_FAILED;
    CDataManager* store = CDataManager::Instance();
    const QByteArray key = KeyOf(id, channel);
    PtzTourPoint point;
    std::memset(&point, 0, sizeof(point));
    point.TourNo = uint16_t(tour);
    point.Point.Channel = uint8_t(channel);
    point.Point.PresetNo = uint8_t(presetNo);
    if (msg.command == LMSG_PTZ_ADD_CRUISE_POINT) {
        // The cached point keeps the same values as were sent to the adapter: Value1 is the
        // point's speed from word 12 and Value2 its dwell from word 11.
        point.Point.PointIndex = uint8_t(msg.Word(13));
        point.Point.Value1 = uint8_t(msg.Word(12));
        point.Point.Value2 = uint8_t(msg.Word(11));
        store->AddTourPoint(key, point);
    } else if (msg.command == LMSG_PTZ_DELETE_CRUISE_POINT) {
        // The removal gets the full cached preset when there is one, otherwise the point built
        // above from the channel and preset number. The index in the tour is passed separately.
        PtzPresetInfo cached;
        if (store->FindPreset(key, presetNo, cached))
            point.Point = cached;
        store->RemoveTourPoint(key, point, msg.Word(13));
    } else {
        store->ClearTour(key, tour);
    }
    Answer(msg, LRES_OK);
    return 0;
}

int CConfigureMdl::HandlePtzDirection(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), channel = msg.Word(LW_CHANNEL);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    PtzParam param;
    std::memset(&param, 0, sizeof(param));
    // Word 5 goes through unchanged as the adapter's command. Word 6 is the speed, and for
    // LMSG_PTZ_MOVE it is also placed in route.
    param.speed = msg.Word(6);
    if (msg.command == LMSG_PTZ_MOVE)
        param.route = msg.Word(6);
    param.stop = msg.Word(12) != 0 ? 1 : 0;
    if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, msg.Word(5), &param, nullptr, 0))
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

// Reached directly when no login is needed, or from OnResponse after one. After the adapter
// accepts the command, the toggle state of the channel is brought up to date.
int CConfigureMdl::HandlePtzControlLogin(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), channel = msg.Word(LW_CHANNEL);
    const int code = msg.Word(5), value = msg.Word(6);
    const bool stop = msg.Word(12) != 0;
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return LRES_FAILED;
    PtzParam param;
    std::memset(&param, 0, sizeof(param));
    // The field that carries the value depends on the code: a preset number goes into speed, while
    // cruises, limits, scans, patterns and auxiliary switches take theirs in route. Other codes
    // are sent with an all-zero parameter.
    if (code == PTZ_GOTO_PRESET) {
        param.speed = value;
    } else if (code == PTZ_RUN_CRUISE) {
        param.route = value;
        param.stop = stop ? 1 : 0;
    } else if ((code >= PTZ_SET_LEFT_LIMIT && code <= PTZ_PATTERN_STOP) || code == PTZ_AUX_ON
               || code == PTZ_AUX_OFF) {
        param.route = value;
    }
    if (!m_env.adapters->SendPtz(dev.DevFac, dev.LoginHandle, channel, code, &param, nullptr, 0))
        return LRES_FAILED;
    CDataManager* store = CDataManager::Instance();
    const QByteArray key = KeyOf(id, channel);
    PtzToggleState state;
    // The present state is read first because an action and the auxiliary bits share one record;
    // changing one must not lose the other.
    store->GetPtzToggleState(key, state);
    bool changed = true;
    switch (code) {
    // One word holds the running action: 0 none, 1 line scan, 2 pattern, 3 cruise, 4 auto pan.
    // Starting an action therefore replaces the one noted before, and each stop code writes 0
    // whichever action was noted.
    case PTZ_RUN_CRUISE: state.Word[PTZ_TOGGLE_ACTION] = stop ? 0 : 3; break;
    case PTZ_AUTO_PAN_START: state.Word[PTZ_TOGGLE_ACTION] = 4; break;
    case PTZ_AUTO_PAN_STOP: state.Word[PTZ_TOGGLE_ACTION] = 0; break;
    case PTZ_LINE_SCAN_START: state.Word[PTZ_TOGGLE_ACTION] = 1; break;
    case PTZ_LINE_SCAN_STOP: state.Word[PTZ_TOGGLE_ACTION] = 0; break;
    case PTZ_PATTERN_RUN: state.Word[PTZ_TOGGLE_ACTION] = 2; break;
    case PTZ_PATTERN_STOP: state.Word[PTZ_TOGGLE_ACTION] = 0; break;
    case PTZ_AUX_ON:
    case PTZ_AUX_OFF:
        // The wiper (value 1) and the light (value 2) are switched, not
        // toggled: their state is kept beside the running action.
        if (value == PTZ_AUX_WIPER || value == PTZ_AUX_LIGHT) {
            // Wiper 1 gives bit value 1 and light 2 gives bit value 2. With both on the word is 3;
            // switching the wiper off leaves 3 & ~1 = 2, so the light stays on.
            const int32_t bit = 1 << (value - 1);
            if (code == PTZ_AUX_ON)
                state.Word[PTZ_TOGGLE_AUX] |= bit;
            else
                state.Word[PTZ_TOGGLE_AUX] &= ~bit;
        } else {
            changed = false;
        }
        break;
    default:
        changed = false;
        break;
    }
    // Codes that change neither the action nor a known auxiliary switch leave the stored state
    // untouched, but are still answered as done.
    if (changed) {
        state.Word[PTZ_TOGGLE_DEVICE] = id;
        store->SetPtzToggleState(key, state);
    }
    Answer(msg, LRES_OK);
    return 0;
}

// ---- generic blocks and channel names --------------------------------------------

int CConfigureMdl::HandleGetConfig(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), code = msg.Word(11), channel = msg.Word(5);
    const uint32_t key = static_cast<uint32_t>(msg.Word(8));
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return LRES_FAILED;
    const int32_t handle = ConfigSession(id, dev);
    if (handle == 0)
        return LRES_FAILED;
    // The adapter writes into a buffer of our own that holds any code's
    // block; the sender's block gets as much as it holds.
    Bytes scratch;
    size_t ownerSize = 0;
    if (!CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* block) {
            ownerSize = block->Size();
            // The buffer starts with the sender's present bytes, so whatever the adapter does not
            // write goes back unchanged.
            scratch.assign(block->Data(), block->Data() + block->Size());
        }))
        return LRES_FAILED;
    // Refused before the device is asked, since a block larger than the sender's could only be
    // handed back in part.
    if (cfgblock::InterfaceBlockSize(code, channel) > ownerSize) {
        DebugPrint("CConfigureMdl: block of code %d is larger than the %zu bytes given", code, ownerSize);
        return LRES_FAILED;
    }
    scratch.resize(std::max<size_t>(ownerSize, cfgblock::LARGEST_BLOCK_BYTES), 0);
    if (!m_env.adapters->GetConfig(dev.DevFac, handle, code, channel, msg.Word(9), scratch.data(), 1000, msg.Word(4)))
        return LRES_FAILED;
    // The block is looked up a second time because the adapter call runs outside the registry
    // access, and the sender may have dropped the block meanwhile. The smaller of the two sizes
    // bounds the copy in case the block was replaced by a shorter one.
    if (!CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* block) {
            std::memcpy(block->Data(), scratch.data(), std::min(block->Size(), ownerSize));
        }))
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

int CConfigureMdl::HandleSetConfig(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE), code = msg.Word(11), channel = msg.Word(5);
    const uint32_t key = static_cast<uint32_t>(msg.Word(8));
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return LRES_FAILED;
    const int32_t handle = ConfigSession(id, dev);
    if (handle == 0)
        return LRES_FAILED;
    // The sender's bytes are copied out, so the adapter call does not depend on how long the
    // sender keeps the block.
    Bytes scratch;
    if (!CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* block) {
            scratch.assign(block->Data(), block->Data() + block->Size());
        }))
        return LRES_FAILED;
    if (cfgblock::InterfaceBlockSize(code, channel) > scratch.size()) {
        DebugPrint("CConfigureMdl: block of code %d is larger than the %zu bytes given", code, scratch.size());
        return LRES_FAILED;
    }
    // Zero padding up to the largest known block gives the adapter defined bytes beyond the
    // sender's own, and a block that is already larger keeps its size.
    scratch.resize(std::max<size_t>(scratch.size(), cfgblock::LARGEST_BLOCK_BYTES), 0);
    if (!m_env.adapters->SetConfig(dev.DevFac, handle, code, channel, scratch.data(), msg.Word(4)))
        return LRES_FAILED;
    Answer(msg, LRES_OK, true);
    return 0;
}

// The names do not travel in the message. A get reads them from the device into CDataManager, and
// a set sends what CDataManager holds, so a caller must store new names before it asks for the
// set.
int CConfigureMdl::HandleChannelNames(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return LRES_FAILED;
    const int32_t handle = ConfigSession(id, dev);
    if (handle == 0)
        return LRES_FAILED;
    CDataManager* store = CDataManager::Instance();
    VG_CHANNELNAME_CFG names;
    std::memset(&names, 0, sizeof(names));
    if (msg.command == LMSG_GET_CHANNEL_NAMES) {
        if (!m_env.adapters->GetConfig(dev.DevFac, handle, CFG_CHANNEL_NAMES, -1, 0, &names, 1000, 0))
            return LRES_FAILED;
        store->SetChannelNames(id, names);
        Answer(msg, LRES_OK);
        return 0;
    }
    if (store->GetChannelNames(id, names) != 0
        || !m_env.adapters->SetConfig(dev.DevFac, handle, CFG_CHANNEL_NAMES, -1, &names, 0))
        return LRES_FAILED;
    Answer(msg, LRES_OK, true);
    return 0;
}

// ---- decoders ---------------------------------------------------------------------

int CConfigureMdl::HandleDigitalTour(LogicMsg& msg)
{
    using namespace cfgblock;
    const int id = msg.Word(LW_DEVICE), output = msg.Word(11);
    const uint32_t key = static_cast<uint32_t>(msg.Word(8));
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    Bytes block(TOUR_BLOCK_BYTES, 0);
    bool big = false;
    // Size check and copy happen in one registry access, so both concern the same object. For a
    // get, the block is only checked and its bytes are not copied.
    if (!CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* b) {
            big = b->Size() >= TOUR_BLOCK_BYTES;
            if (big && msg.command == LMSG_SET_DIGITAL_TOUR)
                std::memcpy(block.data(), b->Data(), TOUR_BLOCK_BYTES);
        })
        || !big)
        return LRES_FAILED;
    if (msg.command == LMSG_SET_DIGITAL_TOUR) {
        if (!m_env.adapters->SetConfig(dev.DevFac, dev.LoginHandle, CFG_DIGICH_TOUR, output, block.data(), 0))
            return LRES_FAILED;
        Answer(msg, 1);
        return 0;
    }
    // An output past the last slot would put the copy below beyond the block. A negative output is
    // allowed and stands for all outputs.
    if (output >= int(TOUR_SLOTS)
        || !m_env.adapters->GetConfig(dev.DevFac, dev.LoginHandle, CFG_DIGICH_TOUR, output, 0, block.data(), 1000, 0))
        return LRES_FAILED;
    // One output: only its slot reaches the sender's block; all outputs: every byte.
    const size_t from = output >= 0 ? TOUR_SLOT_FIRST + size_t(output) * TOUR_SLOT_BYTES : 0;
    // Output 2 copies one slot from TOUR_SLOT_FIRST + 2 * TOUR_SLOT_BYTES, leaving the sender's
    // other slots alone; output -1 copies TOUR_BLOCK_BYTES from offset 0.
    const size_t length = output >= 0 ? size_t(TOUR_SLOT_BYTES) : size_t(TOUR_BLOCK_BYTES);
    if (!CObjectRegistry::WithObject<CConfigBlock>(key, [&](CConfigBlock* b) {
            std::memcpy(b->Data() + from, block.data() + from, length);
        }))
        return LRES_FAILED;
    Answer(msg, 1);
    return 0;
}

int CConfigureMdl::HandleLinkToDecoder(LogicMsg& msg)
{
    using namespace cfgblock;
    const int decoderId = msg.Word(LW_DEVICE), output = msg.Word(11);
    const int cameraId = msg.Word(12), cameraChannel = msg.Word(13);
    DEVICE_INFO decoder, camera;
    // The decoder needs a loaded adapter and a login, but the camera only has to be known: its
    // address and login data are written into the decoder's settings, and no call is made to the
    // camera.
    if (!DeviceAndAdapter(decoderId, decoder) || decoder.LoginHandle == 0
        || !CDataManager::Instance()->CopyDevice(cameraId, camera) || output < 0 || output >= int(TOUR_SLOTS))
        return LRES_FAILED;
    // The slot is read, changed and written back, so fields and further items that are not set
    // below keep the decoder's values.
    Bytes block(TOUR_BLOCK_BYTES, 0);
    if (!m_env.adapters->GetConfig(decoder.DevFac, decoder.LoginHandle, CFG_DIGICH_TOUR, output, 0, block.data(),
                                   1000, 0))
        return LRES_FAILED;
    uint8_t* slot = block.data() + TOUR_SLOT_FIRST + size_t(output) * TOUR_SLOT_BYTES;
    setI32(slot + SLOT_OUTPUT_FLAG, 1);
    setI32(slot + SLOT_TOUR_FLAG, 0);
    setI32(slot + SLOT_SHOWN_INDEX, 0);
    // The camera goes into item 0; an output that had no item gets this one.
    if (getI32(slot + SLOT_ITEM_COUNT) < 1)
        setI32(slot + SLOT_ITEM_COUNT, 1);
    uint8_t* item = slot + SLOT_ITEMS;
    setI32(item + ITEM_FLAG, 1);
    // Clears the whole field before copying at most width - 1 bytes, so no rest of an earlier,
    // longer text remains and the field ends in a zero. A 64-byte address field takes up to 63
    // bytes.
    auto text = [](uint8_t* field, size_t width, const char* value, size_t valueMax) {
        const std::string t = FieldText(value, valueMax);
        std::memset(field, 0, width);
        std::memcpy(field, t.data(), std::min(t.size(), width - 1));
    };
    text(item + ITEM_ADDRESS, 64, camera.Adress, sizeof(camera.Adress));
    setI32(item + ITEM_PORT, camera.Port);
    text(item + ITEM_USER, 32, camera.UserName, sizeof(camera.UserName));
    text(item + ITEM_PASSWORD, 32, camera.PassWord, sizeof(camera.PassWord));
    setI32(item + ITEM_MODE, 0);
    setI32(item + ITEM_CHANNEL, cameraChannel);
    setI32(item + ITEM_WORD_636, 0);
    if (!m_env.adapters->SetConfig(decoder.DevFac, decoder.LoginHandle, CFG_DIGICH_TOUR, output, block.data(), 0))
        return LRES_FAILED;
    Answer(msg, 1);
    return 0;
}

int CConfigureMdl::HandleScreenDivision(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev) || dev.LoginHandle == 0)
        return LRES_FAILED;
    // Both commands read the block first: the get returns its word at offset 4, and the set
    // rewrites offsets 4 to 19 while the first four bytes stay as the device gave them.
    uint8_t block[SCREEN_BLOCK_BYTES] = {};
    if (!m_env.adapters->GetConfig(dev.DevFac, dev.LoginHandle, CFG_DECODER_SCREEN, -1, 0, block, 1000, 0))
        return LRES_FAILED;
    if (msg.command == LMSG_GET_SCREEN_DIVISION) {
        LogicMsg response;
        MakeResponse(msg, response, 1);
        response.SetWord(5, getI32(block + 4));
        AnswerWith(response);
        return 0;
    }
    // Here LW_CHANNEL selects the form of the division: 1 shows the single channel named in word
    // 5, any other value shows the device's channels together.
    if (msg.Word(LW_CHANNEL) == 1) {
        const int channel = msg.Word(5);
        if (channel < 0 || channel > 31)
            return LRES_FAILED;
        setI32(block + 4, 0);
        // The mask has one bit for each channel, so channel 5 gives 32. The unsigned 1u keeps the
        // shift valid for channel 31 too.
        setI32(block + 8, int32_t(1u << channel));
        setI32(block + 12, channel);
    } else {
        const int n = std::max(0, std::min(dev.TotalChannel, 32));
        setI32(block + 4, 2);
        // The lowest n bits are set: 4 channels give (1 << 4) - 1 = 15, and 0 channels give 0. For
        // 32 the mask is written out, because shifting a 32-bit value by 32 is undefined.
        setI32(block + 8, int32_t(n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u));
        setI32(block + 12, 0);
    }
    setI32(block + 16, 0);
    if (!m_env.adapters->SetConfig(dev.DevFac, dev.LoginHandle, CFG_DECODER_SCREEN, -1, block, 0))
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

// ---- channel configuration, alarm output, network settings -------------------------

int CConfigureMdl::HandleChannelConfig(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return LRES_FAILED;
    // Session and block are both needed for success. The answer reports that the read worked and
    // carries none of the block's bytes.
    const int32_t handle = ConfigSession(id, dev);
    uint8_t block[CHANNEL_51_BYTES] = {};
    if (handle == 0 || !m_env.adapters->GetConfig(dev.DevFac, handle, 51, msg.Word(LW_CHANNEL), 0, block, 1000, 0))
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

int CConfigureMdl::HandleIoControl(LogicMsg& msg)
{
    const int id = msg.Word(LW_DEVICE);
    if (msg.Word(11) != IO_ALARM_OUTPUT)
        return LRES_FAILED;
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return LRES_FAILED;
    const int32_t handle = ConfigSession(id, dev);
    // The four bytes are two 16-bit values: word 5, then the switch state. LW_CHANNEL holds that
    // state here, not a channel, and any nonzero value becomes 1.
    const uint16_t state[2] = {uint16_t(msg.Word(5)), uint16_t(msg.Word(LW_CHANNEL) != 0 ? 1 : 0)};
    uint8_t bytes[4];
    std::memcpy(bytes, state, sizeof(bytes));
    if (handle == 0 || !m_env.adapters->IoControl(dev.DevFac, handle, IO_ALARM_OUTPUT, bytes, 4))
        return LRES_FAILED;
    Answer(msg, LRES_OK, true);
    return 0;
}

// Works without a stored device: the settings come in area1 and the login data in area2, and a
// session is opened just for this one change.
int CConfigureMdl::HandleNetConfig(LogicMsg& msg)
{
    VG_NET_CONFIGURE net;
    LOGININFO info;
    std::memcpy(&net, msg.area1, sizeof(net));
    std::memcpy(&info, msg.area2, sizeof(info));
    if (!m_env.adapters->HasAdapter(info.AdapterType))
        return LRES_FAILED;
    const std::string address = FieldText(info.Address, sizeof(info.Address));
    const std::string user = FieldText(info.UserName, sizeof(info.UserName));
    const std::string password = FieldText(info.PassWord, sizeof(info.PassWord));
    DeviceInfoRecord record;
    std::memset(&record, 0, sizeof(record));
    const int32_t handle = m_env.adapters->Login(info.AdapterType, address.c_str(), info.Port, user.c_str(),
                                                 password.c_str(), &record, LOGIN_DIRECT);
    if (handle == 0)
        return LRES_FAILED;
    const bool ok = m_env.adapters->SetConfig(info.AdapterType, handle, CFG_NET_CONFIG, -1, &net, 1);
    // Logged out before the result is looked at, so the temporary session is closed whether or not
    // the device took the settings.
    m_env.adapters->Logout(info.AdapterType, handle);
    if (!ok)
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

// Sends the settings through the adapter without logging in to the device; area2 serves only to
// name the adapter.
int CConfigureMdl::HandleConfigOverNet(LogicMsg& msg)
{
    VG_CONFIG_NET_COMMON net;
    LOGININFO info;
    std::memcpy(&net, msg.area1, sizeof(net));
    std::memcpy(&info, msg.area2, sizeof(info));
    // Settings that no device could take are not sent: an address, a port,
    // and the MAC that names the device.
    const bool valid = net.HostIP != 0 && net.TCPPort > 0 && net.TCPPort <= 65535 && net.HttpPort >= 0
        && net.HttpPort <= 65535 && strnlen(net.Mac, sizeof(net.Mac)) > 0
        && strnlen(net.Mac, sizeof(net.Mac)) < sizeof(net.Mac)
        && strnlen(net.HostName, sizeof(net.HostName)) < sizeof(net.HostName);
    // A strnlen equal to the field size means there is no terminator, so such a MAC or host name
    // is refused, as is an empty MAC. TCPPort must be 1 to 65535, while HttpPort may also be 0.
    if (!valid) {
        DebugPrint("CConfigureMdl: network settings without address, port or MAC refused");
        return LRES_FAILED;
    }
    if (!m_env.adapters->HasAdapter(info.AdapterType))
        return LRES_FAILED;
    // Only a positive result is the device's acceptance.
    if (m_env.adapters->SetConfigOverNet(info.AdapterType, &net) <= 0)
        return LRES_FAILED;
    Answer(msg, LRES_OK);
    return 0;
}

// ---- notifications ------------------------------------------------------------------

void CConfigureMdl::SyncDeviceTime(LogicMsg& msg)
{
    // A notification gets no answer, so an unknown device, a missing adapter or a failed session
    // simply ends the work here.
    const int id = msg.Word(LW_DEVICE);
    DEVICE_INFO dev;
    if (!DeviceAndAdapter(id, dev))
        return;
    const int32_t handle = ConfigSession(id, dev);
    if (handle != 0)
        m_env.adapters->SynDeviceTime(dev.DevFac, handle);
}

// Used for two forms: the start carries the number of planned adapters with SEARCH_STARTED_MAKER,
// the finish carries count 0 and the maker that has ended. Both are sent with m_searchMutex held,
// which is not recursive, so sending must not lead back on the same thread into a method that
// takes it.
void CConfigureMdl::SendSearchProgress(int result, int count, int maker)
{
    LogicMsg m;
    m.Clear();
    m.command = LMSG_LAN_SEARCH_PROGRESS;
    m.kind = LMSG_KIND_NOTIFY;
    m.result = result;
    m.SetWord(4, count);
    m.SetWord(5, maker);
    m.source = LMOD_CONFIGURE;
    m.dest = LMOD_UI;
    SendMsg(m);
}

// Plans one search per loaded adapter and starts them side by side, except that 3 waits for 11, 5
// waits for 0 and 1 waits for 5, where both are loaded. With 0, 1, 3, 5, 7 and 11 loaded the plan
// is 0, 7, 11, 3, 5, 1: the first three start at once and the rest in turn.
void CConfigureMdl::SearchDevices()
{
    std::unique_lock<std::mutex> lock(m_searchMutex);
    if (m_stopping)
        return;
    if (m_running > 0) {
        // Started when the running search has reported all its adapters.
        m_deferred = true;
        return;
    }
    std::vector<int> makers = m_env.adapters->Makers();
    std::sort(makers.begin(), makers.end());
    const std::set<int> loaded(makers.begin(), makers.end());
    // Maker 3 is held back only when 11 is loaded as well; otherwise it starts with the first
    // group.
    const bool hold3 = loaded.count(3) && loaded.count(11);
    std::vector<int> plan;
    for (int maker : makers)
        if (!(maker == 3 && hold3) && maker != 5 && maker != 1)
            plan.push_back(maker);
    if (hold3)
        plan.push_back(3);
    if (loaded.count(5))
        plan.push_back(5);
    if (loaded.count(1))
        plan.push_back(1);
    // There is one worker per search, so the plan is cut from its end, and the makers that were to
    // wait are dropped first.
    if (plan.size() > SEARCH_WORKERS) {
        DebugPrint("CConfigureMdl: %zu adapters, only %d are searched", plan.size(), int(SEARCH_WORKERS));
        plan.resize(SEARCH_WORKERS);
    }
    const std::set<int> planned(plan.begin(), plan.end());
    m_searched.clear();
    for (int maker : plan)
        m_searched[maker] = false;
    // The full number is set before the first start, held-back makers included. A search request
    // that arrives while the lock is released in a wait thus sees a running search and is
    // deferred.
    m_running = int(plan.size());
    m_nextWorker = 0;
    SendSearchProgress(0, int(plan.size()), SEARCH_STARTED_MAKER);

    for (int maker : plan)
        if (!(maker == 3 && hold3) && maker != 5 && maker != 1)
            StartWorkerLocked(maker);
    if (planned.count(3) && hold3) {
        // The wait releases the mutex, which workers need in order to report. If the module is
        // stopping when it ends, StartWorkerLocked starts nothing.
        WaitForMakerLocked(lock, 11);
        StartWorkerLocked(3);
    }
    if (planned.count(5)) {
        // A maker that is not in the plan will never report, so there is nothing to wait for and 5
        // starts at once. The same holds for 1 below when 5 is absent.
        if (planned.count(0))
            WaitForMakerLocked(lock, 0);
        StartWorkerLocked(5);
    }
    if (planned.count(1)) {
        if (planned.count(5))
            WaitForMakerLocked(lock, 5);
        StartWorkerLocked(1);
    }
}

// Must be called with m_searchMutex held. Each start takes the next worker, and SearchDevices
// resets m_nextWorker to 0 for a new round.
bool CConfigureMdl::StartWorkerLocked(int maker)
{
    if (m_stopping || m_nextWorker >= SEARCH_WORKERS)
        return false;
    const int index = m_nextWorker++;
    CMyThread* worker = m_workers[size_t(index)].get();
    // Its earlier search has reported; let its thread end before it runs again.
    worker->wait();
    // The thread gets the address of this entry, so it may be overwritten only after the wait
    // above has ended the earlier use. That wait cannot deadlock although the mutex is held: a
    // worker that has reported takes the mutex no more.
    m_contexts[size_t(index)] = SearchContext{this, maker};
    worker->SetThreadFunc(&CConfigureMdl::SearchWorker, &m_contexts[size_t(index)]);
    worker->start(QThread::InheritPriority);
    return true;
}

void CConfigureMdl::WaitForMakerLocked(std::unique_lock<std::mutex>& lock, int maker)
{
    // The wait ends when the maker has reported, when it is not part of this search, or when the
    // module stops. Testing the state, not just the wake-up, also covers a report that came before
    // the wait began.
    auto reported = [&] {
        auto it = m_searched.find(maker);
        return m_stopping || it == m_searched.end() || it->second;
    };
    // Only a timeout gives false here. The next adapter is then started anyway, so one slow
    // adapter delays the others but does not block them.
    if (!m_searchCv.wait_for(lock, std::chrono::milliseconds(m_env.searchWaitMs), reported))
        DebugPrint("CConfigureMdl: the search of adapter %d has not reported, the next one starts", maker);
}

void CConfigureMdl::SearchWorker(void* context)
{
    // The context points into m_contexts, which belongs to the module, so the worker has nothing
    // to free.
    const SearchContext* ctx = static_cast<const SearchContext*>(context);
    ctx->module->RunSearch(ctx->maker);
}

// Runs on a worker thread. The adapter's search and the storing of results go on without
// m_searchMutex, so other workers can search and report meanwhile.
void CConfigureMdl::RunSearch(int maker)
{
    std::vector<SearchResultRecord> results(SEARCH_RESULTS);
    std::memset(results.data(), 0, results.size() * sizeof(SearchResultRecord));
    int32_t count = 0;
    const bool ok = m_env.adapters->SearchDevice(maker, results.data(), &count, m_env.searchTimeMs);
    if (ok) {
        CDataManager* store = CDataManager::Instance();
        // The count comes from the adapter and is held to 0 up to SEARCH_RESULTS, the number of
        // records the buffer has.
        const int n = std::max(0, std::min<int>(count, SEARCH_RESULTS));
        for (int i = 0; i < n; ++i) {
            const SearchResultRecord& found = results[size_t(i)];
            SearchResultRecord r;
            // Each record is built anew from zero, so bytes after a user name's or password's
            // terminator are not carried into the store.
            std::memset(&r, 0, sizeof(r));
            std::memcpy(r.name, found.name, 32);
            std::memcpy(r.address, found.address, sizeof(r.address));
            // At most one byte less than the field is taken, so the zero from the memset above
            // remains as terminator even when the adapter filled the field.
            const std::string user = FieldText(found.user, sizeof(found.user) - 1);
            const std::string password = FieldText(found.password, sizeof(found.password) - 1);
            std::memcpy(r.user, user.data(), user.size());
            std::memcpy(r.password, password.data(), password.size());
            r.port = found.port;
            std::memcpy(r.mac, found.mac, sizeof(r.mac));
            r.deviceKind = found.deviceKind;
            r.adapterType = found.adapterType;
            r.net = found.net;
            store->AddSearchResult(r);
        }
    }
    std::lock_guard<std::mutex> lock(m_searchMutex);
    // Set after the results are stored, and also when the search failed; otherwise an adapter
    // waiting for this one would sit out the full searchWaitMs.
    m_searched[maker] = true;
    --m_running;
    // Under the lock: a search-started form of the next search cannot come
    // before this finished form.
    SendSearchProgress(ok ? 0 : -1, 0, maker);
    // Only the last worker to report starts the deferred search. It posts a message instead of
    // calling SearchDevices, which would lock the mutex held here and could wait for this very
    // thread to end.
    if (m_running == 0 && m_deferred && !m_stopping) {
        m_deferred = false;
        LogicMsg again;
        again.Clear();
        again.command = LMSG_SEARCH_LAN_DEVICES;
        again.kind = LMSG_KIND_NOTIFY;
        again.source = LMOD_CONFIGURE;
        again.dest = LMOD_CONFIGURE;
        PostMsg(again);
    }
    m_searchCv.notify_all();
}
