/*
 * Keeps a user's tour scheme in memory as a tree of owned raw pointers and moves it to and from
 * XML with TinyXML. The scheme owns tasks and projects, tasks own windows, windows own channels,
 * and projects own items that name a task by id, not by pointer, so removing a task must also
 * sweep the projects. Load empties the tree, remembers the path, fills the tree through Read and
 * then lifts the id counter. Save writes to that remembered path, so Load has to come first.
 * First/Next walks share one cursor per list, kept in step when entries are erased.
 */
#include "core/XmlMonitorScheme.h"

#include "core/ListCursor.h"
#include "core/StoredIds.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <tinyxml.h>

using XmlHelpers::CopyText;

// ---------------------------------------------------------------- XMLChannel

XMLChannel::XMLChannel() : id(0), no(-1), subStream(0), timeSpan(0), presetPos(-1) {}

XMLChannel::XMLChannel(int id_, int no_, int subStream_, int timeSpan_, int presetPos_)
    : id(id_), no(no_), subStream(subStream_), timeSpan(timeSpan_), presetPos(presetPos_)
{
}

XMLChannel::~XMLChannel() = default;

// The copy is a new heap object that belongs to the caller; XMLWindow::Clone hands it straight to
// the list of the new window.
XMLChannel* XMLChannel::Clone() const
{
    return new XMLChannel(id, no, subStream, timeSpan, presetPos);
}

// ----------------------------------------------------------------- XMLWindow

XMLWindow::XMLWindow(int wndNo)
    : m_wndNo(wndNo), m_enumCursor(ListCursor::AtEnd), m_tourCursor(ListCursor::AtEnd)
{
}

XMLWindow::~XMLWindow()
{
    Clear();
}

// The window owns the new channel. The returned pointer stays good only until RemoveChannel, Clear
// or the window's destructor deletes it. Nothing is checked for duplicates, so the same device and
// channel number may stand in the list twice.
XMLChannel* XMLWindow::AddChannel(int id, int no, int subStream, int timeSpan, int presetPos)
{
    XMLChannel* channel = new XMLChannel(id, no, subStream, timeSpan, presetPos);
    m_channels.push_back(channel);
    return channel;
}

int XMLWindow::RemoveChannel(int id, int no)
{
    for (size_t i = 0; i < m_channels.size(); ++i) {
        // Both numbers must match, and the first match ends the search; a channel listed twice
        // needs two calls.
        if (m_channels[i]->id == id && m_channels[i]->no == no) {
            delete m_channels[i];
            m_channels.erase(m_channels.begin() + static_cast<long>(i));
            // Both cursors are indexes into this list, so each must learn which index went. With
            // entries 0 to 2 and a cursor on 2, erasing entry 0 moves the cursor's channel to
            // index 1.
            ListCursor::Erased(m_enumCursor, static_cast<int>(i));
            ListCursor::Erased(m_tourCursor, static_cast<int>(i));
            return 0;
        }
    }
    return -1;
}

void XMLWindow::Clear()
{
    for (XMLChannel* c : m_channels)
        delete c;
    m_channels.clear();
    // An index kept from before would point into a list that is now empty or refilled with other
    // channels.
    ResetCursors();
}

void XMLWindow::ResetCursors()
{
    m_enumCursor = ListCursor::AtEnd;
    m_tourCursor = ListCursor::AtEnd;
}

XMLChannel* XMLWindow::FirstChannel()
{
    return ListCursor::First(m_channels, m_enumCursor);
}

XMLChannel* XMLWindow::NextChannel()
{
    return ListCursor::Next(m_channels, m_enumCursor);
}

XMLChannel* XMLWindow::NextTourChannel(bool advance)
{
    // The empty case has to leave here, because the fallback at the end reads m_channels[0].
    if (m_channels.empty())
        return nullptr;
    // The tour cursor moves only if it holds a real index and has an entry after it. With three
    // channels it steps 0, 1, 2, and then 2 + 1 < 3 fails, so the code below starts again at 0. A
    // negative cursor takes that same way, as does a call without advance.
    if (advance && m_tourCursor >= 0 && m_tourCursor + 1 < static_cast<int>(m_channels.size())) {
        ++m_tourCursor;
        return m_channels[m_tourCursor];
    }
    m_tourCursor = 0;
    return m_channels[0];
}

