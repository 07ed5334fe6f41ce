#pragma once
// The tour plans of a user ("MonitorScheme.xml"): tasks that say, for each of
// up to 64 video windows, which channels the window shows in turn, and
// projects that list tasks with their start and end times.

#include "core/DamagedFiles.h"
#include "core/XmlHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

#define MONITOR_MAX_WINDOWS 64

// One channel of a task window.
class XMLChannel
{
public:
    XMLChannel();
    XMLChannel(int id, int no, int subStream, int timeSpan, int presetPos);
    virtual ~XMLChannel();
    XMLChannel* Clone() const;

    int32_t id;        // device id
    int32_t no;        // channel number, from 0
    int32_t subStream; // stream choice
    int32_t timeSpan;  // seconds the tour stays on the channel
    int32_t presetPos; // preset position
};

// One window of a task: its channels in tour order.
class XMLWindow
{
public:
    explicit XMLWindow(int wndNo);
    virtual ~XMLWindow();

    int GetWndNo() const { return m_wndNo; }
    XMLChannel* AddChannel(int id, int no, int subStream, int timeSpan, int presetPos);
    // Removes the channel with that device id and channel number: 0, or -1.
    int RemoveChannel(int id, int no);
    void Clear();
    XMLChannel* FirstChannel();
    XMLChannel* NextChannel();
    // The tour step: with advance, the channel after the tour cursor, wrapping
    // to the first; without advance, the first. Null for an empty window.
    XMLChannel* NextTourChannel(bool advance);
    // Puts both cursors at the end of the list.
    void ResetCursors();
    int ChannelCount() const { return static_cast<int>(m_channels.size()); }
    // The channel at a list position, without moving any cursor.
    XMLChannel* ChannelAt(int i) const { return i >= 0 && i < ChannelCount() ? m_channels[i] : nullptr; }
    XMLWindow* Clone() const;

private:
    XMLWindow(const XMLWindow&) = delete;
    XMLWindow& operator=(const XMLWindow&) = delete;

    int m_wndNo;
    std::vector<XMLChannel*> m_channels;
    int m_enumCursor; // index of the current entry, or one of the marks of ListCursor.h
    int m_tourCursor;
};

// A tour task: up to 64 window slots, each empty or holding one window.
class XMLTask
{
public:
    XMLTask(int id, const char* name, int windowCount);
    virtual ~XMLTask();

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    const char* GetName() const { return m_name; }
    void SetName(const char* name);
    int GetWindowCount() const { return m_windowCount; }
    XMLWindow* GetWindow(int index) const;
    int SetWindowCount(int count);
    int CreateWindows(int count);
    int CopyFrom(const XMLTask* other);
    XMLTask* Clone() const;

private:
    XMLTask(const XMLTask&) = delete;
    XMLTask& operator=(const XMLTask&) = delete;
    void DeleteWindows();

    char m_name[64];
    int32_t m_windowCount;
    int32_t m_id;
    XMLWindow* m_windows[MONITOR_MAX_WINDOWS];
};

// One entry of a project: a task with its begin and end time.
class XMLItemTask
{
public:
    XMLItemTask();
    XMLItemTask(int taskId, uint32_t beginTime, uint32_t endTime);
    virtual ~XMLItemTask();
    XMLItemTask* Clone() const;

    int32_t taskId;
    uint32_t beginTime;
    uint32_t endTime;
};

class XMLProject
{
public:
    explicit XMLProject(const char* name);
    virtual ~XMLProject();

    const char* GetName() const { return m_name; }
    XMLItemTask* AddItem(int taskId, uint32_t beginTime, uint32_t endTime);
    // Deletes every entry of that task id; returns how many went.
    int RemoveItemsOfTask(int taskId);
    void Clear();
    XMLItemTask* FirstItem();
    XMLItemTask* NextItem();
    bool ItemExists(int taskId, uint32_t beginTime) const;
    XMLItemTask* FindItem(int taskId, uint32_t beginTime) const;
    int RemoveItem(int taskId, uint32_t beginTime);
    int CopyFrom(const XMLProject* other);
    XMLProject* Clone() const;
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    XMLItemTask* ItemAt(int i) const { return i >= 0 && i < ItemCount() ? m_items[i] : nullptr; }

private:
    XMLProject(const XMLProject&) = delete;
    XMLProject& operator=(const XMLProject&) = delete;

    char m_name[64];
    std::vector<XMLItemTask*> m_items;
    int m_cursor;
};

class XMLMonitorScheme
{
public:
    XMLMonitorScheme();
    virtual ~XMLMonitorScheme();

    // Loads the file: 0, or the first problem. A file that breaks off gives
    // the tours and schedules that stood whole before the damage, with
    // -102 (TakenBack says how many). Tour ids go on above every id the
    // file and its kept copies (".bad", ".bad2" ...) name.
    int Load(const char* path);
    int Save();
    // What the last Load took of a file that did not read whole.
    const DamagedFiles::TakenBack& TakenBack() const { return m_taken; }

    int AddTask(XMLTask* task);
    XMLTask* FindTask(int id) const;
    bool TaskNameExists(const char* name) const;
    int RemoveTask(int id);
    // Removes the task as RemoveTask does and writes the file. When the file
    // cannot take it, the task goes back to its place with its schedule
    // entries, as the file still holds it: Save's result (-1: no such task).
    int RemoveTaskAndSave(int id);
    XMLTask* FirstTask();
    XMLTask* NextTask();

    // Makes a task with the next id and appends it.
    XMLTask* CreateTask(const char* name, int windowCount);
    XMLTask* FindTaskByName(const char* name) const;
    int RemoveTaskByName(const char* name);

    bool ProjectExists(const char* name) const;
    XMLProject* FindProject(const char* name) const;
    XMLProject* AddProject(const char* name);
    int AddProject(XMLProject* project);
    int RemoveProject(const char* name);
    XMLProject* FirstProject();
    XMLProject* NextProject();

    int TaskCount() const { return static_cast<int>(m_tasks.size()); }
    int ProjectCount() const { return static_cast<int>(m_projects.size()); }
    int GetIdCreator() const { return m_idCreator; }
    const char* GetPath() const { return m_path.c_str(); }
    const char* GetLastError() const { return m_lastError; }

private:
    XMLMonitorScheme(const XMLMonitorScheme&) = delete;
    XMLMonitorScheme& operator=(const XMLMonitorScheme&) = delete;

    void ClearTasks();
    void ClearProjects();
    void SetError(const char* text);
    int Read(const TiXmlDocument& doc);
    int MissingAttribute(const char* name);

    std::string m_path;
    std::vector<XMLProject*> m_projects;
    int m_projectCursor;
    std::vector<XMLTask*> m_tasks;
    int m_taskCursor;
    int32_t m_idCreator;
    char m_lastError[1024];
    XmlHelpers::LoadGuard m_guard;
    DamagedFiles::TakenBack m_taken;
};
