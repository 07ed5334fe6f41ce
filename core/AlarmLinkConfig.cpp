/*
 * Keeps, per alarm source (device id, channel and channel type), link items by alarm type, each
 * with six numbers and a list of policies, next to settings per alarm type, and stores it all as
 * an AlarmLink XML file. Load parses the file into m_document and ReadXml builds the objects from
 * it; Save reads m_document again into a scratch object, compares, and writes anew only the part
 * that differs. Sources and policies are walked with a cursor, so the First call comes before the
 * Next calls. Pointers handed out by the find, add and create methods stay owned here and end when
 * their entry is replaced, removed or cleared, while a Clone belongs to the caller.
 */
#include "core/AlarmLinkConfig.h"

#include <cstdlib>
#include <tinyxml.h>

namespace {

// Element names of the link items, in file order, with their alarm types.
const struct { const char* name; uint16_t type; } kItemNames[] = {
    {"MotionDetecet", 1}, {"VideoLost", 3}, {"AlarmSensor", 0}, {"VideoShelter", 2}};

// Decimal reading as the file defines it: leading blanks and a sign allowed,
// stops at the first other character, no digits reads as 0. False when the
// attribute is missing.
bool ReadNumber(const TiXmlElement* e, const char* name, long* out)
{
    const char* text = e->Attribute(name);
    if (!text)
        return false;
    *out = std::strtol(text, nullptr, 10);
    return true;
}

// Reads the named attributes in order into 16-bit fields, each stored right
// after it is read; false at the first one missing.
template <size_t N>
bool ReadShorts(const TiXmlElement* e, const char* const (&names)[N], int16_t* const (&fields)[N])
{
    // A failure at field i leaves fields 0 to i-1 with their new values, and the rest as they
    // were. Values are cut to 16 bits: 65537 is stored as 1.
    for (size_t i = 0; i < N; ++i) {
        long v = 0;
        if (!ReadNumber(e, names[i], &v))
            return false;
        *fields[i] = static_cast<int16_t>(v);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------- CAlarmLinkItem

CAlarmLinkItem::CAlarmLinkItem(uint16_t type) : m_type(type), m_cursor(0) {}

CAlarmLinkItem::~CAlarmLinkItem() = default;

// Linear search in list order, so among policies with the same device and channel the first one
// added is found. The channel is cut to 16 bits as in the stored policies; otherwise 65537 would
// miss a policy that was read from the file as 1.
std::vector<CAlarmPolicy>::const_iterator CAlarmLinkItem::Match(uint32_t devId, int channel) const
{
    const int16_t ch = static_cast<int16_t>(channel);
    for (auto it = m_policies.begin(); it != m_policies.end(); ++it)
        if (it->DevID == devId && it->Channel == ch)
            return it;
    return m_policies.end();
}

bool CAlarmLinkItem::HasPolicy(uint32_t devId, int channel) const
{
    return Match(devId, channel) != m_policies.end();
}

// Returns 0 when found and -1 when not. A null out only asks whether the policy exists; on -1, out
// is left untouched.
int CAlarmLinkItem::FindPolicy(uint32_t devId, int channel, CAlarmPolicy* out) const
{
    auto it = Match(devId, channel);
    if (it == m_policies.end())
        return -1;
    if (out)
        *out = *it;
    return 0;
}

// Replaces the whole entry, including its DevID and Channel, so the policy may afterwards be found
// under another pair than the one passed in.
int CAlarmLinkItem::UpdatePolicy(uint32_t devId, int channel, const CAlarmPolicy& policy)
{
    auto it = Match(devId, channel);
    if (it == m_policies.end())
        return -1;
    // Match gives a const iterator; its distance from the start is used to reach the writable
    // element.
    m_policies[static_cast<size_t>(it - m_policies.begin())] = policy;
    return 0;
}

int CAlarmLinkItem::RemovePolicy(uint32_t devId, int channel)
{
    auto it = Match(devId, channel);
    if (it == m_policies.end())
        return -1;
    const size_t index = static_cast<size_t>(it - m_policies.begin());
    // Taken before the erase, because the size it compares with shrinks. With 3 policies and the
    // cursor at 3, a removal must leave it at 2, the new end. With 4 policies and the cursor at 2,
    // removing index 0 moves it to 1, where the same policy now sits.
    const bool atEnd = m_cursor >= m_policies.size();
    m_policies.erase(m_policies.begin() + static_cast<std::ptrdiff_t>(index));
    // The cursor keeps its policy, or the end.
    if (atEnd)
        m_cursor = m_policies.size();
    else if (index < m_cursor)
        --m_cursor;
    return 0;
}

void CAlarmLinkItem::ClearPolicies()
{
    m_policies.clear();
    // In an empty list 0 is also the end, so a policy added next pushes the cursor past itself,
    // and NextPolicy gives -1 until FirstPolicy is called.
    m_cursor = 0;
}

// Tells whether a policy of another device or channel in this item holds the window. The pair's
// own policy does not count, so it can keep its window when it is edited.
bool CAlarmLinkItem::IsWindowUsed(uint32_t devId, int channel, int window) const
{
    const int16_t ch = static_cast<int16_t>(channel);
    const int16_t wnd = static_cast<int16_t>(window);
    for (const CAlarmPolicy& p : m_policies)
        if (p.window == wnd && (p.DevID != devId || p.Channel != ch))
            return true;
    return false;
}

// Works as IsWindowUsed does, but the decoder and its output must both match within one policy:
// output 2 of decoder 5 does not clash with output 2 of decoder 6.
bool CAlarmLinkItem::IsDecoderOutputUsed(uint32_t devId, int channel, uint32_t decoder, int output) const
{
    const int16_t ch = static_cast<int16_t>(channel);
    const int16_t out = static_cast<int16_t>(output);
    for (const CAlarmPolicy& p : m_policies)
        if (p.Decoder == decoder && p.DecoderChanner == out && (p.DevID != devId || p.Channel != ch))
            return true;
    return false;
}

int CAlarmLinkItem::AddPolicy(const CAlarmPolicy& policy)
{
    m_policies.push_back(policy);
    // The size has already grown by one here, so size() - 1 is the old end. With 2 policies and
    // the cursor at 2, the push makes 3 and the cursor moves to 3; a cursor at 0 or 1 stays.
    if (m_cursor == m_policies.size() - 1)
        m_cursor = m_policies.size(); // a cursor at the end stays there
    return 0;
}

// Rewinds the cursor even when the list is empty or out is null.
int CAlarmLinkItem::FirstPolicy(CAlarmPolicy* out)
{
    m_cursor = 0;
    if (m_policies.empty())
        return -1;
    if (out)
        *out = m_policies[0];
    return 0;
}

// Steps first and then reads, so the policy FirstPolicy gave is not repeated. With 2 policies the
// cursor goes from 0 to 1 (returned), then to 2 (-1), and further calls stop at the first check
// without moving it.
int CAlarmLinkItem::NextPolicy(CAlarmPolicy* out)
{
    if (m_cursor >= m_policies.size())
        return -1;
    ++m_cursor;
    if (m_cursor >= m_policies.size())
        return -1;
    if (out)
        *out = m_policies[m_cursor];
    return 0;
}

// Takes over the type, the six numbers and the policies, but not the other's cursor: it is put at
// the end, so a walk over the copy has to begin with FirstPolicy. Copying onto itself changes
// nothing, the cursor included.
int CAlarmLinkItem::CopyFrom(const CAlarmLinkItem* other)
{
    if (!other)
        return -1;
    if (other == this)
        return 0;
    m_type = other->m_type;
    Emap = other->Emap;
    Capture = other->Capture;
    Sound = other->Sound;
    AlarmRecord = other->AlarmRecord;
    TimeBefore = other->TimeBefore;
    TimeAfter = other->TimeAfter;
    m_policies = other->m_policies;
    m_cursor = m_policies.size();
    return 0;
}

CAlarmLinkItem* CAlarmLinkItem::Clone() const
{
    std::unique_ptr<CAlarmLinkItem> copy(new CAlarmLinkItem(m_type));
    if (copy->CopyFrom(this) != 0)
        return nullptr;
    // Ownership passes to the caller; until here the smart pointer frees the copy if copying
    // throws.
    return copy.release();
}

// ------------------------------------------------------------ CAlarmDevice

CAlarmDevice::CAlarmDevice(uint32_t devId, int16_t channel, int16_t channelType)
    : m_devId(devId), m_channel(channel), m_channelType(channelType)
{
}

CAlarmDevice::~CAlarmDevice() = default;

CAlarmLinkItem* CAlarmDevice::FindLinkItem(uint16_t alarmType) const
{
    auto it = m_items.find(alarmType);
    return it == m_items.end() ? nullptr : it->second.get();
}

// Starts with a fresh item even when the type already has one; the old item is deleted with its
// policies, and pointers to it become invalid.
CAlarmLinkItem* CAlarmDevice::AddLinkItem(uint16_t alarmType)
{
    auto& slot = m_items[alarmType];
    slot.reset(new CAlarmLinkItem(alarmType));
    return slot.get();
}

void CAlarmDevice::ClearLinkItems()
{
    m_items.clear();
}

// Deep copy: each item is cloned, so the two devices share nothing. The items held before are
// deleted first. The channel type stays as it was, which is why Clone passes it to the
// constructor.
int CAlarmDevice::CopyFrom(const CAlarmDevice* other)
{
    if (!other)
        return -1;
    if (other == this)
        return 0;
    m_items.clear();
    m_devId = other->m_devId;
    m_channel = other->m_channel;
    for (const auto& entry : other->m_items) {
        std::unique_ptr<CAlarmLinkItem> copy(entry.second->Clone());
        if (copy) {
            const uint16_t type = copy->Type();
            m_items[type] = std::move(copy);
        }
    }
    return 0;
}

CAlarmDevice* CAlarmDevice::Clone() const
{
    std::unique_ptr<CAlarmDevice> copy(new CAlarmDevice(m_devId, m_channel, m_channelType));
    if (copy->CopyFrom(this) != 0)
        return nullptr;
    return copy.release();
}

// -------------------------------------------------------- CAlarmLinkConfig

CAlarmLinkConfig::CAlarmLinkConfig() = default;
CAlarmLinkConfig::~CAlarmLinkConfig() = default;

// Joins the three numbers with colons, so device 12, channel 3, type 1 gives "12:3:1". The
// separators keep 1 and 23 apart from 12 and 3.
std::string CAlarmLinkConfig::SourceKey(uint32_t devId, int channel, int channelType)
{
    return std::to_string(devId) + ':' + std::to_string(channel) + ':' + std::to_string(channelType);
}

bool CAlarmLinkConfig::HasDevice(uint32_t devId, int channel, int channelType) const
{
    return FindDevice(devId, channel, channelType) != nullptr;
}

CAlarmDevice* CAlarmLinkConfig::FindDevice(uint32_t devId, int channel, int channelType) const
{
    // Cut to 16 bits just as CreateDevice does before it builds the key; with the full int,
    // channel 65537 would be stored under 1 and never found again.
    auto it = m_sources.find(SourceKey(devId, static_cast<int16_t>(channel), static_cast<int16_t>(channelType)));
    return it == m_sources.end() ? nullptr : it->second.get();
}

// An existing source with the same key is deleted and replaced by an empty one. When a file lists
// a source twice, the later element therefore wins whole, without merging.
CAlarmDevice* CAlarmLinkConfig::CreateDevice(uint32_t devId, int channel, int channelType)
{
    const int16_t ch = static_cast<int16_t>(channel);
    const int16_t type = static_cast<int16_t>(channelType);
    auto& slot = m_sources[SourceKey(devId, ch, type)];
    slot.reset(new CAlarmDevice(devId, ch, type));
    return slot.get();
}

// Takes ownership of the source, which must come from new. A different source under the same key
// is deleted; null is ignored.
void CAlarmLinkConfig::AddDevice(CAlarmDevice* source)
{
    if (!source)
        return;
    std::unique_ptr<CAlarmDevice> owned(source);
    auto& slot = m_sources[SourceKey(source->DevID(), source->Channel(), source->ChannelType())];
    // Adding a pointer that already sits in its slot must not hand it over again: two owners of
    // one object would delete it twice.
    if (slot.get() != source)
        slot = std::move(owned);
    else
        owned.release(); // already stored under its key
}

// Deletes the source. The walk survives this, since its cursor is a key and not an iterator: the
// sources may be removed one by one between FirstDevice and NextDevice.
int CAlarmLinkConfig::RemoveDevice(uint32_t devId, int channel, int channelType)
{
    auto it = m_sources.find(SourceKey(devId, static_cast<int16_t>(channel), static_cast<int16_t>(channelType)));
    if (it == m_sources.end())
        return -1;
    m_sources.erase(it);
    return 0;
}

CAlarmDevice* CAlarmLinkConfig::FirstDevice()
{
    // Set before the empty check, so that after a null result NextDevice also gives null instead
    // of searching from an old key.
    m_cursorAtEnd = true;
    if (m_sources.empty())
        return nullptr;
    auto it = m_sources.begin();
    m_cursorKey = it->first;
    m_cursorAtEnd = false;
    return it->second.get();
}

CAlarmDevice* CAlarmLinkConfig::NextDevice()
{
    if (m_cursorAtEnd)
        return nullptr;
    // The key returned last may be gone by now: the next one after it.
    auto it = m_sources.upper_bound(m_cursorKey);
    if (it == m_sources.end()) {
        m_cursorAtEnd = true;
        return nullptr;
    }
    m_cursorKey = it->first;
    return it->second.get();
}

void CAlarmLinkConfig::ClearDevices()
{
    m_sources.clear();
    // Without this, NextDevice would go on from the old key among sources added after the
    // clearing.
    m_cursorAtEnd = true;
}

CAlarmTypeSetting* CAlarmLinkConfig::AddTypeSetting(int16_t alarmType)
{
    auto& slot = m_typeSettings[alarmType];
    slot.reset(new CAlarmTypeSetting(alarmType));
    return slot.get();
}

CAlarmTypeSetting* CAlarmLinkConfig::FindTypeSetting(int16_t alarmType) const
{
    auto it = m_typeSettings.find(alarmType);
    return it == m_typeSettings.end() ? nullptr : it->second.get();
}

void CAlarmLinkConfig::ClearTypeSettings()
{
    m_typeSettings.clear();
}

// Replaces the sources and type settings by deep copies. The document last read is not taken over,
// so a later Save still compares with, and builds on, this object's own one.
int CAlarmLinkConfig::CopyFrom(const CAlarmLinkConfig* other)
{
    if (!other)
        return -1;
    if (other == this)
        return 0;
    ClearDevices();
    ClearTypeSettings();
    for (const auto& entry : other->m_sources) {
        CAlarmDevice* copy = entry.second->Clone();
        if (copy)
            AddDevice(copy);
    }
    for (const auto& entry : other->m_typeSettings)
        *AddTypeSetting(entry.first) = *entry.second;
    return 0;
}

// Also drops the document read, so the next Save builds a new file content and carries over
// nothing from the old one.
void CAlarmLinkConfig::Clear()
{
    ClearDevices();
    ClearTypeSettings();
    m_document.reset();
}

// Replaces the sources, but does not clear the type settings first: those the file does not name
// keep their values. When nothing at all could be parsed, sources, settings and document stay as
// they were.
int CAlarmLinkConfig::Load(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    m_taken = DamagedFiles::TakenBack();
    // Where the file breaks off, the alarm sources that ended before and the
    // type settings are read; a source cut inside goes whole.
    static const XmlHelpers::Containers kContainers = {"AlarmLink", "AlarmSet"};
    std::unique_ptr<TiXmlDocument> doc(new TiXmlDocument);
    XmlHelpers::ParseNote note;
    if (!XmlHelpers::LoadDocument(*doc, path, kContainers, &note)) {
        // The file broke off but a part was parsed: that part is used and becomes the base for
        // Save, yet the result is still XML_FILE_ERROR.
        if (note.partial) {
            ClearDevices();
            ReadXml(*doc);
            m_document = std::move(doc);
        }
        // A file that does not exist is not a damaged one, so no counts are noted for it.
        if (XmlHelpers::FileExists(path)) {
            m_taken.Add(DamagedFiles::Kind::AlarmSource, int(m_sources.size()));
            m_taken.Add(DamagedFiles::Kind::AlarmSetting, int(m_typeSettings.size()));
        }
        m_guard.NoteLoad(path, XML_FILE_ERROR);
        return XML_FILE_ERROR;
    }
    ClearDevices();
    const int result = ReadXml(*doc);
    // Kept even when ReadXml stopped at an error, so Save has the file's other contents at hand.
    m_document = std::move(doc);
    m_guard.NoteLoad(path, result);
    return result;
}

// Adds to what is held; clearing is up to the caller. It stops at the first missing number and
// keeps what was read so far, including the source it was in. As the settings are read after the
// sources, such a stop among the sources leaves the settings unread.
int CAlarmLinkConfig::ReadXml(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("AlarmLink");
    if (!root)
        return XML_NO_ROOT;
    for (const TiXmlElement* d = root->FirstChildElement("AlarmDevice"); d; d = d->NextSiblingElement("AlarmDevice")) {
        long devId = 0, channel = 0, channelType = 0;
        if (!ReadNumber(d, "DevID", &devId) || !ReadNumber(d, "Channel", &channel)
            || !ReadNumber(d, "ChannelType", &channelType))
            return XML_MISSING_NUMBER;
        // The casts bring the numbers to the stored widths: a DevID written as -1 becomes
        // 4294967295.
        CAlarmDevice* source = CreateDevice(static_cast<uint32_t>(devId), static_cast<int>(channel),
                                            static_cast<int>(channelType));
        for (const auto& n : kItemNames) {
            const TiXmlElement* e = d->FirstChildElement(n.name);
            // A missing element creates no item, and WriteSources then writes none, so "no item"
            // stays distinct from an item full of zeros.
            if (!e)
                continue;
            CAlarmLinkItem* item = source->AddLinkItem(n.type);
            // Must stay in the same order as names below, since ReadShorts pairs the two by index.
            int16_t* const fields[] = {&item->AlarmRecord, &item->TimeBefore, &item->TimeAfter,
                                       &item->Emap, &item->Capture, &item->Sound};
            static const char* const names[] = {"AlarmRecord", "TimeBefore", "TimeAfter", "Emap", "Capture", "Sound"};
            if (!ReadShorts(e, names, fields))
                return XML_MISSING_NUMBER;
            for (const TiXmlElement* p = e->FirstChildElement("Policy"); p; p = p->NextSiblingElement("Policy")) {
                long v[7] = {};
                // The order fixes the indexes used below, so v[3] is stayTime. It need not match
                // the order in which WriteSources sets the attributes, because reading goes by
                // name.
                const char* pn[] = {"DevID", "Channel", "window", "stayTime", "Prepoint", "Decoder", "DecoderChanner"};
                for (int i = 0; i < 7; ++i)
                    if (!ReadNumber(p, pn[i], &v[i]))
                        return XML_MISSING_NUMBER;
                CAlarmPolicy policy;
                policy.DevID = static_cast<uint32_t>(v[0]);
                policy.Channel = static_cast<int16_t>(v[1]);
                policy.window = static_cast<int16_t>(v[2]);
                policy.stayTime = static_cast<int32_t>(v[3]);
                policy.Prepoint = static_cast<int16_t>(v[4]);
                policy.Decoder = static_cast<uint32_t>(v[5]);
                policy.DecoderChanner = static_cast<int16_t>(v[6]);
                item->AddPolicy(policy);
            }
        }
    }

    const TiXmlElement* set = root->FirstChildElement("AlarmSet");
    // The block is optional; without it the settings held stay as they are.
    if (!set)
        return XML_OK;
    for (const auto& n : kItemNames) {
        const TiXmlElement* e = set->FirstChildElement(n.name);
        if (!e)
            continue;
        CAlarmTypeSetting* setting = AddTypeSetting(static_cast<int16_t>(n.type));
        int16_t* const fields[] = {&setting->Enable, &setting->Sound, &setting->Capture};
        static const char* const names[] = {"Enable", "Sound", "Capture"};
        if (!ReadShorts(e, names, fields))
            return XML_MISSING_NUMBER;
        // Unlike the three numbers, the path may be missing without an error.
        if (const char* path = e->Attribute("SoundPath"))
            XmlHelpers::CopyText(setting->SoundPath, path);
    }
    return XML_OK;
}

namespace {

// Goes through text because TinyXML's own number overload takes an int, which may be narrower than
// long.
void SetNumber(TiXmlElement* e, const char* name, long value)
{
    e->SetAttribute(name, std::to_string(value).c_str());
}

} // namespace

// Appends one "AlarmDevice" element per source, in the form ReadXml reads.
void CAlarmLinkConfig::WriteSources(TiXmlElement* root) const
{
    // The order is fixed by the map and by kItemNames, not by the order of the edits, so equal
    // contents print equal text; Save relies on that. Items of a type outside kItemNames are not
    // written.
    for (const auto& entry : m_sources) {
        const CAlarmDevice* source = entry.second.get();
        TiXmlElement* d = new TiXmlElement("AlarmDevice");
        SetNumber(d, "DevID", static_cast<long>(source->DevID()));
        SetNumber(d, "Channel", source->Channel());
        SetNumber(d, "ChannelType", source->ChannelType());
        for (const auto& n : kItemNames) {
            const CAlarmLinkItem* item = source->FindLinkItem(n.type);
            if (!item)
                continue;
            TiXmlElement* e = new TiXmlElement(n.name);
            SetNumber(e, "AlarmRecord", item->AlarmRecord);
            SetNumber(e, "TimeBefore", item->TimeBefore);
            SetNumber(e, "TimeAfter", item->TimeAfter);
            SetNumber(e, "Emap", item->Emap);
            SetNumber(e, "Capture", item->Capture);
            SetNumber(e, "Sound", item->Sound);
            for (const CAlarmPolicy& policy : item->Policies()) {
                TiXmlElement* p = new TiXmlElement("Policy");
                SetNumber(p, "DevID", static_cast<long>(policy.DevID));
                SetNumber(p, "Channel", policy.Channel);
                SetNumber(p, "window", policy.window);
                SetNumber(p, "Prepoint", policy.Prepoint);
                SetNumber(p, "stayTime", policy.stayTime);
                SetNumber(p, "Decoder", static_cast<long>(policy.Decoder));
                SetNumber(p, "DecoderChanner", policy.DecoderChanner);
                // LinkEndChild passes ownership to the parent, so none of the elements made here
                // is deleted by hand.
                e->LinkEndChild(p);
            }
            d->LinkEndChild(e);
        }
        root->LinkEndChild(d);
    }
}

// The "AlarmSet" block of the type settings held, in the form ReadXml reads.
TiXmlElement* CAlarmLinkConfig::NewAlarmSet() const
{
    // The caller owns the result. With no settings held it is an empty element, not null.
    TiXmlElement* set = new TiXmlElement("AlarmSet");
    for (const auto& n : kItemNames) {
        const CAlarmTypeSetting* setting = FindTypeSetting(static_cast<int16_t>(n.type));
        if (!setting)
            continue;
        TiXmlElement* e = new TiXmlElement(n.name);
        SetNumber(e, "Enable", setting->Enable);
        SetNumber(e, "Sound", setting->Sound);
        SetNumber(e, "Capture", setting->Capture);
        e->SetAttribute("SoundPath", setting->SoundPath);
        set->LinkEndChild(e);
    }
    return set;
}

namespace {

std::string PrintedText(const TiXmlElement& element)
{
    TiXmlPrinter printer;
    element.Accept(&printer);
    return printer.CStr();
}

} // namespace

// The sources and the type settings, each in one canonical text, to tell
// whether they still are what the document read holds.
std::string CAlarmLinkConfig::SourcesText() const
{
    TiXmlElement root("AlarmLink");
    WriteSources(&root);
    return PrintedText(root);
}

std::string CAlarmLinkConfig::TypeSettingsText() const
{
    std::unique_ptr<TiXmlElement> set(NewAlarmSet());
    return PrintedText(*set);
}

int CAlarmLinkConfig::Save(const char* path)
{
    if (!path || !*path)
        return XML_NO_PATH;
    const TiXmlElement* readRoot = m_document ? m_document->FirstChildElement("AlarmLink") : nullptr;
    bool keepSources = false;
    bool keepSet = false;
    // The held objects are compared with a new reading of the document, not with its raw text. An
    // attribute "07" reads as 7, so it counts as unchanged and keeps its spelling. Without a
    // document or an AlarmLink root both flags stay false and everything is written.
    if (readRoot) {
        CAlarmLinkConfig asRead;
        asRead.ReadXml(*m_document);
        keepSources = asRead.SourcesText() == SourcesText();
        keepSet = asRead.TypeSettingsText() == TypeSettingsText();
    }
    if (keepSources && keepSet) // unchanged: the document as read, with all it holds
        return m_guard.Save(*m_document, path) ? XML_OK : XML_FILE_ERROR;

    // What changed is written anew; the read document's other contents stay.
    std::unique_ptr<TiXmlDocument> doc;
    TiXmlElement* root = nullptr;
    if (readRoot) {
        // Edits go to a deep copy, so a failed save leaves m_document as it was for the next try.
        doc.reset(new TiXmlDocument(*m_document));
        root = doc->FirstChildElement("AlarmLink");
        if (!keepSources) {
            // RemoveChild deletes the element, so the loop asks for the first one again instead of
            // stepping on from a freed node. The new sources then go behind whatever children
            // remain.
            while (TiXmlElement* old = root->FirstChildElement("AlarmDevice"))
                root->RemoveChild(old);
            WriteSources(root);
        }
        if (!keepSet) {
            std::unique_ptr<TiXmlElement> set(NewAlarmSet());
            if (TiXmlElement* old = root->FirstChildElement("AlarmSet")) {
                // ReplaceChild and InsertBeforeChild put in a copy, so set still owns the original
                // and frees it; LinkEndChild takes the element itself, hence the release there.
                root->ReplaceChild(old, *set);
            } else if (TiXmlNode* first = root->FirstChild()) {
                root->InsertBeforeChild(first, *set);
            } else {
                root->LinkEndChild(set.release());
            }
        }
    } else {
        doc.reset(new TiXmlDocument);
        doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
        root = new TiXmlElement("AlarmLink");
        // The settings go ahead of the sources, so a file that breaks off among the sources still
        // holds them.
        root->LinkEndChild(NewAlarmSet());
        WriteSources(root);
        doc->LinkEndChild(root);
    }
    if (!m_guard.Save(*doc, path))
        return XML_FILE_ERROR;
    // Only after a successful write does the new document become the base that the next Save
    // compares with.
    m_document = std::move(doc);
    return XML_OK;
}
