// The LZMA decoder: streams made by liblzma (end marker, known size, the
// lc/lp/pb corners liblzma allows), hand-made packet sequences for the
// corners it does not make (lc 8, lp 4, distances at the dictionary's edge,
// misplaced end markers), memory limits, truncation and corruption; then
// the engine on LZMA members written by Python's zipfile and by 7-Zip.
#include <gtest/gtest.h>
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/lzma.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Running the decoder ---------------------------------------------------------

struct Decoded {
    // -1 until lzma_decode returns and its result is stored.
    int result = -1;
    std::string out;
    // The length of each flush, in order, so tests can check block sizes and stop points.
    std::vector<unsigned> flushes;
    size_t leftover = 0;  // input bytes the decoder did not use
};

// State shared by the refill and flush callbacks through io->context.
struct Feed {
    const Bytes* input;
    size_t chunk;
    // Offset of the next byte to hand to the decoder.
    size_t next;
    Decoded* run;
    int stopAtFlush;  // flush number (1-based) that asks to stop; 0: never
};

// Hands the decoder the next slice of at most `chunk` bytes, and returns 0 once every byte has
// been given. Chunk 1 makes the decoder resume after every byte.
int feedRefill(engine::LzmaIo* io) {
    auto* f = static_cast<Feed*>(io->context);
    if (f->next >= f->input->size()) return 0;
    const size_t n = std::min(f->chunk, f->input->size() - f->next);
    io->in_next = f->input->data() + f->next;
    io->in_avail = n;
    f->next += n;
    return 1;
}

// Collects each flushed block. A nonzero return asks the decoder to stop; that happens when the
// number of flushes so far equals stopAtFlush.
int collectFlush(engine::LzmaIo* io, const unsigned char* data, unsigned length) {
    auto* f = static_cast<Feed*>(io->context);
    f->run->out.append(reinterpret_cast<const char*>(data), length);
    f->run->flushes.push_back(length);
    return f->stopAtFlush && int(f->run->flushes.size()) == f->stopAtFlush;
}

// Runs the decoder once over `member`, with `size` as the declared uncompressed size and
// `endMarker` saying whether a marker ends the stream.
Decoded decode(const Bytes& member, uint64_t size, bool endMarker, size_t chunk = SIZE_MAX,
               int stopAtFlush = 0) {
    Decoded run;
    Feed f{&member, chunk, 0, &run, stopAtFlush};
    engine::LzmaIo io{};
    io.refill = feedRefill;
    io.flush = collectFlush;
    io.out_size = size;
    io.end_marker = endMarker;
    io.context = &f;
    run.result = engine::lzma_decode(&io);
    // Bytes handed over but not consumed (in_avail), plus bytes never handed over. With chunk
    // SIZE_MAX the first refill gives everything, so only in_avail counts.
    run.leftover = io.in_avail + (member.size() - std::min(f.next, member.size()));
    return run;
}

// The member's 4-byte header and 5 properties bytes.
Bytes memberHeader(unsigned lc, unsigned lp, unsigned pb, uint32_t dict) {
    // Two version bytes, then the properties size 5 as 16-bit little-endian (bytes 2 and 3), then
    // the lc/lp/pb byte and the dictionary size, little-endian. For lc 3, lp 0, pb 2 the byte is
    // (2*5+0)*9+3 = 93. The largest legal byte is 224 (lc 8, lp 4, pb 4).
    return {9, 20, 5, 0, uint8_t((pb * 5 + lp) * 9 + lc), uint8_t(dict), uint8_t(dict >> 8), uint8_t(dict >> 16),
            uint8_t(dict >> 24)};
}

// liblzma's raw LZMA1 stream (always with an end marker) behind the header.
Bytes liblzmaMember(const std::string& plain, unsigned lc, unsigned lp, unsigned pb, uint32_t dict,
                    uint32_t preset = 6) {
    // Starts from the preset's other settings, then overrides the properties the test varies.
    lzma_options_lzma o;
    EXPECT_FALSE(lzma_lzma_preset(&o, preset));
    o.lc = lc;
    o.lp = lp;
    o.pb = pb;
    o.dict_size = dict;
    // A raw LZMA1 filter chain, ended by LZMA_VLI_UNKNOWN as liblzma expects.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out = memberHeader(lc, lp, pb, dict);
    const size_t at = out.size();
    // Room for input that does not shrink: its size, an eighth more, and 1 KiB.
    out.resize(at + plain.size() + plain.size() / 8 + 1024);
    size_t pos = at;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(plain.data()),
                                     plain.size(), out.data(), &pos, out.size()),
              LZMA_OK);
    // pos is where the encoder stopped; trims to the bytes written.
    out.resize(pos);
    return out;
}

// Text with long and short repeats, and some noise.
std::string sampleText(size_t n, uint32_t seed = 1) {
    // Deterministic for a seed. About one piece in seven is a random byte; the rest are words,
    // which give repeats. The last word is cut to make exactly n bytes.
    std::mt19937 rng(seed);
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "\x01\x02\x03", "epsilon ", "zeta "};
    std::string s;
    while (s.size() < n) {
        if (rng() % 7 == 0) s += char(rng());
        else s += words[rng() % 7];
    }
    s.resize(n);
    return s;
}

// ---- A test-side encoder of single packets ---------------------------------------
//
// Written from the format description: the range encoder and the same
// model as the decoder, driven by a list of packets, so a test can say
// exactly which literal, match, repeat or end marker a stream holds, with
// any lc/lp/pb. It also applies the packets to give the expected output.

struct RangeEncoder {
    // Up to 33 bits: bit 32 is a carry still to be added to bytes already pending.
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    // The pending byte not yet written, and how many bytes are held back: the pending byte plus
    // the 0xFF bytes after it, all of which a carry could still change.
    uint8_t cache = 0;
    // Starting at 1 with cache 0 makes the first byte written a zero, as LZMA range streams begin.
    uint64_t cacheSize = 1;
    Bytes out;

