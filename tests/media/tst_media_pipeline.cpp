// The media pipeline without a player: the packers of the surface renderer,
// the image renderer's conversion, the choice of video-surface format by the
// capabilities, the frame stores (size changes, pause, fallback, region,
// outline, minimised windows), render targets and bad frames. Frames are fed
// into a decode port's display path directly.
#include <QtTest>

#include <QApplication>
#include <QPainter>
#include <QTimerEvent>

#include <cstring>

#include "media/ColorPackers.h"
#include "media/DDrawRander.h"
#include "media/DecodeChannel.h"
#include "media/NewPlayer.h"
#include "media/QImageRender.h"
#include "media/RenderTarget.h"
#include "media/RenderWindow.h"
#include "platform/DisplaySurface.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/TestSurface.h"

namespace {

// The renderer of the store that draws a window of the port.
VideoRender* RendererOf(CDecodeChannel& port, const TestSurface& surface, int* mode = nullptr)
{
    CRenderTarget* target = port.TargetOf(surface.Key());
    if (!target)
        return nullptr;
    CWndInfo* store = NewPlayer::Instance()->FindWindowInfo(target);
    if (!store)
        return nullptr;
    VideoRender* renderer = store->Renderer();
    if (mode)
        *mode = store->RendererMode();
    // Each path that got a store gives it back. The renderer pointer itself is not counted, so
    // callers use it only while the surface is still a target of the port.
    store->Release();
    return renderer;
}

// A copy of a store's values at one moment. The defaults, state -1 and sizes 0, are what a test
// sees when the port has no target or no store for the surface.
struct StoreProbe {
    int state = -1, width = 0, height = 0, timer = 0;
    RenderRegion region;
};

// Copies the values and releases the store at once, so a probe can be kept over later feeds. It
// does not follow the store: after a change the test has to probe again.
StoreProbe Probe(CDecodeChannel& port, const TestSurface& surface)
{
    StoreProbe p;
    CRenderTarget* target = port.TargetOf(surface.Key());
    CWndInfo* store = target ? NewPlayer::Instance()->FindWindowInfo(target) : nullptr;
    if (!store)
        return p;
    p.state = store->State();
    p.width = store->FrameWidth();
    p.height = store->FrameHeight();
    p.timer = store->TimerId();
    p.region = store->Region();
    store->Release();
    return p;
}

// Enters the port where decoded pictures come in, with the exact byte count: a 352 x 288 frame
// passes 352 * 288 * 3 / 2 = 152064 bytes.
void Feed(CDecodeSoftChannel& port, const YuvFrame& f)
{
    port.OnDecodedFrame(f.Bytes(), f.Size(), f.width, f.height);
}

// Lets queued frames reach the surfaces.
void Settle()
{
    // Handling one event can post another: a delivered frame calls update(), and the paint follows
    // as an event of its own. One pass could therefore stop halfway.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Counts pictures given to the window, not those the surface received: several presented before
// the GUI thread runs arrive as one. This makes it the count to use for showing that nothing was
// drawn.
int Presented(const TestSurface& s)
{
    return int(s.Window()->Stats().presented);
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name without it, which then runs
// once per row. The tests share the NewPlayer singleton and the global capability limit, so those
// that add targets remove them at their end; the store counts compared in targets() depend on
// that.
class TestMediaPipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void capsSetting_data();
    void capsSetting();
    void windowTargets();
    void packers_data();
    void packers();
    void imageConversion();
    void imageSmoothing();
    void imageSizeChange();
    void sizeChangesCoalesced_data();
    void sizeChangesCoalesced();
    void surfaceFormats_data();
    void surfaceFormats();
    void storeFallsBackToImage();
    void regionOutlineMinimised();
    void targets();
    void frameStoreSizes();
    void pausedStore();
    void badFrames_data();
    void badFrames();
    void fileFactory_data();
    void fileFactory();

private:
    // Lists no player, so ports built on it open no file and show only the frames a test feeds
    // them.
    std::shared_ptr<CSdkManager> m_catalogue;
};

void TestMediaPipeline::initTestCase()
{
    // Both made on the GUI thread, as the main window does.
    NewPlayer::Instance();
    // A check that fails here stops the whole run, since QtTest skips the test functions when
    // initTestCase fails.
    QCOMPARE(CDisplayDeviceList::Instance()->Enumerate(), 0);
    QVERIFY(!CDisplayDeviceList::Instance()->Devices().empty());
    m_catalogue = EmptyCatalogue();
}

void TestMediaPipeline::cleanup()
{
    // QtTest calls cleanup after every row, also when a failed check left the test early. A limit
    // such as "nofourcc" therefore does not reach the next test.
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Default());
    Settle();
}

// ---- settings and window targets -------------------------------------------------------

void TestMediaPipeline::capsSetting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("normalised");
    // Case and outer blanks do not matter to Parse. In the rows below, the formats come back in
    // the order given ("yv12,UYVY" gives "YV12,UYVY") and the flag moves behind them
    // ("nofourcc,yv12" gives "YV12,nofourcc").
    QTest::newRow("full") << " Full " << true << "UYVY,YUY2,YV12";
    QTest::newRow("default") << "default" << true << "YV12";
    QTest::newRow("list") << "yv12,UYVY" << true << "YV12,UYVY";
    QTest::newRow("no FourCC blit") << "nofourcc,yv12" << true << "YV12,nofourcc";
    QTest::newRow("none") << "none" << true << "";
    // One unknown word makes Parse refuse the whole text, although the word before it is valid.
    QTest::newRow("unknown word") << "yv12,rgb24" << false << "";
}

