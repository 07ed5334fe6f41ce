/*
 * Turns a device id into a DdnsDeviceRecord through three functions taken from a shared library at
 * run time. LoadConfig fills the server fields and decides whether the server has to be looked up.
 * ResolveDevice copies those settings under m_mutex, finds the server's address if none is cached,
 * then connects, queries and closes with the mutex free. A failed connection empties the cache, so
 * the following call looks the name up again. VerifyDevice wraps this for callers that just need a
 * yes or no and a message.
 */
#include "device/DdnsClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSettings>

#include <cstring>
#include <memory>

#include "core/Tr.h"
#include "platform/DebugOutput.h"
#include "platform/DynLibrary.h"
#include "core/PasswordCipher.h"

namespace {

std::mutex g_instanceMutex;
CDdnsClient* g_instance = nullptr;

// The loaded library; kept for the life of the process once loaded.
std::unique_ptr<CDynLibrary>& BeaconLibrary()
{
    static std::unique_ptr<CDynLibrary> lib;
    return lib;
}

// Copies text into a zero-filled field, at most size - 1 bytes, cut at a
// character boundary.
void CopyField(char* field, size_t size, const QByteArray& text)
{
    std::memset(field, 0, size);
    size_t n = size_t(text.size());
    // The byte at index n is the first one dropped. While it is a UTF-8 continuation byte
    // (10xxxxxx) the cut would split a character, so n moves back to that character's lead byte.
    // With size 64 and a three-byte character at 62 to 64, n goes from 63 to 62 and bytes 0 to 61
    // are copied. The size must be at least 1.
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[int(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text.constData(), n);
}

QString SystemLookup(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // Blocks the calling thread until the resolver answers, which is why ResolveDevice calls it
    // without holding m_mutex.
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError)
        return QString();
    const QList<QHostAddress> addresses = info.addresses();
    // The first IPv4 address wins even if an IPv6 one precedes it; without IPv4 the first address
    // of any kind is used.
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return addresses.isEmpty() ? QString() : addresses.first().toString();
}

} // namespace

CDdnsClient* CDdnsClient::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CDdnsClient();
    return g_instance;
}

// Pointers obtained from Instance are dead after this. A later Instance call creates a new client
// with default settings, which needs LoadConfig again. Without an instance this does nothing, as
// deleting null is harmless.
void CDdnsClient::Destroy()
{
    CDdnsClient* client = nullptr;
    {
        // The pointer is detached under the lock and deleted outside it, so the destructor never
        // runs with g_instanceMutex held.
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        client = g_instance;
        g_instance = nullptr;
    }
    delete client;
}

CDdnsClient::CDdnsClient() = default;

CDdnsClient::~CDdnsClient()
{
    std::memset(m_loginPassword, 0, sizeof(m_loginPassword));
}

bool CDdnsClient::LoadConfig()
{
    return LoadConfig(QCoreApplication::applicationDirPath());
}

