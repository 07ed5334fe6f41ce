// CDataManager: the per-device and per-channel caches. Each cache has its own
// mutex, held for one operation; none takes the store mutex, and look-ups hand
// out copies, never the cached records.

#include "core/DataManager.h"

#include <algorithm>
#include <cstring>
#include "core/Tr.h"

namespace {

// The prefix of every channel key of a device: its id and a colon, so that
// device 1 never matches the keys of device 10.
QByteArray DevicePrefix(int deviceId)
{
    return QByteArray::number(deviceId) + ':';
}

// The map is ordered by key, so a device's keys lie side by side: lower_bound finds the first and
// the loop ends at the first key without the prefix. For device 1 the prefix "1:" starts behind
// "10:0", since '0' sorts before ':'. fn returns the iterator to go on with, so a caller may step
// or erase. The caller holds the map's mutex.
template <typename Map, typename Fn>
void ForEachKeyOfDevice(Map& map, int deviceId, Fn fn)
{
    const QByteArray prefix = DevicePrefix(deviceId);
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.startsWith(prefix);)
        it = fn(it);
}

// Compares up to the size of the record's address field, so an address that fills its field
// without a closing null is still read within bounds.
bool SameAddress(const char* a, const char* b)
{
    return std::strncmp(a, b, sizeof(SearchResultRecord::address)) == 0;
}

// The text of a fixed-size field up to its first null, or the whole field when it has none. The
// result is a copy of its own, with a closing null, and stays valid when the field is overwritten.
QByteArray FieldBytes(const char* field, size_t size)
{
    return QByteArray(field, static_cast<int>(strnlen(field, size)));
}

// A found device's result moved to a new address text. A name that was its
// address (as the adapters name what they find when the device gives no
// name) follows it: the old address may be another device's by now.
void MoveToAddress(SearchResultRecord& r, const QByteArray& address)
{
    // Taken before the field is cleared, because the name is compared with the old address further
    // down.
    const QByteArray old = FieldBytes(r.address, sizeof(r.address));
    std::memset(r.address, 0, sizeof(r.address));
    // At most size - 1 bytes are copied into the cleared field, so a longer address is cut and the
    // last byte stays null.
    std::memcpy(r.address, address.constData(), std::min(size_t(address.size()), sizeof(r.address) - 1));
    // A name given by the device differs from the old address and is kept.
    if (FieldBytes(r.name, sizeof(r.name)) == old) {
        std::memset(r.name, 0, sizeof(r.name));
        std::memcpy(r.name, r.address, std::min(strnlen(r.address, sizeof(r.address)), sizeof(r.name) - 1));
    }
}

// A found device's new address and port into its result.
void ApplyNewAddress(SearchResultRecord& r, const VG_NET_CONFIGURE& net)
{
    // The new address text is at most 20 bytes.
    MoveToAddress(r, FieldBytes(net.IP, sizeof(net.IP)));
    // The port is kept twice, in the result and in its network record. SameFoundDevice compares
    // the first one, so both change together.
    r.port = net.TCPPort;
    r.net.TCPPort = net.TCPPort;
    // Missing or non-numeric parts count as 0: the text "10.2" gives the bytes 10, 2, 0, 0, and an
    // empty text gives four zeros.
    const QList<QByteArray> parts = FieldBytes(net.IP, sizeof(net.IP)).split('.');
    uint8_t ip[4];
    for (int i = 0; i < 4; ++i)
        ip[i] = static_cast<uint8_t>(i < parts.size() ? parts[i].toInt() : 0);
    std::memcpy(&r.net.HostIP, ip, sizeof(ip)); // first number in the first byte
}

} // namespace

// ---- channel names ----

int CDataManager::SetChannelNames(int deviceId, const VG_CHANNELNAME_CFG& names)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_channelNames[deviceId] = names;
    return 0;
}

// Gives -1 and leaves names untouched when none were stored for the device.
int CDataManager::GetChannelNames(int deviceId, VG_CHANNELNAME_CFG& names)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    auto it = m_channelNames.find(deviceId);
    if (it == m_channelNames.end())
        return -1;
    names = it->second;
    return 0;
}

