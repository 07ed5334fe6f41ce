// The per-device and per-channel caches of the data store.

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/XMLDeviceInfo.h"

namespace {

// The number is narrowed to a uint8_t, so 256 becomes 0 and 299 becomes 43. The stress test at the
// end counts up to 299 and so meets this wrap.
PtzPresetInfo Preset(int no, const char* name = "")
{
    PtzPresetInfo p;
    std::memset(&p, 0, sizeof(p));
    p.PresetNo = static_cast<uint8_t>(no);
    // Copying at most size - 1 characters leaves the last byte at the zero from memset, so a long
    // name is cut but still terminated.
    std::strncpy(p.Name, name, sizeof(p.Name) - 1);
    return p;
}

// Index-based removals pass preset 0 here, because the index then selects the point and the preset
// number is not compared.
PtzTourPoint Point(int tour, int preset)
{
    PtzTourPoint t;
    std::memset(&t, 0, sizeof(t));
    t.TourNo = static_cast<uint16_t>(tour);
    t.Point = Preset(preset);
    return t;
}

// Port and MAC stay zero, so two records built with the same address count as the same device
// unless the caller fills those fields in.
SearchResultRecord Found(int maker, const char* addr, const char* name = "")
{
    SearchResultRecord r;
    std::memset(&r, 0, sizeof(r));
    r.adapterType = maker;
    std::strncpy(r.address, addr, sizeof(r.address) - 1);
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    return r;
}

// Collects the names of one maker in the order the store hands them out. A First call starts the
// walk, Next calls continue it, and the first non-zero return ends it, so a maker without results
// gives an empty list.
QList<QByteArray> Names(CDataManager* store, int maker)
{
    QList<QByteArray> out;
    SearchResultRecord r;
    for (int ok = store->FirstSearchResult(r, maker); ok == 0; ok = store->NextSearchResult(r, maker))
        out << QByteArray(r.name);
    return out;
}

} // namespace

// Checks the store through its public calls: each test writes entries under a device number or a
// "device:channel" key, reads them back and then tries the edges, such as missing keys, full lists
// and oversized counts. Qt Test runs init() before and cleanup() after each slot, so a test starts
// with a new store and must not count on entries left by another one. Status returns are 0 for
// success and -1 for failure, while calls wrapped in QVERIFY return a bool.
class TestCaches : public QObject
{
    Q_OBJECT
    CDataManager* m_store = nullptr;

private slots:
    // The text lookup is set through a free function and is not tied to the store instance.
    // Without this reset the "Kanal " lookup of channelNames would still be active in
    // channelTitle, which expects the untranslated key.
    void init()
    {
        m_store = CDataManager::Instance();
        SetTextLookup(nullptr);
    }
    // QCOMPARE and QVERIFY return from the test on failure, so the store is destroyed here and not
    // at the end of each test. m_store must not be used after this until init() has set it again.
    void cleanup() { CDataManager::DestroyInstance(); }

    // The channel in the key is zero-based. Other tests write keys such as "1:0" by hand and mix
    // them with ChannelKey(), so they depend on this exact format.
    void channelKey() { QCOMPARE(CDataManager::ChannelKey(17, 0), QByteArray("17:0")); }

