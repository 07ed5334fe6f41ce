/*
 * Keeps device logins and live streams in line with what the owner wants. SetWanted stores the
 * wanted state and wakes the worker thread; Run repeats Pass, which closes, logs in, opens and
 * logs out until sessions and streams match. Library callbacks come on other threads: data finds
 * its recorder through the stream's id in m_byId, a disconnection marks its session for the next
 * Pass, and alarms go to the owner's handler. Where both locks are needed, g_mutex is taken before
 * m_mutex. Calls into the adapters are made without m_mutex, because the callbacks need it.
 */
#include "standins/Larder3/DeviceSessions.h"

#include "device/SdkManager.h"

#include <QtGlobal>

#include <chrono>
#include <cstring>
#include <vector>

namespace larder {

namespace {

// The one set of sessions the adapters' callbacks reach.
std::mutex g_mutex;
// Guarded by g_mutex. Null once the object is gone, so that a late callback returns without
// touching it.
CDeviceSessions* g_sessions = nullptr;

// Retry times use the steady clock, so setting the system time neither hastens nor delays them.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The maker travels as the callbacks' user pointer. Adding 1 keeps maker 0 from becoming a null
// pointer: 0 goes out as 1, and MakerOf turns 1 back into 0.
void* MakerWord(int maker)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(uint32_t(maker)) + 1);
}

int MakerOf(void* user)
{
    return int(uint32_t(reinterpret_cast<uintptr_t>(user) - 1));
}

} // namespace

CDeviceSessions::CDeviceSessions(CSdkManager* sdk, AlarmHandler alarms, int retryMs)
    : m_sdk(sdk), m_alarms(std::move(alarms)), m_retryMs(retryMs)
{
    {
        // Set before the callbacks are installed, so that one arriving at once already finds the
        // object.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_sessions = this;
    }
    InstallCallbacks();
    m_thread = std::thread([this] { Run(); });
}

CDeviceSessions::~CDeviceSessions()
{
    // The worker is told to stop while callbacks can still find the object; only then is the
    // global pointer cleared.
    Stop(5000);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sessions == this)
        g_sessions = nullptr;
}

void CDeviceSessions::InstallCallbacks()
{
    if (!m_sdk)
        return;
    // Each adapter gets its own maker as the user word, because the callbacks look a session up by
    // login and maker together.
    for (CNetSdkInterface* a = m_sdk->FirstNetSdk(); a; a = m_sdk->NextNetSdk()) {
        a->SetMessageCallback(MSGCB_DISCONNECT, reinterpret_cast<void*>(&CDeviceSessions::DisconnectCallback),
                              MakerWord(a->Maker()));
        a->SetMessageCallback(MSGCB_DEVICE_MESSAGE, reinterpret_cast<void*>(&CDeviceSessions::MessageCallback),
                              MakerWord(a->Maker()));
    }
}

void CDeviceSessions::SetWanted(const std::map<int, DeviceEntry>& devices,
                                const std::map<RecordingKey, CChannelRecorder::Params>& wanted,
                                const std::set<int>& watch)
{
    // The new sets replace the old ones whole. Nothing is opened or closed here; the next Pass
    // does that.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = devices;
    m_wanted = wanted;
    m_watch = watch;
    // A flag besides the notification: the worker may be inside Pass and not waiting, and then
    // finds it set when it comes to wait.
    m_poked = true;
    m_wake.notify_all();
}

std::vector<std::pair<RecordingKey, std::shared_ptr<CChannelRecorder>>> CDeviceSessions::Recorders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorders taken out of m_streams but not finished yet are listed too, so the owner can still
    // reach their open files. The shared pointers keep them alive after the lock is released.
    std::vector<std::pair<RecordingKey, std::shared_ptr<CChannelRecorder>>> out = m_closing;
    for (const auto& s : m_streams)
        if (s.second.recorder)
            out.emplace_back(s.first, s.second.recorder);
    return out;
}

void CDeviceSessions::Closed(const std::shared_ptr<CChannelRecorder>& recorder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Found by pointer, not by key: the same key may already have a new recorder.
    for (auto it = m_closing.begin(); it != m_closing.end(); ++it) {
        if (it->second == recorder) {
            m_closing.erase(it);
            return;
        }
    }
}

