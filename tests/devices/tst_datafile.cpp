// data.xml: golden round trips, id allocation, subtree removal, the save
// thread on an injected clock, atomic saves, bad files and stored passwords.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/PasswordCipher.h"
#include "core/XMLDeviceInfo.h"
#include "tests/common/DebugLines.h"
#include "tests/common/WaitUntil.h"

namespace {

// An unopenable file gives a marker text instead of an empty array, so it can't pass for a file of
// zero bytes, and a later contains() check on it simply finds nothing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// QVERIFY and QCOMPARE return from the function they stand in. A failure here marks the test as
// failed but ends just this helper, and the calling case runs on.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A golden file with every "@SEAL(x)@" replaced by the stored form of x.
QByteArray Golden(const QString& name)
{
    QByteArray text = ReadAll(QStringLiteral(VANTOR_TEST_DATA_DIR "/") + name);
    // The capture stops at the first closing parenthesis, so a password in a golden file can't
    // contain one.
    QRegularExpression re(QStringLiteral("@SEAL\\(([^)]*)\\)@"));
    QString s = QString::fromUtf8(text);
    QRegularExpressionMatch m;
    // The search restarts at the beginning after every replacement, because the sealed text may be
    // longer or shorter than the marker. The loop ends once no marker is left, which requires that
    // a sealed text doesn't look like a marker itself. Comparing with the result works only while
    // SealSecret gives the same text for the same input.
    while ((m = re.match(s)).hasMatch())
        s.replace(m.capturedStart(), m.capturedLength(), SealSecret(m.captured(1)));
    return s.toUtf8();
}

// An id of 0 asks the store to allocate one when the device is added; any other id is kept. The
// MAC is the same for each device made here, so it can't tell two of them apart.
DEVICE_INFO MakeDevice(int id, int org, const char* addr, int port, const char* pw)
{
    DEVICE_INFO d;
    d.ID = id;
    d.OrgID = org;
    d.Port = port;
    d.bIp = 0;
    d.TotalChannel = 16;
    d.DigitChannel = 8;
    d.AlarmChannel = 4;
    d.DevFac = 1;
    d.DevType = 1;
    DEVICE_INFO::SetText(d.Adress, addr);
    // The joined name is a temporary that lives until the end of this statement, so its pointer
    // must not be used after the call.
    DEVICE_INFO::SetText(d.DevName, (QByteArray("Dev ") + addr).constData());
    DEVICE_INFO::SetText(d.UserName, "admin");
    DEVICE_INFO::SetText(d.PassWord, pw);
    DEVICE_INFO::SetText(d.MAC, "00:11:22:33:44:55");
    return d;
}

// The group's ID is left for AddGroup to assign. AddGroup writes it back into the caller's object,
// which is why callers pass a named variable and read its ID afterwards.
ORG_INFO MakeGroup(int parent, const char* name, int type = 0)
{
    ORG_INFO g;
    g.OrgID = parent;
    g.OrgType = type;
    DEVICE_INFO::SetText(g.OrgName, name);
    return g;
}

// Waits until the save thread has made `n` more checks.
bool WaitChecks(XMLDeviceInfo& store, int n)
{
    // The target is fixed before the first kick. A check already under way may count as the first
    // one, so callers ask for two: at least one of them then began after the clock or the folder
    // was changed.
    const int target = store.CheckCount() + n;
    store.Kick();
    // The wait is bounded at 500 rounds of 2 ms, roughly a second, so a save thread that has
    // stopped checking makes the case fail instead of hang. Kicking again in each round keeps the
    // checks coming without waiting for the thread's own timing.
    for (int i = 0; i < 500 && store.CheckCount() < target; ++i) {
        store.Kick();
        QThread::msleep(2);
    }
    return store.CheckCount() >= target;
}

} // namespace

