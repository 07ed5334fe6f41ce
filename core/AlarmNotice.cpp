/*
 * Keeps two id-keyed tables under separate mutexes, so work on linkages does not wait for work on
 * notices. A parked linkage leaves by its id or by a clear. A notice record goes round: taken from
 * the free list or newly allocated, registered under a fresh id, changed through that id, then
 * closed back onto the free list. Callers get ids and copies, not pointers to the records.
 */
#include "core/AlarmNotice.h"

CAlarmNoticeTable::CAlarmNoticeTable() = default;

CAlarmNoticeTable::~CAlarmNoticeTable()
{
    ClearPendingLinkages();
}

int CAlarmNoticeTable::AddPendingLinkage(PendingLinkage& entry)
{
    const int id = m_linkIds.fetch_add(1) + 1;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // Set before the copy, so the parked entry carries its own id. Both copies share one link
    // item.
    entry.id = id;
    m_linkages[id] = entry;
    return id;
}

int CAlarmNoticeTable::TakePendingLinkage(int id, PendingLinkage& entry)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    auto it = m_linkages.find(id);
    if (it == m_linkages.end())
        return -1;
    entry = std::move(it->second);
    m_linkages.erase(it);
    return 0;
}

void CAlarmNoticeTable::ClearPendingLinkages()
{
    std::map<int, PendingLinkage> dropped;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        dropped.swap(m_linkages);
    }
    // Link items are freed outside the lock.
}

int CAlarmNoticeTable::PendingLinkageCount() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return int(m_linkages.size());
}

AlarmNotice* CAlarmNoticeTable::TakeRecordLocked()
{
    AlarmNotice* record;
    if (!m_freeNotices.empty()) {
        record = m_freeNotices.front();
        m_freeNotices.pop_front();
    } else {
        // Growing the vector moves the owning pointers, not the records, so raw pointers in the
        // table and the free list stay valid.
        m_allNotices.push_back(std::make_unique<AlarmNotice>());
        record = m_allNotices.back().get();
    }
    // A record closed as notice 3 may come back as notice 8; a lookup of 3 then finds nothing.
    record->id = m_noticeIds.fetch_add(1) + 1;
    m_notices[record->id] = record;
    return record;
}

AlarmNotice CAlarmNoticeTable::NewAlarmNotice()
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    return *TakeRecordLocked();
}

int CAlarmNoticeTable::PostAlarmNotice(int device, int channel, int alarmType, int64_t time, bool alarm)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    AlarmNotice* record = TakeRecordLocked();
    record->device = device;
    // Eight bits are kept: 300 would be stored as 44.
    record->channel = static_cast<uint8_t>(channel);
    record->alarmType = static_cast<uint8_t>(alarmType);
    record->handled = 0;
    record->time = time;
    if (alarm)
        record->active = 1;
    return record->id;
}

bool CAlarmNoticeTable::UpdateAlarmNotice(const AlarmNotice& notice)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    auto it = m_notices.find(notice.id);
    if (it == m_notices.end())
        return false;
    *it->second = notice;
    return true;
}

bool CAlarmNoticeTable::FindAlarmNotice(int id, AlarmNotice& notice) const
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    auto it = m_notices.find(id);
    if (it == m_notices.end())
        return false;
    notice = *it->second;
    return true;
}

bool CAlarmNoticeTable::AcknowledgeAlarmNotice(int id)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    auto it = m_notices.find(id);
    if (it == m_notices.end())
        return false;
    it->second->handled = 1;
    return true;
}

void CAlarmNoticeTable::CloseAlarmNotice(int id)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    auto it = m_notices.find(id);
    if (it == m_notices.end())
        return;
    it->second->handled = 1;
    // Appended here and taken from the front, so the record closed longest ago is reused first.
    // The pointer is read from the table entry, so this precedes the erase.
    m_freeNotices.push_back(it->second);
    m_notices.erase(it);
}

int CAlarmNoticeTable::OpenNoticeCount() const
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    // Each allocated record is either open or free, so at one moment open plus free equals
    // allocated.
    return int(m_notices.size());
}

int CAlarmNoticeTable::FreeNoticeCount() const
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    return int(m_freeNotices.size());
}

int CAlarmNoticeTable::AllocatedNoticeCount() const
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    return int(m_allNotices.size());
}