    void channelNames()
    {
        // Without a lookup the text key itself is the prefix, and the number shown is the channel
        // plus one, so channel 0 ends in 1.
        QCOMPARE(m_store->ChannelDisplayName(3, 0), QStringLiteral("Playback.Channel1"));
        SetTextLookup([](const char* key) {
            return QString::fromUtf8(key) == QLatin1String("Playback.Channel") ? QStringLiteral("Kanal ") : QString();
        });
        QCOMPARE(m_store->ChannelDisplayName(3, 4), QStringLiteral("Kanal 5"));
        VG_CHANNELNAME_CFG names;
        std::memset(&names, 0, sizeof(names));
        std::strcpy(names.entries[1].name, "Gate");
        // Filling the whole field leaves no terminating zero, so the reader has to stop at the
        // field's end. The check below expects exactly 128 characters.
        std::memset(names.entries[31].name, 'x', sizeof(names.entries[31].name)); // not terminated
        QCOMPARE(m_store->SetChannelNames(3, names), 0);
        QCOMPARE(m_store->ChannelDisplayName(3, 1), QStringLiteral("Gate"));
        // Entry 0 is empty in the stored block, so the name falls back to the translated prefix
        // and number although the device has names.
        QCOMPARE(m_store->ChannelDisplayName(3, 0), QStringLiteral("Kanal 1"));
        QCOMPARE(m_store->ChannelDisplayName(3, 31).size(), 128);
        // Channels outside the table use the same fallback instead of indexing it: 32 gives 33,
        // and -1 gives 0.
        QCOMPARE(m_store->ChannelDisplayName(3, 32), QStringLiteral("Kanal 33"));
        QCOMPARE(m_store->ChannelDisplayName(3, -1), QStringLiteral("Kanal 0"));
        VG_CHANNELNAME_CFG back;
        QCOMPARE(m_store->GetChannelNames(3, back), 0);
        // Comparing all bytes shows that the block is stored as given, including the unterminated
        // name in entry 31.
        QCOMPARE(std::memcmp(&back, &names, sizeof(names)), 0);
        QCOMPARE(m_store->GetChannelNames(4, back), -1);
        // The title needs the device.
        QCOMPARE(m_store->ChannelTitle(3, 1), QString());
    }

    void channelTitle()
    {
        QTemporaryDir dir;
        m_store->DataFile()->SetFullAttributes(true);
        // The path lies in a new temporary directory, so there is no earlier data file and the
        // test leaves nothing behind.
        m_store->DataFile()->Load(dir.filePath(QStringLiteral("data.xml")).toUtf8());
        ORG_INFO g;
        m_store->AddGroup(g);
        DEVICE_INFO d;
        // The device refers to its group by ID, so the group is added first and g.ID is read after
        // that.
        d.OrgID = g.ID;
        DEVICE_INFO::SetText(d.Adress, "10.0.0.9");
        const int id = m_store->AddDevice(d);
        // No device name has been set yet, so the address takes its place before the colon.
        QCOMPARE(m_store->ChannelTitle(id, 0), QStringLiteral("10.0.0.9:Playback.Channel1"));
        DEVICE_INFO::SetText(d.DevName, "Yard");
        // Changing d alone does not reach the store. After the update the title uses the name,
        // which shows that it follows the current device data.
        m_store->UpdateDevice(id, d);
        QCOMPARE(m_store->ChannelTitle(id, 0), QStringLiteral("Yard:Playback.Channel1"));
    }

    // A lookup by encode type has three outcomes: the matching format, the first format when the
    // type is not listed, and -1 when the device has no formats at all.
    void talkFormats()
    {
        TalkAudioFormat f;
        QCOMPARE(m_store->GetTalkAudioFormat(1, 14, f), -1);
        TalkAudioFormatList list;
        std::memset(&list, 0, sizeof(list));
        QCOMPARE(m_store->SetTalkAudioFormats(1, list), 0);
        // A stored list with count 0 has no first entry to fall back to, so the result is the same
        // as for a device that was never set.
        QCOMPARE(m_store->GetTalkAudioFormat(1, 14, f), -1); // count 0
        list.count = 2;
        list.formats[0].encodeType = 14;
        list.formats[0].sampleRate = 8000;
        list.formats[1].encodeType = 22;
        list.formats[1].sampleRate = 16000;
        m_store->SetTalkAudioFormats(1, list);
        QCOMPARE(m_store->GetTalkAudioFormat(1, 22, f), 0);
        QCOMPARE(f.sampleRate, 16000);
        QCOMPARE(m_store->GetTalkAudioFormat(1, 99, f), 0);
        QCOMPARE(f.encodeType, 14); // falls back to the first
        // The count is cut when the list is stored, so the list read back reports TALK_FORMAT_MAX.
        list.count = 5000; // more than the block holds
        m_store->SetTalkAudioFormats(2, list);
        TalkAudioFormatList back;
        QCOMPARE(m_store->GetTalkAudioFormats(2, back), 0);
        QCOMPARE(back.count, uint32_t(TALK_FORMAT_MAX));
        // Type 12345 is not in the list, so the search runs to the end of the shortened list and
        // then falls back to the first format.
        QCOMPARE(m_store->GetTalkAudioFormat(2, 12345, f), 0);
    }

