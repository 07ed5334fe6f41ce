#include "core/XMLDeviceInfo.h"

#include <algorithm>
#include <limits>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

#include "platform/MyThread.h"
#include "core/DamagedFiles.h"
#include "core/XmlHelpers.h"
#include "core/FileCause.h"
#include "core/Tr.h"
#include "core/PasswordCipher.h"

namespace {

const char* const kGlobalId = "GlobalID";
const char* const kOrgInfo = "OrgInfo";
const char* const kOrg = "Org";
const char* const kDeviceInfo = "DeviceInfo";
const char* const kDevice = "Device";
const char* const kVideoInfo = "VideoChannelInfo";
const char* const kVideo = "Video";

// Reads a decimal attribute; signed or unsigned text, kept as its low 32 bits.
bool ReadNumber(const TiXmlElement* e, const char* name, int32_t& out)
{
    const char* text = e->Attribute(name);
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
    return true;
}

bool ReadNumber(const TiXmlElement* e, const char* name, uint32_t& out)
{
    int32_t v = 0;
    if (!ReadNumber(e, name, v))
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

void ReadText(const TiXmlElement* e, const char* name, char* field, size_t width)
{
    const char* text = e->Attribute(name);
    DEVICE_INFO::SetText(field, width, text ? text : "");
}

void SetUnsigned(TiXmlElement* e, const char* name, int32_t value)
{
    e->SetAttribute(name, QByteArray::number(static_cast<uint32_t>(value)).constData());
}

void SetSigned(TiXmlElement* e, const char* name, int32_t value)
{
    e->SetAttribute(name, QByteArray::number(value).constData());
}

// Reads an "Org" element: 0, or -401 when "ID" or "OrgID" is missing.
int ReadGroup(const TiXmlElement* e, ORG_INFO& org)
{
    org = ORG_INFO();
    if (!ReadNumber(e, "ID", org.ID))
        return XML_MISSING_NUMBER;
    if (!ReadNumber(e, "OrgID", org.OrgID))
        return XML_MISSING_NUMBER;
    ReadText(e, "OrgName", org.OrgName, sizeof(org.OrgName));
    if (!ReadNumber(e, "OrgType", org.OrgType))
        org.OrgType = 0;
    return XML_OK;
}

// Reads every group element of the document, at any depth (also those
// below a group that does not read whole), and hands each to
// visit(result of ReadGroup, what it read).
template <class Visit>
void ForEachGroup(TiXmlDocument& doc, Visit&& visit)
{
    std::vector<TiXmlElement*> stack;
    for (TiXmlElement* info = doc.FirstChildElement(kOrgInfo); info; info = info->NextSiblingElement(kOrgInfo))
        stack.push_back(info);
    while (!stack.empty()) {
        TiXmlElement* e = stack.back();
        stack.pop_back();
        for (TiXmlElement* c = e->FirstChildElement(kOrg); c; c = c->NextSiblingElement(kOrg)) {
            ORG_INFO org;
            visit(ReadGroup(c, org), org);
            stack.push_back(c);
        }
    }
}

// Reads a "Device" element into a cleared record. With full attributes the
// numbers are tested in a fixed order; the first one missing gives -401 and
// what was read before it stays.
int ReadDevice(const TiXmlElement* e, DEVICE_INFO& dev, bool full, bool withPassword, bool* plainPassword = nullptr)
{
    dev.Clear();
    if (!ReadNumber(e, "ID", dev.ID))
        return XML_MISSING_NUMBER;
    if (!full)
        return XML_OK;
    ReadText(e, "DevName", dev.DevName, sizeof(dev.DevName));
    ReadText(e, "Adress", dev.Adress, sizeof(dev.Adress));
    ReadText(e, "MAC", dev.MAC, sizeof(dev.MAC));
    ReadText(e, "UserName", dev.UserName, sizeof(dev.UserName));
    if (withPassword) {
        const char* stored = e->Attribute("PassWord");
        if (stored && *stored) {
            bool wasCipher = true;
            QByteArray plain = UnsealSecret(QString::fromUtf8(stored), &wasCipher).toUtf8();
            DEVICE_INFO::SetText(dev.PassWord, plain.constData());
            if (plainPassword)
                *plainPassword = !wasCipher;
        }
    }
    int32_t* const fields[] = {&dev.bIp, &dev.Port, &dev.TotalChannel, &dev.DigitChannel,
                               &dev.AlarmChannel, &dev.DevFac, &dev.DevType, &dev.OrgID};
    const char* const names[] = {"bIp", "Port", "TotalChannel", "DigitChannel",
                                 "AlarmChannel", "DevFac", "DevType", "OrgID"};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        if (!ReadNumber(e, names[i], *fields[i]))
            return XML_MISSING_NUMBER;
    }
    return XML_OK;
}

int ReadVideo(const TiXmlElement* e, Video_Channel& vc)
{
    vc = Video_Channel();
    if (!ReadNumber(e, "ID", vc.ID))
        return XML_MISSING_NUMBER;
    if (!ReadNumber(e, "ChannelNo", vc.ChannelNo))
        return XML_MISSING_NUMBER;
    if (!ReadNumber(e, "OrgID", vc.OrgID))
        return XML_MISSING_NUMBER;
    return XML_OK;
}

// The shape of a stored password: whole 8-byte blocks as upper-case
// hexadecimal. Anything else is a plain value from an older file.
bool LooksSealed(const char* text)
{
    size_t n = 0;
    for (; text[n]; ++n) {
        const char c = text[n];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return n > 0 && n % 16 == 0;
}

bool IsInside(const TiXmlNode* node, const TiXmlNode* ancestor)
{
    for (; node; node = node->Parent()) {
        if (node == ancestor)
            return true;
    }
    return false;
}

void ChangeLine()
{
    qDebug("XMLDevinfo change the m_bInfoChange=true");
}

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// True when the bytes read as a catalogue: well formed (in the encoding they
// declare), with elements of a catalogue at the top and nothing else there.
bool ReadsAsCatalogue(const std::string& bytes)
{
    TiXmlDocument doc;
    if (!XmlHelpers::ParseBytes(doc, bytes.data(), bytes.size()))
        return false;
    int known = 0;
    for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* name = e->Value();
        if (strcmp(name, kGlobalId) && strcmp(name, kOrgInfo) && strcmp(name, kDeviceInfo) && strcmp(name, kVideoInfo))
            return false;
        ++known;
    }
    return known > 0;
}

} // namespace