// Deep copy: each channel is cloned, so either window can be changed or deleted alone. The cursors
// are not carried over; the copy starts with both at AtEnd. The caller owns the result.
XMLWindow* XMLWindow::Clone() const
{
    XMLWindow* copy = new XMLWindow(m_wndNo);
    for (const XMLChannel* c : m_channels)
        copy->m_channels.push_back(c->Clone());
    return copy;
}

// ------------------------------------------------------------------- XMLTask

XMLTask::XMLTask(int id, const char* name, int windowCount)
    : m_windowCount(windowCount < 0 ? 0 : (windowCount > MONITOR_MAX_WINDOWS ? MONITOR_MAX_WINDOWS : windowCount)),
      m_id(id)
{
    // The constructor limits the count to 0..64 but builds no windows: the slots start as null.
    // Code here that wants windows passes 0 and then calls CreateWindows.
    CopyText(m_name, name);
    for (XMLWindow*& w : m_windows)
        w = nullptr;
}

XMLTask::~XMLTask()
{
    DeleteWindows();
}

// Goes over the whole slot array, not just the first m_windowCount slots; deleting a null slot
// does nothing. The slots are set to null so that a later delete, in CopyFrom or the destructor,
// does not free a window twice. The count is left for the caller to set.
void XMLTask::DeleteWindows()
{
    for (XMLWindow*& w : m_windows) {
        delete w;
        w = nullptr;
    }
}

void XMLTask::SetName(const char* name)
{
    CopyText(m_name, name);
}

// The bounds are those of the array, not the window count. An index that is in range but has no
// window also gives null, so callers must test the result.
XMLWindow* XMLTask::GetWindow(int index) const
{
    if (index < 0 || index >= MONITOR_MAX_WINDOWS)
        return nullptr;
    return m_windows[index];
}

// Grows or shrinks from the present count. Going from 4 to 9 fills the empty slots among 4..8;
// going from 9 to 4 deletes slots 4..8 with their channels, and pointers to those windows die. A
// count outside 0..64 gives -1 and changes nothing.
int XMLTask::SetWindowCount(int count)
{
    if (count < 0 || count > MONITOR_MAX_WINDOWS)
        return -1;
    const int old = m_windowCount;
    if (count > old) {
        for (int i = old; i < count; ++i)
            if (!m_windows[i])
                m_windows[i] = new XMLWindow(i);
    } else {
        for (int i = count; i < old; ++i) {
            delete m_windows[i];
            m_windows[i] = nullptr;
        }
    }
    m_windowCount = count;
    return 0;
}

// Unlike SetWindowCount, this looks at each slot below the count whatever the old count was, and
// builds only where the slot is null. Windows already there keep their channels, and none is
// deleted.
int XMLTask::CreateWindows(int count)
{
    if (count < 0 || count > MONITOR_MAX_WINDOWS)
        return -1;
    m_windowCount = count;
    for (int i = 0; i < count; ++i)
        if (!m_windows[i])
            m_windows[i] = new XMLWindow(i);
    return 0;
}

int XMLTask::CopyFrom(const XMLTask* other)
{
    if (!other)
        return -1;
    // Without this test a self-copy would delete the very windows it is about to clone.
    if (other == this)
        return 0;
    if (m_windowCount != 0)
        DeleteWindows();
    for (int i = 0; i < other->m_windowCount && i < MONITOR_MAX_WINDOWS; ++i) {
        const XMLWindow* w = other->m_windows[i];
        if (!w)
            continue;
        // The window goes to the slot its own number names, not to position i. That number comes
        // unchecked from the XMLWindow constructor, so it must be tested before it indexes the
        // array.
        const int slot = w->GetWndNo();
        if (slot < 0 || slot >= MONITOR_MAX_WINDOWS)
            continue; // a slot outside the task is refused
        // Two source windows may carry the same number; the later one replaces the earlier, which
        // has to be freed first.
        delete m_windows[slot];
        m_windows[slot] = w->Clone();
    }
    m_id = other->m_id;
    // Both arrays have the same fixed size, so the name is taken over whole, with its terminating
    // zero.
    std::memcpy(m_name, other->m_name, sizeof(m_name));
    m_windowCount = other->m_windowCount;
    return 0;
}

