/*
 * Stands in for both ends of the playback module: the SDK adapter below it and the parent process
 * above it. The fake adapter logs calls and keeps the callbacks of running handles, so a test can
 * start something through the module, look up its handle and then fire its position callback. The
 * collecting parent stores a message when Route runs, and Got and Clear first pump its queue on
 * the caller's thread. The clock and the builders supply times, recordings and messages with
 * fixed, known values.
 */
#pragma once
// Fixtures of the playback tests: an adapter that records what it is asked
// and lets the test play its callbacks, a clock moved by hand, a parent
// module that collects what the playback module sends, and record builders.

#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logic/PlayBackMdl.h"
#include "logic/ProcessBase.h"
#include "media/PlaybackSession.h"

class FakePlaybackAdapter : public CPlaybackAdapter
{
public:
    // The fields depend on the call: searches and starts put the login in handle and the channel
    // in a, while "speed", "pause" and "seek" put the playback handle in handle and their
    // arguments in a and b.
    struct Call {
        std::string what;
        int32_t handle = 0;
        int32_t a = 0, b = 0;
        std::string path;
    };
    // What a start was given, kept by handle until a stop erases it. Downloads have no data
    // callback, so data is null for them.
    struct Running {
        PlayPosCallback pos = nullptr;
        StreamDataCallback data = nullptr;
        void* user = nullptr;
    };

    int searchResult = 0;          // what QueryRecrodFile returns
    bool callSearchBack = true;    // answer searches at once
    std::vector<RecordFileInfo> searchAnswer;
    // A refused start is still recorded but uses up no handle: with 2 here, two starts return 0
    // and the third gets the next handle.
    int32_t refuseStarts = 0;      // the next starts return 0

    int32_t QueryRecrodFile(const RecordQuery* query, RecordSearchCallback callback, void* user) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record("search", query->login, query->channel);
        // Kept whether or not the search is answered at once, so AnswerLastSearch can also answer
        // a failed or held-back one.
        m_lastSearch = {callback, user};
        if (searchResult == 0 && callSearchBack) {
            std::vector<RecordFileInfo> answer;
            // Entries are picked by channel alone; the device, the times and the record type of
            // the query are not compared.
            for (RecordFileInfo e : searchAnswer)
                if (e.channel == query->channel)
                    answer.push_back(e);
            // The callback runs with m_mutex held and must not call this adapter. The array lives
            // only until the callback returns, so the receiver has to copy what it keeps.
            callback(answer.data(), int32_t(answer.size()), user);
        }
        return searchResult;
    }
    int32_t PlaybackByRecordFile(int32_t login, int32_t channel, const RecordFileInfo*, PlayPosCallback pos,
                                 StreamDataCallback data, void* user) override
    {
        return Start("playFile", login, channel, pos, data, user, {});
    }
    int32_t DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo*, const char* path,
                                 PlayPosCallback progress, void* user) override
    {
        return Start("downloadFile", login, channel, progress, nullptr, user, path);
    }
    int32_t PlaybackByTime(int32_t login, int32_t channel, int32_t, int32_t, PlayPosCallback pos,
                           StreamDataCallback data, void* user, int32_t) override
    {
        return Start("playTime", login, channel, pos, data, user, {});
    }
    int32_t DownLoadByTime(int32_t login, int32_t channel, int32_t, int32_t, const char* path,
                           PlayPosCallback progress, void* user) override
    {
        return Start("downloadTime", login, channel, progress, nullptr, user, path);
    }
    bool PlaybackControl(int32_t handle, int32_t fast, int32_t level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record("speed", handle, fast, level);
        // Controls on an unknown or stopped handle are recorded too, but return false.
        return m_running.count(handle) != 0;
    }
    bool PausePlayback(int32_t handle, bool pause) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record("pause", handle, pause);
        return m_running.count(handle) != 0;
    }
    bool SeekPlayBack(int32_t handle, int32_t time, int32_t filePosition) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record("seek", handle, time, filePosition);
        return m_running.count(handle) != 0;
    }
    bool StopPlayback(int32_t handle) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record("stopPlay", handle);
        // erase returns the number removed, so a second stop of the same handle returns false, and
        // Position does nothing for it from then on.
        return m_running.erase(handle) != 0;
    }
    bool StopDownLoad(int32_t handle) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record("stopDownload", handle);
        return m_running.erase(handle) != 0;
    }

    // Plays the position callback of a running handle (an adapter thread).
    void Position(int32_t handle, int32_t total, int32_t position)
    {
        // The callbacks are copied under the lock and called after it is released, so the callback
        // may itself stop the handle or make other adapter calls without a deadlock.
        Running r;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_running.find(handle);
            if (it == m_running.end())
                return;
            r = it->second;
        }
        r.pos(handle, total, position, r.user);
    }
    // Answers the last search now (a late callback).
    void AnswerLastSearch(const std::vector<RecordFileInfo>& entries)
    {
        // The entries are passed on as given, without the channel filter of QueryRecrodFile.
        // Before the first search the callback is null and nothing happens.
        std::pair<RecordSearchCallback, void*> s;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            s = m_lastSearch;
        }
        if (s.first)
            s.first(entries.data(), int32_t(entries.size()), s.second);
    }
    // Returns a copy in call order; an empty name selects every call.
    std::vector<Call> Calls(const std::string& what = {}) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Call> out;
        for (const Call& c : m_calls)
            if (what.empty() || c.what == what)
                out.push_back(c);
        return out;
    }
    int32_t LastHandle() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Gives 99 until a start has succeeded, since handles begin at 100.
        return m_nextHandle - 1;
    }

