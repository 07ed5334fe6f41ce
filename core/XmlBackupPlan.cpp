/*
 * Keeps a backup plan, its weekly recording periods and a list of drive folders in memory, and
 * moves each to and from its own XML file. The two plan managers remember the path given to Load,
 * and their Save writes back there; the drive list is handed its path on both calls. Load parses
 * the file, fills the lists and tells the load guard the result, and a later Save goes through the
 * same guard, which decides how a file that did not read whole may be replaced. Channels, disks,
 * weeks and periods are heap objects owned by their lists, so callers must not delete the pointers
 * they get.
 */
#include "core/XmlBackupPlan.h"

#include "core/ListCursor.h"

#include <cstring>
#include <tinyxml.h>

using XmlHelpers::CopyText;
using XmlHelpers::QuerySignedAttribute;

// Reads a signed attribute that may be missing: 0 then.
static int32_t OptionalInt(const TiXmlElement* e, const char* name)
{
    int32_t v = 0;
    // False also covers text that is no integer or is out of range, so "12x" gives 0 like a
    // missing attribute. "4294967295" is accepted and wraps to -1.
    if (!QuerySignedAttribute(e, name, &v))
        return 0;
    return v;
}

// The caller deletes the document. Linked nodes belong to their parent, so that one delete frees
// the root and all that was hung under it.
static TiXmlDocument* NewDocument(TiXmlElement** root, const char* rootName)
{
    TiXmlDocument* doc = new TiXmlDocument;
    doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    *root = new TiXmlElement(rootName);
    doc->LinkEndChild(*root);
    return doc;
}

// ------------------------------------------------------------- entries

CXmlBackupChannel::CXmlBackupChannel() : channeltype(0), DevID(0), ChannelNo(0)
{
    std::memset(Name, 0, sizeof(Name));
}

CXmlBackupChannel::~CXmlBackupChannel() = default;
CXmlBackupDisk::~CXmlBackupDisk() = default;
CXmlBackupPeriod::~CXmlBackupPeriod() = default;

// ------------------------------------------------------- CXmlBackUpManager

CXmlBackUpManager::CXmlBackUpManager()
    : PacketTime(15), Cover(false), Linkpackettime(1), Reservetime(5),
      m_channelCursor(ListCursor::AtEnd), m_diskCursor(ListCursor::AtEnd)
{
    std::memset(Name, 0, sizeof(Name));
}

CXmlBackUpManager::~CXmlBackUpManager()
{
    ClearChannels();
    ClearDisks();
}

// The path and the load guard stay as they are, so a Save after this still writes to the loaded
// file under the same protection.
void CXmlBackUpManager::Reset()
{
    ClearChannels();
    ClearDisks();
    PacketTime = 15;
    Cover = false;
    Linkpackettime = 1;
    Reservetime = 5;
    std::memset(Name, 0, sizeof(Name));
}

// Text too long for the field is cut at a whole UTF-8 character, and null gives an empty name.
void CXmlBackUpManager::SetName(const char* name)
{
    CopyText(Name, name);
}

// Channel pointers handed out earlier dangle after this. The cursor is reset with the list because
// the position it held no longer exists.
void CXmlBackUpManager::ClearChannels()
{
    for (CXmlBackupChannel* c : m_channels)
        delete c;
    m_channels.clear();
    m_channelCursor = ListCursor::AtEnd;
}

void CXmlBackUpManager::ClearDisks()
{
    for (CXmlBackupDisk* d : m_disks)
        delete d;
    m_disks.clear();
    m_diskCursor = ListCursor::AtEnd;
}

// Duplicates are not refused here: a caller that wants each channel once asks ChannelExists first.
// The returned pointer is valid until the channels are cleared, which Load and Reset also do.
CXmlBackupChannel* CXmlBackUpManager::AddChannel(long devId, int channelNo, const char* name, int channelType)
{
    CXmlBackupChannel* c = new CXmlBackupChannel;
    c->DevID = static_cast<int32_t>(devId);
    c->ChannelNo = channelNo;
    c->channeltype = channelType;
    // The field has 36 bytes, the last kept for the terminator. Twelve three-byte characters need
    // 36, so the cut at 35 falls inside the twelfth and steps back to 33: eleven characters are
    // kept.
    CopyText(c->Name, name);
    m_channels.push_back(c);
    return c;
}