void TestMediaPipeline::capsSetting()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, normalised);
    SurfaceCaps caps;
    QCOMPARE(SurfaceCaps::Parse(text, &caps), ok);
    // After a refusal the contents of caps are not compared, so the expected text of that row
    // plays no part.
    if (ok)
        QCOMPARE(caps.ToText(), normalised);
}

void TestMediaPipeline::windowTargets()
{
    // A surface without the frame seam gets no window.
    QObject plain;
    QVERIFY(!CRenderWindow::Attach(&plain));
    QVERIFY(!CRenderWindow::Attach(nullptr));

    // Held by pointer because the test destroys the surface halfway and goes on using its key and
    // its target.
    std::unique_ptr<TestSurface> surface(new TestSurface);
    const uint32_t key = surface->Key();
    QVERIFY(key != 0);
    QCOMPARE(CRenderWindow::Attach(surface.get()), surface->Window());   // one per surface
    QCOMPARE(CRenderWindow::KeyOfSurface(surface.get()), key);
    std::shared_ptr<ISurfaceWindow> target = CRenderWindow::TargetOf(key);
    QVERIFY(target);

    // The state reported by the GUI side is what decoder threads read.
    SurfaceWindowState state;
    state.client = QRect(12, 34, 56, 78);
    state.screen = QStringLiteral("second");
    state.visible = true;
    surface->Window()->ReportState(state);
    QCOMPARE(target->State().client, state.client);
    QCOMPARE(target->State().screen, state.screen);

    // Frames that come faster than the GUI thread takes them: the newest wins.
    QImage frames[3];
    // No event is handled inside the loop, so all three pictures are presented before the first
    // can be delivered. Red values 0, 100 and 200 tell them apart, and the surface must end up
    // with 200.
    for (int i = 0; i < 3; ++i) {
        frames[i] = QImage(8, 8, QImage::Format_RGB32);
        frames[i].fill(QColor(i * 100, 0, 0));
        target->Present(frames[i]);
    }
    Settle();
    QCOMPARE(surface->FramesReceived(), 1);
    QCOMPARE(surface->Frame().pixel(0, 0), frames[2].pixel(0, 0));
    // Once nothing is waiting, each presented picture was either delivered or replaced by a newer
    // one: 3 = 1 + 2.
    const CRenderWindow::Counters c = surface->Window()->Stats();
    QCOMPARE(int(c.presented), 3);
    QCOMPARE(int(c.delivered), 1);
    QCOMPARE(int(c.coalesced), 2);

    // A frame waiting when the surface goes is dropped with it; the key no
    // longer resolves; the target held elsewhere takes frames and drops them.
    target->Present(frames[0]);
    // Kept only as a value to look up after the surface is gone; the test does not read through
    // it.
    const void* address = surface.get();
    surface.reset();
    Settle();
    QVERIFY(!CRenderWindow::TargetOf(key));
    QCOMPARE(CRenderWindow::KeyOfSurface(address), 0u);
    target->Present(frames[1]);
    Settle();
    // slot_FrameChange counts calls that reach a surface no longer in the live set, so a late
    // delivery of either picture would show here.
    QCOMPARE(TestSurface::framesToDead.load(), 0);
}

// ---- packers ---------------------------------------------------------------------

void TestMediaPipeline::packers_data()
{
    QTest::addColumn<uint>("fourCC");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    const struct { const char* name; uint32_t f; } formats[] = {
        {"UYVY", FOURCC_UYVY}, {"YUY2", FOURCC_YUY2}, {"YV12", FOURCC_YV12}};
    // The sizes reach the edges of the packers: 50 is no multiple of 16, 35 x 5 is odd both ways,
    // and 1 x 3 and 7 x 1 have no chroma sample, because width / 2 or height / 2 is 0.
    const QSize sizes[] = {{32, 4}, {50, 6}, {35, 5}, {1, 3}, {7, 1}, {2, 2}};
    for (const auto& f : formats)
        for (const QSize& s : sizes)
            QTest::addRow("%s %dx%d", f.name, s.width(), s.height()) << uint(f.f) << s.width() << s.height();
}