    void streamStatesArePrefixSafe()
    {
        // A new state counts as answered for both open and switch, so no request appears to be
        // pending before one is made.
        StreamState fresh;
        QCOMPARE(fresh.OpenAnswered, 1);
        QCOMPARE(fresh.SwitchAnswered, 1);
        StreamState open;
        open.Open = 1;
        m_store->SetStreamState("1:0", open);
        m_store->SetStreamState("1:1", open);
        m_store->SetStreamState("10:0", open);
        m_store->SetStreamState("12:0", open);
        StreamState closed;
        // Device 1 must match only keys whose whole device part is "1". Comparing just the leading
        // digit would also close "10:0" and "12:0".
        m_store->SetStreamStateOfDevice(1, closed);
        StreamState s;
        QVERIFY(m_store->GetStreamState("1:0", s));
        QCOMPARE(s.Open, 0);
        QVERIFY(m_store->GetStreamState("1:1", s));
        QCOMPARE(s.Open, 0);
        QVERIFY(m_store->GetStreamState("10:0", s));
        QCOMPARE(s.Open, 1);
        QVERIFY(m_store->GetStreamState("12:0", s));
        QCOMPARE(s.Open, 1);
        // The per-device call changes entries that already exist. Device 2 has none, so no "2:0"
        // entry appears.
        m_store->SetStreamStateOfDevice(2, closed); // adds nothing
        QVERIFY(!m_store->GetStreamState("2:0", s));
    }

    void clearDeviceCachesIsPrefixSafe()
    {
        // 10 and 12 begin with the digit 1, so they would lose their entries if clearing device 1
        // compared only the start of the key.
        for (int dev : {1, 10, 12}) {
            m_store->SetStreamState(CDataManager::ChannelKey(dev, 0), StreamState());
            m_store->SetDeviceState(dev, DEVICE_STATE_ONLINE);
            VG_CHANNELNAME_CFG names;
            std::memset(&names, 0, sizeof(names));
            m_store->SetChannelNames(dev, names);
            TalkAudioFormatList list;
            std::memset(&list, 0, sizeof(list));
            m_store->SetTalkAudioFormats(dev, list);
            m_store->SetPreset(CDataManager::ChannelKey(dev, 0), Preset(1));
        }
        m_store->ClearDeviceCaches(1);
        StreamState s;
        VG_CHANNELNAME_CFG names;
        TalkAudioFormatList list;
        QVERIFY(!m_store->GetStreamState("1:0", s));
        // A device without a stored state reads as 0, so this return does not tell "never set"
        // from a stored 0.
        QCOMPARE(m_store->GetDeviceState(1), 0);
        QCOMPARE(m_store->GetChannelNames(1, names), -1);
        QCOMPARE(m_store->GetTalkAudioFormats(1, list), -1);
        QVERIFY(m_store->HasPresets("1:0")); // presets stay
        for (int dev : {10, 12}) {
            QVERIFY(m_store->GetStreamState(CDataManager::ChannelKey(dev, 0), s));
            QCOMPARE(m_store->GetDeviceState(dev), int(DEVICE_STATE_ONLINE));
            QCOMPARE(m_store->GetChannelNames(dev, names), 0);
        }
    }

    // A channel set to false remains an entry of the walk, whereas an unknown channel merely reads
    // as not recording. Callers that walk the channels must therefore look at the flag and not
    // only at the key.
    void recordingFlags()
    {
        bool flag = true;
        QByteArray key;
        QCOMPARE(m_store->FirstRecordingChannel(flag, key), -1);
        QVERIFY(!m_store->IsChannelRecording("1:0"));
        m_store->SetChannelRecording("2:0", true);
        m_store->SetChannelRecording("1:0", false);
        QVERIFY(m_store->IsChannelRecording("2:0"));
        // "1:0" was stored second but comes first, so the walk follows key order and not insertion
        // order.
        QCOMPARE(m_store->FirstRecordingChannel(flag, key), 0);
        QCOMPARE(key, QByteArray("1:0"));
        QCOMPARE(flag, false);
        QCOMPARE(m_store->NextRecordingChannel(flag, key), 0);
        QCOMPARE(key, QByteArray("2:0"));
        QCOMPARE(flag, true);
        QCOMPARE(m_store->NextRecordingChannel(flag, key), -1);
    }

