// The LZMA decoder.
//
// An LZMA stream is one range-coded sequence of packets, each a literal byte
// or a match (a length and a distance into what was decoded before), with an
// adaptive probability for every binary decision. Nothing is byte-aligned;
// every bit, literal bits and distance bits alike, comes through the range
// decoder.
//
// Range decoder. `range` is the width of the interval the encoder's output
// lies in, `code` the stream's position inside it; a bit with the
// probability `p` (11-bit, p/2048 that the bit is 0) splits the range:
//
//     0                     bound                         range
//     |-------- bit 0 --------|----------- bit 1 ------------|
//                  bound = (range >> 11) * p
//
//   code < bound: bit 0, range = bound,                  p += (2048 - p) >> 5
//   else:         bit 1, range -= bound, code -= bound,  p -= p >> 5
//
// Bits of fixed probability one half (the middle bits of long distances)
// halve the range instead. Before each bit a range below 2^24 takes in one
// more input byte: range <<= 8, code = code << 8 | byte. A bit shrinks the
// range by at most 2^11 / 31, so one byte per bit always restores it; the
// decoder takes a byte only when a bit needs it, so a stream cut right after
// its last needed byte still decodes. The stream starts with 5 bytes: a
// zero and the first 32 bits of `code`.
//
// Bit trees. A value of n bits is decoded most significant bit first, each
// bit with its own probability, chosen by the bits before it:
//
//                        [1]                     node m: probs[m]
//               0 /             \ 1              next node: 2m + bit
//              [2]                [3]            after n bits: m - 2^n
//            /     \            /     \     (each left branch 0, right 1)
//          [4]     [5]        [6]     [7]       (n = 3: 8 values, 7 probs)
//
// A reverse tree reads the value least significant bit first over the same
// shape (the low bits of distances, the alignment bits).
//
// Packets, after the is-match bit of the current state and position:
//
//   0                literal: 8 bits through the literal tree of the
//                    previous byte's high lc bits and the position's low lp
//                    bits; after a match, first compared bit by bit with
//                    the byte at the last distance
//   1 0  len dist    match: a new distance, the last four kept as rep0..rep3
//   1 1 0 0          short rep: one byte from rep0
//   1 1 0 1  len     rep0 with a length
//   1 1 1 0  len     rep1                    (each moved to rep0)
//   1 1 1 1 0 len    rep2
//   1 1 1 1 1 len    rep3
//
// A match whose distance decodes to 0xFFFFFFFF is the end marker.
//
// Output goes into the dictionary, a ring of the smaller of the declared
// dictionary size and the member's size (at least 32 KiB where the member
// has that much, so blocks stay large); every LZMA_FLUSH_SIZE bytes, and at
// the ring's end, the new bytes are handed to the flush.
//
// Input is copied into a staging buffer with LZMA_SYMBOL_MAX_INPUT bytes of
// room behind it. The packet loop starts a packet only while that many
// bytes are ahead (all the input one packet can take), so it reads bytes
// without checking for their end; once the member's data has ended, the
// room holds zeros and the loop runs to the true end, and a packet that
// took a zero from beyond it means the stream was cut short.
#include "lzma.h"

#include <stdlib.h>
#include <string.h>

