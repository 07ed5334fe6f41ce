// Draws every picture that PicSetting.Conf and IconSetting.Conf name, as
// simple flat artwork: button states in shades of one colour with a glyph
// chosen by the group name, the PTZ pad, small device-tree icons, and the
// alarm sound ("sound/alarmsound.wav", a short tone).
//
//   vantor_artgen <folder with buttons/ and icons/ conf files> <output folder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QTransform>
#include <QtMath>

#include <cstdio>

namespace {

QColor StateColor(const QString& key)
{
    const QString k = key.toLower();
    // A disabled control is muted: its face lies close to the page around
    // it. A disabled toggle still shows whether it is checked: a muted blue
    // beside the plain grey (a user's rights that cannot be changed).
    if (k.contains("disable"))
        return k.startsWith("check") ? QColor(34, 46, 62) : QColor(44, 49, 57);
    if (k == "checkclick" || k == "click")
        return QColor(30, 78, 136);
    if (k.startsWith("check"))
        return k.contains("hover") ? QColor(62, 124, 196) : QColor(40, 96, 160);
    if (k == "hover")
        return QColor(72, 82, 96);
    return QColor(54, 61, 72);
}

void DrawGlyph(QPainter& p, const QString& group, const QString& key, const QRectF& r, const QColor& ink)
{
    const QString g = group.toLower();
    QPen pen(ink, qMax(1.5, r.height() / 12.0), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    const qreal s = qMin(r.width(), r.height()) * 0.28;
    if (g.contains("close")) {
        p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
        p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
    } else if (g.contains("min_")) {
        p.drawLine(c + QPointF(-s, s * 0.6), c + QPointF(s, s * 0.6));
    } else if (g.contains("maxnorm")) {
        p.drawRect(QRectF(c - QPointF(s, s), c + QPointF(s, s)));
    } else if (g.contains("menunorm")) {
        for (int i = -1; i <= 1; ++i)
            p.drawLine(c + QPointF(-s, i * s * 0.7), c + QPointF(s, i * s * 0.7));
    } else if (g.contains("add")) {
        p.drawLine(c + QPointF(-s, 0), c + QPointF(s, 0));
        p.drawLine(c + QPointF(0, -s), c + QPointF(0, s));
    } else if (g.contains("del")) {
        p.drawLine(c + QPointF(-s, 0), c + QPointF(s, 0));
    } else if (g.contains("onoff")) {
        p.drawEllipse(QRectF(c - QPointF(s * 0.8, s * 0.8), c + QPointF(s * 0.8, s * 0.8)));
    } else if (g.contains("chk") && key.startsWith("check", Qt::CaseInsensitive) && r.width() <= r.height() * 1.25) {
        // A tick box: the tick only in the ticked states. A wider picture is
        // the face of a toggle button that carries its text across it: its
        // ticked state shows by its colour alone, no mark under the text.
        p.drawPolyline(QPolygonF({c + QPointF(-s, 0), c + QPointF(-s * 0.3, s * 0.7), c + QPointF(s, -s * 0.7)}));
    }
}

// Glyphs of the video window grid's buttons: layout patterns, play controls.
bool DrawViewPaneGlyph(QPainter& p, const QString& group, const QString& key, const QRectF& r, const QColor& ink)
{
    const QString g = group.toLower();
    if (!g.startsWith("viewpane_"))
        return false;
    const QPointF c = r.center();
    const qreal s = qMin(r.width(), r.height()) * 0.30;
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    const QRectF box(c - QPointF(s * 1.25, s), c + QPointF(s * 1.25, s));
    auto grid = [&](int cols, int rows) {
        p.drawRect(box);
        for (int i = 1; i < cols; ++i)
            p.drawLine(QPointF(box.left() + box.width() * i / cols, box.top()),
                       QPointF(box.left() + box.width() * i / cols, box.bottom()));
        for (int i = 1; i < rows; ++i)
            p.drawLine(QPointF(box.left(), box.top() + box.height() * i / rows),
                       QPointF(box.right(), box.top() + box.height() * i / rows));
    };
    auto triangle = [&](qreal x, qreal dir, qreal h) {
        p.drawPolygon(QPolygonF({QPointF(x, c.y() - h), QPointF(x, c.y() + h), QPointF(x + dir * h * 1.4, c.y())}));
    };
    if (g.startsWith("viewpane_wnd")) {
        const QString n = g.mid(12).section('_', 0, 0);
        if (n == "1") {
            p.drawRect(box);
        } else if (n == "4") {
            grid(2, 2);
        } else if (n == "9") {
            grid(3, 3);
        } else if (n == "16") {
            grid(4, 4);
        } else if (n == "6" || n == "8") {
            const int side = n == "6" ? 3 : 4;
            p.drawRect(box);
            const qreal cw = box.width() / side;
            const qreal ch = box.height() / side;
            p.drawLine(QPointF(box.left() + cw * (side - 1), box.top()), QPointF(box.left() + cw * (side - 1), box.bottom()));
            p.drawLine(QPointF(box.left(), box.top() + ch * (side - 1)), QPointF(box.right(), box.top() + ch * (side - 1)));
            for (int i = 1; i < side - 1; ++i) {
                p.drawLine(QPointF(box.left() + cw * i, box.top() + ch * (side - 1)), QPointF(box.left() + cw * i, box.bottom()));
                p.drawLine(QPointF(box.left() + cw * (side - 1), box.top() + ch * i), QPointF(box.right(), box.top() + ch * i));
            }
        } else {
            grid(3, 3);
            p.setBrush(ink);
            p.drawEllipse(QPointF(box.right(), box.bottom()), s * 0.35, s * 0.35);
        }
        return true;
    }
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    if (g.contains("playpause")) {
        if (key.toLower().startsWith("check")) {
            p.drawRect(QRectF(c.x() - s * 0.7, c.y() - s, s * 0.5, s * 2));
            p.drawRect(QRectF(c.x() + s * 0.2, c.y() - s, s * 0.5, s * 2));
        } else {
            triangle(c.x() - s * 0.6, 1, s);
        }
    } else if (g.contains("stop")) {
        if (g.contains("alarmstop")) {
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
            p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
        } else {
            p.drawRect(QRectF(c - QPointF(s * 0.8, s * 0.8), c + QPointF(s * 0.8, s * 0.8)));
        }
    } else if (g.contains("fast")) {
        triangle(c.x() - s, 1, s * 0.8);
        triangle(c.x(), 1, s * 0.8);
    } else if (g.contains("slow")) {
        triangle(c.x() + s, -1, s * 0.8);
        triangle(c.x(), -1, s * 0.8);
    } else if (g.contains("open")) {
        p.drawRect(QRectF(c.x() - s, c.y() - s * 0.5, s * 2, s * 1.3));
        p.drawRect(QRectF(c.x() - s, c.y() - s * 0.8, s * 0.8, s * 0.4));
    } else if (g.contains("playshot")) {
        p.drawRoundedRect(QRectF(c.x() - s, c.y() - s * 0.6, s * 2, s * 1.4), 2, 2);
        p.setBrush(QColor(54, 61, 72));
        p.drawEllipse(QPointF(c.x(), c.y() + s * 0.1), s * 0.45, s * 0.45);
    } else if (g.contains("save")) {
        // Recording shows red; a disabled one a muted red close to its face.
        const QString k = key.toLower();
        if (k.startsWith("check"))
            p.setBrush(k.contains("disable") ? QColor(78, 62, 66) : QColor(230, 80, 70));
        else
            p.setBrush(ink);
        p.drawEllipse(c, s * 0.8, s * 0.8);
    } else if (g.contains("switch")) {
        p.drawRect(QRectF(c.x() - s, c.y() - s * 0.7, s * 2, s * 0.4));
        p.drawRect(QRectF(c.x() - s, c.y() + s * 0.3, s * 2, s * 0.4));
    } else if (g.contains("4_playback")) {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        grid(2, 2);
    } else if (g.contains("8_playback")) {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        grid(4, 2);
    }
    return true;
}

QImage ButtonPicture(const QString& group, const QString& key, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = StateColor(key);
    const QRectF r = QRectF(img.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A disabled control is muted: its marks lie close to its face, so it
    // reads as out of use beside the bright marks of an enabled one.
    const bool disabled = key.contains("disable", Qt::CaseInsensitive);
    if (group == "PTZ_DIRECTION") {
        const QColor face = disabled ? QColor(46, 50, 56) : fill;
        p.setPen(QPen(face.lighter(disabled ? 125 : 140), 2));
        p.setBrush(face);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        p.setBrush(face.darker(disabled ? 115 : 130));
        const QPointF c = r.center();
        const qreal inner = r.width() * 0.2;
        p.drawEllipse(c, inner, inner);
        p.setBrush(disabled ? QColor(92, 98, 106) : QColor(222, 226, 232));
        p.setPen(Qt::NoPen);
        const qreal rad = r.width() * 0.36;
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            const QPointF tip = c + QPointF(qCos(a), qSin(a)) * (rad + 6);
            const QPointF l = c + QPointF(qCos(a + 0.12), qSin(a + 0.12)) * (rad - 4);
            const QPointF rr = c + QPointF(qCos(a - 0.12), qSin(a - 0.12)) * (rad - 4);
            p.drawPolygon(QPolygonF({tip, l, rr}));
        }
        return img;
    }
    if (group.startsWith("ItemTitle_type")) {
        // Edge to edge and the same in every column, so a title wider than
        // the picture repeats it without a seam.
        p.setRenderHint(QPainter::Antialiasing, false);
        // Disabled, a flat band close to the page, its title muted on it.
        QLinearGradient grad(0, 0, 0, img.height());
        grad.setColorAt(0, disabled ? fill : fill.lighter(120));
        grad.setColorAt(1, disabled ? fill.darker(110) : fill);
        p.fillRect(img.rect(), grad);
        p.fillRect(QRect(0, img.height() - 1, img.width(), 1), fill.lighter(disabled ? 125 : 160));
        return img;
    }
    // A tick box's edge stands out from the dark pages it lies on (a box
    // edged in its own grey could hardly be seen there).
    const bool chk = group.contains("chk", Qt::CaseInsensitive);
    const bool tickBox = chk && !key.startsWith("check", Qt::CaseInsensitive) && r.width() <= r.height() * 1.25
        && !disabled;
    // Disabled, every picture is muted, its marks (glyph, tick) in one grey
    // close to its face. Tick boxes and toggle faces (the "chk" groups but
    // the video window grid's, whose toggles are glyph buttons like the
    // others) keep their marks and an edge that is still seen, so a
    // disabled one still shows whether it is ticked, by its tick or face.
    const bool toggle = chk && !group.startsWith("ViewPane_", Qt::CaseInsensitive);
    QColor edge = fill.lighter(disabled ? 115 : 150);
    if (tickBox)
        edge = QColor(150, 158, 170);
    else if (disabled && toggle)
        edge = QColor(104, 111, 122);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 3, 3);
    const QColor ink = disabled ? QColor(120, 126, 134) : QColor(230, 234, 240);
    if (!DrawViewPaneGlyph(p, group, key, r, ink))
        DrawGlyph(p, group, key, r, ink);
    return img;
}

// Cursors of the mouse PTZ (arrows around a ring) and of a window drag.
QImage PtzCursor(const QString& key, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    const qreal r = qMin(size.width(), size.height()) / 2.0 - 2;
    const QString k = key.toLower();
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 255, 255, 230));
    if (k == "window_drag") {
        for (int i = 0; i < 4; ++i) {
            const qreal a = qDegreesToRadians(90.0 * i);
            const QPointF d(qCos(a), qSin(a));
            const QPointF n(-d.y(), d.x());
            p.drawPolygon(QPolygonF({c + d * r, c + d * (r * 0.55) + n * (r * 0.3), c + d * (r * 0.55) - n * (r * 0.3)}));
            p.drawLine(c, c + d * (r * 0.6));
        }
        return img;
    }
    if (k == "ptzcenter") {
        p.drawEllipse(c, r * 0.6, r * 0.6);
        p.setBrush(Qt::black);
        p.drawEllipse(c, 2, 2);
        return img;
    }
    static const struct { const char* name; qreal deg; } kDirs[] = {
        {"ptzright", 0}, {"ptzrightdown", 45}, {"ptzdown", 90}, {"ptzleftdown", 135},
        {"ptzleft", 180}, {"ptzleftup", 225}, {"ptzup", 270}, {"ptzrightup", 315}};
    for (const auto& d : kDirs) {
        if (k != QLatin1String(d.name))
            continue;
        const qreal a = qDegreesToRadians(d.deg);
        const QPointF u(qCos(a), qSin(a));
        const QPointF n(-u.y(), u.x());
        p.drawPolygon(QPolygonF({c + u * r, c + n * (r * 0.6), c + n * (r * 0.25), c - u * (r * 0.7) + n * (r * 0.25),
                                 c - u * (r * 0.7) - n * (r * 0.25), c - n * (r * 0.25), c - n * (r * 0.6)}));
    }
    return img;
}