    void presets()
    {
        PtzPresetListBlock block;
        std::memset(&block, 0, sizeof(block));
        QVERIFY(!m_store->HasPresets("5:0"));
        QCOMPARE(m_store->SetPresets("5:0", block), 0);
        // A stored empty list still counts as present. This separates a channel known to have no
        // presets from one whose presets were never stored.
        QVERIFY(m_store->HasPresets("5:0"));
        PtzPresetListBlock out;
        // The filler makes sure that the zero Count checked below was written by GetPresets and
        // was not there before the call.
        std::memset(&out, 0xEE, sizeof(out));
        QVERIFY(m_store->GetPresets("5:0", out));
        QCOMPARE(out.Count, 0u);
        QVERIFY(!m_store->GetPresets("5:1", out));

        block.Count = 3;
        block.Preset[0] = Preset(1, "door");
        block.Preset[1] = Preset(2, "yard");
        block.Preset[2] = Preset(1, "door again"); // same number: replaced in place
        m_store->SetPresets("5:0", block);
        QVERIFY(m_store->GetPresets("5:0", out));
        // Three records with numbers 1, 2 and 1 give two entries. The second record for number 1
        // overwrites the first in its slot, so number 2 stays at index 1.
        QCOMPARE(out.Count, 2u);
        QCOMPARE(QByteArray(out.Preset[0].Name), QByteArray("door again"));
        QCOMPARE(out.Preset[1].PresetNo, uint8_t(2));

        // A look-up hands out a copy: changing it leaves the cache alone.
        PtzPresetInfo found;
        QVERIFY(m_store->FindPreset("5:0", 2, found));
        std::strcpy(found.Name, "changed");
        PtzPresetInfo again;
        QVERIFY(m_store->FindPreset("5:0", 2, again));
        QCOMPARE(QByteArray(again.Name), QByteArray("yard"));
        QVERIFY(!m_store->FindPreset("5:0", 9, again));

        // The name is left empty on purpose: the in-place update takes over the two values and
        // must keep the stored name "yard".
        PtzPresetInfo values = Preset(2);
        values.Value1 = 7;
        values.Value2 = 8;
        QCOMPARE(m_store->UpdatePresetInPlace("5:0", values), 0);
        m_store->FindPreset("5:0", 2, again);
        QCOMPARE(again.Value1, uint8_t(7));
        QCOMPARE(QByteArray(again.Name), QByteArray("yard"));

        // The stored entry is named "door again" and this argument has no name, so removal goes by
        // number alone. The second call finds nothing and returns -1.
        QCOMPARE(m_store->RemovePreset("5:0", Preset(1)), 0);
        QCOMPARE(m_store->RemovePreset("5:0", Preset(1)), -1);
        m_store->GetPresets("5:0", out);
        QCOMPARE(out.Count, 1u);
    }

    void presetCap()
    {
        PtzPresetListBlock block;
        std::memset(&block, 0, sizeof(block));
        block.Count = 100000; // a count beyond the block is cut to what it holds
        for (int i = 0; i < MAX_PTZ_PRESETS; ++i)
            block.Preset[i] = Preset(i);
        m_store->SetPresets("6:0", block);
        PtzPresetListBlock out;
        QVERIFY(m_store->GetPresets("6:0", out));
        QCOMPARE(out.Count, uint32_t(MAX_PTZ_PRESETS));
        // All 256 numbers are taken, so another number cannot be added.
        QCOMPARE(m_store->SetPreset("6:0", Preset(5, "replace")), 0);
        // 266 calls are made, and the last ten wrap to numbers 0 to 9. They replace existing
        // entries, so the count stays at 256.
        for (int i = 0; i < MAX_PTZ_PRESETS + 10; ++i)
            m_store->SetPreset("6:1", Preset(i % 256));
        m_store->GetPresets("6:1", out);
        QCOMPARE(out.Count, uint32_t(MAX_PTZ_PRESETS));
    }

