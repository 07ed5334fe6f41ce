#include "adapters/common/Reedlib.h"

#include <cstdio>
#include <dlfcn.h>

namespace {

// The folder of the file this code was linked into (the adapter plug-in).
std::string ownFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string parentOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

} // namespace

CReedlib::CReedlib(std::string folder)
    : m_folder(std::move(folder))
{
}

CReedlib::~CReedlib()
{
    // The process instance lives to the end of the process; a test's own
    // instance keeps the library loaded too (parsers may still exist).
}

CReedlib& CReedlib::Process()
{
    static CReedlib* lib = new CReedlib(DefaultFolder());  // lives as long as the process
    return *lib;
}

std::string CReedlib::DefaultFolder()
{
    const std::string own = ownFolder();
    const std::string sdk = parentOf(own);
    return (sdk.empty() ? own : sdk) + "/RavnSDK";
}

std::string CReedlib::LastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

bool CReedlib::Load()
{
    if (IsLoaded())
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loaded.load(std::memory_order_relaxed))
        return true;
    const std::string path = m_folder + "/" + FileName();
    // An absolute path: the library's own dependencies come from its
    // RUNPATH, the current folder plays no part.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        m_error = e ? e : "cannot load";
        std::printf("----Reedlib--%s\n", m_error.c_str());
        std::fflush(stdout);
        return false;
    }
    auto sym = [h](const char* name) { return dlsym(h, name); };
    Create = reinterpret_cast<PFN_STREAM_PARSER_Create>(sym("STREAM_PARSER_Create"));
    Destroy = reinterpret_cast<PFN_STREAM_PARSER_Destroy>(sym("STREAM_PARSER_Destroy"));
    InputData = reinterpret_cast<PFN_STREAM_PARSER_InputData>(sym("STREAM_PARSER_InputData"));
    Reset = reinterpret_cast<PFN_STREAM_PARSER_Reset>(sym("STREAM_PARSER_Reset"));
    GetNextFrame = reinterpret_cast<PFN_STREAM_PARSER_GetNextFrame>(sym("STREAM_PARSER_GetNextFrame"));
    GetNextKeyFrame = reinterpret_cast<PFN_STREAM_PARSER_GetNextKeyFrame>(sym("STREAM_PARSER_GetNextKeyFrame"));
    GetStreamType = reinterpret_cast<PFN_STREAM_PARSER_GetStreamType>(sym("STREAM_PARSER_GetStreamType"));
    if (!Create || !Destroy || !InputData || !GetNextFrame) {
        m_error = "a parser function is missing";
        std::printf("----Reedlib--%s\n", m_error.c_str());
        std::fflush(stdout);
        Create = nullptr;
        Destroy = nullptr;
        InputData = nullptr;
        Reset = nullptr;
        GetNextFrame = nullptr;
        GetNextKeyFrame = nullptr;
        GetStreamType = nullptr;
        dlclose(h);
        return false;
    }
    m_handle = h;
    m_error.clear();
    m_loaded.store(true, std::memory_order_release);
    return true;
}
