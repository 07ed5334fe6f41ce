// Frame times of the electronic map's view.
//
// A 4000 x 3000 picture drawn in the run, a map of 1,000 device hot points
// over 1,000 stored devices, CMapView at 1600 x 900 (offscreen) with the
// thumbnail expanded. Fixed steps: pans (the arrow slots, thumbnail jumps,
// hand drags) and zooms (slider from 50 down to 1, where every hot point is
// in view, and up to 80), each followed by a synchronous repaint of the
// viewport and the thumbnail, timed in the GUI thread's CPU time, the two
// sides step by step in turn. The reference, in the same run and with the
// same steps: a bare QGraphicsView
// of the same size with the picture and
// 1,000 QGraphicsPixmapItems of one rendered hot point that ignore the
// view's transformations. Printed: the median frame, the frame at zoom 1,
// the frame while 100 hot points blink (each frame one blink step of each),
// the time of LoadMaps against building the reference scene; the last line
// is the worst ratio against its target.
//
//   bench_emap_view [runs, default 3]
//
// QT_QPA_PLATFORM defaults to offscreen.

#include "tests/common/ProgramTree.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "pages/emap/MapFile.h"
#include "pages/emap/MapLabelItem.h"
#include "pages/emap/MapView.h"
#include "pages/emap/Thumbnail.h"

#include "ui_ContralPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionGraphicsItem>

#include <tinyxml.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kPoints = 1000;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The GUI thread's CPU time in ms: frames of both sides are timed alike,
// and other processes of a busy machine do not count.
double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QImage MapPicture()
{
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient grad(0, 0, kWidth, kHeight);
    grad.setColorAt(0, QColor(170, 175, 180));
    grad.setColorAt(1, QColor(120, 130, 150));
    p.fillRect(img.rect(), grad);
    p.setPen(QPen(QColor(40, 80, 200), 6));
    for (int x = 0; x < kWidth; x += 250)
        p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y < kHeight; y += 250)
        p.drawLine(0, y, kWidth, y);
    return img;
}

QPoint PointPlace(int i) { return QPoint(100 + (i % 40) * 95, 100 + (i / 40) * 110); }

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// One side of the comparison: how it pans, zooms and repaints.
struct Side {
    QGraphicsView* view = nullptr;
    std::function<void(int)> arrow;          // 0 up, 1 right, 2 down, 3 left
    std::function<void(QPoint)> jump;        // a thumbnail press
    std::function<void(int)> zoomTo;         // slider value
    std::function<void()> repaint;
};

// One step: what it does, whether it is a timed frame (with its repaint)
// and whether it counts among the frames at zoom 1.
struct Step {
    std::function<void()> run;
    bool frame = true;
    bool zoom1 = false;
};

// The fixed steps of one side.
std::vector<Step> StepsOf(Side& s)
{
    std::vector<Step> steps;
    auto frame = [&steps](std::function<void()> run, bool zoom1 = false) { steps.push_back({std::move(run), true, zoom1}); };
    auto action = [&steps](std::function<void()> run) { steps.push_back({std::move(run), false, false}); };
    action([&s] { s.zoomTo(50); });
    for (int i = 0; i < 12; ++i)
        frame([&s, i] { s.arrow(i % 4); });
    for (int i = 0; i < 8; ++i)
        frame([&s, i] { s.jump(QPoint(500 + i * 400, 400 + i * 300)); });
    QWidget* port = s.view->viewport();
    const QPoint c = port->rect().center();
    for (int i = 0; i < 6; ++i) {
        const int sign = i % 2 ? -1 : 1;
        action([port, c] { Mouse(port, QEvent::MouseButtonPress, c, Qt::LeftButton); });
        for (int d = 1; d <= 4; ++d)
            frame([port, c, d, sign] { Mouse(port, QEvent::MouseMove, c - QPoint(d * 40, d * 25) * sign, Qt::LeftButton); });
        action([port, c, sign] { Mouse(port, QEvent::MouseButtonRelease, c - QPoint(160, 100) * sign, Qt::NoButton); });
    }
    for (int v = 49; v >= 1; --v)
        frame([&s, v] { s.zoomTo(v); }, v == 1);
    for (int i = 0; i < 10; ++i)
        frame([&s, i] { s.arrow(i % 4); }, true);
    for (int v = 2; v <= 80; ++v)
        frame([&s, v] { s.zoomTo(v); });
    return steps;
}

