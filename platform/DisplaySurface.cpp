/*
 * Tracks the screens and carries video frames through memory surfaces to a window. A device is
 * opened on one listed screen and makes surfaces that share that screen's state and remember its
 * mode serial; once the serial moves or the screen goes, they count as lost. A frame is written
 * between Lock and Unlock of a video surface, scaled into an RGB32 picture by the view surface's
 * Blt, drawn on through GetDC if wanted, and handed over by the primary surface's Blt. That last
 * step needs a clipper with a window and uses up the picture, so each hand-over needs a new view
 * blit. The screen list is changed on the GUI thread under a mutex, which lets other threads read
 * copies.
 */
#include "platform/DisplaySurface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QThread>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/DebugOutput.h"

namespace {

// Largest width or height of a surface. It keeps the row arithmetic small: 8192 pixels of RGB32
// need 8192 * 4 + 32 = 32800 bytes, aligned to 32832.
constexpr int kMaxSide = 8192;
constexpr size_t kAlign = 64;
// How many pictures a view surface keeps for reuse; beyond that FreePicture drops its oldest one.
constexpr size_t kPool = 3;

int AlignUp(int value, int to)
{
    // Integer division drops the remainder after the value was pushed past the next multiple: 7712
    // to 64 gives 7775 / 64 * 64 = 7744, and 7744 stays 7744.
    return (value + to - 1) / to * to;
}

void FreePictureMemory(void* memory)
{
    std::free(memory);
}

// An RGB32 picture whose rows start on 64-byte boundaries, with room behind
// every row and behind the last one: the scaler writes whole vector steps.
// The picture owns its memory (freed with its last copy).
QImage NewPicture(int width, int height)
{
    const int stride = AlignUp(width * 4 + 32, int(kAlign));
    const size_t bytes = size_t(stride) * size_t(height) + kAlign;
    // aligned_alloc wants a size that is a multiple of the alignment, hence the second rounding.
    uchar* memory = static_cast<uchar*>(std::aligned_alloc(kAlign, (bytes + kAlign - 1) / kAlign * kAlign));
    if (!memory)
        return QImage();
    QImage picture(memory, width, height, stride, QImage::Format_RGB32, &FreePictureMemory, memory);
    // A null picture has not taken over the buffer and will not run the cleanup function, so the
    // buffer is freed here.
    if (picture.isNull())
        std::free(memory);
    return picture;
}

const char* FourCCName(uint32_t fourCC)
{
    switch (fourCC) {
    case FOURCC_UYVY: return "UYVY";
    case FOURCC_YUY2: return "YUY2";
    case FOURCC_YV12: return "YV12";
    default: return "?";
    }
}

AVPixelFormat PixelFormatOf(uint32_t fourCC)
{
    switch (fourCC) {
    case FOURCC_UYVY: return AV_PIX_FMT_UYVY422;
    case FOURCC_YUY2: return AV_PIX_FMT_YUYV422;
    // This format expects its planes as Y, U, V, while the surface stores V before U.
    // CViewSurface::Blt makes up for it by the order of its plane pointers.
    case FOURCC_YV12: return AV_PIX_FMT_YUV420P;
    default: return AV_PIX_FMT_NONE;
    }
}

// Counts over all view surfaces, which may belong to different threads, hence atomic.
std::atomic<uint64_t> g_picturesMade{0};

// Guards the two variables below, which SetCapsLimit and CapsLimit share.
std::mutex g_capsMutex;
bool g_capsSet = false;
SurfaceCaps g_caps;

} // namespace

int SurfaceStretchFlags()
{
    return SWS_BILINEAR;
}

// ---- capabilities -------------------------------------------------------------

bool SurfaceCaps::Accepts(uint32_t fourCC) const
{
    return std::find(fourCCs.begin(), fourCCs.end(), fourCC) != fourCCs.end();
}

