// The exports of Merlin: the 29 plain ones (all but RAVN_DownLoadByTime) and,
// beside them, the configuration and P2P functions under the decorated C++
// names of their older signatures, which earlier callers looked up.
#include "adapters/Merlin/MerlinAdapter.h"

VANTOR_ADAPTER_EXPORTS_COMMON(SDKWrenConnect)
VANTOR_ADAPTER_EXPORTS_CONFIG(SDKWrenConnect)
VANTOR_ADAPTER_EXPORTS_AUDIO_NETCFG(SDKWrenConnect)

#define MERLIN_DECORATED __attribute__((visibility("default")))

MERLIN_DECORATED bool Ravn_GetDevConfig(long login, long code, int channel, void* buffer, int timeoutMs,
                                        unsigned long)
{
    try {
        return AdapterSingleton<SDKWrenConnect>::Instance()->ReadConfig(int32_t(login), int32_t(code), channel,
                                                                        buffer, timeoutMs, 0, false);
    } catch (...) {
        return false;
    }
}

MERLIN_DECORATED bool Ravn_SetDevConfig(long login, long code, int channel, void* buffer, unsigned long)
{
    try {
        return AdapterSingleton<SDKWrenConnect>::Instance()->WriteConfig(int32_t(login), int32_t(code), channel,
                                                                         buffer, false);
    } catch (...) {
        return false;
    }
}

MERLIN_DECORATED bool RAVN_InitP2PServerAddress(const char*, int, const char*, const char*)
{
    return false;
}
