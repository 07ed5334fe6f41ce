// Stands in for the program's fresh copy in the restart tests: appends its
// arguments, one line, to the file named by VANTOR_RESTART_RECORD. With
// VANTOR_RESTART_DETAILS set it adds a second line on how it was started:
// "session-leader" (or "in-parent-session"), the blocked signals as
// /proc/self/status gives them, and the descriptors above the standard three
// it found open.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

namespace {

void WriteDetails(std::FILE* f)
{
    std::fprintf(f, "%s", getsid(0) == getpid() ? "session-leader" : "in-parent-session");
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "SigBlk:", 7) == 0) {
                line[std::strcspn(line, "\n")] = '\0';
                std::fprintf(f, " blocked=%s", line + 7 + std::strspn(line + 7, " \t"));
            }
        }
        std::fclose(status);
    }
    int extra = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* e = readdir(fds)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != own && fd != fileno(f))
                ++extra;
        }
        closedir(fds);
    }
    std::fprintf(f, " extra-fds=%d\n", extra);
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = std::getenv("VANTOR_RESTART_RECORD");
    if (!path)
        return 1;
    std::FILE* f = std::fopen(path, "a");
    if (!f)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
    std::fprintf(f, "\n");
    if (std::getenv("VANTOR_RESTART_DETAILS"))
        WriteDetails(f);
    std::fclose(f);
    return 0;
}
