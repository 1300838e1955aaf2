// The reference extractor for the whole-extraction comparison: a plain
// ZIP extractor built on zlib's inflate and crc32, run by the bench as
// `zsfx-bench --zlib-extract ARCHIVE DEST`.
#pragma once

namespace bench {

// Extracts every member of `archive` below `dest` and returns the process
// exit status: 0 when all members were written and their CRC-32 matched,
// 1 otherwise (the reason goes to stderr).
int zlibExtract(const char* archive, const char* dest);

}  // namespace bench
