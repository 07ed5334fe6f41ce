/*
 * Serves live video with one session per device channel: it opens the stream, shares it among
 * windows, switches it and closes it. Records reach the handlers through OnRequest, OnNotify and
 * OnResponse; a handler finds its channel in m_channels under m_sessionMutex, works on the session
 * and mirrors the outcome in the data store's stream state. News goes to the user interface
 * through SendToUi. A request handler either answers through Respond and returns 0, or returns
 * another value and leaves the answer to the base class; doing both would answer twice.
 */
#include "logic/RealPlayMdl.h"

#include <cstring>

#include "core/DataManager.h"
#include "core/ResultTexts.h"
#include "device/SdkManager.h"
#include "media/DecodePortPool.h"
#include "media/RealPlaySession.h"
#include "platform/DebugOutput.h"
#include "platform/MyThread.h"

namespace {

std::mutex g_envMutex;
LiveEnvironment g_env;

// Window kinds of live video.
enum { KIND_LIVE = 1, KIND_ALARM = 2, KIND_TOUR = 3 };

// The kind a window counts as: 1, 2 or 3 (any other value counts as a
// live-view window, as a 0 always has).
int KindOf(int word)
{
    return word >= KIND_LIVE && word <= KIND_TOUR ? word : KIND_LIVE;
}

int BitOf(int kind)
{
    // Kinds 1, 2 and 3 give the bits 1, 2 and 4 of StreamState::WindowMask; a kind of 0 counts as
    // 1 and gives bit 1.
    return 1 << (KindOf(kind) - 1);
}

// The members left empty taken from the media environment's default.
MediaEnvironment CompleteMedia(MediaEnvironment media)
{
    const MediaEnvironment fallback = MediaEnvironment::Default();
    if (!media.catalogue)
        media.catalogue = fallback.catalogue;
    if (!media.nowSeconds)
        media.nowSeconds = fallback.nowSeconds;
    return media;
}

// Word 9 of a record naming a window: its handle, the key of word 8 when 0.
intptr_t HandleOf(const LogicMsg& msg)
{
    // The detour through uint32_t stops a value with its top bit set from being sign-extended
    // where intptr_t has 64 bits.
    const uint32_t handle = uint32_t(msg.Word(9));
    return intptr_t(handle != 0 ? handle : uint32_t(msg.Word(8)));
}

} // namespace

// ---- environment -------------------------------------------------------------------------------

void LiveEnvironment::SetDefault(const LiveEnvironment& env)
{
    // Modules built earlier keep the copy they took, so a new default reaches later ones only.
    std::lock_guard<std::mutex> lock(g_envMutex);
    g_env = env;
}

LiveEnvironment LiveEnvironment::Default()
{
    LiveEnvironment env;
    {
        // Copied under the lock and completed after it, so the calls that supply the missing
        // members do not run with g_envMutex held.
        std::lock_guard<std::mutex> lock(g_envMutex);
        env = g_env;
    }
    env.media = CompleteMedia(env.media);
    if (!env.clock)
        env.clock = CSystemLoginClock::Shared();
    // A function rather than a value: the settings are read at the moment of use, so a change
    // applies without rebuilding the module.
    if (!env.storage)
        env.storage = [] { return CDataManager::PublishedSettings().storage; };
    return env;
}

// ---- construction ----------------------------------------------------------------------------

CRealPlayMdl::CRealPlayMdl(CProcessBase* router)
    : CProcessBase(router, false)
    , m_env(LiveEnvironment::Default())
{
    Init();
}

CRealPlayMdl::CRealPlayMdl(CProcessBase* router, const LiveEnvironment& env)
    : CProcessBase(router, false)
{
    // Starts from the default and lays the given members over it, so a caller may fill in just
    // what it wants to replace.
    LiveEnvironment complete = LiveEnvironment::Default();
    // The media part is replaced as a whole. If just a catalogue is given, nowSeconds comes from
    // MediaEnvironment::Default(), not from the live default set through SetDefault.
    if (env.media.catalogue || env.media.nowSeconds)
        complete.media = CompleteMedia(env.media);
    if (env.pool)
        complete.pool = env.pool;
    if (env.clock)
        complete.clock = env.clock;
    if (env.storage)
        complete.storage = env.storage;
    m_env = complete;
    Init();
}