// The stored name when there is one, else a numbered default, so the result is usable for a device
// whose names were never read.
QString CDataManager::ChannelDisplayName(int deviceId, int channel)
{
    // Names are looked up for channels 0 to 31 only; any other number goes straight to the default
    // text. The lock ends with this block, before the translation is fetched.
    if (channel >= 0 && channel < 32) {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        auto it = m_channelNames.find(deviceId);
        if (it != m_channelNames.end()) {
            const char* name = it->second.entries[channel].name;
            const size_t len = strnlen(name, sizeof(it->second.entries[channel].name));
            if (len > 0)
                return QString::fromUtf8(name, static_cast<int>(len));
        }
    }
    // Channels count from 0 inside the program and from 1 on screen: channel 0 is shown with the
    // number 1.
    return QStringLiteral("%1%2").arg(Tr("Playback.Channel")).arg(channel + 1);
}

QString CDataManager::ChannelTitle(int deviceId, int channel)
{
    QString device;
    {
        // GetDevice hands out a counted reference, so the text is copied out first and the record
        // released after; dev must not be used beyond that. An unknown device gives an empty title
        // and nothing to release.
        DEVICE_INFO* dev = GetDevice(deviceId);
        if (!dev)
            return QString();
        // A device without a name is titled by its address.
        device = QString::fromUtf8(dev->DevName[0] ? dev->DevName : dev->Adress);
        dev->Release();
    }
    // Both texts go into one arg call, which fills the two places in a single pass. With chained
    // calls a "%2" inside a device name would be taken for a place to fill.
    return QStringLiteral("%1:%2").arg(device, ChannelDisplayName(deviceId, channel));
}

// ---- talk formats ----

int CDataManager::SetTalkAudioFormats(int deviceId, const TalkAudioFormatList& list)
{
    std::lock_guard<std::mutex> lock(m_talkMutex);
    TalkAudioFormatList& stored = m_talkFormats[deviceId];
    stored = list;
    // The count is capped once here, so that the look-up loop in GetTalkAudioFormat can trust it
    // as the bound of the formats array.
    if (stored.count > TALK_FORMAT_MAX)
        stored.count = TALK_FORMAT_MAX;
    return 0;
}

// Looks for the format of the wanted encoding and falls back to the device's first one, so a
// result of 0 does not mean that the encoding matched. A caller that needs exactly that encoding
// must compare format.encodeType.
int CDataManager::GetTalkAudioFormat(int deviceId, int encodeType, TalkAudioFormat& format)
{
    std::lock_guard<std::mutex> lock(m_talkMutex);
    auto it = m_talkFormats.find(deviceId);
    // A stored list with no formats counts as none, since the fallback below reads formats[0].
    if (it == m_talkFormats.end() || static_cast<int32_t>(it->second.count) <= 0)
        return -1;
    const TalkAudioFormatList& list = it->second;
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.formats[i].encodeType == encodeType) {
            format = list.formats[i];
            return 0;
        }
    }
    format = list.formats[0];
    return 0;
}

// Gives 0 for a stored list even when it holds no formats, unlike GetTalkAudioFormat; the caller
// looks at list.count.
int CDataManager::GetTalkAudioFormats(int deviceId, TalkAudioFormatList& list)
{
    std::lock_guard<std::mutex> lock(m_talkMutex);
    auto it = m_talkFormats.find(deviceId);
    if (it == m_talkFormats.end())
        return -1;
    list = it->second;
    return 0;
}

// ---- stream states ----

bool CDataManager::GetStreamState(const QByteArray& key, StreamState& state)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    auto it = m_streamStates.find(key);
    if (it == m_streamStates.end())
        return false;
    state = it->second;
    return true;
}

void CDataManager::SetStreamState(const QByteArray& key, const StreamState& state)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_streamStates[key] = state;
}

