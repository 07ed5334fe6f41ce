#pragma once
// CConfigureMdl: the logic module for PTZ, configuration, LAN search and device
// time (module 4, commands 252-349).
//
// - Requests 252-261: PTZ moves and controls, presets and tours (cached in the
//   data store after success); 261 logs a logged-out device in first.
// - 262/263: generic configuration blocks. The block travels in word 8 as the
//   object-registry key of a CConfigBlock that the sender keeps; the module
//   reads and writes it only through CObjectRegistry::WithObject, so a block
//   gone meanwhile answers -1 and nothing is written. A block smaller than
//   the code's interface block is refused.
// - 264/265 channel names, 267-269 decoder tours (blocks as for 262/263),
//   270/271 decoder screen division, 272 configuration 51, 273 alarm output,
//   274/275 network settings of a LAN-found device.
// - Notifications 276 (device clock) and 277 (LAN search with every adapter).
//
// The LAN search runs on up to ten workers, one per adapter (adapters beyond
// ten are not searched and not counted). The started form of notification 9
// counts exactly the adapters that will report, and every one of them sends
// one finished form. A 277 that arrives while workers of an earlier search
// still run is kept (one at most) and started when the last of them has
// reported, so its started form follows every finished form of the earlier
// search. The ordered starts (3 after 11, 5 after 0, 1 after 5) wait on the
// module thread, each for at most the environment's bound.
//
// Code 139 (written through 263) holds the module thread for as long as the
// device takes to check the block, up to the adapter's 300 s; every other
// request waits behind it.
//
// Threads: requests and notifications on the module thread; the search
// workers call only the adapter port, the data store and the parent's queue.
// The search mutex is a leaf lock.

#include "logic/ProcessBase.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "logic/ConfigAdapterPort.h"

class CMyThread;
struct DEVICE_INFO;

enum { SEARCH_TIME_DEFAULT_MS = 5000 };

// What the module works with; an empty adapter port takes the loaded
// adapters of the program's catalogue.
struct ConfigureEnvironment {
    std::shared_ptr<IConfigAdapterPort> adapters;
    // Bound of each ordered wait of the LAN search (a predecessor that has
    // not reported by then no longer holds its successor back).
    int searchWaitMs = 30000;
    // How long each adapter's LAN search listens for answers.
    int searchTimeMs = SEARCH_TIME_DEFAULT_MS;

    // The environment of modules built by the router; tests set it before
    // the logic layer is created.
    static void SetDefault(const ConfigureEnvironment& env);
    static ConfigureEnvironment Default();
};

class CConfigureMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 4, FIRST_COMMAND = 252, LAST_COMMAND = 349 };
    enum { SEARCH_WORKERS = 10, SEARCH_RESULTS = 100 };
    // Sizes of the PTZ read buffers.
    enum { PRESET_LIST_BYTES = 9480, TOUR_LIST_BYTES = 75912, SCREEN_BLOCK_BYTES = 2624, CHANNEL_51_BYTES = 52 };
    // Words of notification 9.
    enum { SEARCH_STARTED_MAKER = -1 };

    explicit CConfigureMdl(CProcessBase* router);
    CConfigureMdl(CProcessBase* router, const ConfigureEnvironment& env);
    // Stops the module thread, then waits for every search worker.
    ~CConfigureMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

    bool Stop(int timeoutMs) override;

    // Search workers still running (diagnostics and tests).
    int RunningSearches() const;
    bool SearchDeferred() const;

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    int DealWithOneRequest(LogicMsg& msg);
    // Answers a request with result (and word 8 cleared when asked).
    void Answer(const LogicMsg& request, int result, bool clearWord8 = false);
    void AnswerWith(const LogicMsg& response);

    // PTZ.
    int HandlePtzRead(LogicMsg& msg);
    int HandlePtzPreset(LogicMsg& msg);
    int HandlePtzTour(LogicMsg& msg);
    int HandlePtzDirection(LogicMsg& msg);
    int HandlePtzControlLogin(LogicMsg& msg);
    bool LoginFirst(LogicMsg& msg);

    // Blocks.
    int HandleGetConfig(LogicMsg& msg);
    int HandleSetConfig(LogicMsg& msg);
    int HandleChannelNames(LogicMsg& msg);
    int HandleDigitalTour(LogicMsg& msg);
    int HandleLinkToDecoder(LogicMsg& msg);
    int HandleScreenDivision(LogicMsg& msg);
    int HandleChannelConfig(LogicMsg& msg);
    int HandleIoControl(LogicMsg& msg);
    int HandleNetConfig(LogicMsg& msg);
    int HandleConfigOverNet(LogicMsg& msg);

    // The configuration session of a device (its login handle, or for a
    // cloud-id device with the login flag its own extra session); 0 none.
    int32_t ConfigSession(int deviceId, DEVICE_INFO& dev);
    // The device and its adapter; false (nothing to release) when either is missing.
    bool DeviceAndAdapter(int deviceId, DEVICE_INFO& dev);

    // Notifications.
    void SyncDeviceTime(LogicMsg& msg);
    void SearchDevices();
    void SendSearchProgress(int result, int count, int maker);

    struct SearchContext {
        CConfigureMdl* module = nullptr;
        int maker = -1;
    };
    static void SearchWorker(void* context);
    void RunSearch(int maker);
    // Starts the next worker for a maker (search mutex held).
    bool StartWorkerLocked(int maker);
    // Waits (search mutex held by lock) until the maker's worker has reported.
    void WaitForMakerLocked(std::unique_lock<std::mutex>& lock, int maker);

    ConfigureEnvironment m_env;

    std::array<std::unique_ptr<CMyThread>, SEARCH_WORKERS> m_workers;
    std::array<SearchContext, SEARCH_WORKERS> m_contexts;
    mutable std::mutex m_searchMutex;
    std::condition_variable m_searchCv;
    int m_nextWorker = 0;              // the next worker of the running search
    int m_running = 0;                 // workers that have not reported yet
    std::map<int, bool> m_searched;    // maker -> reported, for the running search
    bool m_deferred = false;           // a 277 waits for the running search
    std::atomic<bool> m_stopping{false};
};
