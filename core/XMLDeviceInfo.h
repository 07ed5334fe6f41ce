#pragma once
// XMLDeviceInfo: one "data.xml" kept in memory as an XML document and edited in
// place: the group tree, the devices, the members of video groups and the
// next free id. A thread of its own writes the file back about 30 seconds
// after a change, at once when asked to save soon (it is woken), and the
// caller's thread at once on request; stopping the store writes a pending
// change.
//
// Every operation on the document, saving included, holds the one document
// mutex. Saves are atomic: a temporary file in the same folder is written,
// flushed and renamed over the old one. A file that could not be read whole
// is copied aside ("data.xml.bad") before the first save replaces it, unless
// a copy of the same bytes was made when the damage was found. Until the next
// load every save then looks at the file first: a whole catalogue that the
// client did not write was put back by the operator, and stays; the saves of
// this run go beside it ("data.xml.client").
//
// A save the drive cannot take leaves the file as it was and the change
// pending in memory; while the save thread runs it writes it by itself once
// it can. The operator hears of it once when a save first fails, and once
// when the file is written again (SetTell); a close that cannot write the
// change leaves the file as it was and the log says the change is lost. A
// store whose thread does not run (another user's file, saved by the user
// pages) writes nothing later, and its log says the file stays without the
// change.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DamagedFiles.h"
#include "core/DataTypes.h"
#include "core/FileCause.h"

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;
class CMyThread;

class XMLDeviceInfo
{
public:
    // Milliseconds of a steady clock; tests inject their own.
    typedef std::function<qint64()> Clock;

    // How long an unsaved change may wait for the save thread.
    static const qint64 SaveDelayMs = 30000;

    XMLDeviceInfo();
    ~XMLDeviceInfo();

    XMLDeviceInfo(const XMLDeviceInfo&) = delete;
    XMLDeviceInfo& operator=(const XMLDeviceInfo&) = delete;

    // Loads the file into the document: 0; no path: -101; the file is missing
    // or nothing of it stands whole: -102 (the document is then empty);
    // well-formed but without any element of a catalogue: -201 (the document
    // is then empty). A file that breaks off (or breaks from some point on)
    // gives the groups, devices and members that stood whole before the
    // damage: 0, with LoadProblem -102 and TakenBack saying how many.
    // Elements lacking required attributes are kept and counted; elements
    // that are no part of a catalogue are dropped (LoadProblem -201).
    int Load(const QByteArray& path);
    // Writes the whole document over the file: 0; no path or document: -101;
    // write failure: -102 (the change stays pending).
    int Save();
    // As Save, only when a change is pending: 0 when nothing is.
    int SavePending();
    // Marks the document changed and wakes the save thread, which writes
    // the file at once.
    void SaveSoon();
    // Marks the document as changed: it is written with the next save, as
    // after an edit (a file read in part is written back whole).
    void WriteBackWithNextSave();
    void SetFullAttributes(bool full);
    bool FullAttributes() const { return m_full; }
    // Removes every node of the document; nothing is marked changed.
    void Clear();

    int ReadGlobalId(int& id);
    int NextId() const;
    // Ids up to `highest` are in use elsewhere (other stored files name
    // them): ids are handed out above it from now on.
    void KeepIdsAbove(int highest);

    int FirstGroup(ORG_INFO& org);
    int NextGroup(ORG_INFO& org);
    int ChildGroups(int id, std::vector<ORG_INFO>& out, bool recursive);
    // Adds a group element (an ID of 0 is given the next id): 0.
    int AddGroup(ORG_INFO& org);
    // Rewrites the group's element: 0; no element: -1.
    int UpdateGroup(const ORG_INFO& org);
    int RemoveGroup(int id, bool removeSelf);

    int FirstDevice(DEVICE_INFO& dev);
    int NextDevice(DEVICE_INFO& dev);
    // Adds a device element (an ID of 0 is given the next id): 0.
    int AddDevice(DEVICE_INFO& dev);
    // Rewrites the device's element and saves at once: Save's result; no
    // element: -1 (nothing written).
    int UpdateDevice(int id, const DEVICE_INFO& dev);
    int RemoveDevice(int id);
    bool AddressExists(const char* address, int port);
    bool MacExists(const char* mac);
    bool DevNameExists(const char* name);
    int FindDeviceByAddress(const char* address, DEVICE_INFO& dev);

    int FirstVideoChannel(Video_Channel& vc);
    int NextVideoChannel(Video_Channel& vc);
    bool VideoChannelExists(uint32_t deviceId, uint32_t groupId, uint32_t channel);
    int AddVideoChannel(const Video_Channel& vc);
    int RemoveVideoChannel(uint32_t deviceId, uint32_t groupId, uint32_t channel);

    // Starts the save thread (once).
    void Start();
    // The save loop run by the save thread.
    void run();
    // Stops the save thread, waits for it (at most the stop wait, 30 s by
    // default) and writes a pending change; true. Returns true at once when
    // the thread never ran. False when the thread is still busy after the
    // wait (a write that hangs): it is left running, nothing is saved, and
    // the owner must keep this object alive (a later Stop may succeed).
    bool Stop();
    void SetStopWait(int ms) { m_stopWaitMs = ms; }

