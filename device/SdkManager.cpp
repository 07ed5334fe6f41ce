/*
 * Turns the catalogue SDKInfo.xml into loaded network and player libraries that are looked up by
 * number. The constructor works out the folders and reads the catalogue into entry tables, but
 * loads nothing; LoadAll then loads each entry, keeps the module in m_modules and puts an
 * interface object with a raw pointer to it into m_netSdks or m_playSdks. The lookups and the
 * First/Next walks therefore find libraries only after LoadAll. Broken entries are skipped and
 * noted as problems, and the operator gets at most one prompt per manager.
 */
#include "device/SdkManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tinyxml.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/Tr.h"
#include "platform/DebugOutput.h"
#include "device/SdkModule.h"
#include "device/SdkStoreBridge.h"
#include "core/XmlHelpers.h"

namespace {

const char* const kCatalogName = "SDKInfo.xml";

// Copies the UTF-8 text into a zero-filled field of size bytes, cut at a
// character boundary so that at most size - 1 bytes are kept.
void CopyField(char* field, size_t size, const char* text)
{
    // Clearing first makes a null text an empty string and supplies the terminator for the copy
    // below. Size must be at least 1, or size - 1 would wrap round.
    std::memset(field, 0, size);
    if (!text)
        return;
    size_t n = std::strlen(text);
    if (n > size - 1) {
        n = size - 1;
        // Text[n] is the first byte left out. With size 4 and the bytes 61 62 C3 A9, n starts at
        // 3, A9 is a continuation byte, so n drops to 2 and the field holds "ab" without half a
        // character.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;   // text[n] continues a character: keep the whole character out
    }
    std::memcpy(field, text, n);
}

// Catalogue paths are written with "/" or, in old files, with "\".
QString CataloguePath(const char* text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

bool ReadInt(const TiXmlElement* el, const char* name, int* out)
{
    return el->QueryIntAttribute(name, out) == TIXML_SUCCESS;
}

} // namespace

namespace {
// Guards only the pointer g_instance, not the members of the manager it points to.
std::mutex g_instanceMutex;
CSdkManager* g_instance = nullptr;
} // namespace

CSdkManager* CSdkManager::Instance()
{
    // Held while the constructor reads the catalogue, so a second thread waits for a complete
    // manager. The mutex is not recursive: nothing called from the constructor may ask for
    // Instance() again.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CSdkManager();
    return g_instance;
}

void CSdkManager::Destroy()
{
    CSdkManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        manager = g_instance;
        // The pointer is taken out under the lock and deleted after it, so the destructor does not
        // run with the mutex held. Interface pointers handed out earlier end with the manager, and
        // a later Instance() builds a new one.
        g_instance = nullptr;
    }
    delete manager;
}

CSdkManager::CSdkManager(std::function<QString()> appFolder)
    : m_appFolderOf(std::move(appFolder))
{
    if (!m_appFolderOf)
        m_appFolderOf = [] { return QCoreApplication::applicationDirPath(); };
    // With the cursors at the end, a Next call made before any First call returns null instead of
    // advancing an unset iterator.
    m_netCursor = m_netSdks.end();
    m_playCursor = m_playSdks.end();
    m_appFolder = QDir(m_appFolderOf()).absolutePath();
    m_sdkFolder = m_appFolder + QStringLiteral("/SDK");
    ReadCatalogue();
}

CSdkManager::~CSdkManager() = default;

void CSdkManager::SetPromptHandler(PromptHandler handler)
{
    m_prompt = std::move(handler);
}

void CSdkManager::Problem(const QString& text)
{
    m_problems << text;
    DebugPrint("SDK catalogue: %s", qUtf8Printable(text));
}

// Judges the text alone and compares whole parts: "a/../b" is refused, while "a/..b" passes. It
// splits at "/" only, so the caller must have converted backslashes before.
bool CSdkManager::PathInsideSdk(const QString& relative) const
{
    if (relative.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(relative))
        return false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return false;
    return true;
}