// Icons of the live bar and the playback frames.
QImage GridIcon(const QString& key, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(img.rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    const QPointF c = r.center();
    const QString k = key.toLower();
    const QColor light(222, 226, 232);
    p.setPen(QPen(light, 1.4));
    p.setBrush(Qt::NoBrush);
    if (k == "stop") {
        p.setBrush(QColor(220, 70, 60));
        p.setPen(Qt::NoPen);
        p.drawRect(r.adjusted(1, 1, -1, -1));
    } else if (k == "snapshot") {
        p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.7), 2, 2);
        p.drawEllipse(QPointF(c.x(), c.y() + r.height() * 0.1), r.width() * 0.2, r.width() * 0.2);
    } else if (k == "record" || k == "unrecord") {
        p.setBrush(k == "record" ? QColor(220, 70, 60) : QColor(130, 136, 144));
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, r.width() * 0.42, r.width() * 0.42);
        if (k == "unrecord") {
            p.setPen(QPen(light, 1.6));
            p.drawLine(r.topLeft(), r.bottomRight());
        }
    } else if (k == "audio" || k == "unaudio") {
        p.setBrush(light);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(r.left(), c.y() - r.height() * 0.18), QPointF(r.left() + r.width() * 0.25, c.y() - r.height() * 0.18),
                                 QPointF(r.left() + r.width() * 0.55, r.top()), QPointF(r.left() + r.width() * 0.55, r.bottom()),
                                 QPointF(r.left() + r.width() * 0.25, c.y() + r.height() * 0.18), QPointF(r.left(), c.y() + r.height() * 0.18)}));
        p.setBrush(Qt::NoBrush);
        if (k == "audio") {
            p.setPen(QPen(QColor(80, 200, 120), 1.4));
            p.drawArc(QRectF(r.left() + r.width() * 0.35, r.top() + r.height() * 0.2, r.width() * 0.5, r.height() * 0.6), -60 * 16, 120 * 16);
            p.drawArc(QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.7, r.height()), -60 * 16, 120 * 16);
        } else {
            p.setPen(QPen(QColor(220, 70, 60), 1.6));
            p.drawLine(QPointF(r.left() + r.width() * 0.68, c.y() - r.height() * 0.25), QPointF(r.right(), c.y() + r.height() * 0.25));
            p.drawLine(QPointF(r.left() + r.width() * 0.68, c.y() + r.height() * 0.25), QPointF(r.right(), c.y() - r.height() * 0.25));
        }
    } else {
        // configIcon: a small gear.
        p.setBrush(light);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(45.0 * i);
            p.drawEllipse(c + QPointF(qCos(a), qSin(a)) * r.width() * 0.38, r.width() * 0.12, r.width() * 0.12);
        }
        p.drawEllipse(c, r.width() * 0.36, r.width() * 0.36);
        p.setBrush(QColor(54, 61, 72));
        p.drawEllipse(c, r.width() * 0.14, r.width() * 0.14);
    }
    return img;
}

