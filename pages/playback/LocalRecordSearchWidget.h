#pragma once
// CLocalRecordSearchWidget: the side panel "Playback.Local record". It
// searches what the client itself stored on disk (local recordings and
// pictures in the storage index) for one channel of one device, a day, a
// time range, recordings or pictures and a type, and hands the entries to
// the result table. Its tree holds every device of the data store (logged in
// or not) and follows device updates. Its one-second timer moves the
// progress slider of the active playback window while that window plays a
// local file.
//
// GUI thread only: the index is asked on the calling thread.

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

#include "adapters/common/AdapterInterface.h"
#include "pages/shell/PagePorts.h"
#include "pages/playback/PlaybackMetaTypes.h"

class CDecodeChannel;
class CRecordDeviceTree;
class CStorageIndex;
class QTreeWidgetItem;

namespace Ui {
class CLocalRecordSearchWidget;
}

class CLocalRecordSearchWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 320;

    explicit CLocalRecordSearchWidget(QWidget* parent = nullptr);
    ~CLocalRecordSearchWidget() override;

    void SetAsk(AskPort ask) { m_ask = std::move(ask); }
    // The index searched (default: the process-wide one) and the decode port
    // of a window's progress (default: the pool's port 64 + window).
    void SetIndex(std::function<CStorageIndex*()> index) { m_index = std::move(index); }
    void SetPortLookup(std::function<CDecodeChannel*(int port)> lookup) { m_portOf = std::move(lookup); }

    void AddDevice(long deviceId);
    void RemoveDevice(long deviceId, long groupId);
    void RenameGroup(long groupId);
    void UpdateDevice(long deviceId);

    // One tick of the progress timer (tests call it).
    void TickProgress();

    CRecordDeviceTree* Tree() const { return m_tree.get(); }
    Ui::CLocalRecordSearchWidget* Form() const { return m_ui.get(); }
    int RecordType() const { return m_recordType; }
    int PictureMode() const { return m_pictureMode; }
    const RecordQuery& LastQuery() const { return m_query; }

signals:
    void sig_ClearResult();
    void sig_InsertRecords(VG_Record_Result_Info set);
    void sig_Searched(long deviceId, int channel, QString timeText, int source);
    void sig_showSearchResult();
    void sig_setWndPose(int window, unsigned long value, bool isTime);

public slots:
    void slot_btnSearch();
    void slot_btnRecordOrPic(int id);
    void slot_OnChangeType(int index);
    void slot_refreshChannel(QTreeWidgetItem* deviceItem);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool BuildQuery();
    void Prompt(const char* key);
    void FillTypeList();

    std::unique_ptr<Ui::CLocalRecordSearchWidget> m_ui;
    std::unique_ptr<CRecordDeviceTree> m_tree;
    AskPort m_ask;
    std::function<CStorageIndex*()> m_index;
    std::function<CDecodeChannel*(int port)> m_portOf;
    QDateTime m_start;
    QDateTime m_end;
    int m_recordType = 3;
    int m_pictureMode = 0;
    RecordQuery m_query{};
    int m_timerId = 0;
};
