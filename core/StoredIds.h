#pragma once
// The device and group ids that the stored files of the user folders name,
// read from their bytes in whatever state the files are: a whole file gives
// every id it names, a file cut in the middle the ids of its readable part (a
// number cut off before its closing quote counts as far as it goes). The
// catalogue gives devices, groups and video groups their ids
// from one counter; once a catalogue could not be read whole, its new ids go
// above every id found here, so that no tour, saved live view, backup plan,
// hot point, wall monitor, alarm link or user's device list that still names
// an earlier device comes to name a new one.
//
// What each file names:
//   data.xml           GlobalID ID, Org ID and OrgID, Device ID and OrgID,
//                      Video ID and OrgID
//   preview.xml        Wnd DevID
//   MonitorScheme.xml  Channel id
//   backup.xml         Channel DevID
//   alarmlink.xml      AlarmDevice DevID, Policy DevID and Decoder
//   maps/map.info      IDEV id
//   TVWall.xml         MONITOR DEVID
//   userinfo.xml       UserDevice ID
//
// Thread-safe (no state).

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace StoredIds {

// The highest id from 1 to 2^31 - 1 that the bytes name, read as the file of
// that path below a user folder ("data.xml", "maps/map.info"); 0 when none
// (or the file names no ids).
int HighestInFile(const QString& file, const QByteArray& bytes);

// An attribute of an element that names an id.
struct Attribute {
    const char* element;
    const char* attribute;
};

// The highest id from 1 to 2^31 - 1 that the file at `path` and its kept
// copies ("<path>.bad", ".bad2" ...) name in the attributes given, read from
// their bytes as far as they go (a file that could not be read whole
// included, before its copy is made); 0 when none. Tours and map pictures
// take their new ids above these, so that a copy put back names no new one.
int HighestNamed(const QString& path, std::initializer_list<Attribute> named);

// The highest id that the files of every folder below `userRoot` name, each
// file's kept copies ("<file>.bad", ".bad2" ...) and what the client wrote
// beside a file put back in its place ("<file>.client" ...) included; 0 when
// none. A file larger than any store the client reads is passed over.
int HighestBelow(const QString& userRoot);

} // namespace StoredIds
