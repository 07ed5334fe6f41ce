// The G.711 encoders: the listed cases, the tables' ends, and every one of
// the 65,536 samples against a reference written from the standard's segment
// rule (segment ends searched in turn), for the single-sample calls and the
// buffer calls alike.
#include <QtTest>

#include <cstdint>
#include <vector>

#include "media/G711.h"

namespace {

// |s| as the encoders count it: -32768 as 32767.
unsigned Magnitude(int s)
{
    // With 32768 the A-law scale would reach 4096, one past the last segment end 0xFFF, and the
    // search would run out of segments.
    return s >= 0 ? unsigned(s) : s == -32768 ? 32767u : unsigned(-s);
}

uint8_t ReferenceALaw(int s)
{
    static const unsigned segEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    const unsigned v = Magnitude(s) >> 3;   // 13-bit scale
    unsigned seg = 0;
    // Stops at the first segment whose end is not below the value; a value equal to an end still
    // belongs to that segment.
    while (seg < 8 && v > segEnd[seg])
        ++seg;
    // Segments 0 and 1 have the same step, hence the shift by 1 for both. Sample 1000 gives v =
    // 125, segment 2 and low bits 15, so 0x2F, which leaves as 0xFA.
    const unsigned aval = (seg << 4) | ((seg < 2 ? v >> 1 : v >> seg) & 0x0F);
    // Both masks invert every second bit; 0xD5 also sets the top bit, which marks samples from 0
    // up.
    return uint8_t(aval ^ (s >= 0 ? 0xD5 : 0x55));
}

uint8_t ReferenceMuLaw(int s)
{
    static const unsigned segEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
    unsigned m = Magnitude(s);
    // 32635 plus the bias 0x84 is 32767, the end of the last segment, so a larger magnitude would
    // fall outside.
    if (m > 32635)
        m = 32635;
    m += 0x84;
    unsigned seg = 0;
    while (seg < 8 && m > segEnd[seg])
        ++seg;
    // Sample 4 becomes 136 with the bias: segment 0, 136 >> 3 = 17, low bits 1, and inverted 0xFE.
    const unsigned uval = (seg << 4) | ((m >> (seg + 3)) & 0x0F);
    return uint8_t(uval ^ (s >= 0 ? 0xFF : 0x7F));
}

QByteArray LittleEndian(const std::vector<int16_t>& samples)
{
    QByteArray b;
    for (int16_t s : samples) {
        // The cast to unsigned keeps the sign out of the shift: -2 is stored as FE FF.
        b.append(char(uint16_t(s) & 0xFF));
        b.append(char(uint16_t(s) >> 8));
    }
    return b;
}

} // namespace

class TestG711 : public QObject
{
    Q_OBJECT
private slots:
    void singleSamples_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("alaw");
        QTest::addColumn<int>("mulaw");
        QTest::newRow("0") << 0 << 0xD5 << 0xFF;
        QTest::newRow("-1") << -1 << 0x55 << 0x7F;
        QTest::newRow("3") << 3 << 0xD5 << 0xFF;
        QTest::newRow("-3") << -3 << 0x55 << 0x7F;
        QTest::newRow("4") << 4 << 0xD5 << 0xFE;
        QTest::newRow("32767") << 32767 << 0xAA << 0x80;
        QTest::newRow("-32768") << -32768 << 0x2A << 0x00;
    }
    void singleSamples()
    {
        QFETCH(int, sample);
        QFETCH(int, alaw);
        QFETCH(int, mulaw);
        QCOMPARE(int(EncodeALaw(int16_t(sample))), alaw);
        QCOMPARE(int(EncodeMuLaw(int16_t(sample))), mulaw);
    }

    void mulawSmallMagnitudes()
    {
        // With the bias these are 132 to 135, which all give 16 when shifted by 3, so the low bits
        // are 0 and only the sign tells the two loops apart.
        for (int s = 0; s <= 3; ++s)
            QCOMPARE(int(EncodeMuLaw(int16_t(s))), 0xFF);
        for (int s = -3; s <= -1; ++s)
            QCOMPARE(int(EncodeMuLaw(int16_t(s))), 0x7F);
    }

    void tableEnds()
    {
        const uint8_t* a = G711ALawTable();
        const QByteArray aBegin(reinterpret_cast<const char*>(a), 8);
        // These are 0xD5 combined by exclusive or with 0 to 7, the first eight steps for positive
        // samples.
        QCOMPARE(aBegin, QByteArray::fromHex("D5D4D7D6D1D0D3D2"));
        QCOMPARE(int(a[G711_ALAW_TABLE_SIZE - 1]), 0xAA);
        const uint8_t* u = G711MuLawTable();
        // The table starts at 0xFE, the code of sample 4, not at the 0xFF of silence.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(u), 4), QByteArray::fromHex("FEFDFCFB"));
        QCOMPARE(int(u[G711_MULAW_TABLE_SIZE - 1]), 0x80);
    }

    // Every 16-bit sample, one at a time and through the buffer calls.
    void everySampleAgainstTheSegmentRule()
    {
        std::vector<int16_t> all;
        all.reserve(65536);
        // The counter is an int, as a 16-bit one could not pass 32767 to end the loop.
        for (int s = -32768; s <= 32767; ++s)
            all.push_back(int16_t(s));
        const QByteArray input = LittleEndian(all);
        std::vector<unsigned char> a(all.size()), u(all.size());
        int aCount = -1, uCount = -1;
        // The length goes in as bytes, 131072 here, and the count comes back in samples.
        QCOMPARE(EncodeALawBuffer(input.constData(), a.data(), input.size(), &aCount), 1);
        QCOMPARE(EncodeMuLawBuffer(input.constData(), u.data(), input.size(), &uCount), 1);
        QCOMPARE(aCount, 65536);
        QCOMPARE(uCount, 65536);
        int wrong = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const int s = all[i];
            const uint8_t ra = ReferenceALaw(s), ru = ReferenceMuLaw(s);
            if (EncodeALaw(int16_t(s)) != ra || a[i] != ra || EncodeMuLaw(int16_t(s)) != ru || u[i] != ru) {
                // Only the first five differences are printed, but all are counted.
                if (++wrong <= 5)
                    qWarning("sample %d: A-law %02x/%02x (reference %02x), mu-law %02x/%02x (reference %02x)", s,
                             EncodeALaw(int16_t(s)), a[i], ra, EncodeMuLaw(int16_t(s)), u[i], ru);
            }
        }
        QCOMPARE(wrong, 0);
    }

    void oddBufferLength()
    {
        const QByteArray input(961, '\0');
        // One place more than the 480 whole samples, filled with a mark that shows a write too
        // far.
        std::vector<unsigned char> out(481, 0xEE);
        int count = -1;
        QCOMPARE(EncodeALawBuffer(input.constData(), out.data(), input.size(), &count), 1);
        QCOMPARE(count, 480);
        QCOMPARE(int(out[479]), 0xD5);
        QCOMPARE(int(out[480]), 0xEE);   // nothing written past the samples
        count = -1;
        // A single byte holds no sample: the call still succeeds and reports 0.
        QCOMPARE(EncodeMuLawBuffer(input.constData(), out.data(), 1, &count), 1);
        QCOMPARE(count, 0);
    }
};

QTEST_GUILESS_MAIN(TestG711)
#include "tst_g711.moc"
