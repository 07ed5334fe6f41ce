/*
 * Reads, mends and writes the map file and gives typed access to its elements. Load leaves a
 * document with the three sections GlobalID, IMGINFO and MAPINFO whatever it found, so callers can
 * go on after a failure; the guard passed to it is the one Save writes through. The number and
 * text readers accept null elements, and the searches and key functions build on them. Picture
 * names from the document become paths only through PicturePath, and ReadPicture limits the size
 * of what is decoded.
 */
#include "pages/emap/MapFile.h"

#include "core/DataManager.h"
#include "core/StoredIds.h"
#include "core/XmlHelpers.h"
#include "platform/FileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <QtGlobal>

#include <cerrno>
#include <mutex>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

// The pictures drawn at build time are compiled into the pages library.
static void InitEmapArtResource() { Q_INIT_RESOURCE(emap_art); }

namespace MapFile {

// Qt's resource macro must not be used inside a namespace, so the helper that holds it stands
// outside. It runs once, however often this is called.
void InitArt()
{
    static std::once_flag once;
    std::call_once(once, [] { InitEmapArtResource(); });
}

QString MapsFolder() { return CDataManager::Instance()->UserDirectory() + QStringLiteral("/maps"); }

QString FilePath() { return MapsFolder() + QStringLiteral("/map.info"); }

// The name comes from a file and must stay inside the maps folder: "plan.png" passes,
// "../plan.png" doesn't. Two dots in a row are refused anywhere, so "a..b.png" fails too.
bool SafeImageName(const QString& image)
{
    return !image.isEmpty() && !image.contains(QLatin1Char('/')) && !image.contains(QLatin1Char('\\'))
           && !image.contains(QStringLiteral(".."));
}

// Empty for a refused name, so callers check for that before they open the file.
QString PicturePath(const QString& image)
{
    return SafeImageName(image) ? MapsFolder() + QLatin1Char('/') + image : QString();
}

namespace {

TiXmlElement* ChildOf(TiXmlElement* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// InsertEndChild stores a copy of what it is given. The local elements may therefore go out of
// scope, and the root must have its children before it is copied into the document.
void AppendSkeleton(TiXmlDocument& doc)
{
    TiXmlElement root("EMAPDATA");
    TiXmlElement global("GlobalID");
    global.SetAttribute("id", kFirstGlobalId);
    root.InsertEndChild(global);
    root.InsertEndChild(TiXmlElement("IMGINFO"));
    root.InsertEndChild(TiXmlElement("MAPINFO"));
    doc.InsertEndChild(root);
}

// Gives a readable document the parts the map needs, in the skeleton's
// order, without touching what it has.
void Repair(TiXmlDocument& doc)
{
    TiXmlElement* root = doc.RootElement();
    if (!root) {
        AppendSkeleton(doc);
        return;
    }
    TiXmlElement* global = ChildOf(root, "GlobalID");
    if (!global) {
        TiXmlElement made("GlobalID");
        TiXmlNode* first = root->FirstChild();
        // The insert returns the stored copy. Later steps need that one, because they place
        // IMGINFO after it and may set its id.
        global = (first ? root->InsertBeforeChild(first, made) : root->InsertEndChild(made))->ToElement();
    }
    TiXmlElement* imgInfo = ChildOf(root, "IMGINFO");
    if (!imgInfo)
        imgInfo = root->InsertAfterChild(global, TiXmlElement("IMGINFO"))->ToElement();
    if (!ChildOf(root, "MAPINFO"))
        root->InsertAfterChild(imgInfo, TiXmlElement("MAPINFO"));
    // A GlobalID without an id continues from the highest picture id: with pictures 10003 and
    // 10007 it gets 10007, provided kFirstGlobalId isn't higher.
    qint64 id = 0;
    if (!ReadNumber(global, "id", &id))
        global->SetAttribute("id", HighestImageId(imgInfo));
}

} // namespace

// True only for a file read whole with the right root. False may still come with a usable partial
// document, so the result tells about the file and not about what doc contains. Both guard and
// taken may be null.
bool Load(TiXmlDocument& doc, const QString& path, XmlHelpers::LoadGuard* guard, DamagedFiles::TakenBack* taken)
{
    doc.Clear();
    const QByteArray file = path.toUtf8();
    // Where the file breaks off, the pictures that ended before and the maps
    // with their whole hot points are read; a picture or hot point cut inside
    // goes.
    static const XmlHelpers::Containers kContainers = {"EMAPDATA", "IMGINFO", "MAPINFO", "SCENE"};
    XmlHelpers::ParseNote note;
    bool read = XmlHelpers::LoadDocument(doc, file.constData(), kContainers, &note);
    // A file that doesn't exist is no damage: it gives the empty skeleton but no count of what was
    // taken back.
    const bool broken = !read && XmlHelpers::FileExists(file.constData());
    // A file whose root is another one is no map file (another store's file,
    // or one written by something else): damaged, as a cut one, and never
    // written back with a map's parts inside its foreign root.
    const bool foreign = doc.RootElement() && std::strcmp(doc.RootElement()->Value(), "EMAPDATA") != 0;
    if (read && foreign)
        read = false;
    const bool ours = doc.RootElement() && !foreign;
    // A foreign root is noted as a failed load too, although its XML was readable.
    if (guard)
        guard->NoteLoad(file.constData(), read ? XML_OK : XML_FILE_ERROR);
    // Whatever was parsed is kept only if the file broke off inside a map's own root. Otherwise
    // the document starts over from the skeleton.
    if (!read && !(note.partial && ours)) {
        doc.Clear();
        AppendSkeleton(doc);
        if (taken && broken)
            *taken = TakenBackOf(doc);
        return false;
    }
    Repair(doc);
    if (taken && broken)
        *taken = TakenBackOf(doc);
    return read;
}

// Counts what the document holds now, so Load calls it last. Three pictures and two maps with 2
// and 1 hot points give 3 and 3; a fresh skeleton gives zeros.
DamagedFiles::TakenBack TakenBackOf(TiXmlDocument& doc)
{
    int pictures = 0;
    if (TiXmlElement* images = Section(doc, "IMGINFO"))
        for (TiXmlElement* e = images->FirstChildElement("IMG"); e; e = e->NextSiblingElement("IMG"))
            ++pictures;
    int points = 0;
    if (TiXmlElement* maps = Section(doc, "MAPINFO"))
        for (TiXmlElement* scene = maps->FirstChildElement("SCENE"); scene; scene = scene->NextSiblingElement("SCENE"))
            for (TiXmlElement* e = scene->FirstChildElement(); e; e = e->NextSiblingElement())
                if (std::strcmp(e->Value(), "IDEV") == 0 || std::strcmp(e->Value(), "IIMG") == 0)
                    ++points;
    DamagedFiles::TakenBack taken;
    taken.Add(DamagedFiles::Kind::MapPicture, pictures);
    taken.Add(DamagedFiles::Kind::HotPoint, points);
    return taken;
}

int HighestStoredId(const QString& path)
{
    // SCENE counts as well because a map carries the id of its picture. A new picture given the id
    // of a leftover map would take over that map's points.
    return StoredIds::HighestNamed(path, {{"GlobalID", "id"}, {"IMG", "id"}, {"SCENE", "id"}});
}

bool Save(const TiXmlDocument& doc, const QString& path, XmlHelpers::LoadGuard& guard)
{
    // The folder is there once a picture was added; the skeleton of a user
    // without pictures is written all the same, and a refused write takes
    // away the folders it made.
    MadeFolders made;
    // The result isn't checked: without the folder the write below fails and reports it.
    made.Make(QFileInfo(path).absolutePath());
    const QByteArray file = path.toUtf8();
    if (guard.Save(doc, file.constData()))
        return true;
    made.Undo();
    return false;
}

TiXmlElement* Section(TiXmlDocument& doc, const char* name) { return ChildOf(doc.RootElement(), name); }

// False only when the element or attribute is missing. Text without a leading number reads as 0,
// and "12abc" reads as 12.
bool ReadNumber(const TiXmlElement* element, const char* name, qint64* value)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text)
        v = 0;
    *value = v; // strtoll clamps an overflow to its limits
    return true;
}

