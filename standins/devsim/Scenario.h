#pragma once
// The scenario file of the device simulator: the simulated devices and the
// simulator's own ports, read from JSON.

#include <string>
#include <vector>

namespace Json { class Value; }
#include "standins/devsim/BadAnswers.h"

namespace devsim {

struct StreamSetup {
    int width = 704;
    int height = 576;
    int fps = 25;
    int refuse = 0;   // live.open of this stream answers with this code (0: the stream is served)
};

struct TalkFormatSetup {
    int encodeType = 2;
    int bitsPerSample = 16;
    int sampleRate = 8000;
};

struct ChannelStreams {
    StreamSetup main;
    StreamSetup sub{352, 288, 25};
};

struct EventSetup {
    int atMs = 0;               // after start
    std::string device;         // device id
    std::string type;           // "alarm", "drop", "stall", "unstall", "vanish", "restore"
    int channel = 0;
    std::string kind = "motion";
    bool on = true;
};

// A configuration block the device holds from its start (as if written).
struct ConfigSeed {
    int command = 0;
    int channel = -1;           // per-channel commands: -1 every slice, else one
    std::vector<unsigned char> data;
};

// What a device of the "peregrine" kind says besides the common fields.
struct PeregrineSetup {
    int devType = -1;           // the device type number; -1: from deviceType
    int startChannel = 1;       // number of the first analog channel
    int startIpChannel = 33;    // number of the first IP channel
    int audioChannels = 1;
    int searchBusyPolls = 0;    // "still searching" answers before the files of a search
    int lanExtraAnswers = 0;    // answer-only LAN entries besides the device itself
};

// What a device of the "heron" kind says besides the common fields.
struct HeronSetup {
    int type = -1;              // Heron's device type byte; -1: from deviceType
    int attr182 = 0;            // system attribute byte 182 (the further channel count)
    int attr183 = 0;            // system attribute byte 183 (the sub-type)
    int netConfigSize = 1852;   // bytes a network-settings read answers
    bool refuseTalkMode = false;  // device mode 1 (talk) fails
    int pictureSizeKiB = 16;    // size of every picture
    std::string typeText;       // device type text of LAN answers; empty: from deviceType
    int lanIpv6Answers = 0;     // answer-only LAN entries with IPv6 addresses
    int lanExtraAnswers = 0;    // answer-only LAN entries besides the device itself
};

// What a device of the "skylark" kind says besides the common fields.
struct SkylarkSetup {
    int leadFrames = 0;         // live streams start this many frames before a key frame
    int failStops = 0;          // PTZ stop commands (38) refused before the first taken
    int lanExtraAnswers = 0;    // answer-only LAN entries besides the device itself
};

// What a device of the "wren" kind says besides the common fields.
struct WrenSetup {
    int devType = -1;           // the login's device type byte; -1: from deviceType (101 IPC, 103 NVR/HVR, 1)
    int nameTable = 1;          // device state 53: 1 names in configuration 103, 0 in configuration 3
    bool flag32 = false;        // device state 130, bit 0 of its first word
    bool flag33 = false;        // device state 55, bit 1 of its byte 145
    int pictureSeconds = 0;     // a picture every that many seconds per channel (0: none)
    int pictureKiB = 2;         // size of each picture
    int lanExtraAnswers = 0;    // answer-only LAN entries besides the device itself
    bool requireTalkFormat = true;  // talk starts only after a talk format of the device was set
};

// One record of a decoder output's tour as the scenario seeds it: the camera
// the decoder fetches (a simulated device's address and port) and the login
// it uses.
struct DecoderTourRecord {
    bool enable = true;
    std::string address = "127.0.0.1";
    int port = 0;
    int channel = 0;            // from 0
    std::string user = "admin";
    std::string password;
};

// The tour of one decoder output: single link mode (0) shows the record at
// configNo, multiple (1) every enabled record in turn, stayTime seconds each.
struct DecoderTourSetup {
    int output = 0;
    bool enable = true;
    int linkMode = 0;
    int configNo = 0;
    int stayTime = 5;
    std::vector<DecoderTourRecord> records;   // at most 16
};

struct DeviceSetup {
    std::string id;             // unique; the control port names devices by it
    std::string kind = "ravn";  // maker kind: ravn, peregrine, heron, wren, skylark
    std::string name;
    std::string address = "127.0.0.1";
    int port = 0;               // 0: a free port is picked
    std::string user = "admin";
    std::string password;
    std::string cloudId;        // id for cloud and port-mapped logins
    std::string deviceType = "ipc";  // dvr, nvr, ipc, hvr, ivr, mvr, decoder
    // The type text the login answer and the device information block (17)
    // give; empty: deviceType. A decoder that says "nvr" logs in as a
    // recorder of IP channels, its outputs.
    std::string loginType;
    int subType = 0;            // a camera that talks has one above 0
    // The further value at the end of the login's device information (0 on
    // the devices the client configures and talks to).
    int furtherValue = 0;
    int channels = 1;           // analog (or the camera's own) channels
    int ipChannels = 0;
    int alarmInputs = 0;
    int alarmOutputs = 0;
    std::string mac;
    std::string firmware = "V2.62.R07";
    // Firmware build date and time: "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS".
    std::string buildDate = "2017-01-01 00:00:00";
    int build[6] = {2017, 1, 1, 0, 0, 0};   // year, month, day, hour, minute, second
    std::vector<ConfigSeed> configs;        // blocks held from the start
    std::vector<int> shortBlocks;           // commands whose reads answer half the block (a faulty device)
    std::vector<TalkFormatSetup> talk;
    std::vector<std::string> channelNames;  // UTF-8; missing ones are "Channel N"
    ChannelStreams streams;                  // every channel
    std::vector<ChannelStreams> perChannel;  // overrides, by channel index
    int loginDelayMs = 0;       // answer logins that late
    bool loginNoAnswer = false; // never answer logins (a login that times out)
    int dropAfterLogin = 0;     // this many sessions end at their first request after the login answer
    bool mustChangePassword = false;
    std::string ddnsName;       // name the directory's DDNS table resolves
    int clockOffsetSeconds = 0; // the device clock against the host's
    // Recordings: files of recordFileSeconds each, from local midnight
    // recordDays - 1 days ago up to now, shifted by recordOffsetSeconds.
    int recordDays = 2;
    int recordFileSeconds = 1800;
    int recordOffsetSeconds = 0;
    int searchDelayMs = 0;      // answer record searches that late
    bool refuseDataSession = false;  // live streams open but their data session is refused
    PeregrineSetup peregrine;   // kind "peregrine" only
    HeronSetup heron;           // kind "heron" only
    SkylarkSetup skylark;       // kind "skylark" only
    WrenSetup wren;             // kind "wren" only
    bool liveAudio = false;     // live streams carry sound whether the client asks or not
    std::vector<BadAnswerRule> badAnswers;  // answers spoiled on purpose (BadAnswers.h)
    // Decoders: the tours their outputs hold from the start (in command 79 or
    // 106 by the build date); other outputs hold 8 disabled records.
    std::vector<DecoderTourSetup> decoderTours;

