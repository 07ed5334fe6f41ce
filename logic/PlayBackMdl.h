#pragma once
// CPlayBackMdl: the logic module for record search, remote playback and
// download (module 3, commands 402-499). It runs on its own thread under the
// router and owns one playback session per device and channel (key
// "device:channel"), created on the first start and deleted on stop.
//
// Request details do not travel in the message: the asking side stores the
// search query or the play request in the playback registry under an id and
// the message carries that id (word 4).
//
//   402 search (word 4 search id): answered when the adapter's search callback
//       has merged its batch into the registry's result set, or -1 after the
//       search bound when the adapter never calls back (a late callback is
//       then ignored);
//   403 start (word 4 play id, word 5 mode 0 file / 1 time / 2 file download /
//       3 time download, word 10 by-time flag, first area download path);
//   404 stop, 405 pause toggle, 406 seek (word 10 restart, word 11 position),
//   407 speed (word 6 fast, word 11 level), 408 decode parameters.
// Results: 0, -1 failure (unknown id, no login, no adapter, no session), -7
// device gone, -9 download path unusable, -10 channel already playing, 1
// pause toggle failed. Sessions report through notification 7 (word 4 event,
// word 5 kind, word 10 play id, word 11 position).
//
// Threads: requests on the module thread; the search callback and the
// sessions' reports on adapter and progress threads, which touch only the
// context store, the registry and the outgoing queue. The session table
// mutex is held for look-ups only; only the module thread creates, stops and
// deletes sessions.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "logic/ProcessBase.h"
#include "media/PlaybackSession.h"

class CPlayBackMdl : public CProcessBase, public IPlaybackListener
{
    Q_OBJECT
public:
    enum { MODULE_ID = 3, FIRST_COMMAND = 402, LAST_COMMAND = 499 };
    enum { DEFAULT_SEARCH_TIMEOUT_MS = 30000 };

    explicit CPlayBackMdl(CProcessBase* router, const PlaybackEnv& env = PlaybackEnv());
    ~CPlayBackMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

    // How long a search may wait for the adapter's callback, and the clock in
    // milliseconds it is measured with (tests move it by hand).
    void SetSearchTimeout(int ms, std::function<int64_t()> nowMs = {});
    // Answers -1 to every search whose bound has passed; the module thread
    // runs it after each pass.
    void CheckSearchDeadlines();
    int PendingSearches() const;

    int OnPlaybackEvent(int event, CPlaybackSession* session, int value) override;

    // The search callback's entry: merges the batch (count 0: nothing found,
    // -1: search error) and answers the kept request.
    void OnRecordQueryResult(const RecordFileInfo* entries, int count, int contextKey);
    static void RecordSearchCallbackFn(const RecordFileInfo* entries, int32_t count, void* user);

    // The session of a device channel (tests and diagnostics), null when none.
    CPlaybackSession* FindSession(int deviceId, int channel) const;
    int SessionCount() const;

    // A download path the module accepts: 1-255 bytes, absolute, in a folder
    // that exists and can be written.
    static bool UsableDownloadPath(const QString& path);

protected:
    void run() override;
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    int QueryRecordFiles(LogicMsg& msg);
    int StartPlayback(LogicMsg& msg);
    int StopPlayback(LogicMsg& msg);
    int PausePlayback(LogicMsg& msg);
    int SeekPlayback(LogicMsg& msg);
    int PlaybackControl(LogicMsg& msg);
    int SetDecodeParams(LogicMsg& msg);
    void Answer(const LogicMsg& request, int result);
    // Finds the play record of word 4 and its session; false when either is missing.
    bool FindPlay(const LogicMsg& msg, bool timeTable, Series_Play_Info_t& series, Time_Play_Info_t& timed,
                  CPlaybackSession*& session) const;

    static QString Key(int deviceId, int channel);
    void AddSession(const QString& key, std::unique_ptr<CPlaybackSession> session);
    void RemoveSession(const QString& key);
    void RemoveAllSessions();

    PlaybackEnv m_env;
    mutable std::mutex m_sessionMutex;
    std::map<QString, std::unique_ptr<CPlaybackSession>> m_sessions;

    std::atomic<int> m_searchTimeoutMs{DEFAULT_SEARCH_TIMEOUT_MS};
    std::function<int64_t()> m_nowMs;
    std::mutex m_clockMutex;
};