void TestMediaPipeline::packers()
{
    QFETCH(uint, fourCC);
    QFETCH(int, width);
    QFETCH(int, height);
    YuvFrame f(width, height);
    // The bytes run 3, 10, 17 and so on and repeat only after 251 places, so a sample taken one
    // column or one row off has another value than the one wanted.
    for (size_t i = 0; i < f.data.size(); ++i)
        f.data[i] = uint8_t((i * 7 + 3) % 251);
    const int cw = width / 2, ch = height / 2;
    // The chroma wanted for a pixel. An odd last column or row repeats the last sample there is:
    // at width 35 cw is 17, so x = 34 asks for column 17 and gets 16. A frame too small for chroma
    // gives the neutral 128.
    auto chromaAt = [&](const uint8_t* plane, int x, int y) -> int {
        if (cw < 1 || ch < 1)
            return 128;
        return plane[size_t(std::min(y / 2, ch - 1)) * size_t(cw) + size_t(std::min(x / 2, cw - 1))];
    };

    const bool planar = fourCC == FOURCC_YV12;
    // Rows are rounded up to 64 bytes, so the pitch is mostly longer than the pixels. At width 35
    // the planar pitch is 64; the packed formats need 2 * 36 = 72 bytes and get 128.
    const int pitch = planar ? ((width + 1 + 63) / 64 * 64) : ((2 * ((width + 1) & ~1) + 63) / 64 * 64);
    const int chromaRows = (height + 1) / 2;
    // A planar surface holds the luma rows and then two chroma planes of half the pitch. At 35 x 5
    // that is 64 * 5 + 2 * 32 * 3 = 512 bytes, with the odd fifth row having a chroma row of its
    // own.
    const size_t bytes = planar ? size_t(pitch) * size_t(height) + 2 * size_t(pitch / 2) * size_t(chromaRows)
                                : size_t(pitch) * size_t(height);
    std::vector<uint8_t> surface(bytes, 0xEE);
    SurfaceLock lock;
    lock.bits = surface.data();
    lock.pitch = pitch;
    lock.width = width;
    lock.height = height;
    lock.fourCC = fourCC;
    PackerFor(fourCC)(lock, f.Y(), f.U(), f.V(), width, height);

    if (planar) {
        // YV12 puts V before U, whereas YuvFrame keeps U first; a packer that copied the planes in
        // the frame's order would fail below.
        const uint8_t* vPlane = surface.data() + size_t(pitch) * size_t(height);
        const uint8_t* uPlane = vPlane + size_t(pitch / 2) * size_t(chromaRows);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QCOMPARE(int(surface[size_t(y) * size_t(pitch) + size_t(x)]), int(f.Y()[y * width + x]));
        // The surface has chroma for the odd last column and row too, so it can hold one more of
        // each than the frame: 18 columns against 17 at width 35. chromaAt supplies the repeated
        // sample.
        for (int k = 0; k < chromaRows; ++k)
            for (int c = 0; c < (width + 1) / 2; ++c) {
                QCOMPARE(int(vPlane[size_t(k) * size_t(pitch / 2) + size_t(c)]), chromaAt(f.V(), 2 * c, 2 * k));
                QCOMPARE(int(uPlane[size_t(k) * size_t(pitch / 2) + size_t(c)]), chromaAt(f.U(), 2 * c, 2 * k));
            }
        return;
    }
    const bool uyvy = fourCC == FOURCC_UYVY;
    const int pairs = (width + 1) / 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = surface.data() + size_t(y) * size_t(pitch);
        for (int p = 0; p < pairs; ++p) {
            const int x = 2 * p;
            const int y0 = f.Y()[y * width + x];
            // An odd last pixel is its own partner: at width 35 the pair p = 17 starts at x = 34
            // and carries that luma twice.
            const int y1 = x + 1 < width ? f.Y()[y * width + x + 1] : y0;
            const int u = chromaAt(f.U(), x, y), v = chromaAt(f.V(), x, y);
            const uint8_t* q = row + 4 * p;
            const int got[4] = {q[0], q[1], q[2], q[3]};
            // Two pixels share one U and one V in four bytes: UYVY stores U Y0 V Y1, YUY2 stores
            // Y0 U Y1 V.
            const int want[4] = {uyvy ? u : y0, uyvy ? y0 : u, uyvy ? v : y1, uyvy ? y1 : v};
            for (int b = 0; b < 4; ++b)
                QVERIFY2(got[b] == want[b], qPrintable(QString("row %1 pair %2 byte %3: %4, want %5")
                                                           .arg(y).arg(p).arg(b).arg(got[b]).arg(want[b])));
        }
        // Nothing is written past the frame's width.
        for (int b = 4 * pairs; b < pitch; ++b)
            QCOMPARE(int(row[b]), 0xEE);
    }
}

// ---- image renderer ------------------------------------------------------------------

void TestMediaPipeline::imageConversion()
{
    // Rows 0-1 and 4-5 are the first and last row pairs (tables, 1/8192);
    // rows 2-3 go through 16-pixel blocks (1/64) up to x = 16, then tables.
    const int w = 20, h = 6;
    // Chroma stays at the 128 that YuvFrame fills in, so only luma counts. Studio black 16 must
    // give 0 by both ways of converting; studio white 235 gives 254 from the tables and 253 from
    // the coarser blocks.
    for (int luma : {16, 235}) {
        YuvFrame f(w, h);
        std::memset(f.Y(), luma, size_t(w * h));
        // The filler 0x55 is 85 and none of the wanted values 0, 253 and 254, so a byte that
        // Convert leaves out fails the comparison.
        std::vector<uint8_t> rgb(size_t(w * h * 3), 0x55);
        QImageRender::Convert(f.Y(), f.U(), f.V(), w, h, rgb.data(), w * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool block = (y == 2 || y == 3) && x < 16;
                const int want = luma == 16 ? 0 : (block ? 253 : 254);
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(rgb[size_t((y * w + x) * 3 + c)] == want,
                             qPrintable(QString("Y=%1 at %2,%3 channel %4: %5, want %6").arg(luma).arg(x).arg(y)
                                            .arg(c).arg(rgb[size_t((y * w + x) * 3 + c)]).arg(want)));
            }
    }
    // Colours keep their channels: Cb drives blue, Cr red.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (const QColor& c : colours) {
        YuvFrame f = YuvFrame::Solid(32, 8, c);
        std::vector<uint8_t> rgb(size_t(32 * 8 * 3));
        QImageRender::Convert(f.Y(), f.U(), f.V(), 32, 8, rgb.data(), 32 * 3);
        // Rows 0 and 7 lie in the first and last row pair and row 3 in a middle one, where x = 5
        // falls into a 16-pixel block, so both ways are checked. The margin of 6 takes up the
        // rounding to YUV and back.
        for (int y : {0, 3, 7}) {
            const uint8_t* p = rgb.data() + size_t((y * 32 + 5) * 3);
            QVERIFY2(Near(qRgb(p[0], p[1], p[2]), c, 6), qPrintable(c.name() + " row " + QString::number(y) + " "
                                                                    + Describe(qRgb(p[0], p[1], p[2]))));
        }
    }
}