XMLDeviceInfo::XMLDeviceInfo() = default;

XMLDeviceInfo::~XMLDeviceInfo()
{
    if (!Stop()) {
        // Owners stop the thread first and keep the object alive when that
        // fails; here only the running thread object is never destroyed.
        qCritical("data file %s destroyed while its save thread still runs", m_path.constData());
        m_thread = nullptr;
    }
    delete m_thread;
    delete m_doc;
}

void XMLDeviceInfo::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    m_clock = std::move(clock);
}

qint64 XMLDeviceInfo::Now() const
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    return m_clock ? m_clock() : SteadyMs();
}

QByteArray XMLDeviceInfo::Path() const
{
    DocLock lock(*this);
    return m_path;
}

void XMLDeviceInfo::SetPath(const QByteArray& path)
{
    DocLock lock(*this);
    m_path = path;
}

bool XMLDeviceInfo::HasContent() const
{
    DocLock lock(*this);
    return m_doc && m_doc->FirstChild();
}

int XMLDeviceInfo::NextId() const
{
    DocLock lock(*this);
    return m_nextId;
}

QString XMLDeviceInfo::KeptAsidePath() const
{
    DocLock lock(*this);
    return m_keptAs;
}

void XMLDeviceInfo::EnsureDocument()
{
    CheckLocked();
    if (!m_doc)
        m_doc = new TiXmlDocument();
    if (m_doc->FirstChild())
        return;
    // A new (or empty) document begins with the declaration and "GlobalID".
    m_doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement* global = new TiXmlElement(kGlobalId);
    SetSigned(global, "ID", m_nextId);
    m_doc->LinkEndChild(global);
}

void XMLDeviceInfo::MarkChanged()
{
    CheckLocked();
    if (!m_changed.exchange(true))
        m_changedSince = Now();
}

int XMLDeviceInfo::Load(const QByteArray& pathIn)
{
    if (pathIn.isEmpty())
        return XML_NO_PATH;
    DocLock lock(*this);
    m_path = pathIn; // never cut: a shortened path would name another file
    if (!m_doc)
        m_doc = new TiXmlDocument();
    m_doc->Clear();
    m_cursor = nullptr;
    m_groupCursor = nullptr;
    m_loadProblem = 0;
    m_badElements = 0;
    m_maxId = 0;
    m_keepAside = false;
    m_keptAs.clear();
    m_watchPlace = false;
    m_besidePath.clear();
    m_taken = DamagedFiles::TakenBack();

    std::string data;
    std::string why;
    const int read = XmlHelpers::ReadStoreFile(m_path.constData(), &data, &why);
    m_loadedDigest = read == 0 ? XmlHelpers::Digest(data.data(), data.size()) : std::string();
    if (read == -1) {
        m_loadProblem = XML_FILE_ERROR;
        return XML_FILE_ERROR;
    }
    if (read != 0) {
        // What stands there is looked at again before the next save: kept
        // aside when it is then read and damaged, left as it is while it
        // cannot be read.
        qWarning("data file %s cannot be read (%s); it is looked at again before the next save", m_path.constData(),
                 why.c_str());
        m_loadProblem = XML_FILE_ERROR;
        m_keepAside = true;
        return XML_FILE_ERROR;
    }
    // The lists of a catalogue and its groups: where the file breaks off
    // inside one, it keeps the groups, devices and members that ended before.
    static const XmlHelpers::Containers kContainers = {kOrgInfo, kOrg, kDeviceInfo, kVideoInfo};
    XmlHelpers::ParseNote note;
    if (!XmlHelpers::ParseWholePart(*m_doc, data.data(), data.size(), kContainers, &note)) {
        m_loadProblem = XML_FILE_ERROR;
        m_keepAside = true;
        m_taken.counted = true;
        if (!note.partial) {
            qWarning("data file %s is not readable XML (%s); nothing of it stood whole, and it is kept aside before "
                     "the next save",
                     m_path.constData(), note.problem.c_str());
            m_doc->Clear();
            m_doc->ClearError();
            return XML_FILE_ERROR;
        }
        qWarning("data file %s is not readable XML (%s); what stood whole before the damage is read, and the file "
                 "is kept aside before the next save",
                 m_path.constData(), note.problem.c_str());
    }
    if (note.converted) {
        // Written back as UTF-8: the bytes as they were stay beside it.
        qWarning("data file %s is in %s; it is read as such and its original is kept aside before the next save",
                 m_path.constData(), note.encoding.c_str());
        m_keepAside = true;
    }
    if (!m_doc->FirstChildElement()) {
        qWarning("data file %s holds no element; it is kept aside before the next save", m_path.constData());
        m_loadProblem = XML_NO_ROOT;
        m_keepAside = true;
        return XML_NO_ROOT;
    }
    if (!DropForeignElements())
        return XML_NO_ROOT;
    const int problem = Validate();
    if (problem != XML_OK) {
        qWarning("data file %s: %d element(s) lack a required attribute; they are kept as they are",
                 m_path.constData(), m_badElements.load());
        if (m_loadProblem == XML_OK)
            m_loadProblem = problem;
        m_keepAside = true;
    }
    if (m_taken.counted)
        CountTakenBack();
    return XML_OK;
}

