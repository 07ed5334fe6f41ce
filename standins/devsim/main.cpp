// devsim --scenario FILE: serves the scenario's simulated devices until it is
// stopped (SIGINT, SIGTERM or the control port's "stop") and prints the ports.

#include "standins/devsim/DevSim.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <signal.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
void usage()
{
    std::fprintf(stderr, "usage: devsim --scenario FILE\n");
}
} // namespace

int main(int argc, char** argv)
{
    std::string scenarioPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            scenarioPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }
    if (scenarioPath.empty()) {
        usage();
        return 2;
    }
    devsim::Scenario scenario;
    std::string error;
    if (!scenario.loadFile(scenarioPath, &error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM are blocked before any thread starts, so every
    // thread inherits the mask and only the main thread takes them, with
    // sigtimedwait: no handler runs on a worker thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devsim::Server server(scenario);
    if (!server.start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    for (const auto& p : server.ports()) {
        if (p.what == "device")
            std::printf("devsim: device %s %s %s:%u\n", p.id.c_str(), p.kind.c_str(), p.address.c_str(),
                        unsigned(p.port));
        else
            std::printf("devsim: %s %s:%u\n", p.what.c_str(), p.address.c_str(), unsigned(p.port));
    }
    std::printf("devsim: ready\n");
    std::fflush(stdout);
    for (;;) {
        if (server.waitForStopRequest(200))
            break;
        struct timespec none {};
        if (sigtimedwait(&stopSignals, nullptr, &none) > 0)
            break;
    }
    server.stop();
    std::printf("devsim: stopped\n");
    std::fflush(stdout);
    return 0;
}
