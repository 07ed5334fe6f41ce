// The 30 exports of RavnSDK.
#include "RavnAdapter.h"

VANTOR_ADAPTER_EXPORTS_ALL(CRavnAdapter)
