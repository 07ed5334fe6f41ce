// Arbitrary bytes as the catalogue of an otherwise empty SDK folder: reading
// and loading must report and go on, never crash.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "device/SdkManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "sdkinfo_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static const QString bin = dir.path() + "/bin";
    static const bool made = QDir().mkpath(bin + "/SDK/A");
    if (!made)
        return 0;
    QFile file(bin + "/SDK/SDKInfo.xml");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    // Loading makes the program's folder current; the fuzzer's own relative
    // paths (corpus, artifacts) need the folder it was started in.
    const QString startFolder = QDir::currentPath();
    CSdkManager manager([] { return bin; });
    manager.SetPromptHandler([](const QString&, const QString&) {});
    manager.LoadAll();
    QDir::setCurrent(startFolder);
    for (CNetSdkInterface* w = manager.FirstNetSdk(); w; w = manager.NextNetSdk())
        (void)w->Maker();
    return 0;
}
