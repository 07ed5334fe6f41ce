#pragma once
// The map file "map.info" of the logged-in user (<user directory>/maps/),
// beside the map pictures, and the few rules every reader of it shares:
//
//   EMAPDATA
//     GlobalID id=the last picture id issued (10000 in a new file)
//     IMGINFO   IMG id name image desc parentid    one per map picture
//     MAPINFO   SCENE id                           one per opened map
//                 IDEV id channel channelType posx posy   a device hot point
//                 IIMG id posx posy name                  a link to another map
//
// Numbers read leniently (leading blanks and a sign, up to the first other
// character; text without a number reads 0) and are range-checked by the
// caller. A file that is missing, empty, not XML, cut or of another root
// reads as the skeleton (EMAPDATA with GlobalID 10000, IMGINFO and MAPINFO),
// except that a map file cut in the middle keeps what stood whole before the
// cut; a readable file that lacks one of those gets it, and new picture ids
// always go past the highest IMG id of the file and every picture id its
// kept copies name. The file is written whole and atomically;
// a damaged file is kept aside (".bad") before the first save replaces it.
//
// Hot points are told apart within a map by a 64-bit key of the element's id,
// its kind and its channel, so no id or channel collides with another.
// GUI thread (the documents belong to the viewer and the editor).

#include <QImage>
#include <QString>

#include "core/DamagedFiles.h"

#include <cstdint>

class TiXmlDocument;
class TiXmlElement;
namespace XmlHelpers {
class LoadGuard;
}

// Kinds of hot point: the element's "channelType" for IDEV (0 an alarm
// input, any other value a video channel; missing: a video channel), 2 for
// an IIMG link.
enum MapPointKind { MAP_ALARM_INPUT = 0, MAP_VIDEO_CHANNEL = 1, MAP_SUB_MAP = 2 };

using MapItemKey = quint64;

// id in the high 32 bits, the kind in bits 30-31, the channel below.
constexpr uint32_t kMaxMapChannel = (1u << 30) - 1;
inline MapItemKey MakeMapItemKey(uint32_t id, int kind, uint32_t channel)
{
    return (MapItemKey(id) << 32) | (MapItemKey(uint32_t(kind) & 3u) << 30) | MapItemKey(channel & kMaxMapChannel);
}
inline uint32_t MapKeyId(MapItemKey key) { return uint32_t(key >> 32); }
inline int MapKeyKind(MapItemKey key) { return int((key >> 30) & 3u); }
inline uint32_t MapKeyChannel(MapItemKey key) { return uint32_t(key & kMaxMapChannel); }

namespace MapFile {

constexpr int kFirstGlobalId = 10000;
// Pictures larger than this are neither copied, listed nor shown.
constexpr qint64 kMaxPicturePixels = 64LL * 1000 * 1000;

// <user directory>/maps and <user directory>/maps/map.info.
QString MapsFolder();
QString FilePath();
// A bare file name of the maps folder: not empty, no "/", "\" or "..".
bool SafeImageName(const QString& image);
// The picture's path in the maps folder, empty for a name that is not safe.
QString PicturePath(const QString& image);

// Reads the file into doc (emptied first). False when the file could not be
// read whole: doc then holds what stood whole before the damage of a map
// file that broke off (its pictures, and its maps with their hot points), or
// else the skeleton. Either way the document has its root, GlobalID with
// "id", IMGINFO and MAPINFO afterwards. guard (optional) notes a damaged file
// for the next save; taken (optional) gets what a file that did not read
// whole gave.
bool Load(TiXmlDocument& doc, const QString& path, XmlHelpers::LoadGuard* guard = nullptr,
          DamagedFiles::TakenBack* taken = nullptr);
// The pictures and hot points of a document, counted.
DamagedFiles::TakenBack TakenBackOf(TiXmlDocument& doc);
// The highest picture id that the map file at `path` and its kept copies
// ("map.info.bad", ".bad2" ...) name, read from their bytes as far as they
// go; 0 when none.
int HighestStoredId(const QString& path);
// Writes doc over the file (atomic, a damaged file kept aside), making its
// folder when missing. False when the file could not be written; the old
// file then stays, and a folder made for it is taken away again.
bool Save(const TiXmlDocument& doc, const QString& path, XmlHelpers::LoadGuard& guard);

// The root's first child element of that name (root may be null).
TiXmlElement* Section(TiXmlDocument& doc, const char* name);

// The attribute read leniently; false when it is missing.
bool ReadNumber(const TiXmlElement* element, const char* name, qint64* value);
// The same, in a range: false when missing or outside [low, high].
bool ReadNumber(const TiXmlElement* element, const char* name, qint64 low, qint64 high, qint64* value);
// The attribute's text as UTF-8 (empty when missing).
QString Text(const TiXmlElement* element, const char* name);

// Takes an element out of its document (its parent deletes it), or deletes
// it when it has no parent.
void DetachElement(TiXmlElement* element);

// The first child element of IMGINFO, of any name, whose "id" reads as id.
TiXmlElement* FindImage(TiXmlElement* imgInfo, int id);
// The highest "id" of the IMGINFO children (kFirstGlobalId when none is higher).
int HighestImageId(const TiXmlElement* imgInfo);

// The key of an IDEV or IIMG element; false when it has no usable id (no
// "id", an id outside 0..2^32-1, or a channel outside 0..2^30-1): such an
// element stays in the document but gets no hot point.
bool ElementKey(const TiXmlElement* element, MapItemKey* key);
// The kind an IDEV element gives (video unless "channelType" reads 0).
int DeviceKind(const TiXmlElement* element);

// Reads a picture file whole: false (with a reason) when it cannot be read,
// or when it has more than kMaxPicturePixels pixels (its size is read before
// the pixels).
bool ReadPicture(const QString& path, QImage* image, QString* problem = nullptr);

// Registers the map's built-in pictures (":/images/..."); once is enough.
void InitArt();

} // namespace MapFile