bool CDdnsClient::LoadConfig(const QString& programFolder)
{
    // A program folder of /opt/app/bin leads to /opt/app/User/Config.ini. If the User folder is
    // absent, the method returns before any member changes. If just the ini file is absent, the
    // values read as empty and the port as 0, and the result is still true.
    QDir dir(QDir(programFolder).absolutePath());
    if (!dir.cd(QStringLiteral("../User")))
        return false;
    QSettings ini(dir.absolutePath() + QStringLiteral("/Config.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    LoadPasswordCipherKeySetting(ini);
    const QByteArray address = ini.value(QStringLiteral("DDNS/ServerIP")).toString().toUtf8();
    const QByteArray name = ini.value(QStringLiteral("DDNS/LoginName")).toString().toUtf8();
    QByteArray password =
        UnsealSecret(ini.value(QStringLiteral("DDNS/LoginPwd")).toString()).toUtf8();
    const int port = ini.value(QStringLiteral("DDNS/ServerPort")).toInt();

    // Taken after the file has been read, so other threads don't wait on the disk and see the new
    // settings appear together.
    std::lock_guard<std::mutex> lock(m_mutex);
    CopyField(m_serverAddress, sizeof(m_serverAddress), address);
    CopyField(m_loginName, sizeof(m_loginName), name);
    CopyField(m_loginPassword, sizeof(m_loginPassword), password);
    password.fill('\0');
    m_serverPort = port;
    // A literal IPv4 or IPv6 address parses and needs no lookup; a host name does not parse and
    // sets m_lookup. Empty text doesn't parse either, so an unset server also goes the lookup way,
    // where SystemLookup gives an empty result.
    m_lookup = QHostAddress(QString::fromUtf8(m_serverAddress)).isNull();
    // The cached address belongs to the previous server name; left in place, ResolveDevice would
    // go on connecting there.
    std::memset(m_cachedAddress, 0, sizeof(m_cachedAddress));
    return true;
}

// Loads nothing itself: clearing m_importsTried makes the next ResolveDevice load from this path.
// It also discards functions given through SetImports.
void CDdnsClient::SetLibraryPath(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_libraryPath = path;
    m_imports = BeaconImports();
    m_importsTried = false;
}

void CDdnsClient::SetImports(const BeaconImports& imports)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imports = imports;
    // Marks the load as done, so Imports does not replace these functions with the library's.
    m_importsTried = true;
}

// An empty function brings back SystemLookup. An address already cached stays in use, so the new
// resolver is first asked when the cache is empty.
void CDdnsClient::SetHostResolver(HostResolver resolver)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resolver = std::move(resolver);
}

int CDdnsClient::ServerPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serverPort;
}

QString CDdnsClient::ServerAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QString::fromUtf8(m_serverAddress);
}

QString CDdnsClient::LoginName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QString::fromUtf8(m_loginName);
}

bool CDdnsClient::NeedsLookup() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lookup;
}

QString CDdnsClient::CachedAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QString::fromUtf8(m_cachedAddress);
}

int CDdnsClient::LoginPasswordLength() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::strlen(m_loginPassword));
}

// Called with m_mutex held.
bool CDdnsClient::Imports(BeaconImports* out)
{
    // One attempt is made and its outcome kept, failure included: a library that did not load is
    // not tried again until SetLibraryPath clears the flag.
    if (!m_importsTried) {
        m_importsTried = true;
        const QString path = m_libraryPath.isEmpty()
                                 ? QCoreApplication::applicationDirPath() + QStringLiteral("/libBeacon.so")
                                 : m_libraryPath;
        std::unique_ptr<CDynLibrary>& lib = BeaconLibrary();
        // BeaconLibrary outlives the client, so one created after Destroy can find the library
        // already loaded and reuse it if the path is the same.
        if (!lib || !lib->IsLoaded() || lib->FilePath() != QFileInfo(path).absoluteFilePath()) {
            std::unique_ptr<CDynLibrary> next(new CDynLibrary);
            if (next->Load(path)) {
                lib.reset(next.release());   // the old one stays mapped; nothing is unloaded
            } else {
                DebugPrint("DDNS client library %s does not load: %s", qUtf8Printable(path),
                           qUtf8Printable(next->ErrorString()));
                // Drops the earlier library too, so its functions are not picked up for a path
                // that failed.
                lib.reset();
            }
        }
        if (lib && lib->IsLoaded()) {
            m_imports.connect = lib->SymbolAs<decltype(m_imports.connect)>("Beacon_ConnectDDNSServer");
            m_imports.query = lib->SymbolAs<decltype(m_imports.query)>("Beacon_QueryDevByID");
            m_imports.close = lib->SymbolAs<decltype(m_imports.close)>("Beacon_Close");
        }
    }
    *out = m_imports;
    return m_imports.complete();
}

