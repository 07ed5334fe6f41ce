#pragma once
// The device simulator: serves the devices of a scenario on TCP ports, each
// speaking the simulator protocol (simlink), plus a control port through which
// tests and demos inject alarms, dropped and stalled connections.
//
// Threads: one acceptor for every listening socket; per connection a reader
// and a writer; one scheduler that paces every live stream from its encoded
// loop, runs the scenario's timed events, drops silent clients and reaps
// closed connections.
//
// Peers are not trusted: every request is read through typed accessors (a
// wrongly typed member gets RC_BAD_ARGUMENT); a connection takes messages of
// at most kSmallMessage bytes until it has logged in (always on the control
// and directory ports); a message may stay unfinished for a bounded time;
// each listening port keeps a bounded number of connections; what waits to be
// sent to a peer that does not read is bounded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "standins/devsim/BadAnswers.h"
#include "standins/devsim/PatternEncoder.h"
#include "standins/devsim/Scenario.h"

namespace simlink {
struct MediaView;
class Fields;
class Reader;
}

namespace devsim {

// Codes of device replies.
enum ReplyCode {
    RC_OK = 0,
    RC_FAILED = -1,
    RC_NOT_LOGGED_IN = -2,
    RC_BAD_CREDENTIALS = -3,
    RC_UNKNOWN_OP = -4,
    RC_BAD_ARGUMENT = -5,
    RC_NOT_FOUND = -6,
    RC_BAD_CHANNEL = -11200
};

// The cap of a message before login and on the control and directory ports.
enum : uint32_t { kSmallMessage = 64u * 1024u };

// Record types of pictures: 11-14 the pictures of recordings of type 1-4
// (alarm, motion, timed, manual), 10 the pictures of every type.
const int kPictureTypeBase = 10;

class Server
{
public:
    struct PortInfo {
        std::string what;      // "control", "directory", "lan", "device"
        std::string id;        // device id for devices
        std::string kind;      // device maker kind
        std::string address;
        uint16_t port = 0;
    };

    explicit Server(const Scenario& scenario);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(std::string* error);
    void stop();
    std::vector<PortInfo> ports() const;
    // Set by the control port's "stop".
    bool stopRequested() const { return m_stopRequested; }
    // Waits up to ms for a stop request; true when one came.
    bool waitForStopRequest(int ms);

    // Counters for status and benchmarks.
    uint64_t framesSent() const { return m_framesSent; }

private:
    struct Device;
    struct Conn;
    struct LiveStream;
    using Clock = std::chrono::steady_clock;

    enum Role { ROLE_DEVICE, ROLE_CONTROL, ROLE_DIRECTORY };

public:
    // One recording of a channel.
    struct RecFile {
        int channel = 0;
        int type = 3;
        int64_t start = 0, end = 0;  // time_t
        std::string name;
        int sizeKiB = 0;
    };
    // The recordings of a device channel (-1 all) of a type (0 all) that overlap
    // [start, end), by start time, at most max.
    static std::vector<RecFile> listRecordings(const DeviceSetup& d, int channel, int type, int64_t start,
                                               int64_t end, int max, int64_t now, double bytesPerSecond);
    static bool parseRecordingName(const std::string& name, RecFile* out);

private:

    struct OutItem {
        std::vector<uint8_t> head;
        std::shared_ptr<const std::vector<uint8_t>> body;
        bool closeAfter = false;  // nothing is sent after this one ...
        bool keepOpen = false;    // ... and, unless set, the connection ends once it is out
    };

    struct Conn {
        int fd = -1;
        Role role = ROLE_DEVICE;
        Device* dev = nullptr;
        std::thread reader, writer;
        std::mutex qmu;
        std::condition_variable qcv;
        std::deque<OutItem> q;
        std::atomic<size_t> qbytes{0};
        std::atomic<bool> closed{false};
        std::atomic<int64_t> lastRxMs{0};
        std::atomic<bool> loggedIn{false};
        std::atomic<bool> dropAtNextRequest{false};  // see DeviceSetup::dropAfterLogin
        std::atomic<bool> busy{false};    // the reader is handling a request
        std::atomic<bool> mapper{false};  // directory: a port-mapping client that logged in
        std::atomic<bool> muted{false};   // a spoiled answer went out: nothing more is sent
        int listenFd = -1;                // the listening socket it came through
        int64_t acceptedMs = 0;
        std::string user;
    };

