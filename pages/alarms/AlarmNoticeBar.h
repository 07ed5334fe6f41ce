#pragma once
// CAlarmNoticeBar: the one-line notice bar of the main window's status bar:
// an icon, the label "Sys.NoticeInfo:" and a rolling text that shows recent
// alarm and operator notices one per pass. It keeps at most five notices in
// a NoticeRing, by id; a notice drops out once it was acknowledged in the
// notice window, once the state hub no longer holds it, or once it is more
// than 120 seconds old. A left press on the label or the rolling text emits
// sig_mousePress (the main window then shows the notice window).
//
// GUI thread; the notices arrive queued from the main window's message
// thread and are read as copies from the state hub.

#include "core/AlarmNotice.h"
#include "pages/alarms/AlarmPagePorts.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class CRollingSubtitles;
class QLabel;

// The notices to roll: up to five slots of text and notice id, made as
// needed and then reused; `index` names the slot to show next.
class NoticeRing
{
public:
    static constexpr int kCapacity = 5;
    // A notice older than this many seconds is shown once more, then dropped.
    static constexpr int64_t kMaxAgeSeconds = 120;

    struct Slot {
        char text[256] = {};  // UTF-8, at most 255 bytes and the terminating zero
        int noticeId = 0;
        bool active = false;
    };
    // Copies the notice registered under an id; false when there is none.
    using Lookup = std::function<bool(int id, AlarmNotice& notice)>;

    NoticeRing();

    // Puts a notice in front of the slot shown next (a full ring reuses a
    // slot, the one shown last when the next is still active): it is the
    // next one shown.
    void Add(int noticeId, const QString& text);
    // The next active slot (null when none is): its notice is looked up and
    // the slot retired when the notice is gone, handled or too old; the slot
    // is returned all the same, so such a notice shows one last time.
    const Slot* Next(const Lookup& lookup, int64_t now);

    int Size() const { return static_cast<int>(m_slots.size()); }
    int Index() const { return m_index; }
    const Slot& At(int i) const { return m_slots.at(static_cast<size_t>(i)); }
    int ActiveCount() const;

private:
    std::vector<Slot> m_slots;
    int m_index = 0;
};

class CAlarmNoticeBar : public QWidget
{
    Q_OBJECT
public:
    explicit CAlarmNoticeBar(QWidget* parent = nullptr);
    ~CAlarmNoticeBar() override;

    void StartRolling();
    void SetPorts(const AlarmPagePorts& ports) { m_ports = ports; }

    const NoticeRing& Ring() const { return m_ring; }
    // The text the rolling label shows now.
    QString CurrentText() const;
    QLabel* IconLabel() const { return m_icon; }
    QLabel* TextLabel() const { return m_label; }
    CRollingSubtitles* Rolling() const { return m_rolling; }

signals:
    void sig_mousePress();

public slots:
    void slot_InsertOneAlarmToTalbe(long noticeId);
    void slot_InsertOneOperatetoTalbe(long noticeId, const QString& text);
    void slot_nextItem();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AlarmPagePorts m_ports;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    CRollingSubtitles* m_rolling = nullptr;
    NoticeRing m_ring;
};
