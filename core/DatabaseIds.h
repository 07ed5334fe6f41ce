#pragma once
// The device ids that the client's two databases name: the alarm rows of
// every user in the alarm and operation log ("ProcessInfo.db") and the
// recordings and pictures of the local record index ("StoryageInfo.db").
// After a catalogue that could not be read whole, new devices get ids above
// these as well, so that a new device neither shows an earlier device's
// pictures and recordings nor takes its alarm rows when it is deleted.
//
// The files are only read (a connection of their own, opened read-only); a
// file that is missing, not a database or damaged gives nothing.
// Thread-safe (no state).

#include <QString>

namespace DatabaseIds {

// The highest device id from 1 to 2^31 - 1 that any table of the SQLite
// file at `path` names in a "devID" column; 0 when none.
int HighestInFile(const QString& path);

// The highest such id of "ProcessInfo.db" and "StoryageInfo.db" in `folder`
// (the "User" folder beside the program); 0 when none, or when `folder` is
// empty.
int HighestIn(const QString& folder);

} // namespace DatabaseIds
