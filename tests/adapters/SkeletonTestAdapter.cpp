// A test adapter built on the skeleton alone: every export answers with its
// failure value.
#include "adapters/common/AdapterSkeleton.h"

class CSkeletonOnlyAdapter : public CAdapterBase
{
};

VANTOR_ADAPTER_EXPORTS_ALL(CSkeletonOnlyAdapter)
