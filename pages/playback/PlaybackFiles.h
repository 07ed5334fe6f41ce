#pragma once
// The names of the files the playback page writes: capture pictures and clips
// of its windows, downloaded recordings and fetched device pictures.
//
// Names from devices become part of a file name only after CleanNamePart;
// paths are joined with QDir and never cut: a path of 256 UTF-8 bytes or more
// does not fit the 256-byte text fields of the requests and records, so it
// is refused (PathFits). A name is picked once and never overwrites a file
// that is there: "_1", "_2", ... are added until one is free (UniquePath).

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace PlaybackFiles {

// Room of the text fields a path travels in (zero included).
constexpr int kPathRoom = 256;

// A device name (or address) as one part of a file name: separators ("/",
// "\"), ".." and control characters become "_"; an empty result is "_".
QString CleanNamePart(const QString& text);

// Whether the path fits a 256-byte field as UTF-8 with its zero.
bool PathFits(const QString& path);

// folder/base.ext when no such file exists, else folder/base_1.ext,
// folder/base_2.ext, ... (the first free one); empty when none of the first
// 10000 is free. The folder is not made.
QString UniquePath(const QString& folder, const QString& base, const QString& extension);

// Makes the folder with its missing parents; false when it cannot be made.
bool MakeFolder(const QString& folder);

// Capture name (without extension): "WndNo_%1CapTime_%2" for a window that
// plays a local file, else "%1_%2_%3CapTime_%4" (device, channel + 1,
// window, time).
QString CaptureBase(bool localFile, const QString& device, int channel, int window, const QDateTime& now);

// Clip name (without extension), by whether the window has a file-playback
// record (its decoder key then leads) and whether it plays a local file.
QString ClipBase(bool hasSeries, int decoderKey, bool localFile, const QString& device, int channel, int window,
                 const QDateTime& now);

// Download name (without extension): "%1_%2_%3_%4": maker "%02d", device,
// channel + 1, the first file's start as local "yyyyMMdd_hhmmss".
QString DownloadBase(int maker, const QString& device, int channel, int64_t start);

// The extension of a download: "jpg" for a picture, "avi" when downloads
// are kept as AVI and the maker is not 4, else "h264".
QString DownloadExtension(bool picture, bool aviSetting, int maker);

} // namespace PlaybackFiles