private:
    // The caller must already hold m_mutex; it is not recursive, so locking it here would
    // deadlock.
    void Record(const char* what, int32_t handle, int32_t a = 0, int32_t b = 0, const std::string& path = {})
    {
        Call c;
        c.what = what;
        c.handle = handle;
        c.a = a;
        c.b = b;
        c.path = path;
        m_calls.push_back(c);
    }
    int32_t Start(const char* what, int32_t login, int32_t channel, PlayPosCallback pos, StreamDataCallback data,
                  void* user, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Record(what, login, channel, 0, path);
        if (refuseStarts > 0) {
            --refuseStarts;
            return 0;
        }
        const int32_t h = m_nextHandle++;
        m_running[h] = Running{pos, data, user};
        return h;
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<int32_t, Running> m_running;
    int32_t m_nextHandle = 100;
    std::pair<RecordSearchCallback, void*> m_lastSearch{nullptr, nullptr};
};

// Counts in whole seconds, so Ms is a multiple of 1000: after Advance(31) from the default start,
// Seconds gives 1700000031 and Ms 1700000031000. The atomic lets other threads read it while the
// test moves it.
class ManualClock
{
public:
    explicit ManualClock(int64_t start = 1700000000) : m_now(start) {}
    int64_t Seconds() const { return m_now.load(); }
    int64_t Ms() const { return m_now.load() * 1000; }
    void Advance(int64_t seconds) { m_now += seconds; }

private:
    std::atomic<int64_t> m_now;
};

// A parent that only collects what the module sends.
class CollectingParent : public CProcessBase
{
public:
    CollectingParent() : CProcessBase(nullptr, true) {}
    // Stopped here because m_got and m_mutex, which Route uses, are already destroyed when the
    // base destructor runs.
    ~CollectingParent() override { Stop(-1); }

    void Route(LogicMsg& msg) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_got.push_back(msg);
    }
    // A negative kind matches any kind. Messages stay stored, so a later call returns them again
    // until Clear.
    std::vector<LogicMsg> Got(int command, int kind = -1)
    {
        Drain();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : m_got)
            if (m.command == command && (kind < 0 || m.kind == kind))
                out.push_back(m);
        return out;
    }
    void Clear()
    {
        // Drained first, so messages still queued are dropped too and do not turn up in the next
        // Got.
        Drain();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_got.clear();
    }

private:
    // Must run before m_mutex is taken, since Route locks the same mutex. It stops at the first
    // non-zero return of ProcessOneMessage.
    void Drain()
    {
        while (ProcessOneMessage() == 0) {
        }
    }
    std::mutex m_mutex;
    std::vector<LogicMsg> m_got;
};

inline RecordFileInfo MakeEntry(int deviceId, int channel, int type, int64_t start, int64_t end, int sizeKiB = 100,
                                const char* name = "/mnt/hd0/file.h264")
{
    RecordFileInfo e;
    std::memset(&e, 0, sizeof e);
    e.deviceId = deviceId;
    e.channel = uint8_t(channel);
    e.recordType = uint8_t(type);
    // Types from 11 up are marked as pictures: type 13 gives 1, type 0 gives 0.
    e.pictureFlag = type >= 11 ? 1 : 0;
    e.startTime = int32_t(start);
    e.endTime = int32_t(end);
    e.sizeKiB = sizeKiB;
    // Copies at most one byte less than the field, so the last byte stays zero from the memset and
    // a long name is cut but still terminated.
    std::strncpy(e.fileName, name, sizeof e.fileName - 1);
    return e;
}

// The answer of a sent request, as the logic layer gives it.
inline LogicMsg PlaybackAnswer(const LogicMsg& request, int result)
{
    // Starting from a copy keeps the request's seq and words, by which the answer can be matched;
    // source and dest are not swapped.
    LogicMsg r = request;
    r.kind = LMSG_KIND_RESPONSE;
    r.result = result;
    return r;
}

// Word 4 carries the id and word 5 the mode; the message goes from the UI to the playback module.
inline LogicMsg PlaybackRequest(int command, int id, int mode = 0, int seq = 0)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = LMSG_KIND_REQUEST;
    m.seq = seq;
    m.SetWord(4, id);
    m.SetWord(5, mode);
    m.source = LMOD_UI;
    m.dest = LMOD_PLAYBACK;
    return m;
}