// On false *value stays untouched, so a caller can set its default beforehand. With INT_MAX as the
// upper limit "3000000000" is refused rather than cut to an int.
bool ReadNumber(const TiXmlElement* element, const char* name, qint64 low, qint64 high, qint64* value)
{
    qint64 v = 0;
    if (!ReadNumber(element, name, &v) || v < low || v > high)
        return false;
    *value = v;
    return true;
}

QString Text(const TiXmlElement* element, const char* name)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

// TinyXML's RemoveChild also deletes the child, so the pointer is dead after this call in both
// branches.
void DetachElement(TiXmlElement* element)
{
    if (!element)
        return;
    if (TiXmlNode* parent = element->Parent())
        parent->RemoveChild(element);
    else
        delete element;
}

// The first match wins when ids are doubled. The comparison is in 64 bits, so a huge stored number
// can't pass for a small id.
TiXmlElement* FindImage(TiXmlElement* imgInfo, int id)
{
    for (TiXmlElement* e = imgInfo ? imgInfo->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        qint64 v = 0;
        if (ReadNumber(e, "id", &v) && v == id)
            return e;
    }
    return nullptr;
}

int HighestImageId(const TiXmlElement* imgInfo)
{
    // Starting here makes this the smallest possible result, also for a null or empty section. Ids
    // outside int are skipped, which keeps the final cast exact.
    qint64 highest = kFirstGlobalId;
    for (const TiXmlElement* e = imgInfo ? imgInfo->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        qint64 v = 0;
        if (ReadNumber(e, "id", INT_MIN, INT_MAX, &v) && v > highest)
            highest = v;
    }
    return int(highest);
}