void TestMediaPipeline::imageSmoothing()
{
    // Rows alternate black and white: rows 1 .. h-2 are smoothed, the first
    // and the last row keep their value.
    const int w = 32, h = 8;
    YuvFrame f(w, h);
    for (int y = 0; y < h; ++y)
        std::memset(f.Y() + y * w, (y & 1) ? 235 : 16, size_t(w));
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    QImageRender::Convert(f.Y(), f.U(), f.V(), w, h, rgb.data(), w * 3);
    // One byte stands for the whole row: the luma is the same along it, and neutral chroma makes
    // the three channels equal.
    auto grey = [&](int y) { return int(rgb[size_t(y * w * 3)]); };
    QCOMPARE(grey(0), 0);
    QCOMPARE(grey(h - 1), 254);
    for (int y = 1; y < h - 1; ++y) {
        // avg(avg(a, a), b): a quarter of the way towards the neighbours.
        QVERIFY2(grey(y) > 40 && grey(y) < 215, qPrintable(QString("row %1: %2").arg(y).arg(grey(y))));
        QVERIFY(grey(y) != grey(0) && grey(y) != grey(h - 1));
    }
}

void TestMediaPipeline::sizeChangesCoalesced_data()
{
    QTest::addColumn<bool>("surfaceRenderer");
    QTest::newRow("surface renderer") << true;
    QTest::newRow("image renderer") << false;
}

// A stream that changes its picture size with every frame, faster than the
// GUI thread looks: each renderer rebuilds what it draws into on its own
// (decoder) thread, and the surface gets one picture for all of them, the
// newest, of the newest size.
void TestMediaPipeline::sizeChangesCoalesced()
{
    QFETCH(bool, surfaceRenderer);
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Default());
    std::unique_ptr<TestSurface> surface(new TestSurface);
    std::shared_ptr<ISurfaceWindow> target = CRenderWindow::TargetOf(surface->Key());
    QVERIFY(target);
    SurfaceWindowState state;
    state.client = QRect(0, 0, 160, 120);
    state.visible = true;
    // The surface is never shown in this test, so its place and visibility are reported by hand.
    // The surface renderer takes its output size, 160 x 120, from here.
    surface->Window()->ReportState(state);
    std::unique_ptr<VideoRender> render;
    if (surfaceRenderer)
        render.reset(new DDrawRander);
    else
        render.reset(new QImageRender);
    QCOMPARE(render->Init(0, target, 64, 48, true), 0);
    // Init can already present a picture, as the image renderer does with a white one. It has to
    // reach the surface before the counts are read, or it would be taken for one of the frames
    // below.
    Settle();
    const int received = surface->FramesReceived();
    const CRenderWindow::Counters before = surface->Window()->Stats();

    const QSize sizes[] = {{96, 72}, {32, 24}, {128, 96}, {80, 60}, {48, 36}, {64, 48}};
    // Five rounds of six sizes give 30 red frames, each of another size than the one before, and a
    // blue one follows as the 31st. No event runs in between, so all of them are presented before
    // the GUI thread takes a picture.
    for (int round = 0; round < 5; ++round)
        for (const QSize& size : sizes) {
            YuvFrame f = YuvFrame::Solid(size.width(), size.height(), Qt::red);
            QCOMPARE(render->Render(f.Y(), f.U(), f.V(), size.width(), size.height(), nullptr), 0);
        }
    YuvFrame last = YuvFrame::Solid(40, 30, Qt::blue);
    QCOMPARE(render->Render(last.Y(), last.U(), last.V(), 40, 30, nullptr), 0);
    Settle();

    QCOMPARE(surface->FramesReceived(), received + 1);
    const CRenderWindow::Counters after = surface->Window()->Stats();
    QCOMPARE(int(after.delivered - before.delivered), 1);
    QVERIFY(after.presented - before.presented >= 31);  // at least one picture a frame
    // Exactly one picture got through and every other was replaced while waiting. The difference
    // is used, not a fixed 30, because the image renderer also presents a null and a white picture
    // at a size change.
    QCOMPARE(after.coalesced - before.coalesced, after.presented - before.presented - 1);
    const QImage shown = surface->Frame();
    // The surface renderer stretches to the window; the image renderer hands the frame's size.
    QCOMPARE(shown.size(), surfaceRenderer ? state.client.size() : QSize(40, 30));
    QVERIFY2(Near(shown.pixel(shown.width() / 2, shown.height() / 2), Qt::blue, 8),
             Describe(shown.pixel(shown.width() / 2, shown.height() / 2)).constData());
    render->Release();
    Settle();
}

void TestMediaPipeline::imageSizeChange()
{
    // This window keeps each picture in order, null ones included. A CRenderWindow would merge
    // them into the newest and hide the steps checked here.
    auto window = std::make_shared<FakeWindow>();
    QImageRender render;
    QCOMPARE(render.Init(0, window, 352, 288, true), 0);
    QCOMPARE(window->Count(), 1);
    QCOMPARE(window->Last().size(), QSize(352, 288));
    QCOMPARE(window->Last().pixel(10, 10), qRgb(255, 255, 255));

    // A first frame of 704 x 576 announces a new picture of that size first.
    YuvFrame d1 = YuvFrame::Solid(704, 576, Qt::red);
    QCOMPARE(render.Render(d1.Y(), d1.U(), d1.V(), 704, 576, nullptr), 0);
    const std::vector<QImage> frames = window->Frames();
    QCOMPARE(int(frames.size()), 4);
    QVERIFY(frames[1].isNull());                       // the old picture withdrawn
    QCOMPARE(frames[2].size(), QSize(704, 576));       // a new white one
    QCOMPARE(frames[2].pixel(5, 5), qRgb(255, 255, 255));
    QCOMPARE(frames[3].size(), QSize(704, 576));       // then the frame
    QVERIFY(Near(frames[3].pixel(300, 300), Qt::red, 6));
    QCOMPARE(frames[3].format(), QImage::Format_RGB888);

    // A region and an outline change nothing in this renderer's output.
    YuvFrame q = YuvFrame::Quadrants(704, 576);
    render.Render(q.Y(), q.U(), q.V(), 704, 576, nullptr);
    // A deep copy, so the reference cannot change along with the window's picture if that buffer
    // were written again.
    const QImage whole = window->Last().copy();
    RenderRegion region{0, 0, 352, 288};
    render.SetZoomRect(true, 10, 10, 100, 100);
    render.Render(q.Y(), q.U(), q.V(), 704, 576, &region);
    QCOMPARE(window->Last(), whole);
    int vw = 0, vh = 0;
    // The view size is that of the frame, not of the window, whose client area is 320 x 240 here.
    render.GetViewSize(&vw, &vh);
    QCOMPARE(QSize(vw, vh), QSize(704, 576));

    // Pictures handed over are never written again: the window holds all of
    // them here, so every frame gets a picture of its own.
    const QImage held = window->Last();
    // held shares its pixels with the window's picture, heldCopy has its own. If one of the red
    // frames below went into the shared buffer, held would turn red and no longer match the
    // quadrants in the copy.
    const QImage heldCopy = held.copy();
    for (int i = 0; i < 3; ++i)
        render.Render(d1.Y(), d1.U(), d1.V(), 704, 576, nullptr);
    QCOMPARE(held, heldCopy);
}

