/*
 * Stores search queries, result sets and play requests in four maps keyed by id, for use from any
 * thread. Each table operation takes the single mutex for its whole length and copies records in
 * or out, so a caller works on its own snapshot, which may be outdated as soon as the call
 * returns. To change a stored play from its current contents, use an Update method instead of Find
 * followed by Set, since another thread's change between those two would be lost. The lookups
 * leave the caller's output untouched when nothing is found.
 */
#include "device/PlaybackRegistry.h"

CPlaybackRegistry* CPlaybackRegistry::Instance()
{
    // Since C++11 a local static is constructed once even if several threads arrive together, so
    // this needs no lock of its own.
    static CPlaybackRegistry registry;
    return &registry;
}

void CPlaybackRegistry::SetQuery(int searchId, const RecordQuery& query)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries[searchId] = query;
}

int CPlaybackRegistry::GetQuery(int searchId, RecordQuery& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_queries.find(searchId);
    if (it == m_queries.end())
        return -1;
    out = it->second;
    return 0;
}

void CPlaybackRegistry::RemoveQuery(int searchId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.erase(searchId);
}

int CPlaybackRegistry::GetResultSet(int searchId, VG_Record_Result_Info& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_results.find(searchId);
    if (it == m_results.end())
        return -1;
    out = it->second;
    return 0;
}

int CPlaybackRegistry::SetResultSet(int searchId, const VG_Record_Result_Info& set)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the whole set and keeps total and lastBatch as given, whereas MergeResultSet
    // derives them from the entries.
    m_results[searchId] = set;
    return 0;
}

int CPlaybackRegistry::RemoveResultSet(int searchId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_results.erase(searchId) ? 0 : -1;
}

void CPlaybackRegistry::MergeResultSet(int searchId, const RecordFileInfo* entries, int count)
{
    // A negative count or a null pointer becomes an empty batch. It still has an effect: a new id
    // gets an empty set, and a known one gets lastBatch 0.
    if (count < 0 || (count > 0 && !entries))
        count = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_results.find(searchId);
    if (it == m_results.end()) {
        VG_Record_Result_Info set;
        set.total = count;
        set.lastBatch = count;
        set.entries.assign(entries, entries + count);
        m_results[searchId] = std::move(set);
        return;
    }
    VG_Record_Result_Info& set = it->second;
    set.entries.insert(set.entries.end(), entries, entries + count);
    // Total is taken from the vector and not added up, so it cannot drift: 40 stored entries plus
    // a batch of 20 give total 60 and lastBatch 20.
    set.total = int32_t(set.entries.size());
    set.lastBatch = count;
}

bool CPlaybackRegistry::FindResultSetByChannel(int deviceId, int channel, VG_Record_Result_Info& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The map is walked by ascending search id, so if sets 3 and 8 both match, set 3 is returned.
    for (const auto& kv : m_results) {
        const VG_Record_Result_Info& set = kv.second;
        if (set.entries.empty())
            continue;
        if (set.entries[0].deviceId == deviceId && set.entries[0].channel == channel) {
            out = set;
            return true;
        }
    }
    return false;
}

void CPlaybackRegistry::SetSeriesPlay(const Series_Play_Info_t& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_series[info.playId] = info;
}

bool CPlaybackRegistry::FindSeriesPlay(int playId, Series_Play_Info_t& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_series.find(playId);
    if (it == m_series.end())
        return false;
    out = it->second;
    return true;
}

bool CPlaybackRegistry::HasSeriesPlay(int playId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_series.count(playId) != 0;
}

int CPlaybackRegistry::RemoveSeriesPlay(int playId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_series.erase(playId) ? 0 : -1;
}

int CPlaybackRegistry::SetSeriesDecoderKey(int playId, int key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_series.find(playId);
    if (it == m_series.end())
        return -1;
    it->second.decoderKey = key;
    return 0;
}

bool CPlaybackRegistry::UpdateSeriesPlay(int playId, const std::function<void(Series_Play_Info_t&)>& edit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_series.find(playId);
    if (it == m_series.end())
        return false;
    edit(it->second);
    // The edit may overwrite the whole record; putting the id back keeps the field equal to the
    // map key under which the record is found.
    it->second.playId = playId;
    return true;
}

void CPlaybackRegistry::SetTimePlay(const Time_Play_Info_t& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_time[info.playId] = info;
}

bool CPlaybackRegistry::FindTimePlay(int playId, Time_Play_Info_t& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_time.find(playId);
    if (it == m_time.end())
        return false;
    out = it->second;
    return true;
}

bool CPlaybackRegistry::HasTimePlay(int playId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_time.count(playId) != 0;
}

int CPlaybackRegistry::RemoveTimePlay(int playId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_time.erase(playId) ? 0 : -1;
}

bool CPlaybackRegistry::UpdateTimePlay(int playId, const std::function<void(Time_Play_Info_t&)>& edit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_time.find(playId);
    if (it == m_time.end())
        return false;
    // Runs with the mutex held, so a slow edit delays all other users of the registry.
    edit(it->second);
    it->second.playId = playId;
    return true;
}

int CPlaybackRegistry::GetWindowRecord(int, PlaybackWindowRecord&) const
{
    return -1;
}

void CPlaybackRegistry::Clear()
{
    // One lock spans all four maps, so no other thread sees some tables emptied and others still
    // filled.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.clear();
    m_results.clear();
    m_series.clear();
    m_time.clear();
}