void CDataManager::SetStreamStateOfDevice(int deviceId, const StreamState& state)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    // Only channels that already have a stored state are overwritten; no entry is made for the
    // others, and GetStreamState still gives false for them.
    ForEachKeyOfDevice(m_streamStates, deviceId, [&](auto it) {
        it->second = state;
        return ++it;
    });
}

// ---- recording flags ----

bool CDataManager::IsChannelRecording(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    auto it = m_recording.find(key);
    // A channel whose flag was never set counts as not recording.
    return it != m_recording.end() && it->second;
}

void CDataManager::SetChannelRecording(const QByteArray& key, bool recording)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    // Stopping stores false instead of removing the entry, so the walk below also returns channels
    // that no longer record; its caller must look at the flag.
    m_recording[key] = recording;
}

int CDataManager::FirstRecordingChannel(bool& recording, QByteArray& key)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    RecordCursor& cursor = m_recordCursors[std::this_thread::get_id()];
    // Keys and flags are copied together, so the walk shows the flags as they were at this call.
    // Calling it again on the same thread starts over with a fresh copy.
    cursor.items.assign(m_recording.begin(), m_recording.end());
    cursor.pos = 0;
    if (cursor.items.empty()) {
        // An empty walk leaves no cursor behind, and a following NextRecordingChannel gives -1.
        m_recordCursors.erase(std::this_thread::get_id());
        return -1;
    }
    key = cursor.items[0].first;
    recording = cursor.items[0].second;
    return 0;
}

// Needs a FirstRecordingChannel on the same thread before it. The end of the walk drops the
// cursor, so further calls keep giving -1 until a new start.
int CDataManager::NextRecordingChannel(bool& recording, QByteArray& key)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    auto cit = m_recordCursors.find(std::this_thread::get_id());
    if (cit == m_recordCursors.end())
        return -1;
    RecordCursor& cursor = cit->second;
    if (++cursor.pos >= cursor.items.size()) {
        m_recordCursors.erase(cit);
        return -1;
    }
    key = cursor.items[cursor.pos].first;
    recording = cursor.items[cursor.pos].second;
    return 0;
}

// ---- PTZ presets ----

int CDataManager::SetPresets(const QByteArray& key, const PtzPresetListBlock& block)
{
    // However large the block's Count is, no more than MAX_PTZ_PRESETS records are read from it.
    const uint32_t count = std::min<uint32_t>(block.Count, MAX_PTZ_PRESETS);
    {
        std::lock_guard<std::mutex> lock(m_presetMutex);
        m_presets[key]; // an empty list marks the channel as read
    }
    // SetPreset takes the preset mutex itself and that mutex is not recursive, so the lock above
    // must have ended. The block is merged by number: with 1 and 2 stored, a block of 2 and 3
    // leaves 1, the new 2, and 3.
    for (uint32_t i = 0; i < count; ++i)
        SetPreset(key, block.Preset[i]);
    return 0;
}

int CDataManager::SetPreset(const QByteArray& key, const PtzPresetInfo& preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    std::vector<PtzPresetInfo>& list = m_presets[key];
    // The search comes before the size check, so a preset that is already stored can still be
    // changed when the list is full.
    for (PtzPresetInfo& p : list) {
        if (p.PresetNo == preset.PresetNo) {
            p = preset;
            return 0;
        }
    }
    if (list.size() >= MAX_PTZ_PRESETS)
        return -1;
    list.push_back(preset);
    return 0;
}

// Only the number of the given preset counts. Removing the last one leaves an empty list, so
// HasPresets stays true for the channel.
int CDataManager::RemovePreset(const QByteArray& key, const PtzPresetInfo& preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return -1;
    auto& list = it->second;
    auto pos = std::find_if(list.begin(), list.end(),
                            [&](const PtzPresetInfo& p) { return p.PresetNo == preset.PresetNo; });
    if (pos == list.end())
        return -1;
    list.erase(pos);
    return 0;
}

