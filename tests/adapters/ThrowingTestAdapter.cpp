// A test adapter whose operations throw: the exports give their failure
// values and nothing crosses them.
#include "adapters/common/AdapterSkeleton.h"

#include <stdexcept>

class CThrowingAdapter : public CAdapterBase
{
public:
    bool InitSDK(int32_t) override { throw std::runtime_error("init"); }
    int32_t LoginDevice(const char*, int32_t, const char*, const char*, DeviceInfoRecord*, int32_t) override
    {
        throw std::bad_alloc();
    }
    int32_t QueryRecrodFile(const RecordQuery*, RecordSearchCallback, void*) override { throw 42; }
    bool GetDevConfig(int32_t, int32_t, int32_t, int32_t, void*, int32_t, int32_t, bool) override
    {
        throw std::logic_error("config");
    }
    void CleanUpSDK() override { throw std::runtime_error("cleanup"); }
};

VANTOR_ADAPTER_EXPORTS_COMMON(CThrowingAdapter)
VANTOR_ADAPTER_EXPORTS_CONFIG(CThrowingAdapter)