    // Writes the held bytes once their value is settled: when no carry can reach them (top byte
    // below 0xFF) or when the carry has come. With a carry, each 0xFF wraps to 0x00. A top byte of
    // 0xFF is only counted, and stays held back.
    void shiftLow() {
        if (uint32_t(low) < 0xFF000000u || (low >> 32) != 0) {
            const uint8_t carry = uint8_t(low >> 32);
            uint8_t temp = cache;
            do {
                out.push_back(uint8_t(temp + carry));
                temp = 0xFF;
            } while (--cacheSize != 0);
            cache = uint8_t(low >> 24);
        }
        ++cacheSize;
        // Keeps bits 0 to 23 and moves them up one byte; bits 24 to 31 have just become the
        // pending byte.
        low = (low & 0x00FFFFFFu) << 8;
    }
    void normalize() {
        // Keeps range at 2^24 or more so the next split keeps 11 bits of precision.
        while (range < (1u << 24)) {
            range <<= 8;
            shiftLow();
        }
    }
    // p is the chance of a 0 on a scale of 2048, and it moves 1/32 of the way toward the bit sent.
    // For example, p 1024 becomes 1056 after a 0 and 992 after a 1.
    void bit(uint16_t& p, unsigned b) {
        const uint32_t bound = (range >> 11) * p;
        if (!b) {
            range = bound;
            p = uint16_t(p + ((2048 - p) >> 5));
        } else {
            low += bound;
            range -= bound;
            p = uint16_t(p - (p >> 5));
        }
        normalize();
    }
    // Bits sent at even odds, most significant first: each halves the range and adds the upper
    // half for a 1.
    void direct(uint32_t value, unsigned bits) {
        while (bits--) {
            range >>= 1;
            if ((value >> bits) & 1) low += range;
            normalize();
        }
    }
    // Five shifts flush the pending byte and the four bytes of low. The decoder needs them to
    // finish reading the last bits.
    void finish() {
        for (int i = 0; i < 5; ++i) shiftLow();
    }
};

// Length model. choice picks the low or upper set and choice2 picks mid or high. low and mid hold
// one 3-bit tree per position state (16, for pb up to 4), and high holds one shared 8-bit tree.
struct LenProbs {
    uint16_t choice = 1024, choice2 = 1024;
    uint16_t low[16][8], mid[16][8], high[256];
    LenProbs() {
        std::fill(&low[0][0], &low[0][0] + 16 * 8, 1024);
        std::fill(&mid[0][0], &mid[0][0] + 16 * 8, 1024);
        std::fill(high, high + 256, 1024);
    }
};

// One coded packet each: a literal, a new match, a one-byte repeat of rep0, a repeat of one of the
// four last distances, or the end marker.
enum class Kind { Literal, Match, ShortRep, Rep, End };
struct Packet {
    Kind kind;
    unsigned value = 0;     // literal byte, or the rep index 0..3
    uint32_t distance = 0;  // a match's distance minus 1 (as rep0 holds it)
    unsigned length = 2;    // a match's or rep's length, 2..273
};
Packet lit(unsigned byte) { return {Kind::Literal, byte}; }
// Takes the real distance (1 = the previous byte) and stores distance - 1, as the reps hold it.
Packet match(uint32_t distance, unsigned length) { return {Kind::Match, 0, distance - 1, length}; }
Packet shortRep() { return {Kind::ShortRep}; }
Packet rep(unsigned index, unsigned length) { return {Kind::Rep, index, 0, length}; }
Packet endMarker() { return {Kind::End}; }

// Encodes packets with the same probability model as the decoder while replaying them into `out`.
// A test therefore knows both the exact stream and the output the decoder must produce.
struct PacketEncoder {
    unsigned lc, lp, pb;
    RangeEncoder rc;
    // 0x300 probabilities per literal context, and 2^(lc + lp) contexts. For lc 8 and lp 4 that is
    // 0x300 << 12 = 3,145,728 entries.
    std::vector<uint16_t> literal;
    // Indexed by the 12-value state and by the position state (low pb bits of the output
    // position).
    uint16_t isMatch[12][16], isRep[12], g0[12], g1[12], g2[12], rep0Long[12][16];
    // Slot trees for four length classes, the shared trees for the middle bits of slots 4 to 13,
    // and the four lowest bits of large distances.
    uint16_t posSlot[4][64], specPos[115], align[16];
    LenProbs len, repLen;
    unsigned state = 0;
    // The last four distances, each minus 1, most recent first.
    uint32_t reps[4] = {0, 0, 0, 0};
    std::string out;     // what the packets give
    bool valid = true;   // every distance reached existing bytes