// Leaves its outcome in m_readResult: 0, -102 for a file that cannot be read or parsed, -201 for a
// missing NetSDK or PlaySDK element, -1 for a list without a usable Number. Single refused entries
// do not change it; they show only in m_allTaken and the problem list.
void CSdkManager::ReadCatalogue()
{
    m_catalogPath = m_sdkFolder + QLatin1Char('/') + QLatin1String(kCatalogName);
    m_netEntries.clear();
    m_readResult = 0;

    std::string bytes;
    std::string problem;
    const QByteArray path = m_catalogPath.toUtf8();
    const int read = XmlHelpers::ReadStoreFile(path.constData(), &bytes, &problem);
    if (read != 0) {
        m_readResult = -102;
        Problem(QStringLiteral("%1 cannot be read: %2")
                    .arg(m_catalogPath, read == -1 ? QStringLiteral("missing") : QString::fromStdString(problem)));
        return;
    }
    TiXmlDocument doc;
    XmlHelpers::ParseNote note;
    if (!XmlHelpers::ParseBytes(doc, bytes.data(), bytes.size(), &note)) {
        m_readResult = -102;
        Problem(QStringLiteral("%1 is not a readable XML file: %2")
                    .arg(m_catalogPath,
                         bytes.empty() ? QStringLiteral("empty") : QString::fromStdString(note.problem)));
        return;
    }
    TiXmlElement* net = doc.FirstChildElement("NetSDK");
    TiXmlElement* play = doc.FirstChildElement("PlaySDK");
    if (!net || !play) {
        m_readResult = -201;
        Problem(QStringLiteral("%1 lacks the element %2")
                    .arg(m_catalogPath, net ? QStringLiteral("PlaySDK") : QStringLiteral("NetSDK")));
        return;
    }
    // A missing Total element is no error and just means an empty list. A failure in this list
    // does not stop the players from being read.
    if (TiXmlElement* total = net->FirstChildElement("Total")) {
        if (ReadList(total, false) != 0)
            m_readResult = -1;
    }
    if (TiXmlElement* total = play->FirstChildElement("Total")) {
        if (ReadList(total, true) != 0)
            m_readResult = -1;
    }
    // Only noted here, because in the constructor no prompt handler can have been set yet; LoadAll
    // shows it.
    if (!m_allTaken)
        m_promptPending = true;
}

