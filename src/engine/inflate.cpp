// The Deflate decoder.
//
// Layout of the work: one heap workspace per engine run holds the output
// buffer, the decode tables of the current dynamic block and the cached
// fixed-code tables. Output goes into a flat buffer of 32768 bytes of
// history followed by the 32768-byte window being filled; when the window is
// full it is handed to the flush callback and slid down to become the
// history. Because the history always lies directly in front of the write
// position, a match copy never wraps.
//
// Decoding runs in two gears. The fast loop holds a 64-bit bit buffer that it
// refills by whole words while at least a word of input remains; one refill
// always covers a complete literal/length code, its extra bits, a distance
// code and its extra bits (at most 15 + 5 + 15 + 13 = 48 bits). The careful
// path fetches one byte at a time near the end of each input chunk and
// decides exactly when the input has run out: a code fails only when its own
// bits run past the end, never because a lookup peeked further. So a stream
// that stops right after its last end-of-block code decodes, however short
// that code is.
#include "inflate.h"

#include <stdlib.h>
#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "inflate.cpp loads its bit buffer as little-endian words"
#endif

namespace engine {
namespace {

// ---- Output buffer -------------------------------------------------------

constexpr unsigned HISTORY_SIZE = INFLATE_WINDOW_SIZE;  // farthest distance: 32768
constexpr unsigned WINDOW_START = HISTORY_SIZE;
constexpr unsigned WINDOW_END = HISTORY_SIZE + INFLATE_WINDOW_SIZE;
constexpr unsigned MAX_MATCH = 258;
constexpr unsigned COPY_WORD = 8;  // match copies move 8-byte words
// The fast loop runs while this much input is left: a turn refills twice,
// each time loading a word and advancing at most 7 bytes.
constexpr unsigned FAST_INPUT_MARGIN = 2 * sizeof(uint64_t);
// The fast loop starts a step only below WINDOW_END; a step writes at most
// three literals, or one match plus up to three words of overrun.
constexpr unsigned OUTPUT_SLACK = MAX_MATCH + 3 * COPY_WORD;
constexpr unsigned OUTPUT_SIZE = WINDOW_END + OUTPUT_SLACK;
constexpr unsigned MAX_DISTANCE = 32768;  // symbol 29 with all 13 extra bits set
static_assert(MAX_DISTANCE <= HISTORY_SIZE, "a match source always lies in the buffer");

// ---- Constant tables (RFC 1951, 3.2.5 and 3.2.7) -------------------------

constexpr int LITERAL_SYMBOLS = 256;
constexpr int END_OF_BLOCK = 256;
constexpr int MAX_LITLEN_SYMBOLS = 288;  // HLIT can name up to 288
constexpr int MAX_DIST_SYMBOLS = 32;     // HDIST can name up to 32
constexpr int CODELEN_SYMBOLS = 19;
constexpr int MAX_CODE_LENGTH = 15;
constexpr int MAX_CODELEN_LENGTH = 7;  // 3-bit code-length code lengths

// Length symbols 257..285 (286 and 287 have no length: invalid).
constexpr uint16_t LENGTH_BASE[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int LENGTH_SYMBOLS = sizeof LENGTH_BASE / sizeof LENGTH_BASE[0];
static_assert(LENGTH_SYMBOLS == 29 && sizeof LENGTH_EXTRA == LENGTH_SYMBOLS, "symbols 257..285");

// Distance symbols 0..29 (30 and 31 have no distance: invalid).
constexpr uint16_t DIST_BASE[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                  33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                  1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int DIST_SYMBOLS = sizeof DIST_BASE / sizeof DIST_BASE[0];
static_assert(DIST_SYMBOLS == 30 && sizeof DIST_EXTRA == DIST_SYMBOLS, "symbols 0..29");

// Order in which a dynamic block lists its code-length code lengths.
constexpr uint8_t CODE_LENGTH_ORDER[CODELEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// ---- Decode tables -------------------------------------------------------
//
// An entry is 32 bits:
//   bits 0..7   bits to drop at this level: the code's own bits plus, for a
//               length or distance base, its extra bits (a subtable link: the
//               root width)
//   bits 8..11  the code's own bits at this level (a subtable link: the
//               subtable's width)
//   bits 12..15 kind flags below (none: a length or distance base)
//   bits 16..31 literal byte, code-length symbol, base, or subtable offset
// So a length or distance drops its code and extra bits in one shift, and
// the extra value is the dropped bits above the code's own.

constexpr uint32_t ENTRY_LITERAL = 0x1000;
constexpr uint32_t ENTRY_END_OF_BLOCK = 0x2000;
constexpr uint32_t ENTRY_SUBTABLE = 0x4000;
constexpr uint32_t ENTRY_INVALID = 0x8000;

constexpr uint32_t makeEntry(uint32_t value, uint32_t flags, uint32_t codeBits, uint32_t extra) {
    return value << 16 | flags | codeBits << 8 | (codeBits + extra);
}
constexpr uint32_t INVALID_ENTRY = makeEntry(0, ENTRY_INVALID, 0, 0);
inline unsigned entryBits(uint32_t e) { return e & 0xFFu; }
inline unsigned entryCodeBits(uint32_t e) { return (e >> 8) & 0xFu; }
inline unsigned entryValue(uint32_t e) { return e >> 16; }
// The extra value of a length or distance entry from the bits it dropped.
// Both shift counts are taken modulo 32, which the processor's shifts do by
// themselves: the drop count is below 32, and above the code's bit count
// lies ENTRY_LITERAL, clear in such an entry.
inline unsigned entryExtraValue(uint32_t e, uint32_t dropped) {
    return (dropped & ((1u << (e & 31)) - 1)) >> ((e >> 8) & 31);
}
static_assert(15 + 13 < 32, "a code and its extra bits fit one 32-bit extraction");
static_assert(ENTRY_LITERAL == 1u << 12, "the flag right above the code's bit count");

// Root widths of the tables. Every literal/length code of 11 bits or less and
// every distance code of 8 bits or less resolves with one lookup.
constexpr int LITLEN_ROOT_BITS = 11;
constexpr int DIST_ROOT_BITS = 8;
constexpr int CODELEN_ROOT_BITS = MAX_CODELEN_LENGTH;  // never a subtable

// Room for the worst case: the root table plus, for every code longer than
// the root, a subtable as wide as the longest code allows.
constexpr int tableCapacity(int rootBits, int symbols) {
    return (1 << rootBits) + symbols * (1 << (MAX_CODE_LENGTH - rootBits));
}
constexpr int LITLEN_CAPACITY = tableCapacity(LITLEN_ROOT_BITS, MAX_LITLEN_SYMBOLS);
constexpr int DIST_CAPACITY = tableCapacity(DIST_ROOT_BITS, MAX_DIST_SYMBOLS);
constexpr int CODELEN_CAPACITY = 1 << CODELEN_ROOT_BITS;
static_assert(LITLEN_CAPACITY == 2048 + 288 * 16, "literal/length table room");
static_assert(DIST_CAPACITY == 256 + 32 * 128, "distance table room");

// Which alphabet a table decodes; decides each symbol's entry.
enum class Alphabet { LitLen, Dist, CodeLen };

// Results of buildTable (the decoder's own result codes where they apply).
enum BuildResult : int {
    BUILD_OK = 0,           // complete, or a single code of length 1
    BUILD_INCOMPLETE = 1,   // free code space left
    BUILD_OVERSUBSCRIBED = 2,
    BUILD_EMPTY = 4,        // no symbol has a code
};

struct Table {
    uint32_t* entries;
};

struct Workspace {
    unsigned char out[OUTPUT_SIZE];
    uint32_t litlen[LITLEN_CAPACITY];
    uint32_t dist[DIST_CAPACITY];
    uint32_t codelen[CODELEN_CAPACITY];
    uint32_t fixedLitlen[1 << LITLEN_ROOT_BITS];  // fixed codes are at most 9 bits
    uint32_t fixedDist[1 << DIST_ROOT_BITS];      // and 5 bits: no subtables
    Table fixedLitlenTable;
    Table fixedDistTable;
    int fixedBuilt;
    int historyDirty;  // out[0..HISTORY_SIZE) may hold a member's bytes
    uint8_t lengths[MAX_LITLEN_SYMBOLS + MAX_DIST_SYMBOLS];
};

Workspace* workspace;

uint32_t symbolEntry(Alphabet alphabet, int symbol, unsigned bits) {
    switch (alphabet) {
    case Alphabet::CodeLen:
        return makeEntry(static_cast<uint32_t>(symbol), ENTRY_LITERAL, bits, 0);
    case Alphabet::LitLen:
        if (symbol < LITERAL_SYMBOLS)
            return makeEntry(static_cast<uint32_t>(symbol), ENTRY_LITERAL, bits, 0);
        if (symbol == END_OF_BLOCK) return makeEntry(0, ENTRY_END_OF_BLOCK, bits, 0);
        symbol -= END_OF_BLOCK + 1;
        if (symbol < LENGTH_SYMBOLS)
            return makeEntry(LENGTH_BASE[symbol], 0, bits, LENGTH_EXTRA[symbol]);
        return makeEntry(0, ENTRY_INVALID, bits, 0);
    case Alphabet::Dist:
        if (symbol < DIST_SYMBOLS) return makeEntry(DIST_BASE[symbol], 0, bits, DIST_EXTRA[symbol]);
        return makeEntry(0, ENTRY_INVALID, bits, 0);
    }
    return INVALID_ENTRY;
}

void fillEntries(uint32_t* table, unsigned count, uint32_t entry) {
    for (unsigned i = 0; i < count; ++i) table[i] = entry;
}

// The next canonical code of the same length, both in bit-reversed form (the
// order in which the code's bits arrive): adding 1 to the code clears its
// trailing ones and sets the zero above them, which reversed are the
// leading ones and the zero below them.
unsigned nextReversedCode(unsigned rev, unsigned len) {
    unsigned bit = 1u << (len - 1);
    while (rev & bit) bit >>= 1;
    return (rev & (bit - 1)) | bit;
}

// Builds the decode table of the canonical code with `lengths[0..n)` into
// `out` (room for the alphabet's capacity).
//
// The root table grows by doubling: while the codes of length `len` are
// placed, the first 2^len slots hold every code up to that length once, and
// copying them behind themselves gives the table for one bit more, where
// each shorter code then fills every slot its bits select. Codes longer than
// the root go into subtables linked from the root slot of their first bits.
// Slots that no code reaches are invalid, so an incomplete code still gets a
// usable table; a complete code reaches every slot, so only an incomplete
// one needs marking first (its unreached slots inherit the mark through the
// copies).
int buildTable(const uint8_t* lengths, int n, Alphabet alphabet, int rootBits, Table* out) {
    int count[MAX_CODE_LENGTH + 1] = {};
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int minLen = 0, maxLen = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len) {
        if (!count[len]) continue;
        if (!minLen) minLen = len;
        maxLen = len;
    }
    uint32_t* table = out->entries;
    if (!maxLen) {
        fillEntries(table, 1u << rootBits, INVALID_ENTRY);
        return BUILD_EMPTY;
    }

    // Kraft check: `left` is the number of unused codes of the current length.
    int left = 1;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len) {
        left = 2 * left - count[len];
        if (left < 0) return BUILD_OVERSUBSCRIBED;
    }
    const bool incomplete = left > 0;

    // Symbols in canonical order (by length, then by symbol).
    uint16_t offsets[MAX_CODE_LENGTH + 2];
    offsets[1] = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; ++len)
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + count[len]);
    uint16_t sorted[MAX_LITLEN_SYMBOLS + MAX_DIST_SYMBOLS];
    for (int s = 0; s < n; ++s)
        if (lengths[s]) sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);

