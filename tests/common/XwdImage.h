/*
 * Grab runs the tool and hands its standard output to FromBytes, which reads the header, skips the
 * colour table and unpacks the pixel rows through the header's colour masks. A tool that fails or
 * a dump that does not pass the checks gives a null QImage. The optional raw bytes are stored
 * before decoding, so they are there even when decoding then fails.
 */
#pragma once
// Reads the screen dumps of the "xwd" tool (X window dump, ZPixmap, true
// colour, 24 or 32 bits a pixel, either byte order) into a QImage, so the
// end-to-end tests can save and check what the display showed.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>

namespace Xwd {

inline QImage FromBytes(const QByteArray& d)
{
    // Header words are most significant byte first, whatever order the pixels use. Nothing is
    // checked here, so the size test below must come before the first call.
    auto be32 = [&](int at) -> quint32 {
        const uchar* p = reinterpret_cast<const uchar*>(d.constData()) + at;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    };
    if (d.size() < 100)
        return QImage();
    const quint32 headerSize = be32(0);
    const quint32 format = be32(8);
    const quint32 width = be32(16);
    const quint32 height = be32(20);
    const quint32 byteOrder = be32(28);
    const quint32 bitsPerPixel = be32(44);
    const quint32 bytesPerLine = be32(48);
    const quint32 redMask = be32(56);
    const quint32 greenMask = be32(60);
    const quint32 blueMask = be32(64);
    const quint32 colours = be32(76);
    const quint32 bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width == 0 || height == 0 || width > 16384
        || height > 16384 || bytesPerLine < width * bytesPerPixel)
        return QImage();
    // Sums in 64 bits cannot wrap on huge header values; each colour entry takes 12 bytes.
    const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
    if (offset + qint64(bytesPerLine) * height > d.size())
        return QImage();
    // Counts the zero bits below a mask: 0x00FF0000 gives 16. A mask of 0 gives 0 instead of
    // looping forever.
    auto shiftOf = [](quint32 mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shiftOf(redMask), gs = shiftOf(greenMask), bs = shiftOf(blueMask);
    QImage img(int(width), int(height), QImage::Format_RGB32);
    const uchar* base = reinterpret_cast<const uchar*>(d.constData()) + offset;
    for (quint32 y = 0; y < height; ++y) {
        const uchar* row = base + qint64(y) * bytesPerLine;
        QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * bytesPerPixel;
            quint32 v = 0;
            for (quint32 b = 0; b < bytesPerPixel; ++b) {
                // With byte order 0 the bytes 10 20 30 (hex) make 0x302010, otherwise 0x102030.
                const quint32 byte = byteOrder == 0 ? p[b] : p[bytesPerPixel - 1 - b];
                v |= byte << (8 * b);
            }
            out[x] = qRgb(int((v & redMask) >> rs), int((v & greenMask) >> gs), int((v & blueMask) >> bs));
        }
    }
    return img;
}

// Dumps the whole screen (or one window) of the current display with xwd.
inline QImage Grab(const QString& window = QString(), QByteArray* raw = nullptr)
{
    QProcess xwd;
    QStringList args{QStringLiteral("-silent")};
    if (window.isEmpty())
        args << QStringLiteral("-root");
    else
        args << QStringLiteral("-id") << window;
    xwd.start(QStringLiteral("xwd"), args);
    if (!xwd.waitForFinished(20000) || xwd.exitCode() != 0)
        return QImage();
    const QByteArray bytes = xwd.readAllStandardOutput();
    if (raw)
        *raw = bytes;
    return FromBytes(bytes);
}

} // namespace Xwd