// The walk position lives in the manager, so there can be one walk over the channels at a time; a
// nested one would move the outer one's place.
CXmlBackupChannel* CXmlBackUpManager::FirstChannel()
{
    return ListCursor::First(m_channels, m_channelCursor);
}

CXmlBackupChannel* CXmlBackUpManager::NextChannel()
{
    return ListCursor::Next(m_channels, m_channelCursor);
}

// The id is narrowed just as AddChannel narrows it. Without the cast, an id above INT32_MAX would
// be stored wrapped and never found again.
bool CXmlBackUpManager::ChannelExists(long devId, int channelNo) const
{
    for (const CXmlBackupChannel* c : m_channels)
        if (c->DevID == static_cast<int32_t>(devId) && c->ChannelNo == channelNo)
            return true;
    return false;
}

bool CXmlBackUpManager::DiskExists(int diskId) const
{
    for (const CXmlBackupDisk* d : m_disks)
        if (d->Diskid == diskId)
            return true;
    return false;
}

CXmlBackupDisk* CXmlBackUpManager::AddDisk(int diskId)
{
    CXmlBackupDisk* d = new CXmlBackupDisk(diskId);
    m_disks.push_back(d);
    return d;
}

// Takes out the first disk with this id; a second one with the same id, which AddDisk allows,
// stays. Returns -1 when there is none.
int CXmlBackUpManager::RemoveDisk(int diskId)
{
    for (size_t i = 0; i < m_disks.size(); ++i) {
        if (m_disks[i]->Diskid == diskId) {
            delete m_disks[i];
            m_disks.erase(m_disks.begin() + static_cast<long>(i));
            // The cursor is an index, and the disks after i have just moved down by one, so it
            // must be told for a walk in progress to keep its place.
            ListCursor::Erased(m_diskCursor, static_cast<int>(i));
            return 0;
        }
    }
    return -1;
}

CXmlBackupDisk* CXmlBackUpManager::FirstDisk()
{
    return ListCursor::First(m_disks, m_diskCursor);
}

CXmlBackupDisk* CXmlBackUpManager::NextDisk()
{
    return ListCursor::Next(m_disks, m_diskCursor);
}

// The lists are emptied first, but the settings are not: if no Maininfo is read they keep their
// former values. An empty path returns before anything is touched.
int CXmlBackUpManager::Load(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    ClearChannels();
    ClearDisks();
    m_path = path; // never cut: a shortened path would name another file
    m_taken = DamagedFiles::TakenBack();
    // Where the file breaks off, the settings and the channels that ended
    // before are read.
    static const XmlHelpers::Containers kContainers = {"BackupManager", "Maininfo", "ChannelS"};
    TiXmlDocument doc;
    XmlHelpers::ParseNote note;
    int result = XML_FILE_ERROR;
    // The named containers are closed where the text breaks off, and any other element still open
    // is dropped. A break inside the third Channel therefore leaves two channels, and one after
    // the second Disk leaves the settings with two disks.
    if (XmlHelpers::LoadDocument(doc, m_path.c_str(), kContainers, &note)) {
        result = Read(doc);
    } else if (XmlHelpers::FileExists(m_path.c_str())) {
        const TiXmlElement* root = note.partial ? doc.FirstChildElement("BackupManager") : nullptr;
        // The result of Read is dropped on purpose: the load still counts as failed, so that the
        // guard learns the file is damaged. A file that does not exist skips both branches and
        // also gives XML_FILE_ERROR.
        if (note.partial)
            Read(doc);
        m_taken.Add(DamagedFiles::Kind::BackupSettings, root && root->FirstChildElement("Maininfo") ? 1 : 0);
        m_taken.Add(DamagedFiles::Kind::BackupChannel, int(m_channels.size()));
    }
    // Must follow every load attempt. For a bad result on an existing file the guard notes the
    // path and a digest of the bytes, which Save needs to tell whether the file has changed since.
    m_guard.NoteLoad(m_path.c_str(), result);
    return result;
}

