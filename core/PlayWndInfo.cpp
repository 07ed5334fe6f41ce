/*
 * Keeps the state of the play windows, one object per window, in separate tables for live,
 * playback and alarm video. Each object guards its state, view binding and timeline with its own
 * mutex; callers read copies through Snapshot or change the state in place through Modify. Assign
 * and SameStream take a snapshot of the other window first, so they do not hold two window locks
 * at once. The device name lookup is shared by all windows under a separate mutex. The tables own
 * the windows and hand out plain pointers.
 */
#include "core/PlayWndInfo.h"
#include "core/Conversion.h"

#include <algorithm>

namespace {

// Built on the first call, so it can be used even while static objects of other files are being
// constructed.
std::mutex& LookupMutex()
{
    static std::mutex m;
    return m;
}

PlayWndDeviceLookup& Lookup()
{
    static PlayWndDeviceLookup f;
    return f;
}

// The fields Assign copies.
void AssignShown(PlayWndState& to, const PlayWndState& from)
{
    // nNeverFocus is not copied, so the target window keeps its own value. A new field reaches
    // Assign only when it is added here.
    to.nPlayStatus = from.nPlayStatus;
    to.nState = from.nState;
    to.nLiveKind = from.nLiveKind;
    to.nStreamType = from.nStreamType;
    to.bReconnect = from.bReconnect;
    to.nDevId = from.nDevId;
    to.nChannel = from.nChannel;
    to.nSpeed = from.nSpeed;
    to.nFileFlag = from.nFileFlag;
    to.nFileSize = from.nFileSize;
    to.nPlayId = from.nPlayId;
    to.tStart = from.tStart;
    to.tEnd = from.tEnd;
    to.tFileStart = from.tFileStart;
    to.bTimeLinePlay = from.bTimeLinePlay;
    to.bAnswered = from.bAnswered;
    to.bRecording = from.bRecording;
    to.bSoundAvailable = from.bSoundAvailable;
    to.bSoundOpened = from.bSoundOpened;
    to.tAlarmOpen = from.tAlarmOpen;
    to.tAlarmStay = from.tAlarmStay;
    to.strTitle = from.strTitle;
}

} // namespace

CPlayWndInfo::CPlayWndInfo(int wndNo)
    : m_nWndNo(wndNo)
{
    Reset();
}

CPlayWndInfo::~CPlayWndInfo() = default;

void CPlayWndInfo::Bind(QWidget* view, quintptr hWnd)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_pView = view;
    m_hWnd = hWnd;
}

QWidget* CPlayWndInfo::View() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pView;
}

quintptr CPlayWndInfo::WindowHandle() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_hWnd;
}

// Sets all fields under one lock, so no reader sees the new device with the old state. State 1 is
// what FindPreviewWindow looks for, so a live window can be found by device and channel from here
// on.
void CPlayWndInfo::MarkAwaiting(int devId, int channel, int streamType, int neverFocus)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_s.nDevId = devId;
    m_s.nChannel = channel;
    m_s.nStreamType = streamType;
    m_s.nLiveKind = 1;
    m_s.nState = 1;
    m_s.nPlayStatus = 1;
    m_s.bReconnect = true;
    m_s.nNeverFocus = neverFocus;
}

// Returns the state to its defaults and drops the timeline, while the view and window handle stay
// bound. A reader that still holds the timeline keeps its buffer alive.
void CPlayWndInfo::Reset()
{
    std::shared_ptr<Timeline> freed;
    int dev, channel;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        dev = m_s.nDevId;
        channel = m_s.nChannel;
        m_s = PlayWndState();
        freed.swap(m_timeline);
    }
    DebugPrint("Reset pwndInfo- nwndNo %d Dev:%d nChannel %d", m_nWndNo, dev, channel);
    freed.reset();   // outside the lock
    DebugPrint("Reset pwndInfo");
}

void CPlayWndInfo::Assign(const CPlayWndInfo& other)
{
    if (&other == this)
        return;
    // The other window's lock is released before this one is taken, so two windows assigned to
    // each other at the same moment cannot deadlock.
    const PlayWndState from = other.Snapshot();
    std::lock_guard<std::mutex> l(m_mutex);
    AssignShown(m_s, from);
}

bool CPlayWndInfo::SameStream(const CPlayWndInfo& other) const
{
    const PlayWndState o = other.Snapshot();
    std::lock_guard<std::mutex> l(m_mutex);
    return m_s.nStreamType == o.nStreamType && m_s.nDevId == o.nDevId && m_s.nChannel == o.nChannel;
}

bool CPlayWndInfo::Shows(int devId, int channel) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_s.nDevId == devId && m_s.nChannel == channel;
}

bool CPlayWndInfo::ShowsInState(int state, int devId, int channel) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_s.nState == state && m_s.nDevId == devId && m_s.nChannel == channel;
}

