// Decoder and CRC-32 throughput: ours against zlib's, on the same streams.
#pragma once

#include "corpus.h"

namespace bench {

struct Options {
    int repeats = 3;          // best of this many timed passes per side
    size_t inputChunk = 8192; // input handed over in pieces of the engine's buffer size
};

// Checks that both decoders reproduce every file, then times them and prints
// throughput and the ratio. Returns false when a check failed.
bool runDecoderBench(const Corpus& corpus, const Options& options);

// Times crc32_update against zlib's crc32 over the plain corpus.
void runCrcBench(const Corpus& corpus, const Options& options);

}  // namespace bench