    // Root codes, shortest first; `rev` is the next code, bit-reversed (it
    // keeps its value when the length grows by one: a 0 is appended).
    const uint16_t* symbol = sorted;
    unsigned rev = 0;
    int len = minLen < rootBits ? minLen : rootBits;
    unsigned size = 1u << len;  // slots filled so far
    if (incomplete) fillEntries(table, size, INVALID_ENTRY);
    for (;;) {
        for (int k = count[len]; k > 0; --k) {
            table[rev] = symbolEntry(alphabet, *symbol++, static_cast<unsigned>(len));
            rev = nextReversedCode(rev, static_cast<unsigned>(len));
        }
        if (len == rootBits) break;
        memcpy(table + size, table, size * sizeof *table);
        size <<= 1;
        ++len;
    }

    // Longer codes, through subtables.
    unsigned nextFree = size;         // next unused entry behind the root table
    unsigned currentPrefix = ~0u;     // root slot of the current subtable
    uint32_t* sub = table;
    unsigned subBits = 0;
    for (++len; len <= maxLen; ++len) {
        for (int k = count[len]; k > 0; --k) {
            const unsigned prefix = rev & (size - 1);
            if (prefix != currentPrefix) {
                // A new subtable: wide enough for this code, and wider while
                // the codes still to come of the next lengths cannot fill it.
                int width = len - rootBits;
                int room = (1 << width) - k;
                while (room > 0 && width + rootBits < maxLen) {
                    ++width;
                    room = 2 * room - count[width + rootBits];
                }
                currentPrefix = prefix;
                sub = table + nextFree;
                subBits = static_cast<unsigned>(width);
                if (incomplete) fillEntries(sub, 1u << width, INVALID_ENTRY);
                table[prefix] = makeEntry(nextFree, ENTRY_SUBTABLE, subBits,
                                          static_cast<unsigned>(rootBits) - subBits);
                nextFree += 1u << width;
            }
            const unsigned subLen = static_cast<unsigned>(len - rootBits);
            const uint32_t entry = symbolEntry(alphabet, *symbol++, subLen);
            for (unsigned i = rev >> rootBits; i < (1u << subBits); i += 1u << subLen) sub[i] = entry;
            rev = nextReversedCode(rev, static_cast<unsigned>(len));
        }
    }
    return (incomplete && maxLen != 1) ? BUILD_INCOMPLETE : BUILD_OK;
}