// Runs both sides' steps in turn, step by step, so that a busy moment of the
// machine falls on both alike.
void RunSteps(Side& a, Side& b, std::vector<double> frames[2], std::vector<double> zoom1[2])
{
    const std::vector<Step> steps[2] = {StepsOf(a), StepsOf(b)};
    Side* sides[2] = {&a, &b};
    for (size_t i = 0; i < steps[0].size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            const Step& step = steps[k][i];
            const double start = CpuMs();
            step.run();
            if (!step.frame)
                continue;
            sides[k]->repaint();
            const double ms = CpuMs() - start;
            frames[k].push_back(ms);
            if (step.zoom1)
                zoom1[k].push_back(ms);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // A user with 1,000 devices and a map of 1,000 hot points.
    TestTree::Profile profile;
    for (int i = 0; i < kPoints; ++i) {
        TestTree::Device d;
        d.id = 10 + i;
        d.name = QStringLiteral("Cam %1").arg(i + 1);
        profile.devices << d;
    }
    TestTree::ProgramTree tree;
    if (!tree.Create(profile)) {
        std::fprintf(stderr, "cannot lay out the program tree\n");
        return 1;
    }
    CAppContext::SetApplicationFolder(tree.Bin());
    CAppContext::Instance();
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(tree.Bin());
    CInitLanguage::Instance()->Init(tree.Bin());
    if (!store->SetLoginUser(QStringLiteral("admin"))) {
        std::fprintf(stderr, "no user\n");
        return 1;
    }
    store->LoadAll();
    const QImage picture = MapPicture();
    QDir().mkpath(MapFile::MapsFolder());
    if (!picture.save(MapFile::MapsFolder() + "/site.png", "PNG")) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    QByteArray xml = "<EMAPDATA><GlobalID id=\"10001\"/><IMGINFO><IMG id=\"10001\" name=\"Site\" image=\"site.png\" "
                     "desc=\"\" parentid=\"0\"/></IMGINFO><MAPINFO><SCENE id=\"10001\">";
    for (int i = 0; i < kPoints; ++i) {
        const QPoint at = PointPlace(i);
        xml += QStringLiteral("<IDEV id=\"%1\" channel=\"0\" channelType=\"1\" posx=\"%2\" posy=\"%3\"/>")
                   .arg(10 + i).arg(at.x()).arg(at.y()).toUtf8();
    }
    xml += "</SCENE></MAPINFO></EMAPDATA>";
    TestTree::ProgramTree::WriteFile(MapFile::FilePath(), xml);

    std::vector<double> ours, theirs, ours1, theirs1, blinkOurs, blinkTheirs, loadOurs, loadTheirs;
    for (int run = 0; run < runs; ++run) {
        TiXmlDocument doc;
        MapFile::Load(doc, MapFile::FilePath());
        CMapView view(false);
        view.resize(1600, 900);
        view.show();
        QElapsedTimer t;
        t.start();
        view.LoadMaps(MapFile::Section(doc, "MAPINFO"), MapFile::Section(doc, "IMGINFO"));
        loadOurs.push_back(t.nsecsElapsed() / 1e6);
        view.ShowScene(10001);
        view.Thumbnail()->m_pToggleBtn->click();
        QApplication::processEvents();

        // The reference: the same picture file, 1,000 items of one rendered
        // hot point.
        t.restart();
        QImage read(MapFile::MapsFolder() + "/site.png");
        QGraphicsScene scene;
        scene.setSceneRect(-500, -500, kWidth + 1000, kHeight + 1000);
        scene.addPixmap(QPixmap::fromImage(read));
        CMapLabelItem* sample = AsHotPoint(view.m_pCurScene->Items().first());
        QPixmap rendered(sample->boundingRect().size().toSize());
        rendered.fill(Qt::transparent);
        {
            QPainter p(&rendered);
            QStyleOptionGraphicsItem option;
            p.translate(-sample->boundingRect().topLeft());
            sample->paint(&p, &option, nullptr);
        }
        for (int i = 0; i < kPoints; ++i) {
            QGraphicsPixmapItem* item = scene.addPixmap(rendered);
            item->setOffset(sample->boundingRect().topLeft());
            item->setPos(PointPlace(i));
            item->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        }
        loadTheirs.push_back(t.nsecsElapsed() / 1e6);
        QGraphicsView bare(&scene);
        bare.resize(1600, 900);
        bare.setDragMode(QGraphicsView::ScrollHandDrag);
        bare.show();
        QApplication::processEvents();

        Side a;
        a.view = &view;
        a.arrow = [&view](int d) {
            using Slot = void (CMapView::*)();
            const Slot moves[4] = {&CMapView::on_moveCenterUp, &CMapView::on_moveCenterRight,
                                   &CMapView::on_moveCenterDown, &CMapView::on_moveCenterLeft};
            (view.*moves[d])();
        };
        a.jump = [&view](QPoint p) { view.translateto(p); };
        a.zoomTo = [&view](int v) { view.Panel()->slider->setValue(v); };
        a.repaint = [&view] {
            view.viewport()->repaint();
            view.Thumbnail()->repaint();
        };
        QPoint centre(kWidth / 2, kHeight / 2);
        Side b;
        b.view = &bare;
        b.arrow = [&bare, &centre](int d) {
            const QPoint step[4] = {{0, -50}, {50, 0}, {0, 50}, {-50, 0}};
            centre += step[d];
            bare.centerOn(centre);
        };
        b.jump = [&bare, &centre](QPoint p) {
            centre = p;
            bare.centerOn(p);
        };
        b.zoomTo = [&bare](int v) { bare.setTransform(QTransform::fromScale(std::pow(1.125, v - 50), std::pow(1.125, v - 50))); };
        b.repaint = [&bare] { bare.viewport()->repaint(); };
        bare.centerOn(centre);
        std::vector<double> frames[2], zoom1[2];
        RunSteps(a, b, frames, zoom1);
        ours.insert(ours.end(), frames[0].begin(), frames[0].end());
        theirs.insert(theirs.end(), frames[1].begin(), frames[1].end());
        ours1.insert(ours1.end(), zoom1[0].begin(), zoom1[0].end());
        theirs1.insert(theirs1.end(), zoom1[1].begin(), zoom1[1].end());

        // 100 hot points blinking, in view at zoom 50: one blink step each
        // per frame.
        a.zoomTo(50);
        view.translateto(QPoint(1000, 600));
        b.zoomTo(50);
        bare.centerOn(1000, 600);
        QList<CMapLabelItem*> blinking;
        for (QGraphicsWidget* w : view.m_pCurScene->Items()) {
            if (blinking.size() == 100)
                break;
            CMapLabelItem* p = AsHotPoint(w);
            p->start();
            blinking << p;
        }
        for (int i = 0; i < 40; ++i) {
            double start = CpuMs();
            for (CMapLabelItem* p : blinking) {
                QTimerEvent e(1);
                QCoreApplication::sendEvent(p, &e);
            }
            a.repaint();
            blinkOurs.push_back(CpuMs() - start);
            start = CpuMs();
            b.repaint();
            blinkTheirs.push_back(CpuMs() - start);
        }
        for (CMapLabelItem* p : blinking)
            p->stop();
    }

    struct Line {
        const char* what;
        double a, b, target;
    };
    const Line lines[] = {{"median frame", Median(ours), Median(theirs), 2.0},
                          {"frame at zoom 1 (every point in view)", Median(ours1), Median(theirs1), 2.0},
                          {"frame with 100 points blinking", Median(blinkOurs), Median(blinkTheirs), 2.5}};
    double worst = 0, worstTarget = 2.0;
    for (const Line& l : lines) {
        const double ratio = l.b > 0 ? l.a / l.b : 0;
        std::printf("%s: %.3f ms vs %.3f ms, ratio %.2f (target <= %.1f)\n", l.what, l.a, l.b, ratio, l.target);
        if (ratio / l.target > worst / worstTarget) {
            worst = ratio;
            worstTarget = l.target;
        }
    }
    std::printf("LoadMaps (picture and 1,000 hot points): %.1f ms vs %.1f ms (picture and 1,000 pixmap items), "
                "ratio %.2f\n",
                Median(loadOurs), Median(loadTheirs), Median(loadOurs) / std::max(1e-9, Median(loadTheirs)));
    std::printf("ratio: %.2f (target <= %.1f)\n", worst, worstTarget);
    return 0;
}