// ---- device-tree states, PTZ lens rows and small tool pictures --------------
// Drawn on a 16 x 16 grid and scaled to the picture's size. The tree follows
// one rule for every device and channel: grey is offline (or a closed channel
// of a recorder), green is online, a blue badge with a play mark is open and a
// red badge is recording.

const QColor kOnline(80, 200, 120);
const QColor kOffline(130, 136, 144);
const QColor kOpenBadge(62, 140, 230);
const QColor kRecordBadge(220, 60, 50);
const QColor kPanelInk(222, 226, 232);     // light strokes on the dark side panel
const QColor kPanelAccent(96, 170, 240);
const QColor kButtonInk(46, 120, 210);     // reads on light and dark buttons alike
const QColor kHalo(20, 24, 30, 190);

enum class Badge { None, Open, Record };

void DrawBadge(QPainter& p, Badge badge)
{
    if (badge == Badge::None)
        return;
    const QPointF c(11.9, 11.9);
    p.setPen(QPen(QColor(24, 28, 34), 1.1));
    p.setBrush(badge == Badge::Open ? kOpenBadge : kRecordBadge);
    p.drawEllipse(c, 3.7, 3.7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 252));
    if (badge == Badge::Open) {
        // A play mark: the channel's video is shown.
        p.drawPolygon(QPolygonF({c + QPointF(-1.2, -2.0), c + QPointF(-1.2, 2.0), c + QPointF(2.1, 0)}));
    } else {
        // The recording dot inside its ring.
        p.drawEllipse(c, 1.6, 1.6);
    }
}

// An IP camera: a box camera on its wall mount, lens to the right.
void DrawIpCamera(QPainter& p, const QColor& body, Badge badge)
{
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body.darker(125));
    p.drawRect(QRectF(4.5, 9.5, 2, 2.8));                   // mount post
    p.drawRoundedRect(QRectF(1.5, 12.3, 6, 2), 0.8, 0.8);   // wall plate
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.0, 3.0, 10.5, 6.5), 1.6, 1.6);
    p.drawRect(QRectF(11.5, 4.0, 2.8, 4.5));                // lens barrel
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRect(QRectF(2.2, 3.9, 8.2, 1.2));                 // sun shield's edge
    p.setBrush(QColor(24, 28, 34));
    p.drawEllipse(QPointF(13.0, 6.25), 1.0, 1.4);           // the glass
    DrawBadge(p, badge);
}