void CRealPlayMdl::Init()
{
    m_pool = m_env.pool;
    m_recordThread = std::make_unique<CMyThread>();
    m_eventThread = std::make_unique<CMyThread>();
    // Kind 10 of every loaded adapter, each with its own source so that an
    // event names the adapter it came from.
    if (CSdkManager* catalogue = m_env.media.catalogue.get()) {
        for (const auto& entry : catalogue->NetEntries()) {
            CNetSdkInterface* adapter = catalogue->GetNetSdk(entry.first);
            if (!adapter)
                continue;
            // The adapter keeps a raw pointer to the source. Holding it by unique_ptr leaves its
            // address unchanged when the vector grows.
            m_eventSources.push_back(std::unique_ptr<EventSource>(new EventSource{this, entry.first}));
            adapter->SetMessageCallback(MSGCB_STREAM_EVENT,
                                        reinterpret_cast<void*>(&CRealPlayMdl::StreamEventCallback),
                                        m_eventSources.back().get());
        }
    }
}

CRealPlayMdl::~CRealPlayMdl()
{
    // The module thread ends first, so no handler is at work while the callbacks, the two workers
    // and finally the sessions are taken down.
    Stop(-1);
    // No adapter calls back once its callback is taken away.
    if (CSdkManager* catalogue = m_env.media.catalogue.get()) {
        for (const auto& source : m_eventSources)
            if (CNetSdkInterface* adapter = catalogue->GetNetSdk(source->maker))
                adapter->SetMessageCallback(MSGCB_STREAM_EVENT, nullptr, nullptr);
    }
    StopRecordWorker();
    StopStreamEventWorker();
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_channels.clear();
}

// ---- session table -------------------------------------------------------------------------------

LiveSessionContext CRealPlayMdl::SessionContext() const
{
    LiveSessionContext context;
    // The shared pool is asked for when a session is made, not when the module is built, unless
    // the environment named one.
    context.pool = m_pool ? m_pool : CDecodePortPool::Instance();
    context.catalogue = m_env.media.catalogue;
    // The function below holds its own reference to the clock, so it does not depend on this
    // module staying alive.
    std::shared_ptr<ILoginClock> clock = m_env.clock;
    context.nowSeconds = [clock] { return clock->NowSeconds(); };
    context.storage = m_env.storage;
    return context;
}

CRealPlayMdl::Channel* CRealPlayMdl::FindChannel(const QByteArray& key)
{
    // Takes no lock: the caller must hold m_sessionMutex for as long as it uses the pointer.
    auto it = m_channels.find(key);
    return it == m_channels.end() ? nullptr : &it->second;
}

CRealPlayMdl::Channel* CRealPlayMdl::FindChannelByHandle(int32_t handle, int maker)
{
    // The handle is compared together with the adapter's maker, because two adapters may give out
    // the same number. As with FindChannel, the caller holds the lock.
    for (auto& entry : m_channels) {
        const CRealPlaySession& s = *entry.second.session;
        if (s.LiveHandle() == handle && s.Factory() == maker)
            return &entry.second;
    }
    return nullptr;
}

CRealPlayMdl::Channel& CRealPlayMdl::AddChannel(const QByteArray& key, int deviceId, int channel)
{
    // Returns the existing entry if there is one; the device and channel then go unused. A caller
    // tells a running stream from an idle entry by LiveHandle.
    Channel& c = m_channels[key];
    if (!c.session)
        c.session.reset(new CRealPlaySession(deviceId, channel, SessionContext()));
    return c;
}