    // The list is one flat buffer: a head with the tour count, followed directly by the tour
    // blocks. SetTours gets the byte size as well, so it can check the count against the data
    // present.
    void tours()
    {
        // A list of 2 tours: tour 3 with 3 points, tour 4 with none.
        QByteArray list(int(sizeof(PtzTourListHead) + 2 * sizeof(PtzTourBlock)), '\0');
        PtzTourListHead head{{0, 0, 0, 0}, 2};
        std::memcpy(list.data(), &head, sizeof(head));
        PtzTourBlock t;
        std::memset(&t, 0, sizeof(t));
        t.TourNo = 3;
        t.PointCount = 3;
        t.Point[0] = Preset(1);
        t.Point[1] = Preset(2);
        t.Point[2] = Preset(1);
        std::memcpy(list.data() + sizeof(head), &t, sizeof(t));
        // The block is reused and still holds the three points of tour 3. PointCount 0 must keep
        // them from being read for tour 4.
        t.TourNo = 4;
        t.PointCount = 0;
        std::memcpy(list.data() + sizeof(head) + sizeof(t), &t, sizeof(t));
        m_store->AddTourPoint("7:0", Point(9, 9)); // replaced by SetTours
        QCOMPARE(m_store->SetTours("7:0", list.constData(), size_t(list.size())), 0);
        QVERIFY(m_store->HasTours("7:0"));
        QList<PtzPresetInfo> points;
        QCOMPARE(m_store->GetTourPoints("7:0", 3, points), 3);
        QCOMPARE(m_store->GetTourPoints("7:0", 4, points), 0);
        // Tour 9 was dropped when the list was replaced. An unknown tour returns 0 points, just
        // like the empty tour 4.
        QCOMPARE(m_store->GetTourPoints("7:0", 9, points), 0);

        PtzTourBlock out;
        std::memset(&out, 0, sizeof(out));
        QCOMPARE(m_store->GetTour("7:0", 3, out), 0);
        QCOMPARE(out.PointCount, uint8_t(3));
        QCOMPARE(out.Point[1].PresetNo, uint8_t(2));

        // Index -1 removes only the first point that uses the preset.
        QCOMPARE(m_store->RemoveTourPoint("7:0", Point(3, 1), -1), 0);
        m_store->GetTourPoints("7:0", 3, points);
        QCOMPARE(points.size(), 2);
        QCOMPARE(points[0].PresetNo, uint8_t(2));
        QCOMPARE(points[1].PresetNo, uint8_t(1));
        // An index equal to the number of points removes nothing.
        QCOMPARE(m_store->RemoveTourPoint("7:0", Point(3, 0), 2), -1);
        QCOMPARE(m_store->RemoveTourPoint("7:0", Point(3, 0), 1000), -1);
        // Index 0 holds preset 2 while the argument carries preset 0, so a valid index decides
        // alone. One point with preset 1 is left.
        QCOMPARE(m_store->RemoveTourPoint("7:0", Point(3, 0), 0), 0);
        // Unlike removal with index -1, this goes through the tours of the channel and takes the
        // preset out of them, here the last point of tour 3.
        m_store->RemovePresetFromTours("7:0", Preset(1));
        QCOMPARE(m_store->GetTourPoints("7:0", 3, points), 0);
        QVERIFY(m_store->HasTours("7:0")); // the tour is kept, empty

        m_store->ClearTour("7:0", 3);
        m_store->ClearTours("7:0");
        QVERIFY(!m_store->HasTours("7:0"));
        // A null pointer with size 0 is accepted as an empty list, and the channel then counts as
        // having tours, in the same way as an empty preset list.
        QCOMPARE(m_store->SetTours("7:1", nullptr, 0), 0);
        QVERIFY(m_store->HasTours("7:1"));
    }