// ---- Bit input and output state -------------------------------------------

inline uint64_t loadWord(const unsigned char* p) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
    return w;
}
inline void storeWord(unsigned char* p, uint64_t w) { memcpy(p, &w, sizeof w); }

// Word-wise bit input: the bit buffer, the input pointer and the count of
// bits held, kept in registers by the fast loop. Only the low 6 bits of `count`
// matter: a drop subtracts a whole table entry, whose low byte is the bit
// count to drop (at most 28), and the borrow runs into the high bits only.
struct FastBits {
    uint64_t buf;
    unsigned count;
    const unsigned char* in;
};
constexpr unsigned FAST_COUNT_MASK = 63;
static_assert(MAX_CODE_LENGTH + 13 <= FAST_COUNT_MASK, "an entry's bit count fits the mask");

inline unsigned bitsHeld(const FastBits& b) { return b.count & FAST_COUNT_MASK; }

// Refills to 56..63 bits from a whole word of input; bits above the count
// hold the next input bytes, which later refills OR in again unchanged.
__attribute__((always_inline)) inline void refill(FastBits& b) {
    b.buf |= loadWord(b.in) << bitsHeld(b);
    b.in += (FAST_COUNT_MASK - bitsHeld(b)) >> 3;
    b.count |= 56;
}
// Drops the bits an entry accounts for.
__attribute__((always_inline)) inline void drop(FastBits& b, uint32_t entry) {
    b.buf >>= entry & FAST_COUNT_MASK;
    b.count -= entry;
}