// Appends to the lists, so Load empties them beforehand.
int CXmlBackUpManager::Read(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("BackupManager");
    if (!root)
        return XML_NO_ROOT;
    if (const TiXmlElement* info = root->FirstChildElement("Maininfo")) {
        // A missing number becomes 0 here, not the constructor's default: a Maininfo without
        // PacketTime gives 0 rather than 15.
        PacketTime = OptionalInt(info, "PacketTime");
        Reservetime = OptionalInt(info, "Reservetime");
        Linkpackettime = OptionalInt(info, "Linkpackettime");
        Cover = OptionalInt(info, "Cover") != 0;
        if (const char* name = info->Attribute("Name"))
            CopyText(Name, name);
        for (const TiXmlElement* d = info->FirstChildElement("Disk"); d; d = d->NextSiblingElement("Disk"))
            AddDisk(OptionalInt(d, "Diskid"));
    }
    const TiXmlElement* channels = root->FirstChildElement("ChannelS");
    // No ChannelS is a valid file, since Save leaves the element out when there are no channels.
    if (!channels)
        return XML_OK;
    for (const TiXmlElement* c = channels->FirstChildElement("Channel"); c; c = c->NextSiblingElement("Channel")) {
        const char* name = c->Attribute("Name");
        // Reading stops here, but channels already added stay. The error makes Load mark the file
        // as damaged.
        if (!name)
            return XML_MISSING_NODE;
        AddChannel(OptionalInt(c, "DevID"), OptionalInt(c, "ChannelNo"), name, OptionalInt(c, "channeltype"));
    }
    return XML_OK;
}

// Needs an earlier Load for its path. That Load may have failed because the file did not exist
// yet, which is how a new plan gets its place.
int CXmlBackUpManager::Save()
{
    if (m_path.empty())
        return XML_NO_PATH;
    TiXmlElement* root = nullptr;
    TiXmlDocument* doc = NewDocument(&root, "BackupManager");
    TiXmlElement* info = new TiXmlElement("Maininfo");
    root->LinkEndChild(info);
    info->SetAttribute("Name", Name);
    info->SetAttribute("PacketTime", PacketTime);
    info->SetAttribute("Cover", Cover ? 1 : 0);
    info->SetAttribute("Reservetime", Reservetime);
    info->SetAttribute("Linkpackettime", Linkpackettime);
    for (const CXmlBackupDisk* d : m_disks) {
        TiXmlElement* disk = new TiXmlElement("Disk");
        info->LinkEndChild(disk);
        disk->SetAttribute("Diskid", d->Diskid);
    }
    if (!m_channels.empty()) {
        TiXmlElement* channels = new TiXmlElement("ChannelS");
        root->LinkEndChild(channels);
        for (const CXmlBackupChannel* c : m_channels) {
            TiXmlElement* ch = new TiXmlElement("Channel");
            channels->LinkEndChild(ch);
            ch->SetAttribute("DevID", c->DevID);
            ch->SetAttribute("ChannelNo", c->ChannelNo);
            // An empty name is still written as an attribute, because Read stops at a Channel that
            // has none.
            ch->SetAttribute("Name", c->Name);
            ch->SetAttribute("channeltype", c->channeltype);
        }
    }
    // If the file was damaged at Load, the guard keeps a copy before replacing it. If it reads
    // well again by now, it is left alone and the text goes to a ".client" file beside it, which
    // also counts as success.
    const bool ok = m_guard.Save(*doc, m_path.c_str());
    delete doc;
    return ok ? XML_OK : XML_FILE_ERROR;
}

// ----------------------------------------------------------- CXmlBackupWeek

CXmlBackupWeek::CXmlBackupWeek(int weekNo) : WeekNo(weekNo), m_cursor(ListCursor::AtEnd) {}

CXmlBackupWeek::~CXmlBackupWeek()
{
    for (CXmlBackupPeriod* p : m_periods)
        delete p;
}

CXmlBackupPeriod* CXmlBackupWeek::AddPeriod(int index, int status, int startTime, int endTime)
{
    CXmlBackupPeriod* p = new CXmlBackupPeriod(index, status, startTime, endTime);
    m_periods.push_back(p);
    return p;
}