bool CDataManager::FindPreset(const QByteArray& key, int presetNo, PtzPresetInfo& preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return false;
    for (const PtzPresetInfo& p : it->second) {
        if (p.PresetNo == presetNo) {
            preset = p;
            return true;
        }
    }
    return false;
}

bool CDataManager::GetPresets(const QByteArray& key, PtzPresetListBlock& block)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return false;
    const auto& list = it->second;
    // SetPreset keeps the list within MAX_PTZ_PRESETS, so Count and the copied records agree.
    // Records of the block beyond Count keep what the caller had in them.
    block.Count = static_cast<uint32_t>(list.size());
    for (size_t i = 0; i < list.size() && i < MAX_PTZ_PRESETS; ++i)
        block.Preset[i] = list[i];
    return true;
}

bool CDataManager::HasPresets(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    // True for an empty list as well: it tells that the channel's presets were set, not that there
    // are some.
    return m_presets.find(key) != m_presets.end();
}

int CDataManager::UpdatePresetInPlace(const QByteArray& key, const PtzPresetInfo& preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return -1;
    // Takes over Value1 and Value2 alone; the other fields of the stored preset stay, where
    // SetPreset would replace the whole record. An unknown number gives -1 and adds nothing.
    for (PtzPresetInfo& p : it->second) {
        if (p.PresetNo == preset.PresetNo) {
            p.Value1 = preset.Value1;
            p.Value2 = preset.Value2;
            return 0;
        }
    }
    return -1;
}

// ---- PTZ tours ----

int CDataManager::SetTours(const QByteArray& key, const void* tourList, size_t size)
{
    // The old tours go first, since AddTourPoint only appends and would otherwise lengthen them.
    // ClearTours and AddTourPoint lock the tour mutex themselves, so it must not be held across
    // these calls.
    ClearTours(key);
    {
        std::lock_guard<std::mutex> lock(m_tourMutex);
        m_tours[key]; // an empty map marks the channel as read
    }
    // A null or too short list still leaves the channel marked as read, without tours. The size
    // check also keeps the subtraction below from wrapping round.
    if (!tourList || size < sizeof(PtzTourListHead))
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(tourList);
    PtzTourListHead head;
    // The head and the tours are copied out by memcpy because the caller's buffer need not be
    // aligned for these structures.
    std::memcpy(&head, bytes, sizeof(head));
    // Whole tours only: with room for two and a half blocks behind the head, fits is 2, and a head
    // that announces 5 tours has 2 of them read.
    const size_t fits = (size - sizeof(head)) / sizeof(PtzTourBlock);
    const size_t count = std::min<size_t>(head.Count, fits);
    for (size_t t = 0; t < count; ++t) {
        PtzTourBlock tour;
        std::memcpy(&tour, bytes + sizeof(head) + t * sizeof(PtzTourBlock), sizeof(tour));
        const int points = std::min<int>(tour.PointCount, MAX_TOUR_POINTS);
        for (int i = 0; i < points; ++i) {
            PtzTourPoint point;
            std::memset(&point, 0, sizeof(point));
            // Points are appended one by one, so they keep the order of the block. A tour without
            // points makes no entry, and GetTour then gives -1 for it.
            point.TourNo = tour.TourNo;
            point.Point = tour.Point[i];
            AddTourPoint(key, point);
        }
    }
    return 0;
}

int CDataManager::AddTourPoint(const QByteArray& key, const PtzTourPoint& point)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    // Makes the channel and the tour on first use, so adding a point also makes HasTours true for
    // the channel.
    std::vector<PtzPresetInfo>& tour = m_tours[key][point.TourNo];
    if (tour.size() >= MAX_TOUR_POINTS)
        return -1;
    tour.push_back(point.Point);
    return 0;
}

