// When the operator hears about the drive of the local recordings: each kind
// of event once until the drive has room again, a new fall told anew.
#include <QtTest>

#include "logic/RecordDriveNotice.h"

namespace {

using Event = CRecordDriveNotice::Event;
using Tell = CRecordDriveNotice::Tell;

// R room, S recordings stopped, F start refused, I recording into a full
// drive; told: s, f, i, or - for nothing.
Event EventOf(QChar c)
{
    switch (c.toLatin1()) {
    case 'S': return Event::RecordingsStopped;
    case 'F': return Event::StartRefused;
    case 'I': return Event::RecordingIntoFullDrive;
    default: return Event::Room;
    }
}

QChar LetterOf(Tell t)
{
    switch (t) {
    case Tell::RecordingsStopped: return QLatin1Char('s');
    case Tell::StartRefused: return QLatin1Char('f');
    case Tell::RecordingIntoFullDrive: return QLatin1Char('i');
    case Tell::Nothing: break;
    }
    return QLatin1Char('-');
}

} // namespace

class TestRecordDriveNotice : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("told");
        QTest::newRow("stopped every pass: once") << "SSSS" << "s---";
        QTest::newRow("stopped, room, stopped: twice") << "SSRS" << "s--s";
        QTest::newRow("refused at each press: once") << "FFF" << "f--";
        QTest::newRow("stopped then refused: both") << "SFSF" << "sf--";
        QTest::newRow("into a full drive every pass: once") << "IIIII" << "i----";
        QTest::newRow("into a full drive, room, again") << "IIRRII" << "i---i-";
        QTest::newRow("room alone says nothing") << "RRR" << "---";
        QTest::newRow("every kind, room, every kind") << "SFIRSFI" << "sfi-sfi";
    }
    void sequences()
    {
        QFETCH(QString, events);
        QFETCH(QString, told);
        CRecordDriveNotice notice;
        QString got;
        for (QChar c : events)
            got += LetterOf(notice.Observe(EventOf(c)));
        QCOMPARE(got, told);
    }
};

QTEST_MAIN(TestRecordDriveNotice)
#include "tst_record_drive_notice.moc"