    PacketEncoder(unsigned lc_, unsigned lp_, unsigned pb_) : lc(lc_), lp(lp_), pb(pb_) {
        literal.assign(size_t(0x300) << (lc + lp), 1024);
        for (uint16_t* a : {&isMatch[0][0], &rep0Long[0][0]}) std::fill(a, a + 12 * 16, 1024);
        for (uint16_t* a : {isRep, g0, g1, g2}) std::fill(a, a + 12, 1024);
        std::fill(&posSlot[0][0], &posSlot[0][0] + 4 * 64, 1024);
        std::fill(specPos, specPos + 115, 1024);
        std::fill(align, align + 16, 1024);
    }
    // Bit tree, most significant bit first. The node index starts at 1 and gains each bit sent, so
    // probs[1 .. 2^bits - 1] are used.
    void tree(uint16_t* probs, unsigned bits, unsigned value) {
        unsigned m = 1;
        while (bits--) {
            const unsigned b = (value >> bits) & 1;
            rc.bit(probs[m], b);
            m = (m << 1) | b;
        }
    }
    // The same tree sent least significant bit first, as distance footers are.
    void reverse(uint16_t* probs, unsigned bits, unsigned value) {
        unsigned m = 1;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned b = (value >> i) & 1;
            rc.bit(probs[m], b);
            m = (m << 1) | b;
        }
    }
    // Length minus 2, so 0 to 271. Values 0 to 7 go to the low tree, 8 to 15 to mid, and 16 to 271
    // to high: length 273 sends 255 in the high tree.
    void length(LenProbs& l, unsigned n, unsigned posState) {
        n -= 2;
        if (n < 8) {
            rc.bit(l.choice, 0);
            tree(l.low[posState], 3, n);
        } else if (n < 16) {
            rc.bit(l.choice, 1);
            rc.bit(l.choice2, 0);
            tree(l.mid[posState], 3, n - 8);
        } else {
            rc.bit(l.choice, 1);
            rc.bit(l.choice2, 1);
            tree(l.high, 8, n - 16);
        }
    }
    // A distance is a 6-bit slot, chosen by the match length's class (length 5 or more shares
    // class 3), then footer bits. For d = 99 (a match of distance 100) the top bit is 6 and the
    // next bit is 1, so slot 13, footer 5, base 96 and 3 left, sent through specPos. The end
    // marker's d 0xFFFFFFFF gives slot 63, 26 direct bits and 4 align bits.
    void distance(uint32_t d, unsigned n) {
        const unsigned lenState = std::min(n - 2, 3u);
        unsigned slot = d;
        if (d >= 4) {
            unsigned top = 31;
            while (!(d >> top)) --top;
            slot = 2 * top + ((d >> (top - 1)) & 1);
        }
        tree(posSlot[lenState], 6, slot);
        if (slot < 4) return;
        const unsigned footer = (slot >> 1) - 1;
        const uint32_t base = (2 | (slot & 1)) << footer, reduced = d - base;
        if (slot < 14) {
            // specPos + base - slot places each slot's reverse tree at its own offset; the trees'
            // node index starts at 1.
            reverse(specPos + base - slot, footer, reduced);
        } else {
            rc.direct(reduced >> 4, footer - 4);
            reverse(align, 4, reduced & 15);
        }
    }
    // Copies byte by byte, so a length above the distance repeats bytes just written. A distance
    // reaching before the first byte marks the packets invalid and stops the copy.
    void copy(unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (reps[0] >= out.size()) {
                valid = false;
                return;
            }
            out += out[out.size() - reps[0] - 1];
        }
    }
    // The position state is the output length's low pb bits, taken before the packet adds
    // anything.
    void put(const Packet& p) {
        const unsigned posState = out.size() & ((1u << pb) - 1);
        if (p.kind == Kind::Literal) {
            rc.bit(isMatch[state][posState], 0);
            const unsigned previous = out.empty() ? 0 : uint8_t(out.back());
            // The literal context is the position's low lp bits above the previous byte's top lc
            // bits. With lc 8 that is the whole byte; with lc 0 the shift by 8 leaves 0.
            uint16_t* probs =
                literal.data() + 0x300 * (((out.size() & ((1u << lp) - 1)) << lc) + (previous >> (8 - lc)));
            // After a match-type packet (state 7 or above) a literal is coded against the byte at
            // rep0. While the bits agree, the probabilities at offset 0x100 or 0x200 are used,
            // chosen by the match byte's bit. After the first difference the plain tree is used.
            if (state < 7 || reps[0] >= out.size()) {
                tree(probs, 8, p.value);
            } else {
                const unsigned matchByte = uint8_t(out[out.size() - reps[0] - 1]);
                unsigned symbol = 1;
                bool same = true;
                for (int i = 7; i >= 0; --i) {
                    const unsigned b = (p.value >> i) & 1;
                    if (same) {
                        const unsigned mb = (matchByte >> i) & 1;
                        rc.bit(probs[((1 + mb) << 8) + symbol], b);
                        same = mb == b;
                    } else {
                        rc.bit(probs[symbol], b);
                    }
                    symbol = (symbol << 1) | b;
                }
            }
            out += char(p.value);
            // State after a literal: 0-3 go to 0, 4-9 drop by 3, and 10-11 drop by 6.
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            return;
        }
        rc.bit(isMatch[state][posState], 1);
        if (p.kind == Kind::Match || p.kind == Kind::End) {
            rc.bit(isRep[state], 0);
            length(len, p.length, posState);
            state = state < 7 ? 7 : 10;
            // The end marker is a match whose distance is all ones. Nothing is copied and the reps
            // do not change.
            const uint32_t d = p.kind == Kind::End ? 0xFFFFFFFFu : p.distance;
            distance(d, p.length);
            if (p.kind == Kind::End) return;
            // A new match pushes its distance to the front and drops the oldest.
            reps[3] = reps[2], reps[2] = reps[1], reps[1] = reps[0], reps[0] = d;
            copy(p.length);
            return;
        }
        rc.bit(isRep[state], 1);
        if (p.kind == Kind::ShortRep) {
            rc.bit(g0[state], 0);
            rc.bit(rep0Long[state][posState], 0);
            // A short rep copies one byte from rep0.
            state = state < 7 ? 9 : 11;
            copy(1);
            return;
        }
        // rep0 is sent as g0 = 0, rep0Long = 1. rep1 to rep3 are sent through g0, g1 and g2, and
        // the chosen distance moves to the front while those before it move back one.
        if (p.value == 0) {
            rc.bit(g0[state], 0);
            rc.bit(rep0Long[state][posState], 1);
        } else {
            rc.bit(g0[state], 1);
            if (p.value == 1) {
                rc.bit(g1[state], 0);
            } else {
                rc.bit(g1[state], 1);
                rc.bit(g2[state], p.value == 2 ? 0 : 1);
            }
            const uint32_t d = reps[p.value];
            for (unsigned i = p.value; i > 0; --i) reps[i] = reps[i - 1];
            reps[0] = d;
        }
        length(repLen, p.length, posState);
        state = state < 7 ? 8 : 11;
        copy(p.length);
    }
    // The member: header, properties and the finished stream.
    Bytes member(uint32_t dict) {
        rc.finish();
        Bytes m = memberHeader(lc, lp, pb, dict);
        m.insert(m.end(), rc.out.begin(), rc.out.end());
        return m;
    }
};

