// LZMA (ZIP method 14) side by side: our decoder against liblzma's, and
// `zsfx extract` against `7z x` on self-extractors of each method.
#pragma once

#include <stddef.h>

#include "corpus.h"

namespace bench {

// The corpus's first `megabytes` MB, each file compressed as zsfx build
// does it; checks every file against liblzma's decoder and the corpus's
// CRC-32, then times both. False when a check failed.
bool runLzmaDecoderBench(const Corpus& corpus, int repeats, size_t megabytes);

// Copies the corpus's first `megabytes` MB into a folder, builds a
// self-extractor of it per method (time and size), and extracts each with
// `zsfx extract` and `7z x`, printing the ratios.
void runLzmaExtractionBench(const Corpus& corpus, const char* zsfxTool, int repeats, size_t megabytes);

}  // namespace bench
