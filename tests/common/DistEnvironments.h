#pragma once
// The program tree's catalogue (build/dist) as the default environment of the
// media pipeline, the login module and the configuration module, with the
// decode port pool made: what the end-to-end tests against the simulator run
// on. Install before the modules start; Reset after the pool is destroyed
// and the modules are gone.

#include <QString>

#include "device/SdkManager.h"
#include "logic/ConfigAdapterPort.h"
#include "logic/ConfigureMdl.h"
#include "logic/LoginAdapterPort.h"
#include "logic/LoginDeviceMdl.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"

namespace DistEnvironments {

// False when the catalogue has no RavnSDK (maker 0) or the pool cannot be made.
inline bool Install()
{
    const QString bin = QStringLiteral(VANTOR_DIST_DIR "/bin");
    MediaEnvironment media;
    media.catalogue = MediaEnvironment::LoadCatalogue(bin);
    if (!media.catalogue->GetNetSdk(0))
        return false;
    MediaEnvironment::SetDefault(media);
    LoginEnvironment login;
    login.adapters = MakeOwnSdkLoginAdapterPort(bin);
    LoginEnvironment::SetDefault(login);
    ConfigureEnvironment config;
    config.adapters = MakeSdkConfigAdapterPort(media.catalogue.get());
    ConfigureEnvironment::SetDefault(config);
    return CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS);
}

inline void Reset()
{
    LoginEnvironment::SetDefault(LoginEnvironment());
    ConfigureEnvironment::SetDefault(ConfigureEnvironment());
    MediaEnvironment::SetDefault(MediaEnvironment());
}

} // namespace DistEnvironments
