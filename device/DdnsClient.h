#pragma once
// CDdnsClient: resolves the id of a DDNS-registered device into its current
// address and port through the DDNS client library (Beacon): one
// connect-query-close exchange per lookup. The server settings are read once
// at start-up from "../User/Config.ini" beside the program; a server given by
// name is looked up once and its address kept until a connection fails.
//
// Any thread may resolve at any time (the device dialog on the GUI thread, the
// login module on its own); the cached server address is guarded by a mutex
// and is never held during a host lookup or a network exchange.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// The 284-byte answer of one query: the program reads the address text at 64
// and the port words at 132, 140, 144 and 148.
#pragma pack(push, 1)
struct DdnsDeviceRecord {
    char deviceId[64];
    char address[64];
    int32_t status;
    int32_t port;          // 132: the port the device registered
    int32_t httpPort;      // 136
    int32_t mappedPort;    // 140
    int32_t devicePort;    // 144: the port to log in to
    int32_t mobilePort;    // 148
    uint8_t reserved[132];
};
#pragma pack(pop)
static_assert(sizeof(DdnsDeviceRecord) == 284, "DdnsDeviceRecord is 284 bytes");
static_assert(offsetof(DdnsDeviceRecord, address) == 64, "address at 64");
static_assert(offsetof(DdnsDeviceRecord, port) == 132, "port at 132");
static_assert(offsetof(DdnsDeviceRecord, mappedPort) == 140, "port at 140");
static_assert(offsetof(DdnsDeviceRecord, devicePort) == 144, "port at 144");
static_assert(offsetof(DdnsDeviceRecord, mobilePort) == 148, "port at 148");

// The three imports of the DDNS client library.
struct BeaconImports {
    int32_t (*connect)(const char* address, int32_t port) = nullptr;
    int32_t (*query)(int32_t connection, const char* id, void* record, int32_t timeoutMs) = nullptr;
    void (*close)(int32_t connection) = nullptr;
    bool complete() const { return connect && query && close; }
};

class CDdnsClient
{
public:
    enum { ADDRESS_FIELD = 256, LOGIN_FIELD = 64, QUERY_TIMEOUT_MS = 6000 };
    // Error codes (see ErrorText).
    enum {
        DDNS_INTERNAL = 0, DDNS_NO_ERROR = 1, DDNS_INVALID_ADDRESS = 2, DDNS_CANNOT_CONNECT = 3,
        DDNS_SEND_LOGIN_FAILED = 4, DDNS_BAD_LOGIN = 5, DDNS_LOGIN_TIMEOUT = 6,
        DDNS_SEND_QUERY_FAILED = 7, DDNS_NO_SUCH_DEVICE = 8, DDNS_QUERY_TIMEOUT = 9
    };

    // The process-wide client, created on first call; Destroy frees it at
    // shut-down.
    static CDdnsClient* Instance();
    static void Destroy();

    CDdnsClient();
    ~CDdnsClient();
    CDdnsClient(const CDdnsClient&) = delete;
    CDdnsClient& operator=(const CDdnsClient&) = delete;

    // Reads "DDNS/ServerIP", "DDNS/LoginName", "DDNS/LoginPwd" and
    // "DDNS/ServerPort" from "../User/Config.ini" beside the program (or beside
    // programFolder). False only when that "../User" folder does not exist.
    // Values longer than their fields are cut (255 bytes of address, 63 of
    // name and password).
    bool LoadConfig();
    bool LoadConfig(const QString& programFolder);

    // True with *record filled, or false with *error set: 3 when the server
    // cannot be found or connected, the library's code (7 to 9) when the query
    // failed, 0 when the library is missing; a failed query that names no
    // code leaves *error as the caller set it.
    bool ResolveDevice(const char* deviceId, DdnsDeviceRecord* record, int* error);

    // The text key of an error code.
    static void ErrorText(int code, QString& text);
    // For the device dialog: resolves id and, when that fails, gives the
    // translated "Tip.Verify:" followed by the translated error text.
    bool VerifyDevice(const char* deviceId, QString* message);

    // Where the library is loaded from (default: libBeacon.so in the program's
    // folder), or its functions given directly.
    void SetLibraryPath(const QString& path);
    void SetImports(const BeaconImports& imports);
    // The host lookup of a server name (default: the system's resolver); gives
    // the first address as text or an empty text.
    using HostResolver = std::function<QString(const QString& name)>;
    void SetHostResolver(HostResolver resolver);

    // The settings as read (for diagnostics and tests; no password).
    int ServerPort() const;
    QString ServerAddress() const;
    QString LoginName() const;
    bool NeedsLookup() const;
    QString CachedAddress() const;
    int LoginPasswordLength() const;

private:
    bool Imports(BeaconImports* out);

    int m_serverPort = 0;
    char m_serverAddress[ADDRESS_FIELD] = {};
    char m_cachedAddress[ADDRESS_FIELD] = {};   // guarded by m_mutex
    char m_loginName[LOGIN_FIELD] = {};
    char m_loginPassword[LOGIN_FIELD] = {};
    bool m_lookup = false;

    mutable std::mutex m_mutex;   // the cached address, the imports and the resolver
    QString m_libraryPath;
    BeaconImports m_imports;
    bool m_importsTried = false;
    HostResolver m_resolver;
};
