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
    engine::engine_begin();
    engine::hooks.askOverwrite = replace;
    engine::hooks.reportProgress = goOn;
    engine::hooks.askPassword = skip;
    snprintf(engine::destinationDir, sizeof engine::destinationDir, "%s", argv[2]);
    engine::set_first_password(argc > 3 ? argv[3] : "");
    const engine::RunRequest request{engine::destinationDir, argv[1], engine::OVERWRITE_ALL, 1};
    int r = engine::engine_run(request);
    printf("result %d\n", r);
    fflush(stdout);
    return r;
}
