// libFuzzer target: a whole archive (anything in front of it included) is
// extracted by the engine into a scratch folder. Catches crashes, reads and
// writes out of bounds, undefined behaviour and endless loops on damaged
// archives (truncations, lying sizes and offsets, overlapping entries, bad
// Deflate data, names that try to leave the destination).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/engine.h"
#include "engine/hooks.h"
#include "engine/member_list.h"

namespace {

std::string g_base;

int replaceAlways(const char*) { return 1; }
int keepGoing(const char*) { return 0; }
void skipPassword(char* answer, const char*) {
    answer[0] = char(engine::PASSWORD_SKIP_MARK);
    answer[1] = '\0';
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);  // read-only members and folders must go too
    remove(path);
    return 0;
}

void removeTree(const std::string& path) {
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The scratch base holds only the input and the destination: anything else
// was written outside the destination.
void checkNothingEscaped() {
    DIR* d = opendir(g_base.c_str());
    if (!d) abort();
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") ||
            !strcmp(e->d_name, "input.zip") || !strcmp(e->d_name, "out"))
            continue;
        fprintf(stderr, "written outside the destination: %s\n", e->d_name);
        abort();
    }
    closedir(d);
}

void setUp() {
    char tmpl[] = "/tmp/zsfx-fuzz-archive-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_base = tmpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_base.empty()) setUp();
    const std::string archive = g_base + "/input.zip";
    const std::string dest = g_base + "/out";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    engine::engine_begin(archive.c_str(), "");
    engine::hooks = {};
    engine::hooks.askOverwrite = replaceAlways;
    engine::hooks.reportProgress = keepGoing;
    engine::hooks.askPassword = skipPassword;
    engine::memberlist::installHooks(engine::hooks);
    engine::selectionList = nullptr;
    snprintf(engine::destinationDir, sizeof engine::destinationDir, "%s", dest.c_str());
    snprintf(engine::passwordBuffer, sizeof engine::passwordBuffer, "%s", "PASSWORD");
    engine::extractCancelled = 0;
    engine::extractedByteCount = 0;
    engine::RunOptions& o = engine::run_options();
    o.dest_folder = engine::destinationDir;
    o.quiet_level = 1;
    o.extract_all = 1;
    o.archive_path = archive.c_str();
    o.archive_display_name = archive.c_str();
    int r = engine::engine_run();
    // Every result is a documented code.
    switch (r) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 11:
    case 50: case 51: case 81: case 82:
        break;
    default:
        abort();
    }
    checkNothingEscaped();
    removeTree(dest);
    return 0;
}
