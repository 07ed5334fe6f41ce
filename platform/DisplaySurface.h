#pragma once
// The surface layer the video renderers draw through.
//
// Roles:
// - a display device per screen (CDisplayDeviceList), with the screen's true
//   origin on the desktop and a mode serial that moves whenever the screen
//   changes its mode; a screen that goes away takes its device with it;
// - capabilities (SurfaceCaps) that every device reports, narrowed by a
//   process-wide setting ("VANTOR_SURFACE_CAPS" or SetCapsLimit);
// - per window a device object (CSurfaceDevice) that makes:
//   - off-screen video surfaces (CVideoSurface) in UYVY, YUY2 or YV12, locked
//     for writing with their pitch;
//   - a window-sized RGB32 view surface (CViewSurface); the stretch blit from a
//     source rectangle of a video surface onto it is one sws_scale call; pen
//     drawing on it goes through QPainter;
//   - a primary surface (CPrimarySurface) whose blit hands the view surface to
//     the window as an implicitly shared image (ISurfaceWindow::Present); the
//     window paints it 1:1 on the GUI thread, and Qt's paint clipping keeps it
//     inside the window's visible part (the clipper only names the window);
// - surfaces are lost when their screen goes away or changes mode: Lock and
//   Blt then answer SURFACE_LOST, Restore answers SURFACE_WRONGMODE, and the
//   owner builds new ones.
//
// Threads: CDisplayDeviceList is created on the GUI thread and follows the
// screens there; its snapshot is read from any thread. One device object and
// its surfaces are used by one thread at a time (the renderer's owner locks).
// Nothing here touches a widget.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/SurfaceWindow.h"

class QPainter;
class QScreen;
struct SwsContext;

// Results of the surface layer: 0 or one of these negative codes.
enum SurfaceResult : int32_t {
    SURFACE_OK = 0,
    SURFACE_GENERIC = -2001,
    SURFACE_NODEVICE = -2002,      // no such display device (or none known yet)
    SURFACE_NOWINDOW = -2003,      // no window to work with
    SURFACE_INVALIDARG = -2004,    // a size or rectangle that cannot be used
    SURFACE_UNSUPPORTED = -2005,   // a pixel format the device does not take
    SURFACE_OUTOFMEMORY = -2006,
    SURFACE_LOST = -2007,          // the screen changed or went away
    SURFACE_WRONGMODE = -2008,     // cannot be restored: the screen's mode changed
    SURFACE_NOTLOCKED = -2009,
    SURFACE_NOCLIPPER = -2010
};

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16
        | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2');

// The scaling flags of the stretch blit (shared with the benchmark's reference).
int SurfaceStretchFlags();

// What a device can do. The blitter itself can do everything; the setting
// narrows it.
struct SurfaceCaps {
    bool blt = true;          // blits at all
    bool bltFourCC = true;    // blits from FourCC video surfaces
    bool shrinkX = true, shrinkY = true, stretchX = true, stretchY = true;
    std::vector<uint32_t> fourCCs;  // video-surface formats the device accepts

    bool Accepts(uint32_t fourCC) const;
    QString ToText() const;

    // Everything the blitter can do: UYVY, YUY2 and YV12.
    static SurfaceCaps Full();
    // The default: the formats fastest for the blitter. YV12 goes straight
    // into the scaler's planar path; the packed formats are unpacked first.
    static SurfaceCaps Default();
    // Reads a setting: "full", "default" (also an empty text), or a
    // comma-separated list of format names ("UYVY", "YUY2", "YV12") and the
    // words "none" (no format), "nofourcc" (no FourCC blits), "noblt",
    // "noshrink", "nostretch". False for unknown words.
    static bool Parse(const QString& text, SurfaceCaps* out);
};

struct DisplayMode {
    QSize size;
    int depth = 0;
    qreal refreshRate = 0;
};

// One display device: one screen as it was when the snapshot was taken.
struct DisplayDeviceInfo {
    int id = 0;             // 1, 2, ...; kept while the screen exists, never reused
    QString name;
    QRect geometry;         // true origin and size on the desktop
    int depth = 0;
    qreal refreshRate = 0;
    qreal pixelRatio = 1.0;
    bool primary = false;
    uint64_t modeSerial = 0;
};