// ---- surface renderer ----------------------------------------------------------------

void TestMediaPipeline::surfaceFormats_data()
{
    // Init gives 0 on success, -5 in the rows that lack a blit ability and -4 in the row without a
    // format; VideoFourCC is 0 after either failure. A missing ability outweighs the formats: the
    // "nofourcc" row lists all three and still fails.
    QTest::addColumn<QString>("caps");
    QTest::addColumn<int>("initResult");
    QTest::addColumn<uint>("fourCC");
    QTest::newRow("full") << "full" << 0 << uint(FOURCC_UYVY);
    QTest::newRow("YV12 only") << "yv12" << 0 << uint(FOURCC_YV12);
    QTest::newRow("YUY2 and YV12") << "yuy2,yv12" << 0 << uint(FOURCC_YUY2);
    QTest::newRow("default") << "default" << 0 << uint(FOURCC_YV12);
    QTest::newRow("no FourCC blit") << "nofourcc,uyvy,yuy2,yv12" << -5 << 0u;
    QTest::newRow("no shrink") << "noshrink,yv12" << -5 << 0u;
    QTest::newRow("no stretch") << "nostretch,yv12" << -5 << 0u;
    QTest::newRow("no blit") << "noblt,yv12" << -5 << 0u;
    QTest::newRow("empty setting") << "" << 0 << uint(FOURCC_YV12);
    QTest::newRow("no format") << "none" << -4 << 0u;
}

void TestMediaPipeline::surfaceFormats()
{
    QFETCH(QString, caps);
    QFETCH(int, initResult);
    QFETCH(uint, fourCC);
    SurfaceCaps limit;
    QVERIFY(SurfaceCaps::Parse(caps, &limit));
    CDisplayDeviceList::SetCapsLimit(limit);

    // The first client area has the size of the frame, the second is five times as large and away
    // from the screen's origin. Only the size of the area, not its place, may affect the picture.
    for (const QRect& client : {QRect(0, 0, 64, 48), QRect(10, 20, 320, 240)}) {
        auto window = std::make_shared<FakeWindow>(client);
        DDrawRander render;
        QCOMPARE(render.Init(0, window, 64, 48, true), initResult);
        QCOMPARE(render.VideoFourCC(), uint32_t(fourCC));
        if (initResult != 0)
            continue;
        // Every format shows the colours where they are (1:1 and stretched).
        YuvFrame q = YuvFrame::Quadrants(64, 48);
        QCOMPARE(render.Render(q.Y(), q.U(), q.V(), 64, 48, nullptr), 0);
        const QImage shown = window->Last();
        QCOMPARE(shown.size(), client.size());
        const int w = shown.width(), h = shown.height();
        // The samples sit in the middle of each quadrant, for instance (80, 60) in a 320 x 240
        // picture, away from the borders where stretching and shared chroma mix the colours.
        const struct { QPoint at; QColor c; } checks[] = {
            {{w / 4, h / 4}, QColor(255, 0, 0)}, {{3 * w / 4, h / 4}, QColor(0, 255, 0)},
            {{w / 4, 3 * h / 4}, QColor(0, 0, 255)}, {{3 * w / 4, 3 * h / 4}, QColor(255, 255, 255)}};
        for (const auto& c : checks)
            QVERIFY2(Near(shown.pixel(c.at), c.c, 8), qPrintable(Describe(shown.pixel(c.at)) + " at "
                     + QString::number(c.at.x()) + "," + QString::number(c.at.y())));
    }
}

void TestMediaPipeline::storeFallsBackToImage()
{
    SurfaceCaps limit;
    QVERIFY(SurfaceCaps::Parse(QStringLiteral("nofourcc,yv12"), &limit));
    // The limit has to be in force before AddTarget makes the store. Without the FourCC blit the
    // surface renderer's Init fails with -5, and the store turns to the image renderer.
    CDisplayDeviceList::SetCapsLimit(limit);
    TestSurface surface;
    surface.resize(200, 150);
    surface.show();
    CDecodeSoftChannel port(0, m_catalogue);
    port.AddTarget(surface.Key());
    Settle();
    int mode = -1;
    VideoRender* renderer = RendererOf(port, surface, &mode);
    QVERIFY(renderer);
    QCOMPARE(mode, int(CWndInfo::RENDER_IMAGE));
    QVERIFY(dynamic_cast<QImageRender*>(renderer));

    // The image renderer shows the frame at its own size; the window scales it.
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Full());
    Feed(port, YuvFrame::Solid(176, 144, Qt::blue));
    Settle();
    QCOMPARE(surface.Frame().size(), QSize(176, 144));
    QVERIFY(Near(surface.Frame().pixel(80, 70), Qt::blue, 6));

    // The store keeps the image renderer for the rest of its life.
    CRenderTarget* target = port.TargetOf(surface.Key());
    // Stopping and playing again is where a new choice could be made; the same pointer and mode
    // must come back.
    NewPlayer::Instance()->StopWindow(target);
    NewPlayer::Instance()->PlayWindow(target);
    Settle();
    QCOMPARE(RendererOf(port, surface, &mode), renderer);
    QCOMPARE(mode, int(CWndInfo::RENDER_IMAGE));
    port.RemoveAllTargets();
}