// Starts from a task with no windows, so CopyFrom has nothing to delete. The copy also has the id
// of the original until AddTask gives it a new one. The caller owns it until then.
XMLTask* XMLTask::Clone() const
{
    XMLTask* copy = new XMLTask(0, "", 0);
    if (copy->CopyFrom(this) != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// --------------------------------------------------------------- XMLItemTask

XMLItemTask::XMLItemTask() : taskId(0), beginTime(0), endTime(0) {}

XMLItemTask::XMLItemTask(int taskId_, uint32_t beginTime_, uint32_t endTime_)
    : taskId(taskId_), beginTime(beginTime_), endTime(endTime_)
{
}

XMLItemTask::~XMLItemTask() = default;

XMLItemTask* XMLItemTask::Clone() const
{
    return new XMLItemTask(taskId, beginTime, endTime);
}

// ---------------------------------------------------------------- XMLProject

XMLProject::XMLProject(const char* name) : m_cursor(ListCursor::AtEnd)
{
    CopyText(m_name, name);
}

XMLProject::~XMLProject()
{
    Clear();
}

// The task id is not looked up here and an equal start time is not refused; ItemExists lets a
// caller test for that first. The project owns the item.
XMLItemTask* XMLProject::AddItem(int taskId, uint32_t beginTime, uint32_t endTime)
{
    XMLItemTask* item = new XMLItemTask(taskId, beginTime, endTime);
    m_items.push_back(item);
    return item;
}

int XMLProject::RemoveItemsOfTask(int taskId)
{
    int removed = 0;
    // Runs from the back so that an erase shifts only entries already seen. For items of tasks 5,
    // 7, 5 and id 5 it erases index 2, keeps 1, erases 0 and returns 2. The index is a signed int
    // because a size_t would never fall below 0 and end the loop.
    for (int i = static_cast<int>(m_items.size()) - 1; i >= 0; --i) {
        if (m_items[i]->taskId == taskId) {
            delete m_items[i];
            m_items.erase(m_items.begin() + i);
            ListCursor::Erased(m_cursor, i);
            ++removed;
        }
    }
    return removed;
}

void XMLProject::Clear()
{
    for (XMLItemTask* item : m_items)
        delete item;
    m_items.clear();
    m_cursor = ListCursor::AtEnd;
}

XMLItemTask* XMLProject::FirstItem()
{
    return ListCursor::First(m_items, m_cursor);
}

XMLItemTask* XMLProject::NextItem()
{
    return ListCursor::Next(m_items, m_cursor);
}

bool XMLProject::ItemExists(int taskId, uint32_t beginTime) const
{
    return FindItem(taskId, beginTime) != nullptr;
}

// An entry is known by its task id and begin time together; the end time plays no part. If two
// entries agree in both, the one added first is found, and RemoveItem picks the same one.
XMLItemTask* XMLProject::FindItem(int taskId, uint32_t beginTime) const
{
    for (XMLItemTask* item : m_items)
        if (item->taskId == taskId && item->beginTime == beginTime)
            return item;
    return nullptr;
}

int XMLProject::RemoveItem(int taskId, uint32_t beginTime)
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->taskId == taskId && m_items[i]->beginTime == beginTime) {
            delete m_items[i];
            m_items.erase(m_items.begin() + static_cast<long>(i));
            ListCursor::Erased(m_cursor, static_cast<int>(i));
            return 0;
        }
    }
    return -1;
}

int XMLProject::CopyFrom(const XMLProject* other)
{
    if (!other)
        return -1;
    // A self-copy would append to the list while walking it, which invalidates the iterators of
    // the loop.
    if (other == this)
        return 0;
    std::memcpy(m_name, other->m_name, sizeof(m_name));
    for (const XMLItemTask* item : other->m_items)
        m_items.push_back(item->Clone());
    return 0;
}

// Clones name and items into a project of the caller's own; the walk cursor of the original is not
// taken over.
XMLProject* XMLProject::Clone() const
{
    XMLProject* copy = new XMLProject(m_name);
    for (const XMLItemTask* item : m_items)
        copy->m_items.push_back(item->Clone());
    return copy;
}

// ---------------------------------------------------------- XMLMonitorScheme