struct Decoder {
    InflateIo* io;
    Workspace* w;
    const unsigned char* chunkStart;  // where the current input chunk began
    int inputEnded;                   // refill reported the end of the member's data
    uint64_t bitBuf;                  // next unread bit is bit 0; bits at and above
    unsigned bitCount;                //   bitCount are 0 or the next input bits
    unsigned char* out;               // workspace output buffer
    unsigned pos;                     // next write position in `out`
};

// A step's result besides the InflateResult codes: the block's end was met.
constexpr int STEP_BLOCK_END = -1;

// Hands the full window over and slides it (with any bytes written past its
// end) down to become the history.
void flushFullWindow(Decoder& d) {
    d.io->flush(d.io, d.out + WINDOW_START, INFLATE_WINDOW_SIZE);
    memmove(d.out, d.out + WINDOW_START, d.pos - WINDOW_START);
    d.pos -= INFLATE_WINDOW_SIZE;
    d.w->historyDirty = 1;
}

inline void flushIfFull(Decoder& d) {
    if (d.pos >= WINDOW_END) flushFullWindow(d);
}

// Makes the next input chunk current; false at the end of the member's data.
bool nextChunk(Decoder& d) {
    if (d.inputEnded) return false;
    if (!d.io->refill || !d.io->refill(d.io) || !d.io->in_next || !d.io->in_avail) {
        d.inputEnded = 1;
        d.io->in_avail = 0;
        return false;
    }
    d.chunkStart = d.io->in_next;
    return true;
}

// Fetches input until `n` bits are held or the input has ended: a word
// while the chunk has one, else whole bytes. Returns whether `n` bits are held.
bool fillBits(Decoder& d, unsigned n) {
    if (d.bitCount < n && d.io->in_avail >= sizeof(uint64_t)) {
        // A whole word at hand: one refill covers any request (16 bits at most).
        FastBits b{d.bitBuf, d.bitCount, d.io->in_next};
        refill(b);
        d.io->in_avail -= static_cast<size_t>(b.in - d.io->in_next);
        d.io->in_next = b.in;
        d.bitBuf = b.buf;
        d.bitCount = bitsHeld(b);
    }
    while (d.bitCount < n) {
        if (!d.io->in_avail && !nextChunk(d)) return false;
        d.bitBuf |= static_cast<uint64_t>(*d.io->in_next++) << d.bitCount;
        --d.io->in_avail;
        d.bitCount += 8;
    }
    return true;
}