// A channel of a recorder: a video camera, lens cone to the right.
void DrawChannelCamera(QPainter& p, const QColor& body, Badge badge)
{
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.0, 4.0, 9.5, 7.5), 1.6, 1.6);
    p.drawPolygon(QPolygonF({QPointF(10.5, 7.75), QPointF(15.0, 4.5), QPointF(15.0, 11.0)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QPointF(3.6, 6.3), 1.2, 1.2);            // the reels
    p.drawEllipse(QPointF(7.2, 6.3), 1.2, 1.2);
    DrawBadge(p, badge);
}

// A magnifier, with an optional sign in the glass: +1 zoom in, -1 zoom out;
// muted, in greys close to the face it lies on.
void DrawMagnifier(QPainter& p, int sign, bool muted = false)
{
    if (muted) {
        const QPointF c(6.6, 6.6);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(96, 102, 112), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(c, 4.6, 4.6);
        p.setPen(QPen(QColor(96, 102, 112), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.3, 10.3), QPointF(14.0, 14.0));
        return;
    }
    const QPointF c(6.6, 6.6);
    QPainterPath shape;
    shape.addEllipse(c, 4.6, 4.6);
    shape.moveTo(10.0, 10.0);
    shape.lineTo(14.2, 14.2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kHalo, 3.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(shape);
    p.setPen(QPen(kButtonInk.lighter(130), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(190, 220, 250, 120));
    p.drawEllipse(c, 4.6, 4.6);
    p.setPen(QPen(kButtonInk.lighter(130), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.3, 10.3), QPointF(14.0, 14.0));
    if (sign != 0) {
        p.setPen(QPen(QColor(250, 250, 252), 2.0, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(c + QPointF(-3.0, 0), c + QPointF(3.0, 0));
        if (sign > 0)
            p.drawLine(c + QPointF(0, -3.0), c + QPointF(0, 3.0));
    }
}

// The iris: a ring of six blades around the opening (radius 1.4 to 3.4).
void DrawIris(QPainter& p, qreal opening)
{
    const QPointF c(8, 8);
    const qreal outer = 6.6;
    p.setPen(QPen(kPanelInk, 1.2));
    p.setBrush(QColor(58, 66, 78));
    p.drawEllipse(c, outer, outer);
    QPolygonF hole;
    for (int i = 0; i < 6; ++i) {
        const qreal a = qDegreesToRadians(60.0 * i + 15.0);
        hole << c + QPointF(qCos(a), qSin(a)) * opening;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kPanelAccent);
    p.drawPolygon(hole);
    p.setPen(QPen(kPanelInk, 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        const qreal a = qDegreesToRadians(60.0 * i + 15.0);
        const qreal b = a + qDegreesToRadians(80.0);
        p.drawLine(hole[i], c + QPointF(qCos(b), qSin(b)) * (outer - 0.4));
    }
}

// The focus frame: the four corners of a viewfinder around a sharp ring.
void DrawFocus(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPanelInk, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const qreal lo = 1.5, hi = 14.5, arm = 4.0;
    p.drawPolyline(QPolygonF({QPointF(lo, lo + arm), QPointF(lo, lo), QPointF(lo + arm, lo)}));
    p.drawPolyline(QPolygonF({QPointF(hi - arm, lo), QPointF(hi, lo), QPointF(hi, lo + arm)}));
    p.drawPolyline(QPolygonF({QPointF(hi, hi - arm), QPointF(hi, hi), QPointF(hi - arm, hi)}));
    p.drawPolyline(QPolygonF({QPointF(lo + arm, hi), QPointF(lo, hi), QPointF(lo, hi - arm)}));
    p.setPen(QPen(kPanelAccent, 1.5));
    p.drawEllipse(QPointF(8, 8), 3.3, 3.3);
    p.setPen(Qt::NoPen);
    p.setBrush(kPanelInk);
    p.drawEllipse(QPointF(8, 8), 1.1, 1.1);
}

// Zoom: a small picture growing out of its corner into the whole frame.
void DrawZoom(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(kPanelInk.red(), kPanelInk.green(), kPanelInk.blue(), 170), 1.0));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(kPanelInk, 1.0));
    p.setBrush(kPanelAccent);
    p.drawRect(QRectF(2.5, 9.0, 4.5, 4.5));
    p.setPen(QPen(kPanelInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(8.0, 8.0), QPointF(12.3, 3.7));
    p.drawPolyline(QPolygonF({QPointF(8.6, 3.7), QPointF(12.3, 3.7), QPointF(12.3, 7.4)}));
}

// The set-up gear: eight teeth round a hub with a hole.
void DrawGear(QPainter& p)
{
    const QPointF c(8, 8);
    QPainterPath gear;
    gear.addEllipse(c, 5.0, 5.0);
    for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(45.0 * i);
        QPainterPath tooth;
        tooth.addRect(QRectF(-1.4, -7.3, 2.8, 3.2));
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(c, 2.0, 2.0);
    gear = gear.subtracted(hole);
    p.setPen(QPen(kButtonInk.darker(150), 0.9));
    p.setBrush(kButtonInk.lighter(120));
    p.drawPath(gear);
}

// Go to a preset: an arrow into a target.
void DrawPresetJump(QPainter& p)
{
    p.setPen(QPen(kButtonInk.lighter(120), 1.9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(11.4, 8), 3.4, 3.4);
    p.drawLine(QPointF(1.5, 8), QPointF(5.2, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(kButtonInk.lighter(120));
    p.drawPolygon(QPolygonF({QPointF(4.6, 4.9), QPointF(8.4, 8), QPointF(4.6, 11.1)}));
    p.drawEllipse(QPointF(11.4, 8), 1.3, 1.3);
}

// Save: a floppy disk. Pressed, it sinks into a dark plate and darkens.
void DrawSave(QPainter& p, bool pressed)
{
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 44, 80));
        p.drawRoundedRect(QRectF(0, 0, 16, 16), 2.5, 2.5);
        p.translate(8.8, 8.8);
        p.scale(0.82, 0.82);
        p.translate(-8, -8);
    }
    const QColor body = pressed ? kButtonInk.darker(125) : kButtonInk.lighter(115);
    QPainterPath disk;
    disk.moveTo(1.5, 2.5);
    disk.lineTo(12.0, 2.5);
    disk.lineTo(14.5, 5.0);
    disk.lineTo(14.5, 14.5);
    disk.lineTo(1.5, 14.5);
    disk.closeSubpath();
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body);
    p.drawPath(disk);
    p.setPen(Qt::NoPen);
    p.setBrush(pressed ? QColor(150, 160, 175) : QColor(222, 226, 232));
    p.drawRect(QRectF(4.2, 2.5, 7.0, 4.2));                 // the shutter
    p.setBrush(body.darker(140));
    p.drawRect(QRectF(8.8, 3.2, 1.5, 2.8));
    p.setBrush(pressed ? QColor(170, 180, 196) : QColor(248, 249, 251));
    p.drawRect(QRectF(3.5, 8.8, 9.0, 5.0));                 // the label
    p.setPen(QPen(body, 0.8));
    p.drawLine(QPointF(4.8, 10.6), QPointF(11.2, 10.6));
    p.drawLine(QPointF(4.8, 12.2), QPointF(11.2, 12.2));
}

// A side-panel section's title: the title's background, one band as wide as
// any title (it is drawn once, from the title's left edge; the title's text
// lies on it past its first 10 pixels). The state shows in those first
// pixels: closed, a grey band with an arrow pointing right; open, a blue band
// with an arrow pointing down and a bright edge along the bottom where the
// section's content hangs from it. Past the arrow the band is the same in
// every column. A disabled title shows the same, muted: its colours close
// to the panel's face.
void DrawSectionBand(QPainter& p, const QSize& size, bool open, bool disabled)
{
    const QRect r(QPoint(0, 0), size);
    QLinearGradient grad(0, 0, 0, size.height());
    if (disabled) {
        grad.setColorAt(0, open ? QColor(38, 52, 72) : QColor(44, 48, 55));
        grad.setColorAt(1, open ? QColor(34, 46, 62) : QColor(40, 44, 50));
    } else {
        grad.setColorAt(0, open ? QColor(58, 126, 200) : QColor(62, 68, 78));
        grad.setColorAt(1, open ? QColor(34, 86, 148) : QColor(44, 49, 57));
    }
    p.fillRect(r, grad);
    if (open) {
        p.fillRect(QRect(0, size.height() - 2, size.width(), 2), disabled ? QColor(70, 96, 128) : QColor(120, 196, 255));
    } else {
        p.fillRect(QRect(0, 0, size.width(), 1), disabled ? QColor(58, 63, 71) : QColor(84, 92, 104));
        p.fillRect(QRect(0, size.height() - 1, size.width(), 1), QColor(26, 29, 34));
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disabled ? QColor(120, 126, 134) : QColor(236, 240, 246));
    p.scale(1.0, size.height() / 16.0);
    if (open)
        p.drawPolygon(QPolygonF({QPointF(1, 6), QPointF(9, 6), QPointF(5, 10)}));
    else
        p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(7, 8), QPointF(3, 12)}));
}