void CRealPlayMdl::RemoveChannel(const QByteArray& key)
{
    // Destroys the entry, so pointers and references to the channel must not be used after this.
    m_channels.erase(key);
}

CRealPlayMdl::SessionView CRealPlayMdl::Session(int deviceId, int channel)
{
    // The values are copied under the lock, so the caller can read them while the module thread
    // goes on changing the session. An unknown channel gives a view with its defaults.
    SessionView view;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(CDataManager::ChannelKey(deviceId, channel));
    if (!c)
        return view;
    const CRealPlaySession& s = *c->session;
    view.exists = true;
    view.liveHandle = s.LiveHandle();
    view.streamType = s.StreamType();
    view.port = s.Port();
    view.targets = s.TargetCount();
    view.recording = s.IsRecording();
    view.recordStart = s.RecordStart();
    view.recordEnd = s.RecordEnd();
    view.recordName = s.RecordFileName();
    view.recordFolder = s.RecordFolder();
    return view;
}

int CRealPlayMdl::SessionCount()
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return int(m_channels.size());
}

// ---- dispatch ------------------------------------------------------------------------------------

int CRealPlayMdl::OnRequest(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_CLOSE_WINDOW_VIDEO:
        return HandleCloseVideoByWndNo(msg);
    case LMSG_CLOSE_CAMERA_VIDEO:
        return HandleCloseVideoByCamera(msg);
    case LMSG_CLOSE_DEVICE_VIDEO:
        return HandleCloseDeviceVideo(msg, false);
    case LMSG_EXCHANGE_WINDOWS:
        return HandleExchangeWindows(msg);
    case LMSG_START_RECORD:
        return HandleStartRecord(msg);
    case LMSG_STOP_RECORD:
        return HandleStopRecord(msg);
    case LMSG_SET_DECODE_PASSWORD:
        return HandleSetDecodeParams(msg);
    case LMSG_SWITCH_STREAM:
        return HandleSwitchStream(msg);
    default:
        DebugPrint("CRealPlayMdl: request %d is not served, answered -1", msg.command);
        return LRES_FAILED;
    }
}

int CRealPlayMdl::OnNotify(LogicMsg& msg)
{
    switch (msg.command) {
    case LMSG_OPEN_VIDEO:
        // An open arrives as a notification and so gets no response; its outcome goes out as
        // LMSG_OPEN_VIDEO_RESULT.
        HandleOpenVideo(msg);
        break;
    case LMSG_SNAPSHOT:
        HandleSnapshot(msg);
        break;
    case LMSG_SOUND_ON:
        HandleSoundOn(msg);
        break;
    case LMSG_SOUND_OFF:
        HandleSoundOff(msg);
        break;
    case LMSG_SET_VIDEO_COLOR:
        HandleSetColor(msg);
        break;
    case LMSG_GET_VIDEO_COLOR:
        HandleGetColor(msg);
        break;
    case LMSG_SET_VOLUME:
        HandleSetVolume(msg);
        break;
    case LMSG_GET_VOLUME:
        HandleGetVolume(msg);
        break;
    case LMSG_SET_ZOOM_RECT:
        HandleSetZoomRect(msg);
        break;
    case LMSG_SET_DRAW_RECT:
        HandleSetDrawRect(msg);
        break;
    case LMSG_DROP_DEVICE_VIDEO:
        // Same work as the request LMSG_CLOSE_DEVICE_VIDEO, but with the dropped flag, which
        // changes the reported reason and suppresses the answer.
        HandleCloseDeviceVideo(msg, true);
        break;
    default:
        DebugPrint("CRealPlayMdl: notification %d is not served, dropped", msg.command);
        break;
    }
    return 0;
}