XMLMonitorScheme::XMLMonitorScheme()
    : m_projectCursor(ListCursor::AtEnd), m_taskCursor(ListCursor::AtEnd), m_idCreator(0)
{
    std::memset(m_lastError, 0, sizeof(m_lastError));
}

// Project items hold task ids and no pointers, so neither list needs the other while it is being
// freed.
XMLMonitorScheme::~XMLMonitorScheme()
{
    ClearProjects();
    ClearTasks();
}

void XMLMonitorScheme::ClearTasks()
{
    for (XMLTask* t : m_tasks)
        delete t;
    m_tasks.clear();
    m_taskCursor = ListCursor::AtEnd;
    // Numbering starts over with the empty list. Load calls this before Read, so a file without a
    // "Tasks" element leaves the counter at 0 until Load raises it from the ids it finds.
    m_idCreator = 0;
}

void XMLMonitorScheme::ClearProjects()
{
    for (XMLProject* p : m_projects)
        delete p;
    m_projects.clear();
    m_projectCursor = ListCursor::AtEnd;
}

void XMLMonitorScheme::SetError(const char* text)
{
    CopyText(m_lastError, text);
}

// Records the message and returns the matching code, so Read can report and leave in one
// statement. The buffer is as large as m_lastError, and snprintf cuts a longer text and still ends
// it with a zero.
int XMLMonitorScheme::MissingAttribute(const char* name)
{
    char text[sizeof(m_lastError)];
    std::snprintf(text, sizeof(text), "Not Found Attribute=[%s]", name);
    SetError(text);
    return XML_MISSING_NODE;
}

int XMLMonitorScheme::Load(const char* path)
{
    if (!path || !*path) {
        SetError("Invalid Param");
        return XML_NO_PATH;
    }
    // The old scheme goes before the file is opened, so a failed load does not leave tasks of
    // another file under the new path. An empty path has returned above and leaves the scheme as
    // it was.
    ClearProjects();
    ClearTasks();
    m_path = path; // never cut: a shortened path would name another file

    m_taken = DamagedFiles::TakenBack();

    // Where the file breaks off, the tours and schedules that ended before
    // are read; one cut inside goes whole.
    static const XmlHelpers::Containers kContainers = {"MonitorScheme", "Tasks", "Projects"};
    TiXmlDocument doc;
    XmlHelpers::ParseNote note;
    int result;
    if (!XmlHelpers::LoadDocument(doc, m_path.c_str(), kContainers, &note)) {
        SetError("Load File Failed");
        result = XML_FILE_ERROR;
        // Read fills the lists from the part that could be parsed, but its result is dropped: the
        // load still counts as XML_FILE_ERROR.
        if (note.partial)
            Read(doc);
        // Counts are noted only for a file that is there but did not load. A file that does not
        // exist leaves m_taken as freshly reset above.
        if (XmlHelpers::FileExists(m_path.c_str())) {
            m_taken.Add(DamagedFiles::Kind::Tour, TaskCount());
            m_taken.Add(DamagedFiles::Kind::TourSchedule, ProjectCount());
        }
    } else {
        result = Read(doc);
    }
    // Save writes through the same guard, so the guard must hear of this path and how the load
    // went before any save.
    m_guard.NoteLoad(m_path.c_str(), result);
    // A new tour takes no id that a tour read, or one in a kept copy of a
    // damaged file, has.
    for (const XMLTask* task : m_tasks)
        m_idCreator = std::max(m_idCreator, task->GetId());
    // If the file has idCreator 3 and tours 5 and 7, the loop above leaves 7. Should a kept copy
    // name 9, the counter becomes 9 and AddTask gives 10 next.
    m_idCreator = std::max(m_idCreator, StoredIds::HighestNamed(QString::fromUtf8(m_path.c_str()),
                                                                   {{"Tasks", "idCreator"}, {"Task", "id"}, {"ITask", "id"}}));
    return result;
}