int CDeviceSessions::LoggedIn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // A session marked lost still counts until Pass has logged it out.
    for (const auto& s : m_sessions)
        n += s.second.login != 0 ? 1 : 0;
    return n;
}

int CDeviceSessions::Streams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& s : m_streams)
        n += s.second.handle != 0 ? 1 : 0;
    return n;
}

bool CDeviceSessions::Stop(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
    // True means that every stream and recorder was closed and every device logged out, since Run
    // sets m_ended last. A second call, as from the destructor after an explicit Stop, returns at
    // once with the same answer.
    const bool ended = m_wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_ended.load(); });
    lock.unlock();
    if (m_thread.joinable()) {
        if (ended) {
            m_thread.join();
        } else {
            qWarning("Larder3: the device worker did not end within %d ms", waitMs);
            m_thread.detach();
        }
    }
    return ended;
}

void CDeviceSessions::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // Pass takes the mutex itself for short stretches, so it must not be held here.
        lock.unlock();
        Pass();
        lock.lock();
        if (m_stop)
            break;
        // Passes run about once a second even when nothing changes, which is what makes due
        // retries happen.
        m_wake.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_stop || m_poked; });
        m_poked = false;
    }
    // The end: every stream stopped, every recorder closed, every device
    // logged out.
    std::map<RecordingKey, Stream> streams;
    // Streams leave the map and their recorders enter m_closing under one lock, so Recorders does
    // not miss them in between.
    streams.swap(m_streams);
    for (const auto& s : streams)
        if (s.second.recorder)
            m_closing.emplace_back(s.first, s.second.recorder);
    std::map<int, Session> sessions;
    // With the sessions gone from the map, alarms and disconnections arriving from here on match
    // no device.
    sessions.swap(m_sessions);
    lock.unlock();
    for (auto& s : streams)
        CloseStream(s.second, false);
    for (auto& s : sessions) {
        if (s.second.login == 0)
            continue;
        if (CNetSdkInterface* a = m_sdk ? m_sdk->GetNetSdk(s.second.maker) : nullptr)
            a->Logout(s.second.login);
    }
    lock.lock();
    m_ended = true;
    m_wake.notify_all();
}

// Stops the stream (no lock held) and forgets its key; breakOff: the
// recording goes on after a reconnection, else it ends.
void CDeviceSessions::CloseStream(Stream& s, bool breakOff)
{
    // The order matters: the stream is stopped first, then its id forgotten, and only then is the
    // file ended, so that data still coming in until the stop is recorded.
    if (s.handle != 0) {
        if (CNetSdkInterface* a = m_sdk ? m_sdk->GetNetSdk(s.maker) : nullptr)
            a->StopRealPlay(s.handle, 0, 0);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_byId.erase(s.id);
    }
    if (s.recorder) {
        if (breakOff)
            s.recorder->Break();
        else
            s.recorder->Close();
        // Taken off m_closing only now, when the file is finished and has been handed to the sink.
        Closed(s.recorder);
    }
    s.handle = 0;
}

void CDeviceSessions::LoginIfDue(int device, const DeviceEntry& entry, Session& s, int64_t now)
{
    // Works on the caller's copy of the session, so a slow login holds no lock.
    if (s.login != 0 || now < s.retryAt)
        return;
    CNetSdkInterface* a = m_sdk ? m_sdk->GetNetSdk(entry.maker) : nullptr;
    if (!a) {
        // The failing flag keeps the log to one line per run of failures; a successful login
        // clears it.
        if (!s.failing)
            qWarning("Larder3: device %d (%s): no adapter for maker %d", device, qPrintable(entry.name), entry.maker);
        s.failing = true;
        s.retryAt = now + m_retryMs;
        return;
    }
    DeviceInfoRecord info;
    std::memset(&info, 0, sizeof(info));
    const int32_t login = a->LoginDevice(entry.address.constData(), entry.port, entry.user.constData(),
                                         entry.password.constData(), &info, entry.mode);
    if (login == 0) {
        if (!s.failing)
            qWarning("Larder3: device %d (%s, %s:%d) cannot be logged in; trying again every %d s", device,
                     qPrintable(entry.name), entry.address.constData(), entry.port, m_retryMs / 1000);
        s.failing = true;
        s.retryAt = now + m_retryMs;
        return;
    }
    qInfo("Larder3: device %d (%s) logged in", device, qPrintable(entry.name));
    s.login = login;
    // Kept with the login, so that a later logout goes to the adapter that gave it, even if the
    // plan then names another maker.
    s.maker = entry.maker;
    s.failing = false;
    s.lost = false;
}