namespace engine {
namespace {

// ---- Range coder -------------------------------------------------------------

constexpr unsigned PROB_BITS = 11;
constexpr uint16_t PROB_ONE = 1u << PROB_BITS;  // probability 1 (never reached)
constexpr uint16_t PROB_HALF = PROB_ONE / 2;    // every probability's start value
constexpr unsigned MOVE_BITS = 5;               // adaptation speed
constexpr uint32_t RANGE_TOP = 1u << 24;        // below this, take a byte
constexpr unsigned RANGE_INIT_BYTES = 5;

// ---- Model sizes ---------------------------------------------------------------

constexpr unsigned STATES = 12;          // what the last packets were
constexpr unsigned LITERAL_STATES = 7;   // states 0..6: a literal came last
constexpr unsigned POS_BITS_MAX = 4;     // pb: 0..4
constexpr unsigned POS_STATES_MAX = 1u << POS_BITS_MAX;
constexpr unsigned LC_MAX = 8;
constexpr unsigned LP_MAX = 4;
constexpr unsigned PB_MAX = 4;
constexpr unsigned PROPERTY_BYTE_LIMIT = (LC_MAX + 1) * (LP_MAX + 1) * (PB_MAX + 1);  // 225

constexpr unsigned MATCH_LEN_MIN = 2;
constexpr unsigned LEN_LOW_BITS = 3;    // lengths 2..9
constexpr unsigned LEN_MID_BITS = 3;    // 10..17
constexpr unsigned LEN_HIGH_BITS = 8;   // 18..273
constexpr unsigned LEN_LOW_SYMBOLS = 1u << LEN_LOW_BITS;
constexpr unsigned LEN_MID_SYMBOLS = 1u << LEN_MID_BITS;
constexpr unsigned MATCH_LEN_MAX =
    MATCH_LEN_MIN + LEN_LOW_SYMBOLS + LEN_MID_SYMBOLS + (1u << LEN_HIGH_BITS) - 1;
static_assert(MATCH_LEN_MAX == 273, "lengths 2..273");

constexpr unsigned LEN_TO_POS_STATES = 4;  // distance slots by length 2, 3, 4, 5+
constexpr unsigned POS_SLOT_BITS = 6;      // 64 slots
constexpr unsigned START_POS_MODEL = 4;    // slots 0..3 are the distance itself
constexpr unsigned END_POS_MODEL = 14;     // slots 4..13: low bits with probabilities
constexpr unsigned FULL_DISTANCES = 1u << (END_POS_MODEL >> 1);  // 128
constexpr unsigned ALIGN_BITS = 4;         // slots 14..63: the low 4 bits with probabilities
constexpr uint32_t END_MARKER_DISTANCE = 0xFFFFFFFFu;

// Probabilities of a length coder: two choice bits, then a 3-bit tree per
// position state for 2..9 and for 10..17, and one 8-bit tree for 18..273.
enum LenLayout : unsigned {
    LEN_CHOICE = 0,
    LEN_CHOICE2 = 1,
    LEN_LOW = 2,
    LEN_MID = LEN_LOW + POS_STATES_MAX * LEN_LOW_SYMBOLS,
    LEN_HIGH = LEN_MID + POS_STATES_MAX * LEN_MID_SYMBOLS,
    LEN_PROBS = LEN_HIGH + (1u << LEN_HIGH_BITS),
};
static_assert(LEN_PROBS == 514, "length coder: 2 + 16 * 8 + 16 * 8 + 256");

// All probabilities in one array, the literal coders last (their count
// depends on lc and lp).
enum ProbLayout : unsigned {
    IS_MATCH = 0,                                  // [state][pos state]
    IS_REP = IS_MATCH + STATES * POS_STATES_MAX,   // [state]
    IS_REP_G0 = IS_REP + STATES,
    IS_REP_G1 = IS_REP_G0 + STATES,
    IS_REP_G2 = IS_REP_G1 + STATES,
    IS_REP0_LONG = IS_REP_G2 + STATES,             // [state][pos state]
    POS_SLOT = IS_REP0_LONG + STATES * POS_STATES_MAX,  // [length state][64]
    SPEC_POS = POS_SLOT + (LEN_TO_POS_STATES << POS_SLOT_BITS),  // reverse trees of slots 4..13
    ALIGN = SPEC_POS + 1 + FULL_DISTANCES - END_POS_MODEL,       // reverse 4-bit tree
    LEN_CODER = ALIGN + (1u << ALIGN_BITS),
    REP_LEN_CODER = LEN_CODER + LEN_PROBS,
    LITERAL = REP_LEN_CODER + LEN_PROBS,
};
// The reverse trees of slots 4..13 share one array: slot s's tree of
// (s >> 1) - 1 bits starts at its base distance minus s, the node index
// from 1; the last (slot 13, base 96, 5 bits) ends at 96 - 13 + 31 = 114.
static_assert(ALIGN - SPEC_POS == 115, "distance trees of slots 4..13: entries 1..114");
static_assert(LITERAL == 1847, "every probability but the literal coders'");

constexpr unsigned LITERAL_CODER_SIZE = 0x300;  // an 8-bit tree (256) and its two matched halves (512)
constexpr size_t probabilityCount(unsigned lc, unsigned lp) {
    return LITERAL + (size_t(LITERAL_CODER_SIZE) << (lc + lp));
}
static_assert(probabilityCount(LC_MAX, LP_MAX) == 1847 + 0x300 * 4096, "lc 8 and lp 4: 3 MiB of literal coders");

// The state after a literal, a match, a rep match and a short rep.
constexpr uint8_t STATE_AFTER_LITERAL[STATES] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
inline unsigned stateAfterMatch(unsigned s) { return s < LITERAL_STATES ? 7 : 10; }
inline unsigned stateAfterRep(unsigned s) { return s < LITERAL_STATES ? 8 : 11; }
inline unsigned stateAfterShortRep(unsigned s) { return s < LITERAL_STATES ? 9 : 11; }

// ---- Input staging ---------------------------------------------------------------

// The most input bytes one packet can take: one byte per decoded bit, and
// the longest packet is a match: is-match, is-rep, two length choices and 8
// length bits, 6 slot bits, 26 direct bits and 4 alignment bits.
constexpr unsigned LZMA_SYMBOL_MAX_INPUT = 1 + 1 + 2 + LEN_HIGH_BITS + POS_SLOT_BITS + 26 + ALIGN_BITS;
static_assert(LZMA_SYMBOL_MAX_INPUT == 48, "the longest packet's bits");
constexpr unsigned STAGING_SIZE = 8192;
constexpr unsigned STAGING_ROOM = 64;  // behind the staged bytes: zeros once the input ended
static_assert(STAGING_ROOM >= LZMA_SYMBOL_MAX_INPUT, "a packet never reads past the room");

// Below this the ring is made as large as the member allows, so that blocks
// are not cut short by a small dictionary.
constexpr uint32_t RING_MIN = 32768;
constexpr uint32_t DICTIONARY_MIN = 4096;  // smaller declared dictionaries act as this

// ---- Decoder state -----------------------------------------------------------------

// What one call of decodePackets ended with.
enum RunStatus : int {
    RUN_LIMIT,     // the ring position reached the limit
    RUN_INPUT,     // fewer than LZMA_SYMBOL_MAX_INPUT staged bytes are left
    RUN_END,       // the end marker
    RUN_DAMAGED,   // an impossible distance, or output beyond the member's size
};

struct Decoder {
    // Range decoder and input.
    uint32_t range;
    uint32_t code;
    const uint8_t* in;       // next staged byte
    const uint8_t* inEnd;    // end of the staged bytes
    const uint8_t* inLimit;  // a packet starts only at or before this
    int inputEnded;
    uint8_t* staging;
    const unsigned char* chunkStart;  // where the caller's current chunk begins