// Stops at the first missing attribute and returns its code. What was read up to then stays in the
// lists, which is why Load clears them beforehand.
int XMLMonitorScheme::Read(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("MonitorScheme");
    if (!root) {
        SetError("Not Found Root Node");
        return XML_NO_ROOT;
    }

    // "Tasks" and "Projects" may each be absent, since Save leaves out an empty one; only the root
    // is required.
    if (const TiXmlElement* tasks = root->FirstChildElement("Tasks")) {
        int32_t idCreator = 0;
        if (!XmlHelpers::QuerySignedAttribute(tasks, "idCreator", &idCreator))
            return MissingAttribute("idCreator");
        m_idCreator = idCreator;
        for (const TiXmlElement* t = tasks->FirstChildElement("Task"); t; t = t->NextSiblingElement("Task")) {
            int32_t id = 0, windows = 0;
            if (!XmlHelpers::QuerySignedAttribute(t, "id", &id))
                return MissingAttribute("id");
            if (!XmlHelpers::QuerySignedAttribute(t, "windows", &windows))
                return MissingAttribute("windows");
            const char* name = t->Attribute("name");
            if (!name)
                return MissingAttribute("name");
            // The task joins m_tasks before its contents are read, so the early returns below
            // leave it owned by the scheme and not leaked. Projects are handled the same way.
            XMLTask* task = new XMLTask(id, name, 0);
            m_tasks.push_back(task);
            // A count outside 0..64 gives a task without windows.
            task->CreateWindows(windows);
            for (const TiXmlElement* w = t->FirstChildElement("Window"); w; w = w->NextSiblingElement("Window")) {
                int32_t wndNo = 0;
                if (!XmlHelpers::QuerySignedAttribute(w, "wndNO", &wndNo))
                    return MissingAttribute("wndNO");
                // Window numbers count from 1 in the file and from 0 in memory: wndNO 1 is slot 0.
                // A wndNO of 0 asks for index -1, gets null and is passed over with its channels,
                // as is a number above the task's window count.
                XMLWindow* window = task->GetWindow(wndNo - 1);
                if (!window)
                    continue;
                for (const TiXmlElement* c = w->FirstChildElement("Channel"); c; c = c->NextSiblingElement("Channel")) {
                    // The order of these names must match the parameters of AddChannel, because
                    // the values are passed on by position.
                    static const char* const names[5] = {"id", "no", "subStream", "timeSpan", "presetPos"};
                    int32_t v[5];
                    for (int k = 0; k < 5; ++k)
                        if (!XmlHelpers::QuerySignedAttribute(c, names[k], &v[k]))
                            return MissingAttribute(names[k]);
                    window->AddChannel(v[0], v[1], v[2], v[3], v[4]);
                }
            }
        }
    }

    if (const TiXmlElement* projects = root->FirstChildElement("Projects")) {
        for (const TiXmlElement* p = projects->FirstChildElement("Project"); p; p = p->NextSiblingElement("Project")) {
            const char* name = p->Attribute("name");
            if (!name)
                return MissingAttribute("name");
            XMLProject* project = new XMLProject(name);
            m_projects.push_back(project);
            for (const TiXmlElement* it = p->FirstChildElement("ITask"); it; it = it->NextSiblingElement("ITask")) {
                int32_t id = 0;
                uint32_t begin = 0, end = 0;
                if (!XmlHelpers::QuerySignedAttribute(it, "id", &id))
                    return MissingAttribute("id");
                // The times are unsigned 32-bit values, so they are read with the unsigned helper
                // and may exceed the range of an int.
                if (!XmlHelpers::QueryUnsignedAttribute(it, "beginTime", &begin))
                    return MissingAttribute("beginTime");
                if (!XmlHelpers::QueryUnsignedAttribute(it, "endTime", &end))
                    return MissingAttribute("endTime");
                project->AddItem(id, begin, end);
            }
        }
    }
    return XML_OK;
}

