// The 27 exports of Kestrel.
#include "adapters/Kestrel/KestrelAdapter.h"

VANTOR_ADAPTER_EXPORTS_COMMON(SDKHeronConnect)
VANTOR_ADAPTER_EXPORTS_CONFIG(SDKHeronConnect)