    void tourCaps()
    {
        for (int i = 0; i < MAX_TOUR_POINTS; ++i)
            QCOMPARE(m_store->AddTourPoint("8:0", Point(1, i)), 0);
        // A full tour refuses the new point and keeps its existing ones, as the unchanged count
        // below shows.
        QCOMPARE(m_store->AddTourPoint("8:0", Point(1, 99)), -1);
        QList<PtzPresetInfo> points;
        QCOMPARE(m_store->GetTourPoints("8:0", 1, points), MAX_TOUR_POINTS);
        // A tour block claiming more points than it holds, and a list
        // claiming more tours than its size: only what is there is read.
        QByteArray list(int(sizeof(PtzTourListHead) + sizeof(PtzTourBlock)), '\0');
        PtzTourListHead head{{0, 0, 0, 0}, 1000};
        std::memcpy(list.data(), &head, sizeof(head));
        PtzTourBlock t;
        std::memset(&t, 0, sizeof(t));
        t.TourNo = 2;
        // Both counts are too large on purpose. The buffer ends after one block, so reading by the
        // claimed 1000 tours or 200 points would run past the data.
        t.PointCount = 200;
        std::memcpy(list.data() + sizeof(head), &t, sizeof(t));
        m_store->SetTours("8:1", list.constData(), size_t(list.size()));
        QCOMPARE(m_store->GetTourPoints("8:1", 2, points), MAX_TOUR_POINTS);
    }

    // A channel without a saved state returns -1. The value is read back into a second record, so
    // it has to come from the store and not from the variable that was saved.
    void toggles()
    {
        PtzToggleState s;
        QCOMPARE(m_store->GetPtzToggleState("1:0", s), -1);
        s.Word[2] = 5;
        QCOMPARE(m_store->SetPtzToggleState("1:0", s), 0);
        PtzToggleState out;
        QCOMPARE(m_store->GetPtzToggleState("1:0", out), 0);
        QCOMPARE(out.Word[2], 5);
    }

    // With equal port and MAC the maker decides what happens to a repeated address. Makers 1 and 3
    // are refused when another maker already has it. For the same maker, 0 and 1 keep the first
    // record, while 3 and 5 take the newer one.
    void searchResults()
    {
        QCOMPARE(Names(m_store, 1), QList<QByteArray>());
        m_store->AddSearchResult(Found(5, "10.0.0.1", "five"));
        m_store->AddSearchResult(Found(1, "10.0.0.1", "one-dup"));  // another maker has it
        m_store->AddSearchResult(Found(1, "10.0.0.2", "one"));
        m_store->AddSearchResult(Found(1, "10.0.0.2", "one-again")); // maker 1 has it
        m_store->AddSearchResult(Found(3, "10.0.0.3", "three"));
        m_store->AddSearchResult(Found(3, "10.0.0.3", "three-new")); // replaces
        m_store->AddSearchResult(Found(11, "10.0.0.4", "eleven"));
        m_store->AddSearchResult(Found(3, "10.0.0.4", "three-dup"));  // maker 11 has it
        m_store->AddSearchResult(Found(0, "10.0.0.5", "zero"));
        m_store->AddSearchResult(Found(0, "10.0.0.5", "zero-again")); // never replaces
        m_store->AddSearchResult(Found(5, "10.0.0.1", "five-new"));   // replaces
        QCOMPARE(Names(m_store, 1), QList<QByteArray>{"one"});
        QCOMPARE(Names(m_store, 3), QList<QByteArray>{"three-new"});
        QCOMPARE(Names(m_store, 0), QList<QByteArray>{"zero"});
        QCOMPARE(Names(m_store, 5), QList<QByteArray>{"five-new"});
        QCOMPARE(Names(m_store, 11), QList<QByteArray>{"eleven"});
        SearchResultRecord r;
        // The walks above have run to their end, so Next without a new First returns -1.
        QCOMPARE(m_store->NextSearchResult(r, 5), -1);

        // The record is both query and result: its address selects the entry and the rest is
        // filled in. Its maker is 0 but the entry found belongs to maker 3, so the maker plays no
        // part.
        SearchResultRecord byIp = Found(0, "10.0.0.3");
        QCOMPARE(m_store->GetSearchResultByIp(byIp), 0);
        QCOMPARE(QByteArray(byIp.name), QByteArray("three-new"));
        SearchResultRecord none = Found(0, "10.9.9.9");
        QCOMPARE(m_store->GetSearchResultByIp(none), -1);

        m_store->ClearSearchResults();
        QCOMPARE(Names(m_store, 1), QList<QByteArray>());
    }