// What a file that broke off gave: its groups and video groups, devices and
// video-group members, as the enumerations deliver them.
void XMLDeviceInfo::CountTakenBack()
{
    int groups = 0;
    int videoGroups = 0;
    ForEachGroup(*m_doc, [&](int r, const ORG_INFO& org) {
        if (r == XML_OK)
            ++(org.OrgType == ORG_TYPE_VIDEO_GROUP ? videoGroups : groups);
    });
    int devices = 0;
    for (TiXmlElement* info = m_doc->FirstChildElement(kDeviceInfo); info; info = info->NextSiblingElement(kDeviceInfo))
        for (TiXmlElement* d = info->FirstChildElement(kDevice); d; d = d->NextSiblingElement(kDevice))
            ++devices;
    int members = 0;
    for (TiXmlElement* info = m_doc->FirstChildElement(kVideoInfo); info; info = info->NextSiblingElement(kVideoInfo))
        for (TiXmlElement* v = info->FirstChildElement(kVideo); v; v = v->NextSiblingElement(kVideo))
            ++members;
    m_taken.Add(DamagedFiles::Kind::Device, devices);
    m_taken.Add(DamagedFiles::Kind::Group, groups);
    m_taken.Add(DamagedFiles::Kind::VideoGroup, videoGroups);
    m_taken.Add(DamagedFiles::Kind::VideoChannel, members);
}

DamagedFiles::TakenBack XMLDeviceInfo::TakenBack() const
{
    DocLock lock(*this);
    return m_taken;
}

// A catalogue holds "GlobalID", "OrgInfo", "DeviceInfo" and
// "VideoChannelInfo" at its top and nothing else. A file with other elements
// there is of another shape (another store's file, or one written by
// something else): it counts as damaged and is kept aside, and its foreign
// elements are neither read nor ever written back beside the catalogue's.
// False when nothing of a catalogue is left (the document is then empty).
bool XMLDeviceInfo::DropForeignElements()
{
    int known = 0;
    int foreign = 0;
    std::string first;
    TiXmlNode* node = m_doc->FirstChild();
    while (node) {
        TiXmlNode* next = node->NextSibling();
        if (const TiXmlElement* e = node->ToElement()) {
            const char* name = e->Value();
            if (!strcmp(name, kGlobalId) || !strcmp(name, kOrgInfo) || !strcmp(name, kDeviceInfo)
                || !strcmp(name, kVideoInfo)) {
                ++known;
            } else {
                if (foreign++ == 0)
                    first = name;
                m_doc->RemoveChild(node);
            }
        }
        node = next;
    }
    if (foreign == 0)
        return true;
    qWarning("data file %s holds %d element(s) that are no part of a catalogue (the first <%s>); it is kept aside "
             "and only what a catalogue holds is read from it",
             m_path.constData(), foreign, first.c_str());
    if (m_loadProblem == XML_OK)
        m_loadProblem = XML_NO_ROOT;
    m_keepAside = true;
    if (known > 0)
        return true;
    m_doc->Clear();
    return false;
}

// Counts the elements that do not read whole, and turns plain passwords of an
// older file into cipher text (written back by the next save).
int XMLDeviceInfo::Validate()
{
    int first = XML_OK;
    auto note = [&](int r) {
        if (r != XML_OK) {
            ++m_badElements;
            if (first == XML_OK)
                first = r;
        }
    };
    if (TiXmlElement* g = m_doc->FirstChildElement(kGlobalId)) {
        int32_t id = 0;
        note(ReadNumber(g, "ID", id) ? XML_OK : XML_MISSING_NUMBER);
    }
    ForEachGroup(*m_doc, [&](int r, const ORG_INFO& org) {
        note(r);
        if (r == XML_OK)
            NoteId(org.ID);
    });
    bool resealed = false;
    for (TiXmlElement* info = m_doc->FirstChildElement(kDeviceInfo); info; info = info->NextSiblingElement(kDeviceInfo)) {
        for (TiXmlElement* d = info->FirstChildElement(kDevice); d; d = d->NextSiblingElement(kDevice)) {
            DEVICE_INFO dev;
            note(ReadDevice(d, dev, m_full, false));
            if (dev.ID != 0)
                NoteId(dev.ID);
            const char* stored = m_full ? d->Attribute("PassWord") : nullptr;
            if (stored && *stored && !LooksSealed(stored)) {
                d->SetAttribute("PassWord", SealSecret(QString::fromUtf8(stored)).toUtf8().constData());
                resealed = true;
            }
        }
    }
    for (TiXmlElement* info = m_doc->FirstChildElement(kVideoInfo); info; info = info->NextSiblingElement(kVideoInfo)) {
        for (TiXmlElement* v = info->FirstChildElement(kVideo); v; v = v->NextSiblingElement(kVideo)) {
            Video_Channel vc;
            note(ReadVideo(v, vc));
        }
    }
    if (resealed)
        MarkChanged();
    return first;
}

