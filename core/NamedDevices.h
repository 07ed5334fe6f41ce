#pragma once
// The devices that the stored files of the user folders name, with what those
// files tell of each: the channels, alarm inputs and decoder outputs they
// name, whether they take it for a camera (or recorder) or for a decoder, and
// the name and type a user's record keeps for it, the names the files keep
// for its channels. After a catalogue that
// could not be read whole, a device id named here and lost by the catalogue
// is kept in the catalogue as a stand-in (CDataManager), so that what names
// it keeps naming it from one login to the next.
//
// Only what a file says whole counts: an element is read once its start tag
// is complete, so a file cut in the middle gives the entries before the cut
// and a number cut off gives nothing. Kept copies (".bad" ...) are no part of
// it: no page reads them.
//
// What each file names:
//   preview.xml        Wnd DevID (ChannelNo)
//   MonitorScheme.xml  Channel id (no)
//   backup.xml         Channel DevID (ChannelNo; Name of a video channel,
//                      channeltype 2)
//   alarmlink.xml      AlarmDevice DevID (Channel; ChannelType 1 an alarm
//                      input), Policy DevID (Channel), Policy Decoder
//                      (DecoderChanner, an output)
//   maps/map.info      IDEV id (channel; channelType 0 an alarm input)
//   TVWall.xml         MONITOR DEVID (a decoder)
//   userinfo.xml       UserDevice ID (DeviceName, DeviceType)
//   data.xml           Device ID, Video ID (ChannelNo): a user's own device
//                      list; the catalogue itself is passed over
//
// Thread-safe (no state).

#include <QByteArray>
#include <QString>

#include <map>

namespace NamedDevices {

// Channels, inputs and outputs are counted from 0 up to this many; a higher
// number in a file tells nothing of a real device.
const int kMaxCount = 256;

struct Mention {
    int videoChannels = 0;  // one above the highest video channel named
    int alarmInputs = 0;    // one above the highest alarm input named
    int decoderOutputs = 0; // one above the highest output named of it as a decoder
    bool asCamera = false;  // named where a camera or recorder stands
    bool asDecoder = false; // named where a decoder stands
    QString name;           // the name a user's record keeps for it (the first found)
    int type = 0;           // the device type a user's record keeps for it (the first found)
    // The names kept for its video channels, by channel (the first found of
    // each). A backup plan's "Channel<n>", which the plan page writes for
    // every channel, names none.
    std::map<int, QString> channelNames;
};

// Adds what the bytes name, read as the file of that path below a user folder
// ("preview.xml", "maps/map.info" ...), to `named`. A file of another name
// adds nothing.
void Read(const QString& file, const QByteArray& bytes, std::map<int, Mention>& named);

// The devices that the files of every folder below `userRoot` name, the
// catalogue at `catalogue` (an absolute path) passed over. A file larger than
// any store the client reads is passed over too.
std::map<int, Mention> Below(const QString& userRoot, const QString& catalogue);

} // namespace NamedDevices
