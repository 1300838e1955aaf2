// The ZIP writer of zsfx build: members compressed with Deflate or LZMA
// (compress.h; stored when that does not make them smaller), optionally enciphered with the
// traditional PKWARE cipher, each with its DOS time, its extended time stamp
// and its attributes, written through the record layouts of zip/format.h.
// ZIP64 records are written only where they are needed: a member of 4 GiB
// or more gets its ZIP64 block, an archive of 65,535 members or more its
// ZIP64 end record. The self-extractor as a whole stays below 4 GiB
// (Windows starts no larger program file): a build that would reach it is
// refused.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "zsfx/compress.h"
#include "zsfx/inputs.h"

struct libdeflate_compressor;

namespace zsfx {

struct ZipWriterOptions {
    Method method = Method::Deflate;
    int level = 12;              // libdeflate's 0 (store everything) to 12
    int threads = 1;             // members packed at once by zipPlan (0: one per core)
    bool encrypt = false;
    std::string password;        // in the code page the stub compares it in
    // Bytes in front of the archive in the output file. The archive's own
    // offsets count from its first byte (the stub's member list adds the
    // archive's position itself); the prefix only counts toward the 4 GiB
    // that the self-extractor must stay below.
    uint64_t prefixSize = 0;
};

// One member as the writer recorded it (for the summary, tests and progress).
struct WrittenMember {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;  // with the encryption header
    uint64_t size = 0;
};

// A member's data as it goes into the archive (compressed, enciphered).
struct PackedMember {
    bool ok = false;
    bool streamed = false;  // too large to hold: the writer streams it in pieces
    std::string error;
    Bytes data;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
};

struct MemberPool;

struct ZipWriter {
    FILE* out = nullptr;
    ZipWriterOptions options;
    libdeflate_compressor* compressor = nullptr;
    uint64_t position = 0;  // bytes written to `out` by this writer
    std::vector<unsigned char> central;
    std::vector<WrittenMember> members;
    std::shared_ptr<MemberPool> pool;  // members packed ahead (zipPlan)
};

// Starts an archive written to `out` at its current end.
bool zipBegin(ZipWriter& w, FILE* out, const ZipWriterOptions& options, std::string& error);
// Starts packing `entries` ahead on options.threads worker threads; the
// vector must stay unchanged until zipRelease. zipAddMember then takes each
// entry's packed data when it is the next of them, and packs any other
// entry itself. The archive's bytes do not depend on the thread count.
void zipPlan(ZipWriter& w, const std::vector<InputEntry>& entries);
// Reads, compresses and writes one member.
bool zipAddMember(ZipWriter& w, const InputEntry& entry, std::string& error);
// The packed member of zipPlan for `entry` (waiting for it): false when
// `entry` is not the next planned one.
bool takePlanned(ZipWriter& w, const InputEntry& entry, PackedMember& out);
// The most bytes a self-extractor may have: Windows starts no program file
// of 4 GiB or more.
constexpr uint64_t MAX_PROGRAM_SIZE = 0xFFFFFFFFu;
// Why a build that would reach it is refused.
extern const char* const PROGRAM_SIZE_REASON;

// Writes the central directory and the end record, and frees the compressor.
bool zipFinish(ZipWriter& w, std::string& error);
// Frees what the writer holds (also after a failure).
void zipRelease(ZipWriter& w);

// The MS-DOS date and time (date in the high 16 bits) of `unixTime`, in
// UTC, clamped to 1980-01-01 .. 2107-12-31. UTC, not the building machine's
// zone: the same files give the same bytes wherever they are built (the
// stub, and most extractors, read the exact time from the extended time
// stamp; the DOS time is for those that read nothing else).
uint32_t dosTimeOf(int64_t unixTime);

}  // namespace zsfx