int CRealPlayMdl::OnResponse(LogicMsg& response, LogicMsg&)
{
    // Only an answer to a login this module asked for, with an open or a
    // snapshot parked under its context key, is taken.
    if (response.command != LMSG_LOGIN_DEVICE)
        return 0;
    LogicMsg parked;
    // Takes the parked record out, so a repeated answer with the same key does nothing.
    if (TakeContext(response.context, parked) != 0)
        return 0;
    // The login's result is not looked at here: HandleOpenVideo tests the device state again and
    // reports LRES_NOT_ONLINE if the device is still not online.
    if (parked.command == LMSG_OPEN_VIDEO)
        HandleOpenVideo(parked);
    else if (parked.command == LMSG_SNAPSHOT)
        HandleSnapshot(parked);
    return 0;
}

// ---- notifications -----------------------------------------------------------------------------

void CRealPlayMdl::SendToUi(LogicMsg& msg)
{
    msg.kind = LMSG_KIND_NOTIFY;
    msg.source = LMOD_REALPLAY;
    msg.dest = LMOD_UI;
    // Without a target the record goes to the router this module was built with; the destination
    // word names the user interface.
    SendMsg(msg);
}

void CRealPlayMdl::Respond(const LogicMsg& request, int result)
{
    LogicMsg response;
    response.Clear();
    MakeResponse(request, response, result);
    // Being a response, the record is neither renumbered nor kept by SendMsg, so it still bears
    // the sequence number of the request.
    SendMsg(response);
}

void CRealPlayMdl::NotifyOpenResult(const LogicMsg& open, int result)
{
    LogicMsg n;
    n.Clear();
    n.command = LMSG_OPEN_VIDEO_RESULT;
    // Device, channel, word 12 and the window kind of the open are handed back, the last two as
    // words 7 and 11, so that the receiver can tell which open this answers.
    n.SetWord(10, open.Word(10));
    n.SetWord(4, open.Word(4));
    n.SetWord(5, result);
    n.SetWord(6, 0);
    n.SetWord(7, open.Word(12));
    n.SetWord(11, open.Word(6));
    SendToUi(n);
}

void CRealPlayMdl::NotifyRecordClosed(int deviceId, int channel, int reason, uint32_t start, uint32_t end,
                                      const QByteArray& name, const QByteArray& folder)
{
    LogicMsg n;
    n.Clear();
    n.command = LMSG_RECORD_FILE_CLOSED;
    n.SetWord(10, deviceId);
    n.SetWord(4, channel);
    n.SetWord(5, reason);
    // The unsigned times travel bit for bit in signed words; a reader has to cast them back.
    n.SetWord(11, int32_t(start));
    n.SetWord(12, int32_t(end));
    // Names are checked to fit when the recording starts.
    std::memcpy(n.area1, name.constData(), size_t(qMin(name.size(), LOGIC_MSG_AREA_BYTES - 1)));
    // Capped like the name above at one byte less than the area, which leaves its last byte for
    // the terminator.
    std::memcpy(n.area2, folder.constData(), size_t(qMin(folder.size(), LOGIC_MSG_AREA_BYTES - 1)));
    SendToUi(n);
}

void CRealPlayMdl::NotifyRecordClosed(const CRealPlaySession& s, int reason)
{
    // Reads the details from the session, so it has to be called after StopRecord and before the
    // entry is erased.
    NotifyRecordClosed(s.DeviceId(), s.Channel(), reason, s.RecordStart(), s.RecordEnd(), s.RecordFileName(),
                       s.RecordFolder());
}

void CRealPlayMdl::StoreClosedState(const QByteArray& key)
{
    // Overwrites the whole entry with a default state, so neither the stream type nor the window
    // bits of the ended stream stay behind.
    CDataManager::Instance()->SetStreamState(key, StreamState());
}

StorageSettings CRealPlayMdl::Storage() const
{
    return m_env.storage ? m_env.storage() : StorageSettings();
}

uint32_t CRealPlayMdl::NowSeconds() const
{
    return uint32_t(m_env.clock->NowSeconds());
}

// ---- open ----------------------------------------------------------------------------------------