inline unsigned peekBits(const Decoder& d, unsigned n) {
    return static_cast<unsigned>(d.bitBuf & ((uint64_t{1} << n) - 1));
}
inline void dropBits(Decoder& d, unsigned n) {
    d.bitBuf >>= n;
    d.bitCount -= n;
}

// Gets `n` (at most 16) bits and drops them; false when the input ended.
bool getBits(Decoder& d, unsigned n, unsigned* value) {
    if (!fillBits(d, n)) return false;
    *value = peekBits(d, n);
    dropBits(d, n);
    return true;
}

// One careful lookup in `t`: fetches up to the longest code's bits, then
// accepts the entry only if the code it found lies entirely within the bits
// held. Bits missing at the end of the input read as zeros, and a code found
// through them is refused, so a stream fails only when a code really runs
// past its end. Returns the entry with its code (not its extra bits)
// dropped, or INVALID_ENTRY.
uint32_t lookupCareful(Decoder& d, const Table& t, int rootBits) {
    fillBits(d, MAX_CODE_LENGTH);
    uint32_t e = t.entries[peekBits(d, static_cast<unsigned>(rootBits))];
    unsigned used = 0;
    if (e & ENTRY_SUBTABLE) {
        used = entryBits(e);
        e = t.entries[entryValue(e) + ((d.bitBuf >> used) & ((1u << entryCodeBits(e)) - 1))];
    }
    if (e & ENTRY_INVALID) return INVALID_ENTRY;
    used += entryCodeBits(e);
    if (used > d.bitCount) return INVALID_ENTRY;  // the code runs past the input
    dropBits(d, used);
    return e;
}

// The base of a length or distance entry found by lookupCareful plus its
// extra bits; false when the input ended.
bool baseAndExtraCareful(Decoder& d, uint32_t e, unsigned* value) {
    unsigned extra;
    if (!getBits(d, entryBits(e) - entryCodeBits(e), &extra)) return false;
    *value = entryValue(e) + extra;
    return true;
}

// Copies a match of `length` bytes from `distance` back, one byte at a time
// so that an overlapping source repeats its pattern; flushes as it goes.
void copyMatchCareful(Decoder& d, unsigned length, unsigned distance) {
    while (length) {
        unsigned chunk = WINDOW_END - d.pos;
        if (chunk > length) chunk = length;
        unsigned char* dst = d.out + d.pos;
        const unsigned char* src = dst - distance;
        for (unsigned i = 0; i < chunk; ++i) dst[i] = src[i];
        d.pos += chunk;
        length -= chunk;
        flushIfFull(d);
    }
}

// Decodes one literal, match or end of block with byte-wise input.
int stepCareful(Decoder& d, const Table& lit, const Table& dist) {
    uint32_t e = lookupCareful(d, lit, LITLEN_ROOT_BITS);
    if (e & ENTRY_INVALID) return INFLATE_DAMAGED;
    if (e & ENTRY_LITERAL) {
        d.out[d.pos++] = static_cast<unsigned char>(entryValue(e));
        flushIfFull(d);
        return INFLATE_OK;
    }
    if (e & ENTRY_END_OF_BLOCK) return STEP_BLOCK_END;
    unsigned length, distance;
    if (!baseAndExtraCareful(d, e, &length)) return INFLATE_DAMAGED;
    e = lookupCareful(d, dist, DIST_ROOT_BITS);
    if ((e & ENTRY_INVALID) || !baseAndExtraCareful(d, e, &distance)) return INFLATE_DAMAGED;
    copyMatchCareful(d, length, distance);
    return INFLATE_OK;
}

// Copies a match whose source lies `distance` back; may write up to
// 3 * COPY_WORD bytes past its end (the output slack has room).
inline void copyMatchFast(unsigned char* dst, unsigned length, unsigned distance) {
    unsigned char* const end = dst + length;
    if (distance < COPY_WORD) {
        // The first word byte by byte, which repeats the pattern; from then
        // on a source a whole number of patterns back, at least a word away,
        // holds the same bytes and can be copied by words.
        const unsigned char* const from = dst - distance;
        for (unsigned i = 0; i < COPY_WORD; ++i) dst[i] = from[i];
        dst += COPY_WORD;
        const unsigned pattern = distance;
        while (distance < COPY_WORD) distance += pattern;
    }
    const unsigned char* src = dst - distance;
    // Each word read lies wholly before the word being written. Two words
    // per turn: most matches are short.
    do {
        storeWord(dst, loadWord(src));
        storeWord(dst + COPY_WORD, loadWord(src + COPY_WORD));
        dst += 2 * COPY_WORD;
        src += 2 * COPY_WORD;
    } while (dst < end);
}

