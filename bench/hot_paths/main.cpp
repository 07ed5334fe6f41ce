// Figures of the data store's hot small functions: sealing and unsealing a
// secret with the kept key schedule against building the schedule per call
// (the reference), translation lookups, and window-record lookups.
#include "core/BlowFish.h"
#include "core/InitLanguage.h"
#include "core/KeyFile.h"
#include "core/PasswordCipher.h"
#include "core/PlayWndInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median nanoseconds per operation over `runs` runs of `iterations` calls.
double MedianNs(int runs, int iterations, const std::function<void()>& op)
{
    std::vector<double> perOp;
    for (int r = 0; r < runs; ++r) {
        // The clock is read once around the whole batch, so its own cost is spread over all
        // iterations. The call through std::function is part of each figure, the references
        // included.
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            op();
        const auto t1 = std::chrono::steady_clock::now();
        perOp.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations);
    }
    std::sort(perOp.begin(), perOp.end());
    // Needs at least one run; with the 7 used here it picks index 3 of the sorted values.
    return perOp[perOp.size() / 2];
}

// Each timed operation adds something from its result here. Being volatile, the variable must
// really be written, so the compiler cannot drop the results as unused.
volatile int g_sink = 0;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 7;

    // Cipher: kept schedule vs. a schedule per call.
    const QString secret = QStringLiteral("device-password-1");
    const double seal = MedianNs(runs, 2000, [&] { g_sink += SealSecret(secret).size(); });
    // Sealed once outside the timing, so the next figure holds unsealing alone.
    const QString sealed = SealSecret(secret);
    const double unseal = MedianNs(runs, 2000, [&] { g_sink += UnsealSecret(sealed).size(); });
    const QByteArray key = PasswordCipherKey();
    // The key is fetched beforehand, so each call pays for building the schedule and encrypting
    // the block, nothing else. The block is 24 bytes, three whole Blowfish blocks of 8, the number
    // a 17-byte secret needs.
    const double reference = MedianNs(runs, 2000, [&] {
        CBlowFish bf(reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
        unsigned char block[24] = {'d', 'e', 'v'};
        bf.Encrypt(block, sizeof block);
        g_sink += block[0];
    });
    std::printf("SealSecret           %10.0f ns/op\n", seal);
    std::printf("UnsealSecret         %10.0f ns/op\n", unseal);
    std::printf("schedule per call    %10.0f ns/op (reference)\n", reference);
    // Below 1, sealing a secret costs less than building a schedule and encrypting with it.
    std::printf("ratio seal/reference %10.3f\n", seal / reference);

    // Translation lookups in a 2000-entry language file.
    QTemporaryDir dir;
    // Init is given the bin folder, while the language file goes into the Language folder beside
    // it, so both must exist under the same parent.
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    QDir(dir.path()).mkpath(QStringLiteral("Language"));
    QFile f(dir.path() + QStringLiteral("/Language/English.ini"));
    f.open(QIODevice::WriteOnly);
    f.write("[Info]\nLanguage=English\n[String]\n");
    // arg replaces both %1 marks, giving lines such as "Tip.Key number 7=Text 7".
    for (int i = 0; i < 2000; ++i)
        f.write(QStringLiteral("Tip.Key number %1=Text %1\n").arg(i).toUtf8());
    // Closing flushes the entries before the service and the raw reader below open the file.
    f.close();
    CInitLanguage service;
    service.Init(dir.path() + QStringLiteral("/bin"));
    service.SetLanguage(QStringLiteral("English"));
    const QString hit = QStringLiteral("Tip.Key number 1234");
    const QString miss = QStringLiteral("Tip.Not there");
    const double lookupHit = MedianNs(runs, 100000, [&] { g_sink += service.GetString(hit).size(); });
    const double lookupMiss = MedianNs(runs, 100000, [&] { g_sink += service.GetString(miss).size(); });
    const CKeyFile raw(dir.path() + QStringLiteral("/Language/English.ini"));
    // The raw reader takes the section as part of the name, so this is the same entry as hit, and
    // the ratio compares two ways to one text.
    const QString name = QStringLiteral("String/Tip.Key number 1234");
    const double rawLookup = MedianNs(runs, 100000, [&] { g_sink += raw.Get(name).size(); });
    std::printf("GetString hit        %10.0f ns/op\n", lookupHit);
    std::printf("GetString miss       %10.0f ns/op\n", lookupMiss);
    std::printf("CKeyFile::Get        %10.0f ns/op (reference)\n", rawLookup);
    std::printf("ratio hit/reference  %10.3f\n", lookupHit / rawLookup);

    // Window lookups: the live search over 64 locked records.
    CPlayWndTable table;
    // Only the record at index 63, the last of 64, gets device 5 and channel 3. Filling an earlier
    // record with the same pair would make the search shorter and the figure no longer the worst
    // case.
    table.PreviewWindow(63)->Modify([](PlayWndState& s) { s.nDevId = 5; s.nChannel = 3; s.nState = 1; });
    const double find = MedianNs(runs, 20000, [&] { g_sink += table.FindPreviewWindow(5, 3) ? 1 : 0; });
    std::printf("FindPreviewWindow    %10.0f ns/op (worst case: last window)\n", find);
    return 0;
}
