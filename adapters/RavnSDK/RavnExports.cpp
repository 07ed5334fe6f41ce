// The 30 exports of RavnSDK.
#include "adapters/RavnSDK/RavnAdapter.h"

VANTOR_ADAPTER_EXPORTS_ALL(CRavnAdapter)