// The part of a device that its surfaces watch: the mode serial and whether
// the screen is still there. Any thread.
struct DisplayDeviceState {
    std::atomic<uint64_t> modeSerial{1};
    std::atomic<bool> present{true};
};

class CDisplayDeviceList : public QObject
{
    Q_OBJECT
public:
    // Created on first use; the first call must come from the GUI thread
    // (it reads the screens there). Never destroyed while the program runs.
    static CDisplayDeviceList* Instance();

    // 0 when the devices are known; SURFACE_NODEVICE while no screen has been
    // read yet (a call off the GUI thread asks the GUI thread to read them).
    int Enumerate();

    // The device of the screen the window is on and that screen's origin on
    // the desktop: the screen the window names, else the one that holds the
    // centre of its client area, else the nearest; 0 (no device: the primary
    // screen) when none is known. Returns 0.
    int FindDevice(const SurfaceWindowState& window, int* deviceId, QPoint* origin) const;

    std::vector<DisplayDeviceInfo> Devices() const;
    bool Device(int id, DisplayDeviceInfo* out) const;
    // The device of the primary screen, 0 when none.
    int PrimaryDevice() const;
    std::shared_ptr<DisplayDeviceState> DeviceState(int id) const;

    // The capabilities every device reports. The limit starts from
    // "VANTOR_SURFACE_CAPS" when set and readable, else SurfaceCaps::Default().
    static void SetCapsLimit(const SurfaceCaps& caps);
    static SurfaceCaps CapsLimit();

private slots:
    void slot_ScreenAdded(QScreen* screen);
    void slot_ScreenRemoved(QScreen* screen);
    void slot_ScreenChanged();
    void slot_Read();

private:
    CDisplayDeviceList();
    struct Entry {
        QScreen* screen = nullptr;   // identity only; read on the GUI thread
        DisplayDeviceInfo info;
        std::shared_ptr<DisplayDeviceState> state;
    };
    void ReadScreens();                 // GUI thread
    void Watch(QScreen* screen);        // GUI thread
    static DisplayDeviceInfo Describe(QScreen* screen);

    mutable std::mutex m_mutex;         // guards the fields below
    std::vector<Entry> m_entries;
    bool m_enumerated = false;
    bool m_readQueued = false;
    int m_nextId = 1;
};

class CSurfaceDevice;

// A frame-sized off-screen surface in a FourCC format.
//   UYVY, YUY2: packed 4:2:2, 2 bytes per pixel, rows at the pitch.
//   YV12: the luma rows at the pitch, then (height + 1) / 2 rows of V, then as
//         many rows of U, each at half the pitch.
struct SurfaceLock {
    uint8_t* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    uint32_t fourCC = 0;
};

class CVideoSurface
{
public:
    ~CVideoSurface();
    CVideoSurface(const CVideoSurface&) = delete;
    CVideoSurface& operator=(const CVideoSurface&) = delete;

    // Locks the whole surface for writing. SURFACE_LOST when the screen
    // changed or went away since the surface was made.
    int Lock(SurfaceLock* out);
    int Unlock();
    // SURFACE_OK when the surface is usable again, SURFACE_WRONGMODE when it
    // is lost for good (the owner makes new surfaces).
    int Restore();
    bool IsLost() const;

    uint32_t FourCC() const { return m_fourCC; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Pitch() const { return m_pitch; }

private:
    friend class CSurfaceDevice;
    friend class CViewSurface;
    CVideoSurface(std::shared_ptr<DisplayDeviceState> device, int width, int height, uint32_t fourCC);
    bool Allocate();
    const uint8_t* Bits() const { return m_bits; }

    std::shared_ptr<DisplayDeviceState> m_device;
    uint64_t m_serial = 0;
    int m_width = 0, m_height = 0, m_pitch = 0;
    uint32_t m_fourCC = 0;
    uint8_t* m_bits = nullptr;
    size_t m_bytes = 0;
    bool m_locked = false;
};

// The window-sized RGB32 surface. Each stretch blit fills a picture that the
// window does not hold: the one it filled before when the window has let go
// of it, else a new one (a picture handed to the window is never written to
// again).
class CViewSurface
{
public:
    ~CViewSurface();
    CViewSurface(const CViewSurface&) = delete;
    CViewSurface& operator=(const CViewSurface&) = delete;

