#include "core/NamedDevices.h"

#include "core/XmlHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <climits>

namespace NamedDevices {

namespace {

// Where an element names a device, and what else it says of it.
enum Role { Camera, Decoder, Listed };

struct Place {
    const char* element;
    const char* id;          // the attribute that names the device
    const char* channel;     // its channel, output or input; null: none
    const char* channelType; // what kind the channel is; null: a video channel
    int inputType;           // the value of channelType that makes it an alarm input
    Role role;
    // The channel's name and, where it counts, the kind of channel it names
    // (the value nameKind must have; null: every channel's).
    const char* channelName = nullptr;
    const char* nameKind = nullptr;
    int nameKindValue = 0;
};

const Place kPreview[] = {{"Wnd", "DevID", "ChannelNo", nullptr, 0, Camera}};
const Place kTours[] = {{"Channel", "id", "no", nullptr, 0, Camera}};
const Place kBackup[] = {{"Channel", "DevID", "ChannelNo", nullptr, 0, Camera, "Name", "channeltype", 2}};
const Place kAlarmLinks[] = {{"AlarmDevice", "DevID", "Channel", "ChannelType", 1, Camera},
                             {"Policy", "DevID", "Channel", nullptr, 0, Camera},
                             {"Policy", "Decoder", "DecoderChanner", nullptr, 0, Decoder}};
const Place kMap[] = {{"IDEV", "id", "channel", "channelType", 0, Camera}};
const Place kWall[] = {{"MONITOR", "DEVID", nullptr, nullptr, 0, Decoder}};
const Place kRecord[] = {{"UserDevice", "ID", nullptr, nullptr, 0, Listed}};
const Place kDeviceList[] = {{"Device", "ID", nullptr, nullptr, 0, Listed},
                             {"Video", "ID", "ChannelNo", nullptr, 0, Camera}};

struct FilePlaces {
    const char* file;
    const Place* first;
    const Place* last;
};

template <size_t N>
constexpr FilePlaces Of(const char* file, const Place (&places)[N])
{
    return FilePlaces{file, places, places + N};
}

const FilePlaces kFiles[] = {Of("preview.xml", kPreview),     Of("MonitorScheme.xml", kTours),
                             Of("backup.xml", kBackup),       Of("alarmlink.xml", kAlarmLinks),
                             Of("maps/map.info", kMap),       Of("TVWall.xml", kWall),
                             Of("userinfo.xml", kRecord),     Of("data.xml", kDeviceList)};

// A decimal number with blanks around it allowed; false for anything else.
bool Number(const QXmlStreamAttributes& attributes, const char* name, long long* value)
{
    if (!name || !attributes.hasAttribute(QLatin1String(name)))
        return false;
    bool ok = false;
    *value = attributes.value(QLatin1String(name)).trimmed().toLongLong(&ok);
    return ok;
}

void Raise(int& count, long long number)
{
    if (number >= 0 && number < kMaxCount && count < number + 1)
        count = int(number + 1);
}

// The name an element keeps for the video channel it names: trimmed, empty
// where it has none, names another kind of channel, or is the default name
// the plan page writes ("Channel<n>").
QString ChannelName(const Place& place, const QXmlStreamAttributes& attributes, long long channel)
{
    long long kind = 0;
    if (!place.channelName)
        return QString();
    if (place.nameKind && (!Number(attributes, place.nameKind, &kind) || kind != place.nameKindValue))
        return QString();
    const QString name = attributes.value(QLatin1String(place.channelName)).trimmed().toString();
    return name == QStringLiteral("Channel%1").arg(channel) ? QString() : name;
}

void Take(const Place& place, const QXmlStreamAttributes& attributes, std::map<int, Mention>& named)
{
    long long id = 0;
    if (!Number(attributes, place.id, &id) || id < 1 || id > INT_MAX)
        return;
    Mention& m = named[int(id)];
    long long channel = -1;
    const bool hasChannel = Number(attributes, place.channel, &channel);
    switch (place.role) {
    case Camera: {
        m.asCamera = true;
        long long kind = -1;
        const bool input = Number(attributes, place.channelType, &kind) && kind == place.inputType;
        if (hasChannel)
            Raise(input ? m.alarmInputs : m.videoChannels, channel);
        const QString name = hasChannel && !input && channel >= 0 && channel < kMaxCount
            ? ChannelName(place, attributes, channel)
            : QString();
        if (!name.isEmpty())
            m.channelNames.emplace(int(channel), name);
        break;
    }
    case Decoder:
        m.asDecoder = true;
        if (hasChannel)
            Raise(m.decoderOutputs, channel);
        break;
    case Listed: {
        const QString name = attributes.value(QLatin1String("DeviceName")).toString().trimmed();
        if (m.name.isEmpty() && !name.isEmpty())
            m.name = name;
        long long type = 0;
        if (m.type == 0 && Number(attributes, "DeviceType", &type) && type > 0 && type < 256)
            m.type = int(type);
        break;
    }
    }
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (f.size() > XmlHelpers::kMaxStoreFileBytes || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

void Read(const QString& file, const QByteArray& bytes, std::map<int, Mention>& named)
{
    const FilePlaces* kind = nullptr;
    for (const FilePlaces& f : kFiles)
        if (file == QLatin1String(f.file))
            kind = &f;
    if (!kind)
        return;
    // The text in the encoding the file declares (a file that cannot be
    // decoded whole, e.g. one cut inside a character, as UTF-8 as far as it
    // goes), without its declaration, under one root: a catalogue or device
    // list has several elements at its top. The reader gives every element
    // whose start tag is whole and stops at the first fault, so a cut file
    // gives what stands before the cut.
    std::string utf8;
    QString text = XmlHelpers::DecodeStoreText(bytes.constData(), size_t(bytes.size()), &utf8, nullptr)
                       ? QString::fromUtf8(utf8.data(), int(utf8.size()))
                       : QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.trimmed().startsWith(QLatin1String("<?xml"))) {
        const int end = text.indexOf(QLatin1String("?>"));
        text.remove(0, end < 0 ? text.size() : end + 2);
    }
    QXmlStreamReader reader(QStringLiteral("<stored>") + text + QStringLiteral("</stored>"));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef element = reader.name();
        for (const Place* p = kind->first; p != kind->last; ++p)
            if (element == QLatin1String(p->element))
                Take(*p, reader.attributes(), named);
    }
}

std::map<int, Mention> Below(const QString& userRoot, const QString& catalogue)
{
    std::map<int, Mention> named;
    const QDir root(userRoot);
    const QFileInfo skipped(catalogue);
    for (const QString& user : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir folder(root.filePath(user));
        for (const FilePlaces& kind : kFiles) {
            const QString file = QString::fromLatin1(kind.file);
            const QFileInfo info(folder.filePath(file));
            if (!info.isFile() || info == skipped)
                continue;
            Read(file, ReadSmallFile(info.filePath()), named);
        }
    }
    return named;
}

} // namespace NamedDevices
