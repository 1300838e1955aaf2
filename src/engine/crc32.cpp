// CRC-32, eight bytes per step ("slicing by eight"), run in several
// independent lanes over interleaved words so that the processor can overlap
// their table lookups.
//
// The table block holds sixteen 256-entry tables. Table 0 is the classic
// byte-at-a-time table that crc_table_get hands out (and the cipher steps
// with); table k (k < 8) gives the register after a byte followed by k zero
// bytes, so eight lookups fold one 8-byte word into the register. Lane table
// k (tables 8..15) gives the register after byte 7-k of a word followed by
// the LANES-1 words that the other lanes take care of: CRC-32 is linear, so
// each lane can carry its own words' contribution forward across the others
// (counting them as zeros), and the lanes are merged by folding their
// registers into the last round of words. The block is built at run time:
// 16 KiB of heap instead of 16 KiB in the stub's image.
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
constexpr int LANES = 5;                          // words processed side by side
constexpr int TABLES = 2 * SLICES;                // slicing tables, then lane tables
constexpr size_t TABLE_BLOCK_BYTES = sizeof(uint32_t) * TABLE_ENTRIES * TABLES;
static_assert(TABLE_BLOCK_BYTES == 16384, "sixteen 1 KiB tables");

uint32_t* crcTables;  // TABLES tables of TABLE_ENTRIES (TABLE_BLOCK_BYTES), or null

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
    // Lane table k = slicing table k advanced over the other lanes' words.
    for (int k = 0; k < SLICES; ++k) {
        const uint32_t* src = t + k * TABLE_ENTRIES;
        uint32_t* lane = t + (SLICES + k) * TABLE_ENTRIES;
        for (int n = 0; n < TABLE_ENTRIES; ++n) {
            uint32_t r = src[n];
            for (int z = 0; z < (LANES - 1) * SLICES; ++z) r = (r >> 8) ^ t[r & 0xFFu];
            lane[n] = r;
        }
    }
}

// Folds one little-endian word (XORed with a register) through eight tables.
inline uint32_t foldWord(const uint32_t* t, uint64_t w) {
    const uint32_t lo = static_cast<uint32_t>(w), hi = static_cast<uint32_t>(w >> 32);
    // The low word's bytes are 7..4 bytes away from the end of the step, the
    // high word's 3..0.
    return t[7 * TABLE_ENTRIES + (lo & 0xFFu)] ^ t[6 * TABLE_ENTRIES + ((lo >> 8) & 0xFFu)] ^
           t[5 * TABLE_ENTRIES + ((lo >> 16) & 0xFFu)] ^ t[4 * TABLE_ENTRIES + (lo >> 24)] ^
           t[3 * TABLE_ENTRIES + (hi & 0xFFu)] ^ t[2 * TABLE_ENTRIES + ((hi >> 8) & 0xFFu)] ^
           t[1 * TABLE_ENTRIES + ((hi >> 16) & 0xFFu)] ^ t[hi >> 24];
}

inline uint64_t loadWord(const unsigned char* p) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

// Without a table: one byte at a time by shifting. Only reached when the
// table block's 16 KiB could not be allocated.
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
    // Lanes: word i of each round of LANES words goes to lane i. Every round
    // but the last carries each lane across the others; the last round
    // merges the lane registers into its words and folds them in order.
    constexpr size_t ROUND = SLICES * LANES;
    if (count >= 2 * ROUND) {
        static_assert(LANES == 5, "one register per lane below");
        // One local per lane keeps every lane register in a processor register.
        uint32_t l0 = c, l1 = 0, l2 = 0, l3 = 0, l4 = 0;
        const uint32_t* laneTables = t + SLICES * TABLE_ENTRIES;
        while (count >= 2 * ROUND) {
            l0 = foldWord(laneTables, loadWord(data) ^ l0);
            l1 = foldWord(laneTables, loadWord(data + SLICES) ^ l1);
            l2 = foldWord(laneTables, loadWord(data + 2 * SLICES) ^ l2);
            l3 = foldWord(laneTables, loadWord(data + 3 * SLICES) ^ l3);
            l4 = foldWord(laneTables, loadWord(data + 4 * SLICES) ^ l4);
            data += ROUND;
            count -= ROUND;
        }
        c = foldWord(t, loadWord(data) ^ l0);
        c = foldWord(t, loadWord(data + SLICES) ^ l1 ^ c);
        c = foldWord(t, loadWord(data + 2 * SLICES) ^ l2 ^ c);
        c = foldWord(t, loadWord(data + 3 * SLICES) ^ l3 ^ c);
        c = foldWord(t, loadWord(data + 4 * SLICES) ^ l4 ^ c);
        data += ROUND;
        count -= ROUND;
    }
    while (count >= SLICES) {
        c = foldWord(t, loadWord(data) ^ c);
        data += SLICES;
        count -= SLICES;
    }
    while (count--) c = crc32_step(t, c, *data++);
    return ~c;
}

}  // namespace engine
