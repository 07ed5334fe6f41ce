#pragma once
// CPlaybackRegistry: the process-wide table of record searches and play
// requests. The asking page stores a search query (under a search id) or a
// play request (under a play id) here before it sends the command; the
// playback module and the playback handle read it back by that id.
//
// Every read hands out a copy taken under the registry's mutex: no pointer
// into a table ever leaves the lock, so a record erased by another thread
// can never be used after it is gone. Changes to a stored record go through
// the Update operations, which run under the lock.
//
// Threads: any thread; one non-recursive mutex guards all tables. The edit
// functions must not call back into the registry.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "adapters/common/AdapterInterface.h"

// The result set of one record search: total entries, entries of the last
// batch, the entries themselves (552-byte adapter records).
struct VG_Record_Result_Info {
    int32_t total = 0;
    int32_t lastBatch = 0;
    std::vector<RecordFileInfo> entries;
};

// A record-file playback or download.
struct Series_Play_Info_t {
    int32_t localFlag = 0;
    int32_t playId = 0;
    int32_t deviceId = 0;
    int32_t channel = 0;
    int32_t window = 0;
    int32_t linkedWindow = -1;
    uint32_t windowKey = 0;      // registry key of the window's render window
    intptr_t windowHandle = 0;
    int32_t fileIndex = 0;       // the entry being played
    int32_t decoderKey = 0;
    std::vector<RecordFileInfo> files;
    uint8_t showPicture = 0;     // open the downloaded picture when the download stops
    uint8_t pictureFlag = 0;
};

// A playback or download by time.
struct Time_Play_Info_t {
    int32_t playId = 0;
    int32_t unused1 = 0;
    uint32_t rangeStart = 0;     // the selected day at 00:00:00
    uint32_t playFrom = 0;
    uint32_t rangeEnd = 0;
    int32_t unused5 = 0;
    int32_t deviceId = 0;
    int32_t channel = 0;
    int32_t window = 0;
    int32_t groupMember = 0;
    uint32_t windowKey = 0;
    intptr_t windowHandle = 0;
};

// What a playback window would hand to the decode port for request 408; no
// part of the client stores one.
struct PlaybackWindowRecord {
    int32_t window = 0;
    uint8_t params[256] = {};
};

class CPlaybackRegistry
{
public:
    static CPlaybackRegistry* Instance();

    // Search queries, by search id.
    void SetQuery(int searchId, const RecordQuery& query);
    int GetQuery(int searchId, RecordQuery& out) const;
    void RemoveQuery(int searchId);

    // Result sets: 0, or -1 when none is stored under the id.
    int GetResultSet(int searchId, VG_Record_Result_Info& out) const;
    int SetResultSet(int searchId, const VG_Record_Result_Info& set);
    int RemoveResultSet(int searchId);
    // Appends a batch to the set of the id (a new set when none), as one step.
    void MergeResultSet(int searchId, const RecordFileInfo* entries, int count);
    // A copy of the first non-empty set whose first entry has that device and
    // channel.
    bool FindResultSetByChannel(int deviceId, int channel, VG_Record_Result_Info& out) const;

    // Record-file plays.
    void SetSeriesPlay(const Series_Play_Info_t& info);
    bool FindSeriesPlay(int playId, Series_Play_Info_t& out) const;
    bool HasSeriesPlay(int playId) const;
    int RemoveSeriesPlay(int playId);
    int SetSeriesDecoderKey(int playId, int key);
    bool UpdateSeriesPlay(int playId, const std::function<void(Series_Play_Info_t&)>& edit);

    // Plays by time.
    void SetTimePlay(const Time_Play_Info_t& info);
    bool FindTimePlay(int playId, Time_Play_Info_t& out) const;
    bool HasTimePlay(int playId) const;
    int RemoveTimePlay(int playId);
    bool UpdateTimePlay(int playId, const std::function<void(Time_Play_Info_t&)>& edit);

    // Always -1: no window records are stored.
    int GetWindowRecord(int window, PlaybackWindowRecord& out) const;

    // Empties every table (tests and shut-down).
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::map<int, RecordQuery> m_queries;
    std::map<int, VG_Record_Result_Info> m_results;
    std::map<int, Series_Play_Info_t> m_series;
    std::map<int, Time_Play_Info_t> m_time;
};