void TestMediaPipeline::regionOutlineMinimised()
{
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Full());
    TestSurface surface;
    surface.resize(320, 240);
    surface.show();
    // Whether anything is drawn depends on the reported window state, so the test waits for the
    // window to be on screen before it compares pictures.
    QVERIFY(QTest::qWaitForWindowExposed(&surface));
    CDecodeSoftChannel port(1, m_catalogue);
    port.AddTarget(surface.Key());
    Settle();
    int mode = -1;
    QVERIFY(dynamic_cast<DDrawRander*>(RendererOf(port, surface, &mode)));
    const YuvFrame q = YuvFrame::Quadrants(352, 288);

    // The top-left quarter (in view coordinates) fills the whole window.
    port.SetDrawRect(surface.Key(), 0, 0, 160, 120, true);
    // The rectangle is scaled from the 320 x 240 view to the store's frame size, which is 352 x
    // 288 before anything is fed: 160 * 352 / 320 = 176 and 120 * 288 / 240 = 144.
    const RenderRegion r = Probe(port, surface).region;
    QCOMPARE(QRect(r.left, r.top, r.right, r.bottom), QRect(0, 0, 176, 144));
    Feed(port, q);
    Settle();
    QImage shown = surface.Frame();
    QCOMPARE(shown.size(), QSize(320, 240));
    // All five points must be red. Had the whole frame been drawn, (318, 1) would be green, (1,
    // 238) blue and (160, 120) white.
    for (const QPoint& p : {QPoint(1, 1), QPoint(318, 1), QPoint(1, 238), QPoint(318, 238), QPoint(160, 120)})
        QVERIFY2(Near(shown.pixel(p), Qt::red, 10), qPrintable(Describe(shown.pixel(p))));

    // Disabled: the whole frame again.
    port.SetDrawRect(surface.Key(), 0, 0, 0, 0, false);
    Feed(port, q);
    Settle();
    shown = surface.Frame();
    QVERIFY(Near(shown.pixel(80, 60), Qt::red, 10));
    QVERIFY(Near(shown.pixel(240, 180), Qt::white, 10));

    // The outline: green pixels on its four sides, the inside untouched.
    port.SetZoomRect(surface.Key(), 20, 20, 100, 80);
    Feed(port, q);
    Settle();
    shown = surface.Frame();
    for (const QPoint& p : {QPoint(20, 20), QPoint(60, 20), QPoint(20, 50), QPoint(100, 80), QPoint(100, 40),
                            QPoint(60, 80)})
        QVERIFY2(shown.pixel(p) == qRgb(0, 255, 0), qPrintable(Describe(shown.pixel(p))));
    QVERIFY(Near(shown.pixel(60, 50), Qt::red, 10));
    // An all-zero rectangle takes the outline away, again from the next frame on.
    port.SetZoomRect(surface.Key(), 0, 0, 0, 0);
    Feed(port, q);
    Settle();
    QVERIFY(surface.Frame().pixel(20, 20) != qRgb(0, 255, 0));

    // A minimised window draws nothing.
    const int before = Presented(surface);
    // The state change reaches the surface's changeEvent, which reports the window as minimised;
    // Settle lets that happen before the frames are fed.
    surface.showMinimized();
    Settle();
    for (int i = 0; i < 3; ++i)
        Feed(port, q);
    Settle();
    QCOMPARE(Presented(surface), before);
    surface.showNormal();
    Settle();
    Feed(port, q);
    Settle();
    // Exactly one more picture: the three frames fed while minimised were dropped, not saved up
    // for the moment the window returns.
    QCOMPARE(Presented(surface), before + 1);
    port.RemoveAllTargets();
}

