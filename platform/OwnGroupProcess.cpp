#include "platform/OwnGroupProcess.h"

#include <unistd.h>

void COwnGroupProcess::setupChildProcess()
{
    // Only async-signal-safe calls here: the child is between fork and exec.
    ::setpgid(0, 0);
}