// Writes the words that Parse reads, so Full() gives "UYVY,YUY2,YV12". A restriction on one axis
// is written like one on both, as Parse has no word for a single axis.
QString SurfaceCaps::ToText() const
{
    QStringList parts;
    for (uint32_t f : fourCCs)
        parts << QString::fromLatin1(FourCCName(f));
    if (!bltFourCC)
        parts << QStringLiteral("nofourcc");
    if (!blt)
        parts << QStringLiteral("noblt");
    if (!shrinkX || !shrinkY)
        parts << QStringLiteral("noshrink");
    if (!stretchX || !stretchY)
        parts << QStringLiteral("nostretch");
    return parts.join(QLatin1Char(','));
}

SurfaceCaps SurfaceCaps::Full()
{
    SurfaceCaps caps;
    caps.fourCCs = {FOURCC_UYVY, FOURCC_YUY2, FOURCC_YV12};
    return caps;
}

SurfaceCaps SurfaceCaps::Default()
{
    SurfaceCaps caps;
    caps.fourCCs = {FOURCC_YV12};
    return caps;
}

// Case and surrounding blanks do not matter. On an unknown word *out keeps its old value, because
// the list is built in a local and assigned only at the end.
bool SurfaceCaps::Parse(const QString& text, SurfaceCaps* out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("full")) {
        *out = Full();
        return true;
    }
    if (t == QLatin1String("default") || t.isEmpty()) {
        *out = Default();
        return true;
    }
    // A list starts with no formats but with every blit ability on. "yv12,noshrink" therefore
    // accepts one format and still stretches, while "noblt" alone accepts no format. Words work in
    // order: "uyvy,none,yv12" leaves just YV12.
    SurfaceCaps caps;
    for (const QString& raw : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = raw.trimmed();
        if (word == QLatin1String("uyvy"))
            caps.fourCCs.push_back(FOURCC_UYVY);
        else if (word == QLatin1String("yuy2"))
            caps.fourCCs.push_back(FOURCC_YUY2);
        else if (word == QLatin1String("yv12"))
            caps.fourCCs.push_back(FOURCC_YV12);
        else if (word == QLatin1String("none"))
            caps.fourCCs.clear();
        else if (word == QLatin1String("nofourcc"))
            caps.bltFourCC = false;
        else if (word == QLatin1String("noblt"))
            caps.blt = false;
        else if (word == QLatin1String("noshrink"))
            caps.shrinkX = caps.shrinkY = false;
        else if (word == QLatin1String("nostretch"))
            caps.stretchX = caps.stretchY = false;
        else
            return false;
    }
    *out = caps;
    return true;
}

// ---- device list ----------------------------------------------------------------

CDisplayDeviceList* CDisplayDeviceList::Instance()
{
    // The language makes this initialization happen once even when threads race here. The object
    // is never deleted, so no destructor runs at program exit.
    static CDisplayDeviceList* list = new CDisplayDeviceList;
    return list;
}

CDisplayDeviceList::CDisplayDeviceList()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The list must live on the GUI thread: screen signals and queued calls to its slots are then
    // delivered there, where QScreen may be read.
    if (QThread::currentThread() != app->thread())
        moveToThread(app->thread());
    if (!qobject_cast<QGuiApplication*>(app))
        return;
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &CDisplayDeviceList::slot_ScreenAdded);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CDisplayDeviceList::slot_ScreenRemoved);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &CDisplayDeviceList::slot_Read);
    if (QThread::currentThread() == app->thread()) {
        ReadScreens();
    } else {
        // Marking the read as queued keeps Enumerate from posting a second one before this one has
        // run.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readQueued = true;
        QMetaObject::invokeMethod(this, "slot_Read", Qt::QueuedConnection);
    }
}

// Leaves id and modeSerial at 0, since they belong to the list entry and not to the screen;
// callers put them in afterwards.
DisplayDeviceInfo CDisplayDeviceList::Describe(QScreen* screen)
{
    DisplayDeviceInfo info;
    info.name = screen->name();
    info.geometry = screen->geometry();
    info.depth = screen->depth();
    info.refreshRate = screen->refreshRate();
    info.pixelRatio = screen->devicePixelRatio();
    info.primary = screen == QGuiApplication::primaryScreen();
    return info;
}