// Qt Test runs the private slots as cases, and a slot ending in _data supplies the rows for the
// slot of the same name. A case shares nothing with the others: it makes its own store, and its
// own temporary folder where it needs a file.
class TestDataFile : public QObject
{
    Q_OBJECT

private:
    // Builds the administrator's catalogue used by several cases.
    void BuildAdminFile(XMLDeviceInfo& store, const QString& path)
    {
        // Full attributes must be on before anything is added or saved here. In the default mode a
        // saved device keeps its id but loses address, group and password, as userIdOnlyFile
        // shows.
        store.SetFullAttributes(true);
        // A failed load of a missing file still leaves a usable empty document and remembers the
        // path, so the additions below work and a later Save creates the file there.
        QCOMPARE(store.Load(path.toUtf8()), int(XML_FILE_ERROR)); // not there yet
        // Groups and devices draw their ids from one counter: the four groups get 1 to 4, and the
        // first two devices get 5 and 6.
        ORG_INFO root = MakeGroup(0, "Root");
        QCOMPARE(store.AddGroup(root), 0);
        QCOMPARE(root.ID, 1);
        ORG_INFO areaA = MakeGroup(1, "Area A");
        store.AddGroup(areaA);
        QCOMPARE(areaA.ID, 2);
        // The ampersand in the name has to be escaped in the file and come back unchanged.
        ORG_INFO video = MakeGroup(1, "Video & more", ORG_TYPE_VIDEO_GROUP);
        store.AddGroup(video);
        QCOMPARE(video.ID, 3);
        // Area B is added after the video group but sits under Area A, so the order in the tree
        // (2, 4, 3) differs from the order of the ids. The round trip relies on this to check the
        // traversal.
        ORG_INFO areaB = MakeGroup(2, "Area B");
        store.AddGroup(areaB);
        QCOMPARE(areaB.ID, 4);
        DEVICE_INFO d1 = MakeDevice(0, 2, "192.168.1.10", 34567, "secret");
        store.AddDevice(d1);
        QCOMPARE(d1.ID, 5);
        DEVICE_INFO d2 = MakeDevice(0, 4, "192.168.1.11", 34567, "");
        store.AddDevice(d2);
        QCOMPARE(d2.ID, 6);
        // The password holds a quote and markup characters, to show that it survives both the
        // cipher and the XML attribute.
        DEVICE_INFO d3 = MakeDevice(42, 1, "cam.example.net", 80, "p\"w<&>");
        d3.bIp = 1;
        store.AddDevice(d3);
        QCOMPARE(d3.ID, 42);
        QCOMPARE(store.NextId(), 7); // an explicit id does not move the next id
        // The three values are device id, group id and channel number, in that order. Device 5
        // appears twice in group 3, so a member is identified by all three values together.
        store.AddVideoChannel(Video_Channel{5, 3, 0});
        store.AddVideoChannel(Video_Channel{6, 3, 1});
        store.AddVideoChannel(Video_Channel{5, 3, 1});
    }

private slots:
    void adminFileRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        {
            // The inner block destroys this store before the file is loaded again, so what is
            // checked below can come from the file alone.
            XMLDeviceInfo store;
            BuildAdminFile(store, path);
            QCOMPARE(store.Save(), 0);
            QCOMPARE(ReadAll(path), Golden(QStringLiteral("admin_full.xml")));
        }
        // Read back: every field, the password in clear, the next id.
        XMLDeviceInfo again;
        again.SetFullAttributes(true);
        // Load's result and LoadProblem are separate answers: a load can return 0 and still report
        // a problem, as the truncated rows of badFiles show. A clean round trip needs both to be
        // 0.
        QCOMPARE(again.Load(path.toUtf8()), 0);
        QCOMPARE(again.LoadProblem(), 0);
        int next = 0;
        QCOMPARE(again.ReadGlobalId(next), 0);
        // Six ids were allocated, so the stored number is 7: it names the next id to hand out, not
        // the last one used.
        QCOMPARE(next, 7);
        DEVICE_INFO d;
        QCOMPARE(again.FirstDevice(d), 0);
        QCOMPARE(d.ID, 5);
        QCOMPARE(QByteArray(d.Adress), QByteArray("192.168.1.10"));
        QCOMPARE(QByteArray(d.PassWord), QByteArray("secret"));
        QCOMPARE(d.Port, 34567);
        QCOMPARE(d.TotalChannel, 16);
        QCOMPARE(d.DigitChannel, 8);
        QCOMPARE(d.AlarmChannel, 4);
        QCOMPARE(d.OrgID, 2);
        QCOMPARE(d.RefCount(), 0);
        QCOMPARE(again.NextDevice(d), 0);
        // The two steps pass over device 6 and stop at device 42, the last one added. The next
        // call then returns -1 for the end of the list.
        QCOMPARE(again.NextDevice(d), 0);
        QCOMPARE(QByteArray(d.PassWord), QByteArray("p\"w<&>"));
        QCOMPARE(again.NextDevice(d), -1);
        ORG_INFO root;
        QCOMPARE(again.FirstGroup(root), 0);
        QCOMPARE(root.ID, 1);
        std::vector<ORG_INFO> below;
        // With true the search goes below the direct children. Group 1 itself isn't in the result,
        // so three of the four groups are returned.
        again.ChildGroups(1, below, true);
        QCOMPARE(int(below.size()), 3);
        QCOMPARE(below[0].ID, 2);
        QCOMPARE(below[1].ID, 4); // depth first, pre-order
        QCOMPARE(below[2].ID, 3);
        QCOMPARE(QByteArray(below[2].OrgName), QByteArray("Video & more"));
        Video_Channel vc;
        QCOMPARE(again.FirstVideoChannel(vc), 0);
        QVERIFY(again.AddressExists("192.168.1.10", 34567));
        // Address and port must both match; the same address with another port counts as a
        // different device.
        QVERIFY(!again.AddressExists("192.168.1.10", 34568));
        QVERIFY(again.MacExists("00:11:22:33:44:55"));
        // Saving the loaded file again gives the same bytes.
        QCOMPARE(again.Save(), 0);
        QCOMPARE(ReadAll(path), Golden(QStringLiteral("admin_full.xml")));
        // Counts accesses to the document made without its mutex. Zero means that the calls made
        // on this store so far took the lock.
        QCOMPARE(again.UnguardedAccessCount(), 0);
    }

    void subtreeRemoval()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        XMLDeviceInfo store;
        BuildAdminFile(store, path);
        // With true the group's own element goes too. Group 4 lies below group 2, so devices 5 and
        // 6 are removed with them, while device 42 belongs to group 1 and stays.
        QCOMPARE(store.RemoveGroup(2, true), 0);
        QCOMPARE(store.Save(), 0);
        QCOMPARE(ReadAll(path), Golden(QStringLiteral("admin_removed.xml")));
        QCOMPARE(store.UnguardedAccessCount(), 0);
    }

    void subtreeRemovalKeepsOwnElement()
    {
        QTemporaryDir dir;
        XMLDeviceInfo store;
        BuildAdminFile(store, dir.filePath(QStringLiteral("data.xml")));
        // With false the group is emptied but its own element stays. Devices directly in group 1,
        // such as 42, are removed as well as those of the groups below.
        QCOMPARE(store.RemoveGroup(1, false), 0);
        ORG_INFO root;
        QCOMPARE(store.FirstGroup(root), 0);
        QCOMPARE(root.ID, 1);
        std::vector<ORG_INFO> below;
        store.ChildGroups(1, below, true);
        QVERIFY(below.empty());
        DEVICE_INFO d;
        QCOMPARE(store.FirstDevice(d), -1); // devices of 1, 2 and 4 all went
        Video_Channel vc;
        QCOMPARE(store.FirstVideoChannel(vc), 0); // members are not touched here
    }

    // An "Org" that lacks its "ID" reads as group 0: removing
    // the group above it must not take the devices of group 0 along. Its
    // readable children still go with the subtree, devices included.
    void subtreeRemovalSkipsUnreadableGroup()
    {
        // This element has a parent number but no id of its own. The group nested in it names a
        // parent, 6, that doesn't exist, so group 7 can be found through the nesting of the
        // elements but not through the OrgID values.
        const QByteArray brokenOrg = "<Org OrgID=\"2\" OrgName=\"Broken\">";
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        // These numbers are the same for the four devices; what the case turns on is the OrgID
        // that follows them.
        const QByteArray dev = "TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\"";
        WriteAll(path, "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"20\" />\n<OrgInfo>"
                       "<Org ID=\"1\" OrgID=\"0\" OrgName=\"Root\">"
                       "<Org ID=\"2\" OrgID=\"1\" OrgName=\"Area\">" + brokenOrg +
                       "<Org ID=\"7\" OrgID=\"6\" OrgName=\"Below\" /></Org></Org>"
                       "<Org ID=\"3\" OrgID=\"1\" OrgName=\"Other\" /></Org></OrgInfo>\n<DeviceInfo>"
                       "<Device ID=\"10\" bIp=\"0\" Port=\"1\" " + dev + " OrgID=\"0\" />"
                       "<Device ID=\"11\" bIp=\"0\" Port=\"1\" " + dev + " OrgID=\"2\" />"
                       "<Device ID=\"12\" bIp=\"0\" Port=\"1\" " + dev + " OrgID=\"7\" />"
                       "<Device ID=\"13\" bIp=\"0\" Port=\"1\" " + dev + " OrgID=\"3\" />"
                       "</DeviceInfo>\n");
        XMLDeviceInfo store;
        store.SetFullAttributes(true);
        QCOMPARE(store.Load(path.toUtf8()), 0);
        QCOMPARE(store.RemoveGroup(2, true), 0);
        QList<int> left;
        DEVICE_INFO d;
        // FirstDevice and NextDevice return 0 while they deliver a device, so the loop collects
        // the remaining ids in file order.
        for (int r = store.FirstDevice(d); r == 0; r = store.NextDevice(d))
            left << d.ID;
        // Device 11 was in group 2 and device 12 in group 7 beneath the broken element, so both
        // go. Device 10 is in group 0 and would vanish if the unreadable group counted as 0.
        // Device 13 is in the sibling group 3.
        QCOMPARE(left, (QList<int>{10, 13}));
        std::vector<ORG_INFO> below;
        store.ChildGroups(1, below, true);
        QCOMPARE(below.size(), size_t(1));
        QCOMPARE(below[0].ID, 3);
    }

    // SetFullAttributes isn't called in this case, so the store works in its default mode, in
    // which a device is written with little more than its id.
    void userIdOnlyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        {
            XMLDeviceInfo store;
            QCOMPARE(store.Load(path.toUtf8()), int(XML_FILE_ERROR));
            DEVICE_INFO d1 = MakeDevice(5, 2, "192.168.1.10", 34567, "secret");
            DEVICE_INFO d2 = MakeDevice(42, 1, "192.168.1.12", 80, "x");
            store.AddDevice(d1);
            store.AddDevice(d2);
            store.AddVideoChannel(Video_Channel{5, 3, 0});
            QCOMPARE(store.Save(), 0);
            QCOMPARE(ReadAll(path), Golden(QStringLiteral("user_ids.xml")));
        }
        // The devices were added with address, port and group, but this store can know just what
        // the file kept. The empty address and group 0 below are the values a device takes when
        // those attributes are absent.
        XMLDeviceInfo store;
        QCOMPARE(store.Load(path.toUtf8()), 0);
        DEVICE_INFO d;
        QCOMPARE(store.FirstDevice(d), 0);
        QCOMPARE(d.ID, 5);
        QCOMPARE(d.Adress[0], '\0');
        QCOMPARE(d.OrgID, 0);
        // An empty address with port 0 is exactly what an id-only device reads as. The look-up
        // must not match it, or a device without an address would be reported as already present.
        QVERIFY(!store.AddressExists("", 0));
        QVERIFY(!store.MacExists(""));
        // Device 5 was added with group 2, but the file didn't keep that, so removing group 2 must
        // leave it alone.
        store.RemoveGroup(2, true);
        QCOMPARE(store.FirstDevice(d), 0); // no device matches without "OrgID"
        QCOMPARE(store.RemoveDevice(5), 0);
        // Removing an id that is no longer there returns -1 and does no harm, so a caller can tell
        // the two outcomes apart.
        QCOMPARE(store.RemoveDevice(5), -1);
        QCOMPARE(store.Save(), 0);
        QVERIFY(!ReadAll(path).contains("<Device ID=\"5\""));
        QCOMPARE(store.UnguardedAccessCount(), 0);
    }

    void newFileAndIds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        XMLDeviceInfo store;
        store.SetFullAttributes(true);
        QCOMPARE(store.Load(path.toUtf8()), int(XML_FILE_ERROR));
        DEVICE_INFO d = MakeDevice(0, 0, "10.0.0.1", 1, "");
        store.AddDevice(d);
        QCOMPARE(d.ID, 1);
        int next = 0;
        // The document that replaces the missing file has its own id counter. It started at 1, and
        // the device added above took that number, so 2 comes next.
        QCOMPARE(store.ReadGlobalId(next), 0);
        QCOMPARE(next, 2);
        QCOMPARE(store.Save(), 0);
        const QByteArray text = ReadAll(path);
        // The id counter must come directly after the declaration, with the device list further
        // on.
        QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"2\" />"));
        QVERIFY(text.contains("<DeviceInfo>"));
        // A group whose parent has no element lands directly under "OrgInfo".
        ORG_INFO orphan = MakeGroup(77, "orphan");
        store.AddGroup(orphan);
        ORG_INFO first;
        // Group 77 doesn't exist, yet the new group is found as the first one at the top level, so
        // it isn't lost.
        QCOMPARE(store.FirstGroup(first), 0);
        QCOMPARE(first.ID, orphan.ID);
    }

    // The file says that 3 is the next id, although 3 and 9 are both taken. The new device must
    // get 10, one above the highest id in use, and not the stored number.
    void staleGlobalIdNeverReusesAnId()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        WriteAll(path, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"3\" />\n"
                       "<DeviceInfo><Device ID=\"3\" /><Device ID=\"9\" /></DeviceInfo>\n");
        XMLDeviceInfo store;
        QCOMPARE(store.Load(path.toUtf8()), 0);
        int next = 0;
        store.ReadGlobalId(next);
        DEVICE_INFO d;
        // A default-constructed device asks for an allocated id, just like one made with id 0.
        store.AddDevice(d);
        QCOMPARE(d.ID, 10);
    }

    void removeThirdVideoMember()
    {
        QTemporaryDir dir;
        XMLDeviceInfo store;
        BuildAdminFile(store, dir.filePath(QStringLiteral("data.xml")));
        // The two members that must stay each differ from the removed one in a single value: {5,
        // 3, 0} in the channel and {6, 3, 1} in the device. A comparison that ignored either value
        // would remove the wrong member.
        QCOMPARE(store.RemoveVideoChannel(5, 3, 1), 0);
        QCOMPARE(store.RemoveVideoChannel(5, 3, 1), -1);
        QVERIFY(store.VideoChannelExists(5, 3, 0));
        QVERIFY(store.VideoChannelExists(6, 3, 1));
        QVERIFY(!store.VideoChannelExists(5, 3, 1));
        QCOMPARE(store.UnguardedAccessCount(), 0);
    }

    void cursorSurvivesRemovalOfItsElement()
    {
        QTemporaryDir dir;
        XMLDeviceInfo store;
        BuildAdminFile(store, dir.filePath(QStringLiteral("data.xml")));
        DEVICE_INFO d;
        QCOMPARE(store.FirstDevice(d), 0);   // cursor now on device 6
        // FirstDevice returned device 5 and already moved the cursor to the following element.
        // Removing device 6 therefore takes away the element the cursor rests on, and the store
        // has to advance it to device 42 first, or NextDevice would follow a deleted element.
        QCOMPARE(store.RemoveDevice(6), 0);
        QCOMPARE(store.NextDevice(d), 0);
        QCOMPARE(d.ID, 42);
        QCOMPARE(store.NextDevice(d), -1);
    }

    // ---- passwords ----

    void plainLegacyPasswordIsWrittenBackEnciphered()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        // The fixture is copied into the temporary folder because Save below rewrites the file it
        // was loaded from.
        WriteAll(path, ReadAll(QStringLiteral(VANTOR_TEST_DATA_DIR "/legacy_plain.xml")));
        XMLDeviceInfo store;
        store.SetFullAttributes(true);
        QCOMPARE(store.Load(path.toUtf8()), 0);
        // Loading a plain password marks the document as changed without any edit, and this is
        // what gets the enciphered form written at the next save.
        QVERIFY(store.IsChanged());
        DEVICE_INFO d;
        QCOMPARE(store.FirstDevice(d), 0);
        QCOMPARE(QByteArray(d.PassWord), QByteArray("oldpass1"));
        QCOMPARE(store.Save(), 0);
        const QByteArray text = ReadAll(path);
        QVERIFY(!text.contains("oldpass1"));
        QVERIFY(text.contains(SealSecret(QStringLiteral("oldpass1")).toUtf8()));
        XMLDeviceInfo again;
        again.SetFullAttributes(true);
        again.Load(path.toUtf8());
        // A file whose passwords are already enciphered must load as unchanged; otherwise each
        // load would cause another write.
        QVERIFY(!again.IsChanged());
        QCOMPARE(again.FirstDevice(d), 0);
        QCOMPARE(QByteArray(d.PassWord), QByteArray("oldpass1"));
    }

    // ---- the save thread ----

    void saveThreadWaitsThirtySeconds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        // The save thread reads this clock while the test moves it, so it is atomic. It is
        // declared before the store because the store's clock function refers to it and must not
        // outlive it.
        std::atomic<qint64> now{1000};
        XMLDeviceInfo store;
        // The clock is set before Start, so the thread uses the test's time from its first check.
        store.SetClock([&now] { return now.load(); });
        store.SetFullAttributes(true);
        store.Load(path.toUtf8());
        store.Start();
        DEVICE_INFO d = MakeDevice(0, 0, "10.0.0.1", 1, "");
        store.AddDevice(d);
        // The edit was made at 1000, so the clock now stands one millisecond short of the delay,
        // and two checks must pass without a write.
        now += XMLDeviceInfo::SaveDelayMs - 1;
        QVERIFY(WaitChecks(store, 2));
        QCOMPARE(store.SaveCount(), 0);
        QVERIFY(!QFile::exists(path));
        // A later edit rides along: the delay counts from the first one.
        DEVICE_INFO d2 = MakeDevice(0, 0, "10.0.0.2", 1, "");
        store.AddDevice(d2);
        // The first edit is now exactly SaveDelayMs old and the second one only 1 ms. A delay
        // restarted by each edit would not be over yet, so the save expected here proves that it
        // runs from the first one. The limit itself counts as due.
        now += 1;
        QTRY_COMPARE_WITH_TIMEOUT(store.SaveCount(), 1, 5000);
        QVERIFY(ReadAll(path).contains("10.0.0.2"));
        QVERIFY(!store.IsChanged());
        store.Stop();
    }

    void saveSoonWritesAtNextCheck()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        // The clock stays at 0 throughout, so the normal delay can't run out and the write has to
        // come from SaveSoon.
        std::atomic<qint64> now{0};
        XMLDeviceInfo store;
        store.SetClock([&now] { return now.load(); });
        store.Load(path.toUtf8());
        store.Start();
        // Device 1 and group 2 don't exist in this store; the member is stored all the same. The
        // distinct numbers show which value lands in which attribute.
        store.AddVideoChannel(Video_Channel{1, 2, 3});
        store.SaveSoon();
        store.Kick();
        QTRY_COMPARE_WITH_TIMEOUT(store.SaveCount(), 1, 5000);
        QVERIFY(ReadAll(path).contains("<Video ID=\"1\" ChannelNo=\"3\" OrgID=\"2\" />"));
        store.Stop();
    }

    void stopFlushesPendingChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        // Time stands still here as well, so the one save counted below is made by Stop and not by
        // an elapsed delay.
        std::atomic<qint64> now{0};
        {
            XMLDeviceInfo store;
            store.SetClock([&now] { return now.load(); });
            store.SetFullAttributes(true);
            store.Load(path.toUtf8());
            store.Start();
            DEVICE_INFO d = MakeDevice(0, 0, "10.9.9.9", 1, "");
            store.AddDevice(d);
            store.Stop();
            QCOMPARE(store.SaveCount(), 1);
        }
        QVERIFY(ReadAll(path).contains("10.9.9.9"));
    }

    // A save that hangs does not hang the stop: it gives up after its wait,
    // leaves the thread running with its object, and saves nothing. Once the
    // write ends, a later stop joins the thread and writes what is pending.
    void stopGivesUpOnAHangingSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        std::mutex gate;
        // The test holds the gate from the start, so the save thread blocks as soon as it tries to
        // take it and stays blocked until the unlock further down.
        std::unique_lock<std::mutex> held(gate);
        std::atomic<bool> armed{false};
        std::atomic<bool> blocked{false};
        const std::thread::id testThread = std::this_thread::get_id();
        XMLDeviceInfo store;
        store.SetStopWait(50);
        // The save thread reads the clock under the document lock: holding it
        // there stands for a write that does not come back.
        store.SetClock([&] {
            // The test's own thread must pass freely, since an edit may read the clock too and
            // would lock a mutex that this thread already holds. The flag is raised before waiting
            // at the gate, so the test knows that the thread is inside the clock call.
            if (armed && std::this_thread::get_id() != testThread) {
                blocked = true;
                std::lock_guard<std::mutex> wait(gate);
            }
            return qint64(0);
        });
        store.Load(path.toUtf8());
        store.AddVideoChannel(Video_Channel{1, 2, 3});
        // A change is pending and the clock is armed before the thread starts, so its first
        // reading of the clock already hangs.
        armed = true;
        store.Start();
        QTRY_VERIFY_WITH_TIMEOUT(blocked.load(), 5000);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!store.Stop());
        // The stop wait is 50 ms. The far wider limit leaves room for a slow machine and still
        // catches a Stop that waits for the thread without end.
        QVERIFY(timer.elapsed() < 5000);
        // The save thread still holds the document lock at this point, so SaveCount must answer
        // without taking it, or this line would hang.
        QCOMPARE(store.SaveCount(), 0);
        QVERIFY(!QFile::exists(path));
        armed = false;
        held.unlock();
        // The thread is free again and gets ample time to end, so the second Stop can join it. The
        // clock never leaves 0, so the single save counted afterwards is the one Stop makes for
        // the pending member.
        store.SetStopWait(5000);
        QVERIFY(store.Stop());
        QCOMPARE(store.SaveCount(), 1);
        QVERIFY(ReadAll(path).contains("<Video ID=\"1\""));
    }

    // Start is never called here. Stop flushes a pending change only for a store whose thread was
    // started, which keeps a catalogue that was merely read from being rewritten.
    void stopWithoutThreadReturnsAndDoesNotSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        XMLDeviceInfo store;
        store.Load(path.toUtf8());
        DEVICE_INFO d;
        store.AddDevice(d);
        store.Stop();
        QVERIFY(!QFile::exists(path)); // a read-only catalogue is never written
    }

    // What the log says of a save the drive refused is what becomes of the
    // change: a store whose save thread runs keeps it and writes it by
    // itself later (and does); a store without one (a user page's file, the
    // administrator's catalogue read at an operator's login) is left as it
    // was without the change, and promises nothing; a change still refused
    // at the close is lost, and only that is said.
    void refusedSaveLogsWhatBecomesOfTheChange_data()
    {
        // The text picks the path through the test. The three numbers say how often each kind of
        // log line must appear, and in each row exactly one of them is 1.
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("kept");    // lines that the change is kept and written later
        QTest::addColumn<int>("without"); // lines that the file stays without the change
        QTest::addColumn<int>("lost");    // lines that the change is lost at the close
        QTest::newRow("save thread running") << "running" << 1 << 0 << 0;
        QTest::newRow("no save thread") << "threadless" << 0 << 1 << 0;
        QTest::newRow("the close with a change pending") << "close" << 0 << 0 << 1;
    }
    void refusedSaveLogsWhatBecomesOfTheChange()
    {
        QFETCH(QString, store);
        QFETCH(int, kept);
        QFETCH(int, without);
        QFETCH(int, lost);
        QTemporaryDir dir;
        // A folder that is not there refuses the write.
        const QString sub = dir.filePath(QStringLiteral("later"));
        const QString path = sub + QStringLiteral("/data.xml");
        std::atomic<qint64> now{0};
        const QtMessagesAmongLines routed;
        // Declared outside the block below, so the lines logged while the catalogue stops and is
        // destroyed can still be counted afterwards.
        DebugLines lines(true);
        {
            XMLDeviceInfo catalogue;
            catalogue.SetClock([&now] { return now.load(); });
            catalogue.SetFullAttributes(true);
            catalogue.Load(path.toUtf8());
            if (store != "threadless")
                catalogue.Start();
            DEVICE_INFO d = MakeDevice(0, 0, "10.4.4.4", 1, "");
            catalogue.AddDevice(d);
            // The row for the close skips this save, so its first attempt to write is the one Stop
            // makes, with the folder still missing.
            if (store != "close")
                QCOMPARE(catalogue.Save(), int(XML_FILE_ERROR));
            if (store == "running") {
                // Kept indeed: written by the thread once the file can be.
                QVERIFY(QDir().mkpath(sub));
                // The edit was made at 0 and the refused save happened at 0 too, so moving the
                // clock by one full delay makes the kept change due.
                now += XMLDeviceInfo::SaveDelayMs;
                catalogue.Kick();
                QVERIFY(WaitUntil([&] { return !catalogue.IsChanged(); }, 10000));
            }
            // Stop returns true in the three rows, even where the write at the close was refused:
            // the result tells whether the thread has ended, not whether the file was written.
            QVERIFY(catalogue.Stop());
        }
        const QString file = QStringLiteral("the catalogue ") + path;
        // Both outcomes of a refused Save begin with this text, so the expected count is their
        // sum. The close is worded differently and adds nothing here.
        QCOMPARE(lines.With(file + " could not be saved"), kept + without);
        QCOMPARE(lines.With("the change is kept in memory and written once the file can be written"), kept);
        QCOMPARE(lines.With(file + " could not be saved (the drive reports an input/output error): it stays as it "
                                   "was, without this change"),
                 without);
        QCOMPARE(lines.With(file + " could not be written at the close"), lost);
        QCOMPARE(lines.With("are lost"), lost);
        // Where the folder was never made, ReadAll returns its marker text, which doesn't contain
        // the address, so the check holds without a file.
        QCOMPARE(ReadAll(path).contains("10.4.4.4"), store == "running");
    }

    void failedSaveIsRetriedLater()
    {
        QTemporaryDir dir;
        const QString sub = dir.filePath(QStringLiteral("later"));
        const QString path = sub + QStringLiteral("/data.xml");
        std::atomic<qint64> now{0};
        XMLDeviceInfo store;
        store.SetClock([&now] { return now.load(); });
        store.Load(path.toUtf8());
        store.Start();
        DEVICE_INFO d;
        store.AddDevice(d);
        // The first attempt falls due now and fails because the folder doesn't exist yet. The
        // change must stay pending and the save count at 0.
        now += XMLDeviceInfo::SaveDelayMs;
        QVERIFY(WaitChecks(store, 2));
        QCOMPARE(store.SaveCount(), 0);
        QVERIFY(store.IsChanged());
        QVERIFY(QDir().mkpath(sub));
        // The folder exists now, but the clock hasn't moved since the failure. These checks show
        // that the thread waits another full delay rather than trying again at each check.
        QVERIFY(WaitChecks(store, 2));
        QCOMPARE(store.SaveCount(), 0); // not before another delay
        now += XMLDeviceInfo::SaveDelayMs;
        QTRY_COMPARE_WITH_TIMEOUT(store.SaveCount(), 1, 5000);
        store.Stop();
    }

    void saveReplacesTheFileAtomically()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        const QString hold = dir.filePath(QStringLiteral("held.xml"));
        XMLDeviceInfo store;
        store.SetFullAttributes(true);
        BuildAdminFile(store, path);
        QCOMPARE(store.Save(), 0);
        const QByteArray before = ReadAll(path);
        // A second name for the old file: writing in place would change it.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(hold).constData()), 0);
        // Changes the document, so the second save writes different bytes. The held name still
        // shows the old ones only if the new text went to a separate file that then took over the
        // name.
        store.RemoveGroup(1, false);
        QCOMPARE(store.Save(), 0);
        QCOMPARE(ReadAll(hold), before);
        QVERIFY(ReadAll(path) != before);
        // The two files are data.xml and held.xml. Hidden files are listed too, so a leftover
        // temporary whose name starts with a dot would be counted.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
    }

    // ---- bad files ----

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        // "result" is what Load returns and "problem" what LoadProblem reports. They differ when a
        // file was read in part: Load then returns 0 while the problem is still reported.
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("problem");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("keptAside");
        const QByteArray good = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"3\" />\n"
                                "<DeviceInfo>\n<Device ID=\"1\" bIp=\"0\" MAC=\"\" DevName=\"a\" Adress=\"1.1.1.1\" Port=\"1\" "
                                "UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" "
                                "DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n</DeviceInfo>\n";
        QTest::newRow("missing") << QByteArray() << false << int(XML_FILE_ERROR) << int(XML_FILE_ERROR) << 0 << false;
        // Load answers as for a missing file, but here a file exists, so it is kept aside even
        // though it holds no bytes.
        QTest::newRow("empty") << QByteArray() << true << int(XML_FILE_ERROR) << int(XML_FILE_ERROR) << 0 << true;
        // Cut inside the device: what stood whole before (the next id) is
        // read, the file still counts as not read whole.
        QTest::newRow("truncated") << good.left(good.size() - 30) << true << 0 << int(XML_FILE_ERROR) << 0 << true;
        // The cut comes just before the closing tag of the list. The device element itself is
        // complete, so it is read and counted, while the file still counts as broken.
        QTest::newRow("truncated after the device") << good.left(good.indexOf("</DeviceInfo>")) << true << 0
                                                    << int(XML_FILE_ERROR) << 1 << true;
        // A file cut inside a UTF-8 sequence: nothing may be read past its end.
        QTest::newRow("cut in a UTF-8 sequence") << good.left(good.size() - 30) + "\xf0" << true << 0
                                                 << int(XML_FILE_ERROR) << 0 << true;
        QTest::newRow("not xml") << QByteArray("[Basic]\nkey=value\n") << true << int(XML_FILE_ERROR)
                                 << int(XML_FILE_ERROR) << 0 << true;
        // This is well-formed as far as it goes but has no element, which has its own code,
        // distinct from text that isn't XML.
        QTest::newRow("no element") << QByteArray("<?xml version=\"1.0\" ?>\n<!-- nothing -->\n") << true
                                    << int(XML_NO_ROOT) << int(XML_NO_ROOT) << 0 << true;
        QByteArray missingPort = good;
        missingPort.replace(" Port=\"1\"", "");
        // The incomplete device is still delivered by the cursor, so the count is 1, although Load
        // reports the missing number as a problem.
        QTest::newRow("missing attribute") << missingPort << true << 0 << int(XML_MISSING_NUMBER) << 1 << true;
        // A declaration in another case, never closed, that the parser takes
        // with all that follows, naming as its encoding what no reader knows:
        // the text was read as UTF-8, and the file written says so.
        QByteArray oddDeclaration = good;
        oddDeclaration.replace("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
                               "<?xmL version=\"1.0\" encoding=TotalChannel:ID=\"1\" />");
        QTest::newRow("odd declaration") << oddDeclaration << true << int(XML_NO_ROOT) << int(XML_NO_ROOT) << 0
                                         << true;
        // A declaration whose quotes the parser reads leniently, of a file in
        // another encoding: its version takes in what follows.
        QByteArray oddVersion = good;
        oddVersion.replace("version=\"1.0\" encoding=\"UTF-8\"", "version=\"1.0& encoding=\"UTF-7\"");
        // Load reports no problem here and the device is read, yet the file is kept aside. An
        // absent problem alone doesn't decide whether a copy is made.
        QTest::newRow("odd version") << oddVersion << true << 0 << 0 << 1 << true;
        QTest::newRow("good") << good << true << 0 << 0 << 1 << false;
    }

    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(int, result);
        QFETCH(int, problem);
        QFETCH(int, devices);
        QFETCH(bool, keptAside);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        // The row for the missing file writes nothing, while the empty one creates a file of zero
        // bytes; their content is the same, so the flag has to tell them apart.
        if (exists)
            WriteAll(path, content);
        XMLDeviceInfo store;
        store.SetFullAttributes(true);
        QCOMPARE(store.Load(path.toUtf8()), result);
        QCOMPARE(store.LoadProblem(), problem);
        int count = 0;
        DEVICE_INFO d;
        for (int r = store.FirstDevice(d); r == 0; r = store.NextDevice(d))
            ++count;
        QCOMPARE(count, devices);
        // An element that does not read whole never matches a look-up.
        if (problem == XML_MISSING_NUMBER)
            QVERIFY(!store.AddressExists("1.1.1.1", 0));
        // The next save must not lose what the broken file held.
        DEVICE_INFO added = MakeDevice(0, 0, "2.2.2.2", 2, "");
        // Adding a device must work after any of these loads, including those that found no usable
        // document.
        store.AddDevice(added);
        QCOMPARE(store.Save(), 0);
        QCOMPARE(QFile::exists(path + QStringLiteral(".bad")), keptAside);
        if (keptAside) {
            // The copy must match the original byte for byte, so whatever the parser couldn't read
            // can still be recovered by hand.
            QCOMPARE(ReadAll(path + QStringLiteral(".bad")), content);
            QCOMPARE(store.KeptAsidePath(), path + QStringLiteral(".bad"));
        }
        // Only the first save keeps the file aside.
        QCOMPARE(store.Save(), 0);
        QVERIFY(!QFile::exists(path + QStringLiteral(".bad2")));
        if (problem == XML_MISSING_NUMBER)
            QVERIFY(ReadAll(path).contains("Adress=\"1.1.1.1\"")); // the incomplete element is kept
        // What the store wrote reads back whole.
        XMLDeviceInfo again;
        again.SetFullAttributes(true);
        QCOMPARE(again.Load(path.toUtf8()), 0);
        // The incomplete element was written back without its port, so in that row the second load
        // may report the same problem again. On failure the file's text is printed.
        QVERIFY2(again.LoadProblem() == 0 || problem == XML_MISSING_NUMBER, ReadAll(path).constData());
    }

    // Without a path no document is created, so reading the id or a group fails outright. This
    // differs from a path whose file is missing, after which the store can be used.
    void noPath()
    {
        XMLDeviceInfo store;
        QCOMPARE(store.Load(QByteArray()), int(XML_NO_PATH));
        QCOMPARE(store.Save(), int(XML_NO_PATH));
        int id = 0;
        QCOMPARE(store.ReadGlobalId(id), int(XML_FAILED));
        ORG_INFO g;
        QCOMPARE(store.FirstGroup(g), int(XML_FAILED));
    }

    void missingGlobalIdNumber()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        WriteAll(path, "<GlobalID />\n");
        XMLDeviceInfo store;
        // The element is there but its number isn't. Load still returns 0, and the fault shows in
        // LoadProblem and in ReadGlobalId's own result.
        QCOMPARE(store.Load(path.toUtf8()), 0);
        QCOMPARE(store.LoadProblem(), int(XML_MISSING_NUMBER));
        int id = 0;
        QCOMPARE(store.ReadGlobalId(id), int(XML_MISSING_NUMBER));
    }

    // ---- threads ----

    // Edits, look-ups and saves from several threads at once: every one of
    // them holds the document mutex (run under the thread sanitizer).
    void concurrentEditsAndSaves()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.xml"));
        XMLDeviceInfo store;
        store.SetFullAttributes(true);
        store.Load(path.toUtf8());
        store.Start();
        std::atomic<bool> go{false};
        std::atomic<int> ready{0}; // all threads run before any starts its work
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop changes it; the rest is
            // captured by reference and stays alive until the joins below.
            threads.emplace_back([&, t] {
                ++ready;
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i) {
                    // Thread and round number make each address unique; thread 2 in round 7 uses
                    // 10.2.0.7.
                    const QByteArray addr = "10." + QByteArray::number(t) + ".0." + QByteArray::number(i);
                    DEVICE_INFO d = MakeDevice(0, 0, addr.constData(), 80, "pw");
                    store.AddDevice(d);
                    store.AddressExists(addr.constData(), 80);
                    store.AddVideoChannel(Video_Channel{uint32_t(d.ID), 1, 0});
                    if (i % 5 == 0) {
                        store.SaveSoon();
                        store.Kick();
                    }
                    if (i % 3 == 0)
                        store.RemoveDevice(d.ID);
                    // These direct saves compete with those of the save thread, so two threads may
                    // want to write the same file at once.
                    if (i % 7 == 0)
                        store.Save();
                }
            });
        }
        while (ready < int(threads.size()))
            std::this_thread::yield();
        go = true;
        for (auto& th : threads)
            th.join();
        // The final edits may still be pending when the workers end. Stop writes them, so the file
        // loaded below has the final state.
        store.Stop();
        QCOMPARE(store.UnguardedAccessCount(), 0);
        XMLDeviceInfo again;
        again.SetFullAttributes(true);
        QCOMPARE(again.Load(path.toUtf8()), 0);
        int count = 0;
        DEVICE_INFO d;
        for (int r = again.FirstDevice(d); r == 0; r = again.NextDevice(d))
            ++count;
        // Rounds 0, 3, 6 up to 48 remove their device again, which is 17 of the 50. Each of the 4
        // threads leaves 33, so 132 devices remain.
        QCOMPARE(count, 4 * (50 - 17));
        int next = 0;
        again.ReadGlobalId(next);
        // The 200 additions took ids 1 to 200, so 201 is next. Removed devices don't give their
        // ids back and video members use none, and a lost or doubled allocation would change this
        // number.
        QCOMPARE(next, 201);
    }
};

// Runs the cases with a core application and no GUI. The class is declared in this source file, so
// the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