int CSdkManager::ReadList(TiXmlElement* total, bool players)
{
    const char* entryName = players ? "PlaySDKName" : "NetSDKName";
    int number = 0;
    if (!ReadInt(total, "Number", &number)) {
        // A list that cannot be read loses every library it holds: the
        // operator is told like for a broken entry.
        m_allTaken = false;
        Problem(QStringLiteral("%1: the list %2 has no numeric Number")
                    .arg(m_catalogPath, QLatin1String(players ? "PlaySDK" : "NetSDK")));
        return -1;
    }
    // Number caps the entries looked at, not those accepted, since continue still runs ++visited.
    // With Number 2 and three entries of which the first is broken, the second is read and the
    // third is ignored.
    int visited = 0;
    for (TiXmlElement* e = total->FirstChildElement(entryName); e && visited < number;
         e = e->NextSiblingElement(entryName), ++visited) {
        const int row = e->Row();
        const char* path = e->Attribute("path");
        const char* dirPath = e->Attribute("Dirpath");
        // Players have no Info or decode, so an empty text and a true hasDecode stand in and let
        // one test below serve both lists.
        const char* info = players ? "" : e->Attribute("Info");
        int fac = 0;
        int decode = -1;
        const bool hasFac = ReadInt(e, "fac", &fac);
        const bool hasDecode = players || ReadInt(e, "decode", &decode);
        if (!path || !dirPath || !info || !hasFac || !hasDecode) {
            m_allTaken = false;
            Problem(QStringLiteral("%1 line %2: %3 lacks an attribute (path, fac, Dirpath%4)")
                        .arg(m_catalogPath).arg(row).arg(QLatin1String(entryName))
                        .arg(players ? QString() : QStringLiteral(", Info, decode")));
            continue;
        }
        const QString libRel = CataloguePath(path);
        const QString dirRel = CataloguePath(dirPath);
        if (!PathInsideSdk(libRel) || !PathInsideSdk(dirRel)) {
            m_allTaken = false;
            Problem(QStringLiteral("%1 line %2: the path \"%3\" or folder \"%4\" leaves the SDK folder")
                        .arg(m_catalogPath).arg(row).arg(libRel, dirRel));
            continue;
        }
        // The entry keeps at most 255 bytes of each path; a longer one would load
        // another file than the one checked here, so it is refused whole.
        const QByteArray libBytes = libRel.toUtf8();
        const QByteArray dirBytes = dirRel.toUtf8();
        static_assert(sizeof(NetEntry::path) == sizeof(PlayEntry::path)
                          && sizeof(NetEntry::dirPath) == sizeof(PlayEntry::dirPath),
                      "both lists keep paths of one size");
        // The comparison is >= because the terminator needs a byte too: 255 bytes fit, 256 are
        // refused. After this, CopyField never shortens a path; only info can still be cut.
        if (size_t(libBytes.size()) >= sizeof(NetEntry::path)
            || size_t(dirBytes.size()) >= sizeof(NetEntry::dirPath)) {
            m_allTaken = false;
            Problem(QStringLiteral("%1 line %2: the path \"%3\" or folder \"%4\" is longer than %5 bytes")
                        .arg(m_catalogPath).arg(row).arg(libRel, dirRel)
                        .arg(int(sizeof(NetEntry::path)) - 1));
            continue;
        }
        bool taken = true;
        // Companions are checked only if the library itself exists. An entry whose library is
        // absent is still accepted here, and the failure is reported when LoadLibrary tries it.
        if (QFileInfo::exists(m_sdkFolder + QLatin1Char('/') + libRel)) {
            for (TiXmlElement* f = e->FirstChildElement("Filepath"); f;
                 f = f->NextSiblingElement("Filepath")) {
                const char* companion = f->Attribute("path");
                const QString rel = companion ? CataloguePath(companion) : QString();
                if (!companion || !PathInsideSdk(rel)
                    || !QFileInfo::exists(m_sdkFolder + QLatin1Char('/') + rel)) {
                    taken = false;
                    Problem(QStringLiteral("%1 line %2: companion file \"%3\" of %4 is missing")
                                .arg(m_catalogPath).arg(f->Row())
                                .arg(companion ? rel : QStringLiteral("(no path)"), libRel));
                    // One missing companion is enough to refuse the entry, so later ones are not
                    // listed as problems.
                    break;
                }
            }
        }
        if (!taken) {
            m_allTaken = false;
            continue;
        }
        if (players) {
            PlayEntry entry;
            entry.key = fac;
            CopyField(entry.path, sizeof(entry.path), libBytes.constData());
            CopyField(entry.dirPath, sizeof(entry.dirPath), dirBytes.constData());
            // If two entries share a fac, the later one replaces the earlier.
            m_playEntries[fac] = entry;
        } else {
            NetEntry entry;
            entry.maker = fac;
            entry.decode = decode;
            CopyField(entry.path, sizeof(entry.path), libBytes.constData());
            CopyField(entry.dirPath, sizeof(entry.dirPath), dirBytes.constData());
            CopyField(entry.info, sizeof(entry.info), info);
            m_netEntries[fac] = entry;
            // Receives the copied and possibly shortened info, so the registered text is the same
            // as the one kept in the entry.
            StoreRegisterDeviceFactory(fac, entry.info);
        }
    }
    return 0;
}

void CSdkManager::ShowPromptOnce()
{
    // Two flags are needed: reading the catalogue again can set m_promptPending once more, but
    // m_promptShown keeps the operator from being asked twice.
    if (!m_promptPending || m_promptShown)
        return;
    m_promptShown = true;
    m_promptPending = false;
    const QString text = Tr("System.An error is accured on loading SDK!");
    const QString title = Tr("System.Prompt");
    if (m_prompt)
        m_prompt(text, title);
    else
        DebugPrint("%s", qUtf8Printable(text));
}

std::unique_ptr<CSdkModule> CSdkManager::LoadLibrary(const char* path, const char* dirPath, int key)
{
    const QString libPath = m_sdkFolder + QLatin1Char('/') + QString::fromUtf8(path);
    const QString loadFolder = m_sdkFolder + QLatin1Char('/') + QString::fromUtf8(dirPath);
    QString error;
    std::unique_ptr<CSdkModule> module = CSdkModule::Load(libPath, loadFolder, m_appFolder, &error);
    if (!module) {
        // The loader's error is only text, so the code is chosen by whether the file exists:
        // ENOENT if it is absent, ENOEXEC if it is there but would not load.
        const int code = QFileInfo::exists(libPath) ? ENOEXEC : ENOENT;
        SdkConsolePrint("----%d--%d\n", key, code);
        Problem(QStringLiteral("%1 does not load: %2").arg(libPath, error));
    }
    return module;
}

