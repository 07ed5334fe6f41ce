#pragma once
// CAlarmNoticeBar: the one-line rolling notice bar of the main window's
// status bar. It keeps the newest notices (alarms and operations) in a ring
// and rolls them one after the other; a left-button press on it emits
// sig_mousePress (the main window then shows the notice window). GUI thread.

#include "widgets/RollingSubtitles.h"

#include <QStringList>

class CAlarmNoticeBar : public CRollingSubtitles
{
    Q_OBJECT
public:
    static constexpr int kRingSize = 20;

    explicit CAlarmNoticeBar(QWidget* parent = nullptr);
    ~CAlarmNoticeBar() override;

    void StartRolling();
    QStringList Ring() const { return m_ring; }
    QString CurrentText() const;

public slots:
    void slot_InsertOneAlarmToTalbe(long noticeId);
    void slot_InsertOneOperatetoTalbe(long noticeId, const QString& text);

private slots:
    void onNextItem();

private:
    void Insert(const QString& text);

    QStringList m_ring;
    int m_next = 0;
};