void TestMediaPipeline::targets()
{
    CDecodeSoftChannel port(2, m_catalogue);
    TestSurface a, b, c;
    for (TestSurface* s : {&a, &b, &c}) {
        s->resize(160, 120);
        s->show();
    }
    port.AddTarget(a.Key());
    port.AddTarget(b.Key());
    port.AddTarget(c.Key());
    port.AddTarget(b.Key());   // the same window twice: one target
    Settle();
    QCOMPARE(port.TargetCount(), 3);
    // The count covers the stores of the whole singleton, not just this port's, so 3 also shows
    // that earlier tests left none behind.
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 3);
    port.AddTarget(0);         // no window: nothing
    // A key that no window here was given is ignored in the same way, and the count stays at 3.
    port.AddTarget(0x7FFFFFF0u);
    QCOMPARE(port.TargetCount(), 3);

    // One port feeds all three.
    Feed(port, YuvFrame::Solid(176, 144, Qt::green));
    Settle();
    for (TestSurface* s : {&a, &b, &c}) {
        QCOMPARE(s->NonNullFrames(), 1);
        QVERIFY(Near(s->Frame().pixel(80, 60), Qt::green, 8));
    }

    // After RemoveTarget nothing reaches that window, also not a frame
    // drawn just before it.
    Feed(port, YuvFrame::Solid(176, 144, Qt::red));
    // No event has run since the red frame was fed, so its picture for b may still be waiting.
    // RemoveTarget returns how many targets are left, and it must also withdraw that picture.
    QCOMPARE(port.RemoveTarget(b.Key()), 2);
    QCOMPARE(port.RemoveTarget(b.Key()), 2);   // no target: unchanged
    QVERIFY(!port.HasTarget(b.Key()));
    const int bFrames = b.NonNullFrames();
    for (int i = 0; i < 3; ++i)
        Feed(port, YuvFrame::Solid(176, 144, Qt::blue));
    Settle();
    QCOMPARE(b.NonNullFrames(), bFrames);
    // Removal does more than stop the flow: the surface is handed a null image, so it paints black
    // instead of keeping the green frame.
    QVERIFY(b.Frame().isNull());
    QVERIFY(Near(a.Frame().pixel(80, 60), Qt::blue, 8));
    QVERIFY(Near(c.Frame().pixel(80, 60), Qt::blue, 8));
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 2);

    port.RemoveAllTargets();
    QCOMPARE(port.TargetCount(), 0);
    // The port forgets its targets at once, but the stores are counted only after pending events
    // have run.
    Settle();
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 0);
}

void TestMediaPipeline::frameStoreSizes()
{
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Full());
    TestSurface surface;
    surface.resize(240, 180);
    surface.show();
    CDecodeSoftChannel port(3, m_catalogue);
    port.AddTarget(surface.Key());
    Settle();
    auto* render = dynamic_cast<DDrawRander*>(RendererOf(port, surface));
    QVERIFY(render);
    QCOMPARE(Probe(port, surface).state, int(CWndInfo::PLAYING));

    // D1, then CIF: the next frame is drawn at the new size.
    Feed(port, YuvFrame::Solid(704, 576, Qt::red));
    Settle();
    QCOMPARE(Probe(port, surface).width, 704);
    QVERIFY(Near(surface.Frame().pixel(100, 100), Qt::red, 8));
    // Read once 704 x 576 is in use, so the increase by one below belongs to the change to 352 x
    // 288 alone: the same renderer is set up again, and only once.
    const int inits = render->InitCount();
    Feed(port, YuvFrame::Solid(352, 288, Qt::blue));
    Settle();
    QCOMPARE(Probe(port, surface).width, 352);
    QCOMPARE(Probe(port, surface).height, 288);
    QCOMPARE(render->InitCount(), inits + 1);
    // The picture handed over keeps the surface's size; the frame size only decides what it is
    // stretched from.
    QCOMPARE(surface.Frame().size(), QSize(240, 180));
    QVERIFY(Near(surface.Frame().pixel(100, 100), Qt::blue, 8));

    // StopWindow of a target without store; SetDrawRect clamps a negative B.
    CRenderTarget* stray = new CRenderTarget(0, nullptr);
    QCOMPARE(NewPlayer::Instance()->StopWindow(stray), -1);
    stray->Release();
    port.SetDrawRect(surface.Key(), 24, 18, -5, -7, true);
    const RenderRegion r = Probe(port, surface).region;
    // Scaled from the 240 x 180 view to the 352 x 288 frame in whole numbers: 24 * 352 / 240 is
    // 35.2 and becomes 35, 18 * 288 / 180 is 28.8 and becomes 28. The negative second corner
    // becomes 0, 0.
    QCOMPARE(r.left, 24 * 352 / 240);
    QCOMPARE(r.top, 18 * 288 / 180);
    QCOMPARE(r.right, 0);
    QCOMPARE(r.bottom, 0);
    port.RemoveAllTargets();
}

void TestMediaPipeline::pausedStore()
{
    TestSurface surface;
    surface.resize(240, 180);
    surface.show();
    CDecodeSoftChannel port(4, m_catalogue);
    port.AddTarget(surface.Key());
    Settle();
    CRenderTarget* target = port.TargetOf(surface.Key());
    Feed(port, YuvFrame::Solid(704, 576, Qt::red));
    Settle();

    // With true the call switches between the two states: this one pauses, and the same call
    // further down resumes.
    NewPlayer::Instance()->PauseWindow(target, true);
    Settle();
    StoreProbe p = Probe(port, surface);
    QCOMPARE(p.state, int(CWndInfo::PAUSED));
    // The timer exists only while the store is paused: its id is nonzero here and 0 again after
    // resuming.
    QVERIFY(p.timer != 0);
    // Paused, the store keeps its size: a smaller frame does not cover it and
    // is not drawn.
    const int before = Presented(surface);
    Feed(port, YuvFrame::Solid(352, 288, Qt::blue));
    Settle();
    QCOMPARE(Probe(port, surface).width, 704);
    QCOMPARE(Presented(surface), before);

    // The redraw timer shows the last frame again, at the store's size.
    CWndInfo* store = NewPlayer::Instance()->FindWindowInfo(target);
    // The tick carries the store's own timer id and is sent directly, so the redraw happens within
    // sendEvent and the test need not wait for the real timer. The store is held until that is
    // done.
    QTimerEvent tick(p.timer);
    QCoreApplication::sendEvent(store, &tick);
    store->Release();
    Settle();
    QCOMPARE(Presented(surface), before + 1);
    QVERIFY(Near(surface.Frame().pixel(100, 100), Qt::red, 8));
    // And the timer really runs, once a second.
    QTRY_VERIFY_WITH_TIMEOUT(Presented(surface) >= before + 2, 5000);

    // Resumed: the timer stops.
    NewPlayer::Instance()->PauseWindow(target, true);
    Settle();
    p = Probe(port, surface);
    QCOMPARE(p.state, int(CWndInfo::PLAYING));
    QCOMPARE(p.timer, 0);
    // A pause that is not to be notified changes nothing.
    NewPlayer::Instance()->PauseWindow(target, false);
    Settle();
    QCOMPARE(Probe(port, surface).state, int(CWndInfo::PLAYING));
    port.RemoveAllTargets();
}