    // Stretches the source rectangle of the video surface (the whole surface
    // when null) over the whole view surface: one sws_scale call. An odd
    // left or top edge of the rectangle is moved one pixel left or up.
    int Blt(CVideoSurface& source, const QRect* sourceRect);

    // A painter on the picture of the last blit (pen drawing); null when
    // there is none. ReleaseDC ends it.
    QPainter* GetDC();
    void ReleaseDC();

    int Restore();
    bool IsLost() const;

    QSize Size() const { return QSize(m_width, m_height); }
    // The picture of the last blit, until the primary blit hands it over
    // (shared, not copied); null otherwise.
    QImage Image() const;
    // Pictures made so far (a new one each time the window still held all).
    int PicturesMade() const { return m_made; }
    // Pictures made by every view surface of the process (diagnostics).
    static uint64_t PicturesMadeInAll();

private:
    friend class CSurfaceDevice;
    friend class CPrimarySurface;
    CViewSurface(std::shared_ptr<DisplayDeviceState> device, int width, int height, qreal pixelRatio);
    // The index of a picture the window does not hold; -1 without memory.
    int FreePicture();

    std::shared_ptr<DisplayDeviceState> m_device;
    uint64_t m_serial = 0;
    int m_width = 0, m_height = 0;
    qreal m_pixelRatio = 1.0;
    std::vector<QImage> m_pictures;   // a few; the window may hold some
    int m_current = -1;               // the picture of the last blit
    int m_made = 0;
    std::unique_ptr<QPainter> m_painter;
    SwsContext* m_sws = nullptr;
};

// Names the window a primary surface hands its pictures to.
class CSurfaceClipper
{
public:
    int SetWindow(std::shared_ptr<ISurfaceWindow> window);
    std::shared_ptr<ISurfaceWindow> Window() const { return m_window; }

private:
    friend class CSurfaceDevice;
    CSurfaceClipper() = default;
    std::shared_ptr<ISurfaceWindow> m_window;
};

// The screen itself. Its blit hands the view surface to the clipper's window.
class CPrimarySurface
{
public:
    int SetClipper(CSurfaceClipper* clipper);
    // dest: the window's client rectangle relative to the device origin.
    int Blt(const QRect& dest, CViewSurface& source);
    int Restore();
    bool IsLost() const;

private:
    friend class CSurfaceDevice;
    explicit CPrimarySurface(std::shared_ptr<DisplayDeviceState> device);

    std::shared_ptr<DisplayDeviceState> m_device;
    uint64_t m_serial = 0;
    CSurfaceClipper* m_clipper = nullptr;
};

// The object a renderer opens on one display device.
class CSurfaceDevice
{
public:
    // deviceId 0: the device of the primary screen. SURFACE_NODEVICE when the
    // device is not (or no longer) listed.
    static int Create(int deviceId, std::unique_ptr<CSurfaceDevice>* out);

    // The window the device works for; SURFACE_NOWINDOW without one.
    int SetCooperativeLevel(std::shared_ptr<ISurfaceWindow> window);
    int CreatePrimarySurface(std::unique_ptr<CPrimarySurface>* out);
    int GetCaps(SurfaceCaps* out) const;
    int GetDisplayMode(DisplayMode* out) const;
    // SURFACE_UNSUPPORTED for a format the capabilities do not list.
    int CreateVideoSurface(int width, int height, uint32_t fourCC, std::unique_ptr<CVideoSurface>* out);
    int CreateViewSurface(int width, int height, std::unique_ptr<CViewSurface>* out);
    int CreateClipper(std::unique_ptr<CSurfaceClipper>* out);

    int DeviceId() const { return m_info.id; }
    const DisplayDeviceInfo& Info() const { return m_info; }

private:
    CSurfaceDevice() = default;
    DisplayDeviceInfo m_info;
    std::shared_ptr<DisplayDeviceState> m_state;
    SurfaceCaps m_caps;
    std::shared_ptr<ISurfaceWindow> m_window;
};