void CDeviceSessions::Pass()
{
    // One time serves the whole pass, and the copies made below are its picture of the plan.
    // Streams are closed before their devices are logged out, and devices logged in before their
    // streams are opened.
    const int64_t now = SteadyMs();
    std::map<int, DeviceEntry> devices;
    std::map<RecordingKey, CChannelRecorder::Params> wanted;
    std::set<int> needed;
    std::vector<std::pair<RecordingKey, Stream>> toClose;
    std::vector<std::pair<int, Session>> lost;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices = m_devices;
        wanted = m_wanted;
        needed = m_watch;
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->second.lost)
                lost.push_back(*it);
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            const auto session = m_sessions.find(it->first.device);
            const bool down = session == m_sessions.end() || session->second.login == 0 || session->second.lost;
            if (!wanted.count(it->first) || down) {
                toClose.push_back(*it);
                // Listed as closing under the same lock that removes the stream, so its recorder
                // stays visible to Recorders.
                if (it->second.recorder)
                    m_closing.emplace_back(it->first, it->second.recorder);
                it = m_streams.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Streams no longer wanted end their recording; those of a lost device
    // only end their file.
    for (auto& c : toClose)
        CloseStream(c.second, wanted.count(c.first) != 0);
    for (auto& l : lost) {
        qWarning("Larder3: device %d lost its connection; logging in again", l.first);
        if (CNetSdkInterface* a = m_sdk ? m_sdk->GetNetSdk(l.second.maker) : nullptr)
            a->Logout(l.second.login);
        std::lock_guard<std::mutex> lock(m_mutex);
        Session& s = m_sessions[l.first];
        s.login = 0;
        s.lost = false;
        // Puts the login off to a later pass: with now at 20000 the retry is due at 21000, so
        // LoginIfDue returns below without trying.
        s.retryAt = now + 1000;
    }

    // Logins of the devices the wanted recordings and the alarms need.
    for (const auto& w : wanted)
        needed.insert(w.first.device);
    // By now this holds the watched devices and those of the wanted recordings; one that the plan
    // does not list is skipped.
    for (int device : needed) {
        const auto entry = devices.find(device);
        if (entry == devices.end())
            continue;
        Session s;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            s = m_sessions[device];
        }
        LoginIfDue(device, entry->second, s, now);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions[device] = s;
    }

    // Streams of the wanted recordings.
    for (const auto& w : wanted) {
        Session session;
        Stream stream;
        bool exists = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto sit = m_sessions.find(w.first.device);
            if (sit == m_sessions.end() || sit->second.login == 0 || sit->second.lost)
                continue;
            session = sit->second;
            const auto it = m_streams.find(w.first);
            exists = it != m_streams.end();
            if (exists)
                stream = it->second;
        }
        if (exists && stream.handle != 0) {
            // A recording the owner closed (a pause) goes on only while it
            // is still wanted now.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Test and Reopen share one lock, so SetWanted cannot withdraw the recording between
            // them. Reopen takes the recorder's mutex inside m_mutex; for that reason a recorder's
            // sink or diskFull must not call methods of this class that lock m_mutex.
            if (stream.recorder->IsClosed() && m_wanted.count(w.first))
                stream.recorder->Reopen();
            continue;
        }
        if (exists && now < stream.retryAt)
            continue;
        CNetSdkInterface* a = m_sdk ? m_sdk->GetNetSdk(session.maker) : nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Asked again of the live set, because the logins above may have taken long and the
            // plan may have changed since the copy was made.
            if (!m_wanted.count(w.first))
                continue;
            // A recorder keeps the Params it was made with through failed openings. New ones take
            // effect once the stream has been removed, because the key was no longer wanted or the
            // session went down.
            if (!stream.recorder)
                stream.recorder = std::make_shared<CChannelRecorder>(w.second);
            else if (stream.recorder->IsClosed())
                stream.recorder->Reopen();
            // Each opening gets a new id, so late data of an earlier stream does not land in this
            // one.
            stream.id = m_nextId++;
            stream.maker = session.maker;
            // Registered before the start, since data may arrive before StartRealPlay returns.
            m_byId[stream.id] = stream.recorder;
        }
        int32_t error = 0;
        // The adapter is given the number, not a pointer: after the stream is closed the id is
        // simply not found. A missing adapter counts as a failed start.
        const int32_t handle = a ? a->StartRealPlay(session.login, w.first.channel, STREAM_MAIN, 0,
                                                    &CDeviceSessions::DataCallback,
                                                    reinterpret_cast<void*>(uintptr_t(stream.id)), &error)
                                 : 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (handle == 0) {
            m_byId.erase(stream.id);
            if (!stream.failing)
                qWarning("Larder3: channel %d of device %d cannot be opened (the adapter's error code %d); trying "
                         "again every %d s",
                         w.first.channel + 1, w.first.device, error, m_retryMs / 1000);
            stream.failing = true;
            stream.retryAt = now + m_retryMs;
        } else {
            stream.handle = handle;
            stream.failing = false;
        }
        // Stored even if the recording was withdrawn during the start; SetWanted has then set
        // m_poked, and the next Pass closes it at once.
        m_streams[w.first] = stream;
    }

    // Devices no longer needed are logged out.
    std::vector<Session> logout;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Streams of these devices were closed at the top of the pass. Dropping the entry also
        // forgets its retry time and failing flag, so a device needed again later is tried at
        // once.
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (!needed.count(it->first)) {
                if (it->second.login != 0)
                    logout.push_back(it->second);
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Session& s : logout)
        if (CNetSdkInterface* a = m_sdk ? m_sdk->GetNetSdk(s.maker) : nullptr)
            a->Logout(s.login);
}