int CDataManager::RemoveTourPoint(const QByteArray& key, const PtzTourPoint& point, int index)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    auto kit = m_tours.find(key);
    if (kit == m_tours.end())
        return -1;
    auto tit = kit->second.find(point.TourNo);
    if (tit == kit->second.end())
        return -1;
    auto& tour = tit->second;
    // A tour may visit a preset more than once, so a position can be given. In a tour of presets
    // 5, 7, 5, index 2 removes the last stop, while -1 with preset 5 removes the first one.
    if (index != -1) {
        // The negative case is tested before the cast, which would turn it into a huge unsigned
        // number.
        if (index < 0 || static_cast<size_t>(index) >= tour.size())
            return -1;
        tour.erase(tour.begin() + index);
        return 0;
    }
    auto pos = std::find_if(tour.begin(), tour.end(),
                            [&](const PtzPresetInfo& p) { return p.PresetNo == point.Point.PresetNo; });
    if (pos == tour.end())
        return -1;
    tour.erase(pos);
    return 0;
}

int CDataManager::RemovePresetFromTours(const QByteArray& key, const PtzPresetInfo& preset)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    auto kit = m_tours.find(key);
    if (kit == m_tours.end())
        return 0;
    for (auto& tour : kit->second) {
        auto& points = tour.second;
        // Takes out every stop at this preset, not just the first: 5, 7, 5 without preset 5
        // becomes 7. A tour left without stops keeps its entry.
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const PtzPresetInfo& p) { return p.PresetNo == preset.PresetNo; }),
                     points.end());
    }
    return 0;
}

int CDataManager::GetTour(const QByteArray& key, int tourNo, PtzTourBlock& block)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    auto kit = m_tours.find(key);
    if (kit == m_tours.end())
        return -1;
    auto tit = kit->second.find(tourNo);
    if (tit == kit->second.end())
        return -1;
    // Stops are written from the PointCount the block comes in with, so the caller sets it first:
    // with 0, a tour of three stops fills places 0 to 2 and leaves a count of 3. The block's other
    // fields are not set here.
    for (const PtzPresetInfo& p : tit->second) {
        if (block.PointCount >= MAX_TOUR_POINTS)
            break;
        block.Point[block.PointCount] = p;
        ++block.PointCount;
    }
    return 0;
}

// The list is emptied first, so an unknown channel or tour gives an empty list and 0, the same as
// a tour without points. GetTour tells these cases apart.
int CDataManager::GetTourPoints(const QByteArray& key, int tourNo, QList<PtzPresetInfo>& points)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    points.clear();
    auto kit = m_tours.find(key);
    if (kit == m_tours.end())
        return 0;
    auto tit = kit->second.find(tourNo);
    if (tit == kit->second.end())
        return 0;
    for (const PtzPresetInfo& p : tit->second)
        points.append(p);
    return points.size();
}

int CDataManager::ClearTour(const QByteArray& key, int tourNo)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    auto kit = m_tours.find(key);
    // The channel's own entry stays even when its last tour goes, so HasTours remains true.
    // ClearTours removes that entry too, and the channel then counts as not read.
    if (kit != m_tours.end())
        kit->second.erase(tourNo);
    return 0;
}

int CDataManager::ClearTours(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    m_tours.erase(key);
    return 0;
}

bool CDataManager::HasTours(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(m_tourMutex);
    return m_tours.find(key) != m_tours.end();
}

int CDataManager::GetPtzToggleState(const QByteArray& key, PtzToggleState& state)
{
    std::lock_guard<std::mutex> lock(m_toggleMutex);
    auto it = m_toggles.find(key);
    if (it == m_toggles.end())
        return -1;
    state = it->second;
    return 0;
}

int CDataManager::SetPtzToggleState(const QByteArray& key, const PtzToggleState& state)
{
    std::lock_guard<std::mutex> lock(m_toggleMutex);
    m_toggles[key] = state;
    return 0;
}

// ---- LAN search results ----

void CDataManager::ClearSearchResults()
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    m_searchResults.clear();
    // The walks of all threads end as well: without this, NextSearchResult would go on handing out
    // results of the cleared search from its copy.
    m_searchCursors.clear();
}

