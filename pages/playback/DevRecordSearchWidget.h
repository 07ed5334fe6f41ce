#pragma once
// CDevRecordSearchWidget: the side panel "Playback.Device record". It shows
// the devices that are online, grouped as in the data store, with a check
// box per channel; the operator checks up to nine channels, picks a day, a
// time range, recordings or pictures and a record type, and searches. The
// panel turns the choice into record queries (one per checked channel),
// keeps each in the playback registry under a new search id and sends it
// through the playback request handle, one channel at a time; the playback
// window's answer handler shows the answers and asks for the next query.
// It also builds the records of a playback by time of the checked channels.
//
// Threads: everything runs on the GUI thread; the main window hands the
// answers to the playback window there, so the search state needs no lock.

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "adapters/common/AdapterInterface.h"
#include "logic/PlaybackHandle.h"
#include "pages/shell/PagePorts.h"

class CRecordDeviceTree;
class QCheckBox;
class QTreeWidgetItem;
struct Time_Play_Info_t;

namespace Ui {
class CDevRecordSearchWidget;
}

class CDevRecordSearchWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxChecked = 9;
    static constexpr int kMaxEntries = 320;

    struct ChannelCheck {
        int deviceId = 0;
        int channel = 0;
        QTreeWidgetItem* item = nullptr;
        QCheckBox* box = nullptr;
    };

    explicit CDevRecordSearchWidget(QWidget* parent = nullptr);
    ~CDevRecordSearchWidget() override;

    void SetAsk(AskPort ask) { m_ask = std::move(ask); }
    void SetHandle(CPlaybackHandle* handle) { m_handle = handle; }

    // Tree upkeep (the playback window's device and group notices).
    void AddDevice(int deviceId);
    void RemoveDevice(int deviceId, int groupId);
    void RenameGroup(int groupId);

    // The answer handler's calls.
    void QueryNextChannel();
    void EnableSearch(bool enable);
    uint32_t QuerySearchId(int index, bool listOnly = false) const;
    uint32_t SearchId() const { return m_searchId; }

    // Fills up to nine records for a playback by time of the checked
    // channels from the given time of the chosen day; their count (0 after a
    // message), group = more than one.
    int MakeTimePlayInfos(Time_Play_Info_t* records, int hour, int minute, int second, bool& group);

    // For the window and tests.
    CRecordDeviceTree* Tree() const { return m_tree.get(); }
    Ui::CDevRecordSearchWidget* Form() const { return m_ui.get(); }
    // Checks or unchecks a channel as a click on its box does.
    bool CheckChannel(int deviceId, int channel, bool checked);
    const std::vector<ChannelCheck>& CheckedChannels() const { return m_checkedChannels; }
    const std::vector<RecordQuery>& Queries() const { return m_queries; }
    const RecordQuery& SingleQuery() const { return m_query; }
    bool MultiChannel() const { return m_multiChannel; }
    int RecordType() const { return m_recordType; }
    int ShownWindows() const { return m_shownWindows; }
    QDateTime BeginTime() const { return m_beginTime; }
    QDateTime EndTime() const { return m_endTime; }

signals:
    void sig_EnableSearch(bool enable);
    void sig_Searched(long deviceId, int channel, QString timeText, int source);
    void sig_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int searchId);
    void sig_ClearResult();
    void sig_showSearchResult();
    void sig_changePlaybakViewType(int type);

public slots:
    void slot_btnSearch();
    void slot_OnChangeType(int index);
    void slot_btnRecordOrPic(int id);
    void slot_OnClickTree(QTreeWidgetItem* item, int column = 0);
    void slot_OnCheckBox(bool checked);
    void slot_refreshChannel(QTreeWidgetItem* deviceItem);
    void slot_chanelListChange(QTreeWidgetItem* item);
    void slot_ShowLastQueryResult();
    void slot_ShowWndNo(int count);

private:
    bool ReadTimes();
    bool BuildSingleQuery();
    bool BuildMultiChannelQueries();
    RecordQuery QueryFor(const ChannelCheck& check, int capability, int recordType) const;
    void SendQuery(int index);
    void Prompt(const char* key);
    void AddCheckBox(QTreeWidgetItem* item, int deviceId, int channel);
    void ForgetDevice(int deviceId);
    void DropChecked(size_t index, bool uncheck);

    std::unique_ptr<Ui::CDevRecordSearchWidget> m_ui;
    std::unique_ptr<CRecordDeviceTree> m_tree;
    AskPort m_ask;
    QPointer<CPlaybackHandle> m_handle;
    QDateTime m_beginTime;
    QDateTime m_endTime;
    int m_recordType = 0;
    bool m_multiChannel = false;
    uint32_t m_searchId = 0;
    int m_pictureMode = 0;
    RecordQuery m_query{};
    int m_queryIndex = 0;
    std::vector<RecordQuery> m_queries;
    std::vector<ChannelCheck> m_checkedChannels;
    std::map<QCheckBox*, ChannelCheck> m_checkBoxes;
    int m_shownWindows = 9;
    bool m_progressBarView = false;
};