// Decodes literals and matches while enough input for two refills and room
// in the window remain. Returns INFLATE_OK when it stopped for either
// reason (the careful path takes over), STEP_BLOCK_END, or INFLATE_DAMAGED.
//
// The entry for the next symbol is looked up ahead, before the refill and
// the match copy it does not depend on. A turn refills to 56..63 bits,
// which covers a literal/length code with its extra bits and a distance
// code with its extra bits (at most 20 + 28 = 48 bits); the lookup ahead
// needs 11 more, which a match with long extra fields may have to refill.
int runFast(Decoder& d, const uint32_t* lit, const uint32_t* dist) {
    constexpr uint32_t LIT_MASK = (1u << LITLEN_ROOT_BITS) - 1;
    constexpr uint32_t DIST_MASK = (1u << DIST_ROOT_BITS) - 1;
    const unsigned char* const inEnd = d.io->in_next + d.io->in_avail;
    const unsigned char* const inLimit = inEnd - (FAST_INPUT_MARGIN - 1);
    FastBits b{d.bitBuf, d.bitCount, d.io->in_next};
    unsigned char* const out = d.out;
    unsigned char* p = out + d.pos;
    unsigned char* const windowEnd = out + WINDOW_END;
    int status = INFLATE_OK;

    refill(b);
    uint32_t e = lit[b.buf & LIT_MASK];
    while (p < windowEnd && b.in < inLimit) {
        refill(b);
        if (e & ENTRY_SUBTABLE) {
            drop(b, e);
            e = lit[entryValue(e) + (b.buf & ((1u << entryCodeBits(e)) - 1))];
        }
        uint32_t dropped = static_cast<uint32_t>(b.buf);
        drop(b, e);
        if (e & ENTRY_LITERAL) {
            *p++ = static_cast<unsigned char>(entryValue(e));
            e = lit[b.buf & LIT_MASK];  // at least 41 bits are left
            continue;
        }
        if (e & (ENTRY_END_OF_BLOCK | ENTRY_INVALID)) {
            status = (e & ENTRY_END_OF_BLOCK) ? STEP_BLOCK_END : INFLATE_DAMAGED;
            break;
        }
        const unsigned length = entryValue(e) + entryExtraValue(e, dropped);

        e = dist[b.buf & DIST_MASK];
        if (e & ENTRY_SUBTABLE) {
            drop(b, e);
            e = dist[entryValue(e) + (b.buf & ((1u << entryCodeBits(e)) - 1))];
        }
        if (e & ENTRY_INVALID) {
            status = INFLATE_DAMAGED;
            break;
        }
        dropped = static_cast<uint32_t>(b.buf);
        drop(b, e);
        const unsigned distance = entryValue(e) + entryExtraValue(e, dropped);
        if (bitsHeld(b) < LITLEN_ROOT_BITS) refill(b);  // rare: long extra fields
        e = lit[b.buf & LIT_MASK];
        copyMatchFast(p, length, distance);
        p += length;
    }

    d.bitCount = bitsHeld(b);
    d.bitBuf = b.buf;
    d.io->in_avail = static_cast<size_t>(inEnd - b.in);
    d.io->in_next = b.in;
    d.pos = static_cast<unsigned>(p - out);
    return status;
}

// ---- Blocks ----------------------------------------------------------------

int decodeSymbols(Decoder& d, const Table& lit, const Table& dist) {
    for (;;) {
        flushIfFull(d);
        int r;
        if (d.io->in_avail >= FAST_INPUT_MARGIN) {
            r = runFast(d, lit.entries, dist.entries);
            if (r == INFLATE_OK) continue;
        } else {
            r = stepCareful(d, lit, dist);
            if (r == INFLATE_OK) continue;
        }
        return r == STEP_BLOCK_END ? INFLATE_OK : r;
    }
}