struct Made {
    Bytes member;
    std::string out;
    bool valid;
};
// Defaults are liblzma's usual lc 3, lp 0, pb 2 and a 64 KiB dictionary.
Made encode(const std::vector<Packet>& packets, unsigned lc = 3, unsigned lp = 0, unsigned pb = 2,
            uint32_t dict = 1u << 16) {
    PacketEncoder e(lc, lp, pb);
    for (const Packet& p : packets) e.put(p);
    return {e.member(dict), e.out, e.valid};
}

// Every kind of packet, over a few hundred bytes, as a pattern for the
// property corners: literals in all contexts, matches near and far, every
// repeat, short reps, long lengths.
std::vector<Packet> everyPacket() {
    std::vector<Packet> p;
    // 300 literals first, so each later distance up to 250 reaches written bytes.
    for (unsigned i = 0; i < 300; ++i) p.push_back(lit((i * 37 + i / 7) & 0xFF));
    p.push_back(match(1, 2));
    p.push_back(match(7, 9));
    p.push_back(lit(0x41));  // matched literal, differs
    p.push_back(match(100, 17));
    p.push_back(lit(0x42));
    p.push_back(rep(0, 3));
    p.push_back(shortRep());
    p.push_back(match(250, 273));
    p.push_back(rep(1, 10));
    p.push_back(rep(2, 18));
    p.push_back(match(3, 4));
    p.push_back(rep(3, 100));
    p.push_back(shortRep());
    for (unsigned i = 0; i < 40; ++i) p.push_back(lit(0xF0 ^ i));
    // By now the output is 780 bytes, so a distance of 500 stays inside it.
    p.push_back(match(500, 200));
    return p;
}

// ---- Decoder on liblzma's streams -----------------------------------------------

