// The ZIP archive format as the engine, the main dialog's listing, zsfx and
// the bench read it (PKWARE APPNOTE): the three fixed records with their
// field offsets, the flag, method, attribute and host numbers that the
// readers test, the signatures, and the little-endian readers.
//
// Every integer in an archive is little-endian. Offsets count from the first
// byte of a record's signature.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zip {

// ---- little-endian readers -------------------------------------------------

inline uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

// ---- signatures --------------------------------------------------------------

// Each signature is "PK" and two bytes. They are kept with their first byte
// one lower than the real one and completed at run time through a volatile
// read (loadSignature), so that the compiler cannot fold a complete
// signature into an immediate or a literal: the stub's own image must never
// hold one, or a backward search for the end record could find it there.
constexpr int SIGNATURE_SIZE = 4;
constexpr unsigned char LOCAL_SIGNATURE_LOWERED[SIGNATURE_SIZE] = {0x4F, 0x4B, 0x03, 0x04};
constexpr unsigned char CENTRAL_SIGNATURE_LOWERED[SIGNATURE_SIZE] = {0x4F, 0x4B, 0x01, 0x02};
constexpr unsigned char END_SIGNATURE_LOWERED[SIGNATURE_SIZE] = {0x4F, 0x4B, 0x05, 0x06};

// Writes the real signature for `lowered` into `out`.
inline void loadSignature(unsigned char out[SIGNATURE_SIZE], const unsigned char* lowered) {
    const volatile unsigned char* src = lowered;
    for (int i = 0; i < SIGNATURE_SIZE; ++i) out[i] = src[i];
    out[0] = static_cast<unsigned char>(out[0] + 1);
}

// The real signature as the little-endian word that le32 reads.
inline uint32_t signatureWord(const unsigned char* lowered) {
    unsigned char real[SIGNATURE_SIZE];
    loadSignature(real, lowered);
    return le32(real);
}

// ---- end of central directory record -----------------------------------------

namespace end_record {
constexpr int SIGNATURE = 0;
constexpr int DISK = 4;             // number of this disk
constexpr int CENTRAL_DISK = 6;     // disk where the central directory starts
constexpr int ENTRIES_ON_DISK = 8;
constexpr int ENTRIES_TOTAL = 10;
constexpr int CENTRAL_SIZE = 12;
constexpr int CENTRAL_OFFSET = 16;  // from the archive's first byte
constexpr int COMMENT_LENGTH = 20;
constexpr int SIZE = 22;            // the comment follows
constexpr uint32_t MAX_COMMENT = 0xFFFF;
constexpr uint32_t MAX_SIZE = SIZE + MAX_COMMENT;  // 65,557: the longest record
}  // namespace end_record

// ---- central directory header --------------------------------------------------

namespace central {
constexpr int SIGNATURE = 0;
constexpr int VERSION_MADE = 4;     // version byte of "version made by"
constexpr int HOST_MADE = 5;        // host system byte of "version made by"
constexpr int VERSION_NEEDED = 6;
constexpr int HOST_NEEDED = 7;
constexpr int FLAGS = 8;
constexpr int METHOD = 10;
constexpr int DOS_TIME = 12;        // time, then date
constexpr int CRC = 16;
constexpr int COMPRESSED_SIZE = 20;
constexpr int UNCOMPRESSED_SIZE = 24;
constexpr int NAME_LENGTH = 28;
constexpr int EXTRA_LENGTH = 30;
constexpr int COMMENT_LENGTH = 32;
constexpr int DISK_START = 34;
constexpr int INTERNAL_ATTRIBUTES = 36;
constexpr int EXTERNAL_ATTRIBUTES = 38;
constexpr int LOCAL_OFFSET = 42;
constexpr int SIZE = 46;            // name, extra field and comment follow
}  // namespace central

// ---- local header --------------------------------------------------------------

namespace local {
constexpr int SIGNATURE = 0;
constexpr int VERSION_NEEDED = 4;
constexpr int FLAGS = 6;
constexpr int METHOD = 8;
constexpr int DOS_TIME = 10;
constexpr int CRC = 14;
constexpr int COMPRESSED_SIZE = 18;
constexpr int UNCOMPRESSED_SIZE = 22;
constexpr int NAME_LENGTH = 26;
constexpr int EXTRA_LENGTH = 28;
constexpr int SIZE = 30;            // name and extra field follow
}  // namespace local