// No length is passed: the array must hold at least kTimelineSeconds values. A null pointer keeps
// the previous timeline.
void CPlayWndInfo::KeepTimeline(const uint32_t* colours)
{
    if (!colours)
        return;
    // New holders come through TimelineData, which needs this same lock, so a count of 1 cannot
    // rise during the copy.
    std::lock_guard<std::mutex> l(m_mutex);
    // Reuse the buffer unless a reader still holds it.
    if (!m_timeline || m_timeline.use_count() > 1)
        m_timeline = std::make_shared<Timeline>(kTimelineSeconds);
    std::copy(colours, colours + kTimelineSeconds, m_timeline->begin());
}

// Null before the first KeepTimeline and again after Reset. A buffer handed out is not overwritten
// while the caller holds it.
std::shared_ptr<const CPlayWndInfo::Timeline> CPlayWndInfo::TimelineData() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_timeline;
}

// The lookup is copied out and called without the lock, so a slow one does not block
// SetDeviceLookup. On false, the name is left unchanged.
bool CPlayWndInfo::DeviceName(QString& name) const
{
    PlayWndDeviceLookup lookup;
    {
        std::lock_guard<std::mutex> l(LookupMutex());
        lookup = Lookup();
    }
    if (!lookup)
        return false;
    QByteArray stored;
    QString address;
    if (!lookup(DevId(), stored, address))
        return false;
    // Cuts the stored name at its first zero byte; when nothing stands before it, the address
    // serves as the name.
    const int end = stored.indexOf('\0');
    if (end >= 0)
        stored.truncate(end);
    name = stored.isEmpty() ? address : QString::fromUtf8(stored);
    return true;
}

void CPlayWndInfo::SetDeviceLookup(PlayWndDeviceLookup lookup)
{
    std::lock_guard<std::mutex> l(LookupMutex());
    Lookup() = std::move(lookup);
}

PlayWndState CPlayWndInfo::Snapshot() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_s;
}

// The change runs with the window's mutex held, so it must work only on the state it is given:
// calling a locking method of the same window from it would deadlock.
void CPlayWndInfo::Modify(const std::function<void(PlayWndState&)>& change)
{
    if (!change)
        return;
    std::lock_guard<std::mutex> l(m_mutex);
    change(m_s);
}

// ---------------------------------------------------------------------------

CPlayWndTable::CPlayWndTable()
{
    // Created in this order: live, playback, alarm video.
    for (int i = 0; i < kPreviewCount; ++i)
        m_preview.push_back(std::make_unique<CPlayWndInfo>(i));
    for (int i = 0; i < kPlaybackCount; ++i)
        m_playback.push_back(std::make_unique<CPlayWndInfo>(i));
    for (int i = 0; i < kAlarmCount; ++i)
        m_alarm.push_back(std::make_unique<CPlayWndInfo>(i));
}

CPlayWndTable::~CPlayWndTable() = default;

namespace {
// A number outside the table gives null, which makes the Bind calls below do nothing.
CPlayWndInfo* At(const std::vector<std::unique_ptr<CPlayWndInfo>>& v, int n)
{
    return (n >= 0 && n < int(v.size())) ? v[size_t(n)].get() : nullptr;
}
}

CPlayWndInfo* CPlayWndTable::PreviewWindow(int wndNo) const { return At(m_preview, wndNo); }
CPlayWndInfo* CPlayWndTable::AlarmWindow(int wndNo) const { return At(m_alarm, wndNo); }
CPlayWndInfo* CPlayWndTable::PlaybackWindow(int wndNo) const { return At(m_playback, wndNo); }

void CPlayWndTable::BindPreviewWindow(QWidget* view, quintptr hWnd, int wndNo)
{
    if (CPlayWndInfo* w = PreviewWindow(wndNo))
        w->Bind(view, hWnd);
}

void CPlayWndTable::BindAlarmWindow(QWidget* view, quintptr hWnd, int wndNo)
{
    if (CPlayWndInfo* w = AlarmWindow(wndNo))
        w->Bind(view, hWnd);
}

void CPlayWndTable::BindPlaybackWindow(QWidget* view, quintptr hWnd, int wndNo)
{
    if (CPlayWndInfo* w = PlaybackWindow(wndNo))
        w->Bind(view, hWnd);
}

CPlayWndInfo* CPlayWndTable::FindPreviewWindow(int devId, int channel) const
{
    for (const auto& w : m_preview) {
        if (w->ShowsInState(1, devId, channel))
            return w.get();
    }
    return nullptr;
}

CPlayWndInfo* CPlayWndTable::FindPlaybackWindow(int devId, int channel) const
{
    for (const auto& w : m_playback) {
        const PlayWndState s = w->Snapshot();
        // Playback counts a window only in states other than 0 and 1, and the snapshot makes all
        // the tests see the same moment.
        if (s.nState != 0 && s.nState != 1 && s.nDevId == devId && s.nChannel == channel)
            return w.get();
    }
    return nullptr;
}