// ---- bad frames ---------------------------------------------------------------------

void TestMediaPipeline::badFrames_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("size");       // -1: the exact size; -2: no buffer
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QString>("caps");
    // Every case runs with both renderers: "full" leads to the surface renderer, "nofourcc,yv12"
    // to the image renderer. The first four letters, "full" and "nofo", keep the row names apart.
    for (const char* caps : {"full", "nofourcc,yv12"}) {
        const QByteArray tag = QByteArray(caps).left(4);
        QTest::addRow("%s null buffer", tag.constData()) << 64 << 48 << -2 << false << caps;
        QTest::addRow("%s width 0", tag.constData()) << 0 << 48 << 100 << false << caps;
        QTest::addRow("%s height -1", tag.constData()) << 64 << -1 << 100 << false << caps;
        // 8193 * 2 * 3 / 2 is 24579, the same as 8193 * 3, so the buffer is large enough and only
        // the width can be the reason for refusing the frame.
        QTest::addRow("%s width 8193", tag.constData()) << 8193 << 2 << 8193 * 3 << false << caps;
        // 64 x 48 needs 4608 bytes and gets 3072, which covers the luma but none of the chroma.
        QTest::addRow("%s short size", tag.constData()) << 64 << 48 << 64 * 48 << false << caps;
        // 35 * 17 * 3 / 2 is 892 after rounding down. The planes take 595 + 2 * (17 * 8) = 867 of
        // these, so an odd size fits and must be drawn.
        QTest::addRow("%s odd size", tag.constData()) << 35 << 17 << -1 << true << caps;
        // One pixel makes a buffer of a single byte: luma alone, with no chroma to read. The 9 x 1
        // row below has 13 bytes and, as height / 2 is 0, no chroma row either.
        QTest::addRow("%s one pixel", tag.constData()) << 1 << 1 << -1 << true << caps;
        QTest::addRow("%s one row", tag.constData()) << 9 << 1 << -1 << true << caps;
        // A buffer with more bytes than the frame needs is accepted; the rest is ignored.
        QTest::addRow("%s longer size", tag.constData()) << 64 << 48 << 64 * 48 * 2 << true << caps;
    }
}

void TestMediaPipeline::badFrames()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, size);
    QFETCH(bool, drawn);
    QFETCH(QString, caps);
    SurfaceCaps limit;
    QVERIFY(SurfaceCaps::Parse(caps, &limit));
    CDisplayDeviceList::SetCapsLimit(limit);
    TestSurface surface;
    surface.resize(100, 80);
    surface.show();
    CDecodeSoftChannel port(5, m_catalogue);
    port.AddTarget(surface.Key());
    Settle();
    // Read after the setup because the image renderer's white first picture counts as a non-null
    // frame too.
    const int before = surface.NonNullFrames();

    // The buffer holds exactly what the size says.
    const int exact = width > 0 && height > 0 ? int(int64_t(width) * height * 3 / 2) : 0;
    // -1 becomes the exact size and -2 becomes 0 bytes; the null pointer for -2 is chosen in the
    // call below.
    const int bytes = size == -1 ? exact : std::max(size, 0);
    std::vector<char> buffer(size_t(std::max(bytes, 1)), char(100));
    port.OnDecodedFrame(size == -2 ? nullptr : buffer.data(), bytes, width, height);
    Settle();
    QCOMPARE(surface.NonNullFrames() > before, drawn);
    // The port is new for each row, so its count starts afresh: a refused frame must be counted as
    // dropped, and a drawn one must not.
    QCOMPARE(port.DroppedFrames() > 0, !drawn);
    port.RemoveAllTargets();
}

// ---- files ----------------------------------------------------------------------------

void TestMediaPipeline::fileFactory_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("key");
    // The key is the number before the first underscore of the file name. Only the name counts: in
    // "/a_7/12_x.avi" the folder's underscore and 7 are passed over and the key is 12. A name
    // without such a number gives 0.
    QTest::newRow("05_") << "/records/05_0001_20260101.h264" << 5;
    QTest::newRow("12_ in a folder with _") << "/a_7/12_x.avi" << 12;
    QTest::newRow("no number") << "/records/clip.h264" << 0;
    QTest::newRow("relative") << "3_cam.h264" << 3;
}

void TestMediaPipeline::fileFactory()
{
    QFETCH(QString, path);
    QFETCH(int, key);
    CDecodeSoftChannel port(64, m_catalogue);
    // No player for that key: false, but the key is the file's factory.
    QVERIFY(!port.OpenFile(0, 0, path.toUtf8().constData()));
    // The key is taken from the path before the player is looked for, so it is set even though
    // opening failed.
    QCOMPARE(port.DecoderKey(), key);
    QVERIFY(!port.IsOpened());
    // A path longer than 255 bytes is refused before anything else.
    const QByteArray longPath = "/" + QByteArray(300, 'a') + "/05_x.h264";
    QVERIFY(!port.OpenFile(0, 0, longPath.constData()));
    // The long path ends in "05_x.h264" and would give 5 if it were parsed. In the rows with keys
    // 12, 0 and 3 the unchanged key shows that it was not.
    QCOMPARE(port.DecoderKey(), key);
}

// The test class with Q_OBJECT is declared in this source file, so the moc output has to be
// included after it.
QTEST_MAIN(TestMediaPipeline)
#include "tst_media_pipeline.moc"