// ---- field values ----------------------------------------------------------------

// General-purpose flag bits (central and local headers).
enum GeneralFlag : uint16_t {
    FLAG_ENCRYPTED = 0x0001,       // traditional encryption
    FLAG_LZMA_END_MARKER = 0x0002,  // method 14: an end marker ends the stream
    FLAG_DATA_DESCRIPTOR = 0x0008,  // CRC-32 and sizes follow the data; the local copies are 0
    FLAG_UTF8_NAME = 0x0800,        // the name (and comment) are UTF-8
};

// Extra-field blocks: a 2-byte ID and a 2-byte data length, then the data.
constexpr int EXTRA_BLOCK_HEADER = 4;
// Info-ZIP Unicode path: version (1), the CRC-32 of the header's own name
// field, then that name in UTF-8. A block whose CRC-32 is not the stored
// name's was written for another name (the name was changed since) and
// does not apply.
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;
constexpr int UNICODE_PATH_VERSION = 1;
constexpr int UNICODE_PATH_NAME = 5;  // offset of the UTF-8 name in the block's data

// Compression methods.
enum Method : uint16_t {
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
    METHOD_LZMA = 14,  // flag bit 1: an end marker ends the stream
};

// Internal attributes.
constexpr uint16_t INTERNAL_TEXT = 0x0001;

// Low byte of the external attributes: the MS-DOS attribute bits.
enum DosAttribute : uint32_t {
    DOS_READ_ONLY = 0x01,
    DOS_HIDDEN = 0x02,
    DOS_SYSTEM = 0x04,
    DOS_VOLUME_LABEL = 0x08,
    DOS_DIRECTORY = 0x10,
    DOS_ARCHIVE = 0x20,
};

// Host systems of the "version made by" and "version needed" fields.
enum HostSystem : int {
    HOST_MSDOS = 0,
    HOST_VMS = 2,
    HOST_UNIX = 3,
    HOST_ATARI = 5,
    HOST_HPFS = 6,
    HOST_NTFS = 11,
};
// A member made on NTFS whose "version made by" byte is this one has its name
// in the OEM code page, like MS-DOS names; other NTFS names are ANSI already.
constexpr int VERSION_NTFS_OEM_NAMES = 50;

// ---- the fixed parts as stored behind their signatures ---------------------------

// Each record without its signature, laid out exactly as stored (little-endian,
// no padding), so that a reader on a little-endian target fills one by copying
// the bytes that follow the signature.
#pragma pack(push, 1)
struct EndRecord {
    uint16_t disk;
    uint16_t central_disk;
    uint16_t entries_on_disk;
    uint16_t entries_total;
    uint32_t central_size;
    uint32_t central_offset;
    uint16_t comment_length;
};

struct CentralHeader {
    uint8_t version_made;
    uint8_t host_made;
    uint8_t version_needed;
    uint8_t host_needed;
    uint16_t flags;
    uint16_t method;
    uint32_t dos_time;  // time in the low 16 bits, date in the high 16 bits
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t name_length;
    uint16_t extra_length;
    uint16_t comment_length;
    uint16_t disk_start;
    uint16_t internal_attributes;
    uint32_t external_attributes;
    uint32_t local_offset;
};

struct LocalHeader {
    uint16_t version_needed;
    uint16_t flags;
    uint16_t method;
    uint32_t dos_time;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t name_length;
    uint16_t extra_length;
};
#pragma pack(pop)