    // What the device made of the talk frames clients sent it (DevSimTalk.cpp).
    struct TalkStats {
        uint64_t good = 0, bad = 0;
        std::map<std::string, uint64_t> heads;   // first 8 bytes (hex) of good frames -> count
        std::map<int, uint64_t> codecs;           // codec byte of good frames -> count
        int lastLength = 0;                       // payload bytes of the last good frame
        double level = 0;                         // RMS of the last good frame's samples (16-bit scale)
        int peak = 0;                             // largest magnitude of the last good frame
        int64_t firstMs = 0, lastMs = 0;          // arrival of the first and last good frame
        std::string lastError;                    // why the last bad frame was refused
    };

    // Network settings written over the LAN (typed; unset until a write).
    struct LanSettings {
        bool set = false;
        std::string hostName, address, submask, gateway;
        int port = 0, httpPort = 0;
    };

    struct Device {
        DeviceSetup setup;
        int listenFd = -1;
        uint16_t port = 0;
        std::atomic<bool> stalled{false};
        std::atomic<bool> vanished{false};
        std::atomic<int64_t> clockOffset{0};
        std::atomic<int> lastLoginFlags{0};
        std::atomic<int> lastLoginTimeout{0};
        std::atomic<int> lastLoginMapped{0};
        std::atomic<int> dropsLeft{0};       // sessions still to drop after their login
        std::atomic<bool> talkEcho{false};   // talk: send good frames back instead of the tone
        std::mutex mu;                       // guards what follows
        Json::Value ptzJournal{Json::arrayValue};
        std::map<int, int> presets;          // preset number -> times set
        std::map<int, std::vector<int>> tours;  // route -> preset points
        std::map<std::string, std::string> configs;  // unknown commands: "command:channel" -> hex block
        // Blocks of the known commands (CorvidCommands.h) by command and slot:
        // the channel for per-channel commands, -1 for whole blocks. A block
        // never written reads as the device's default.
        std::map<std::pair<int, int>, std::vector<uint8_t>> blocks;
        std::map<int, int> configReads;      // reads per command
        LanSettings lanSettings;             // network settings written over the LAN or by command 20
        uint64_t talkBytesIn = 0;
        TalkStats talk;                      // talk frames received from clients
        std::string lastPlayFile;            // file name of the last play.open by file
        // Downloads by file, oldest first (the last kDownloadsKept): what
        // each sent. The counters are the stream's, written by the scheduler.
        struct DownloadRecord {
            std::string file;
            std::atomic<uint64_t> frames{0};
            std::atomic<uint64_t> bytes{0};
            std::atomic<bool> ended{false};  // the whole file was sent (play.end)
        };
        std::vector<std::shared_ptr<DownloadRecord>> downloads;
        struct CruisePoint { int preset = 0, dwell = 0, speed = 0; };
        std::map<int, std::map<int, std::vector<CruisePoint>>> cruises;  // peregrine: channel -> route -> points
        std::vector<int> mappedFds;          // port-mapping listeners of this device
        std::vector<uint16_t> mappedPorts;
        Json::Value vendor{Json::objectValue};  // what a maker kind keeps of its own (status "vendor")
        BadAnswers bad;                      // answers spoiled on purpose
        // Decoders: when each output's tour was last written (its multiple
        // link mode counts its turns from there); guarded by mu.
        std::map<int, Clock::time_point> tourSince;
    };

    enum StreamKind { KIND_LIVE, KIND_PLAYBACK, KIND_DOWNLOAD, KIND_TALK };