void CRealPlayMdl::HandleOpenVideo(const LogicMsg& msg)
{
    // The first open of a channel starts its stream; later ones add their window to it. Word 5 is
    // the stream type, word 6 the window kind, word 8 the window key, and a nonzero word 11 asks
    // for a picture once the video is open.
    const int deviceId = msg.Word(10);
    const int channel = msg.Word(4);
    const int kind = msg.Word(6);
    const uint32_t window = uint32_t(msg.Word(8));
    const intptr_t handle = HandleOf(msg);
    CDataManager* store = CDataManager::Instance();

    DEVICE_INFO device;
    // This and the next two checks come before AddChannel, so a refused open leaves no entry in
    // the session table.
    if (!store->CopyDevice(deviceId, device)) {
        NotifyOpenResult(msg, LRES_NO_DEVICE);
        return;
    }
    if (store->GetDeviceState(deviceId) != DEVICE_STATE_ONLINE) {
        NotifyOpenResult(msg, LRES_NOT_ONLINE);
        return;
    }
    if (channel < 0) {
        NotifyOpenResult(msg, LRES_OPEN_CHANNEL_FAILED);
        return;
    }
    const QByteArray key = CDataManager::ChannelKey(deviceId, channel);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel& c = AddChannel(key, deviceId, channel);
    CRealPlaySession& session = *c.session;
    int result = LRES_FAILED;
    // A handle of 0 means no stream is running, whether the entry is new or was left from before;
    // in both cases the stream is started here.
    if (session.LiveHandle() == 0) {
        const int type = msg.Word(5);
        session.SetStreamType(type);
        const int opened = session.Open(window, handle, msg.Word(12));
        if (opened == 0) {
            // Built from scratch instead of read from the store: this window is the first of the
            // stream, so its kind is the one bit in the mask.
            StreamState st;
            st.Open = 1;
            st.StreamType = type;
            st.WindowMask = BitOf(kind);
            st.OpenAnswered = 1;
            st.SwitchAllowed = msg.Word(13);
            st.SwitchAnswered = 1;
            store->SetStreamState(key, st);
            // Windows remembered from an earlier stream of this entry must not count, or
            // ClearKindBit would later keep a bit for a window that is gone.
            c.windowKinds.clear();
            c.windowKinds[window] = KindOf(kind);
        }
        // Called on success too; the result stays LRES_FAILED unless this call changes it.
        MapOpenVideoError(opened, result);
    } else {
        DebugPrint("the channel is already opened so just copy the video data\n");
        StreamState st;
        store->GetStreamState(key, st);
        const int bit = BitOf(kind);
        // Live view and alarm may show a channel in one window each, while tour windows (bit 4)
        // may share it repeatedly. With mask 1 a second live window is refused, but an alarm
        // window is added and the mask becomes 3.
        if ((st.WindowMask & bit) != 0 && bit != 4) {
            DebugPrint("This type of video is opened\n");
            result = LRES_STREAM_ALREADY_OPEN;
        } else if (!session.AddTarget(window, handle)) {
            DebugPrint("CRealPlayMdl: window %u is gone; %s not shared", window, key.constData());
            result = LRES_FAILED;
        } else {
            st.WindowMask |= bit;
            st.OpenAnswered = 1;
            st.SwitchAnswered = 1;
            store->SetStreamState(key, st);
            c.windowKinds[window] = KindOf(kind);
            result = LRES_OK;
        }
    }
    // Both paths end here, so an open that got past the checks is reported once, and before any
    // picture is taken.
    NotifyOpenResult(msg, result);
    if (result == LRES_OK && msg.Word(11) != 0)
        CaptureOnOpen(session, deviceId, channel, msg.Word(7), Storage().PicBMP);
}

// ---- close ----------------------------------------------------------------------------------------

