#pragma once
// When the operator hears about the drive of the local recordings.
//
// The live module's record worker looks at the drive every pass, the view
// handle at each start of recording; both tell the operator (a notice row,
// a line of the operation log and one debug line) through this one record,
// so that a drive that stays full is told once, not every pass: each kind of
// event is told once until the drive has room again, and a later fall is a
// new event. A start refused on a full drive is answered by a prompt every
// time it is asked for; its notice is told once per event, too.
//
// Thread-safe: the record worker, the GUI thread and the UI message thread
// use the process-wide record.

#include <QString>

#include <mutex>

class CRecordDriveNotice
{
public:
    // What was seen of the drive of the record folder.
    enum class Event {
        Room,                    // the drive has more than its limit free
        RecordingsStopped,       // overwriting off: recordings stopped on a full drive
        StartRefused,            // a start of recording refused on a full drive
        RecordingIntoFullDrive   // overwriting on, still full after recycling, recording goes on
    };
    // What to tell (Nothing: said already in this event, or nothing to say).
    enum class Tell { Nothing, RecordingsStopped, StartRefused, RecordingIntoFullDrive };

    static CRecordDriveNotice* Instance();

    Tell Observe(Event event);
    // Forgets every event (tests: each starts from a drive with room).
    void Reset();

    // The words of a notice: the record folder's path in them.
    static QString Text(Tell tell, const QString& folder);

private:
    mutable std::mutex m_mutex;
    bool m_told[3] = {false, false, false};
};
