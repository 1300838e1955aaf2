// The whole-extraction comparison belongs here: build one ZIP archive of the
// corpus files, extract it with `zsfx extract`, `unzip` and `7z` into scratch
// folders, check that all three produced the same files, and print the times
// and the ratio against the faster of `unzip` and `7z`.
#include "extract_bench.h"

#include <stdio.h>

namespace bench {

void runExtractionBench(const Corpus& corpus, const char* zsfxTool) {
    (void)corpus;
    (void)zsfxTool;
    printf("\nWhole extraction (zsfx extract / unzip / 7z): not measured by this build\n");
}

}  // namespace bench