// Builds the whole document from the lists before touching the file. Element and attribute names
// must stay the same as those Read asks for.
int XMLMonitorScheme::Save()
{
    if (m_path.empty()) {
        SetError("Invalid Param");
        return XML_NO_PATH;
    }
    TiXmlDocument doc;
    // LinkEndChild hands each new node to its parent, so the document frees the whole tree at the
    // end of the function, on failure too.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement* root = new TiXmlElement("MonitorScheme");
    doc.LinkEndChild(root);

    // With no tasks the element is left out, and idCreator with it.
    if (!m_tasks.empty()) {
        TiXmlElement* tasks = new TiXmlElement("Tasks");
        root->LinkEndChild(tasks);
        tasks->SetAttribute("idCreator", m_idCreator);
        for (const XMLTask* task : m_tasks) {
            TiXmlElement* t = new TiXmlElement("Task");
            tasks->LinkEndChild(t);
            t->SetAttribute("id", task->GetId());
            t->SetAttribute("name", task->GetName());
            t->SetAttribute("windows", task->GetWindowCount());
            for (int i = 0; i < task->GetWindowCount(); ++i) {
                XMLWindow* window = task->GetWindow(i);
                if (!window)
                    continue;
                TiXmlElement* w = new TiXmlElement("Window");
                t->LinkEndChild(w);
                // Turns the slot number from 0 back into the file's number from 1, the reverse of
                // the step in Read.
                w->SetAttribute("wndNO", window->GetWndNo() + 1);
                for (int k = 0; k < window->ChannelCount(); ++k) {
                    const XMLChannel* c = window->ChannelAt(k);
                    TiXmlElement* ch = new TiXmlElement("Channel");
                    w->LinkEndChild(ch);
                    ch->SetAttribute("id", c->id);
                    ch->SetAttribute("no", c->no);
                    ch->SetAttribute("subStream", c->subStream);
                    ch->SetAttribute("timeSpan", c->timeSpan);
                    ch->SetAttribute("presetPos", c->presetPos);
                }
            }
        }
    }

    if (!m_projects.empty()) {
        TiXmlElement* projects = new TiXmlElement("Projects");
        root->LinkEndChild(projects);
        for (const XMLProject* project : m_projects) {
            TiXmlElement* p = new TiXmlElement("Project");
            projects->LinkEndChild(p);
            p->SetAttribute("name", project->GetName());
            for (int k = 0; k < project->ItemCount(); ++k) {
                const XMLItemTask* item = project->ItemAt(k);
                TiXmlElement* it = new TiXmlElement("ITask");
                p->LinkEndChild(it);
                it->SetAttribute("id", item->taskId);
                // TinyXML's own integer setter takes an int; 3000000000 would come out as
                // -1294967296, hence the unsigned helper.
                XmlHelpers::SetUnsignedAttribute(it, "beginTime", item->beginTime);
                XmlHelpers::SetUnsignedAttribute(it, "endTime", item->endTime);
            }
        }
    }

    if (!m_guard.Save(doc, m_path.c_str())) {
        SetError("Save File Failed");
        return XML_FILE_ERROR;
    }
    return XML_OK;
}

// The scheme takes ownership and overwrites whatever id the task had. The counter rises first, so
// the first task of an empty scheme gets id 1. Null gives -1 and uses up no id.
int XMLMonitorScheme::AddTask(XMLTask* task)
{
    if (!task)
        return -1;
    ++m_idCreator;
    task->SetId(m_idCreator);
    m_tasks.push_back(task);
    return 0;
}

XMLTask* XMLMonitorScheme::FindTask(int id) const
{
    for (XMLTask* t : m_tasks)
        if (t->GetId() == id)
            return t;
    return nullptr;
}

bool XMLMonitorScheme::TaskNameExists(const char* name) const
{
    return name && FindTaskByName(name) != nullptr;
}

XMLTask* XMLMonitorScheme::FindTaskByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (XMLTask* t : m_tasks)
        if (std::strcmp(t->GetName(), name) == 0)
            return t;
    return nullptr;
}

// Takes the task out of the list, deletes the entries of that id in every project, then frees the
// task. Without the sweep, projects would keep entries for an id that FindTask no longer knows.
// This changes memory only; the file waits for Save.
int XMLMonitorScheme::RemoveTask(int id)
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i]->GetId() != id)
            continue;
        XMLTask* task = m_tasks[i];
        m_tasks.erase(m_tasks.begin() + static_cast<long>(i));
        ListCursor::Erased(m_taskCursor, static_cast<int>(i));
        for (XMLProject* p : m_projects)
            p->RemoveItemsOfTask(id);
        delete task;
        return 0;
    }
    return -1;
}