bool XMLDeviceInfo::KeepBrokenFileAside()
{
    const QString path = QString::fromUtf8(m_path);
    if (!QFileInfo::exists(path))
        return true;
    // A copy made when the damage was found (same bytes) is used again.
    const QString target = DamagedFiles::KeepCopy(path);
    if (target.isEmpty()) {
        qWarning("cannot keep the unreadable data file %s aside", m_path.constData());
        return false;
    }
    qWarning("the unreadable data file %s was kept as %s", m_path.constData(), qPrintable(target));
    m_keptAs = target;
    return true;
}

int XMLDeviceInfo::Save()
{
    QString tell;
    int r = XML_FAILED;
    {
        DocLock lock(*this);
        r = SaveLocked(&tell);
    }
    Say(tell);
    return r;
}

int XMLDeviceInfo::SavePending()
{
    QString tell;
    int r = XML_OK;
    {
        DocLock lock(*this);
        if (m_changed)
            r = SaveLocked(&tell);
    }
    Say(tell);
    return r;
}

void XMLDeviceInfo::SetTell(Tell tell)
{
    std::lock_guard<std::mutex> lock(m_tellMutex);
    m_tell = std::move(tell);
}

void XMLDeviceInfo::Say(const QString& text)
{
    if (text.isEmpty())
        return;
    Tell tell;
    {
        std::lock_guard<std::mutex> lock(m_tellMutex);
        tell = m_tell;
    }
    if (tell)
        tell(text);
}

// A file found damaged at the load: before a save replaces it, what stands
// there now is looked at. The bytes found damaged, or others that do not read
// whole, are kept aside first; what this store wrote is replaced; a
// catalogue that reads whole and that the client did not write was put back
// by the operator: it stays, and this save and every later one of this run go
// beside it. The file to write, or empty when nothing may be written.
QByteArray XMLDeviceInfo::SaveTargetLocked(const std::string& text)
{
    if (m_keepAside)
        m_watchPlace = true;
    if (!m_watchPlace)
        return m_path;
    if (m_besidePath.isEmpty()) {
        switch (XmlHelpers::LookAtDamagedPlace(m_path.constData(), m_loadedDigest, ReadsAsCatalogue)) {
        case XmlHelpers::DamagedPlace::Missing:
        case XmlHelpers::DamagedPlace::OwnWrite:
            m_keepAside = false;
            return m_path;
        case XmlHelpers::DamagedPlace::AsFound:
        case XmlHelpers::DamagedPlace::OtherDamage:
            m_keepAside = true;
            return m_path;
        case XmlHelpers::DamagedPlace::PutBack:
            m_keepAside = false;
            m_besidePath = QByteArray::fromStdString(XmlHelpers::BesideName(m_path.constData(), text));
            if (m_besidePath.isEmpty()) {
                qWarning("the data file %s was put back while the client ran and no name beside it is free: the "
                         "catalogue of this run is not written",
                         m_path.constData());
                return QByteArray();
            }
            qWarning("the data file %s was put back while the client ran: it stays as it is, and the catalogue of "
                     "this run goes beside it as %s",
                     m_path.constData(), m_besidePath.constData());
            break;
        }
    }
    return m_besidePath;
}

QByteArray XMLDeviceInfo::BesidePath() const
{
    DocLock lock(*this);
    return m_besidePath;
}

int XMLDeviceInfo::SaveLocked(QString* tell, bool closing)
{
    CheckLocked();
    if (m_path.isEmpty() || !m_doc)
        return XML_NO_PATH;
    TiXmlPrinter printer;
    m_doc->Accept(&printer);
    const std::string text(printer.CStr(), printer.Size());
    // A save that fails leaves the file as it was and the change pending.
    // While the save thread runs, it writes the change by itself once it
    // can: the first failure of a run of them is told, and the save that
    // ends it. A store without the thread (another user's file of the user
    // pages) writes nothing later: its caller decides what becomes of the
    // change, and every refusal is logged. At the close the change is lost.
    const auto failed = [&](const QByteArray& file, FileCause cause) {
        if (cause == FileCause::None)
            cause = WriteCause(QString::fromUtf8(file));
        m_waitCause = cause;
        if (closing) {
            qWarning("the catalogue %s could not be written at the close (%s): the file stays as it was, and the "
                     "changes since its last save are lost",
                     file.constData(), CauseText(cause));
        } else if (!m_threadRuns) {
            qWarning("the catalogue %s could not be saved (%s): it stays as it was, without this change",
                     file.constData(), CauseText(cause));
        } else if (!m_waiting.exchange(true)) {
            qWarning("the catalogue %s could not be saved (%s): it stays as it was; the change is kept in memory and "
                     "written once the file can be written",
                     file.constData(), CauseText(cause));
            if (tell)
                *tell = SaveFailureWords(QString::fromUtf8(file), cause) + QLatin1Char(' ')
                        + Tr("System.Catalogue kept");
        }
        return int(XML_FILE_ERROR);
    };
    const QByteArray target = SaveTargetLocked(text);
    if (target.isEmpty())
        return failed(m_path, FileCause::None);
    if (m_keepAside) {
        if (!KeepBrokenFileAside())
            return failed(m_path, FileCause::None);
        m_keepAside = false;
    }
    FileCause cause = FileCause::None;
    if (!XmlHelpers::WriteFileAtomically(target.constData(), text.data(), text.size(), &cause))
        return failed(target, cause);
    m_changed = false;
    m_saveSoon = false;
    ++m_saveCount;
    if (m_waiting.exchange(false)) {
        qInfo("the catalogue %s is saved again with the changes kept meanwhile", target.constData());
        if (tell)
            *tell = Tr("System.Catalogue saved again").arg(ShownPath(QString::fromUtf8(target)));
    }
    return XML_OK;
}

