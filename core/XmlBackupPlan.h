#pragma once
// The backup (timed recording) plan of a user: "backup.xml" with the plan's
// settings, disks and channels, "backupPeriod.xml" with the recording periods
// of each day of the week, and the drive list model.

#include "core/DamagedFiles.h"
#include "core/XmlHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

class CXmlBackupChannel
{
public:
    CXmlBackupChannel();
    virtual ~CXmlBackupChannel();

    int32_t channeltype;
    int32_t DevID;
    int32_t ChannelNo;
    char Name[36];
};

class CXmlBackupDisk
{
public:
    explicit CXmlBackupDisk(int diskId = 0) : Diskid(diskId) {}
    virtual ~CXmlBackupDisk();

    int32_t Diskid;
};

class CXmlBackUpManager
{
public:
    CXmlBackUpManager();
    virtual ~CXmlBackUpManager();

    // Loads the file: 0, or the first problem. A file that breaks off gives
    // the settings and channels that stood whole before the damage, with
    // -102 (TakenBack says how many).
    int Load(const char* path);
    int Save();
    // Back to the values of a new plan: defaults, no channels, no disks.
    void Reset();
    // What the last Load took of a file that did not read whole.
    const DamagedFiles::TakenBack& TakenBack() const { return m_taken; }

    void ClearChannels();
    CXmlBackupChannel* AddChannel(long devId, int channelNo, const char* name, int channelType);
    CXmlBackupChannel* FirstChannel();
    CXmlBackupChannel* NextChannel();
    bool ChannelExists(long devId, int channelNo) const;

    bool DiskExists(int diskId) const;
    CXmlBackupDisk* AddDisk(int diskId);
    int RemoveDisk(int diskId);
    CXmlBackupDisk* FirstDisk();
    CXmlBackupDisk* NextDisk();

    int GetPacketTime() const { return PacketTime; }
    void SetPacketTime(int v) { PacketTime = v; }
    bool GetCover() const { return Cover; }
    void SetCover(bool v) { Cover = v; }
    int GetLinkpackettime() const { return Linkpackettime; }
    void SetLinkpackettime(int v) { Linkpackettime = v; }
    int GetReservetime() const { return Reservetime; }
    const char* GetName() const { return Name; }
    void SetName(const char* name);
    const char* GetPath() const { return m_path.c_str(); }
    int ChannelCount() const { return static_cast<int>(m_channels.size()); }
    int DiskCount() const { return static_cast<int>(m_disks.size()); }

    int32_t PacketTime;     // recording packing time
    bool Cover;             // overwrite switch
    int32_t Linkpackettime; // alarm recording time
    int32_t Reservetime;    // kept for the backup program
    char Name[256];         // plan name

private:
    CXmlBackUpManager(const CXmlBackUpManager&) = delete;
    CXmlBackUpManager& operator=(const CXmlBackUpManager&) = delete;
    int Read(const TiXmlDocument& doc);
    void ClearDisks();

    std::vector<CXmlBackupChannel*> m_channels;
    int m_channelCursor;
    std::string m_path;
    std::vector<CXmlBackupDisk*> m_disks;
    int m_diskCursor;
    XmlHelpers::LoadGuard m_guard;
    DamagedFiles::TakenBack m_taken;
};

class CXmlBackupPeriod
{
public:
    CXmlBackupPeriod(int index_ = 0, int status = 0, int start = 0, int end = 0)
        : index(index_), Status(status), StartTime(start), EndTime(end) {}
    virtual ~CXmlBackupPeriod();

    int32_t index; // position within the week, not stored in the file
    int32_t Status;
    int32_t StartTime;
    int32_t EndTime;
};

class CXmlBackupWeek
{
public:
    explicit CXmlBackupWeek(int weekNo);
    virtual ~CXmlBackupWeek();

    CXmlBackupPeriod* AddPeriod(int index, int status, int startTime, int endTime);
    CXmlBackupPeriod* FindPeriod(int index) const;
    CXmlBackupPeriod* FirstPeriod();
    CXmlBackupPeriod* NextPeriod();
    int PeriodCount() const { return static_cast<int>(m_periods.size()); }
    CXmlBackupPeriod* PeriodAt(int i) const { return i >= 0 && i < PeriodCount() ? m_periods[i] : nullptr; }

    int32_t WeekNo;

private:
    CXmlBackupWeek(const CXmlBackupWeek&) = delete;
    CXmlBackupWeek& operator=(const CXmlBackupWeek&) = delete;

    std::vector<CXmlBackupPeriod*> m_periods;
    int m_cursor;
};

class CXmlBackupPeriodTimeManager
{
public:
    CXmlBackupPeriodTimeManager();
    virtual ~CXmlBackupPeriodTimeManager();

    // Loads the file: 0, or the first problem. A file that breaks off gives
    // the days whose periods stood whole before the damage, with -102.
    int Load(const char* path);
    int Save();
    void Clear();
    // What the last Load took of a file that did not read whole.
    const DamagedFiles::TakenBack& TakenBack() const { return m_taken; }
    CXmlBackupWeek* AddWeek(int weekNo);
    CXmlBackupWeek* FindWeek(int weekNo) const;
    int WeekCount() const { return static_cast<int>(m_weeks.size()); }
    CXmlBackupWeek* WeekAt(int i) const { return i >= 0 && i < WeekCount() ? m_weeks[i] : nullptr; }
    const char* GetPath() const { return m_path.c_str(); }

private:
    CXmlBackupPeriodTimeManager(const CXmlBackupPeriodTimeManager&) = delete;
    CXmlBackupPeriodTimeManager& operator=(const CXmlBackupPeriodTimeManager&) = delete;
    int Read(const TiXmlDocument& doc);

    std::string m_path;
    std::vector<CXmlBackupWeek*> m_weeks;
    XmlHelpers::LoadGuard m_guard;
    DamagedFiles::TakenBack m_taken;
};

// The list of folders that backups may use ("DrivesInfo").
class CDriveListXml
{
public:
    CDriveListXml();
    virtual ~CDriveListXml();

    int Load(const char* path);
    int Save(const char* path);
    // 0 and the first (next) path, or -1 at the end.
    int FirstPath(std::string& path);
    int NextPath(std::string& path);
    bool PathExists(const std::string& path) const;
    int RemovePath(const std::string& path);
    int AddPath(const std::string& path);
    int PathCount() const { return static_cast<int>(m_paths.size()); }

private:
    std::vector<std::string> m_paths;
    int m_cursor;
    XmlHelpers::LoadGuard m_guard;
};