// To be called once per screen, as ReadScreens does for new entries only. A second call would
// double the connections, and each change would then run the slot twice.
void CDisplayDeviceList::Watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &CDisplayDeviceList::slot_ScreenChanged);
    connect(screen, &QScreen::refreshRateChanged, this, &CDisplayDeviceList::slot_ScreenChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &CDisplayDeviceList::slot_ScreenChanged);
    connect(screen, &QScreen::orientationChanged, this, &CDisplayDeviceList::slot_ScreenChanged);
}

void CDisplayDeviceList::ReadScreens()
{
    // The screens are described before the lock is taken, so readers on other threads wait only
    // for the merge below.
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<std::pair<QScreen*, DisplayDeviceInfo>> now;
    for (QScreen* s : screens)
        now.emplace_back(s, Describe(s));

    std::vector<QScreen*> added;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Entry> kept;
        for (auto& item : now) {
            // Entries are matched by screen pointer, not by name, so a screen that stays keeps its
            // id and its shared state.
            auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& e) { return e.screen == item.first; });
            Entry entry;
            if (it != m_entries.end()) {
                entry = *it;
                const DisplayDeviceInfo& old = entry.info;
                const bool changed = old.geometry != item.second.geometry || old.depth != item.second.depth
                    || old.refreshRate != item.second.refreshRate || old.pixelRatio != item.second.pixelRatio;
                // Surfaces compare this serial with the one they were made under, so raising it
                // makes them lost. A change of name or primary role alone does not raise it.
                if (changed)
                    ++entry.state->modeSerial;
            } else {
                entry.screen = item.first;
                entry.state = std::make_shared<DisplayDeviceState>();
                entry.info.id = m_nextId++;
                added.push_back(item.first);
            }
            // The fresh description carries id 0, so the entry's own id is saved and put back
            // around the assignment.
            const int id = entry.info.id;
            entry.info = item.second;
            entry.info.id = id;
            entry.info.modeSerial = entry.state->modeSerial.load();
            kept.push_back(entry);
        }
        // Entries without a matching screen are about to be dropped. Surfaces still hold their
        // state, so it is marked first; otherwise they would go on drawing for a screen that is
        // gone.
        for (Entry& old : m_entries) {
            const bool stays = std::any_of(kept.begin(), kept.end(),
                                           [&](const Entry& e) { return e.screen == old.screen; });
            if (!stays) {
                old.state->present = false;
                ++old.state->modeSerial;
            }
        }
        // After the swap, kept holds the old entries and releases them at the end of the block. A
        // state lives on while a device or surface shares it.
        m_entries.swap(kept);
        m_enumerated = true;
        m_readQueued = false;
    }
    for (QScreen* s : added)
        Watch(s);
}

void CDisplayDeviceList::slot_Read()
{
    ReadScreens();
}

void CDisplayDeviceList::slot_ScreenAdded(QScreen*)
{
    ReadScreens();
}

// Takes out just this entry and does not read the other screens again. If an earlier ReadScreens
// already dropped it, nothing is found and only the connections are cut.
void CDisplayDeviceList::slot_ScreenRemoved(QScreen* screen)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [&](const Entry& e) { return e.screen == screen; });
        if (it != m_entries.end()) {
            DebugPrint("display device %d (%s) went away", it->info.id, qPrintable(it->info.name));
            it->state->present = false;
            ++it->state->modeSerial;
            m_entries.erase(it);
        }
    }
    if (screen)
        disconnect(screen, nullptr, this, nullptr);
}

void CDisplayDeviceList::slot_ScreenChanged()
{
    // The slot is shared by all watched screens, so the signal's sender tells which one changed.
    // Without a sender there is nothing to update.
    QScreen* screen = qobject_cast<QScreen*>(sender());
    if (!screen)
        return;
    const DisplayDeviceInfo info = Describe(screen);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.screen == screen; });
    if (it == m_entries.end())
        return;
    // Every change the screen reports is a new mode: surfaces made for the
    // old one are lost.
    const int id = it->info.id;
    it->info = info;
    it->info.id = id;
    // Raised without comparing old and new values, unlike in ReadScreens: a change of logical DPI
    // is not part of the info and would go unnoticed. One switch of mode may send several signals
    // and raise the serial more than once, which does no harm as surfaces only test for
    // inequality.
    it->info.modeSerial = ++it->state->modeSerial;
    DebugPrint("display device %d changed its mode", id);
}

