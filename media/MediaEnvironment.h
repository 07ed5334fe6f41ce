#pragma once
// What the decode ports, the port pool, and the live, playback and talk
// sessions and modules work with: the catalogue through which they reach the
// adapter and player libraries, and the clock of the pool's password
// throttle. The program uses CSdkManager::Instance() and the system clock;
// tests and benchmarks set a catalogue of their own (the program tree of the
// build, build/dist) before they create the pool or a session.
//
//   MediaEnvironment env;
//   env.catalogue = MediaEnvironment::LoadCatalogue(VANTOR_DIST_DIR "/bin");
//   MediaEnvironment::SetDefault(env);
//
// Objects take a copy of the environment when they are made; a later
// SetDefault does not reach them.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CSdkManager;

struct MediaEnvironment {
    std::shared_ptr<CSdkManager> catalogue;
    // Seconds since 1970-01-01 UTC.
    std::function<int64_t()> nowSeconds;

    // The environment of objects made from now on; members left empty take
    // the program's defaults.
    static void SetDefault(const MediaEnvironment& env);
    // The default with every member filled.
    static MediaEnvironment Default();
    // Fills the empty members of env with the defaults.
    static MediaEnvironment Complete(MediaEnvironment env);

    // A catalogue of its own: "SDKInfo.xml" read from the "SDK" folder beside
    // programFolder, every library loaded.
    static std::shared_ptr<CSdkManager> LoadCatalogue(const QString& programFolder);
};
