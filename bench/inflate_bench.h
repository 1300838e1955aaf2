// Decoder and CRC-32 throughput: ours against zlib's and libdeflate's, on
// the same streams.
#pragma once

#include "corpus.h"

namespace bench {

struct Options {
    int repeats = 3;          // best of this many timed passes per side
    size_t inputChunk = 8192; // input handed over in pieces of the engine's buffer size
};

// Checks that every decoder reproduces every file of the corpus, then times
// them and prints throughput and the ratios. Returns false when a check failed.
bool runDecoderBench(const Corpus& corpus, const Options& options);

// The same over 20,000 small streams cut from the corpus's plain bytes.
bool runTinyStreamsBench(const Corpus& corpus, const Options& options);

// Times crc32_update against zlib's and libdeflate's over the plain corpus.
void runCrcBench(const Corpus& corpus, const Options& options);

}  // namespace bench