int CDisplayDeviceList::Enumerate()
{
    {
        // After the first successful read this is all a call does; from then on the screen signals
        // keep the list current.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_enumerated)
            return 0;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !qobject_cast<QGuiApplication*>(app))
        return SURFACE_NODEVICE;
    if (QThread::currentThread() == app->thread()) {
        ReadScreens();
        return 0;
    }
    // The screens are read on the GUI thread only.
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first caller posts the read, however many threads ask meanwhile. ReadScreens
        // clears the flag when it is done.
        if (!m_readQueued)
            queue = m_readQueued = true;
    }
    if (queue)
        QMetaObject::invokeMethod(this, "slot_Read", Qt::QueuedConnection);
    // The posted read has not been waited for, so the caller has to try again later.
    return SURFACE_NODEVICE;
}

int CDisplayDeviceList::FindDevice(const SurfaceWindowState& window, int* deviceId, QPoint* origin) const
{
    int id = 0;
    QPoint at(0, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* found = nullptr;
    // A name that matches no entry is not an error; the search goes on by position.
    if (!window.screen.isEmpty()) {
        for (const Entry& e : m_entries)
            if (e.info.name == window.screen) {
                found = &e;
                break;
            }
    }
    if (!found) {
        const QPoint centre = window.client.center();
        // Where screens overlap, as when mirrored, the first entry in the list wins.
        for (const Entry& e : m_entries)
            if (e.info.geometry.contains(centre)) {
                found = &e;
                break;
            }
    }
    if (!found) {
        // The nearest screen (a window partly or wholly off every screen).
        const QPoint centre = window.client.center();
        long best = std::numeric_limits<long>::max();
        for (const Entry& e : m_entries) {
            const QRect& g = e.info.geometry;
            // Each axis counts the distance to the nearer edge, or 0 inside the screen's span. For
            // a 1920 x 1080 screen at the origin, right() is 1919, so a centre at (2019, 500)
            // gives dx = 100, dy = 0 and d = 10000.
            const long dx = centre.x() < g.left() ? g.left() - centre.x()
                : centre.x() > g.right() ? centre.x() - g.right() : 0;
            const long dy = centre.y() < g.top() ? g.top() - centre.y()
                : centre.y() > g.bottom() ? centre.y() - g.bottom() : 0;
            // The squared distance orders the screens just as the true one would, so no root is
            // needed. On a tie the earlier entry stays.
            const long d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = &e;
            }
        }
    }
    // With an empty list the caller gets id 0 and the origin (0, 0).
    if (found) {
        id = found->info.id;
        at = found->info.geometry.topLeft();
    }
    if (deviceId)
        *deviceId = id;
    if (origin)
        *origin = at;
    return 0;
}

std::vector<DisplayDeviceInfo> CDisplayDeviceList::Devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DisplayDeviceInfo> out;
    for (const Entry& e : m_entries) {
        out.push_back(e.info);
        // The live counter replaces the copy stored with the entry, so the caller sees the value
        // that surfaces are compared with.
        out.back().modeSerial = e.state->modeSerial.load();
    }
    return out;
}

bool CDisplayDeviceList::Device(int id, DisplayDeviceInfo* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.info.id == id) {
            // Passing null for out just asks whether the id is listed.
            if (out) {
                *out = e.info;
                out->modeSerial = e.state->modeSerial.load();
            }
            return true;
        }
    return false;
}

int CDisplayDeviceList::PrimaryDevice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.info.primary)
            return e.info.id;
    // If no entry is marked as primary, the first one stands in for it; 0 is left for an empty
    // list.
    return m_entries.empty() ? 0 : m_entries.front().info.id;
}

// The caller shares ownership, so the state can still be read after its entry is gone. Null for an
// unknown id.
std::shared_ptr<DisplayDeviceState> CDisplayDeviceList::DeviceState(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.info.id == id)
            return e.state;
    return nullptr;
}