    struct LiveStream {
        uint32_t id = 0;
        std::weak_ptr<Conn> conn;
        Device* dev = nullptr;
        int channel = 0;
        bool sub = false;
        std::shared_ptr<const EncodedLoop> loop;
        int index = 0;
        Clock::time_point nextVideo, nextAudio;
        std::atomic<bool> needKey{true};
        std::atomic<bool> audio{false};
        StreamKind kind = KIND_LIVE;
        // Playback and download: guarded by m_streamMu.
        int64_t fileStart = 0, fileEnd = 0;  // time_t
        double mediaSec = 0;                 // played so far
        double speed = 1.0;
        bool paused = false;
        // Opened paused: nothing at all (no position either) until the first
        // "resume", so a client learns of the stream only once it asked for it.
        bool waitingStart = false;
        bool byTime = false;
        bool picture = false;                // a picture entry's download: one JPEG
        std::shared_ptr<Device::DownloadRecord> record;  // a download by file: its status entry
        double bytesPerSecond = 1;
        uint64_t bytesSent = 0;
        Clock::time_point nextPos;
    };

    void acceptLoop();
    void schedulerLoop();
    void readerLoop(std::shared_ptr<Conn> c);
    void writerLoop(std::shared_ptr<Conn> c);
    void closeConn(Conn& c);
    void releaseSocket(Conn& c);  // once its reader and writer have ended
    bool enqueue(Conn& c, OutItem item, bool droppable);
    void reply(Conn& c, const Json::Value& req, Json::Value rep);
    // A reply of RC_BAD_ARGUMENT naming the member that did not read.
    void replyBadRequest(Conn& c, const Json::Value& req, const simlink::Reader& in);
    void sendEvent(Conn& c, const Json::Value& ev);
    // Sends a JSON message, spoiled when a bad-answer rule of the device is
    // in force for what.
    void deliver(Conn& c, const std::string& what, const Json::Value& msg);
    // Makes room for a connection on a listening socket; false refuses it.
    bool admit(int listenFd);

