// The 27 exports of Osprey.
#include "adapters/Osprey/OspreyAdapter.h"

VANTOR_ADAPTER_EXPORTS_COMMON(SDKPeregrineConnect)
VANTOR_ADAPTER_EXPORTS_CONFIG(SDKPeregrineConnect)
