// A small ZIP writer for the engine tests: every header field can be bent
// (sizes, CRCs, offsets, methods, versions, flags, names, extra fields), with
// data descriptors, traditional encryption with a known password, bytes in
// front of the archive and offsets relative to the archive or to the file.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace zipw {

enum Method : uint16_t { STORED = 0, DEFLATED = 8, LZMA = 14 };
enum Host : uint8_t { HOST_MSDOS = 0, HOST_UNIX = 3, HOST_NTFS = 11 };

// DOS date and time of 2000-06-15 12:00:00 (date in the high 16 bits).
constexpr uint32_t DOS_2000_06_15_NOON = (uint32_t((2000 - 1980) << 9 | 6 << 5 | 15) << 16) |
                                         (12 << 11);

struct Member {
    std::string name;
    std::string data;  // the plain content
    uint16_t method = STORED;
    // Deflated members: the compressed stream (empty: made by deflateFixed);
    // members of other methods: their data as written (empty: `data` itself).
    std::string compressed;
    uint8_t versionNeeded = 20;
    uint8_t hostNeeded = 0;
    uint8_t versionMade = 20;
    uint8_t hostMade = HOST_UNIX;
    uint16_t extraFlags = 0;  // more general-purpose flags, central and local
    uint16_t localOnlyFlags = 0, centralOnlyFlags = 0;  // flags one header alone carries
    bool dataDescriptor = false;  // flag bit 3, zeros in the local header, descriptor after data
    std::optional<std::string> password;  // traditional encryption
    uint32_t dosTime = DOS_2000_06_15_NOON;
    uint32_t externalAttributes = 0;
    uint16_t internalAttributes = 0;
    std::string localExtra, centralExtra, comment;
    // Bends: values written instead of the true ones.
    std::optional<std::string> localName;
    std::optional<uint16_t> localMethod, centralMethod;
    std::optional<uint32_t> crc, localCrc;
    std::optional<uint32_t> compressedSize, localCompressedSize;
    std::optional<uint32_t> uncompressedSize;  // both headers (and the descriptor)
    std::optional<uint32_t> localUncompressedSize;  // the local header's alone
    std::optional<int64_t> localOffsetDelta;  // added to the recorded local-header offset
    bool omitLocalSignature = false;
};

// A member with its content stored, and one deflated (fixed codes).
inline Member stored(const std::string& name, const std::string& data) {
    Member m;
    m.name = name;
    m.data = data;
    return m;
}
inline Member deflated(const std::string& name, const std::string& data) {
    Member m = stored(name, data);
    m.method = DEFLATED;
    return m;
}

struct Archive {
    std::vector<Member> members;
    std::string prefix;  // bytes in front (a stub, junk)
    bool offsetsRelativeToFile = false;  // offsets include the prefix
    std::string comment;
    std::string trailer;  // bytes after the end record (not counted by the comment length)
    std::optional<uint16_t> entriesTotal;
    std::optional<uint32_t> centralOffset, centralSize;
    // The central directory's order, as indices into `members` (each once);
    // empty: the order of the data.
    std::vector<size_t> centralOrder;
};

// The whole file: prefix, local headers and data, central directory, end record.
std::string build(const Archive& archive);
// Writes `bytes` to `path` (tests' helper).
void writeFile(const std::string& path, const std::string& bytes);

// A valid raw Deflate stream of `data` in one fixed-code block with literals
// only: simple, and enough for the engine tests (real compressors are used
// through the sample archives).
std::string deflateFixed(const std::string& data);

// The CRC-32 of `data`.
uint32_t crc32(const std::string& data);

// Encrypts `plain` (the member's compressed bytes) with the traditional
// cipher, preceded by the 12-byte header whose last byte is `checkByte`.
std::string encrypt(const std::string& plain, const std::string& password, uint8_t checkByte);

}  // namespace zipw