// Devices copy the limit when they are created, so a new one reaches only devices opened
// afterwards. Calling this before the first CapsLimit means the environment is not read at all.
void CDisplayDeviceList::SetCapsLimit(const SurfaceCaps& caps)
{
    std::lock_guard<std::mutex> lock(g_capsMutex);
    g_caps = caps;
    g_capsSet = true;
}

SurfaceCaps CDisplayDeviceList::CapsLimit()
{
    std::lock_guard<std::mutex> lock(g_capsMutex);
    // The environment is looked at once, on the first call without a limit set; later changes to
    // the variable have no effect.
    if (!g_capsSet) {
        g_caps = SurfaceCaps::Default();
        const QByteArray text = qgetenv("VANTOR_SURFACE_CAPS");
        if (!text.isEmpty() && !SurfaceCaps::Parse(QString::fromLatin1(text), &g_caps)) {
            DebugPrint("VANTOR_SURFACE_CAPS: unknown value, the default capabilities are used");
            g_caps = SurfaceCaps::Default();
        }
        g_capsSet = true;
    }
    return g_caps;
}

// ---- device object ------------------------------------------------------------------

int CSurfaceDevice::Create(int deviceId, std::unique_ptr<CSurfaceDevice>* out)
{
    CDisplayDeviceList* list = CDisplayDeviceList::Instance();
    if (list->Enumerate() != 0)
        return SURFACE_NODEVICE;
    const int id = deviceId != 0 ? deviceId : list->PrimaryDevice();
    std::unique_ptr<CSurfaceDevice> device(new CSurfaceDevice);
    // An id of 0 at this point means that the list is empty, because a request for the primary
    // screen has already been resolved.
    if (id == 0 || !list->Device(id, &device->m_info))
        return SURFACE_NODEVICE;
    device->m_state = list->DeviceState(id);
    // The two lookups lock the list separately, so the screen may vanish between them; the state
    // is then null or marked as gone.
    if (!device->m_state || !device->m_state->present)
        return SURFACE_NODEVICE;
    device->m_caps = CDisplayDeviceList::CapsLimit();
    *out = std::move(device);
    return SURFACE_OK;
}

// Has to come before CreatePrimarySurface, which refuses to work without a window. The other
// surfaces can be made without it.
int CSurfaceDevice::SetCooperativeLevel(std::shared_ptr<ISurfaceWindow> window)
{
    if (!window)
        return SURFACE_NOWINDOW;
    m_window = std::move(window);
    return SURFACE_OK;
}

int CSurfaceDevice::CreatePrimarySurface(std::unique_ptr<CPrimarySurface>* out)
{
    if (!m_window)
        return SURFACE_NOWINDOW;
    if (!m_state->present)
        return SURFACE_LOST;
    // Plain new, because the constructor is private and open to this class as a friend;
    // std::make_unique could not reach it.
    out->reset(new CPrimarySurface(m_state));
    return SURFACE_OK;
}

int CSurfaceDevice::GetCaps(SurfaceCaps* out) const
{
    if (!m_state->present)
        return SURFACE_LOST;
    *out = m_caps;
    return SURFACE_OK;
}

int CSurfaceDevice::GetDisplayMode(DisplayMode* out) const
{
    // Asks the list and not the copy taken in Create, so the answer is the current mode even after
    // a change that lost the surfaces.
    DisplayDeviceInfo info;
    if (!CDisplayDeviceList::Instance()->Device(m_info.id, &info))
        return SURFACE_LOST;
    out->size = info.geometry.size();
    out->depth = info.depth;
    out->refreshRate = info.refreshRate;
    return SURFACE_OK;
}

int CSurfaceDevice::CreateVideoSurface(int width, int height, uint32_t fourCC,
                                       std::unique_ptr<CVideoSurface>* out)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return SURFACE_INVALIDARG;
    // The second test matters when SetCapsLimit listed a code that the blitter has no pixel format
    // for.
    if (!m_caps.Accepts(fourCC) || PixelFormatOf(fourCC) == AV_PIX_FMT_NONE)
        return SURFACE_UNSUPPORTED;
    if (!m_state->present)
        return SURFACE_LOST;
    // The constructor cannot report a failure, so the memory comes from a separate step. If that
    // fails, the unique_ptr removes the half-made surface.
    std::unique_ptr<CVideoSurface> surface(new CVideoSurface(m_state, width, height, fourCC));
    if (!surface->Allocate())
        return SURFACE_OUTOFMEMORY;
    *out = std::move(surface);
    return SURFACE_OK;
}