// Draws the pictures above for their keys (lower case); false for any other key.
bool DrawNamedPicture(QPainter& p, const QString& k, const QSize& size)
{
    if (k == "eladtic" || k == "eladticck" || k == "eladtic_disable" || k == "eladticck_disable") {
        DrawSectionBand(p, size, k.startsWith("eladticck"), k.endsWith("_disable"));
        return true;
    }
    p.save();
    p.scale(size.width() / 16.0, size.height() / 16.0);
    bool drawn = true;
    if (k == "ipc_norm")
        DrawIpCamera(p, kOnline, Badge::None);
    else if (k == "ipcdiscon")
        DrawIpCamera(p, kOffline.darker(115), Badge::None);
    else if (k == "ipc_open")
        DrawIpCamera(p, kOnline, Badge::Open);
    else if (k == "ipc_record")
        DrawIpCamera(p, kOnline, Badge::Record);
    else if (k == "camerarecord")
        DrawChannelCamera(p, kOnline, Badge::Record);
    else if (k == "cameraconnected")
        DrawChannelCamera(p, kOnline, Badge::Open);
    else if (k == "cameardisconnected")
        DrawChannelCamera(p, kOffline, Badge::None);
    else if (k == "search" || k == "search_disable") {
        // The search box's button is a little larger than the picture and
        // repeats it as its background: the glass keeps clear of the top
        // and left edges so the repeats along the right and bottom stay empty.
        p.translate(2.8, 3.2);
        p.scale(0.8, 0.8);
        DrawMagnifier(p, 0, k == "search_disable");
    }
    else if (k == "zoomin")
        DrawMagnifier(p, 1);
    else if (k == "zoomout")
        DrawMagnifier(p, -1);
    else if (k == "zoom")
        DrawZoom(p);
    else if (k == "aperture")
        DrawIris(p, 3.4);
    else if (k == "aperture_narrow")
        DrawIris(p, 1.5);
    else if (k == "focus")
        DrawFocus(p);
    else if (k == "config")
        DrawGear(p);
    else if (k == "preset_jump")
        DrawPresetJump(p);
    else if (k == "save" || k == "save_pressed")
        DrawSave(p, k == "save_pressed");
    else
        drawn = false;
    p.restore();
    return drawn;
}