void XMLDeviceInfo::SaveSoon()
{
    {
        DocLock lock(*this);
        MarkChanged();
        m_saveSoon = true;
    }
    // The save thread writes it now, not at its next check.
    Kick();
}

void XMLDeviceInfo::WriteBackWithNextSave()
{
    DocLock lock(*this);
    MarkChanged();
}

void XMLDeviceInfo::SetFullAttributes(bool full)
{
    DocLock lock(*this);
    m_full = full;
}

void XMLDeviceInfo::Clear()
{
    DocLock lock(*this);
    if (m_doc)
        m_doc->Clear();
    m_cursor = nullptr;
    m_groupCursor = nullptr;
}

XMLDeviceInfo::DocLock::DocLock(const XMLDeviceInfo& store)
    : m_store(store)
{
    m_store.m_mutex.lock();
    m_store.m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

XMLDeviceInfo::DocLock::~DocLock()
{
    m_store.m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_store.m_mutex.unlock();
}

// Every touch of the document runs under the document mutex; a touch without
// it is counted and reported (tests check the count stays 0).
void XMLDeviceInfo::CheckLocked() const
{
    if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        ++m_unguarded;
        qWarning("data file document used without its mutex");
    }
}

TiXmlElement* XMLDeviceInfo::FindTop(const char* name) const
{
    CheckLocked();
    return m_doc ? m_doc->FirstChildElement(name) : nullptr;
}

int XMLDeviceInfo::ReadGlobalId(int& id)
{
    DocLock lock(*this);
    TiXmlElement* g = FindTop(kGlobalId);
    if (!g)
        return XML_FAILED;
    int32_t v = 0;
    if (!ReadNumber(g, "ID", v))
        return XML_MISSING_NUMBER;
    id = v;
    m_nextId = v;
    return XML_OK;
}

// The next free id, never one that an element of the file already uses (an
// older file may hold a "GlobalID" behind its own ids).
int XMLDeviceInfo::AllocateId()
{
    // -1 once the id space is used up (a catalogue that names id 2^31 - 1).
    const int64_t next = std::max<int64_t>(m_nextId, int64_t(m_maxId) + 1);
    if (next < 1 || next > std::numeric_limits<int>::max())
        return -1;
    m_nextId = next == std::numeric_limits<int>::max() ? int(next) : int(next) + 1;
    m_maxId = std::max(m_maxId, int(next));
    return int(next);
}

void XMLDeviceInfo::KeepIdsAbove(int highest)
{
    DocLock lock(*this);
    NoteId(highest);
    const int64_t next = int64_t(highest) + 1;
    if (next > m_nextId && next <= std::numeric_limits<int>::max()) {
        m_nextId = int(next);
        // A kept "GlobalID" says the same from the next save on.
        if (m_doc && FindTop(kGlobalId))
            SetGlobalId();
    }
}

void XMLDeviceInfo::NoteId(int id)
{
    if (id > m_maxId)
        m_maxId = id;
}

void XMLDeviceInfo::SetGlobalId()
{
    TiXmlElement* g = FindTop(kGlobalId);
    if (!g) {
        g = new TiXmlElement(kGlobalId);
        m_doc->LinkEndChild(g);
    }
    SetSigned(g, "ID", m_nextId);
}

// ---- groups ----

int XMLDeviceInfo::FirstGroup(ORG_INFO& org)
{
    DocLock lock(*this);
    TiXmlElement* info = FindTop(kOrgInfo);
    m_groupCursor = info ? info->FirstChildElement(kOrg) : nullptr;
    if (!m_groupCursor)
        return XML_FAILED;
    ReadGroup(m_groupCursor, org);
    m_groupCursor = m_groupCursor->NextSiblingElement(kOrg);
    return XML_OK;
}

int XMLDeviceInfo::NextGroup(ORG_INFO& org)
{
    DocLock lock(*this);
    if (!m_groupCursor)
        return XML_FAILED;
    ReadGroup(m_groupCursor, org);
    m_groupCursor = m_groupCursor->NextSiblingElement(kOrg);
    return XML_OK;
}

TiXmlElement* XMLDeviceInfo::FindGroupElement(TiXmlElement* parent, int id) const
{
    if (!parent)
        return nullptr;
    for (TiXmlElement* c = parent->FirstChildElement(kOrg); c; c = c->NextSiblingElement(kOrg)) {
        ORG_INFO org;
        if (ReadGroup(c, org) != XML_OK)
            continue; // skipped with its subtree
        if (org.ID == id)
            return c;
        if (TiXmlElement* found = FindGroupElement(c, id))
            return found;
    }
    return nullptr;
}

void XMLDeviceInfo::CollectDescendants(TiXmlElement* element, std::vector<ORG_INFO>& out, bool recursive) const
{
    for (TiXmlElement* c = element->FirstChildElement(kOrg); c; c = c->NextSiblingElement(kOrg)) {
        ORG_INFO org;
        ReadGroup(c, org);
        out.push_back(org);
        if (recursive)
            CollectDescendants(c, out, true);
    }
}

void XMLDeviceInfo::CollectReadableDescendants(TiXmlElement* element, std::vector<ORG_INFO>& out) const
{
    for (TiXmlElement* c = element->FirstChildElement(kOrg); c; c = c->NextSiblingElement(kOrg)) {
        ORG_INFO org;
        if (ReadGroup(c, org) == XML_OK)
            out.push_back(org);
        CollectReadableDescendants(c, out);
    }
}

