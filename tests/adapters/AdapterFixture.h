#pragma once
// What the tests of one adapter against a running devsim share: a recorder
// for the adapter's callbacks (data, positions, device messages, searches,
// talk), a display counter for the player, and a fixture that holds the
// simulator and the adapter library, looks exports up by name and talks to
// the simulator's control port.
//
//     class TestX : public QObject, protected AdapterFixture { ... EXP(Ravn_LoginDevice)(...) ... };

#include <QByteArray>
#include <QDir>
#include <QLibrary>
#include <QtTest>

#include "adapters/common/AdapterInterface.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/player/PlayerApi.h"

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <initializer_list>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace adaptertest {

// What the callbacks of one stream, search or login brought. Callbacks run on
// the adapter's threads; read under mu (waitFor's predicate runs with it held).
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int> data{0};
    std::atomic<int> afterStop{0};       // data callbacks after `stopped` was set
    std::atomic<bool> stopped{false};
    std::set<int> types;
    bool keepBytes = false;              // set before the stream starts: data kept in `bytes`
    QByteArray bytes;
    std::vector<std::pair<int, int>> positions;  // total, position
    std::vector<int> messageLogins, messageTypes;
    std::vector<std::vector<char>> states;
    std::vector<int> disconnects;        // logins a disconnection callback named
    std::vector<RecordFileInfo> files;
    int searchCount = -2;
    int searches = 0;
    std::atomic<int> talkBytes{0};
    PlayerApi* player = nullptr;         // data goes on to this player port when set
    int port = -1;

    template <class P> bool waitFor(P p, int ms)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), p);
    }
    // How many positions had this value.
    int count(int pos)
    {
        std::lock_guard<std::mutex> l(mu);
        int n = 0;
        for (auto& p : positions)
            n += p.second == pos ? 1 : 0;
        return n;
    }
    // The end (position -1) has come; mu held (for waitFor's predicates).
    bool endedLocked() const
    {
        for (auto& p : positions)
            if (p.second == -1)
                return true;
        return false;
    }
};

inline void onData(int32_t, int32_t type, const char* data, int32_t length, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    if (r->stopped)
        ++r->afterStop;
    if (r->player)
        r->player->InputData(r->port, data, length, type);
    std::lock_guard<std::mutex> l(r->mu);
    ++r->data;
    r->types.insert(type);
    if (r->keepBytes)
        r->bytes.append(data, length);
    r->cv.notify_all();
}

inline void onPos(int32_t, int32_t total, int32_t pos, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->positions.emplace_back(total, pos);
    r->cv.notify_all();
}

inline void onMessage(int32_t login, int32_t type, const char* states, int32_t length, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->messageLogins.push_back(login);
    r->messageTypes.push_back(type);
    r->states.emplace_back(states, states + length);
    r->cv.notify_all();
}

inline void onSearch(const RecordFileInfo* entries, int32_t count, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    r->searchCount = count;
    ++r->searches;
    r->files.assign(entries, entries + std::max(0, count));
    r->cv.notify_all();
}

inline void onTalk(int32_t, const char*, int32_t length, uint8_t, void* user)
{
    static_cast<Recorder*>(user)->talkBytes += length;
}

// Pictures the player showed.
struct Display {
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
};

inline void onDisplay(int32_t, const char*, int32_t, int32_t width, int32_t height, int32_t, int32_t, void* user)
{
    auto* d = static_cast<Display*>(user);
    d->width = width;
    d->height = height;
    ++d->frames;
}

// An export of the adapter under test, typed by its PFN_ declaration (in a
// member of a class derived from AdapterFixture).
#define EXP(name) get<PFN_##name>(#name)

class AdapterFixture
{
protected:
    DevsimProcess m_sim;
    QLibrary m_lib;

    // An export of the adapter by name (null when it has none).
    template <class F> F get(const char* name) { return reinterpret_cast<F>(m_lib.resolve(name)); }

    // A request to the simulator's control port about one device; the answer,
    // or a null value when the port does not answer.
    Json::Value control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        Json::Value rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        extra["op"] = op;
        extra["device"] = device;
        l.request(extra, &rep, 5000);
        return rep;
    }
    Json::Value status(const char* device) { return control("status", device)["devices"][0]; }

    // Ends the test case: logs the logins out, frees the adapter (the
    // threads of its device library end, joined, while the simulator still
    // runs, so no callback comes while the process exits) and stops the
    // simulator.
    void finishAdapter(std::initializer_list<int32_t> logins)
    {
        if (m_lib.isLoaded()) {
            for (int32_t login : logins)
                if (login)
                    EXP(Ravn_Logout)(login);
            if (auto uninit = EXP(Ravn_UnInitSDK))
                uninit();
        }
        QVERIFY(m_sim.stop());
    }

    // The program folder of the build, as the catalogue is read from it.
    static QString binDir() { return QDir(QStringLiteral(VANTOR_DIST_DIR "/bin")).absolutePath(); }

    // Loads every adapter of the catalogue (no problem reported), starts the
    // one of `type`, which the catalogue names `info`, then loads that very
    // library ("Folder/libName.so" below SDK/) as m_lib and checks that its
    // companion libraries are loaded beside it. Fails the running test
    // through QVERIFY: the caller returns when QTest::currentTestFailed().
    void loadThroughCatalogue(CSdkManager& manager, int type, const char* info, const char* adapter,
                              std::initializer_list<const char*> companions)
    {
        QVERIFY2(manager.Problems().isEmpty(), qPrintable(manager.Problems().join('\n')));
        QVERIFY(manager.NetEntries().count(type));
        QCOMPARE(QByteArray(manager.NetEntries().at(type).info), QByteArray(info));
        manager.LoadAll();
        QVERIFY2(manager.Problems().isEmpty(), qPrintable(manager.Problems().join('\n')));
        CNetSdkInterface* sdk = manager.GetNetSdk(type);
        QVERIFY(sdk);
        QVERIFY(sdk->InitSDK(type));
        m_lib.setFileName(QString(VANTOR_DIST_DIR "/bin/SDK/") + adapter);
        QVERIFY(m_lib.load());
        for (const char* companion : companions) {
            const QByteArray path = QByteArray(VANTOR_DIST_DIR "/bin/SDK/") + companion;
            void* h = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
            QVERIFY2(h, companion);
            dlclose(h);
        }
    }
};

} // namespace adaptertest