int XMLMonitorScheme::RemoveTaskAndSave(int id)
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i]->GetId() != id)
            continue;
        XMLTask* task = m_tasks[i];
        // Notes what the sweep is about to delete, so that a failed save can rebuild it. The
        // project pointers stay valid because no project is removed in between.
        struct Entry {
            XMLProject* project;
            uint32_t begin, end;
        };
        std::vector<Entry> entries;
        for (XMLProject* p : m_projects)
            for (int k = 0; k < p->ItemCount(); ++k)
                if (p->ItemAt(k)->taskId == id)
                    entries.push_back(Entry{p, p->ItemAt(k)->beginTime, p->ItemAt(k)->endTime});
        m_tasks.erase(m_tasks.begin() + static_cast<long>(i));
        ListCursor::Erased(m_taskCursor, static_cast<int>(i));
        for (XMLProject* p : m_projects)
            p->RemoveItemsOfTask(id);
        // Save writes what the lists hold, so task and entries must be gone by now. The task
        // object itself is kept alive until the file is written.
        const int r = Save();
        if (r == XML_OK) {
            delete task;
            return r;
        }
        // The same task object returns to its old index, so pointers to it stay good. Its schedule
        // entries are new objects made by AddItem; pointers to the old ones are dead.
        m_tasks.insert(m_tasks.begin() + static_cast<long>(i), task);
        // The insert shifts the entries behind it, so a task walk under way is ended instead of
        // resuming at a stale index.
        m_taskCursor = ListCursor::AtEnd;
        for (const Entry& e : entries)
            e.project->AddItem(id, e.begin, e.end);
        return r;
    }
    return -1;
}

int XMLMonitorScheme::RemoveTaskByName(const char* name)
{
    XMLTask* task = FindTaskByName(name);
    if (!task)
        return -1;
    // GetId gives the id by value, so nothing is read from the task after RemoveTask has deleted
    // it.
    return RemoveTask(task->GetId());
}

// A count outside 0..64 gives null before anything is built, so no id is used up. AddTask replaces
// the placeholder id 0, and the scheme owns the returned task.
XMLTask* XMLMonitorScheme::CreateTask(const char* name, int windowCount)
{
    if (windowCount < 0 || windowCount > MONITOR_MAX_WINDOWS)
        return nullptr;
    XMLTask* task = new XMLTask(0, name, 0);
    task->CreateWindows(windowCount);
    AddTask(task);
    return task;
}

XMLTask* XMLMonitorScheme::FirstTask()
{
    return ListCursor::First(m_tasks, m_taskCursor);
}

XMLTask* XMLMonitorScheme::NextTask()
{
    return ListCursor::Next(m_tasks, m_taskCursor);
}

bool XMLMonitorScheme::ProjectExists(const char* name) const
{
    return FindProject(name) != nullptr;
}

// Names are compared exactly, upper and lower case apart, as for tasks. ProjectExists relies on
// the null test here.
XMLProject* XMLMonitorScheme::FindProject(const char* name) const
{
    if (!name)
        return nullptr;
    for (XMLProject* p : m_projects)
        if (std::strcmp(p->GetName(), name) == 0)
            return p;
    return nullptr;
}

// A second project of the same name is accepted; FindProject and RemoveProject then reach the
// earlier one.
XMLProject* XMLMonitorScheme::AddProject(const char* name)
{
    if (!name)
        return nullptr;
    XMLProject* project = new XMLProject(name);
    m_projects.push_back(project);
    return project;
}

// Takes ownership on success: the project must come from new and must not be deleted by the
// caller.
int XMLMonitorScheme::AddProject(XMLProject* project)
{
    if (!project)
        return -1;
    m_projects.push_back(project);
    return 0;
}

int XMLMonitorScheme::RemoveProject(const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_projects.size(); ++i) {
        if (std::strcmp(m_projects[i]->GetName(), name) == 0) {
            delete m_projects[i];
            m_projects.erase(m_projects.begin() + static_cast<long>(i));
            ListCursor::Erased(m_projectCursor, static_cast<int>(i));
            return 0;
        }
    }
    return -1;
}

// There is one cursor for all callers, so a nested walk over the projects would disturb the outer
// one. Loops that need independence use their own index, as Save does.
XMLProject* XMLMonitorScheme::FirstProject()
{
    return ListCursor::First(m_projects, m_projectCursor);
}

XMLProject* XMLMonitorScheme::NextProject()
{
    return ListCursor::Next(m_projects, m_projectCursor);
}