    // What Load found: 0, or the first problem (-102, -201, -401) with the
    // number of elements that could not be read whole.
    int LoadProblem() const { return m_loadProblem; }
    int BadElementCount() const { return m_badElements; }
    // What the last Load took of a file that did not read whole (counted
    // only then).
    DamagedFiles::TakenBack TakenBack() const;
    // Where the broken file was kept, once a save has replaced it.
    QString KeptAsidePath() const;
    // Where the saves of this run go since a whole catalogue was put back in
    // place of the file found damaged (see SaveLocked); empty while they go
    // to the file itself.
    QByteArray BesidePath() const;

    QByteArray Path() const;
    // Names the file that Save writes (a new file: nothing is read).
    void SetPath(const QByteArray& path);
    // True when the document holds any node (a loaded or built file).
    bool HasContent() const;
    bool IsChanged() const { return m_changed; }
    int SaveCount() const { return m_saveCount; }
    // Number of checks the save thread has made.
    int CheckCount() const { return m_checkCount; }

    // Where the operator is told that the file could not be saved (the
    // first failed save of a run of failures: which file, why, and that the
    // change is kept and written once it can be) and that it is written
    // again. Called from the thread that saved, without the document lock;
    // set it before Start. Empty: nothing is told (the log still says it).
    typedef std::function<void(const QString& text)> Tell;
    void SetTell(Tell tell);
    // True while saves fail: the file on the drive holds less than the
    // catalogue in memory.
    bool IsWaitingForRoom() const { return m_waiting; }
    // Wakes the save thread: it checks at once instead of after its second.
    void Kick();
    // Test seam: the clock of the save delay.
    void SetClock(Clock clock);
    // Test seam: the save thread's wait between two checks (1000 ms),
    // from its next wait on.
    void SetCheckInterval(int ms) { m_checkIntervalMs = ms; }

    // Number of times the document was touched without its mutex (0 unless
    // a fault crept in).
    int UnguardedAccessCount() const { return m_unguarded; }

private:
    // Holds the document mutex and notes the holder.
    struct DocLock {
        explicit DocLock(const XMLDeviceInfo& store);
        ~DocLock();
        const XMLDeviceInfo& m_store;
    };
    void CheckLocked() const;
    // The first device element of the administrator's file whose record
    // matches, or null. The caller holds the document lock.
    TiXmlElement* FindFullDevice(const std::function<bool(const DEVICE_INFO&)>& match);
    static void ThreadEntry(void* self);
    bool CheckOnce();
    // Saves under the lock; what the operator is to hear of it goes to
    // *tell (said once the lock is let go). closing: the last save, at the
    // stop; a change it cannot write is lost.
    int SaveLocked(QString* tell = nullptr, bool closing = false);
    void Say(const QString& text);
    QByteArray SaveTargetLocked(const std::string& text);
    bool KeepBrokenFileAside();
    void EnsureDocument();
    void MarkChanged();
    qint64 Now() const;

    TiXmlElement* FindTop(const char* name) const;
    TiXmlElement* FindGroupElement(TiXmlElement* parent, int id) const;
    void CollectDescendants(TiXmlElement* element, std::vector<ORG_INFO>& out, bool recursive) const;
    void CollectReadableDescendants(TiXmlElement* element, std::vector<ORG_INFO>& out) const;
    TiXmlElement* FindDeviceElement(int id) const;
    void RemoveDevicesOfGroupLocked(int id);
    void RemoveElement(TiXmlElement* element);
    void WriteDevice(TiXmlElement* element, const DEVICE_INFO& dev) const;
    void SetGlobalId();
    void ReadCursorDevice(DEVICE_INFO& dev);
    int AllocateId();
    void NoteId(int id);
    int Validate();
    bool DropForeignElements();
    void CountTakenBack();

    mutable std::mutex m_mutex;          // the document, cursors, path, next id
    mutable std::atomic<std::thread::id> m_owner{};
    mutable std::atomic<int> m_unguarded{0};
    TiXmlDocument* m_doc = nullptr;
    QByteArray m_path;
    int m_nextId = 1;
    int m_maxId = 0;                       // highest id an element uses
    TiXmlElement* m_cursor = nullptr;      // devices or video members
    TiXmlElement* m_groupCursor = nullptr;
    std::atomic<bool> m_full{false};
    std::atomic<int> m_loadProblem{0};
    std::atomic<int> m_badElements{0};
    bool m_keepAside = false;
    QString m_keptAs;
    std::string m_loadedDigest;  // the bytes the load read (empty: none could be read)
    bool m_watchPlace = false;   // found damaged at the load: each save looks at the file first
    QByteArray m_besidePath;     // where this run's saves go once the operator put a catalogue back
    DamagedFiles::TakenBack m_taken;

    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_saveSoon{false};
    std::atomic<int> m_saveCount{0};
    std::atomic<int> m_checkCount{0};
    qint64 m_changedSince = 0;

    mutable std::mutex m_clockMutex;
    Clock m_clock;

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_kick = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_threadRuns{false}; // a refused change is kept for the save thread
    std::atomic<bool> m_waiting{false}; // saves fail: the change waits in memory
    FileCause m_waitCause = FileCause::None; // why the last save failed (under the document lock)
    std::mutex m_tellMutex;
    Tell m_tell;
    std::atomic<int> m_stopWaitMs{30000};
    std::atomic<int> m_checkIntervalMs{1000};
    CMyThread* m_thread = nullptr;
};
