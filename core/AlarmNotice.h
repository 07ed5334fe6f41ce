#pragma once
// Pending alarm linkages and alarm notices: two small tables that carry alarm
// data from the thread that produces it to the UI code that acts on it, so
// that only a small id travels in a message or a queued signal.
//
// Both tables are safe from any thread. Notice records are recycled, but a
// recycled record is registered under a new id: an id that was closed never
// names another notice, so a late click on an old row misses.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CAlarmLinkItem;

// An alarm that triggers linked actions, parked until the UI takes it.
struct PendingLinkage {
    int id = 0;
    int device = 0;
    int channel = 0;
    int alarmType = 0;
    // The private copy of the matching alarm-link rule; the taker owns it
    // (the item is freed when the last holder lets it go).
    std::shared_ptr<CAlarmLinkItem> linkItem;
};

// One alarm or operation-log notice shown by the notice dialog and bar.
struct AlarmNotice {
    int id = 0;
    int device = 0;
    uint8_t channel = 0;
    uint8_t alarmType = 0;   // AlarmType; 10 for an operation-log notice
    uint8_t active = 0;
    uint8_t handled = 0;     // 0 new, 1 acknowledged or closed
    int64_t time = 0;        // seconds since 1970
};

constexpr uint8_t kOperationLogNoticeType = 10;

class CAlarmNoticeTable
{
public:
    CAlarmNoticeTable();
    ~CAlarmNoticeTable();
    CAlarmNoticeTable(const CAlarmNoticeTable&) = delete;
    CAlarmNoticeTable& operator=(const CAlarmNoticeTable&) = delete;

    // --- pending linkages -------------------------------------------------
    // Stores a copy under a new id (also written into `entry`); returns it.
    int AddPendingLinkage(PendingLinkage& entry);
    // 0 with the entry moved out and removed; -1 for an unknown id.
    int TakePendingLinkage(int id, PendingLinkage& entry);
    // Drops every parked entry and its link item.
    void ClearPendingLinkages();
    int PendingLinkageCount() const;

    // --- notices ----------------------------------------------------------
    // Takes the oldest closed record (it keeps its old contents) or a new
    // zero-filled one, registers it under a new id and returns a copy.
    AlarmNotice NewAlarmNotice();
    // Takes a record as above and fills it from the notice event in the same
    // step: device, channel, type, handled 0, time, and active 1 for an alarm
    // (an operation-log notice leaves it as it was). Returns the id.
    int PostAlarmNotice(int device, int channel, int alarmType, int64_t time, bool alarm);
    // Writes the fields of a registered notice (by its id); false when the id
    // is not registered.
    bool UpdateAlarmNotice(const AlarmNotice& notice);
    // Copies the registered notice out; false (output unchanged) for an
    // unknown or closed id.
    bool FindAlarmNotice(int id, AlarmNotice& notice) const;
    // The operator clicked its row: handled = 1; false for an unknown id.
    bool AcknowledgeAlarmNotice(int id);
    // handled = 1, unregistered, appended to the free list; an unknown id
    // does nothing.
    void CloseAlarmNotice(int id);

    int OpenNoticeCount() const;
    int FreeNoticeCount() const;
    int AllocatedNoticeCount() const;

private:
    AlarmNotice* TakeRecordLocked();

    // Linkages
    mutable std::mutex m_linkMutex;
    std::map<int, PendingLinkage> m_linkages;
    std::atomic<int> m_linkIds{0};      // first id 1

    // Notices: table and free list under one lock.
    mutable std::mutex m_noticeMutex;
    std::map<int, AlarmNotice*> m_notices;
    std::list<AlarmNotice*> m_freeNotices;
    std::vector<std::unique_ptr<AlarmNotice>> m_allNotices;   // owner of every record
    std::atomic<int> m_noticeIds{0};    // first id 1
};
