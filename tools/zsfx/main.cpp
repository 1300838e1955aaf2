// zsfx: builds, inspects and extracts self-extracting archives.
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>

#include <string>
#include <vector>
#endif

#include "zsfx/commands.h"

namespace {

constexpr char USAGE[] =
    "usage: zsfx COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  build    make a self-extractor from folders and files (or a ZIP file)\n"
    "  extract  extract a self-extractor or a ZIP file with the stub's engine\n"
    "  inspect  show the blocks, texts and settings of a self-extractor\n"
    "  test     check every member of a self-extractor, writing nothing\n"
    "\n"
    "'zsfx COMMAND --help' describes a command's options; 'zsfx --version'\n"
    "gives the version of zsfx and of the stubs it ships with.\n";

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};
constexpr Command COMMANDS[] = {
    {"build", zsfx::cmdBuild},
    {"extract", zsfx::cmdExtract},
    {"inspect", zsfx::cmdInspect},
    {"test", zsfx::cmdTest},
};

}  // namespace

#if defined(_WIN32)
// Windows hands the command line over in UTF-16. It becomes UTF-8 here, once,
// and the tool then works in UTF-8 as on Linux; a console shows the UTF-8 it
// is sent (names in any script, not the ANSI code page's).
int runCommand(int argc, char** argv);

extern "C" int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args(static_cast<size_t>(argc));
    std::vector<char*> argv;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        args[size_t(i)].resize(n > 0 ? size_t(n - 1) : 0);
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &args[size_t(i)][0], n, nullptr, nullptr);
        argv.push_back(&args[size_t(i)][0]);
    }
    argv.push_back(nullptr);
    SetConsoleOutputCP(CP_UTF8);
    return runCommand(argc, argv.data());
}

int runCommand(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(USAGE, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!strcmp(argv[1], "--version")) {
        puts("zsfx " ZSFX_VERSION);
        return 0;
    }
    for (const Command& c : COMMANDS)
        if (!strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    fprintf(stderr, "zsfx: unknown command '%s'\n\n%s", argv[1], USAGE);
    return 2;
}