int CSurfaceDevice::CreateViewSurface(int width, int height, std::unique_ptr<CViewSurface>* out)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return SURFACE_INVALIDARG;
    if (!m_state->present)
        return SURFACE_LOST;
    // No picture memory is taken here; the first blits do that, so a shortage shows up there as
    // SURFACE_OUTOFMEMORY.
    out->reset(new CViewSurface(m_state, width, height, m_info.pixelRatio));
    return SURFACE_OK;
}

int CSurfaceDevice::CreateClipper(std::unique_ptr<CSurfaceClipper>* out)
{
    out->reset(new CSurfaceClipper);
    return SURFACE_OK;
}

// ---- video surface ------------------------------------------------------------

CVideoSurface::CVideoSurface(std::shared_ptr<DisplayDeviceState> device, int width, int height,
                             uint32_t fourCC)
    : m_device(std::move(device))
    , m_serial(m_device->modeSerial.load())
    , m_width(width)
    , m_height(height)
    , m_fourCC(fourCC)
{
}

// m_bits is still null after a failed Allocate, which free accepts.
CVideoSurface::~CVideoSurface()
{
    std::free(m_bits);
}

bool CVideoSurface::Allocate()
{
    size_t bytes = 0;
    if (m_fourCC == FOURCC_YV12) {
        // Chroma rows at half the pitch must hold (width + 1) / 2 samples.
        m_pitch = AlignUp(m_width + 1, int(kAlign));
        // The pitch is a multiple of 64, so its half is whole. A width of 1920 gives a pitch of
        // 1984 and chroma rows of 992 bytes for 960 samples; with 1080 rows that is 2142720 + 2 *
        // 992 * 540 = 3214080 bytes.
        bytes = size_t(m_pitch) * size_t(m_height) + 2 * size_t(m_pitch / 2) * size_t((m_height + 1) / 2);
    } else {
        // Packed 4:2:2 stores two pixels in four bytes, so an odd width is rounded up to a full
        // pair: 5 pixels take 12 bytes, and the pitch becomes 64.
        m_pitch = AlignUp(2 * ((m_width + 1) & ~1), int(kAlign));
        bytes = size_t(m_pitch) * size_t(m_height);
    }
    // Room behind the last row for readers that work in wide steps.
    m_bytes = (bytes + 2 * kAlign + kAlign - 1) / kAlign * kAlign;
    m_bits = static_cast<uint8_t*>(std::aligned_alloc(kAlign, m_bytes));
    if (!m_bits)
        return false;
    // A blit before the first write then reads defined bytes.
    std::memset(m_bits, 0, m_bytes);
    return true;
}

bool CVideoSurface::IsLost() const
{
    // Both values are atomic, so this needs no lock. The serial only grows, so a lost surface
    // never becomes usable again.
    return !m_device->present.load() || m_device->modeSerial.load() != m_serial;
}

int CVideoSurface::Lock(SurfaceLock* out)
{
    if (!out)
        return SURFACE_INVALIDARG;
    if (IsLost())
        return SURFACE_LOST;
    // Locks do not nest; a second one fails until Unlock.
    if (m_locked)
        return SURFACE_INVALIDARG;
    m_locked = true;
    out->bits = m_bits;
    out->pitch = m_pitch;
    out->width = m_width;
    out->height = m_height;
    out->fourCC = m_fourCC;
    return SURFACE_OK;
}

int CVideoSurface::Unlock()
{
    // Loss is not tested here, so a lock taken before a mode change can still be given back.
    if (!m_locked)
        return SURFACE_NOTLOCKED;
    m_locked = false;
    return SURFACE_OK;
}

int CVideoSurface::Restore()
{
    return IsLost() ? SURFACE_WRONGMODE : SURFACE_OK;
}

// ---- view surface ----------------------------------------------------------------

