/*
 * Holds the process-wide default environment behind a mutex and fills in what an environment
 * lacks: the program's SDK catalogue and the system clock. Default copies the stored value and
 * passes the copy through Complete, as the port pool's constructor does with its own.
 */
#include "media/MediaEnvironment.h"

#include <QDateTime>

#include <mutex>

#include "device/SdkManager.h"

namespace {
std::mutex g_mutex;
MediaEnvironment g_default;
} // namespace

void MediaEnvironment::SetDefault(const MediaEnvironment& env)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_default = env;
}

MediaEnvironment MediaEnvironment::Default()
{
    MediaEnvironment env;
    {
        // Only the copy is made under the lock; Complete, which may call CSdkManager::Instance,
        // runs after it.
        std::lock_guard<std::mutex> lock(g_mutex);
        env = g_default;
    }
    return Complete(env);
}

MediaEnvironment MediaEnvironment::Complete(MediaEnvironment env)
{
    if (!env.catalogue) {
        // The program's catalogue lives until the process ends (or until
        // CSdkManager::Destroy, after the media pipeline has gone).
        env.catalogue = std::shared_ptr<CSdkManager>(CSdkManager::Instance(), [](CSdkManager*) {});
    }
    if (!env.nowSeconds)
        env.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    return env;
}

std::shared_ptr<CSdkManager> MediaEnvironment::LoadCatalogue(const QString& programFolder)
{
    std::shared_ptr<CSdkManager> manager =
        std::make_shared<CSdkManager>([programFolder] { return programFolder; });
    manager->LoadAll();
    return manager;
}