// Compares the stored index, not the place in the list, and gives the first match.
CXmlBackupPeriod* CXmlBackupWeek::FindPeriod(int index) const
{
    for (CXmlBackupPeriod* p : m_periods)
        if (p->index == index)
            return p;
    return nullptr;
}

CXmlBackupPeriod* CXmlBackupWeek::FirstPeriod()
{
    return ListCursor::First(m_periods, m_cursor);
}

CXmlBackupPeriod* CXmlBackupWeek::NextPeriod()
{
    return ListCursor::Next(m_periods, m_cursor);
}

// ---------------------------------------------- CXmlBackupPeriodTimeManager

CXmlBackupPeriodTimeManager::CXmlBackupPeriodTimeManager()
{
}

CXmlBackupPeriodTimeManager::~CXmlBackupPeriodTimeManager()
{
    Clear();
}

// The path is kept, so a Save after this writes a file with an empty root element.
void CXmlBackupPeriodTimeManager::Clear()
{
    for (CXmlBackupWeek* w : m_weeks)
        delete w;
    m_weeks.clear();
}

CXmlBackupWeek* CXmlBackupPeriodTimeManager::AddWeek(int weekNo)
{
    CXmlBackupWeek* w = new CXmlBackupWeek(weekNo);
    m_weeks.push_back(w);
    return w;
}

CXmlBackupWeek* CXmlBackupPeriodTimeManager::FindWeek(int weekNo) const
{
    for (CXmlBackupWeek* w : m_weeks)
        if (w->WeekNo == weekNo)
            return w;
    return nullptr;
}

int CXmlBackupPeriodTimeManager::Load(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    Clear();
    m_path = path; // never cut: a shortened path would name another file
    m_taken = DamagedFiles::TakenBack();
    // Where the file breaks off, the days whose periods ended before are read.
    static const XmlHelpers::Containers kContainers = {"BackupManager", "Weeks"};
    TiXmlDocument doc;
    XmlHelpers::ParseNote note;
    int result = XML_FILE_ERROR;
    // Week is not among the containers, so a day cut off among its periods is dropped whole: a
    // break inside the fourth Week leaves three days, and 3 is the count noted below.
    if (XmlHelpers::LoadDocument(doc, m_path.c_str(), kContainers, &note)) {
        result = Read(doc);
    } else if (XmlHelpers::FileExists(m_path.c_str())) {
        if (note.partial)
            Read(doc);
        m_taken.Add(DamagedFiles::Kind::BackupDay, int(m_weeks.size()));
    }
    m_guard.NoteLoad(m_path.c_str(), result);
    return result;
}

int CXmlBackupPeriodTimeManager::Read(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("BackupManager");
    if (!root)
        return XML_NO_ROOT;
    const TiXmlElement* weeks = root->FirstChildElement("Weeks");
    if (!weeks)
        return XML_OK;
    for (const TiXmlElement* w = weeks->FirstChildElement("Week"); w; w = w->NextSiblingElement("Week")) {
        CXmlBackupWeek* week = AddWeek(OptionalInt(w, "WeekNo"));
        // Restarts for each week, so three periods get 0, 1 and 2. Save does not write the index,
        // and after a reload it follows the file order whatever it was before.
        int index = 0;
        for (const TiXmlElement* p = w->FirstChildElement("Period"); p; p = p->NextSiblingElement("Period"))
            week->AddPeriod(index++, OptionalInt(p, "Status"), OptionalInt(p, "StartTime"), OptionalInt(p, "EndTime"));
    }
    return XML_OK;
}