int XMLDeviceInfo::ChildGroups(int id, std::vector<ORG_INFO>& out, bool recursive)
{
    DocLock lock(*this);
    TiXmlElement* e = FindGroupElement(FindTop(kOrgInfo), id);
    if (e)
        CollectDescendants(e, out, recursive);
    return XML_OK;
}

int XMLDeviceInfo::AddGroup(ORG_INFO& org)
{
    DocLock lock(*this);
    EnsureDocument();
    if (org.ID == 0) {
        const int id = AllocateId();
        if (id < 1)
            return XML_FAILED;
        org.ID = id;
    }
    NoteId(org.ID);
    TiXmlElement* info = FindTop(kOrgInfo);
    const bool newInfo = (info == nullptr);
    if (newInfo)
        info = new TiXmlElement(kOrgInfo);
    TiXmlElement* parent = FindGroupElement(info, org.OrgID);
    TiXmlElement* e = new TiXmlElement(kOrg);
    SetUnsigned(e, "ID", org.ID);
    SetUnsigned(e, "OrgID", org.OrgID);
    e->SetAttribute("OrgName", org.OrgName);
    SetSigned(e, "OrgType", org.OrgType);
    (parent ? parent : info)->LinkEndChild(e);
    if (newInfo)
        m_doc->LinkEndChild(info);
    SetGlobalId();
    MarkChanged();
    ChangeLine();
    return XML_OK;
}

int XMLDeviceInfo::UpdateGroup(const ORG_INFO& org)
{
    DocLock lock(*this);
    TiXmlElement* e = FindGroupElement(FindTop(kOrgInfo), org.ID);
    if (!e)
        return XML_FAILED;
    SetUnsigned(e, "ID", org.ID);
    SetUnsigned(e, "OrgID", org.OrgID);
    e->SetAttribute("OrgName", org.OrgName);
    SetSigned(e, "OrgType", org.OrgType);
    MarkChanged();
    ChangeLine();
    return XML_OK;
}

void XMLDeviceInfo::RemoveElement(TiXmlElement* element)
{
    CheckLocked();
    // Cursors never point into a removed subtree.
    if (m_cursor && IsInside(m_cursor, element))
        m_cursor = element->NextSiblingElement(m_cursor->Value());
    if (m_groupCursor && IsInside(m_groupCursor, element))
        m_groupCursor = (m_groupCursor == element) ? element->NextSiblingElement(kOrg) : nullptr;
    element->Parent()->RemoveChild(element);
}

void XMLDeviceInfo::RemoveDevicesOfGroupLocked(int id)
{
    for (TiXmlElement* info = FindTop(kDeviceInfo); info; info = info->NextSiblingElement(kDeviceInfo)) {
        TiXmlElement* d = info->FirstChildElement(kDevice);
        while (d) {
            TiXmlElement* next = d->NextSiblingElement(kDevice);
            DEVICE_INFO dev;
            if (m_full && ReadDevice(d, dev, true, false) == XML_OK && dev.OrgID == id)
                RemoveElement(d);
            d = next;
        }
    }
}

int XMLDeviceInfo::RemoveGroup(int id, bool removeSelf)
{
    DocLock lock(*this);
    TiXmlElement* info = FindTop(kOrgInfo);
    if (!info)
        return XML_OK;
    std::vector<ORG_INFO> descendants;
    TiXmlElement* e = FindGroupElement(info, id);
    if (e) {
        // Only groups whose element reads whole: an "Org" without its "ID"
        // or "OrgID" would come back as group 0 and take that group's
        // devices with it. Its readable descendants still count.
        CollectReadableDescendants(e, descendants);
        if (removeSelf) {
            RemoveElement(e);
        } else {
            TiXmlElement* c = e->FirstChildElement(kOrg);
            while (c) {
                TiXmlElement* next = c->NextSiblingElement(kOrg);
                RemoveElement(c);
                c = next;
            }
        }
    }
    RemoveDevicesOfGroupLocked(id);
    for (const ORG_INFO& d : descendants)
        RemoveDevicesOfGroupLocked(d.ID);
    MarkChanged();
    ChangeLine();
    return XML_OK;
}

// ---- devices ----

// Reads the device at the cursor and moves on. A password that the cipher
// does not take as its own is a plain value: it is stored enciphered.
void XMLDeviceInfo::ReadCursorDevice(DEVICE_INFO& dev)
{
    CheckLocked();
    bool plain = false;
    ReadDevice(m_cursor, dev, m_full, true, &plain);
    if (plain) {
        const char* stored = m_cursor->Attribute("PassWord");
        if (!LooksSealed(stored)) {
            m_cursor->SetAttribute("PassWord", SealSecret(QString::fromUtf8(stored)).toUtf8().constData());
            MarkChanged();
        } else {
            // Cipher text that does not open under the key in use (another
            // key's, or damaged): it stays as it is, never sealed twice.
            qWarning("data file %s: the password of device %d does not decipher under the current key; "
                     "it is left as stored",
                     m_path.constData(), int(dev.ID));
        }
    }
    m_cursor = m_cursor->NextSiblingElement(kDevice);
}

int XMLDeviceInfo::FirstDevice(DEVICE_INFO& dev)
{
    DocLock lock(*this);
    TiXmlElement* info = FindTop(kDeviceInfo);
    m_cursor = info ? info->FirstChildElement(kDevice) : nullptr;
    if (!m_cursor)
        return XML_FAILED;
    ReadCursorDevice(dev);
    return XML_OK;
}

int XMLDeviceInfo::NextDevice(DEVICE_INFO& dev)
{
    DocLock lock(*this);
    if (!m_cursor || strcmp(m_cursor->Value(), kDevice) != 0)
        return XML_FAILED;
    ReadCursorDevice(dev);
    return XML_OK;
}