QImage Icon(const QString& key, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QString k = key.toLower();
    if (DrawNamedPicture(p, k, size))
        return img;
    if (k == "on" || k == "off" || k == "on_disable" || k == "off_disable") {
        // A small sliding switch: knob right and green when on, left and grey
        // when off. Disabled, the same switch muted: a dim track and a knob
        // close to it, still right and greenish when on.
        const bool on = k.startsWith("on");
        const bool disabled = k.endsWith("_disable");
        const QRectF r = QRectF(img.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(disabled ? QColor(48, 52, 58) : QColor(40, 44, 50), 1));
        if (disabled)
            p.setBrush(on ? QColor(54, 88, 70) : QColor(64, 69, 76));
        else
            p.setBrush(on ? QColor(60, 170, 100) : QColor(110, 116, 124));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const qreal d = r.height() - 4;
        const qreal x = on ? r.right() - 2 - d : r.left() + 2;
        p.setBrush(disabled ? QColor(112, 117, 124) : QColor(236, 238, 242));
        p.drawEllipse(QRectF(x, r.top() + 2, d, d));
        return img;
    }
    if (k == "titleback") {
        // The main window's title strip: a quiet band that tiles without seams.
        QLinearGradient grad(0, 0, 0, img.height());
        grad.setColorAt(0, QColor(30, 36, 46));
        grad.setColorAt(1, QColor(22, 26, 32));
        p.fillRect(img.rect(), grad);
        return img;
    }
    if (k == "subitem" || k == "subitem_disable") {
        // A list row's highlight: a soft blue bar with a bright left edge;
        // muted, close to the list's face, when the row is disabled.
        const bool disabled = k.endsWith("_disable");
        QLinearGradient grad(0, 0, 0, img.height());
        grad.setColorAt(0, disabled ? QColor(38, 50, 66) : QColor(62, 124, 196));
        grad.setColorAt(1, disabled ? QColor(34, 44, 58) : QColor(40, 96, 160));
        p.fillRect(img.rect(), grad);
        p.fillRect(QRect(0, 0, 3, img.height()), disabled ? QColor(70, 96, 128) : QColor(120, 190, 255));
        return img;
    }
    if (k == "map") {
        // A folded map of three panels.
        const QRectF r = QRectF(img.rect()).adjusted(1.5, 2.5, -1.5, -2.5);
        const qreal w = r.width() / 3;
        p.setPen(QPen(QColor(50, 90, 60), 1));
        for (int i = 0; i < 3; ++i) {
            const qreal top = (i % 2) ? r.top() + 1 : r.top();
            const qreal bottom = (i % 2) ? r.bottom() : r.bottom() - 1;
            p.setBrush(i % 2 ? QColor(120, 190, 130) : QColor(150, 210, 150));
            p.drawPolygon(QPolygonF({QPointF(r.left() + i * w, top), QPointF(r.left() + (i + 1) * w, (i % 2) ? r.top() : r.top() + 1),
                                     QPointF(r.left() + (i + 1) * w, (i % 2) ? r.bottom() - 1 : r.bottom()),
                                     QPointF(r.left() + i * w, bottom)}));
        }
        p.setBrush(QColor(220, 70, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.4), 2.2, 2.2);
        return img;
    }
    if (k == "warning_tip") {
        // The prompt box's picture: a rounded amber triangle with a mark.
        const QRectF r = QRectF(img.rect()).adjusted(3, 5, -3, -4);
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        p.setPen(QPen(QColor(150, 96, 10), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(244, 180, 40));
        p.drawPath(tri);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 30, 10));
        const qreal w = r.width() * 0.09;
        p.drawRoundedRect(QRectF(r.center().x() - w / 2, r.top() + r.height() * 0.3, w, r.height() * 0.38), w / 2, w / 2);
        p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.15), w * 0.65, w * 0.65);
        return img;
    }
    QColor c(96, 170, 240);
    if (k.contains("dis") || k.contains("gray") || k.contains("norm"))
        c = QColor(130, 136, 144);
    if (k.contains("record") || k.contains("alarm") || k.contains("warning") || k == "stop")
        c = QColor(220, 70, 60);
    if (k.contains("open") || k.contains("connected"))
        c = k.contains("dis") ? QColor(130, 136, 144) : QColor(80, 200, 120);
    const QRectF r = QRectF(img.rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(c.darker(130), 1));
    p.setBrush(c);
    if (k.startsWith("logo")) {
        p.drawRoundedRect(r, 6, 6);
        p.setBrush(QColor(255, 255, 255, 200));
        const qreal h = r.height() * 0.5;
        p.drawEllipse(QPointF(r.left() + r.height() * 0.6, r.center().y()), h * 0.6, h * 0.6);
        p.drawRect(QRectF(r.left() + r.height() * 1.3, r.center().y() - h * 0.25, r.width() * 0.55, h * 0.5));
    } else if (k == "area" || k.contains("storeplan")) {
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.7));
        p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.1, r.width() * 0.45, r.height() * 0.2));
    } else if (k.startsWith("dvr")) {
        p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.45), 2, 2);
    } else if (k.startsWith("camera") || k.startsWith("camear") || k == "snapshot") {
        p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width() * 0.7, r.height() * 0.5), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(r.left() + r.width() * 0.7, r.center().y()),
                                 QPointF(r.right(), r.top() + r.height() * 0.25),
                                 QPointF(r.right(), r.bottom() - r.height() * 0.25)}));
    } else if (k.startsWith("ipc")) {
        p.drawChord(r, 0, 180 * 16);
        p.drawRect(QRectF(r.left(), r.center().y(), r.width(), r.height() * 0.15));
    } else if (k.startsWith("alarm") || k.contains("warning")) {
        p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
    } else if (k.startsWith("div")) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        if (k == "div4") {
            p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
            p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        }
    } else if (k.startsWith("close")) {
        p.setPen(QPen(c, 2));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    } else {
        p.drawEllipse(r);
    }
    return img;
}

QSize SizeOf(const QString& text, QSize fallback)
{
    const QStringList parts = text.split(':');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
        return QSize(parts[0].toInt(), parts[1].toInt());
    return fallback;
}

// The backup plan's week table (650 x 265): a row per weekday from y 27,
// 30 high, and the 24 hours across x 36 to 574, a line each hour, the even
// hours numbered above. Dark as the pages are: the table writes its day
// names over it in grey, which a light table could hardly show.
QImage WeekTableBackground()
{
    QImage img(650, 265, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(38, 43, 50));
    QPainter p(&img);
    p.setPen(QColor(70, 78, 90));
    p.setBrush(QColor(46, 52, 61));
    p.drawRect(36, 27, 539, 210);
    for (int d = 0; d < 7; ++d) {
        p.fillRect(QRect(37, 28 + 30 * d, 538, 29), d % 2 ? QColor(42, 47, 55) : QColor(46, 52, 61));
        p.drawLine(1, 27 + 30 * d, 575, 27 + 30 * d);
    }
    p.drawLine(1, 237, 575, 237);
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    for (int h = 0; h <= 24; ++h) {
        const int x = 36 + h * 539 / 24;
        p.setPen(QColor(62, 69, 80));
        p.drawLine(x, 28, x, 236);
        if (h % 2 == 0) {
            p.setPen(QColor(200, 204, 210));
            p.drawText(QRect(x - 12, 10, 24, 14), Qt::AlignCenter, QString::number(h));
        }
    }
    return img;
}

// A bar of the week table, stretched over a section.
QImage WeekTableBar()
{
    QImage img(16, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 30);
    g.setColorAt(0, QColor(120, 190, 250));
    g.setColorAt(1, QColor(50, 130, 210));
    p.fillRect(QRect(0, 5, 16, 20), g);
    return img;
}

int Draw(const QString& confPath, const QString& outDir, bool buttons)
{
    QSettings s(confPath, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(confPath));
        return -1;
    }
    QDir().mkpath(outDir);
    int count = 0;
    for (const QString& group : s.childGroups()) {
        s.beginGroup(group);
        const QSize size = SizeOf(s.value("size").toString(), buttons ? QSize(80, 28) : QSize(16, 16));
        for (const QString& key : s.childKeys()) {
            const QString value = s.value(key).toString();
            if (!value.endsWith(".png", Qt::CaseInsensitive))
                continue;
            QImage img;
            if (buttons) {
                img = ButtonPicture(group, key, size);
            } else if (group == "PTZ") {
                img = PtzCursor(key, SizeOf(s.value("size").toString(), QSize(32, 32)));
            } else if (group == "ViewPane") {
                img = GridIcon(key, SizeOf(s.value("size").toString(), QSize(18, 18)));
            } else {
                QSize iconSize(16, 16);
                if (key.startsWith("logo"))
                    iconSize = QSize(120, 40);
                else if (key == "on" || key == "off" || key == "on_disable" || key == "off_disable")
                    iconSize = QSize(31, 17);
                else if (key == "subItem" || key == "subItem_disable")
                    iconSize = QSize(260, 26); // the background of a selected list row
                else if (key.startsWith("eladtic"))
                    iconSize = QSize(1024, 16); // a panel title's band, wider than any title
                else if (key == "titleBack")
                    iconSize = QSize(64, 32);
                else if (key == "Warning_tip")
                    iconSize = QSize(64, 64);
                else if (key == "IPC")
                    iconSize = QSize(32, 32);
                if (key == "storeplanback")
                    img = WeekTableBackground();
                else if (key == "color_Line")
                    img = WeekTableBar();
                else
                    img = Icon(key, iconSize);
            }
            if (!img.save(outDir + "/" + value, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(outDir + "/" + value));
                return -1;
            }
            ++count;
        }
        s.endGroup();
    }
    return count;
}

