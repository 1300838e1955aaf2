// Whole extraction: `zsfx extract` against the bench's zlib-based reference
// extractor on one archive of the corpus files.
#pragma once

#include "corpus.h"

namespace bench {

// Runs the whole-extraction comparison (best of `repeats` runs each) and
// prints times and the ratio. `zsfxTool` is the path of the zsfx program
// (may be empty: then it is looked for under build/).
void runExtractionBench(const Corpus& corpus, const char* zsfxTool, int repeats);

}  // namespace bench
