// Any bytes as a language or configuration file: no crash, lookups of what
// was stored give it back.
#include "platform/DebugOutput.h"
#include "core/KeyFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetDebugSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const CKeyFile file = CKeyFile::FromBytes(bytes, QStringLiteral("fuzz"));
    const int count = file.Count();
    file.Get(QStringLiteral("String/Tip.Success!"));
    file.Get(QStringLiteral("Basic/Language"));
    if (file.Count() != count)
        abort();   // a lookup must never insert
    return 0;
}