void XMLDeviceInfo::WriteDevice(TiXmlElement* e, const DEVICE_INFO& dev) const
{
    SetUnsigned(e, "ID", dev.ID);
    if (!m_full)
        return;
    SetSigned(e, "bIp", dev.bIp);
    e->SetAttribute("MAC", dev.MAC);
    e->SetAttribute("DevName", dev.DevName);
    e->SetAttribute("Adress", dev.Adress);
    SetUnsigned(e, "Port", dev.Port);
    e->SetAttribute("UserName", dev.UserName);
    const QString plain = QString::fromUtf8(dev.PassWord);
    e->SetAttribute("PassWord", plain.isEmpty() ? "" : SealSecret(plain).toUtf8().constData());
    SetSigned(e, "TotalChannel", dev.TotalChannel);
    SetSigned(e, "DigitChannel", dev.DigitChannel);
    SetSigned(e, "AlarmChannel", dev.AlarmChannel);
    SetSigned(e, "DevFac", dev.DevFac);
    SetSigned(e, "DevType", dev.DevType);
    SetUnsigned(e, "OrgID", dev.OrgID);
}

int XMLDeviceInfo::AddDevice(DEVICE_INFO& dev)
{
    DocLock lock(*this);
    EnsureDocument();
    if (dev.ID == 0) {
        const int id = AllocateId();
        if (id < 1)
            return XML_FAILED;
        dev.ID = id;
    }
    NoteId(dev.ID);
    TiXmlElement* info = FindTop(kDeviceInfo);
    const bool newInfo = (info == nullptr);
    if (newInfo)
        info = new TiXmlElement(kDeviceInfo);
    TiXmlElement* e = new TiXmlElement(kDevice);
    WriteDevice(e, dev);
    info->LinkEndChild(e);
    if (newInfo)
        m_doc->LinkEndChild(info);
    SetGlobalId();
    MarkChanged();
    ChangeLine();
    return XML_OK;
}

TiXmlElement* XMLDeviceInfo::FindDeviceElement(int id) const
{
    for (TiXmlElement* info = FindTop(kDeviceInfo); info; info = info->NextSiblingElement(kDeviceInfo)) {
        for (TiXmlElement* d = info->FirstChildElement(kDevice); d; d = d->NextSiblingElement(kDevice)) {
            int32_t v = 0;
            if (ReadNumber(d, "ID", v) && v == id)
                return d;
        }
    }
    return nullptr;
}

int XMLDeviceInfo::UpdateDevice(int id, const DEVICE_INFO& dev)
{
    QString tell;
    int r = XML_FAILED;
    {
        DocLock lock(*this);
        TiXmlElement* e = FindDeviceElement(id);
        if (!e)
            return XML_FAILED;
        WriteDevice(e, dev);
        MarkChanged();
        ChangeLine();
        r = SaveLocked(&tell);
    }
    Say(tell);
    return r;
}

int XMLDeviceInfo::RemoveDevice(int id)
{
    DocLock lock(*this);
    TiXmlElement* e = FindDeviceElement(id);
    if (!e)
        return XML_FAILED;
    RemoveElement(e);
    MarkChanged();
    qDebug("XMLDevinfo change the m_bInfoChange=%d", 1);
    return XML_OK;
}

TiXmlElement* XMLDeviceInfo::FindFullDevice(const std::function<bool(const DEVICE_INFO&)>& match)
{
    CheckLocked();
    if (!m_full)
        return nullptr;
    for (TiXmlElement* info = FindTop(kDeviceInfo); info; info = info->NextSiblingElement(kDeviceInfo)) {
        for (TiXmlElement* d = info->FirstChildElement(kDevice); d; d = d->NextSiblingElement(kDevice)) {
            DEVICE_INFO dev;
            if (ReadDevice(d, dev, true, false) == XML_OK && match(dev))
                return d;
        }
    }
    return nullptr;
}

bool XMLDeviceInfo::AddressExists(const char* address, int port)
{
    DocLock lock(*this);
    return FindFullDevice([&](const DEVICE_INFO& dev) {
        return dev.Port == port && strcmp(dev.Adress, address) == 0;
    }) != nullptr;
}

bool XMLDeviceInfo::MacExists(const char* mac)
{
    DocLock lock(*this);
    return FindFullDevice([&](const DEVICE_INFO& dev) { return strcmp(dev.MAC, mac) == 0; }) != nullptr;
}

bool XMLDeviceInfo::DevNameExists(const char* name)
{
    DocLock lock(*this);
    return FindFullDevice([&](const DEVICE_INFO& dev) { return strcmp(dev.DevName, name) == 0; }) != nullptr;
}

int XMLDeviceInfo::FindDeviceByAddress(const char* address, DEVICE_INFO& out)
{
    DocLock lock(*this);
    TiXmlElement* d = FindFullDevice([&](const DEVICE_INFO& dev) { return strcmp(dev.Adress, address) == 0; });
    if (!d)
        return XML_FAILED;
    ReadDevice(d, out, true, true);
    return XML_OK;
}

// ---- video-group members ----

int XMLDeviceInfo::FirstVideoChannel(Video_Channel& vc)
{
    DocLock lock(*this);
    TiXmlElement* info = FindTop(kVideoInfo);
    m_cursor = info ? info->FirstChildElement(kVideo) : nullptr;
    if (!m_cursor)
        return XML_FAILED;
    ReadVideo(m_cursor, vc);
    m_cursor = m_cursor->NextSiblingElement(kVideo);
    return XML_OK;
}

