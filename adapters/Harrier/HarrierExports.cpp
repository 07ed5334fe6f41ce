// The 27 exports of Harrier.
#include "adapters/Harrier/HarrierAdapter.h"

VANTOR_ADAPTER_EXPORTS_COMMON(SDKSkylarkConnect)
VANTOR_ADAPTER_EXPORTS_CONFIG(SDKSkylarkConnect)
