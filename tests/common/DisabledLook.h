#pragma once
// Whether a control that is off looks off: the control is grabbed as the
// window draws it (its own style sheet and pictures, the program's style
// sheet around it), once enabled and once disabled, and its own pixels (a
// masked control's within its mask) are measured. The spread of their
// luminance (its standard deviation) is the control's contrast; disabled,
// it must fall to at most 60 % of the enabled one's: muted, not gone.
// A control that is a well (a field, a view: the colour most of its pixels
// have is darker than the colour most common in a ring around it, and
// stands out from it) must also let that face stand out at most 60 % as
// much disabled (the contrast ratio less one): an empty field has no text
// to mute, and would look enabled with the same face.
// GUI thread only.

#include "tests/common/ColourContrast.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <vector>

namespace DisabledLook {

// The most a disabled control's spread, and its face's standing out, may
// keep of its enabled one's.
constexpr double kMutedPart = 0.6;
// From what contrast with what lies around it a control's face is one of
// its own.
constexpr double kOwnFace = 1.05;
// How wide the ring around a control is whose commonest colour is what it
// lies on.
constexpr int kRing = 4;

// The luminance of a pixel as drawn (its encoded values, Rec. 709 weights).
inline double Luma(QRgb p)
{
    return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
}

// The window as it draws itself now.
inline QImage Grab(QWidget* top)
{
    QCoreApplication::processEvents();
    return top->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The control's own pixels in a grab of `top`: its rectangle, or its mask
// when it has one, where it lies in `top`, within the grab.
inline QRegion OwnRegion(QWidget* top, QWidget* control)
{
    const QRegion own = control->mask().isEmpty() ? QRegion(control->rect()) : control->mask();
    return own.translated(control->mapTo(top, QPoint(0, 0))) & QRegion(top->rect());
}

// The spread (standard deviation) of the luminance of a region's pixels.
inline double Spread(const QImage& grab, const QRegion& region)
{
    std::vector<double> lum;
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (grab.valid(x, y))
                    lum.push_back(Luma(grab.pixel(x, y)));
    if (lum.empty())
        return 0;
    double mean = 0, sq = 0;
    for (double v : lum)
        mean += v;
    mean /= double(lum.size());
    for (double v : lum)
        sq += (v - mean) * (v - mean);
    return std::sqrt(sq / double(lum.size()));
}

inline double SpreadOf(QWidget* top, QWidget* control, const QImage& grab)
{
    return Spread(grab, OwnRegion(top, control));
}

// WCAG's contrast ratio of two colours as drawn.
using ColourContrast::Contrast;

// The colour most of a region's pixels have (within the grab).
inline QRgb Commonest(const QImage& grab, const QRegion& region)
{
    QHash<QRgb, int> counts;
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (grab.valid(x, y))
                    ++counts[grab.pixel(x, y) | 0xff000000u];
    return ColourContrast::MostCounted(counts);
}

// How much a control's face stands out from what it lies on: the contrast
// of the colour most of its pixels have with the colour most common in a
// ring around it (1 when there is no ring within the grab); `well` tells
// whether the face is the darker of the two.
inline double FaceStandOut(const QImage& grab, const QRegion& region, bool* well = nullptr)
{
    const QRect box = region.boundingRect();
    const QRegion ring = (QRegion(box.adjusted(-kRing, -kRing, kRing, kRing)) - region) & QRegion(grab.rect());
    if (well)
        *well = false;
    if (ring.isEmpty() || region.isEmpty())
        return 1.0;
    const QRgb face = Commonest(grab, region), around = Commonest(grab, ring);
    if (well)
        *well = Luma(face) < Luma(around);
    return Contrast(face, around);
}

inline double FaceStandOutOf(QWidget* top, QWidget* control, const QImage& grab)
{
    return FaceStandOut(grab, OwnRegion(top, control));
}

// One control's spread, and its face's standing out, enabled and disabled.
struct Figure {
    QString name;
    double enabled = 0;
    double disabled = 0;
    double faceEnabled = 1.0;
    double faceDisabled = 1.0;
    bool well = false; // enabled, its face is a well

    bool SpreadMuted() const { return enabled > 0 && disabled <= kMutedPart * enabled; }
    bool FaceMuted() const
    {
        return !well || faceEnabled < kOwnFace || faceDisabled - 1.0 <= kMutedPart * (faceEnabled - 1.0);
    }
    bool Muted() const { return SpreadMuted() && FaceMuted(); }
    QString Text() const
    {
        return QStringLiteral("%1 %2 -> %3 (%4 %), %5 %6:1 -> %7:1")
            .arg(name)
            .arg(enabled, 0, 'f', 1)
            .arg(disabled, 0, 'f', 1)
            .arg(enabled > 0 ? 100.0 * disabled / enabled : 0.0, 0, 'f', 0)
            .arg(well ? QStringLiteral("well") : QStringLiteral("face"))
            .arg(faceEnabled, 0, 'f', 2)
            .arg(faceDisabled, 0, 'f', 2);
    }
};

// A control's figure from its region in a grab enabled and in one disabled
// (where it lies in each).
inline Figure Measure(const QString& name, const QImage& enabled, const QRegion& enabledRegion,
                      const QImage& disabled, const QRegion& disabledRegion)
{
    bool well = false;
    const double face = FaceStandOut(enabled, enabledRegion, &well);
    return Figure{name, Spread(enabled, enabledRegion), Spread(disabled, disabledRegion), face,
                  FaceStandOut(disabled, disabledRegion), well};
}

inline Figure Measure(const QString& name, const QImage& enabled, const QImage& disabled, const QRegion& region)
{
    return Measure(name, enabled, region, disabled, region);
}

// Every figure, one after another, for the test's output.
inline QString Figures(const QList<Figure>& figures)
{
    QStringList all;
    for (const Figure& f : figures)
        all << f.Text();
    return all.join(QStringLiteral(", "));
}

// The figures of the controls that are not muted, empty when all are.
inline QString Loud(const QList<Figure>& figures)
{
    QStringList loud;
    for (const Figure& f : figures)
        if (!f.Muted())
            loud << f.Text();
    if (loud.isEmpty())
        return QString();
    return QStringLiteral("disabled controls not muted (luminance spread enabled -> disabled, at most %1 % allowed; "
                          "a well standing out from what it lies on, at most %1 % as much): %2")
        .arg(int(kMutedPart * 100))
        .arg(loud.join(QStringLiteral(", ")));
}

} // namespace DisabledLook