int decodeStoredBlock(Decoder& d) {
    flushIfFull(d);
    dropBits(d, d.bitCount % 8);
    unsigned len, nlen;
    if (!getBits(d, 16, &len) || !getBits(d, 16, &nlen)) return INFLATE_DAMAGED;
    if ((len ^ 0xFFFFu) != nlen) return INFLATE_DAMAGED;
    // Whole bytes already fetched into the bit buffer come first.
    while (len && d.bitCount) {
        d.out[d.pos++] = static_cast<unsigned char>(d.bitBuf);
        dropBits(d, 8);
        --len;
        flushIfFull(d);
    }
    // The rest is taken straight from the input: the bits the buffer holds
    // ahead of the count are no longer the next ones.
    if (len) d.bitBuf = 0;
    while (len) {
        if (!d.io->in_avail && !nextChunk(d)) return INFLATE_DAMAGED;
        size_t n = d.io->in_avail;
        if (n > len) n = len;
        if (n > WINDOW_END - d.pos) n = WINDOW_END - d.pos;
        memcpy(d.out + d.pos, d.io->in_next, n);
        d.io->in_next += n;
        d.io->in_avail -= n;
        d.pos += static_cast<unsigned>(n);
        len -= static_cast<unsigned>(n);
        flushIfFull(d);
    }
    return INFLATE_OK;
}

int buildFixedTables(Workspace& w) {
    if (w.fixedBuilt) return INFLATE_OK;
    uint8_t* lengths = w.lengths;
    int s = 0;
    for (; s < 144; ++s) lengths[s] = 8;
    for (; s < 256; ++s) lengths[s] = 9;
    for (; s < 280; ++s) lengths[s] = 7;
    for (; s < MAX_LITLEN_SYMBOLS; ++s) lengths[s] = 8;
    w.fixedLitlenTable.entries = w.fixedLitlen;
    if (buildTable(lengths, MAX_LITLEN_SYMBOLS, Alphabet::LitLen, LITLEN_ROOT_BITS,
                   &w.fixedLitlenTable) != BUILD_OK)
        return INFLATE_DAMAGED;  // cannot happen: the fixed code is complete
    for (s = 0; s < DIST_SYMBOLS; ++s) lengths[s] = 5;
    w.fixedDistTable.entries = w.fixedDist;
    // 30 codes of length 5 leave two slots free: incomplete, and accepted.
    if (buildTable(lengths, DIST_SYMBOLS, Alphabet::Dist, DIST_ROOT_BITS, &w.fixedDistTable) >
        BUILD_INCOMPLETE)
        return INFLATE_DAMAGED;
    w.fixedBuilt = 1;
    return INFLATE_OK;
}

// The stub runs the decoder with a quiet level of at least 1 and no message
// operation, so its build carries neither the texts nor the call.
#if defined(_WIN32)
constexpr bool MESSAGES_BUILT = false;
#else
constexpr bool MESSAGES_BUILT = true;
#endif

void sendMessage(Decoder& d, const char* text) {
    if (MESSAGES_BUILT && d.io->quiet_level == 0 && d.io->message)
        d.io->message(d.io, text, static_cast<int>(strlen(text)));
}

// Reads the code-length code and the HLIT + HDIST code lengths into
// w.lengths. A repeat may run from the literal/length lengths into the
// distance lengths, never past their end.
int readCodeLengths(Decoder& d, Workspace& w, int total, unsigned hclen) {
    uint8_t clLengths[CODELEN_SYMBOLS] = {};
    for (unsigned i = 0; i < hclen; ++i) {
        unsigned v;
        if (!getBits(d, 3, &v)) return INFLATE_DAMAGED;
        clLengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(v);
    }
    Table cl{w.codelen};
    int r = buildTable(clLengths, CODELEN_SYMBOLS, Alphabet::CodeLen, CODELEN_ROOT_BITS, &cl);
    if (r == BUILD_EMPTY) return INFLATE_DAMAGED;
    if (r != BUILD_OK) return r;

    uint8_t* lengths = w.lengths;
    unsigned previous = 0;
    for (int i = 0; i < total;) {
        // A single code of length 1 leaves one slot unreached; meeting it
        // counts as damaged data.
        const uint32_t e = lookupCareful(d, cl, CODELEN_ROOT_BITS);
        if (e & ENTRY_INVALID) return INFLATE_DAMAGED;
        const unsigned symbol = entryValue(e);
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            previous = symbol;
            continue;
        }
        unsigned repeat, value = 0;
        if (symbol == 16) {  // previous length 3..6 times
            if (!getBits(d, 2, &repeat)) return INFLATE_DAMAGED;
            repeat += 3;
            value = previous;
        } else if (symbol == 17) {  // 3..10 zeros
            if (!getBits(d, 3, &repeat)) return INFLATE_DAMAGED;
            repeat += 3;
            previous = 0;
        } else {  // 18: 11..138 zeros
            if (!getBits(d, 7, &repeat)) return INFLATE_DAMAGED;
            repeat += 11;
            previous = 0;
        }
        if (repeat > static_cast<unsigned>(total - i)) return INFLATE_DAMAGED;
        memset(lengths + i, static_cast<int>(value), repeat);
        i += static_cast<int>(repeat);
    }
    return INFLATE_OK;
}

