#pragma once
// CAlarmNoticeWidget: the main window's window of notices. Every alarm and
// operator notice the main window announces (by its id in the state hub) is
// written at once to the alarm or operation log, kept in one of two lists
// and, while the window shows the matching tab, put on top of its table.
// Six tabs: motion, alarm input, video loss, the other alarms, operator
// notices, and the search of both logs (AlarmNoticeSearch.cpp). A click on a
// row acknowledges its notice (red turns black; the notice bar reads the
// same flag). A list that reaches 500 entries is cut by 250 on a worker
// thread, acknowledged notices first, which closes them in the state hub.
//
// Threads: everything but the trim runs on the GUI thread (the notices come
// queued from the main window's message thread). The lists hold notice ids
// (and operator texts) under one std::mutex each, never both at once; the
// trim takes a list's lock, then the state hub's. The hub hands out copies
// and never reuses a closed id, so a row of a trimmed notice acknowledges
// nothing. The table gets rows only while the window is shown and never holds
// more rows than its list has entries.

#include "pages/alarms/AlarmPagePorts.h"
#include "widgets/TitleDialog.h"

#include "core/AlarmNotice.h"
#include "core/DataTypes.h"

#include <QStringList>
#include <QString>

class QTableWidgetItem;

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Ui {
class CAlarmNoticeWidget;
}
class CAppContext;
class CMyThread;
class QButtonGroup;

class CAlarmNoticeWidget : public CTitleDialog
{
    Q_OBJECT
public:
    // A list this long is trimmed by kTrimStep entries.
    static constexpr int kTrimAt = 500;
    static constexpr int kTrimStep = 250;
    // Rows of one search.
    static constexpr int kSearchRows = 200;

    enum Tab { TAB_MOTION = 0, TAB_INPUT = 1, TAB_LOSS = 2, TAB_OTHER = 3, TAB_SYSINFO = 4, TAB_SEARCH = 5 };

    explicit CAlarmNoticeWidget(QWidget* parent = nullptr);
    ~CAlarmNoticeWidget() override;

    void SetPorts(const AlarmPagePorts& ports) { m_ports = ports; }

    // Empties the table and fills it for a tab.
    void FillTable(int tab);
    // The search panel's users: the administrator sees every user, anyone
    // else searches their own logs. Called again when users are added or
    // deleted.
    void FillUserCombo();
    void SearchAlarmLog();
    void SearchOperationLog();
    // The index of the device's entry in the search panel, or -1.
    int FindDeviceItem(long device) const;
    // The translated name of an alarm type; empty for types beyond 7.
    static QString AlarmTypeName(int type);
    // Whether a tab 0..3 shows alarms of that type.
    static bool TabShowsType(int tab, int type);
    // A row's cell as its notice stands: red while not handled, the
    // table's plain text once handled.
    static void MarkHandled(QTableWidgetItem* cell, bool handled);

    Ui::CAlarmNoticeWidget* Form() const { return m_ui.get(); }
    int CurrentTab() const { return m_curTab; }
    int SearchMode() const { return m_searchMode; }
    int ChannelKind() const { return m_channelKind; }
    std::vector<int> AlarmIds();
    std::vector<int> SysInfoIds();
    // The texts of the system notices, oldest first.
    QStringList SysInfoTexts();
    // Waits for a running trim (tests, benchmark); true when none runs.
    bool WaitTrim(unsigned long ms);

public slots:
    void slot_InsertOneAlarmToTalbe(long noticeId);
    void slot_CellClicked(int row, int column);
    void slot_ChangeBtnSelect(int tab);
    void slot_btnSearchClicked();
    void slot_btnSearchInfo(int kind);
    void slot_addDevice(long device);
    void slot_delDevice(long device, long group);
    void slot_UpDateDevice(long device);
    void slot_cmbDevChange(int index);
    void slot_cmgTypeChange(int index);
    void slot_InsertOneSysInfo(long noticeId, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One operator notice: its id and text (UTF-8, at most 255 bytes).
    struct SysInfoEntry {
        int noticeId = 0;
        char text[256] = {};
    };
    struct Row {
        int noticeId = 0;    // 0: a search result (acknowledges nothing)
        int64_t time = 0;
        bool handled = false;
        QString description;
    };

    static void TrimNoticeLists(void* self);
    void TrimAlarmList(CAppContext* hub);
    void TrimSysInfoList(CAppContext* hub);
    void StartTrimIfDue(size_t listSize);
    static Row AlarmRow(const AlarmNotice& notice);
    void InsertAlarmRow(const AlarmNotice& notice);
    void PutRowOnTop(const Row& row);
    void FillRows(const std::vector<Row>& oldestFirst, bool clockOnly);
    void KeepRowsWithin(size_t listSize);
    void SetupSearchPanel();
    void PrepareSearchTab();
    void FillChannelCombo(int device, int kind);
    void ShowChannelControls(int type);
    void AddDeviceEntry(const DEVICE_INFO& dev);
    int Ask(const char* key);

    std::unique_ptr<Ui::CAlarmNoticeWidget> m_ui;
    AlarmPagePorts m_ports;
    std::unique_ptr<CMyThread> m_trimThread;
    std::atomic<bool> m_trimRunning{false};
    std::mutex m_alarmMutex;
    std::deque<int> m_alarmList;
    std::mutex m_sysInfoMutex;
    std::deque<SysInfoEntry> m_sysInfoList;
    int m_curTab = TAB_MOTION;
    QButtonGroup* m_tabGroup = nullptr;
    int m_searchMode = 0;
    QButtonGroup* m_searchKindGroup = nullptr;
    int m_channelKind = 0;
};