int XMLDeviceInfo::NextVideoChannel(Video_Channel& vc)
{
    DocLock lock(*this);
    if (!m_cursor || strcmp(m_cursor->Value(), kVideo) != 0)
        return XML_FAILED;
    ReadVideo(m_cursor, vc);
    m_cursor = m_cursor->NextSiblingElement(kVideo);
    return XML_OK;
}

bool XMLDeviceInfo::VideoChannelExists(uint32_t deviceId, uint32_t groupId, uint32_t channel)
{
    DocLock lock(*this);
    for (TiXmlElement* info = FindTop(kVideoInfo); info; info = info->NextSiblingElement(kVideoInfo)) {
        for (TiXmlElement* v = info->FirstChildElement(kVideo); v; v = v->NextSiblingElement(kVideo)) {
            Video_Channel vc;
            if (ReadVideo(v, vc) == XML_OK && vc.ID == deviceId && vc.OrgID == groupId && vc.ChannelNo == channel)
                return true;
        }
    }
    return false;
}

int XMLDeviceInfo::AddVideoChannel(const Video_Channel& vc)
{
    DocLock lock(*this);
    EnsureDocument();
    TiXmlElement* info = FindTop(kVideoInfo);
    const bool newInfo = (info == nullptr);
    if (newInfo)
        info = new TiXmlElement(kVideoInfo);
    TiXmlElement* e = new TiXmlElement(kVideo);
    SetUnsigned(e, "ID", static_cast<int32_t>(vc.ID));
    SetSigned(e, "ChannelNo", static_cast<int32_t>(vc.ChannelNo));
    SetUnsigned(e, "OrgID", static_cast<int32_t>(vc.OrgID));
    info->LinkEndChild(e);
    if (newInfo)
        m_doc->LinkEndChild(info);
    MarkChanged();
    ChangeLine();
    return XML_OK;
}

int XMLDeviceInfo::RemoveVideoChannel(uint32_t deviceId, uint32_t groupId, uint32_t channel)
{
    DocLock lock(*this);
    for (TiXmlElement* info = FindTop(kVideoInfo); info; info = info->NextSiblingElement(kVideoInfo)) {
        for (TiXmlElement* v = info->FirstChildElement(kVideo); v; v = v->NextSiblingElement(kVideo)) {
            Video_Channel vc;
            if (ReadVideo(v, vc) == XML_OK && vc.ID == deviceId && vc.OrgID == groupId && vc.ChannelNo == channel) {
                RemoveElement(v);
                MarkChanged();
                qDebug("XMLDevinfo change the m_bInfoChange=%d", 1);
                return XML_OK;
            }
        }
    }
    return XML_FAILED;
}

// ---- the save thread ----

void XMLDeviceInfo::ThreadEntry(void* self)
{
    static_cast<XMLDeviceInfo*>(self)->run();
}

void XMLDeviceInfo::Start()
{
    if (m_thread)
        return;
    m_stop = false;
    m_threadRuns = true;
    m_thread = new CMyThread();
    m_thread->SetThreadFunc(&XMLDeviceInfo::ThreadEntry, this);
    m_thread->start(QThread::InheritPriority);
}

void XMLDeviceInfo::Kick()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_kick = true;
    }
    m_wake.notify_all();
}

// One check of the save loop; true when something was written.
bool XMLDeviceInfo::CheckOnce()
{
    QString tell;
    int r = XML_FAILED;
    {
        DocLock lock(*this);
        if (!m_changed)
            return false;
        const qint64 now = Now();
        // A change that waits for room is written within a second of the
        // drive having room again, not one delay later.
        const bool roomAgain = m_waiting && m_waitCause == FileCause::Full
                               && WriteCause(QString::fromUtf8(m_path)) != FileCause::Full;
        if (!m_saveSoon && !roomAgain && now - m_changedSince < SaveDelayMs)
            return false;
        r = SaveLocked(&tell);
        qDebug("XMLDeviceInfo saveFile----%d", r);
        if (r != XML_OK) {
            // Try again one delay later; the change stays pending.
            m_saveSoon = false;
            m_changedSince = now;
        }
    }
    Say(tell);
    return r == XML_OK;
}

void XMLDeviceInfo::run()
{
    std::unique_lock<std::mutex> wake(m_wakeMutex);
    while (!m_stop) {
        wake.unlock();
        CheckOnce();
        ++m_checkCount;
        wake.lock();
        if (m_stop)
            break;
        m_wake.wait_for(wake, std::chrono::milliseconds(m_checkIntervalMs.load()), [this] { return m_stop || m_kick; });
        m_kick = false;
    }
}

bool XMLDeviceInfo::Stop()
{
    if (!m_thread)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (!m_thread->wait(static_cast<unsigned long>(m_stopWaitMs.load()))) {
        // A write that hangs (a dead network share, a full disk that blocks)
        // must not hang the exit. The thread keeps running and keeps its
        // object and this store's document: neither is destroyed while it
        // runs. It still holds the document lock, so no save is tried here
        // either. A later Stop waits again.
        qWarning("the data-file save thread is still writing after %d ms; it is left running",
                 m_stopWaitMs.load());
        return false;
    }
    delete m_thread;
    m_thread = nullptr;
    m_threadRuns = false;
    // A change not yet written goes to disk now. At the close nobody is
    // left to tell: a file the drive cannot take stays as it was, and the
    // log says that the change is lost.
    SetTell(Tell());
    DocLock lock(*this);
    if (m_changed)
        SaveLocked(nullptr, true);
    return true;
}
