#include "pages/alarms/AlarmNoticeWidget.h"

#include "pages/alarms/AlarmNoticeText.h"
#include "pages/shell/PageWiring.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

CAlarmNoticeWidget::CAlarmNoticeWidget(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("CAlarmNoticeWidget"));
    setWindowTitle(PageWiring::Text("Alarm.Notices"));
    resize(560, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(PageWiring::Text("Alarm.Notices"), this));
    m_list = new QListWidget(this);
    layout->addWidget(m_list, 1);
}

CAlarmNoticeWidget::~CAlarmNoticeWidget() = default;

void CAlarmNoticeWidget::slot_addDevice(long) {}
void CAlarmNoticeWidget::slot_delDevice(long, long) {}
void CAlarmNoticeWidget::slot_UpDateDevice(long) {}

void CAlarmNoticeWidget::slot_InsertOneAlarmToTalbe(long noticeId)
{
    const QString text = AlarmNoticeText::OfAlarm(noticeId);
    if (!text.isEmpty())
        m_list->insertItem(0, text);
}

void CAlarmNoticeWidget::slot_InsertOneSysInfo(long noticeId, const QString& text)
{
    m_list->insertItem(0, AlarmNoticeText::OfOperation(noticeId, text));
}