bool CDataManager::SameFoundDevice(const SearchResultRecord& a, const SearchResultRecord& b)
{
    // The MAC is compared without regard to case, so the same number written in capitals and in
    // small letters is one device. Two results without a MAC are the same when address and port
    // agree.
    return SameAddress(a.address, b.address) && a.port == b.port
           && FieldBytes(a.mac, sizeof(a.mac)).compare(FieldBytes(b.mac, sizeof(b.mac)), Qt::CaseInsensitive) == 0;
}

void CDataManager::FillFromResult(const SearchResultRecord& r, DEVICE_INFO& dev)
{
    // Each field goes through FieldBytes because it may fill its array without a closing null. The
    // temporary copy lives until the end of its statement, which covers the call.
    DEVICE_INFO::SetText(dev.Adress, FieldBytes(r.address, sizeof(r.address)).constData());
    DEVICE_INFO::SetText(dev.DevName, FieldBytes(r.name, sizeof(r.name)).constData());
    DEVICE_INFO::SetText(dev.MAC, FieldBytes(r.mac, sizeof(r.mac)).constData());
    DEVICE_INFO::SetText(dev.UserName, FieldBytes(r.user, sizeof(r.user)).constData());
    DEVICE_INFO::SetText(dev.PassWord, FieldBytes(r.password, sizeof(r.password)).constData());
    dev.Port = r.port;
    dev.DevType = r.deviceKind;
    dev.DevFac = r.adapterType;
}

void CDataManager::AddSearchResult(SearchResultRecord record)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    const int maker = record.adapterType;
    // Both helpers run under the search mutex taken above and must not lock it again.
    auto holds = [&](int m) {
        auto it = m_searchResults.find(m);
        if (it == m_searchResults.end())
            return false;
        return std::any_of(it->second.begin(), it->second.end(),
                           [&](const SearchResultRecord& r) { return SameFoundDevice(r, record); });
    };
    auto replaceOrAppend = [&](int m) {
        // A repeated result takes the place of the older one, so the newest data counts and the
        // order of the list stays.
        auto& list = m_searchResults[m];
        for (SearchResultRecord& r : list) {
            if (SameFoundDevice(r, record)) {
                r = record;
                return;
            }
        }
        list.push_back(record);
    };
    // A result of maker 1 is kept only when no maker's list holds the device yet. The test is made
    // on arrival: a result of another maker that comes later is still added beside it.
    if (maker == 1) {
        for (const auto& entry : m_searchResults) {
            for (const SearchResultRecord& r : entry.second) {
                if (SameFoundDevice(r, record))
                    return;
            }
        }
        m_searchResults[1].push_back(record);
    } else if (maker == 3) {
        // A result of maker 3 gives way to one that maker 11 already gave for the same device;
        // otherwise it replaces its own older one.
        if (holds(11))
            return;
        replaceOrAppend(3);
    } else if (maker == 0) {
        // For maker 0 the first result stays and repeats are dropped, whereas the branch below
        // keeps the newest.
        if (holds(0))
            return;
        m_searchResults[0].push_back(record);
    } else {
        replaceOrAppend(maker);
    }
}

int CDataManager::FirstSearchResult(SearchResultRecord& record, int maker)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    const auto tid = std::this_thread::get_id();
    auto it = m_searchResults.find(maker);
    if (it == m_searchResults.end() || it->second.empty()) {
        // Drops a walk this thread may have left unfinished, so that NextSearchResult cannot
        // continue it after this failed start.
        m_searchCursors.erase(tid);
        return -1;
    }
    SearchCursor& cursor = m_searchCursors[tid];
    cursor.maker = maker;
    // The walk runs over a copy, so results that arrive meanwhile do not move it; they show up at
    // the next start.
    cursor.items = it->second;
    cursor.pos = 0;
    record = cursor.items[0];
    return 0;
}

