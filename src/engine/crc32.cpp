// CRC-32, eight bytes per step ("slicing by eight").
//
// The table block holds eight 256-entry tables. Table 0 is the classic
// byte-at-a-time table that crc_table_get hands out (and the cipher steps
// with); table k gives the CRC contribution of a byte followed by k zero
// bytes, so eight lookups fold eight input bytes at once. The block is built
// at run time: 8 KiB of heap instead of 8 KiB in the stub's image.
#include "crc32.h"

#include <stdlib.h>
#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "crc32.cpp reads input words as little-endian"
#endif

namespace engine {
namespace {

constexpr uint32_t CRC_POLYNOMIAL = 0xEDB88320u;  // reflected form
constexpr int TABLE_ENTRIES = 256;                // one per byte value
constexpr int SLICES = 8;                         // bytes folded per step
constexpr size_t TABLE_BLOCK_BYTES = sizeof(uint32_t) * TABLE_ENTRIES * SLICES;
static_assert(TABLE_BLOCK_BYTES == 8192, "eight 1 KiB tables");

uint32_t* crcTables;  // SLICES tables of TABLE_ENTRIES, or null

// Eight shift/XOR steps of one value: the table entry, or the whole
// computation of one byte when no table is available.
uint32_t crcOfByte(uint32_t c) {
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (CRC_POLYNOMIAL & (0u - (c & 1u)));
    return c;
}

void buildTables(uint32_t* t) {
    for (int n = 0; n < TABLE_ENTRIES; ++n) t[n] = crcOfByte(static_cast<uint32_t>(n));
    // Table k = table k-1 advanced over one more zero byte.
    for (int k = 1; k < SLICES; ++k) {
        const uint32_t* prev = t + (k - 1) * TABLE_ENTRIES;
        uint32_t* cur = t + k * TABLE_ENTRIES;
        for (int n = 0; n < TABLE_ENTRIES; ++n) cur[n] = (prev[n] >> 8) ^ t[prev[n] & 0xFFu];
    }
}

// Without a table: one byte at a time by shifting. Only reached when the
// table's 8 KiB could not be allocated.
uint32_t updateBitwise(uint32_t c, const unsigned char* p, size_t n) {
    while (n--) c = crcOfByte(c ^ *p++);
    return c;
}

}  // namespace

const uint32_t* crc_table_get() {
    if (!crcTables) {
        uint32_t* t = static_cast<uint32_t*>(malloc(TABLE_BLOCK_BYTES));
        if (!t) return nullptr;
        buildTables(t);
        crcTables = t;
    }
    return crcTables;
}

void crc_table_release() {
    free(crcTables);
    crcTables = nullptr;
}

uint32_t crc32_update(uint32_t crc, const unsigned char* data, size_t count) {
    if (!data) return 0;
    if (count == 0) return crc;
    uint32_t c = ~crc;
    const uint32_t* t = crc_table_get();
    if (!t) return ~updateBitwise(c, data, count);

    // Single bytes up to an 8-byte boundary, so the main loop loads aligned words.
    while (count && (reinterpret_cast<uintptr_t>(data) & 7u)) {
        c = crc32_step(t, c, *data++);
        --count;
    }
    const uint32_t* t1 = t + 1 * TABLE_ENTRIES;
    const uint32_t* t2 = t + 2 * TABLE_ENTRIES;
    const uint32_t* t3 = t + 3 * TABLE_ENTRIES;
    const uint32_t* t4 = t + 4 * TABLE_ENTRIES;
    const uint32_t* t5 = t + 5 * TABLE_ENTRIES;
    const uint32_t* t6 = t + 6 * TABLE_ENTRIES;
    const uint32_t* t7 = t + 7 * TABLE_ENTRIES;
    while (count >= SLICES) {
        uint32_t lo, hi;
        memcpy(&lo, data, 4);
        memcpy(&hi, data + 4, 4);
        lo ^= c;
        // The first word's bytes are 7..4 bytes away from the end of the step,
        // the second word's 3..0.
        c = t7[lo & 0xFFu] ^ t6[(lo >> 8) & 0xFFu] ^ t5[(lo >> 16) & 0xFFu] ^ t4[lo >> 24] ^
            t3[hi & 0xFFu] ^ t2[(hi >> 8) & 0xFFu] ^ t1[(hi >> 16) & 0xFFu] ^ t[hi >> 24];
        data += SLICES;
        count -= SLICES;
    }
    while (count--) c = crc32_step(t, c, *data++);
    return ~c;
}

}  // namespace engine
