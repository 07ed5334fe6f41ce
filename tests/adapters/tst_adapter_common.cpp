// The adapter interface's layouts, the stream framing, the skeleton's helpers
// and a plug-in built on the skeleton alone.

#include <QtTest>
#include <QLibrary>

#include "adapters/common/AdapterHelpers.h"
#include "adapters/common/AdapterInterface.h"
#include "platform/MyThread.h"
#include "standins/player/StreamFrameHeader.h"
#include "adapters/common/StreamTable.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace adapterhelp;

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table, and the
// slot without that ending runs once for each of its rows.
class TestAdapterCommon : public QObject
{
    Q_OBJECT

private slots:
    // These records pass between the program and the plug-ins as plain memory, so both sides must
    // agree on sizes and offsets. An offset row catches a field that moved while the total size
    // stayed the same.
    void recordLayouts_data()
    {
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("expected");
        QTest::newRow("DeviceInfoRecord") << int(sizeof(DeviceInfoRecord)) << 40;
        // Offset 36 in a record of 40 bytes leaves four bytes from this field to the end.
        QTest::newRow("DeviceInfoRecord.furtherValue") << int(offsetof(DeviceInfoRecord, furtherValue)) << 36;
        QTest::newRow("RecordQuery") << int(sizeof(RecordQuery)) << 296;
        QTest::newRow("RecordQuery.maxEntries") << int(offsetof(RecordQuery, maxEntries)) << 32;
        QTest::newRow("RecordFileInfo") << int(sizeof(RecordFileInfo)) << 552;
        QTest::newRow("RecordFileInfo.fileName") << int(offsetof(RecordFileInfo, fileName)) << 20;
        // The row is labelled size, but the field measured is sizeKiB. It starts 256 bytes after
        // fileName (276 - 20).
        QTest::newRow("RecordFileInfo.size") << int(offsetof(RecordFileInfo, sizeKiB)) << 276;
        QTest::newRow("SearchResultRecord") << int(sizeof(SearchResultRecord)) << 420;
        QTest::newRow("SearchResultRecord.net") << int(offsetof(SearchResultRecord, net)) << 276;
        QTest::newRow("VG_CONFIG_NET_COMMON") << int(sizeof(VG_CONFIG_NET_COMMON)) << 144;
        // An odd offset, so even a one-byte change in the fields before Mac shows here, where
        // padding could hide it from the total.
        QTest::newRow("VG_CONFIG_NET_COMMON.Mac") << int(offsetof(VG_CONFIG_NET_COMMON, Mac)) << 109;
        QTest::newRow("PtzParam") << int(sizeof(PtzParam)) << 24;
        QTest::newRow("PtzParam.stop") << int(offsetof(PtzParam, stop)) << 20;
        QTest::newRow("TalkAudioFormatList") << int(sizeof(TalkAudioFormatList)) << 1092;
        QTest::newRow("DateTimeA") << int(sizeof(DateTimeA)) << 24;
        QTest::newRow("DateTimeB") << int(sizeof(DateTimeB)) << 32;
        // The same 16 bytes that the key frame tests below use as their buffer.
        QTest::newRow("KeyFrameHeader") << int(sizeof(streamframe::KeyFrameHeader)) << 16;
    }
    void recordLayouts()
    {
        QFETCH(int, actual);
        QFETCH(int, expected);
        QCOMPARE(actual, expected);
    }

    void keyFrameOf2592x1944()
    {
        uint8_t h[16];
        const uint32_t t = streamframe::packTime({2017, 7, 14, 9, 16, 9});
        streamframe::writeKeyHeader(h, 2592, 1944, 25, t, 123456);
        // Sizes are stored in units of eight pixels. 2592 / 8 is 324, which does not fit a byte:
        // 68 goes into byte 6 and the remaining 256 becomes the 0x10 in byte 4, beside codec 2.
        // 1944 / 8 is 243 and fits byte 7. Byte 5 is the frame rate.
        const uint8_t expect[8] = {0, 0, 1, 0xFD, 0x12, 25, 68, 243};
        QCOMPARE(QByteArray(reinterpret_cast<char*>(h), 8), QByteArray(reinterpret_cast<const char*>(expect), 8));
        // Parsing the header back covers the time and the payload length, which the comparison of
        // the first eight bytes leaves out.
        streamframe::HeaderInfo info;
        QVERIFY(streamframe::parseHeader(h, sizeof h, info));
        QCOMPARE(int(info.kind), int(streamframe::FRAME_KEY));
        QCOMPARE(info.width, 2592);
        QCOMPARE(info.height, 1944);
        QCOMPARE(info.frameRate, 25);
        QCOMPARE(info.codec, 2);
        QCOMPARE(info.payloadLength, 123456u);
        QCOMPARE(info.packedTime, t);
        QVERIFY(!streamframe::parseHeader(h, 15, info));  // truncated
    }