bool CDdnsClient::ResolveDevice(const char* deviceId, DdnsDeviceRecord* record, int* error)
{
    // Callers may pass a null error; the codes then go to this local. On success *error is not
    // written.
    int ignored = 0;
    if (!error)
        error = &ignored;
    if (!record) {
        *error = DDNS_INTERNAL;
        return false;
    }

    BeaconImports beacon;
    bool lookup = false;
    int port = 0;
    QByteArray address;
    HostResolver resolver;
    QString server;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Imports(&beacon)) {
            *error = DDNS_INTERNAL;
            return false;
        }
        lookup = m_lookup;
        port = m_serverPort;
        // In lookup mode this may be empty, which is the signal for the lookup below.
        address = lookup ? QByteArray(m_cachedAddress) : QByteArray(m_serverAddress);
        resolver = m_resolver;
        server = QString::fromUtf8(m_serverAddress);
    }

    // Two threads may both find the cache empty and both look the name up; each connects with its
    // own result and the later store stays.
    if (lookup && address.isEmpty()) {
        const QString found = resolver ? resolver(server) : SystemLookup(server);
        if (found.isEmpty()) {
            // A server that cannot be found is not tried with an empty address.
            DebugPrint("DDNS server %s cannot be found", qUtf8Printable(server));
            *error = DDNS_CANNOT_CONNECT;
            return false;
        }
        address = found.toUtf8();
        std::lock_guard<std::mutex> lock(m_mutex);
        CopyField(m_cachedAddress, sizeof(m_cachedAddress), address);
    }

    const int32_t connection = beacon.connect(address.constData(), port);
    // Zero counts as a valid connection; just negative values are failures.
    if (connection < 0) {
        {
            // The server may have moved. This call still fails without a second attempt; the next
            // one starts with a fresh lookup.
            std::lock_guard<std::mutex> lock(m_mutex);
            std::memset(m_cachedAddress, 0, sizeof(m_cachedAddress));
        }
        *error = DDNS_CANNOT_CONNECT;
        return false;
    }
    // The library writes into a local record, so the caller's *record stays untouched when the
    // query fails.
    DdnsDeviceRecord answer;
    std::memset(&answer, 0, sizeof(answer));
    const int32_t result = beacon.query(connection, deviceId ? deviceId : "", &answer,
                                        QUERY_TIMEOUT_MS);
    // Closed before the result is examined, so both outcomes release the connection.
    beacon.close(connection);
    if (result == 0) {
        std::memcpy(record, &answer, sizeof(answer));
        return true;
    }
    // Passes on codes 2 to 9. A result of -1, 1 or 12 leaves *error as it was, so callers should
    // preset it.
    if (result > DDNS_NO_ERROR && result <= DDNS_QUERY_TIMEOUT)
        *error = result;
    return false;
}

void CDdnsClient::ErrorText(int code, QString& text)
{
    // The texts are keys that VerifyDevice hands to Tr, so their exact spelling matters. The case
    // numbers must stay in step with the DDNS_ enumerators.
    switch (code) {
    case 0: text = QStringLiteral("DDNS Interal Error"); break;
    case 1: text = QStringLiteral("DDNSNo Error"); break;
    case 2: text = QStringLiteral("DDNS Invalid Ip or Port"); break;
    case 3: text = QStringLiteral("DDNS Cannot Connect to The DDNS Server"); break;
    case 4: text = QStringLiteral("DDNS Send Login Request Failed"); break;
    case 5: text = QStringLiteral("DDNS User Name or Password Is Not Correct"); break;
    case 6: text = QStringLiteral("DDNS Login to The DDNS Server Timeout"); break;
    case 7: text = QStringLiteral("DDNS Send Query By ID Request Failed"); break;
    case 8: text = QStringLiteral("DDNS The Device of This ID Is Not Existed"); break;
    case 9: text = QStringLiteral("DDNS Query By ID Timeout"); break;
    default: text = QStringLiteral("Tip.DDNS UnKnown Error"); break;
    }
}

bool CDdnsClient::VerifyDevice(const char* deviceId, QString* message)
{
    DdnsDeviceRecord record;
    // Preset because ResolveDevice may fail without writing a code; the message then uses the text
    // for 0.
    int error = DDNS_INTERNAL;
    if (ResolveDevice(deviceId, &record, &error))
        return true;
    if (message) {
        QString key;
        ErrorText(error, key);
        *message = Tr("Tip.Verify:") + Tr(key);
    }
    return false;
}