// The picture of a video window without video: a dark field with a faint
// camera in the middle.
QImage WindowBackground()
{
    QImage img(352, 288, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, 0, img.height());
    grad.setColorAt(0, QColor(34, 38, 46));
    grad.setColorAt(1, QColor(22, 25, 30));
    p.fillRect(img.rect(), grad);
    const QPointF c(img.width() / 2.0, img.height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 58, 68));
    p.drawRoundedRect(QRectF(c.x() - 46, c.y() - 26, 70, 52), 8, 8);
    p.drawPolygon(QPolygonF({QPointF(c.x() + 28, c.y() - 6), QPointF(c.x() + 52, c.y() - 22),
                             QPointF(c.x() + 52, c.y() + 22), QPointF(c.x() + 28, c.y() + 6)}));
    p.setBrush(QColor(34, 38, 46));
    p.drawEllipse(QPointF(c.x() - 11, c.y()), 13, 13);
    return img;
}

// The login window's background (428 x 308): a dark field with a lighter
// band under the title and a faint grid of camera lenses.
QImage LoginBackground()
{
    QImage img(428, 308, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, 0, img.height());
    grad.setColorAt(0, QColor(30, 52, 84));
    grad.setColorAt(1, QColor(16, 22, 32));
    p.fillRect(img.rect(), grad);
    p.fillRect(QRect(0, 0, img.width(), 34), QColor(40, 96, 160));
    p.fillRect(QRect(0, 34, img.width(), 2), QColor(92, 172, 255));
    p.setPen(QPen(QColor(255, 255, 255, 18), 2));
    p.setBrush(Qt::NoBrush);
    for (int y = 70; y < img.height(); y += 60)
        for (int x = 30 + (y / 60 % 2) * 30; x < img.width(); x += 60)
            p.drawEllipse(QPointF(x, y), 14, 14);
    p.setPen(QPen(QColor(92, 172, 255), 1));
    p.drawRect(QRectF(img.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    return img;
}

// The logo of the main window's top bar (400 x 40): a lens and the name.
QImage LogoText()
{
    QImage img(400, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 96, 160));
    p.drawEllipse(QPointF(24, 20), 15, 15);
    p.setBrush(QColor(222, 226, 232));
    p.drawEllipse(QPointF(24, 20), 7, 7);
    p.setBrush(QColor(40, 96, 160));
    p.drawEllipse(QPointF(24, 20), 3, 3);
    QFont font;
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(222, 226, 232));
    p.drawText(QRect(48, 0, 340, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vantor3"));
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(150, 170, 196));
    p.drawText(QRect(148, 0, 250, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("video surveillance"));
    return img;
}

// The thumb of the playback timer slider: a pointer with its tip up.
QImage TimerThumb()
{
    QImage img(12, 14, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(QColor(20, 60, 110), 1));
    p.setBrush(QColor(62, 140, 230));
    p.drawPolygon(QPolygonF({QPointF(6, 0), QPointF(11.5, 6), QPointF(11.5, 13.5), QPointF(0.5, 13.5), QPointF(0.5, 6)}));
    return img;
}

// The arrow on a spin box's or time edit's step button (the style sheet's
// up-arrow and down-arrow): a solid triangle 7 px wide and 4 px high, its
// tip up or down, each row whole pixels so that it stays crisp on the
// button's small face. Enabled in the pages' text colour, disabled (or
// unable to step further) in a muted grey that is still seen on the faces a
// disabled field lies on (2:1 at least).
QImage StepArrow(bool up, bool disabled)
{
    QImage img(7, 4, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const QRgb ink = disabled ? qRgb(100, 105, 112) : qRgb(222, 226, 232);
    for (int row = 0; row < 4; ++row) {
        const int y = up ? row : 3 - row;
        for (int x = 3 - row; x <= 3 + row; ++x)
            img.setPixel(x, y, ink);
    }
    return img;
}

// A short alarm tone: 16-bit mono PCM at 22050 Hz, two 880 Hz beeps.
bool WriteAlarmTone(const QString& path)
{
    const int rate = 22050;
    const int samples = rate * 6 / 10;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const bool beep = t < 0.25 || (t >= 0.35 && t < 0.6);
        const double fade = qMin(1.0, qMin(t * 200.0, (0.6 - t) * 200.0));
        const double v = beep ? 0.5 * fade * qSin(2.0 * M_PI * 880.0 * t) : 0.0;
        const qint16 sample = qint16(v * 32767);
        pcm.append(char(sample & 0xff));
        pcm.append(char((sample >> 8) & 0xff));
    }
    auto le32 = [](QByteArray& b, quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xff)); b.append(char(v >> 8)); };
    QByteArray wav("RIFF");
    le32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    le32(wav, 16);
    le16(wav, 1);            // PCM
    le16(wav, 1);            // mono
    le32(wav, rate);
    le32(wav, rate * 2);     // bytes per second
    le16(wav, 2);            // block align
    le16(wav, 16);           // bits per sample
    wav.append("data");
    le32(wav, quint32(pcm.size()));
    wav.append(pcm);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}


// ---- the electronic map's built-in pictures --------------------------------