// Can be called repeatedly: libraries already loaded are kept, and entries that failed before are
// tried again.
void CSdkManager::LoadAll()
{
    const QString now = m_appFolderOf();
    if (now != m_appFolder) {
        m_appFolder = now;
        m_sdkFolder = now + QStringLiteral("/SDK");
        DebugPrint("%s/%s", qUtf8Printable(m_sdkFolder), kCatalogName);
        ReadCatalogue();
        // Drops decoder numbers of makers that the newly read catalogue may no longer contain; the
        // loop below fills the map again.
        m_decoders.clear();
    }
    ShowPromptOnce();

    for (const auto& it : m_netEntries) {
        const NetEntry& entry = it.second;
        // Set before loading, so DecoderOf answers even for a maker whose own library is missing.
        m_decoders[entry.maker] = entry.decode;
        if (m_netSdks.count(entry.maker))
            continue;
        std::unique_ptr<CSdkModule> module = LoadLibrary(entry.path, entry.dirPath, entry.maker);
        if (!module)
            continue;
        // The raw pointer has to be taken before the move, which leaves module null. M_modules
        // stays the owner, and the interface only borrows it.
        CSdkModule* raw = module.get();
        m_modules.push_back(std::move(module));
        m_netSdks[entry.maker].reset(new CNetSdkInterface(raw, entry.maker));
    }
    for (const auto& it : m_playEntries) {
        const PlayEntry& entry = it.second;
        // Players have their own map, so a maker and a player may use the same number without
        // clashing.
        if (m_playSdks.count(entry.key))
            continue;
        std::unique_ptr<CSdkModule> module = LoadLibrary(entry.path, entry.dirPath, entry.key);
        if (!module)
            continue;
        CSdkModule* raw = module.get();
        m_modules.push_back(std::move(module));
        m_playSdks[entry.key].reset(new CPlaySdkInterface(raw, entry.key));
    }
    // The program's folder is current again, whatever was current before
    // (also when nothing was loaded).
    QDir::setCurrent(m_appFolder);
    // Ends any walk begun earlier: Next returns null until First is called again.
    m_netCursor = m_netSdks.end();
    m_playCursor = m_playSdks.end();
}

// The manager keeps ownership of the returned object; callers must not delete it. Null means that
// no library is loaded for this maker.
CNetSdkInterface* CSdkManager::GetNetSdk(int maker) const
{
    auto it = m_netSdks.find(maker);
    return it == m_netSdks.end() ? nullptr : it->second.get();
}

CPlaySdkInterface* CSdkManager::GetPlaySdk(int key) const
{
    auto it = m_playSdks.find(key);
    return it == m_playSdks.end() ? nullptr : it->second.get();
}

// -1 means either an unknown maker or an entry whose decode is itself -1; PlayerOfMaker treats
// both alike.
int CSdkManager::DecoderOf(int maker) const
{
    auto it = m_decoders.find(maker);
    return it == m_decoders.end() ? -1 : it->second;
}

CPlaySdkInterface* CSdkManager::PlayerOfMaker(int maker) const
{
    const int decoder = DecoderOf(maker);
    // A maker 5 with decode 2 gets player 2, and with decode -1 it gets player 5. If player 2 is
    // not loaded the result is null, with no second try under 5.
    return GetPlaySdk(decoder != -1 ? decoder : maker);
}

CNetSdkInterface* CSdkManager::FirstNetSdk()
{
    // Walks in ascending maker order. The cursor belongs to the manager, so a nested or parallel
    // walk over the same list would move it for both.
    m_netCursor = m_netSdks.begin();
    return m_netCursor == m_netSdks.end() ? nullptr : m_netCursor->second.get();
}

CNetSdkInterface* CSdkManager::NextNetSdk()
{
    // Advancing an end iterator is undefined, so once the walk is over, further calls keep
    // returning null.
    if (m_netCursor == m_netSdks.end())
        return nullptr;
    ++m_netCursor;
    return m_netCursor == m_netSdks.end() ? nullptr : m_netCursor->second.get();
}

CPlaySdkInterface* CSdkManager::FirstPlaySdk()
{
    // Uses a cursor separate from the network one, so a player walk can run inside a network walk.
    m_playCursor = m_playSdks.begin();
    return m_playCursor == m_playSdks.end() ? nullptr : m_playCursor->second.get();
}

CPlaySdkInterface* CSdkManager::NextPlaySdk()
{
    if (m_playCursor == m_playSdks.end())
        return nullptr;
    ++m_playCursor;
    return m_playCursor == m_playSdks.end() ? nullptr : m_playCursor->second.get();
}
