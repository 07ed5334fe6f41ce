/*
 * Builds the names and paths of the pictures, clips and downloads that playback writes to disk.
 * The base-name functions join device, channel, window and time into a name without folder or
 * extension. UniquePath then adds both and picks a free name, and PathFits checks the length of a
 * finished path. Nothing is kept between calls; only MakeFolder changes the disk.
 */
#include "pages/playback/PlaybackFiles.h"

#include <QDir>
#include <QFileInfo>

namespace PlaybackFiles {

QString CleanNamePart(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Runs of dots shrink until no pair is left: "a...b" becomes "a_.b". Each pass shortens the
    // text, so the loop ends.
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    // Trimming serves the test only; outer spaces of other names stay.
    if (out.trimmed().isEmpty())
        return QStringLiteral("_");
    return out;
}

bool PathFits(const QString& path)
{
    // Counts UTF-8 bytes, not characters, so an accented letter takes two or more.
    return !path.isEmpty() && path.toUtf8().size() < kPathRoom;
}

QString UniquePath(const QString& folder, const QString& base, const QString& extension)
{
    const QDir dir(folder);
    const QString ext = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // Tries "base.ext", then "base_1.ext" up to "base_9999.ext"; if all exist, the result is
    // empty. No file is created, so a repeated call can return the same path.
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? base + ext : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
    return QString();
}

bool MakeFolder(const QString& folder)
{
    return !folder.isEmpty() && QDir().mkpath(folder);
}

QString CaptureBase(bool localFile, const QString& device, int channel, int window, const QDateTime& now)
{
    const QString time = now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    if (localFile)
        return QStringLiteral("WndNo_%1CapTime_%2").arg(window).arg(time);
    // Channels count from 0 in code but from 1 in names.
    return QStringLiteral("%1_%2_%3CapTime_%4").arg(CleanNamePart(device)).arg(channel + 1).arg(window).arg(time);
}

QString ClipBase(bool hasSeries, int decoderKey, bool localFile, const QString& device, int channel, int window,
                 const QDateTime& now)
{
    const QString time = now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString dev = CleanNamePart(device);
    if (!hasSeries) {
        if (localFile)
            return QStringLiteral("Local_WndNo_%1_StartTime_%2").arg(window).arg(time);
        return QStringLiteral("Net_%1_%2_%3_StartTime_%4").arg(dev).arg(channel + 1).arg(window).arg(time);
    }
    if (localFile)
        return QStringLiteral("%1_Local_WndNo_%2_StartTime_%3").arg(decoderKey).arg(window).arg(time);
    return QStringLiteral("%1_Net_%2_%3_%4_StartTime_%5").arg(decoderKey).arg(dev).arg(channel + 1).arg(window).arg(time);
}

QString DownloadBase(int maker, const QString& device, int channel, int64_t start)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(start);
    // Maker is padded to two digits, so 4 gives "04"; the start is shown in local time.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(maker, 2, 10, QLatin1Char('0'))
        .arg(CleanNamePart(device))
        .arg(channel + 1)
        .arg(t.toString(QStringLiteral("yyyyMMdd_hhmmss")));
}

QString DownloadExtension(bool picture, bool aviSetting, int maker)
{
    if (picture)
        return QStringLiteral("jpg");
    // Maker 4 stays "h264" even with the AVI setting on.
    if (aviSetting && maker != 4)
        return QStringLiteral("avi");
    return QStringLiteral("h264");
}

} // namespace PlaybackFiles