// ---- callbacks (device library threads) -----------------------------------------------------

void CDeviceSessions::DataCallback(int32_t, int32_t, const char* data, int32_t length, void* user)
{
    // The shared pointer keeps the recorder alive if its stream is closed meanwhile. Data runs
    // after both locks are released, so a slow disk does not hold up other callbacks or the
    // worker.
    std::shared_ptr<CChannelRecorder> recorder;
    {
        std::lock_guard<std::mutex> global(g_mutex);
        if (!g_sessions)
            return;
        std::lock_guard<std::mutex> lock(g_sessions->m_mutex);
        const auto it = g_sessions->m_byId.find(uint32_t(reinterpret_cast<uintptr_t>(user)));
        if (it == g_sessions->m_byId.end())
            return;
        recorder = it->second;
    }
    recorder->Data(data, length);
}

void CDeviceSessions::DisconnectCallback(int32_t login, const char*, int32_t, void* user)
{
    std::lock_guard<std::mutex> global(g_mutex);
    if (!g_sessions)
        return;
    const int maker = MakerOf(user);
    std::lock_guard<std::mutex> lock(g_sessions->m_mutex);
    for (auto& s : g_sessions->m_sessions) {
        // Sessions without a login hold 0, so a message with login 0 must match none of them.
        if (s.second.login == login && s.second.maker == maker && login != 0) {
            s.second.lost = true;
            g_sessions->m_poked = true;
            g_sessions->m_wake.notify_all();
        }
    }
}

void CDeviceSessions::MessageCallback(int32_t login, int32_t type, const char* states, int32_t length, void* user)
{
    if (!states || length <= 0)
        return;
    int device = -1;
    AlarmHandler handler;
    {
        std::lock_guard<std::mutex> global(g_mutex);
        if (!g_sessions)
            return;
        const int maker = MakerOf(user);
        std::lock_guard<std::mutex> lock(g_sessions->m_mutex);
        for (const auto& s : g_sessions->m_sessions)
            if (s.second.login == login && s.second.maker == maker && login != 0)
                device = s.first;
        // Copied so that it can be called with no lock held; it may then call SetWanted without a
        // deadlock. It runs on the library's thread.
        handler = g_sessions->m_alarms;
    }
    if (device < 0 || !handler)
        return;
    // Each byte stands for one channel, counted from 0, and at most 256 are read: the states 0, 1,
    // 0, 1 call the handler for channels 1 and 3.
    const int n = std::min<int32_t>(length, 256);
    for (int i = 0; i < n; ++i)
        if (states[i] != 0)
            handler(device, type, i);
}

} // namespace larder