    void handleDevice(const std::shared_ptr<Conn>& c, const Json::Value& req);
    void handleControl(const std::shared_ptr<Conn>& c, const Json::Value& req);
    void handleDirectory(const std::shared_ptr<Conn>& c, const Json::Value& req);
    bool handleMediaOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req);
    // The "peregrine" kind (DevSimPeregrine.cpp).
    bool handlePeregrineOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req);
    static Json::Value peregrineLoginInfo(const DeviceSetup& d);
    static void addPeregrinePlayEvent(Json::Value& ev, int64_t pos, int64_t total);
    void sendPeregrineLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength);
    // The "heron" kind (DevSimHeron.cpp).
    bool handleHeronOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req);
    bool handleHeronControl(const std::string& op, const Json::Value& req, Json::Value& rep);
    static Json::Value heronLoginInfo(const DeviceSetup& d);
    void sendHeronLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength);
    // The "skylark" kind (DevSimSkylark.cpp).
    bool handleSkylarkOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req);
    static void startSkylarkLive(const DeviceSetup& d, LiveStream& s);
    void sendSkylarkLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength);
    // The "wren" kind (DevSimWren.cpp).
    bool handleWrenOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req);
    static Json::Value wrenLoginInfo(const DeviceSetup& d);
    // A record search of a Wren device's picture files: its files (true), or
    // false when the search is one of recordings.
    static bool wrenPictureFiles(Device& d, int channel, int type, int64_t start, int64_t end, int max, int64_t now,
                                 Json::Value* files);
    void sendWrenLanAnswers(const Device& d, Json::Value answer, const void* to, unsigned toLength);
    void lanLoop();
    // One LAN answer to `to` (a sockaddr of toLength bytes).
    void sendLanAnswer(const Json::Value& answer, const void* to, unsigned toLength);
    // `count` answers more, of devices of the same kind nobody serves:
    // "<id>-extra-NNN" at 127.0.<addressBase + i / 250>.<1 + i % 250> with MAC
    // "<macPrefix>:HH:LL", each changed by `vary` (when given) before it goes.
    void sendExtraLanAnswers(const Device& d, const Json::Value& answer, const void* to, unsigned toLength, int count,
                             int addressBase, const char* macPrefix,
                             const std::function<void(Json::Value&, int)>& vary = nullptr);
    // The configuration store (DevSimConfig.cpp). The read and write helpers
    // return a reply code and run with the device's mutex held; a counted
    // read shows in the status's configReads.
    bool handleConfigOp(const std::shared_ptr<Conn>& c, const std::string& op, const Json::Value& req);
    int configRead(Device& d, int command, int channel, std::vector<uint8_t>& out, bool count = true);
    int configWrite(Device& d, int command, int channel, const std::vector<uint8_t>& data, bool seed);
    std::vector<uint8_t> configDefault(Device& d, int command);
    void seedConfigs(Device& d);
    // Decoders (DevSimDecoder.cpp): the scenario's tours into the tour
    // command of the device's layout; a default tour slice; what every
    // output shows now (d.mu held).
    void seedDecoderTours(Device& d);
    static bool isTourCommand(int command);
    static std::vector<uint8_t> defaultTourSlice(const Device& d, int command);
    Json::Value decoderStatus(Device& d);
    Json::Value readConfigForControl(const Json::Value& req);
    // The control port's write of a block, as if the device's own settings
    // had changed (not journalled as a client's write).
    Json::Value writeConfigForControl(const Json::Value& req);
    void addListener(int fd, Device* d);
    void removeListener(int fd);
    double bytesPerSecondOf(const Device& d, int channel);
    void servePlayback(LiveStream& s, Conn& c, Clock::time_point now);
    void serveDownload(LiveStream& s, Conn& c, Clock::time_point now);
    void servePicture(LiveStream& s, Conn& c);
    void sendTalk(LiveStream& s, Conn& c);
    // Talk frames from a client (DevSimTalk.cpp): checked, counted, their
    // level kept, echoed back when the device echoes.
    void onTalkFrame(Conn& c, const simlink::MediaView& mv);
    static Json::Value talkStatus(const Device& d, int talkStreams);   // d.mu held
    int setTalkEcho(const std::string& device, bool on, bool reset);
    void sendPlayEvent(Conn& c, const char* op, const LiveStream& s);
    // Control actions (also used by timed events). Return a reply code.
    int raiseAlarm(const std::string& device, int channel, const std::string& kind, bool on);
    int dropDevice(const std::string& device);
    int setStalled(const std::string& device, bool on);
    int setVanished(const std::string& device, bool on);
    int setBadAnswer(const std::string& device, const Json::Value& rule, std::string* error);
    Json::Value status(const std::string& device);

    Device* findDevice(const std::string& id);
    std::vector<std::shared_ptr<Conn>> connsOf(const Device* d);
    int64_t nowMs() const;
    void sendVideo(LiveStream& s, Conn& c);
    void sendAudio(LiveStream& s, Conn& c);

    Scenario m_scenario;
    std::vector<std::unique_ptr<Device>> m_devices;
    int m_controlFd = -1;
    uint16_t m_controlPort = 0;
    int m_directoryFd = -1;
    uint16_t m_directoryPort = 0;
    int m_lanFd = -1;
    uint16_t m_lanPort = 0;
    std::thread m_lan;
    std::mutex m_listenMu;
    std::map<int, Device*> m_listeners;   // fd -> device (null: control/directory)
    std::map<int, Role> m_listenRoles;
    int m_wakeFd = -1;
    std::thread m_acceptor, m_scheduler, m_warmer;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_started{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;

    std::mutex m_connMu;
    std::vector<std::shared_ptr<Conn>> m_conns;

    std::mutex m_streamMu;
    std::condition_variable m_streamCv;
    std::map<uint32_t, std::shared_ptr<LiveStream>> m_streams;
    uint32_t m_nextStream = 1;
    uint64_t m_streamGen = 0;

    LoopCache m_loops;
    Clock::time_point m_startTime;
    std::atomic<uint64_t> m_framesSent{0};
    size_t m_nextEvent = 0;

    std::mutex m_directoryMu;
    std::map<std::string, std::map<std::string, int>> m_directoryQueries;  // id -> op -> requests
};

} // namespace devsim
