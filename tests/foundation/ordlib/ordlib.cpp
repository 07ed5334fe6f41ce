// A small library bound by ordinal: ordinal 1 adds, ordinal 7 gives the folder
// that was current while the library was loaded; by name it exports Ordlib_Name.
#include <unistd.h>

#include <cstring>

namespace {

char g_loadFolder[4096];

__attribute__((constructor)) void RememberLoadFolder()
{
    if (!getcwd(g_loadFolder, sizeof(g_loadFolder)))
        g_loadFolder[0] = 0;
}

int Add(int a, int b) { return a + b; }
const char* LoadFolder() { return g_loadFolder; }

} // namespace

extern "C" __attribute__((visibility("default"))) const char* Ordlib_Name()
{
    return "Ordlib";
}

extern "C" __attribute__((visibility("default"))) void* Ordlib_Ordinal(int ordinal)
{
    switch (ordinal) {
    case 1: return reinterpret_cast<void*>(&Add);
    case 7: return reinterpret_cast<void*>(&LoadFolder);
    default: return nullptr;
    }
}
