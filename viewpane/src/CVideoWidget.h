// The window frames of the grid: a title bar on top of a body (QSubWidget)
// that holds the surface (QMyLabel). Three kinds: live (CMonitorWidget), alarm
// (CAlarmWidget, stop button in the title bar) and playback (CPlaybackWidget,
// title bar hidden, keeps a speed text). Frames report upward to the grid.
// GUI thread only.

#ifndef VIEWPANE_CVIDEOWIDGET_H
#define VIEWPANE_CVIDEOWIDGET_H

#include "ViewPaneTypes.h"

#include <QFrame>
#include <QPoint>
#include <QString>

class QHBoxLayout;
class QLabel;
class QMyLabel;
class QSubWidget;
class QVBoxLayout;
class CVideoPicButton;
class CPictureIcon;

class CVideoWidget : public QFrame
{
    Q_OBJECT

public:
    CVideoWidget(QWidget* parent, int index);

    int Index() const { return m_index; }
    QMyLabel* GetSurface() const;
    QSubWidget* Body() const { return m_subWidget; }
    QWidget* TitleBar() const { return m_titleWidget; }
    QString TitleText() const { return m_titleText; }
    QString LabelText() const;

    void SetBtnCheck(Btn_type_EX button, bool on);
    void SetWndMesInfo(WndMessage_type type, int value, const QString& text);
    void ResetWnd();
    void SetFunctionParam(int mode);
    void SetPtzCursor(int index);

    virtual void SetActive(bool active);
    virtual QString GetSpeedInfo();

Q_SIGNALS:
    void sig_activWnd(int n);
    void sig_OnMouseRightBtnClick(int n);
    void sig_OnBtnClick(int n, Btn_type_EX button);
    void sig_dbWndclick(int n, int rectangleMode);
    void sig_setBtnCheck(Btn_type_EX button, bool on);
    void sig_resetWnd();
    void sig_wndMesInfo(WndMessage_type type, int value, QString text);
    void sig_sendPtzCommand(int n, int direction, int state);
    void sig_RectanglePoint(int n, QPoint from, QPoint to);

public Q_SLOTS:
    void slot_onMousePress(QSubWidget* body);
    void slot_OnMouseRightClick();
    void slot_dbVideoWidget(int n, int rectangleMode);
    void slot_sendPtzCommand(int direction, int state);
    void slot_RectanglePoint(QPoint from, QPoint to);
    void slot_SendClose();
    virtual void slot_setBtnCheck(Btn_type_EX button, bool on);
    virtual void slot_resetWnd();
    virtual void slot_wndMesInfo(WndMessage_type type, int value, QString text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The title as its strip has room for it.
    void ShowTitle();
    QVBoxLayout* m_layout;
    QHBoxLayout* m_titleLayout;
    QWidget* m_titleWidget;
    QLabel* m_titleLabel;
    QSubWidget* m_subWidget;
    int m_index;
    bool m_active = false;
    QString m_speedInfo;
    QString m_title;
    QString m_title2;
    QString m_titleText;
};

class CMonitorWidget : public CVideoWidget
{
    Q_OBJECT

public:
    CMonitorWidget(QWidget* parent, int index);

public Q_SLOTS:
    void slot_resetWnd() override;
};

class CAlarmWidget : public CVideoWidget
{
    Q_OBJECT

public:
    CAlarmWidget(QWidget* parent, int index);
    CVideoPicButton* StopButton() const { return m_stopBtn; }

public Q_SLOTS:
    void slot_setBtnCheck(Btn_type_EX button, bool on) override;
    void slot_onStopClick();

private:
    CVideoPicButton* m_stopBtn;
};

class CPlaybackWidget : public CVideoWidget
{
    Q_OBJECT

public:
    CPlaybackWidget(QWidget* parent, int index);
    CPictureIcon* ConfigButton() const { return m_configBtn; }

Q_SIGNALS:
    void sig_sliderMoved(int value);

public Q_SLOTS:
    void slot_configClicked();
    void slot_wndMesInfo(WndMessage_type type, int value, QString text) override;

private:
    CPictureIcon* m_configBtn;
};

// Speed text of a playback speed code; empty for a code without one.
QString SpeedText(int code);

#endif