    int totalChannels() const { return channels + ipChannels; }
    const std::string& typeText() const { return loginType.empty() ? deviceType : loginType; }
    // The number of typeText() (0 DVR, 1 NVR, 2 IPC, 3 HVR, 4 IVR, 5 MVR), in
    // the device information block and the LAN search answers alike; a
    // decoder that says so answers 0, as a recorder.
    int typeNumber() const;
    bool isDecoder() const { return deviceType == "decoder"; }
    const StreamSetup& streamOf(int channel, bool sub) const;
};

// Reads the "peregrine" object of a device (DevSimPeregrine.cpp).
bool readPeregrineSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where);
// Reads the "heron" object of a device (DevSimHeron.cpp).
bool readHeronSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where);
// Reads the "skylark" object of a device (DevSimSkylark.cpp).
bool readSkylarkSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where);

// Reads the "wren" object of a device (DevSimWren.cpp).
bool readWrenSetup(const Json::Value& device, DeviceSetup& s, std::string* error, const std::string& where);

struct Scenario {
    std::string address = "127.0.0.1";  // control, directory and LAN-search ports
    int controlPort = 0;
    int directoryPort = 0;       // cloud ids, DDNS names and port mappings; -1 none
    int lanSearchPort = -1;      // UDP LAN-search answers; -1 none
    int keepAliveTimeoutMs = 20000;  // a silent client is dropped after this
    // Bounds against peers that hold resources: connections of one listening
    // port (at the bound a new one replaces the oldest that has not logged
    // in, or is refused), and the time a message may stay unfinished.
    int maxConnectionsPerPort = 64;
    int partialMessageTimeoutMs = 10000;
    std::string directoryUser;       // port-mapping server login; empty: any
    std::string directoryPassword;
    std::vector<DeviceSetup> devices;
    std::vector<EventSetup> events;

    bool loadFile(const std::string& path, std::string* error);
    bool parse(const std::string& text, std::string* error);
};

// The client catalogue's device type of a device's "deviceType" text, for
// programs that enter a scenario's devices into a catalogue: 0 a recorder
// ("dvr"), 1 a network recorder ("nvr"), 2 a camera (anything else).
inline int CatalogueDeviceType(const std::string& deviceType)
{
    if (deviceType == "dvr")
        return 0;
    if (deviceType == "nvr")
        return 1;
    return 2;
}

} // namespace devsim
