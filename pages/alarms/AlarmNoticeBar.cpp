#include "pages/alarms/AlarmNoticeBar.h"

#include "pages/alarms/AlarmNoticeText.h"

#include <QLabel>

CAlarmNoticeBar::CAlarmNoticeBar(QWidget* parent)
    : CRollingSubtitles(parent)
{
    setObjectName(QStringLiteral("m_alarmNoticeBar"));
    connect(this, &CRollingSubtitles::sig_nextItem, this, &CAlarmNoticeBar::onNextItem);
}

CAlarmNoticeBar::~CAlarmNoticeBar() = default;

void CAlarmNoticeBar::StartRolling()
{
    Start();
}

QString CAlarmNoticeBar::CurrentText() const
{
    return m_pLabel ? m_pLabel->text() : QString();
}

void CAlarmNoticeBar::Insert(const QString& text)
{
    if (text.isEmpty())
        return;
    m_ring.append(text);
    while (m_ring.size() > kRingSize)
        m_ring.removeFirst();
    m_next = m_ring.size() - 1; // the newest rolls next
    if (m_pLabel && m_pLabel->text().trimmed().isEmpty()) {
        m_pLabel->setText(text);
        m_pLabel->adjustSize();
    }
}

void CAlarmNoticeBar::slot_InsertOneAlarmToTalbe(long noticeId)
{
    Insert(AlarmNoticeText::OfAlarm(noticeId));
}

void CAlarmNoticeBar::slot_InsertOneOperatetoTalbe(long noticeId, const QString& text)
{
    Insert(AlarmNoticeText::OfOperation(noticeId, text));
}

void CAlarmNoticeBar::onNextItem()
{
    if (m_ring.isEmpty() || !m_pLabel)
        return;
    if (m_next < 0 || m_next >= m_ring.size())
        m_next = 0;
    m_pLabel->setText(m_ring.at(m_next));
    m_pLabel->adjustSize();
    m_next = (m_next + 1) % m_ring.size();
}