int CDataManager::NextSearchResult(SearchResultRecord& record, int maker)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    auto cit = m_searchCursors.find(std::this_thread::get_id());
    // The maker must be the one the walk was started with. Another maker gives -1 and leaves the
    // running walk where it is.
    if (cit == m_searchCursors.end() || cit->second.maker != maker)
        return -1;
    SearchCursor& cursor = cit->second;
    if (++cursor.pos >= cursor.items.size()) {
        m_searchCursors.erase(cit);
        return -1;
    }
    record = cursor.items[cursor.pos];
    return 0;
}

int CDataManager::FillFromSearchResult(DEVICE_INFO& dev)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    for (const auto& entry : m_searchResults) {
        for (const SearchResultRecord& r : entry.second) {
            // Matched by address alone: when several devices answer there, the first in order of
            // maker number, then of arrival, fills the record, including its login fields.
            if (FieldBytes(r.address, sizeof(r.address)) != QByteArray(dev.Adress))
                continue;
            FillFromResult(r, dev);
            return 0;
        }
    }
    return -1;
}

int CDataManager::GetSearchResultByIp(SearchResultRecord& record)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    for (const auto& entry : m_searchResults) {
        for (const SearchResultRecord& r : entry.second) {
            // Only the address of the passed record is read; on success the whole record is
            // overwritten with the stored one.
            if (SameAddress(r.address, record.address)) {
                record = r;
                return 0;
            }
        }
    }
    return -1;
}

int CDataManager::GetFoundDevice(SearchResultRecord& record)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    for (const auto& entry : m_searchResults) {
        for (const SearchResultRecord& r : entry.second) {
            // Address, port and MAC of the passed record must all be filled in, which makes this
            // the look-up to use when several devices share an address.
            if (SameFoundDevice(r, record)) {
                record = r;
                return 0;
            }
        }
    }
    return -1;
}

QList<SearchResultRecord> CDataManager::FoundDevicesAt(const QByteArray& address, const SearchResultRecord& except)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    QList<SearchResultRecord> out;
    for (const auto& entry : m_searchResults)
        for (const SearchResultRecord& r : entry.second)
            if (FieldBytes(r.address, sizeof(r.address)) == address && !SameFoundDevice(r, except))
                out << r;
    return out;
}

int CDataManager::UpdateSearchResultAddress(const QByteArray& oldAddress, VG_NET_CONFIGURE net)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    for (auto& entry : m_searchResults) {
        for (SearchResultRecord& r : entry.second) {
            if (std::strncmp(r.address, oldAddress.constData(), sizeof(r.address)) != 0)
                continue;
            // Only the first result at the old address is changed. Where devices share it,
            // UpdateFoundDeviceAddress picks the right one.
            ApplyNewAddress(r, net);
            return 0;
        }
    }
    return -1;
}

int CDataManager::UpdateFoundDeviceAddress(const SearchResultRecord& device, VG_NET_CONFIGURE net)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    for (auto& entry : m_searchResults) {
        for (SearchResultRecord& r : entry.second) {
            if (!SameFoundDevice(r, device))
                continue;
            // Address and port are part of what SameFoundDevice compares, so from here on the
            // result is found by its new values and no longer by the passed record.
            ApplyNewAddress(r, net);
            return 0;
        }
    }
    return -1;
}

int CDataManager::UpdateSearchResultNetwork(const QByteArray& address, const VG_CONFIG_NET_COMMON& net)
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    for (auto& entry : m_searchResults) {
        for (SearchResultRecord& r : entry.second) {
            if (std::strncmp(r.address, address.constData(), sizeof(r.address)) != 0)
                continue;
            uint8_t ip[4];
            // The bytes are read in memory order, the reverse of what ApplyNewAddress does, so the
            // first byte becomes the first number of the text on any machine.
            std::memcpy(ip, &net.HostIP, sizeof(ip));
            const QByteArray dotted = QByteArray::number(ip[0]) + '.' + QByteArray::number(ip[1]) + '.' +
                                      QByteArray::number(ip[2]) + '.' + QByteArray::number(ip[3]);
            MoveToAddress(r, dotted);
            r.net = net;
            return 0;
        }
    }
    return -1;
}

// ---- device makers, decoder screens, channel extras ----

