#pragma once
// CAlarmNoticeWidget: the window of alarm and system-information notices,
// opened from the notice bar. It lists the notices the main window hands
// it, newest first. Writing them to the alarm and operation logs and the
// device filter come with the alarm work. GUI thread.

#include <QWidget>

class QListWidget;

class CAlarmNoticeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CAlarmNoticeWidget(QWidget* parent = nullptr);
    ~CAlarmNoticeWidget() override;

    QListWidget* List() const { return m_list; }

public slots:
    void slot_addDevice(long device);
    void slot_delDevice(long device, long group);
    void slot_UpDateDevice(long device);
    void slot_InsertOneAlarmToTalbe(long noticeId);
    void slot_InsertOneSysInfo(long noticeId, const QString& text);

private:
    QListWidget* m_list = nullptr;
};
