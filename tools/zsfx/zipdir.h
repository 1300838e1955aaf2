// A read-only view of a ZIP archive's central directory (for listings and
// totals), read by the engine's own directory reader as a run finds it:
// the same end-record search from the end of the file, the same prefix
// correction and repairs, in the tool's own terms.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "zip/format.h"

namespace zsfx {

struct ZipEntry {
    std::string name;
    // At full width: the ZIP64 values where the header defers to them.
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localOffset = 0;
    // Its ZIP64 values are missing or lie past the end of the file: the
    // self-extractor refuses the member as damaged (the sizes above are then
    // the header's 32-bit ones).
    bool damaged = false;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint8_t versionNeeded = 0;
    uint32_t externalAttributes = 0;
    bool encrypted() const { return flags & zip::FLAG_ENCRYPTED; }
};

struct ZipDirectory {
    int64_t prefix = 0;  // bytes in front of the archive's own offsets
    bool zip64 = false;  // the archive has ZIP64 records, or a member needs its ZIP64 block
    std::vector<ZipEntry> entries;
};

// Reads the central directory of `path`, ZIP64 records included. Returns
// false with `error` set when no end record or no central directory is
// found (or the ZIP64 records contradict the file).
bool readZipDirectory(const std::string& path, ZipDirectory& out, std::string& error);

}  // namespace zsfx