// A hot point's icon (18 x 23): a pin with the kind's symbol in its head.
QImage MapPin(const QString& kind)
{
    QImage img(18, 23, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QColor body(62, 140, 230);
    if (kind == "alarm")
        body = QColor(220, 70, 60);
    else if (kind == "scene")
        body = QColor(70, 170, 100);
    QPainterPath pin;
    pin.moveTo(9, 22.5);
    pin.cubicTo(2, 14, 0.5, 11, 0.5, 8.5);
    pin.arcTo(QRectF(0.5, 0.5, 17, 17), 180, -180);
    pin.cubicTo(17.5, 11, 16, 14, 9, 22.5);
    p.setPen(QPen(body.darker(150), 1));
    p.setBrush(body);
    p.drawPath(pin);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 247, 250));
    if (kind == "camera") {
        p.drawRoundedRect(QRectF(3.5, 6, 7.5, 5), 1, 1);
        p.drawPolygon(QPolygonF({QPointF(11, 8.5), QPointF(14.5, 6), QPointF(14.5, 11)}));
    } else if (kind == "alarm") {
        p.drawRoundedRect(QRectF(8, 3.5, 2, 6.5), 1, 1);
        p.drawEllipse(QPointF(9, 12.3), 1.2, 1.2);
    } else {
        p.drawPolygon(QPolygonF({QPointF(4, 5), QPointF(7.5, 4), QPointF(10.5, 5), QPointF(14, 4),
                                 QPointF(14, 12), QPointF(10.5, 13), QPointF(7.5, 12), QPointF(4, 13)}));
    }
    return img;
}

// A button glyph of the map's control panel (16 x 16): an arrow or a sign.
QImage PanelGlyph(const QString& name)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 240, 246, 200));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    const QColor ink(40, 70, 120);
    p.setBrush(ink);
    if (name == "up")
        p.drawPolygon(QPolygonF({QPointF(8, 3.5), QPointF(12.5, 10), QPointF(3.5, 10)}));
    else if (name == "down")
        p.drawPolygon(QPolygonF({QPointF(8, 12.5), QPointF(12.5, 6), QPointF(3.5, 6)}));
    else if (name == "left")
        p.drawPolygon(QPolygonF({QPointF(3.5, 8), QPointF(10, 3.5), QPointF(10, 12.5)}));
    else if (name == "right")
        p.drawPolygon(QPolygonF({QPointF(12.5, 8), QPointF(6, 3.5), QPointF(6, 12.5)}));
    else {
        p.drawRect(QRectF(4, 7, 8, 2));
        if (name == "larger")
            p.drawRect(QRectF(7, 4, 2, 8));
    }
    return img;
}

// The zoom slider's groove (10 x 125) and handle (20 x 9).
QImage SliderGroove()
{
    QImage img(10, 125, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, 10, 0);
    grad.setColorAt(0, QColor(150, 170, 200, 220));
    grad.setColorAt(1, QColor(90, 110, 150, 220));
    p.setPen(QPen(QColor(60, 80, 120), 1));
    p.setBrush(grad);
    p.drawRoundedRect(QRectF(2.5, 0.5, 5, 124), 2.5, 2.5);
    p.setPen(QPen(QColor(60, 80, 120, 160), 1));
    for (int y = 8; y < 120; y += 12)
        p.drawLine(QPointF(0, y + 0.5), QPointF(2, y + 0.5));
    return img;
}

QImage SliderBlock()
{
    QImage img(20, 9, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient grad(0, 0, 0, 9);
    grad.setColorAt(0, QColor(120, 180, 250));
    grad.setColorAt(1, QColor(40, 96, 160));
    p.setPen(QPen(QColor(20, 50, 100), 1));
    p.setBrush(grad);
    p.drawRoundedRect(QRectF(0.5, 0.5, 19, 8), 3, 3);
    return img;
}

// The thumbnail's toggle (15 x 15): a corner arrow pointing up-left or
// down-right.
QImage ThumbToggle(bool upLeft)
{
    QImage img(15, 15, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(30, 36, 46, 200));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(230, 236, 244), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (upLeft) {
        p.drawLine(QPointF(11, 11), QPointF(4, 4));
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)}));
    } else {
        p.drawLine(QPointF(4, 4), QPointF(11, 11));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(11, 11), QPointF(6, 11)}));
    }
    return img;
}

// Writes the map's pictures into <out>/images and the resource list
// <out>/emap_art.qrc that compiles them into the program.
int DrawMapArt(const QString& out)
{
    QMap<QString, QImage> pictures;
    pictures["map_camera.png"] = MapPin("camera");
    pictures["map_Alarm.png"] = MapPin("alarm");
    pictures["map_scene.png"] = MapPin("scene");
    for (const char* name : {"up", "down", "left", "right", "larger", "smaller"})
        pictures[QString::fromLatin1(name) + ".png"] = PanelGlyph(QString::fromLatin1(name));
    pictures["groove.png"] = SliderGroove();
    pictures["block.png"] = SliderBlock();
    // Collapsed, the thumbnail grows up and left; expanded, it folds back.
    pictures["topleft.png"] = ThumbToggle(true);
    pictures["bottomright.png"] = ThumbToggle(false);
    QDir().mkpath(out + "/images");
    QByteArray qrc("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        if (!it.value().save(out + "/images/" + it.key(), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out + "/images/" + it.key()));
            return 1;
        }
        qrc += "  <file>images/" + it.key().toUtf8() + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    QFile f(out + "/emap_art.qrc");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(qrc) != qrc.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out + "/emap_art.qrc"));
        return 1;
    }
    std::printf("drew %d map pictures\n", int(pictures.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--emap")
        return DrawMapArt(QString::fromLocal8Bit(argv[2]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantor_artgen <conf folder> <output folder>\n"
                             "       vantor_artgen --emap <output folder>\n");
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int b = Draw(in + "/buttons/PicSetting.Conf", out + "/buttons", true);
    const int i = Draw(in + "/icons/IconSetting.Conf", out + "/icons", false);
    if (b < 0 || i < 0 || !WriteAlarmTone(out + "/sound/alarmsound.wav"))
        return 1;
    if (!WindowBackground().save(out + "/wndBackGround.png", "PNG") ||
        !LoginBackground().save(out + "/loginDlg_back.png", "PNG") ||
        !LogoText().save(out + "/NVRLogoText.png", "PNG") ||
        !TimerThumb().save(out + "/buttons/PlaybackThumb.png", "PNG")) {
        std::fprintf(stderr, "cannot write the window background or the timer thumb\n");
        return 1;
    }
    for (const bool up : {true, false})
        for (const bool disabled : {false, true}) {
            const QString name = QStringLiteral("%1/buttons/spin_%2%3.png")
                                     .arg(out, up ? QStringLiteral("up") : QStringLiteral("down"),
                                          disabled ? QStringLiteral("_disable") : QString());
            if (!StepArrow(up, disabled).save(name, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
                return 1;
            }
        }
    std::printf("drew %d button pictures and %d icons\n", b, i);
    return 0;
}