CViewSurface::CViewSurface(std::shared_ptr<DisplayDeviceState> device, int width, int height,
                           qreal pixelRatio)
    : m_device(std::move(device))
    , m_serial(m_device->modeSerial.load())
    , m_width(width)
    , m_height(height)
    , m_pixelRatio(pixelRatio)
{
}

CViewSurface::~CViewSurface()
{
    // The painter has to be gone before the picture it draws on is destroyed.
    m_painter.reset();
    if (m_sws)
        sws_freeContext(m_sws);
}

bool CViewSurface::IsLost() const
{
    return !m_device->present.load() || m_device->modeSerial.load() != m_serial;
}

int CViewSurface::Restore()
{
    return IsLost() ? SURFACE_WRONGMODE : SURFACE_OK;
}

uint64_t CViewSurface::PicturesMadeInAll()
{
    return g_picturesMade.load();
}

int CViewSurface::FreePicture()
{
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        // Detached means that the pool holds the only reference. A copy in the window, or one
        // obtained from Image(), keeps a picture out of use.
        if (m_pictures[i].isDetached()) {
            // The window has let go of it: what it read is ordered before
            // what we write now.
            std::atomic_thread_fence(std::memory_order_acquire);
            return int(i);
        }
    }
    QImage fresh = NewPicture(m_width, m_height);
    if (fresh.isNull())
        return -1;
    ++m_made;
    ++g_picturesMade;
    if (m_pictures.size() < kPool) {
        m_pictures.push_back(fresh);
        return int(m_pictures.size() - 1);
    }
    // Every picture is still held by the window: the oldest is left to it.
    std::rotate(m_pictures.begin(), m_pictures.begin() + 1, m_pictures.end());
    // The rotation turned A, B, C into B, C, A, and the new picture D takes the place of A. A
    // itself lives until its last holder lets go. Indexes from earlier calls no longer fit after
    // this.
    m_pictures.back() = fresh;
    return int(m_pictures.size() - 1);
}

int CViewSurface::Blt(CVideoSurface& source, const QRect* sourceRect)
{
    if (IsLost() || source.IsLost())
        return SURFACE_LOST;
    // The writer may be in the middle of a frame, so Unlock has to come first.
    if (source.m_locked)
        return SURFACE_INVALIDARG;
    QRect r(0, 0, source.Width(), source.Height());
    if (sourceRect) {
        r = sourceRect->normalized().intersected(r);
        // Chroma is shared by pairs of pixels, so the source must start on an even column. setLeft
        // keeps the right edge: left 5 with width 10 becomes left 4 with width 11.
        if (r.left() & 1)
            r.setLeft(r.left() - 1);
        // The same for rows, since YV12 shares chroma between two rows as well.
        if (r.top() & 1)
            r.setTop(r.top() - 1);
        if (r.width() < 1 || r.height() < 1)
            return SURFACE_INVALIDARG;
    }
    const AVPixelFormat format = PixelFormatOf(source.FourCC());
    // Returns the same context while sizes and format stay the same; otherwise it frees the old
    // one and builds another. The result must therefore replace m_sws even when it is null.
    m_sws = sws_getCachedContext(m_sws, r.width(), r.height(), format, m_width, m_height,
                                 AV_PIX_FMT_RGB32, SurfaceStretchFlags(), nullptr, nullptr, nullptr);
    if (!m_sws)
        return SURFACE_GENERIC;
    // An open painter would still point at a picture that FreePicture may move or that is about to
    // be overwritten.
    ReleaseDC();
    // Cleared before anything can fail, so that an error below leaves no current picture instead
    // of an old one.
    m_current = -1;
    const int index = FreePicture();
    if (index < 0)
        return SURFACE_OUTOFMEMORY;
    QImage* picture = &m_pictures[size_t(index)];

    const uint8_t* base = source.Bits();
    const int pitch = source.Pitch();
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
    if (source.FourCC() == FOURCC_YV12) {
        const int cpitch = pitch / 2;
        const size_t ySize = size_t(pitch) * size_t(source.Height());
        const size_t cSize = size_t(cpitch) * size_t((source.Height() + 1) / 2);
        // V follows the luma rows directly and U follows V. With 1920 x 1080 and a pitch of 1984,
        // V starts at byte 2142720 and U at 2142720 + 992 * 540 = 2678400.
        const uint8_t* v = base + ySize;
        const uint8_t* u = v + cSize;
        planes[0] = base + size_t(r.top()) * size_t(pitch) + size_t(r.left());
        // U goes into slot 1 and V into slot 2, as the scaler's format wants, although V comes
        // first in memory. The halved offsets are exact because left and top are even.
        planes[1] = u + size_t(r.top() / 2) * size_t(cpitch) + size_t(r.left() / 2);
        planes[2] = v + size_t(r.top() / 2) * size_t(cpitch) + size_t(r.left() / 2);
        strides[0] = pitch;
        strides[1] = strides[2] = cpitch;
    } else {
        // Two bytes per pixel; the even left edge lands on the start of a four-byte pair.
        planes[0] = base + size_t(r.top()) * size_t(pitch) + size_t(r.left()) * 2;
        strides[0] = pitch;
    }
    // bits() would copy a shared image, but FreePicture returns one that nobody else holds, so
    // this writes in place.
    uint8_t* dst[4] = {picture->bits(), nullptr, nullptr, nullptr};
    int dstStrides[4] = {int(picture->bytesPerLine()), 0, 0, 0};
    // sws_scale returns the number of rows written, so 0 or less is a failure.
    if (sws_scale(m_sws, planes, strides, 0, r.height(), dst, dstStrides) <= 0)
        return SURFACE_GENERIC;
    m_current = index;
    return SURFACE_OK;
}