    // Model.
    uint16_t* probs;
    unsigned lc;
    uint32_t lpMask;
    uint32_t pbMask;
    unsigned state;
    uint32_t rep0, rep1, rep2, rep3;
    uint32_t processed;  // bytes produced, modulo 2^32 (its low bits pick contexts)

    // Dictionary ring.
    uint8_t* ring;
    uint32_t ringSize;
    uint32_t dictSize;    // distances must stay below this
    uint32_t pos;         // next write position in the ring
    uint32_t flushed;     // ring bytes before this were handed over
    int wrapped;          // the ring has been filled once: all of it is history
    uint32_t pendingLen;  // bytes of the last match still to copy
    uint64_t remaining;   // bytes the member may still produce, unflushed ones included

    LzmaIo* io;
};

// Moves what is left of the staged bytes to the front and appends the
// member's next bytes, as many as fit. Once the member's data has ended the
// room behind the staged bytes holds zeros, and packets may start up to the
// last staged byte.
void stageInput(Decoder& d) {
    const size_t left = static_cast<size_t>(d.inEnd - d.in);
    memmove(d.staging, d.in, left);
    d.in = d.staging;
    uint8_t* end = d.staging + left;
    LzmaIo* io = d.io;
    while (!d.inputEnded && end < d.staging + STAGING_SIZE) {
        if (io->in_avail == 0) {
            if (!io->refill(io)) {
                d.inputEnded = 1;
                break;
            }
            d.chunkStart = io->in_next;
        }
        size_t n = io->in_avail;
        if (n > size_t(d.staging + STAGING_SIZE - end)) n = size_t(d.staging + STAGING_SIZE - end);
        memcpy(end, io->in_next, n);
        io->in_next += n;
        io->in_avail -= n;
        end += n;
    }
    d.inEnd = end;
    if (d.inputEnded) {
        memset(end, 0, STAGING_ROOM);
        d.inLimit = end;
    } else {
        d.inLimit = end - LZMA_SYMBOL_MAX_INPUT;
    }
}

// ---- The packet loop -----------------------------------------------------------

// The range decoder's steps are inlined into the packet loop where speed
// counts (zsfx, the tests); a build for size (the stub's -Os) calls them
// instead, which keeps the decoder within a few kilobytes.
#if defined(__OPTIMIZE_SIZE__)
#define RANGE_STEP __attribute__((noinline))
constexpr bool SIZE_BUILD = true;
#else
#define RANGE_STEP inline __attribute__((always_inline))
constexpr bool SIZE_BUILD = false;
#endif

// Where in the ring the byte `distance` + 1 back from `pos` lies.
inline uint32_t ringSource(uint32_t pos, uint32_t distance, uint32_t ringSize) {
    return pos > distance ? pos - distance - 1 : pos - distance - 1 + ringSize;
}

// The range decoder's registers, copied into locals for the packet loop.
struct Range {
    uint32_t range;
    uint32_t code;
    const uint8_t* in;