TEST(Lzma, LiblzmaStreamsWithEveryPropertyAndChunking) {
    // 300000 bytes, longer than one flush block.
    const std::string plain = sampleText(300000);
    struct Case {
        unsigned lc, lp, pb;
    };
    // liblzma takes lc + lp <= 4.
    const Case cases[] = {{3, 0, 2}, {0, 0, 0}, {4, 0, 4}, {0, 4, 4}, {1, 3, 1}, {2, 2, 0}, {0, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("lc " + std::to_string(c.lc) + " lp " + std::to_string(c.lp) + " pb " + std::to_string(c.pb));
        const Bytes member = liblzmaMember(plain, c.lc, c.lp, c.pb, 1u << 20);
        // Chunk 1 makes the decoder resume after every input byte; SIZE_MAX gives it all at once.
        for (size_t chunk : {size_t(1), size_t(13), size_t(8192), SIZE_MAX}) {
            SCOPED_TRACE(chunk);
            // With the end marker (flag bit 1), as liblzma wrote it.
            Decoded d = decode(member, plain.size(), true, chunk);
            ASSERT_EQ(d.result, engine::LZMA_OK);
            EXPECT_TRUE(d.out == plain);
            EXPECT_EQ(d.leftover, 0u);
            // The same stream as one ending by its size: the marker is not read.
            d = decode(member, plain.size(), false, chunk);
            ASSERT_EQ(d.result, engine::LZMA_OK);
            EXPECT_TRUE(d.out == plain);
            EXPECT_GT(d.leftover, 0u);
        }
    }
}

TEST(Lzma, OutputComesInBoundedBlocksAndTheRingWraps) {
    // A 4 KiB dictionary over 1 MB: the ring (32 KiB) wraps many times, and
    // distances reach across its end.
    const std::string plain = sampleText(1 << 20, 7);
    // A small dictionary over a long text keeps distances short while the output runs far past the
    // ring's size.
    const Bytes member = liblzmaMember(plain, 3, 0, 2, 4096);
    const Decoded d = decode(member, plain.size(), true, 4096);
    ASSERT_EQ(d.result, engine::LZMA_OK);
    EXPECT_TRUE(d.out == plain);
    for (unsigned n : d.flushes) {
        EXPECT_GT(n, 0u);
        // No flush is empty or longer than LZMA_FLUSH_SIZE.
        EXPECT_LE(n, engine::LZMA_FLUSH_SIZE);
    }
}

TEST(Lzma, AFlushThatAsksToStopStopsDecoding) {
    const std::string plain = sampleText(400000, 3);
    // Stopping at the second flush gives LZMA_STOPPED, and no third flush is made.
    const Decoded d = decode(liblzmaMember(plain, 3, 0, 2, 1u << 20), plain.size(), true, SIZE_MAX, 2);
    EXPECT_EQ(d.result, engine::LZMA_STOPPED);
    EXPECT_EQ(d.flushes.size(), 2u);
}

// ---- Hand-made streams -------------------------------------------------------------

TEST(Lzma, PropertyCornersLiblzmaDoesNotMake) {
    const std::vector<Packet> packets = everyPacket();
    struct Case {
        unsigned lc, lp, pb;
    };
    // lc 8 and lc + lp above 4 are legal in the format, but liblzma does not write them.
    const Case cases[] = {{8, 0, 0}, {8, 4, 4}, {0, 4, 0}, {5, 1, 3}, {0, 0, 0}, {3, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("lc " + std::to_string(c.lc) + " lp " + std::to_string(c.lp) + " pb " + std::to_string(c.pb));
        std::vector<Packet> withEnd = packets;
        withEnd.push_back(endMarker());
        const Made m = encode(withEnd, c.lc, c.lp, c.pb);
        // Every distance in the packets must reach written bytes, or the expected output would be
        // wrong.
        ASSERT_TRUE(m.valid);
        for (size_t chunk : {size_t(1), SIZE_MAX}) {
            const Decoded d = decode(m.member, m.out.size(), true, chunk);
            ASSERT_EQ(d.result, engine::LZMA_OK);
            EXPECT_TRUE(d.out == m.out);
        }
        // The same packets without a marker, ended only by the size.
        const Made known = encode(packets, c.lc, c.lp, c.pb);
        const Decoded d = decode(known.member, known.out.size(), false);
        ASSERT_EQ(d.result, engine::LZMA_OK);
        EXPECT_TRUE(d.out == known.out);
    }
}

TEST(Lzma, DamageInTheRightPlaces) {
    std::vector<Packet> ten;
    // Ten literals 'a' to 'j', so a distance of 10 reaches the first byte and 11 reaches before
    // it.
    for (unsigned i = 0; i < 10; ++i) ten.push_back(lit('a' + i));
    auto with = [&](std::vector<Packet> extra, bool end) {
        std::vector<Packet> p = ten;
        p.insert(p.end(), extra.begin(), extra.end());
        if (end) p.push_back(endMarker());
        return p;
    };
    struct Case {
        const char* what;
        std::vector<Packet> packets;
        uint64_t size;
        bool endMarker;
        int result;
    };
    // Size and marker must agree. With the marker flag on, the marker must come exactly at the
    // declared size. With it off, decoding ends at the size, and any packet that would cross it is
    // damage.
    const Case cases[] = {
        {"a distance to the last byte made", with({match(10, 5)}, true), 15, true, engine::LZMA_OK},
        {"a distance before the first byte", with({match(11, 5)}, true), 15, true, engine::LZMA_DAMAGED},
        {"a repeat before any byte", {rep(0, 2), endMarker()}, 2, true, engine::LZMA_DAMAGED},
        {"a short rep before any byte", {shortRep(), endMarker()}, 1, true, engine::LZMA_DAMAGED},
        {"the marker before the declared size", with({}, true), 11, true, engine::LZMA_DAMAGED},
        {"more bytes than declared before the marker", with({lit('x')}, true), 10, true, engine::LZMA_DAMAGED},
        {"a match running past the declared size", with({match(10, 5)}, true), 12, true, engine::LZMA_DAMAGED},
        {"a marker where the size ends the stream", with({}, true), 20, false, engine::LZMA_DAMAGED},
        {"the size ends the stream before its marker", with({lit('x')}, true), 10, false, engine::LZMA_OK},
        {"the size ends the stream on a match's last byte", with({match(3, 9)}, false), 19, false, engine::LZMA_OK},
        {"a match running past the size that ends the stream", with({match(3, 9)}, false), 14, false,
         engine::LZMA_DAMAGED},
        {"an empty member with its marker", {endMarker()}, 0, true, engine::LZMA_OK},
        {"an empty member without a stream", {}, 0, false, engine::LZMA_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made m = encode(c.packets);
        const Decoded d = decode(m.member, c.size, c.endMarker);
        EXPECT_EQ(d.result, c.result);
        // Even a damaged stream never produces more than the declared size.
        EXPECT_LE(d.out.size(), c.size);
        if (d.result == engine::LZMA_OK) {
            // Output that is OK must match the packets' output up to the size.
            EXPECT_EQ(d.out, m.out.substr(0, c.size));
        }
    }
}

TEST(Lzma, DistancesStopAtTheDictionary) {
    // 5000 literals, then matches at the 4 KiB dictionary's edge and one beyond.
    std::vector<Packet> p;
    // 5000 literals, more than the 4 KiB dictionary.
    for (unsigned i = 0; i < 5000; ++i) p.push_back(lit(i * 7 & 0xFF));
    const std::vector<Packet> inside = [&] {
        auto q = p;
        q.push_back(match(4096, 8));
        q.push_back(endMarker());
        return q;
    }();
    const std::vector<Packet> beyond = [&] {
        auto q = p;
        q.push_back(match(4097, 8));
        q.push_back(endMarker());
        return q;
    }();
    for (uint32_t declared : {0u, 100u, 4096u}) {  // below 4 KiB counts as 4 KiB
        SCOPED_TRACE(declared);
        const Made in = encode(inside, 3, 0, 2, declared);
        Decoded d = decode(in.member, in.out.size(), true);
        EXPECT_EQ(d.result, engine::LZMA_OK);
        EXPECT_TRUE(d.out == in.out);
        const Made out = encode(beyond, 3, 0, 2, declared);
        // 5008 is the 5000 literals plus the 8 bytes the match would add.
        d = decode(out.member, 5008, true);
        EXPECT_EQ(d.result, engine::LZMA_DAMAGED);
    }
}

// The lc/lp/pb byte is read at index 4 of the 9-byte header.
TEST(Lzma, BadHeaders) {
    const Made m = encode({lit('a'), endMarker()});
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Bytes 2 and 3 hold the properties size: 4 at index 2 is too small, and 1 at index 3 makes 5
    // + 256 = 261. 225 is one above the largest legal byte (lc 8, lp 4, pb 4).
    const Case cases[] = {
        {"properties size 4", 2, 4},
        {"properties size 261", 3, 1},
        {"lc/lp/pb byte 225", 4, 225},
        {"lc/lp/pb byte 255", 4, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = m.member;
        b[c.at] = c.value;
        EXPECT_EQ(decode(b, 1, true).result, engine::LZMA_DAMAGED);
    }
    // Any cut before the header and the range coder's first five bytes is damage.
    for (size_t n = 0; n < 9 + 5; ++n) {
        SCOPED_TRACE("cut to " + std::to_string(n));
        EXPECT_EQ(decode(Bytes(m.member.begin(), m.member.begin() + long(n)), 1, true).result, engine::LZMA_DAMAGED);
    }
}

// ---- Memory --------------------------------------------------------------------------

size_t g_asked = 0;
// Records the last size asked for and allocates it.
void* countingAllocate(size_t n) {
    g_asked = n;
    return malloc(n);
}
// Records the size asked for and refuses it, to reach the out-of-memory path.
void* failingAllocate(size_t n) {
    g_asked = n;
    return nullptr;
}

// Puts an allocator into engine::lzma_allocate for the scope and clears g_asked. On exit it sets
// nullptr again, so later tests use the default.
struct AllocatorSwap {
    explicit AllocatorSwap(void* (*a)(size_t)) { engine::lzma_allocate = a; g_asked = 0; }
    ~AllocatorSwap() { engine::lzma_allocate = nullptr; }
};

TEST(Lzma, DictionaryIsCutToTheMemberAndCapped) {
    const std::string plain = sampleText(50000, 5);
    // A declared dictionary of 1.5 GiB over 50 KB: the ring is the member's size.
    Bytes member = liblzmaMember(plain, 3, 0, 2, 1u << 20);
    // 0x60000000 is 1.5 GiB.
    const uint32_t huge = 0x60000000u;
    // Header bytes 5 to 8 hold the dictionary size, little-endian.
    for (int i = 0; i < 4; ++i) member[5 + i] = uint8_t(huge >> (8 * i));
    {
        AllocatorSwap swap(countingAllocate);
        const Decoded d = decode(member, plain.size(), true);
        EXPECT_EQ(d.result, engine::LZMA_OK);
        EXPECT_TRUE(d.out == plain);
        // The allocation follows the 50 KB member, not the declared dictionary.
        EXPECT_LT(g_asked, plain.size() + 100000);
    }
    // The same dictionary over a member of 100 MiB: refused before anything
    // is allocated or read past the header.
    {
        AllocatorSwap swap(countingAllocate);
        // The member is now declared as 100 MiB, which makes the declared dictionary the ring size
        // and puts it over the cap.
        const Decoded d = decode(member, 100u << 20, true);
        EXPECT_EQ(d.result, engine::LZMA_UNSUPPORTED);
        EXPECT_EQ(g_asked, 0u);
        EXPECT_TRUE(d.out.empty());
    }
    // 64 MiB exactly is allowed (the cap is inclusive).
    {
        Bytes atCap = member;
        const uint32_t cap = engine::LZMA_DICTIONARY_CAP;
        for (int i = 0; i < 4; ++i) atCap[5 + i] = uint8_t(cap >> (8 * i));
        AllocatorSwap swap(failingAllocate);
        // At the cap, the decoder asks for a ring of at least the cap's size; the failing
        // allocator then gives LZMA_NO_MEMORY.
        EXPECT_EQ(decode(atCap, 100u << 20, true).result, engine::LZMA_NO_MEMORY);
        EXPECT_GE(g_asked, size_t(cap));
    }
}

// ---- Truncation and corruption --------------------------------------------------------

TEST(Lzma, TruncationAtEveryPoint) {
    const std::string plain = sampleText(20000, 9);
    const Bytes member = liblzmaMember(plain, 3, 0, 2, 1u << 16);
    for (size_t cut = 0; cut < member.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Every prefix, from empty to one byte short of the whole.
        const Bytes part(member.begin(), member.begin() + long(cut));
        for (bool marker : {true, false}) {
            const Decoded d = decode(part, plain.size(), marker, 97);
            // Nothing wrong is ever handed over, and what comes is a prefix.
            EXPECT_LE(d.out.size(), plain.size());
            EXPECT_TRUE(plain.compare(0, d.out.size(), d.out) == 0);
            // The range decoder takes its bytes only when a bit needs them, so
            // only the last few bytes (the encoder's final flush) may be
            // missing; where the size ends the stream, the end marker's too.
            if (cut + (marker ? 5 : 16) < member.size()) {
                EXPECT_EQ(d.result, engine::LZMA_DAMAGED);
            } else if (d.result == engine::LZMA_OK) {
                EXPECT_TRUE(d.out == plain);
            }
        }
    }
}

TEST(Lzma, CorruptionAtManyPoints) {
    const std::string plain = sampleText(60000, 11);
    const Bytes member = liblzmaMember(plain, 3, 0, 2, 1u << 16);
    std::mt19937 rng(42);
    int damaged = 0, tries = 0;
    // About 400 positions, past the 9-byte header.
    for (size_t at = 9; at < member.size(); at += 1 + member.size() / 400) {
        SCOPED_TRACE(at);
        Bytes bent = member;
        // XOR with 1 to 255 always changes the byte.
        bent[at] ^= uint8_t(1 + rng() % 255);
        for (bool marker : {true, false}) {
            const Decoded d = decode(bent, plain.size(), marker, 8192);
            EXPECT_TRUE(d.result == engine::LZMA_OK || d.result == engine::LZMA_DAMAGED) << d.result;
            EXPECT_LE(d.out.size(), plain.size());
            // Damaged input still never gives a flush longer than LZMA_FLUSH_SIZE.
            for (unsigned n : d.flushes) EXPECT_LE(n, engine::LZMA_FLUSH_SIZE);
            damaged += d.result == engine::LZMA_DAMAGED;
            ++tries;
        }
    }
    // A changed byte in a range-coded stream mostly shows as damage (an
    // impossible distance, output past the size); the rest is the member's
    // CRC-32's to find.
    EXPECT_GT(damaged, tries / 2);
}

// ---- The engine on archives of other writers ----------------------------------------

int shell(const std::string& command) {
    // The command's exit code, or -1 when it did not exit normally (for example, it was killed by
    // a signal).
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files of several kinds, as the archivers get them.
void writeInputs(const std::string& dir) {
    // A compressible text, a small file in a subfolder, an empty file and 70000 random bytes.
    ASSERT_EQ(shell("mkdir -p '" + dir + "/sub'"), 0);
    zipw::writeFile(dir + "/text.txt", sampleText(200000, 2));
    zipw::writeFile(dir + "/sub/small.txt", "small\n");
    zipw::writeFile(dir + "/empty.txt", "");
    std::string noise(70000, '\0');
    std::mt19937 rng(5);
    for (char& c : noise) c = char(rng());
    zipw::writeFile(dir + "/noise.bin", noise);
}

TEST(LzmaEngine, ArchivesOfPythonAnd7ZipExtractIdentically) {
    struct Case {
        const char* what;
        const char* command;  // {in} the folder, {zip} the archive
    };
    // Each case is a shell command with {in} and {zip} placeholders; the 7-Zip cases vary the end
    // marker and the LZMA properties.
    const Case cases[] = {
        {"Python's zipfile, ZIP_LZMA (end markers)",
         "cd '{in}' && python3 -c 'import zipfile,os\n"
         "with zipfile.ZipFile(\"{zip}\", \"w\", zipfile.ZIP_LZMA) as z:\n"
         "    for r, ds, fs in sorted(os.walk(\".\")):\n"
         "        for f in sorted(fs): z.write(os.path.join(r, f))'"},
        {"7-Zip, -mm=LZMA (end markers)", "cd '{in}' && 7z a -tzip -mm=LZMA '{zip}' . >/dev/null"},
        {"7-Zip, -mm=LZMA:eos=off (sizes end the streams)",
         "cd '{in}' && 7z a -tzip -mm=LZMA:eos=off '{zip}' . >/dev/null"},
        {"7-Zip, -mm=LZMA:lc=8:lp=0:pb=0", "cd '{in}' && 7z a -tzip -mm=LZMA:lc=8:lp=0:pb=0 '{zip}' . >/dev/null"},
        {"7-Zip, -mm=LZMA:d=4k:lc=0:lp=4:pb=4",
         "cd '{in}' && 7z a -tzip -mm=LZMA:d=4k:lc=0:lp=4:pb=4 '{zip}' . >/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scratch scratch;
        const std::string in = scratch.path("in"), zip = scratch.path("a.zip");
        writeInputs(in);
        std::string command = c.command;
        // Replaces every occurrence of each placeholder.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{zip}", zip}}) {
            for (size_t p; (p = command.find(key)) != std::string::npos;) command.replace(p, key.size(), value);
        }
        ASSERT_EQ(shell(command), 0) << command;
        harness::Script script;
        script.archive = zip;
        script.destination = scratch.path("out");
        // Always overwrite, so the run asks no questions.
        script.overwrite = zsfx::OverwriteChoice::Always;
        ASSERT_EQ(shell("mkdir -p '" + script.destination + "'"), 0);
        const harness::Record r = harness::run(script);
        EXPECT_EQ(r.result, engine::ENGINE_OK);
        // The extracted tree must equal the input tree, file for file.
        EXPECT_EQ(harness::readTree(script.destination), harness::readTree(in));
    }
}

TEST(LzmaEngine, DamagedAndRefusedMembers) {
    const std::string plain = sampleText(30000, 4);
    const Bytes good = liblzmaMember(plain, 3, 0, 2, 1u << 16);
    // Starts from a stored member of `plain` for its name, sizes and CRC. It then switches to
    // LZMA, version needed 63 and flag bit 1, with `data` as its bytes.
    auto lzmaMember = [&](const std::string& name, const Bytes& data) {
        zipw::Member m = zipw::stored(name, plain);
        m.method = zipw::LZMA;
        m.versionNeeded = 63;
        m.extraFlags = 2;  // an end marker ends the stream
        m.compressed.assign(data.begin(), data.end());
        return m;
    };
    // Half the stream: truncated.
    Bytes cut(good.begin(), good.begin() + long(good.size() / 2));
    Bytes bigDictionary = good;
    const uint32_t dict = 128u << 20;
    // 128 MiB, above the cap.
    for (int i = 0; i < 4; ++i) bigDictionary[5 + i] = uint8_t(dict >> (8 * i));
    struct Case {
        const char* what;
        zipw::Member member;
        int result;
        bool fileKept;
    };
    Case cases[] = {
        {"a whole member", lzmaMember("a.txt", good), engine::ENGINE_OK, true},
        {"a member cut short", lzmaMember("a.txt", cut), engine::ENGINE_ERROR, true},
        {"a member needing more than version 6.3",
         [&] {
             zipw::Member m = lzmaMember("a.txt", good);
             m.versionNeeded = 64;
             return m;
         }(),
         engine::ENGINE_UNSUPPORTED, false},
        {"a dictionary above the cap over a member above it",
         [&] {
             zipw::Member m = lzmaMember("a.txt", bigDictionary);
             m.uncompressedSize = 100u << 20;
             return m;
         }(),
         engine::ENGINE_UNSUPPORTED, false},
        {"a wrong CRC-32",
         [&] {
             zipw::Member m = lzmaMember("a.txt", good);
             m.crc = 1;
             return m;
         }(),
         engine::ENGINE_ERROR, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Scratch scratch;
        zipw::Archive a;
        a.members.push_back(c.member);
        // A Deflate member after the one under test shows whether the run continues.
        a.members.push_back(zipw::deflated("after.txt", "the next member\n"));
        harness::Script script = harness::scriptFor(scratch, a);
        const harness::Record r = harness::run(script);
        EXPECT_EQ(r.result, c.result);
        const auto tree = harness::readTree(script.destination);
        // A damaged or badly checked member still leaves a file; a refused one leaves none.
        EXPECT_EQ(tree.count("a.txt"), c.fileKept ? 1u : 0u);
        if (c.result == engine::ENGINE_OK) {
            EXPECT_TRUE(tree.at("a.txt") == plain);
        }
        // The run goes on after the member, whatever happened to it.
        ASSERT_EQ(tree.count("after.txt"), 1u);
        EXPECT_EQ(tree.at("after.txt"), "the next member\n");
    }
}

}  // namespace

namespace {

// ---- zsfx build --method lzma ------------------------------------------------------------

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

// Builds `in` with LZMA once per thread count; the outputs must be the same
// bytes. Returns the first build's path.
std::string buildWithEachThreadCount(harness::Scratch& scratch, const std::string& in,
                                     std::initializer_list<const char*> threadCounts) {
    // A 40000-byte stub of zeros, inside the stub sizes the builder accepts.
    const std::string stub = scratch.path("stub.exe"), log = scratch.path("log");
    zipw::writeFile(stub, std::string(40000, '\0'));
    std::vector<std::string> outputs;
    for (const char* threads : threadCounts) {
        const std::string out = scratch.path(std::string("t") + threads + ".exe");
        // Builds with each thread count; the log is shown if the build fails.
        EXPECT_EQ(shell(ZSFX + " build --quiet --stub '" + stub + "' --method lzma --threads " + threads + " '" + in +
                        "' -o '" + out + "' >" + log + " 2>&1"),
                  0)
            << harness::readFile(log);
        outputs.push_back(harness::readFile(out));
    }
    // Each thread count must give the same output bytes as the first.
    for (size_t i = 1; i < outputs.size(); ++i) EXPECT_TRUE(outputs[0] == outputs[i]) << "thread count " << i;
    return scratch.path(std::string("t") + *threadCounts.begin() + ".exe");
}

// Python's zipfile checks the members (`asserts` on `m`, the name to
// (method, end-marker flag, version needed), and on `z`), 7-Zip tests the
// archive, and zsfx extract gives `in` back.
void expectReadersAgree(harness::Scratch& scratch, const std::string& sfx, const std::string& in,
                        const std::string& asserts) {
    const std::string log = scratch.path("log");
    // m maps each name to (method, flag bit 1, version needed); `asserts` runs against it, and
    // testzip() checks every member's CRC.
    EXPECT_EQ(shell("python3 -c 'import zipfile, sys\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "m = {i.filename: (i.compress_type, i.flag_bits & 2, i.extract_version) for i in z.infolist()}\n" +
                    asserts + "assert z.testzip() is None' '" + sfx + "' >" + log + " 2>&1"),
              0)
        << harness::readFile(log);
    // 7z t tests the archive on its own.
    EXPECT_EQ(shell("7z t '" + sfx + "' >" + log + " 2>&1"), 0) << harness::readFile(log);
    const std::string out = scratch.path("out");
    // stdin from /dev/null, so a prompt cannot wait for input.
    ASSERT_EQ(shell(ZSFX + " extract '" + sfx + "' -d '" + out + "' </dev/null >" + log + " 2>&1"), 0)
        << harness::readFile(log);
    EXPECT_EQ(harness::readTree(out), harness::readTree(in));
}

TEST(LzmaBuild, MembersAreReadByOtherReadersAndThreadsChangeNoByte) {
    harness::Scratch scratch;
    const std::string in = scratch.path("in");
    writeInputs(in);
    // Thread counts 1, 3 and 0 must give the same bytes.
    const std::string sfx = buildWithEachThreadCount(scratch, in, {"1", "3", "0"});
    // The text shrinks and is LZMA with its end marker; noise and the empty
    // file are stored.
    expectReadersAgree(scratch, sfx, in,
                       "assert m[\"text.txt\"] == (14, 2, 63), m\n"
                       "assert m[\"noise.bin\"][0] == 0 and m[\"empty.txt\"][0] == 0, m\n");
}

// Members over 8 MiB are compressed in pieces as they are read, as Deflate's
// are (no member is held whole): the same bytes for any thread count, read
// by the other readers, extracted identically, enciphered too; one that
// does not shrink is stored.
TEST(LzmaBuild, LargeMembersStreamInPieces) {
    harness::Scratch scratch;
    const std::string in = scratch.path("in");
    ASSERT_EQ(shell("mkdir -p '" + in + "'"), 0);
    // Just over 8 MiB, so the member is compressed in pieces.
    zipw::writeFile(in + "/large.txt", sampleText((8u << 20) + 17, 7));
    std::string noise((8u << 20) + 5, '\0');
    std::mt19937 rng(9);
    for (char& c : noise) c = char(rng());
    zipw::writeFile(in + "/noise.bin", noise);
    const std::string sfx = buildWithEachThreadCount(scratch, in, {"1", "3"});
    expectReadersAgree(scratch, sfx, in,
                       "assert m[\"large.txt\"] == (14, 2, 63), m\n"
                       "assert m[\"noise.bin\"][0] == 0, m\n"
                       "assert z.getinfo(\"large.txt\").compress_size < 4 << 20\n");

    const std::string stub = scratch.path("stub.exe"), log = scratch.path("log");
    const std::string encrypted = scratch.path("e.exe"), outE = scratch.path("outE");
    // The same inputs built enciphered must extract to the same tree.
    ASSERT_EQ(shell(ZSFX + " build --quiet --encrypt --stub '" + stub + "' --method lzma '" + in + "' -o '" +
                    encrypted + "' >" + log + " 2>&1"),
              0)
        << harness::readFile(log);
    ASSERT_EQ(shell(ZSFX + " extract '" + encrypted + "' -d '" + outE + "' </dev/null >" + log + " 2>&1"), 0)
        << harness::readFile(log);
    EXPECT_EQ(harness::readTree(outE), harness::readTree(in));
}

TEST(LzmaBuild, ZipOfLzmaMembersIsAcceptedAndMethodIsChecked) {
    harness::Scratch scratch;
    const std::string in = scratch.path("in"), stub = scratch.path("stub.exe"), log = scratch.path("log"),
                      zip = scratch.path("a.zip"), sfx = scratch.path("a.exe");
    writeInputs(in);
    zipw::writeFile(stub, std::string(40000, '\0'));
    // The archive comes from 7-Zip with LZMA members, and --zip builds the stub around it.
    ASSERT_EQ(shell("cd '" + in + "' && 7z a -tzip -mm=LZMA '" + zip + "' . >/dev/null"), 0);
    ASSERT_EQ(shell(ZSFX + " build --quiet --stub '" + stub + "' --zip '" + zip + "' -o '" + sfx + "' >" + log + " 2>&1"),
              0)
        << harness::readFile(log);
    const std::string out = scratch.path("out");
    ASSERT_EQ(shell(ZSFX + " extract '" + sfx + "' -d '" + out + "' </dev/null >" + log + " 2>&1"), 0)
        << harness::readFile(log);
    EXPECT_EQ(harness::readTree(out), harness::readTree(in));
    // A method the tool does not know is refused as a usage error, named.
    EXPECT_EQ(shell(ZSFX + " build --stub '" + stub + "' --method zstd '" + in + "' -o '" + sfx + "' >" + log +
                    " 2>&1"),
              2);
    EXPECT_NE(harness::readFile(log).find("method takes deflate, lzma or store"), std::string::npos)
        << harness::readFile(log);
}

}  // namespace