QPainter* CViewSurface::GetDC()
{
    // There is no picture before the first blit, after a failed one, or once the primary blit has
    // taken it.
    if (m_current < 0)
        return nullptr;
    // The current picture is ours until the primary blit hands it over.
    if (!m_painter)
        m_painter.reset(new QPainter(&m_pictures[size_t(m_current)]));
    return m_painter.get();
}

QImage CViewSurface::Image() const
{
    return m_current >= 0 ? m_pictures[size_t(m_current)] : QImage();
}

void CViewSurface::ReleaseDC()
{
    // Safe to call without a painter. Ending it finishes the drawing before the picture is scaled
    // into again or shared.
    if (m_painter)
        m_painter->end();
    m_painter.reset();
}

// ---- clipper and primary surface --------------------------------------------------

int CSurfaceClipper::SetWindow(std::shared_ptr<ISurfaceWindow> window)
{
    if (!window)
        return SURFACE_NOWINDOW;
    m_window = std::move(window);
    return SURFACE_OK;
}

CPrimarySurface::CPrimarySurface(std::shared_ptr<DisplayDeviceState> device)
    : m_device(std::move(device))
    , m_serial(m_device->modeSerial.load())
{
}

bool CPrimarySurface::IsLost() const
{
    return !m_device->present.load() || m_device->modeSerial.load() != m_serial;
}

int CPrimarySurface::Restore()
{
    return IsLost() ? SURFACE_WRONGMODE : SURFACE_OK;
}

// The clipper is not owned: it has to outlive its use here or be replaced first. Null detaches it,
// and Blt then answers SURFACE_NOCLIPPER.
int CPrimarySurface::SetClipper(CSurfaceClipper* clipper)
{
    m_clipper = clipper;
    return SURFACE_OK;
}

int CPrimarySurface::Blt(const QRect& dest, CViewSurface& source)
{
    if (IsLost())
        return SURFACE_LOST;
    if (!m_clipper || !m_clipper->Window())
        return SURFACE_NOCLIPPER;
    // dest is only tested for being non-empty and is not passed on, as the window places the
    // picture itself. A second call without a new view blit ends here too, since the first one
    // cleared m_current.
    if (dest.width() < 1 || dest.height() < 1 || source.m_current < 0)
        return SURFACE_INVALIDARG;
    // Pen drawing must be finished before the window gets the picture, because it may read it on
    // another thread.
    source.ReleaseDC();
    m_clipper->Window()->Present(source.m_pictures[size_t(source.m_current)]);
    // From now on the window holds the picture; the next blit fills another.
    source.m_current = -1;
    return SURFACE_OK;
}
