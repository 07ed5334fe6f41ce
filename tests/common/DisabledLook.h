#pragma once
// Whether a control that is off looks off: the control is grabbed as the
// window draws it (its own style sheet and pictures, the program's style
// sheet around it), once enabled and once disabled, and its own pixels (a
// masked control's within its mask) are measured. The spread of their
// luminance (its standard deviation) is the control's contrast; disabled,
// it must fall to at most 60 % of the enabled one's: muted, not gone.
// GUI thread only.

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <vector>

namespace DisabledLook {

// The most a disabled control's spread may keep of its enabled one's.
constexpr double kMutedPart = 0.6;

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

// One control's spread enabled and disabled.
struct Figure {
    QString name;
    double enabled = 0;
    double disabled = 0;

    bool Muted() const { return enabled > 0 && disabled <= kMutedPart * enabled; }
    QString Text() const
    {
        return QStringLiteral("%1 %2 -> %3 (%4 %)")
            .arg(name)
            .arg(enabled, 0, 'f', 1)
            .arg(disabled, 0, 'f', 1)
            .arg(enabled > 0 ? 100.0 * disabled / enabled : 0.0, 0, 'f', 0);
    }
};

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
    return QStringLiteral("disabled controls not muted (luminance spread enabled -> disabled, at most %1 % allowed): %2")
        .arg(int(kMutedPart * 100))
        .arg(loud.join(QStringLiteral(", ")));
}

} // namespace DisabledLook