static_assert(sizeof(EndRecord) == end_record::SIZE - SIGNATURE_SIZE, "end record behind its signature");
static_assert(sizeof(CentralHeader) == central::SIZE - SIGNATURE_SIZE, "central header behind its signature");
static_assert(sizeof(LocalHeader) == local::SIZE - SIGNATURE_SIZE, "local header behind its signature");
#define ZIP_FIELD_AT(record, field, offset) \
    static_assert(offsetof(record, field) + SIGNATURE_SIZE == (offset), #record "." #field)
ZIP_FIELD_AT(EndRecord, entries_total, end_record::ENTRIES_TOTAL);
ZIP_FIELD_AT(EndRecord, central_size, end_record::CENTRAL_SIZE);
ZIP_FIELD_AT(EndRecord, central_offset, end_record::CENTRAL_OFFSET);
ZIP_FIELD_AT(EndRecord, comment_length, end_record::COMMENT_LENGTH);
ZIP_FIELD_AT(CentralHeader, host_made, central::HOST_MADE);
ZIP_FIELD_AT(CentralHeader, flags, central::FLAGS);
ZIP_FIELD_AT(CentralHeader, crc, central::CRC);
ZIP_FIELD_AT(CentralHeader, uncompressed_size, central::UNCOMPRESSED_SIZE);
ZIP_FIELD_AT(CentralHeader, name_length, central::NAME_LENGTH);
ZIP_FIELD_AT(CentralHeader, comment_length, central::COMMENT_LENGTH);
ZIP_FIELD_AT(CentralHeader, external_attributes, central::EXTERNAL_ATTRIBUTES);
ZIP_FIELD_AT(CentralHeader, local_offset, central::LOCAL_OFFSET);
ZIP_FIELD_AT(LocalHeader, flags, local::FLAGS);
ZIP_FIELD_AT(LocalHeader, dos_time, local::DOS_TIME);
ZIP_FIELD_AT(LocalHeader, compressed_size, local::COMPRESSED_SIZE);
ZIP_FIELD_AT(LocalHeader, extra_length, local::EXTRA_LENGTH);
#undef ZIP_FIELD_AT

// ---- ZIP64 ---------------------------------------------------------------------

// An archive that needs ZIP64 records says so in its classic records: a count
// of 0xFFFF or a size or offset of 0xFFFFFFFF stands for a value kept in the
// ZIP64 records instead. The ZIP64 end record's locator stands right in front
// of the end record and names where the ZIP64 end record lies; that record
// stands in front of the locator and holds the directory's 64-bit count, size
// and offset. A header whose size or offset is 0xFFFFFFFF keeps the value in
// its extended-information extra block (EXTRA_ZIP64).
constexpr unsigned char ZIP64_LOCATOR_SIGNATURE_LOWERED[SIGNATURE_SIZE] = {0x4F, 0x4B, 0x06, 0x07};
constexpr unsigned char ZIP64_END_SIGNATURE_LOWERED[SIGNATURE_SIZE] = {0x4F, 0x4B, 0x06, 0x06};
constexpr int ZIP64_LOCATOR_SIZE = 20;  // signature included; the end record follows it
constexpr int ZIP64_END_SIZE = 56;      // signature included, without its extensible data
constexpr uint16_t ZIP64_COUNT = 0xFFFF;
constexpr uint32_t ZIP64_VALUE = 0xFFFFFFFF;
// The version a member with ZIP64 fields needs (4.5).
constexpr int ZIP64_VERSION_NEEDED = 45;

// Extended-information extra block: for each header field holding
// ZIP64_VALUE, in this order, its 8-byte value (central and local headers).
constexpr uint16_t EXTRA_ZIP64 = 0x0001;
constexpr int ZIP64_EXTRA_VALUE = 8;

#pragma pack(push, 1)
struct Zip64Locator {
    uint32_t end_disk;      // disk that holds the ZIP64 end record
    uint64_t end_offset;    // where it starts, from the archive's first byte
    uint32_t disks;
};

struct Zip64EndRecord {
    uint64_t record_size;   // bytes behind this field
    uint16_t version_made;
    uint16_t version_needed;
    uint32_t disk;
    uint32_t central_disk;
    uint64_t entries_on_disk;
    uint64_t entries_total;
    uint64_t central_size;
    uint64_t central_offset;  // from the archive's first byte
};
#pragma pack(pop)
static_assert(sizeof(Zip64Locator) == ZIP64_LOCATOR_SIZE - SIGNATURE_SIZE, "ZIP64 locator behind its signature");
static_assert(sizeof(Zip64EndRecord) == ZIP64_END_SIZE - SIGNATURE_SIZE, "ZIP64 end record behind its signature");

inline bool endRecordNeedsZip64(const EndRecord& e) {
    return e.entries_on_disk == ZIP64_COUNT || e.entries_total == ZIP64_COUNT ||
           e.central_size == ZIP64_VALUE || e.central_offset == ZIP64_VALUE;
}

inline bool centralHeaderNeedsZip64(const CentralHeader& c) {
    return c.compressed_size == ZIP64_VALUE || c.uncompressed_size == ZIP64_VALUE ||
           c.local_offset == ZIP64_VALUE;
}

}  // namespace zip
