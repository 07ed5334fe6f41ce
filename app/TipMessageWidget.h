#pragma once
// CTipMessageWidget: the toast. A notice that rises from the bottom right
// corner of the desktop in 20 steps of 100 ms, stands, and closes itself at
// the 60th tick (6 s), or at the first tick after that at which the mouse is
// not over it. Closing destroys it.
//
// The text is read-only. A toast may carry a folder (a file the notice is
// about): selecting text in it then opens that folder, when it exists, and
// closes the toast. Nothing in the text itself is ever opened.
//
// At most kMaxAlive toasts live at once: a new one closes the oldest first,
// so a flood of notices cannot pile up windows.
//
// GUI thread only. Tests drive the ticks themselves (SetManualTicks) and
// catch folder openings (SetFolderOpener).

#include "widgets/TitleDialog.h"

#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>

namespace Ui {
class CTipMessageWidget;
}
class QTextEdit;

class CTipMessageWidget : public CTitleDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxAlive = 8;
    static constexpr int kTickMs = 100;
    static constexpr int kRiseTicks = 20;
    static constexpr int kCloseTick = 60;

    explicit CTipMessageWidget(QWidget* parent = nullptr);
    ~CTipMessageWidget() override;

    // The notice, underlined and blue; folder: the folder that selecting the
    // text opens (empty: none).
    void SetText(const QString& text, const QString& folder = QString());

    // Toasts made from now on do not start their timer; the caller ticks
    // them with slot_TimerOut.
    static void SetManualTicks(bool manual);
    // What opens a folder; the desktop's handler by default. Null restores it.
    static void SetFolderOpener(std::function<bool(const QString& folder)> opener);
    // The toasts alive now, oldest first.
    static QList<CTipMessageWidget*> AliveToasts();

    int Tick() const { return m_tick; }
    bool MouseInside() const { return m_mouseInside; }
    QRect DesktopArea() const { return m_desktop; }
    QTextEdit* TextEdit() const;
    QString Folder() const { return m_folder; }
    bool TimerRunning() const { return m_timer.isActive(); }

signals:
    void sig_TipMessageClose();

public slots:
    void slot_TimerOut();
    void slot_OpenUrl();
    void slot_Closewindow() override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::CTipMessageWidget> m_ui;
    QTimer m_timer;
    int m_tick = 1;
    QRect m_desktop;
    QRect m_ownGeometry;
    bool m_mouseInside = false;
    bool m_closing = false;
    QString m_folder;
};