int DeviceKind(const TiXmlElement* element)
{
    // A missing channelType leaves the 1 and so counts as a video channel; 0 alone means an alarm
    // input.
    qint64 type = 1;
    ReadNumber(element, "channelType", &type);
    return type == 0 ? MAP_ALARM_INPUT : MAP_VIDEO_CHANNEL;
}

// Builds the key from id, kind and channel. A negative id or one beyond 32 bits gives no key, and
// *key is then left alone.
bool ElementKey(const TiXmlElement* element, MapItemKey* key)
{
    qint64 id = 0;
    if (!element || !ReadNumber(element, "id", 0, qint64(UINT32_MAX), &id))
        return false;
    if (std::strcmp(element->Value(), "IIMG") == 0) {
        *key = MakeMapItemKey(uint32_t(id), MAP_SUB_MAP, 0);
        return true;
    }
    qint64 channel = 0;
    // A missing channel counts as 0, but one out of range refuses the element, since a cut number
    // could give the key of another point.
    if (element->Attribute("channel") && !ReadNumber(element, "channel", 0, kMaxMapChannel, &channel))
        return false;
    *key = MakeMapItemKey(uint32_t(id), DeviceKind(element), uint32_t(channel));
    return true;
}

bool ReadPicture(const QString& path, QImage* image, QString* problem)
{
    QImageReader reader(path);
    // The size is asked for before decoding, so an oversized picture costs no memory for its
    // pixels: 10000 by 8000 is 80 million pixels and is refused here. The product is formed in 64
    // bits because it can exceed an int.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels) {
        if (problem)
            *problem = QStringLiteral("larger than 64 megapixels");
        return false;
    }
    QImage read = reader.read();
    if (read.isNull()) {
        if (problem)
            *problem = reader.errorString();
        return false;
    }
    // Some formats can't tell their size in advance, so the decoded picture is measured as well.
    // *image is set only once both checks have passed.
    if (qint64(read.width()) * read.height() > kMaxPicturePixels) {
        if (problem)
            *problem = QStringLiteral("larger than 64 megapixels");
        return false;
    }
    *image = std::move(read);
    return true;
}

} // namespace MapFile
