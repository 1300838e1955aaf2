// Runs the extraction engine itself under wine, through its Win32 files
// seam: engineprobe ARCHIVE DESTINATION [PASSWORD]. Replaces existing files,
// skips members no password opens, prints "result N" and exits with N.
#include <stdio.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/hooks.h"

namespace {
int replace(void*, const char*) { return 1; }
int goOn(void*, const char*) { return 0; }
void skip(void*, char* answer, const char*) {
    answer[0] = char(engine::PASSWORD_SKIP_MARK);
    answer[1] = '\0';
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: engineprobe ARCHIVE DESTINATION [PASSWORD]\n");
        return 100;
    }
    engine::engine_begin(argv[1], "");
    engine::hooks.askOverwrite = replace;
    engine::hooks.reportProgress = goOn;
    engine::hooks.askPassword = skip;
    snprintf(engine::destinationDir, sizeof engine::destinationDir, "%s", argv[2]);
    engine::set_first_password(argc > 3 ? argv[3] : "");
    engine::RunOptions& o = engine::run_options();
    o.dest_folder = engine::destinationDir;
    o.overwrite_always = 1;
    o.quiet_level = 1;
    o.extract_all = 1;
    o.archive_path = argv[1];
    o.archive_display_name = argv[1];
    int r = engine::engine_run();
    printf("result %d\n", r);
    fflush(stdout);
    return r;
}
