#pragma once
// CPlayBackDlg: the playback window, a window of its own laid over the main
// window. Record search, the playback grid and downloads come with the
// playback work; the window already has its tab row, which hides it and
// asks the main window for another page (sig_changeMainPage), and the entry
// points the main window calls. GUI thread, except OnEvent and OnResponse,
// which the UI message thread calls.

#include <QWidget>

#include "core/LogicMsg.h"

class QToolButton;

class CPlayBackDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CPlayBackDlg(QWidget* parent = nullptr);
    ~CPlayBackDlg() override;

    void OnEvent(LogicMsg* msg);
    void OnResponse(LogicMsg* kept, LogicMsg* response);
    void SetWindowMessage(int wnd, const QString& text);
    void ShowAt(const QRect& geometry, bool fullScreen);
    void SetMaxButtonChecked(bool checked);
    bool MaxButtonChecked() const { return m_maxChecked; }
    QToolButton* TabButton(int page) const;

signals:
    // 0 live, 2 users, 3 devices, 4 business, 5 system.
    void sig_changeMainPage(int page);

public slots:
    void slot_UpDateDevice(long device);
    void slot_InsertDev(long device, int which);
    void slot_DelGroupDev(long device, long group, int which);
    void slot_EditGroup(long group, int which);

private:
    QToolButton* m_tabs[6] = {};
    bool m_maxChecked = false;
};
