// Calls per second of a player wrapper method (PlayApi_GetVolume on a port
// that is not open: the export itself does almost nothing), with the export
// cache and without it, for an export that exists and for one the library
// lacks; the reference is the same export called through a pointer resolved
// once. Each figure is the median of seven runs.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "device/PlaySdkInterface.h"
#include "device/SdkModule.h"

namespace {

// Each loop stores its result here. Being volatile, the store cannot be optimised away, so the
// calls are not dropped as unused.
volatile int32_t g_sink = 0;

// The body receives the number of calls and loops by itself, so the cost of std::function is paid
// once per measurement and not once per call.
double CallsPerSecond(int calls, const std::function<void(int)>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body(calls);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return calls / seconds;
}

// Runs a tenth of the calls unmeasured first, then sorts the rates of the measured runs. With an
// odd number of runs the middle element is the true median.
double Median(int runs, int calls, const std::function<void(int)>& body)
{
    std::vector<double> v;
    body(calls / 10);   // warm-up
    for (int i = 0; i < runs; ++i)
        v.push_back(CallsPerSecond(calls, body));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns null after printing the loader's message, and the caller has to test for it.
std::unique_ptr<CSdkModule> Load(const QString& path)
{
    QString error;
    std::unique_ptr<CSdkModule> m =
        CSdkModule::Load(path, QFileInfo(path).absolutePath(), QDir::currentPath(), &error);
    if (!m)
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString sdk = QStringLiteral(VANTOR_DIST_DIR "/bin/SDK");
    std::unique_ptr<CSdkModule> player = Load(sdk + "/PlaySDK/libPlaySDK.so");
    std::unique_ptr<CSdkModule> adapter = Load(sdk + "/RavnSDK/libRavnSDK.so");
    if (!player || !adapter)
        return 1;
    // The wrappers get raw pointers while the unique_ptrs keep ownership. Declared later, the
    // wrappers are destroyed before the modules.
    CPlaySdkInterface present(player.get(), 0);
    CPlaySdkInterface missing(adapter.get(), 0);   // an adapter has no PlayApi_ exports

    typedef int32_t (*GetVolumeFn)(int32_t);
    // The typedef must match the export's real signature, because the cast checks nothing.
    const GetVolumeFn direct = reinterpret_cast<GetVolumeFn>(ResolveExport(player.get(), "PlayApi_GetVolume"));
    if (!direct)
        return 1;

    const int runs = 7;
    const int fast = 4000000;
    // Looking the export up at each call is far slower, so fewer calls are made to keep the runs
    // short. Rates are per second, so the differing counts still compare.
    const int slow = 400000;
    const double reference = Median(runs, fast, [&](int n) {
        for (int i = 0; i < n; ++i)
            g_sink = direct(250);
    });
    // The switch is static and so applies to both modules. It stays in force for the two
    // measurements that follow, and the order of the blocks decides what each one measures.
    CSdkModule::SetExportCacheEnabled(true);
    const double cachedPresent = Median(runs, fast, [&](int n) {
        for (int i = 0; i < n; ++i)
            g_sink = present.GetVolume(250);
    });
    const double cachedMissing = Median(runs, fast, [&](int n) {
        for (int i = 0; i < n; ++i)
            g_sink = missing.GetVolume(250);
    });
    CSdkModule::SetExportCacheEnabled(false);
    const double loaderPresent = Median(runs, slow, [&](int n) {
        for (int i = 0; i < n; ++i)
            g_sink = present.GetVolume(250);
    });
    // Only 400000 / 4 = 100000 calls a run, after a warm-up of 10000.
    const double loaderMissing = Median(runs, slow / 4, [&](int n) {
        for (int i = 0; i < n; ++i)
            g_sink = missing.GetVolume(250);
    });
    // Puts the shared switch back on once the uncached runs are over.
    CSdkModule::SetExportCacheEnabled(true);

    std::printf("export look-up of the call wrappers (calls per second, median of %d runs)\n", runs);
    std::printf("  reference: pointer resolved once      %12.0f\n", reference);
    std::printf("  cached,  export present               %12.0f  (%.2f of reference)\n", cachedPresent,
                cachedPresent / reference);
    std::printf("  cached,  export missing               %12.0f  (%.2f of reference)\n", cachedMissing,
                cachedMissing / reference);
    std::printf("  loader at every call, export present  %12.0f  (%.2f of reference)\n", loaderPresent,
                loaderPresent / reference);
    std::printf("  loader at every call, export missing  %12.0f  (%.3f of reference)\n", loaderMissing,
                loaderMissing / reference);
    // Cached rate over uncached rate: 100 million against 2 million calls a second would print
    // 50.0x.
    std::printf("  cache speed-up: present %.1fx, missing %.1fx\n", cachedPresent / loaderPresent,
                cachedMissing / loaderMissing);
    return 0;
}
