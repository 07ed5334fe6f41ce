/*
 * Turns what is seen of the drive into a notice that is given once per kind until Room is
 * observed; Observe chooses it and Text words it.
 */
#include "logic/RecordDriveNotice.h"

#include "core/Tr.h"

CRecordDriveNotice* CRecordDriveNotice::Instance()
{
    static CRecordDriveNotice notice;
    return &notice;
}

CRecordDriveNotice::Tell CRecordDriveNotice::Observe(Event event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int kind = 0;
    Tell tell = Tell::Nothing;
    switch (event) {
    case Event::Room:
        for (bool& told : m_told)
            told = false;
        // Returns before the check below, so Room marks no kind as told.
        return Tell::Nothing;
    case Event::RecordingsStopped:
        kind = 0;
        tell = Tell::RecordingsStopped;
        break;
    case Event::StartRefused:
        kind = 1;
        tell = Tell::StartRefused;
        break;
    case Event::RecordingIntoFullDrive:
        kind = 2;
        tell = Tell::RecordingIntoFullDrive;
        break;
    }
    // Check and mark share one lock, so two threads with the same event cannot both get the
    // notice. StartRefused twice gives StartRefused, then Nothing.
    if (m_told[kind])
        return Tell::Nothing;
    m_told[kind] = true;
    return tell;
}

void CRecordDriveNotice::Reset()
{
    // Observe locks m_mutex itself; locking it here too would deadlock.
    Observe(Event::Room);
}

QString CRecordDriveNotice::Text(Tell tell, const QString& folder)
{
    switch (tell) {
    case Tell::RecordingsStopped:
        return Tr("Tip.Recording stopped on a full drive").arg(folder);
    case Tell::StartRefused:
        return Tr("Tip.Recording refused on a full drive").arg(folder);
    case Tell::RecordingIntoFullDrive:
        return Tr("Tip.Recording into a full drive").arg(folder);
    case Tell::Nothing:
        break;
    }
    return QString();
}