int CXmlBackupPeriodTimeManager::Save()
{
    if (m_path.empty())
        return XML_NO_PATH;
    TiXmlElement* root = nullptr;
    TiXmlDocument* doc = NewDocument(&root, "BackupManager");
    if (!m_weeks.empty()) {
        TiXmlElement* weeks = new TiXmlElement("Weeks");
        root->LinkEndChild(weeks);
        for (const CXmlBackupWeek* w : m_weeks) {
            TiXmlElement* week = new TiXmlElement("Week");
            weeks->LinkEndChild(week);
            week->SetAttribute("WeekNo", w->WeekNo);
            // Goes by position rather than FirstPeriod and NextPeriod, which would move the week's
            // cursor and are not const.
            for (int i = 0; i < w->PeriodCount(); ++i) {
                const CXmlBackupPeriod* p = w->PeriodAt(i);
                TiXmlElement* period = new TiXmlElement("Period");
                week->LinkEndChild(period);
                period->SetAttribute("Status", p->Status);
                period->SetAttribute("StartTime", p->StartTime);
                period->SetAttribute("EndTime", p->EndTime);
            }
        }
    }
    const bool ok = m_guard.Save(*doc, m_path.c_str());
    delete doc;
    return ok ? XML_OK : XML_FILE_ERROR;
}

// ------------------------------------------------------------ CDriveListXml

CDriveListXml::CDriveListXml() : m_cursor(ListCursor::AtEnd) {}

CDriveListXml::~CDriveListXml() = default;

// Adds to the paths already held, and AddPath skips those known. No containers are named, so a
// file that breaks off gives no paths at all.
int CDriveListXml::Load(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    TiXmlDocument doc;
    int result = XML_OK;
    if (!XmlHelpers::LoadDocument(doc, path)) {
        result = XML_FILE_ERROR;
    } else if (const TiXmlElement* root = doc.FirstChildElement("DrivesInfo")) {
        for (const TiXmlElement* d = root->FirstChildElement("Drive"); d; d = d->NextSiblingElement("Drive")) {
            const char* p = d->Attribute("FilePath");
            if (!p) {
                result = XML_MISSING_NODE;
                // Paths read before the faulty Drive stay in the list. The loop is left instead of
                // the function so that the guard still hears of the result.
                break;
            }
            AddPath(p);
        }
    } else {
        result = XML_NO_ROOT;
    }
    m_guard.NoteLoad(path, result);
    return result;
}

// The guard compares paths as text, so its note from Load applies only when this path is spelled
// the same way.
int CDriveListXml::Save(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    TiXmlElement* root = nullptr;
    TiXmlDocument* doc = NewDocument(&root, "DrivesInfo");
    for (const std::string& p : m_paths) {
        TiXmlElement* d = new TiXmlElement("Drive");
        root->LinkEndChild(d);
        d->SetAttribute("FilePath", p.c_str());
    }
    const bool ok = m_guard.Save(*doc, path);
    delete doc;
    return ok ? XML_OK : XML_FILE_ERROR;
}

// Paths are compared byte for byte: "/a" and "/a/" count as two entries.
int CDriveListXml::AddPath(const std::string& path)
{
    if (PathExists(path))
        return -1;
    m_paths.push_back(path);
    return 0;
}

int CDriveListXml::FirstPath(std::string& path)
{
    if (m_paths.empty()) {
        m_cursor = ListCursor::AtEnd;
        return -1;
    }
    m_cursor = 0;
    path = m_paths[0];
    return 0;
}

// With two paths, the call after FirstPath gives the second; the next finds position 2 past the
// end, and from then on the answer is -1 until FirstPath starts again. The caller's string is left
// untouched on -1.
int CDriveListXml::NextPath(std::string& path)
{
    if (m_cursor == ListCursor::AtEnd)
        return -1;
    // BeforeFirst stands for a place ahead of entry 0, so the step from it leads to 0.
    const int next = m_cursor == ListCursor::BeforeFirst ? 0 : m_cursor + 1;
    if (next >= static_cast<int>(m_paths.size())) {
        m_cursor = ListCursor::AtEnd;
        return -1;
    }
    m_cursor = next;
    path = m_paths[next];
    return 0;
}

bool CDriveListXml::PathExists(const std::string& path) const
{
    for (const std::string& p : m_paths)
        if (p == path)
            return true;
    return false;
}

int CDriveListXml::RemovePath(const std::string& path)
{
    for (size_t i = 0; i < m_paths.size(); ++i) {
        if (m_paths[i] == path) {
            m_paths.erase(m_paths.begin() + static_cast<long>(i));
            ListCursor::Erased(m_cursor, static_cast<int>(i));
            return 0;
        }
    }
    return -1;
}