void CDataManager::SetDeviceFactory(int maker, DeviceFactoryInfo info)
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    m_factories[maker] = info;
}

int CDataManager::GetDeviceFactory(int maker, DeviceFactoryInfo& info)
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    auto it = m_factories.find(maker);
    if (it == m_factories.end())
        return -1;
    info = it->second;
    return 0;
}

int CDataManager::FirstDeviceFactory(DeviceFactoryInfo& info)
{
    {
        // This lock must end before NextDeviceFactory is called, which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_factoryMutex);
        IdCursor& cursor = m_factoryCursors[std::this_thread::get_id()];
        cursor.ids.clear();
        // Only the maker numbers are copied, unlike in the search walk; each step looks its record
        // up anew and so gives the current one.
        for (const auto& entry : m_factories)
            cursor.ids.push_back(entry.first);
        cursor.pos = 0;
    }
    return NextDeviceFactory(info);
}

int CDataManager::NextDeviceFactory(DeviceFactoryInfo& info)
{
    std::lock_guard<std::mutex> lock(m_factoryMutex);
    auto cit = m_factoryCursors.find(std::this_thread::get_id());
    if (cit == m_factoryCursors.end())
        return -1;
    IdCursor& cursor = cit->second;
    while (cursor.pos < cursor.ids.size()) {
        // The position moves on before the look-up, so the next call continues behind this maker,
        // and a number no longer in the table is passed over.
        auto it = m_factories.find(cursor.ids[cursor.pos++]);
        if (it != m_factories.end()) {
            info = it->second;
            return 0;
        }
    }
    m_factoryCursors.erase(cit);
    return -1;
}

void CDataManager::SetDecoderScreenMode(int deviceId, int mode)
{
    std::lock_guard<std::mutex> lock(m_screenMutex);
    m_screenModes[deviceId] = mode;
}

int CDataManager::GetDecoderScreenMode(int deviceId)
{
    // A decoder that is not online reports 0 whatever is stored. The stored mode is not touched
    // and counts again once the device is back online. The state is asked for before the screen
    // mutex is taken.
    if (GetDeviceState(deviceId) != DEVICE_STATE_ONLINE)
        return 0;
    std::lock_guard<std::mutex> lock(m_screenMutex);
    auto it = m_screenModes.find(deviceId);
    return it == m_screenModes.end() ? 0 : it->second;
}

bool CDataManager::HasDecoderScreenMode(uint32_t deviceId)
{
    std::lock_guard<std::mutex> lock(m_screenMutex);
    // The table is keyed by int, so the unsigned id is converted the same way before the look-up.
    return m_screenModes.count(int(deviceId)) != 0;
}

void CDataManager::SetChannelExtra(int deviceId, int channel, const ChannelExtra& extra)
{
    std::lock_guard<std::mutex> lock(m_extraMutex);
    m_channelExtras[ChannelKey(deviceId, channel)] = extra;
}

int CDataManager::GetChannelExtra(int deviceId, int channel, ChannelExtra& extra)
{
    std::lock_guard<std::mutex> lock(m_extraMutex);
    auto it = m_channelExtras.find(ChannelKey(deviceId, channel));
    if (it == m_channelExtras.end())
        return -1;
    extra = it->second;
    return 0;
}

// ---- clearing a device ----

void CDataManager::ClearDeviceCaches(int deviceId)
{
    // Each cache is cleared under its own lock, released before the next is taken, so no two cache
    // mutexes are held together here.
    RemoveDeviceState(deviceId);
    {
        std::lock_guard<std::mutex> lock(m_talkMutex);
        m_talkFormats.erase(deviceId);
    }
    {
        std::lock_guard<std::mutex> lock(m_nameMutex);
        m_channelNames.erase(deviceId);
    }
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // erase gives back the iterator behind the removed entry, which the walk needs because the
        // old one is no longer valid.
        ForEachKeyOfDevice(m_streamStates, deviceId, [&](auto it) { return m_streamStates.erase(it); });
    }
}