int decodeDynamicBlock(Decoder& d, Workspace& w) {
    unsigned hlit, hdist, hclen;
    if (!getBits(d, 5, &hlit) || !getBits(d, 5, &hdist) || !getBits(d, 4, &hclen))
        return INFLATE_DAMAGED;
    hlit += 257;  // up to 288: symbols 286 and 287 decode as invalid
    hdist += 1;   // up to 32: symbols 30 and 31 decode as invalid
    hclen += 4;
    int r = readCodeLengths(d, w, static_cast<int>(hlit + hdist), hclen);
    if (r != INFLATE_OK) return r;

    Table lit{w.litlen};
    r = buildTable(w.lengths, static_cast<int>(hlit), Alphabet::LitLen, LITLEN_ROOT_BITS, &lit);
    if (r == BUILD_EMPTY || r == BUILD_INCOMPLETE) {
        sendMessage(d, "(incomplete l-tree)  ");
        return INFLATE_DAMAGED;
    }
    if (r != BUILD_OK) return r;

    Table dist{w.dist};
    r = buildTable(w.lengths + hlit, static_cast<int>(hdist), Alphabet::Dist, DIST_ROOT_BITS, &dist);
    if (r == BUILD_EMPTY && hlit > 257) {
        // Length symbols exist but no distance code does.
        sendMessage(d, "(incomplete d-tree)  ");
        return INFLATE_DAMAGED;
    }
    if (r == BUILD_OVERSUBSCRIBED) return r;
    // An incomplete distance code is accepted: its unreached slots are invalid.
    return decodeSymbols(d, lit, dist);
}

enum BlockType : unsigned { BLOCK_STORED = 0, BLOCK_FIXED = 1, BLOCK_DYNAMIC = 2, BLOCK_RESERVED = 3 };

int decodeBlock(Decoder& d, Workspace& w, unsigned* last) {
    unsigned type;
    if (!getBits(d, 1, last) || !getBits(d, 2, &type)) return INFLATE_DAMAGED;
    switch (type) {
    case BLOCK_STORED:
        return decodeStoredBlock(d);
    case BLOCK_FIXED: {
        int r = buildFixedTables(w);
        if (r != INFLATE_OK) return r;
        return decodeSymbols(d, w.fixedLitlenTable, w.fixedDistTable);
    }
    case BLOCK_DYNAMIC:
        return decodeDynamicBlock(d, w);
    default:
        return INFLATE_BAD_BLOCK;
    }
}

}  // namespace

void* (*inflate_allocate)(size_t size);

int deflate_decode(InflateIo* io) {
    if (!workspace) {
        workspace = static_cast<Workspace*>(inflate_allocate ? inflate_allocate(sizeof(Workspace))
                                                             : malloc(sizeof(Workspace)));
        if (!workspace) return INFLATE_NO_MEMORY;
        workspace->fixedBuilt = 0;
        workspace->historyDirty = 1;
    }
    Workspace& w = *workspace;
    // A zeroed history for every member, so that a distance reaching before
    // the member's start reads zeros whatever was decoded before. Only a
    // member that slid its window down has written into the history; the
    // many small members of an archive never do, and skip the clearing.
    if (w.historyDirty) {
        memset(w.out, 0, HISTORY_SIZE);
        w.historyDirty = 0;
    }

    Decoder d{};
    d.io = io;
    d.w = &w;
    d.chunkStart = io->in_next;
    d.out = w.out;
    d.pos = WINDOW_START;
    if (!io->in_next) io->in_avail = 0;

    unsigned last = 0;
    int r;
    do {
        r = decodeBlock(d, w, &last);
    } while (r == INFLATE_OK && !last);

    if (r != INFLATE_OK) {
        // Full windows reach the output even when the stream then fails;
        // the partial window after them does not.
        flushIfFull(d);
        return r;
    }
    flushIfFull(d);
    io->flush(io, w.out + WINDOW_START, d.pos - WINDOW_START);

    // Give back whole bytes fetched ahead but not used, when they are still
    // in the current chunk.
    size_t unused = d.bitCount / 8;
    if (io->in_next) {
        const size_t inChunk = static_cast<size_t>(io->in_next - d.chunkStart);
        if (unused > inChunk) unused = inChunk;
        io->in_next -= unused;
        io->in_avail += unused;
    }
    return INFLATE_OK;
}

int release_fixed_tables() {
    free(workspace);
    workspace = nullptr;
    return 0;
}

}  // namespace engine
