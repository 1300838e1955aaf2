// zsfx: builds, inspects and extracts self-extracting archives.
#include <stdio.h>
#include <string.h>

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
    "'zsfx COMMAND --help' describes a command's options.\n";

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

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(USAGE, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& c : COMMANDS)
        if (!strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    fprintf(stderr, "zsfx: unknown command '%s'\n\n%s", argv[1], USAGE);
    return 2;
}