void CRealPlayMdl::ClearKindBit(const QByteArray& key, Channel& c, int kind)
{
    const int k = KindOf(kind);
    // The closing window must already be out of windowKinds, or it would be found here and its bit
    // would stay set.
    for (const auto& w : c.windowKinds)
        if (w.second == k)
            return;   // another window of the kind still shows the channel
    StreamState st;
    CDataManager* store = CDataManager::Instance();
    store->GetStreamState(key, st);
    // With mask 5 (live and tour) and kind 3, ~4 & 7 is 3, and 5 & 3 leaves 1: the live bit alone.
    st.WindowMask &= ~BitOf(kind) & 7;
    st.OpenAnswered = 1;
    st.SwitchAnswered = 1;
    store->SetStreamState(key, st);
}

int CRealPlayMdl::HandleCloseVideoByWndNo(const LogicMsg& msg)
{
    const int deviceId = msg.Word(10);
    const int channel = msg.Word(4);
    const uint32_t window = uint32_t(msg.Word(8));
    const QByteArray key = CDataManager::ChannelKey(deviceId, channel);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(key);
    // Nothing has been answered yet, so the nonzero value makes the base class send the failure.
    if (!c)
        return LRES_FAILED;
    CRealPlaySession& session = *c->session;
    DebugPrint("HandleCloseVideoByWndNo %d:%u", channel, window);
    // A recording ends if word 6 asks for it or if the closing window is the last one. With two
    // windows and word 6 at 0 it runs on for the other window.
    const bool stopsRecording = msg.Word(6) != 0
        || (session.TargetCount() == 1 && session.HasTarget(window));
    // Stopped and reported before the close, while the session still exists to supply the file's
    // details.
    if (stopsRecording && session.IsRecording()) {
        session.StopRecord();
        NotifyRecordClosed(session, RECORD_STOPPED);
    }
    session.Close(window, HandleOf(msg));
    // Window 0 stands for all windows, as in the Close(0, 0) calls of the other handlers.
    if (window == 0)
        c->windowKinds.clear();
    else
        c->windowKinds.erase(window);
    // No stream is left once the close has brought the handle to 0, so entry and stored state go.
    // Otherwise other windows still show the channel, and at most the bit of this window's kind is
    // cleared.
    if (session.LiveHandle() == 0) {
        RemoveChannel(key);
        StoreClosedState(key);
    } else {
        ClearKindBit(key, *c, msg.Word(7));
    }
    Respond(msg, LRES_OK);
    return 0;
}

int CRealPlayMdl::HandleCloseVideoByCamera(const LogicMsg& msg)
{
    const int deviceId = msg.Word(10);
    const int channel = msg.Word(4);
    const QByteArray key = CDataManager::ChannelKey(deviceId, channel);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(key);
    if (!c)
        return LRES_FAILED;
    CRealPlaySession& session = *c->session;
    // A session without a decode port has nothing to close, yet the request is still answered with
    // LRES_OK.
    if (session.HasPort()) {
        DebugPrint("HandleCloseVideoByCamera,%d:%d", deviceId, channel);
        if (session.IsRecording()) {
            session.StopRecord();
            NotifyRecordClosed(session, RECORD_STOPPED);
        }
        session.Close(0, 0);
        // The entry itself stays in the table, unlike after the close of the last window; a later
        // open finds it through AddChannel and uses it again.
        c->windowKinds.clear();
        StoreClosedState(key);
    }
    Respond(msg, LRES_OK);
    return 0;
}

int CRealPlayMdl::HandleCloseDeviceVideo(const LogicMsg& msg, bool dropped)
{
    const int deviceId = msg.Word(10);
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            CRealPlaySession& session = *it->second.session;
            // Sessions of other devices, and those of this device without a stream, are left in
            // place.
            if (session.DeviceId() != deviceId || session.LiveHandle() == 0) {
                ++it;
                continue;
            }
            if (session.IsRecording()) {
                session.StopRecord();
                NotifyRecordClosed(session, dropped ? RECORD_DEVICE_REMOVED : RECORD_STOPPED);
            }
            session.Close(0, 0);
            // Copied because the key inside the map dies with the entry, and StoreClosedState
            // needs it afterwards.
            const QByteArray key = it->first;
            it = m_channels.erase(it);
            if (!dropped)
                StoreClosedState(key);
        }
    }
    // A drop came in as a notification, so there is no request to answer. The session lock is
    // already released here.
    if (!dropped)
        Respond(msg, LRES_OK);
    return 0;
}

