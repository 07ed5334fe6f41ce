// Stands in for the program's fresh copy in the restart test: appends its
// arguments, one line, to the file named by VANTOR_RESTART_RECORD.
#include <cstdio>
#include <cstdlib>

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
    std::fclose(f);
    return 0;
}