    void packedTime()
    {
        // The fields fill 32 bits: six for the year counted from 2000, four for the month, five
        // each for day and hour, six each for minute and second. Six bits of year reach 2063.
        const uint32_t expect = (17u << 26) | (7u << 22) | (14u << 17) | (9u << 12) | (16u << 6) | 9u;
        const uint32_t t = streamframe::packTime({2017, 7, 14, 9, 16, 9});
        QCOMPARE(t, expect);
        uint8_t h[16];
        streamframe::writeKeyHeader(h, 704, 576, 25, t, 0);
        // Here the lowest byte is 9 and the highest 69, so a reversed byte order would fail.
        QCOMPARE(int(h[8]), int(expect & 0xFF));   // least significant byte first
        QCOMPARE(int(h[11]), int(expect >> 24));
        // Reads the time from the header's bytes, not from t, so the check covers writing as well
        // as unpacking.
        const streamframe::PackedTime back = streamframe::unpackTime(streamframe::readLe32(h + 8));
        QCOMPARE(back.year, 2017);
        QCOMPARE(back.month, 7);
        QCOMPARE(back.day, 14);
        QCOMPARE(back.hour, 9);
        QCOMPARE(back.minute, 16);
        QCOMPARE(back.second, 9);
        QCOMPARE(int(h[4]), 2);  // below 2048: no size bits
    }

    void audioAndVideoHeaders()
    {
        uint8_t a[8];
        streamframe::writeAudioHeader(a, streamframe::AUDIO_CODEC_G711A, 2, 480);
        // 480 is 0x01E0, stored low byte first in the last two bytes. The codec and the 2 stand
        // unchanged in bytes 4 and 5.
        const uint8_t expect[8] = {0, 0, 1, 0xF0, 0x0E, 0x02, 0xE0, 0x01};
        QVERIFY(std::memcmp(a, expect, 8) == 0);
        streamframe::HeaderInfo info;
        QVERIFY(streamframe::parseHeader(a, 8, info));
        QCOMPARE(info.payloadLength, 480u);
        uint8_t v[8];
        // Four different bytes, so any swap in writing or reading the length would show.
        streamframe::writeVideoHeader(v, 0x01020304);
        QVERIFY(streamframe::parseHeader(v, 8, info));
        QCOMPARE(info.payloadLength, 0x01020304u);
        // The 0, 0, 1 prefix is right but the fourth byte names no known frame kind, so the prefix
        // alone must not be enough.
        const uint8_t junk[8] = {0, 0, 1, 0xFE, 0, 0, 0, 0};
        QVERIFY(!streamframe::parseHeader(junk, 8, info));
    }