// ---- exchange and switch -----------------------------------------------------------------------

int CRealPlayMdl::HandleExchangeWindows(const LogicMsg& msg)
{
    const uint32_t windowA = uint32_t(msg.Word(8));
    const uint32_t windowB = uint32_t(msg.Word(9));
    // The words differ from the other requests: 4 and 6 are device and channel of window A, 5 and
    // 7 those of window B.
    const QByteArray keyA = CDataManager::ChannelKey(msg.Word(4), msg.Word(6));
    const QByteArray keyB = CDataManager::ChannelKey(msg.Word(5), msg.Word(7));
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    // Either side may have no session; then just the other stream moves, and with neither the
    // request is answered without any change.
    Channel* a = FindChannel(keyA);
    Channel* b = FindChannel(keyB);
    if (a && a == b) {
        // Both windows show the channel: after the exchange they still do.
        Respond(msg, LRES_OK);
        return 0;
    }
    // Moves the window's kind along with its stream. If window 5 showed a tour and goes to 7,
    // entry 5 is erased and 7 gets kind 3; a window without an entry counts as live view.
    auto move = [](Channel* c, uint32_t from, uint32_t to) {
        c->session->MoveTarget(from, to);
        auto it = c->windowKinds.find(from);
        const int kind = it != c->windowKinds.end() ? it->second : KIND_LIVE;
        if (it != c->windowKinds.end())
            c->windowKinds.erase(it);
        // The kind is noted only if the session really has the new window, so windowKinds gains no
        // window that shows nothing.
        if (to != 0 && c->session->HasTarget(to))
            c->windowKinds[to] = kind;
    };
    if (a)
        move(a, windowA, windowB);
    if (b)
        move(b, windowB, windowA);
    Respond(msg, LRES_OK);
    return 0;
}

int CRealPlayMdl::HandleSwitchStream(const LogicMsg& msg)
{
    const int deviceId = msg.Word(10);
    const int channel = msg.Word(4);
    const QByteArray key = CDataManager::ChannelKey(deviceId, channel);
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    Channel* c = FindChannel(key);
    // A session without a stream has nothing to switch (a stream started
    // there would feed no port and no window).
    if (!c || c->session->LiveHandle() == 0)
        return LRES_FAILED;
    CRealPlaySession& session = *c->session;
    // Taken before the switch, so that the notice sent after a failure describes the recording
    // that ran until then; just its end time is read afterwards.
    const bool recording = session.IsRecording();
    const uint32_t start = session.RecordStart();
    const QByteArray name = session.RecordFileName();
    const QByteArray folder = session.RecordFolder();
    const int result = session.SwitchStream();
    CDataManager* store = CDataManager::Instance();
    if (result == 0) {
        StreamState st;
        store->GetStreamState(key, st);
        // The session picks the new stream type itself, so it is read back from there. The window
        // mask stays as it was, since the same windows go on showing the channel.
        st.StreamType = session.StreamType();
        st.OpenAnswered = 1;
        st.SwitchAnswered = 1;
        store->SetStreamState(key, st);
        Respond(msg, LRES_OK);
        return 0;
    }
    // A failed switch gives the channel up. The notice must precede RemoveChannel, which destroys
    // the session whose end time it reads.
    if (recording)
        NotifyRecordClosed(deviceId, channel, RECORD_STOPPED, start, session.RecordEnd(), name, folder);
    RemoveChannel(key);
    StoreClosedState(key);
    // Nonzero here, so the base class answers the request with this value and Respond must not be
    // called.
    return result;
}
