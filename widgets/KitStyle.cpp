#include "widgets/KitStyle.h"

#include <QImage>
#include <QPixmap>

namespace {

// How much of its own colour a disabled icon keeps (the rest is its grey),
// and how opaque it is laid on its face.
constexpr int kColourKept = 35;   // in hundredths
constexpr int kOpacity = 45;      // in hundredths

} // namespace

CKitStyle::CKitStyle()
    : QProxyStyle()
{
}

QImage CKitStyle::Muted(const QImage& icon)
{
    QImage img = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const int grey = qGray(p);
            auto fade = [grey](int c) { return (c * kColourKept + grey * (100 - kColourKept)) / 100; };
            line[x] = qRgba(fade(qRed(p)), fade(qGreen(p)), fade(qBlue(p)), qAlpha(p) * kOpacity / 100);
        }
    }
    return img;
}

QPixmap CKitStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const
{
    if (mode != QIcon::Disabled || pixmap.isNull())
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    QPixmap muted = QPixmap::fromImage(Muted(pixmap.toImage()));
    muted.setDevicePixelRatio(pixmap.devicePixelRatio());
    return muted;
}