    void ipv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("192.168.1.10") << "192.168.1.10" << true << QByteArray("\xC0\xA8\x01\x0A", 4);
        // The length is given because the address contains zero bytes, at which a plain literal
        // would end.
        QTest::newRow("10.0.0.1") << "10.0.0.1" << true << QByteArray("\x0A\x00\x00\x01", 4);
        QTest::newRow("255.255.255.255") << "255.255.255.255" << true << QByteArray(4, '\xFF');
        // Text that is not four dotted parts is taken, but yields address zero. A true result
        // therefore does not promise a usable address.
        QTest::newRow("host name") << "cameras" << true << QByteArray(4, '\0');
        QTest::newRow("two dots") << "1.2.3" << true << QByteArray(4, '\0');
        // A part above 255 is refused, not wrapped (999 would be 231) or cut
        // to its first three digits (1921 would be 192).
        QTest::newRow("999 refused") << "999.1.1.1" << false << QByteArray();
        QTest::newRow("256 in the last part refused") << "10.0.0.256" << false << QByteArray();
        QTest::newRow("four digits refused") << "1921.1.1.1" << false << QByteArray();
        // Parts are read as decimal despite the leading zero: 010 gives 10, where an octal reading
        // would give 8.
        QTest::newRow("leading zeros") << "010.001.000.009" << true << QByteArray("\x0A\x01\x00\x09", 4);
    }
    void ipv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QByteArray, bytes);
        // A recognisable pattern, so the last check can tell that a refused text left the output
        // alone.
        uint32_t a = 0x5A5A5A5A;
        QCOMPARE(Ipv4TextToAddr(text.toLatin1().constData(), &a), taken);
        // The check without an output must agree with the conversion on every row.
        QCOMPARE(Ipv4TextFits(text.toLatin1().constData()), taken);
        if (taken)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&a), 4), bytes);
        else
            QCOMPARE(a, 0x5A5A5A5Au);  // not written
    }

    void localToUtf8_data()
    {
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ascii unchanged") << QByteArray("abc") << QByteArray("abc");
        // GBK D6 D0 is U+4E2D, three bytes in UTF-8.
        QTest::newRow("one CJK character") << QByteArray("\xD6\xD0") << QByteArray("\xE4\xB8\xAD");
        QTest::newRow("mixed") << QByteArray("a\xD6\xD0z") << QByteArray("a\xE4\xB8\xAD" "z");
        // GBK A6 C1 is U+03B1 (alpha): two UTF-8 bytes, not three.
        QTest::newRow("greek takes two bytes") << QByteArray("\xA6\xC1") << QByteArray("\xCE\xB1");
        // A lead byte at the end has no second byte; it is dropped, and the conversion must not
        // take the terminator for its partner.
        QTest::newRow("dangling lead byte") << QByteArray("ab\xD6") << QByteArray("ab");
    }
    void localToUtf8()
    {
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, utf8);
        char out[64];
        const size_t n = LocalToUtf8(local.constData(), out, sizeof out);
        // The returned length leaves out the terminator, which the next check finds at out[n].
        QCOMPARE(QByteArray(out, int(n)), utf8);
        QCOMPARE(out[n], '\0');
    }

    void utf8ToLocal_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("local");
        QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("CJK") << QByteArray("\xE4\xB8\xAD") << QByteArray("\xD6\xD0");
        // The literal is split because b is a hex digit and would otherwise become part of the
        // \x80 escape.
        QTest::newRow("stray continuation skipped") << QByteArray("a\x80" "b") << QByteArray("ab");
        QTest::newRow("bad lead skipped") << QByteArray("\xFF" "x") << QByteArray("x");
        // Two bytes of a three-byte sequence give no output at all, not a replacement character.
        QTest::newRow("cut sequence") << QByteArray("x\xE4\xB8") << QByteArray("x");
    }
    void utf8ToLocal()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, local);
        char out[32];
        // Filled with a non-zero byte, so the zeros checked below must come from the call.
        std::memset(out, 'Z', sizeof out);
        const size_t n = Utf8ToLocal(utf8.constData(), out, sizeof out);
        QCOMPARE(QByteArray(out, int(n)), local);
        QCOMPARE(out[n], '\0');
        // This direction ends its text with two zero bytes, which callers must allow for in the
        // buffer size.
        QCOMPARE(out[n + 1], '\0');
    }

    void smallBuffersAreNeverOverrun()
    {
        char out[4];
        std::memset(out, 'Z', sizeof out);
        // Each character takes three bytes, so four bytes hold one character and the terminator.
        // The second is left out whole, not cut in the middle.
        QCOMPARE(LocalToUtf8("\xD6\xD0\xD6\xD0", out, 4), size_t(3));
        QCOMPARE(out[3], '\0');
        // Two characters and the two closing zeros fill the four bytes.
        QCOMPARE(Utf8ToLocal("abcdef", out, 4), size_t(2));
        char field[8];
        // False reports that the text was cut. The field still ends in a zero: seven digits and
        // the terminator fill its eight bytes.
        QVERIFY(!CopyField(field, sizeof field, "0123456789"));
        QCOMPARE(QByteArray(field), QByteArray("0123456"));
    }

    // This conversion is strict: one bad byte fails the whole text, where Utf8ToLocal skips it.
    // The text column holds the expected result, or the error message when ok is false.
    void utf8ToWide_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("abc") << true << "abc";
        QTest::newRow("CJK") << QByteArray("\xE4\xB8\xAD") << true << QString(QChar(0x4E2D));
        // U+1F600 needs two UTF-16 units, a surrogate pair, so the output is longer than one unit
        // per character.
        QTest::newRow("outside the BMP") << QByteArray("\xF0\x9F\x98\x80") << true << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("bad lead") << QByteArray("a\xFF") << false << "Invalid UTF-8 sequence.";
        // C0 AF would decode to 0x2F, the slash, which has a one-byte form; longer spellings are
        // refused.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false << "Invalid UTF-8 sequence.";
        QTest::newRow("cut") << QByteArray("\xE4\xB8") << false << "Invalid UTF-8 sequence.";
    }
    void utf8ToWide()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        std::u16string out;
        std::string err;
        QCOMPARE(Utf8ToWide(utf8.constData(), out, &err), ok);
        if (ok)
            QCOMPARE(QString::fromUtf16(out.data(), int(out.size())), text);
        else
            QCOMPARE(QString::fromStdString(err), text);
        // A null input fails with a message of its own, apart from the one for malformed text.
        // This runs again with every row.
        QVERIFY(!Utf8ToWide(nullptr, out, &err));
        QCOMPARE(err, std::string("Error in conversion."));
    }

    void wideToLocal()
    {
        QCOMPARE(QByteArray::fromStdString(WideToLocal(u"a\u4E2D")), QByteArray("a\xD6\xD0"));
    }

    void dateTimeRecords()
    {
        // Built in local time, and the records are expected to hold local time too, so the test
        // gives the same result in any time zone.
        const int64_t t = QDateTime(QDate(2017, 7, 14), QTime(9, 16, 9)).toSecsSinceEpoch();
        const DateTimeA a = TimeToRecordA(t);
        QCOMPARE(a.year, 2017);
        QCOMPARE(a.month, 7);
        QCOMPARE(a.day, 14);
        QCOMPARE(a.hour, 9);
        QCOMPARE(a.minute, 16);
        QCOMPARE(a.second, 9);
        QCOMPARE(RecordToTime(a), t);
        const DateTimeB b = TimeToRecordB(t);
        QCOMPARE(b.hour, 9);
        // The fields without a use must be zero, not left over memory, since the record is handed
        // on whole.
        QCOMPARE(b.unused3, 0);
        QCOMPARE(b.unused7, 0);
        QCOMPARE(RecordToTime(b), t);
    }

    void threadWithoutFunctionEndsAtOnce()
    {
        // No function is set before the start. The wait has a bound, so a thread that hangs fails
        // the test instead of stalling the run.
        CMyThread t;
        t.start(QThread::InheritPriority);
        QVERIFY(t.wait(2000));
    }

    // The plug-in throws standard exceptions and, from the record query, a plain int. A handler
    // for std::exception alone would let the int out of the library.
    void exportsCatchWhatTheAdapterThrows()
    {
        QLibrary lib(QStringLiteral(THROWING_ADAPTER_PATH));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
// Builds both the pointer type and the looked-up name from one word, so the two cannot differ.
#define CALL(name) reinterpret_cast<PFN_##name>(lib.resolve(#name))
        QVERIFY(!CALL(Ravn_InitSDK)(1));
        DeviceInfoRecord info{};
        QCOMPARE(CALL(Ravn_LoginDevice)("127.0.0.1", 1, "a", "b", &info, 0), 0);
        RecordQuery q{};
        // The failure value is -1 here, unlike the 0 of the login above.
        QCOMPARE(CALL(Ravn_QueryRecrodFile)(&q, nullptr, nullptr), -1);  // not "started"
        char buf[64];
        QVERIFY(!CALL(Ravn_GetDevConfig)(1, 1, -1, 0, buf, 1000, 0, false));
        // The cleanup throws as well. There is no result to compare; the check is that control
        // comes back.
        CALL(Ravn_UnInitSDK)();
#undef CALL
        lib.unload();
    }

    void streamTableGate()
    {
        // The table works with any record type that has a member called gate.
        struct Rec {
            CCallbackGate gate;
            std::atomic<int> calls{0};
        };
        CStreamTable<Rec> table;
        QVERIFY(table.Insert(7, std::make_shared<Rec>()));
        // A handle already in the table is refused, and the first record stays.
        QVERIFY(!table.Insert(7, std::make_shared<Rec>()));
        QVERIFY(!table.Enter(8));
        // A stop from the thread that is inside the record's callback does not wait for itself.
        auto r = table.Enter(7);
        QVERIFY(r);
        // Take removes the record from the table but shares ownership with r, so a callback still
        // inside it keeps a valid record.
        auto taken = table.Take(7);
        QCOMPARE(taken, r);
        QVERIFY(!table.Enter(7));
        QVERIFY(taken->gate.CloseAndWait(10000));
        QVERIFY(!taken->gate.Enter());  // closed: no callback starts any more
        // Leave works on the record itself, so it can still balance Enter after the handle is gone
        // from the table.
        CStreamTable<Rec>::Leave(r);

        // A stop from another thread waits until the running callback has left.
        QVERIFY(table.Insert(9, std::make_shared<Rec>()));
        // The thread only stores what it saw and the test's own thread checks it, because a
        // failing QVERIFY just returns from the function it stands in.
        std::atomic<bool> inside{false}, left{false}, entered{false};
        std::thread cb([&] {
            // The guard leaves the record when it goes out of scope, which is after left has been
            // set.
            CEnteredRecord<Rec> e(table, 9);
            entered = bool(e);
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            left = true;
        });
        // Without this wait, Take could run before the thread has entered, and there would be no
        // callback to wait for.
        while (!inside)
            std::this_thread::yield();
        QVERIFY(entered.load());
        QVERIFY(table.Take(9)->gate.CloseAndWait(10000));
        // Read straight after the stop returned. A stop that did not wait would come back within
        // the 100 ms sleep and find false.
        QVERIFY(left.load());
        cb.join();
        QCOMPARE(int(table.Size()), 0);
        // The bound: a callback that does not leave keeps the stop from waiting for ever.
        QVERIFY(table.Insert(11, std::make_shared<Rec>()));
        std::atomic<bool> holding{false}, release{false};
        std::thread hold([&] {
            auto e = table.Enter(11);
            holding = e != nullptr;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CStreamTable<Rec>::Leave(e);
        });
        while (!holding)
            std::this_thread::yield();
        // The holder is released only after this line, so the 50 ms must run out and the result
        // must be false. The record outlives the temporary pointer because the holder still has
        // its own.
        QVERIFY(!table.Take(11)->gate.CloseAndWait(50));
        release = true;
        hold.join();
    }

    void skeletonOnlyAdapterFailsEveryExport()
    {
        QLibrary lib(QStringLiteral(SKELETON_ADAPTER_PATH));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        // Names a missing export in the log, where the null pointer alone would not say which one
        // it was.
        auto get = [&](const char* name) {
            QFunctionPointer f = lib.resolve(name);
            if (!f)
                qWarning("missing export %s", name);
            return f;
        };
#define CALL(name) reinterpret_cast<PFN_##name>(get(#name))
        const char* names[] = {"Ravn_InitSDK", "Ravn_UnInitSDK", "Ravn_LoginDevice", "Ravn_Logout",
            "Ravn_StartRealPlay", "Ravn_StopRealPlay", "Ravn_StartTalk", "Ravn_StopTalk",
            "Ravn_SendTalkData", "Ravn_GetDevConfig", "Ravn_SetDevConfig", "Ravn_MakeKeyFrame",
            "Ravn_SendPtzCtrl", "Ravn_QueryRecrodFile", "Ravn_PlaybackByRecordFile",
            "Ravn_DownLoadByRecordFile", "Ravn_PlaybackByTime", "Ravn_PlaybackControl",
            "Ravn_PausePlayback", "Ravn_StopPlayback", "Ravn_StopDownLoad", "Ravn_SeekPlayBack",
            "Ravn_SearchDevice", "Ravn_SetMessageCallback", "Ravn_SynDeviceTime", "Ravn_IoControl",
            "RAVN_InitP2PServerAddress", "RAVN_AudioEnableSend", "RAVN_DownLoadByTime",
            "RAVN_SetConfigOverNet"};
        // Guards the list itself: a name dropped from it would otherwise go unchecked without
        // notice.
        QCOMPARE(int(sizeof names / sizeof names[0]), 30);
        // Looks up every name before the first call, so a missing export ends the test here and
        // not in a call through null.
        for (const char* n : names)
            QVERIFY2(get(n), n);
        QVERIFY(!CALL(Ravn_InitSDK)(7));
        DeviceInfoRecord info{};
        QCOMPARE(CALL(Ravn_LoginDevice)("127.0.0.1", 1, "a", "b", &info, 0), 0);
        QVERIFY(!CALL(Ravn_Logout)(1));
        // Starts at 0, so the non-zero value checked below must have been written by the call.
        int32_t err = 0;
        QCOMPARE(CALL(Ravn_StartRealPlay)(1, 0, 1, 0, nullptr, nullptr, &err), 0);
        QVERIFY(err != 0);
        QVERIFY(!CALL(Ravn_StopRealPlay)(1, 0, 0));
        TalkAudioFormat fmt{};
        QCOMPARE(CALL(Ravn_StartTalk)(1, &fmt, nullptr, nullptr), 0);
        QVERIFY(!CALL(Ravn_StopTalk)(1, 0));
        QCOMPARE(CALL(Ravn_SendTalkData)(1, "x", 1), 0);
        char buf[64];
        QVERIFY(!CALL(Ravn_GetDevConfig)(1, 1, -1, 0, buf, 1000, 0, false));
        QVERIFY(!CALL(Ravn_SetDevConfig)(1, 1, -1, buf, 0, false));
        QVERIFY(!CALL(Ravn_MakeKeyFrame)(1, 0, 1));
        PtzParam p{};
        QVERIFY(!CALL(Ravn_SendPtzCtrl)(1, 0, PTZ_UP, &p, nullptr, 0, 0));
        RecordQuery q{};
        // The query reports failure as -1, while the calls that would start a stream, playback or
        // download give 0.
        QCOMPARE(CALL(Ravn_QueryRecrodFile)(&q, nullptr, nullptr), -1);
        RecordFileInfo f{};
        QCOMPARE(CALL(Ravn_PlaybackByRecordFile)(1, 0, &f, nullptr, nullptr, nullptr), 0);
        // The folder in the path does not exist, so no file could be left behind even if a
        // download began.
        QCOMPARE(CALL(Ravn_DownLoadByRecordFile)(1, 0, &f, "/nonexistent/x", nullptr, nullptr), 0);
        QCOMPARE(CALL(Ravn_PlaybackByTime)(1, 0, 0, 10, nullptr, nullptr, nullptr, 0), 0);
        QVERIFY(!CALL(Ravn_PlaybackControl)(1, 1, 1, 0, 0));
        QVERIFY(!CALL(Ravn_PausePlayback)(1, 0, 0, true));
        QVERIFY(!CALL(Ravn_StopPlayback)(1, 0, 0));
        QVERIFY(!CALL(Ravn_StopDownLoad)(1, 0, 0));
        QVERIFY(!CALL(Ravn_SeekPlayBack)(1, 5, -1, 0, 0));
        int32_t count = 0;
        SearchResultRecord r[2];
        QVERIFY(!CALL(Ravn_SearchDevice)(r, &count, 10));
        QCOMPARE(count, 0);
        QCOMPARE(CALL(Ravn_SetMessageCallback)(0, nullptr, nullptr), 0);
        QVERIFY(!CALL(Ravn_SynDeviceTime)(1));
        QVERIFY(!CALL(Ravn_IoControl)(1, 0, buf, 4));
        QVERIFY(!CALL(RAVN_InitP2PServerAddress)("127.0.0.1", 1, "u", "p", 3));
        QVERIFY(!CALL(RAVN_AudioEnableSend)(1, true));
        QCOMPARE(CALL(RAVN_DownLoadByTime)(1, 0, 0, 10, 0, "/nonexistent/x", 0, nullptr, nullptr, 0), 0);
        VG_CONFIG_NET_COMMON net{};
        // 144 is the size of VG_CONFIG_NET_COMMON that recordLayouts checks.
        QCOMPARE(CALL(RAVN_SetConfigOverNet)(1, -1, &net, 144, 100), 0);
        CALL(Ravn_UnInitSDK)();
        // A call after the release makes a new object.
        QVERIFY(!CALL(Ravn_InitSDK)(7));
        CALL(Ravn_UnInitSDK)();
#undef CALL
        // Only the exports leave the library.
        QVERIFY(!lib.resolve("_ZN12CAdapterBase7InitSDKEi"));
        lib.unload();
    }
};

// Runs the tests with a core application only, so no display is needed. The class is declared in a
// source file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestAdapterCommon)
#include "tst_adapter_common.moc"