    RANGE_STEP void normalize() {
        if (range < RANGE_TOP) {
            range <<= 8;
            code = (code << 8) | *in++;
        }
    }
    // One bit with its adaptive probability.
    RANGE_STEP unsigned bit(uint16_t* p) {
        normalize();
        const uint32_t bound = (range >> PROB_BITS) * *p;
        if (code < bound) {
            range = bound;
            *p = static_cast<uint16_t>(*p + ((PROB_ONE - *p) >> MOVE_BITS));
            return 0;
        }
        range -= bound;
        code -= bound;
        *p = static_cast<uint16_t>(*p - (*p >> MOVE_BITS));
        return 1;
    }
    // A value of `bits` bits from the tree at `probs`, high bit first.
    RANGE_STEP unsigned tree(uint16_t* probs, unsigned bits) {
        unsigned m = 1;
        for (unsigned i = 0; i < bits; ++i) m = (m << 1) | bit(probs + m);
        return m - (1u << bits);
    }
    // A value of `bits` bits from the tree at `probs`, low bit first.
    RANGE_STEP unsigned reverseTree(uint16_t* probs, unsigned bits) {
        unsigned m = 1, value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned b = bit(probs + m);
            m = (m << 1) | b;
            value |= b << i;
        }
        return value;
    }
    // `bits` bits of probability one half, high bit first.
    RANGE_STEP uint32_t direct(unsigned bits) {
        uint32_t value = 0;
        do {
            normalize();
            range >>= 1;
            // code >= range: bit 1, and code -= range. The mask is all ones
            // for bit 0 (code went "negative") and adds range back.
            code -= range;
            const uint32_t mask = 0u - (code >> 31);
            code += range & mask;
            value = (value << 1) + (mask + 1);
        } while (--bits);
        return value;
    }
    // A length of the coder at `probs` (0 for the shortest, 2).
    RANGE_STEP unsigned length(uint16_t* probs, unsigned posState) {
        if (!bit(probs + LEN_CHOICE)) return tree(probs + LEN_LOW + posState * LEN_LOW_SYMBOLS, LEN_LOW_BITS);
        if (!bit(probs + LEN_CHOICE2))
            return LEN_LOW_SYMBOLS + tree(probs + LEN_MID + posState * LEN_MID_SYMBOLS, LEN_MID_BITS);
        return LEN_LOW_SYMBOLS + LEN_MID_SYMBOLS + tree(probs + LEN_HIGH, LEN_HIGH_BITS);
    }
};

// Decodes packets into the ring until its position reaches `limit`, fewer
// than a packet's bytes of input are staged, the end marker comes, or the
// stream proves damaged. `markerDue`: the member's size is reached, so the
// next packet must be the end marker (anything else is damage).
//
// A match cut by the limit leaves the rest of its length in pendingLen.
__attribute__((noinline)) int decodePackets(Decoder& d, uint32_t limit, int markerDue) {
    Range rc{d.range, d.code, d.in};
    const uint8_t* const inLimit = d.inLimit;
    uint16_t* const probs = d.probs;
    uint8_t* const ring = d.ring;
    const uint32_t ringSize = d.ringSize;
    const unsigned lc = d.lc;
    const uint32_t lpMask = d.lpMask, pbMask = d.pbMask;
    uint32_t pos = d.pos, processed = d.processed;
    unsigned state = d.state;
    uint32_t rep0 = d.rep0, rep1 = d.rep1, rep2 = d.rep2, rep3 = d.rep3;
    // Locals: the ring's byte stores could otherwise alias them.
    const int wrapped = d.wrapped;
    const uint32_t dictSize = d.dictSize;
    uint32_t pending = 0;
    int status;

    for (;;) {
        if (pos >= limit && !markerDue) {
            status = RUN_LIMIT;
            break;
        }
        if (rc.in > inLimit) {
            status = RUN_INPUT;
            break;
        }
        const unsigned posState = processed & pbMask;
        if (!rc.bit(probs + IS_MATCH + (state << POS_BITS_MAX) + posState)) {
            // Literal.
            if (pos >= limit) {
                status = RUN_DAMAGED;
                break;
            }
            const unsigned previous = (pos ? ring[pos - 1] : wrapped ? ring[ringSize - 1] : 0);
            uint16_t* lit = probs + LITERAL +
                            LITERAL_CODER_SIZE * (((processed & lpMask) << lc) + (previous >> (8 - lc)));
            unsigned symbol = 1;
            if (state >= LITERAL_STATES) {
                // Compared with the byte at rep0 while the bits agree.
                unsigned matchByte = ring[ringSource(pos, rep0, ringSize)];
                do {
                    const unsigned matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    const unsigned b = rc.bit(lit + ((1 + matchBit) << 8) + symbol);
                    symbol = (symbol << 1) | b;
                    if (b != matchBit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = (symbol << 1) | rc.bit(lit + symbol);
            ring[pos++] = static_cast<uint8_t>(symbol);
            ++processed;
            state = STATE_AFTER_LITERAL[state];
            continue;
        }

        unsigned len;
        if (!rc.bit(probs + IS_REP + state)) {
            // A match with a new distance.
            len = rc.length(probs + LEN_CODER, posState);
            state = stateAfterMatch(state);
            const unsigned lenState = len < LEN_TO_POS_STATES ? len : LEN_TO_POS_STATES - 1;
            const unsigned slot = rc.tree(probs + POS_SLOT + (lenState << POS_SLOT_BITS), POS_SLOT_BITS);
            uint32_t distance = slot;
            if (slot >= START_POS_MODEL) {
                const unsigned footerBits = (slot >> 1) - 1;
                distance = (2 | (slot & 1)) << footerBits;
                if (slot < END_POS_MODEL) {
                    distance += rc.reverseTree(probs + SPEC_POS + distance - slot, footerBits);
                } else {
                    distance += rc.direct(footerBits - ALIGN_BITS) << ALIGN_BITS;
                    distance += rc.reverseTree(probs + ALIGN, ALIGN_BITS);
                    if (distance == END_MARKER_DISTANCE) {
                        status = RUN_END;
                        break;
                    }
                }
            }
            // Only history that exists, within the dictionary.
            if (distance >= dictSize || (!wrapped && distance >= pos)) {
                status = RUN_DAMAGED;
                break;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
        } else {
            if (!wrapped && pos == 0) {  // a repeat before any byte
                status = RUN_DAMAGED;
                break;
            }
            if (!rc.bit(probs + IS_REP_G0 + state)) {
                if (!rc.bit(probs + IS_REP0_LONG + (state << POS_BITS_MAX) + posState)) {
                    // Short rep: one byte from rep0.
                    if (pos >= limit) {
                        status = RUN_DAMAGED;
                        break;
                    }
                    state = stateAfterShortRep(state);
                    ring[pos] = ring[ringSource(pos, rep0, ringSize)];
                    ++pos;
                    ++processed;
                    continue;
                }
            } else {
                uint32_t distance;
                if (!rc.bit(probs + IS_REP_G1 + state)) {
                    distance = rep1;
                } else {
                    if (!rc.bit(probs + IS_REP_G2 + state)) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            len = rc.length(probs + REP_LEN_CODER, posState);
            state = stateAfterRep(state);
        }

        // Copy len + 2 bytes from rep0 back, as far as the limit lets.
        if (pos >= limit) {
            status = RUN_DAMAGED;
            break;
        }
        len += MATCH_LEN_MIN;
        uint32_t n = limit - pos;
        if (n > len) n = len;
        pending = len - n;
        processed += n;
        uint32_t from = ringSource(pos, rep0, ringSize);
        uint8_t* to = ring + pos;
        pos += n;
        if (!SIZE_BUILD && from + n <= ringSize) {
            // Byte by byte: a source that overlaps the copy repeats its pattern.
            const uint8_t* src = ring + from;
            do *to++ = *src++;
            while (--n);
        } else {
            do {
                *to++ = ring[from];
                if (++from == ringSize) from = 0;
            } while (--n);
        }
    }

    d.pendingLen = pending;
    d.range = rc.range;
    d.code = rc.code;
    d.in = rc.in;
    d.pos = pos;
    d.processed = processed;
    d.state = state;
    d.rep0 = rep0;
    d.rep1 = rep1;
    d.rep2 = rep2;
    d.rep3 = rep3;
    return status;
}

// Copies what the last match left for after the limit.
__attribute__((noinline)) void copyPending(Decoder& d, uint32_t limit) {
    uint32_t n = limit - d.pos;
    if (n > d.pendingLen) n = d.pendingLen;
    d.pendingLen -= n;
    d.processed += n;
    uint32_t from = ringSource(d.pos, d.rep0, d.ringSize);
    while (n--) {
        d.ring[d.pos++] = d.ring[from];
        if (++from == d.ringSize) from = 0;
    }
}

// Hands the ring's new bytes to the flush; false when it asks to stop.
bool flushRing(Decoder& d) {
    const uint32_t n = d.pos - d.flushed;
    if (n == 0) return true;
    d.remaining -= n;
    const int stop = d.io->flush(d.io, d.ring + d.flushed, n);
    d.flushed = d.pos;
    if (d.pos == d.ringSize) {
        d.pos = d.flushed = 0;
        d.wrapped = 1;
    }
    return stop == 0;
}

__attribute__((noinline)) int decodeStream(Decoder& d) {
    const bool markerExpected = d.io->end_marker != 0;
    for (;;) {
        // The limit: the ring's end, a block's worth, or the member's size.
        uint32_t room = d.ringSize - d.flushed;
        if (room > LZMA_FLUSH_SIZE) room = LZMA_FLUSH_SIZE;
        if (room > d.remaining) room = static_cast<uint32_t>(d.remaining);
        const uint32_t limit = d.flushed + room;
        if (d.pendingLen) copyPending(d, limit);
        const bool sizeReached = d.pos - d.flushed == d.remaining;
        if (d.pos == limit) {
            if (!sizeReached) {
                if (!flushRing(d)) return LZMA_STOPPED;
                continue;
            }
            if (d.pendingLen) return LZMA_DAMAGED;  // a match runs past the member's size
            if (!markerExpected) return flushRing(d) ? LZMA_OK : LZMA_STOPPED;
            // Else the next packet must be the end marker.
        }
        if (d.in > d.inLimit) {
            if (d.inputEnded) return LZMA_DAMAGED;  // cut short
            stageInput(d);
            continue;
        }
        const int r = decodePackets(d, limit, markerExpected && sizeReached);
        // A packet that took a byte from beyond the member's data.
        if (d.in > d.inEnd) return LZMA_DAMAGED;
        if (r == RUN_END) {
            // Valid only after exactly the member's size.
            if (!markerExpected || d.pos - d.flushed != d.remaining) return LZMA_DAMAGED;
            return flushRing(d) ? LZMA_OK : LZMA_STOPPED;
        }
        if (r == RUN_DAMAGED) return LZMA_DAMAGED;
    }
}

// The header's bytes from the input, one at a time (before the staging
// buffer exists); false at the end of the member's data.
bool readHeader(Decoder& d, uint8_t* out, unsigned n) {
    LzmaIo* io = d.io;
    for (unsigned i = 0; i < n; ++i) {
        if (io->in_avail == 0) {
            if (!io->refill(io)) return false;
            d.chunkStart = io->in_next;
        }
        out[i] = *io->in_next++;
        --io->in_avail;
    }
    return true;
}

}  // namespace

void* (*lzma_allocate)(size_t size);

int lzma_decode(LzmaIo* io) {
    Decoder d{};
    d.io = io;
    if (!io->in_next) io->in_avail = 0;
    d.chunkStart = io->in_next;
    uint8_t header[LZMA_HEADER_SIZE + LZMA_PROPERTIES_SIZE];
    if (!readHeader(d, header, sizeof header)) return LZMA_DAMAGED;
    // header[0..1]: the version of the writer, which does not matter.
    if (header[2] != LZMA_PROPERTIES_SIZE || header[3] != 0) return LZMA_DAMAGED;
    const uint8_t* properties = header + LZMA_HEADER_SIZE;
    unsigned packed = properties[0];
    if (packed >= PROPERTY_BYTE_LIMIT) return LZMA_DAMAGED;
    const unsigned lc = packed % (LC_MAX + 1);
    packed /= LC_MAX + 1;
    const unsigned lp = packed % (LP_MAX + 1);
    const unsigned pb = packed / (LP_MAX + 1);
    uint32_t dictSize = uint32_t(properties[1]) | uint32_t(properties[2]) << 8 | uint32_t(properties[3]) << 16 |
                        uint32_t(properties[4]) << 24;
    if (dictSize < DICTIONARY_MIN) dictSize = DICTIONARY_MIN;

    // Without an end marker an empty member has no stream to read.
    if (io->out_size == 0 && !io->end_marker) return LZMA_OK;

    // The ring: no larger than the member (no distance can reach further),
    // no larger than the dictionary (no distance may reach further).
    const uint32_t size = io->out_size < 0xFFFFFFFFu ? uint32_t(io->out_size) : 0xFFFFFFFFu;
    uint32_t ring = dictSize < size ? dictSize : size;
    if (ring < RING_MIN) ring = size < RING_MIN ? size : RING_MIN;
    if (ring == 0) ring = 1;  // an end marker alone
    if (ring > LZMA_DICTIONARY_CAP) return LZMA_UNSUPPORTED;

    const size_t probCount = probabilityCount(lc, lp);
    const size_t probBytes = probCount * sizeof(uint16_t);
    const size_t total = probBytes + STAGING_SIZE + STAGING_ROOM + ring;
    uint8_t* block = static_cast<uint8_t*>(lzma_allocate ? lzma_allocate(total) : malloc(total));
    if (!block) return LZMA_NO_MEMORY;

    d.probs = reinterpret_cast<uint16_t*>(block);
    for (size_t i = 0; i < probCount; ++i) d.probs[i] = PROB_HALF;
    d.staging = block + probBytes;
    d.ring = d.staging + STAGING_SIZE + STAGING_ROOM;
    d.ringSize = ring;
    d.dictSize = dictSize;
    d.lc = lc;
    d.lpMask = (1u << lp) - 1;
    d.pbMask = (1u << pb) - 1;
    d.remaining = io->out_size;
    d.in = d.inEnd = d.staging;
    stageInput(d);

    int r = LZMA_DAMAGED;
    if (size_t(d.inEnd - d.in) >= RANGE_INIT_BYTES) {
        // The first byte is always 0; the next four start the code.
        d.code = uint32_t(d.in[1]) << 24 | uint32_t(d.in[2]) << 16 | uint32_t(d.in[3]) << 8 | d.in[4];
        d.range = 0xFFFFFFFFu;
        d.in += RANGE_INIT_BYTES;
        r = decodeStream(d);
    }

    // Staged bytes not used go back to the caller as far as they are still
    // in its current chunk (the last ones staged came from there).
    if (io->in_next && d.in < d.inEnd) {
        size_t unused = size_t(d.inEnd - d.in);
        const size_t fromChunk = size_t(io->in_next - d.chunkStart);
        if (unused > fromChunk) unused = fromChunk;
        io->in_next -= unused;
        io->in_avail += unused;
    }
    free(block);
    return r;
}

}  // namespace engine
