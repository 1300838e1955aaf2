// The benchmark corpus: files found on this machine (system headers and
// shared libraries), each compressed once with zlib at level 6 as a raw
// Deflate stream, as a ZIP member would be.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

struct CorpusFile {
    std::string path;
    size_t plainSize;
    uint32_t crc;                 // CRC-32 of the plain bytes (zlib's)
    std::vector<uint8_t> stream;  // raw Deflate, zlib level 6
};

struct Corpus {
    std::vector<CorpusFile> files;
    size_t plainBytes = 0;
    size_t streamBytes = 0;
};

// The files of the corpus: regular files under `roots` (sorted, symbolic
// links skipped), about `targetBytes` of them, in the order they are taken.
std::vector<std::string> pickCorpusFiles(const std::vector<std::string>& roots, size_t targetBytes);

// A raw Deflate stream of `plain` at zlib level 6, as the corpus holds them.
std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& plain);

// Reads the files pickCorpusFiles names and compresses each.
Corpus buildCorpus(const std::vector<std::string>& roots, size_t targetBytes);

}  // namespace bench
