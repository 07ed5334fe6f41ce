/*
 * Makes LogicMsg known to Qt's meta-type system and names module ids.
 */
#include "core/LogicMsg.h"

#include <mutex>

void RegisterLogicMsgMetaType()
{
    static std::once_flag once;
    // A concurrent caller returns only once the registration is done.
    std::call_once(once, [] {
        qRegisterMetaType<LogicMsg>("LogicMsg");
    });
}

const char* LogicModuleName(int moduleId)
{
    switch (moduleId) {
    case LMOD_LOGIC: return "router";
    case LMOD_REALPLAY: return "live";
    case LMOD_DEVTALK: return "talk";
    case LMOD_PLAYBACK: return "playback";
    case LMOD_CONFIGURE: return "configuration";
    case LMOD_UI: return "ui";
    case LMOD_LOGINDEVICE: return "login";
    // Id 5 also ends here, so the result is never null.
    default: return "unknown";
    }
}
