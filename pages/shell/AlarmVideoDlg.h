#pragma once
// CAlarmVideoDlg: the pop-up in which alarms show live video. A starting
// alarm whose linkage names cameras opens each camera in the window of the
// 3 x 3 grid the linkage chooses, keeps it for the linkage's stay time and
// then closes it; the same alarm also plays the alarm sound, asks for a
// picture, moves the camera to a preset and puts it on a decoder output.
// The pop-up fills the nine alarm-window records of the state hub and sends
// the requests; the live-video module opens, closes and takes pictures.
//
// Threads: OpenAlarmLinkVideo and LinkVideo are called on the main window's
// message thread. They take what they need of their arguments by value and
// run on the GUI thread through a queued call, so the window records are
// written by the GUI thread alone (besides the live-video result handling,
// which sets a record's linked-at time under the record's own lock). Slots,
// the stay-time timer and the stop buttons run on the GUI thread.
//
// Open and close requests name a window's video surface as the live view's
// do: word 8 the key of the surface's render window (media/RenderWindow.h),
// word 9 the surface's object key (platform/ObjectRegistry.h) that the
// window record holds as its handle; never an address. Where the surfaces
// are on the screen is reported to their render windows whenever the
// pop-up or a surface moves, changes size, shows, hides or is minimised.

#include "widgets/TitleDialog.h"

#include "core/AlarmLinkConfig.h"
#include "core/LogicMsg.h"
#include "core/VantorTypes.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IAlarmSound;
class IAlarmVideoGrid;

// What the pop-up uses of the main window, the request handles, the record
// index, the grid library and the clock. The main window installs them
// before it creates the pop-up; every empty entry gets its default.
struct AlarmVideoPorts {
    // The main window's send path (SendMsgToLogic). Default: a request is
    // kept in the state hub and posted to the logic layer.
    std::function<int(LogicMsg& msg)> send;
    // Keeps an open notification until its device has logged in and returns
    // its key (the device-view handle's ParkOpenRequest). Default: nothing
    // kept, key 0.
    std::function<int32_t(const LogicMsg& open)> parkOpenRequest;
    // Puts a camera on a decoder output (the configure handle's
    // RequestLinkToDecoder). Default: request 269 through send.
    std::function<void(int cameraDevice, int cameraChannel, int decoder, int decoderOutput)> linkToDecoder;
    // Asks the record-file index to make room for the picture, without
    // waiting (the index removes nothing while the drive has room or
    // overwriting the oldest is off). Default: the record-file index.
    std::function<void()> startRecycle;
    // Seconds since 1970. Default: the system clock.
    std::function<uint32_t()> now;
    // Plays the alarm sound. Default: QtMultimedia.
    std::shared_ptr<IAlarmSound> sound;
    // Makes the grid (kind alarm, 9 windows) with the pop-up as parent.
    // Without it the pop-up has no grid.
    std::function<IAlarmVideoGrid*(QWidget* parent)> makeGrid;
    // The configure handle, whose linkWallResponse(bool) is connected when
    // it has that signal.
    QObject* configureHandle = nullptr;
};

class CAlarmVideoDlg : public CTitleDialog
{
    Q_OBJECT
public:
    static constexpr int kWindowCount = 9;

    // The ports of pop-ups made from now on.
    static void InstallPorts(const AlarmVideoPorts& ports);
    static AlarmVideoPorts InstalledPorts();

    explicit CAlarmVideoDlg(QWidget* parent = nullptr);
    ~CAlarmVideoDlg() override;

    // Runs the linkage of one starting alarm: -1 when the item is missing or
    // the source device is unknown, else 0. Any thread; the item is copied.
    int OpenAlarmLinkVideo(int linkId, int sourceDevice, int sourceChannel, int alarmKind,
                           const CAlarmLinkItem* item);
    // Links a camera into a window (also after a parked open's login). Any
    // thread.
    void LinkVideo(int device, int channel, uint32_t stayTime, int wnd, bool capture, const QString& text,
                   int captureCode);
    // Closes the video of one window (GUI thread). Always 0.
    int CloseAlarmLinkVideoInside(int wnd);
    void StopTimer();

    IAlarmVideoGrid* Grid() const { return m_grid.get(); }
    bool TimerRunning() const { return m_timer.isActive(); }
    // The path the alarm sound is played from (empty without a resources folder).
    static QString SoundPath();
    // What words 8 and 9 of open and close requests carry for a window.
    static void SurfaceWords(int wnd, int32_t& word8, int32_t& word9);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

signals:
    void sig_setWndTitle(int wnd, const QString& title);
    void sig_playSound(int alarmKind);

public slots:
    void slot_timerOut();
    void slot_setActiveWnd(int wnd);
    void slot_resetWnd(int wnd);
    void slot_OnWndBtnClicked(int wnd, Btn_type_EX button);
    void slot_playSound(int alarmKind);
    void slot_SetMessage(int wnd, int kind, const QString& text);
    void slot_SetWindTitle(int wnd, int kind, const QString& title);
    void onLinkWallResponse(bool ok);

private:
    struct LinkJob {
        int alarmKind = 0;
        bool sound = false;
        bool capture = false;
        QString title;
        std::vector<CAlarmPolicy> policies;
    };
    void RunLinkage(const LinkJob& job);
    void LinkVideoNow(int device, int channel, uint32_t stayTime, int wnd, bool capture, const QString& text,
                      int captureCode);
    void CaptureLinkedWindow(int device, int channel, int alarmKind);
    int Send(LogicMsg& msg);
    bool OnGuiThread() const;
    // Tells each surface's render window where the surface is now.
    void ReportSurfaces();

    AlarmVideoPorts m_ports;
    QTimer m_timer;
    std::unique_ptr<IAlarmVideoGrid> m_grid;
    std::vector<uint32_t> m_surfaceKeys;
};
