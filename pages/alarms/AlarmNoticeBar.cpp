/*
 * Rolls recent notices through one label, one per pass. The two insert slots look a notice up in
 * the state hub, build its text once and put it in the ring; when the rolling label asks for its
 * next item, the ring picks a slot and looks its notice up again, so one handled or aged meanwhile
 * is retired. The text shown is therefore the one made on arrival, while the decision to keep it
 * uses the hub's present state.
 */
#include "pages/alarms/AlarmNoticeBar.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "core/XmlHelpers.h"
#include "pages/alarms/AlarmNoticeText.h"
#include "widgets/PlainText.h"
#include "widgets/RollingSubtitles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

// ---- NoticeRing -------------------------------------------------------------

NoticeRing::NoticeRing()
    : m_slots(1)
{
}

void NoticeRing::Add(int noticeId, const QString& text)
{
    Slot filled;
    XmlHelpers::CopyText(filled.text, text.toUtf8().constData());
    filled.noticeId = noticeId;
    filled.active = true;
    if (Size() >= kCapacity) {
        // The constructor's one inactive slot counts towards the five. With five notices added
        // before any is shown, the first four go in at index 0 and push that empty slot to 4; the
        // fifth finds slot 0 active, steps back to (0 + 4) % 5 = 4 and fills it. A retired slot at
        // the index is overwritten in place.
        if (m_slots[size_t(m_index)].active)
            m_index = (m_index + kCapacity - 1) % kCapacity;
        m_slots[size_t(m_index)] = filled;
        return;
    }
    m_slots.insert(m_slots.begin() + m_index, filled);
}

const NoticeRing::Slot* NoticeRing::Next(const Lookup& lookup, int64_t now)
{
    // At least 1, as the ring starts with one slot and none is ever removed, so the modulo below
    // never divides by zero.
    const int n = Size();
    int found = -1;
    for (int i = 0; i < n; ++i) {
        if (m_slots[size_t(m_index)].active) {
            found = m_index;
            break;
        }
        m_index = (m_index + 1) % n;
    }
    if (found < 0)
        return nullptr; // n steps brought the index back where it started
    Slot& slot = m_slots[size_t(found)];
    // The age test is strict: a notice 120 seconds old stays active, one of 121 seconds is
    // retired.
    AlarmNotice notice;
    // A time in the future never expires.
    if (!lookup || !lookup(slot.noticeId, notice) || notice.handled || now - notice.time > kMaxAgeSeconds)
        slot.active = false;
    m_index = (m_index + 1) % n;
    return &slot;
}

int NoticeRing::ActiveCount() const
{
    int n = 0;
    for (const Slot& s : m_slots)
        n += s.active ? 1 : 0;
    return n;
}

// ---- CAlarmNoticeBar -------------------------------------------------------

CAlarmNoticeBar::CAlarmNoticeBar(QWidget* parent)
    : QWidget(parent)
    , m_ports(AlarmPages::Ports())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("m_noticeIcon"));
    m_icon->setPixmap(QPixmap(CAppContext::Instance()->IconPath(QStringLiteral("alarmNotify"), QStringLiteral("MainWnd"))));
    m_label = new QLabel(Tr("Sys.NoticeInfo:"), this);
    m_label->setObjectName(QStringLiteral("m_noticeLabel"));
    m_rolling = new CRollingSubtitles(this);
    m_rolling->setObjectName(QStringLiteral("m_noticeRolling"));
    m_rolling->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_icon);
    layout->addWidget(m_label);
    layout->addWidget(m_rolling);
    // A press on a child reaches the child and not the bar's own handlers, so both are watched;
    // the icon is not, and a press on it emits nothing.
    m_label->installEventFilter(this);
    m_rolling->installEventFilter(this);
    connect(m_rolling, &CRollingSubtitles::sig_nextItem, this, &CAlarmNoticeBar::slot_nextItem);
}

CAlarmNoticeBar::~CAlarmNoticeBar() = default;

void CAlarmNoticeBar::StartRolling()
{
    m_rolling->Start();
}

QString CAlarmNoticeBar::CurrentText() const
{
    return m_rolling->m_pLabel ? m_rolling->m_pLabel->text() : QString();
}

void CAlarmNoticeBar::slot_InsertOneAlarmToTalbe(long noticeId)
{
    AlarmNotice notice;
    if (!CAppContext::Instance()->FindAlarmNotice(int(noticeId), notice))
        return;
    m_ring.Add(notice.id, notice.alarmType == kOperationLogNoticeType ? QString() : AlarmNoticeText::BarText(notice));
}

void CAlarmNoticeBar::slot_InsertOneOperatetoTalbe(long noticeId, const QString& text)
{
    AlarmNotice notice;
    if (!CAppContext::Instance()->FindAlarmNotice(int(noticeId), notice))
        return;
    // An operator notice rolls its own text, any other its alarm text.
    m_ring.Add(notice.id, notice.alarmType == kOperationLogNoticeType ? text : AlarmNoticeText::BarText(notice));
}

void CAlarmNoticeBar::slot_nextItem()
{
    QLabel* label = m_rolling->m_pLabel;
    if (!label)
        return;
    CAppContext* hub = CAppContext::Instance();
    const NoticeRing::Slot* slot =
        m_ring.Next([hub](int id, AlarmNotice& n) { return hub->FindAlarmNotice(id, n); }, m_ports.now());
    // One line, as the bar is: a name with a line break or a tab in it
    // shows a space there.
    label->setText(slot ? OneLineText(QString::fromUtf8(slot->text)) : QString());
    label->adjustSize();
}

bool CAlarmNoticeBar::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_label || watched == m_rolling) && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit sig_mousePress();
    // The press is not swallowed: the base filter lets the watched widget handle it as well.
    return QWidget::eventFilter(watched, event);
}
