// Whole extraction: `zsfx extract` against `unzip` and `7z` on one archive
// of the corpus files.
#pragma once

#include "corpus.h"

namespace bench {

// Runs the whole-extraction comparison and prints times and ratios.
// `zsfxTool` is the path of the zsfx program (may be empty).
void runExtractionBench(const Corpus& corpus, const char* zsfxTool);

}  // namespace bench
