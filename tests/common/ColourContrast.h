#pragma once
// Colours as a window draws them, for the look checks: WCAG's relative
// luminance and contrast ratio of two colours, and the colour counted most
// often among a picture's pixels.

#include <QHash>
#include <QRgb>

#include <algorithm>
#include <cmath>

namespace ColourContrast {

// WCAG's relative luminance of a colour.
inline double Luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// WCAG's contrast ratio of two colours, from 1 (the same) to 21.
inline double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour counted most often (the first one met of those counted as
// often); 0 when nothing was counted.
inline QRgb MostCounted(const QHash<QRgb, int>& counts)
{
    QRgb most = 0;
    int n = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > n) {
            n = it.value();
            most = it.key();
        }
    return most;
}

} // namespace ColourContrast