    // A found device is its address, port and MAC: devices that answer at
    // one address are results of their own, of any maker; the same device
    // found again is one result.
    void searchResultsPerDevice()
    {
        auto found = [](int maker, int port, const char* mac, const char* name) {
            SearchResultRecord r = Found(maker, "192.168.1.10", name);
            r.port = port;
            std::strcpy(r.mac, mac);
            return r;
        };
        // These makers treat repeats differently, so the test shows that telling devices apart
        // works the same under each rule. Clearing first keeps the previous maker's records from
        // counting as duplicates.
        for (int maker : {0, 1, 5}) {
            m_store->ClearSearchResults();
            m_store->AddSearchResult(found(maker, 34567, "00:AA:00:00:00:01", "first"));
            m_store->AddSearchResult(found(maker, 34568, "00:AA:00:00:00:02", "second"));
            // Address and port equal those of "first", and only the MAC differs, which is enough
            // for a result of its own.
            m_store->AddSearchResult(found(maker, 34567, "00:AA:00:00:00:03", "third"));
            // This is the second device again with its MAC in lower case, so the comparison must
            // ignore case or there would be four results.
            m_store->AddSearchResult(found(maker, 34568, "00:aa:00:00:00:02", "second again"));
            const QList<QByteArray> names = Names(m_store, maker);
            QCOMPARE(names.size(), 3);
            QCOMPARE(names[0], QByteArray("first"));
            QCOMPARE(names[2], QByteArray("third"));
            // Some makers keep the old record and others take the new one, so only the common
            // start of the name is checked. Either way the device keeps its place in the middle.
            QVERIFY(names[1].startsWith("second"));
        }
    }

    void fillAndUpdateFromSearch()
    {
        SearchResultRecord f = Found(4, "192.168.1.64", "cam");
        std::strcpy(f.user, "admin");
        std::strcpy(f.password, "factory");
        std::strcpy(f.mac, "AA:BB");
        f.port = 8000;
        f.deviceKind = 2;
        m_store->AddSearchResult(f);
        DEVICE_INFO d;
        DEVICE_INFO::SetText(d.Adress, "192.168.1.6");
        QCOMPARE(m_store->FillFromSearchResult(d), -1); // a prefix is not the address
        DEVICE_INFO::SetText(d.Adress, "192.168.1.64");
        // A match copies the found name, login data and port into the device, and deviceKind and
        // the maker become DevType and DevFac.
        QCOMPARE(m_store->FillFromSearchResult(d), 0);
        QCOMPARE(QByteArray(d.DevName), QByteArray("cam"));
        QCOMPARE(QByteArray(d.PassWord), QByteArray("factory"));
        QCOMPARE(d.Port, 8000);
        QCOMPARE(d.DevType, 2);
        QCOMPARE(d.DevFac, 4);

        VG_NET_CONFIGURE net;
        std::memset(&net, 0, sizeof(net));
        // The 11 bytes are the characters alone, without a terminator. The bytes after them are
        // still zero from the memset.
        std::memcpy(net.IP, "10.20.30.40", 11);
        net.TCPPort = 34567;
        QCOMPARE(m_store->UpdateSearchResultAddress("192.168.1.64", net), 0);
        QCOMPARE(m_store->UpdateSearchResultAddress("192.168.1.64", net), -1);
        SearchResultRecord r = Found(0, "10.20.30.40");
        QCOMPARE(m_store->GetSearchResultByIp(r), 0);
        QCOMPARE(r.port, 34567);
        QCOMPARE(r.net.TCPPort, 34567);
        uint8_t ip4[4];
        // HostIP holds the address in network byte order, first number in the first byte. Looking
        // at single bytes keeps the check independent of the machine's own byte order.
        std::memcpy(ip4, &r.net.HostIP, 4);
        QCOMPARE(ip4[0], uint8_t(10));
        QCOMPARE(ip4[3], uint8_t(40));

        VG_CONFIG_NET_COMMON common;
        std::memset(&common, 0, sizeof(common));
        const uint8_t ip[4] = {172, 16, 0, 9};
        std::memcpy(&common.HostIP, ip, 4);
        common.HttpPort = 81;
        QCOMPARE(m_store->UpdateSearchResultNetwork("10.20.30.40", common), 0);
        r = Found(0, "172.16.0.9");
        QCOMPARE(m_store->GetSearchResultByIp(r), 0);
        QCOMPARE(r.net.HttpPort, 81);
        QCOMPARE(m_store->UpdateSearchResultNetwork("10.20.30.40", common), -1);
    }

    void makersScreensExtras()
    {
        DeviceFactoryInfo info;
        QCOMPARE(info.Valid, 1);
        QCOMPARE(m_store->FirstDeviceFactory(info), -1);
        info.Maker = 3;
        std::strcpy(info.Info, "Three");
        m_store->SetDeviceFactory(3, info);
        info.Maker = 1;
        // Maker 3 was stored before maker 1, yet the walk below returns 1 and then 3, so it is
        // ordered by maker number.
        m_store->SetDeviceFactory(1, info);
        DeviceFactoryInfo out;
        QCOMPARE(m_store->FirstDeviceFactory(out), 0);
        QCOMPARE(out.Maker, 1);
        QCOMPARE(m_store->NextDeviceFactory(out), 0);
        QCOMPARE(out.Maker, 3);
        QCOMPARE(m_store->NextDeviceFactory(out), -1);
        QCOMPARE(m_store->GetDeviceFactory(2, out), -1);

        m_store->SetDecoderScreenMode(9, 16);
        // The mode is stored but reads as 0 until the device is online. It is not lost: once the
        // state changes, the same call returns 16.
        QCOMPARE(m_store->GetDecoderScreenMode(9), 0); // not online
        m_store->SetDeviceState(9, DEVICE_STATE_ONLINE);
        QCOMPARE(m_store->GetDecoderScreenMode(9), 16);
        QCOMPARE(m_store->GetDecoderScreenMode(8), 0);

        ChannelExtra extra;
        QCOMPARE(m_store->GetChannelExtra(1, 0, extra), -1);
        extra.Data[275] = 9;
        m_store->SetChannelExtra(1, 0, extra);
        ChannelExtra back;
        QCOMPARE(m_store->GetChannelExtra(1, 0, back), 0);
        QCOMPARE(back.Data[275], uint8_t(9));
    }

    // Pages and the configuration thread use the same keys at once; every
    // look-up hands out a copy (run under the thread sanitizer too).
    void concurrentPresetsAndScreens()
    {
        std::atomic<bool> go{false};
        std::atomic<int> ready{0}; // all threads run before any starts its work
        // A failed QVERIFY inside a worker would only return from its lambda, so the workers count
        // mismatches here and the main thread checks the total after joining.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                m_store->SetPreset("1:0", Preset(i % 300, "x"));
                m_store->RemovePreset("1:0", Preset((i + 7) % 300));
                m_store->AddTourPoint("1:0", Point(1, i % 100));
                // Only this thread changes the tour, and it removes a point after each one it
                // adds. The tour therefore never fills up, and the reader sees it with one point
                // or none.
                m_store->RemoveTourPoint("1:0", Point(1, 0), 0);
                m_store->SetDecoderScreenMode(1, i);
            }
        });
        threads.emplace_back([&] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            // Without the online state the mode lookup would return 0 and not the value the other
            // thread keeps changing.
            m_store->SetDeviceState(1, DEVICE_STATE_ONLINE);
            for (int i = 0; i < 2000; ++i) {
                PtzPresetInfo p;
                // Stored numbers end at 255, so a lookup for 256 to 299 must find nothing. A hit
                // there, or a record with another number, counts as wrong.
                if (m_store->FindPreset("1:0", i % 300, p) && int(p.PresetNo) != i % 300)
                    ++wrong;
                QList<PtzPresetInfo> points;
                m_store->GetTourPoints("1:0", 1, points);
                PtzPresetListBlock block;
                m_store->GetPresets("1:0", block);
                m_store->GetDecoderScreenMode(1);
            }
        });
        while (ready < int(threads.size()))
            std::this_thread::yield();
        // Both workers are spinning by now, so their loops overlap from the start and one cannot
        // finish before the other begins.
        go = true;
        for (auto& th : threads)
            th.join();
        QCOMPARE(wrong.load(), 0);
        PtzPresetListBlock block;
        // In the last round i is 1999: preset 199 is set and 206 is removed. Preset 199 is
        // therefore left, and the channel still has an entry to read.
        QVERIFY(m_store->GetPresets("1:0", block));
        QVERIFY(block.Count <= uint32_t(MAX_PTZ_PRESETS));
    }
};

// This main function sets up a QCoreApplication, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCaches)
#include "tst_caches.moc"
