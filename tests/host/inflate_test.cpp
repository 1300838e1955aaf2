// The Deflate decoder: hand-made edge cases, streams made by gzip and by zlib
// with its special strategies, the peer projects' vectors and the fuzzer's
// regression inputs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/inflate.h"
#include "support/deflate_writer.h"

namespace fs = std::filesystem;
using namespace deflatetest;
using Bytes = std::vector<uint8_t>;

namespace {

// Feeds a stream to the decoder in chunks of `chunk` bytes and collects
// every flush.
struct Decoded {
    int result = -1;
    std::string out;               // everything flushed
    std::vector<unsigned> flushes; // length of each flush
    size_t leftover = 0;           // input bytes the decoder did not use
    std::vector<std::string> messages;
};

struct FeedContext {
    const Bytes* input;
    size_t chunk;
    size_t next;  // offset of the next chunk
    Decoded* run;
};

int feedRefill(engine::InflateIo* io) {
    auto* c = static_cast<FeedContext*>(io->context);
    if (c->next >= c->input->size()) return 0;
    size_t n = std::min(c->chunk, c->input->size() - c->next);
    io->in_next = c->input->data() + c->next;
    io->in_avail = n;
    c->next += n;
    return 1;
}

void collectFlush(engine::InflateIo* io, const unsigned char* data, unsigned length) {
    auto* c = static_cast<FeedContext*>(io->context);
    c->run->out.append(reinterpret_cast<const char*>(data), length);
    c->run->flushes.push_back(length);
}

void collectMessage(engine::InflateIo* io, const char* text, int length) {
    static_cast<FeedContext*>(io->context)->run->messages.emplace_back(text, length);
}

Decoded inflateChunks(const Bytes& input, size_t chunk = SIZE_MAX, int quietLevel = 1) {
    Decoded run;
    FeedContext ctx{&input, chunk, 0, &run};
    engine::InflateIo io{};
    io.refill = feedRefill;
    io.flush = collectFlush;
    io.message = collectMessage;
    io.quiet_level = quietLevel;
    io.context = &ctx;
    run.result = engine::deflate_decode(&io);
    run.leftover = io.in_avail + (input.size() - std::min(ctx.next, input.size()));
    return run;
}

std::string repeatText(size_t n) {
    std::string s;
    std::mt19937 rng(7);
    static const char* words[] = {"zorvane ", "extract ", "member ", "window ", "\n", "deflate ",
                                  "stored ", "0123456789 ", "the ", "a "};
    while (s.size() < n) s += words[rng() % 10];
    s.resize(n);
    return s;
}

Bytes readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string toHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// ---- Hand-made streams ------------------------------------------------------

struct HandCase {
    const char* name;
    std::function<Bytes()> make;
    int result;
    std::string output;               // compared when result is 0
    std::vector<unsigned> flushes;    // compared when not empty
};

const Code& fixedLit() {
    static const Code c = fixedLitLen();
    return c;
}
const Code& fixedD() {
    static const Code c = fixedDist();
    return c;
}

// A fixed-code block: literals from `text`, then the end-of-block code.
void fixedBlock(BitWriter& w, bool last, const std::string& text) {
    w.bits(last ? 1 : 0, 1);
    w.bits(1, 2);
    for (unsigned char c : text) fixedLit().put(w, c);
    fixedLit().put(w, 256);
}

std::vector<int> lengthsWith(int n, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> l(static_cast<size_t>(n), 0);
    for (auto& p : set) l[static_cast<size_t>(p.first)] = p.second;
    return l;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A dynamic block with the given literal/length and distance lengths (no
// repeat codes), then `body` writes the symbols with those codes.
Bytes dynamicStream(const std::vector<int>& lit, const std::vector<int>& dist,
                    const std::function<void(BitWriter&, const Code&, const Code&)>& body) {
    BitWriter w;
    dynamicHeader(w, true, static_cast<int>(lit.size()), static_cast<int>(dist.size()),
                  plainLengths(concat(lit, dist)));
    body(w, makeCode(lit), makeCode(dist));
    return w.bytes();
}

// Literal/length code: 'a' 1 bit, end of block 2 bits, symbol 257 2 bits.
std::vector<int> litAEndLen3(int hlit) { return lengthsWith(hlit, {{'a', 1}, {256, 2}, {257, 2}}); }

// A literal code whose end-of-block code (3 bits) is much shorter than the
// longest codes (9 bits), and the number of literals 'a' before the end of
// block that makes that code end exactly on the last bit of the last byte.
const std::vector<int>& shortEndOfBlockLengths() {
    static const std::vector<int> lit =
        lengthsWith(257, {{'a', 1}, {256, 3}, {'b', 3}, {'c', 3}, {'d', 4}, {'e', 5}, {'f', 6},
                          {'g', 7}, {'h', 8}, {'i', 9}, {'j', 9}});
    return lit;
}
size_t literalsToEndOnAByte() {
    BitWriter probe;
    dynamicHeader(probe, true, 257, 1, plainLengths(concat(shortEndOfBlockLengths(), {0})));
    size_t count = 1;
    while ((probe.bitCount() + count + 3) % 8) ++count;
    return count;
}
Bytes endsOnEndOfBlock(bool dropLastByte) {
    const size_t count = literalsToEndOnAByte();
    Bytes b = dynamicStream(shortEndOfBlockLengths(), {0},
                            [&](BitWriter& w, const Code& l, const Code&) {
                                for (size_t i = 0; i < count; ++i) l.put(w, 'a');
                                l.put(w, 256);
                            });
    if (dropLastByte) b.pop_back();
    return b;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return s;
}

// What a match of `length` bytes at `distance` appends to `out`, byte by byte.
void appendMatch(std::string& out, int length, int distance) {
    for (int i = 0; i < length; ++i) out += out[out.size() - static_cast<size_t>(distance)];
}

// Into a final fixed block that `w` has begun: matches of `lengths` at
// `distance`, then a tail of `tailLength` literals long enough that every
// match is decoded while plenty of input remains (the word-wise path), then
// the end of the block. `expected` gets the same bytes.
Bytes matchesThenTail(BitWriter& w, int distance, std::initializer_list<int> lengths,
                      size_t tailLength, std::string* expected) {
    for (int length : lengths) {
        putMatch(w, fixedLit(), fixedD(), length, distance);
        appendMatch(*expected, length, distance);
    }
    const std::string tail = pattern(tailLength);
    for (unsigned char c : tail) fixedLit().put(w, c);
    *expected += tail;
    fixedLit().put(w, 256);
    return w.bytes();
}

// A fixed block: `head` as literals, then one match of every length in
// `lengths` at `distance`, then literals.
Bytes matchesStream(const std::string& head, int distance, std::initializer_list<int> lengths,
                    std::string* expected) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    *expected = head;
    for (unsigned char c : head) fixedLit().put(w, c);
    return matchesThenTail(w, distance, lengths, 64, expected);
}

// A stored block that fills the window up to `before` bytes short of its
// end, then a fixed block with a match of `length` at `distance` that runs
// across the window's end, then literals.
Bytes acrossWindowEnd(int before, int length, int distance, std::string* expected) {
    BitWriter w;
    *expected = pattern(static_cast<size_t>(32768 - before));
    storedBlock(w, false, *expected);
    w.bits(1, 1);
    w.bits(1, 2);
    return matchesThenTail(w, distance, {length}, 40, expected);
}

const std::vector<HandCase>& handCases() {
    static const std::vector<HandCase> cases = {
        {"stored LEN 0 writes nothing, decoding goes on",
         [] {
             BitWriter w;
             storedBlock(w, false, "");
             storedBlock(w, true, "abc");
             return w.bytes();
         },
         0, "abc", {3}},
        {"exactly 32768 bytes: one full window, then a flush of 0",
         [] {
             BitWriter w;
             storedBlock(w, true, pattern(32768));
             return w.bytes();
         },
         0, pattern(32768), {32768, 0}},
        {"length 258 at distance 1 across the window end",
         [] {
             BitWriter w;
             storedBlock(w, false, pattern(32700));
             w.bits(1, 1);
             w.bits(1, 2);
             fixedLit().put(w, 'z');
             putMatch(w, fixedLit(), fixedD(), 258, 1);
             fixedLit().put(w, 256);
             return w.bytes();
         },
         0, pattern(32700) + std::string(259, 'z'), {32768, 32700 + 259 - 32768}},
        {"length 258 as symbol 284 with all five extra bits set",
         [] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(1, 2);
             fixedLit().put(w, 'q');
             fixedLit().put(w, 284);
             w.bits(31, 5);
             fixedD().put(w, 0);
             fixedLit().put(w, 256);
             return w.bytes();
         },
         0, std::string(259, 'q'), {}},
        {"fixed block with literals",
         [] {
             BitWriter w;
             fixedBlock(w, true, "hello, world");
             return w.bytes();
         },
         0, "hello, world", {12}},
        {"HLIT 257 with all distance lengths zero decodes",
         [] {
             return dynamicStream(lengthsWith(257, {{'a', 1}, {256, 1}}), {0},
                                  [](BitWriter& w, const Code& l, const Code&) {
                                      l.put(w, 'a');
                                      l.put(w, 'a');
                                      l.put(w, 256);
                                  });
         },
         0, "aa", {}},
        {"HLIT 258 with all distance lengths zero fails",
         [] {
             return dynamicStream(litAEndLen3(258), {0},
                                  [](BitWriter& w, const Code& l, const Code&) {
                                      l.put(w, 'a');
                                      l.put(w, 256);
                                  });
         },
         1, "", {}},
        // zlib and Go reject an incomplete distance code; our rule accepts it.
        {"a single distance code (incomplete) is accepted",
         [] {
             return dynamicStream(litAEndLen3(258), {1},
                                  [](BitWriter& w, const Code& l, const Code& d) {
                                      l.put(w, 'a');
                                      l.put(w, 257);  // length 3
                                      d.put(w, 0);    // distance 1
                                      l.put(w, 256);
                                  });
         },
         0, "aaaa", {}},
        {"the 30 fixed distance codes leave symbols 30 and 31 invalid",
         [] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(1, 2);
             fixedLit().put(w, 'a');
             fixedLit().put(w, 257);
             w.code(30, 5);
             fixedLit().put(w, 256);
             return w.bytes();
         },
         1, "", {}},
        {"fixed literal/length symbol 286 is invalid",
         [] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(1, 2);
             fixedLit().put(w, 286);
             return w.bytes();
         },
         1, "", {}},
        {"an incomplete literal/length code fails",
         [] {
             return dynamicStream(lengthsWith(257, {{'a', 2}, {256, 2}}), {0},
                                  [](BitWriter& w, const Code& l, const Code&) { l.put(w, 256); });
         },
         1, "", {}},
        {"a literal/length code of one 1-bit code is accepted",
         [] {
             return dynamicStream(lengthsWith(257, {{256, 1}}), {0},
                                  [](BitWriter& w, const Code& l, const Code&) { l.put(w, 256); });
         },
         0, "", {0}},
        {"an over-subscribed literal/length code returns 2",
         [] {
             return dynamicStream(lengthsWith(257, {{'a', 1}, {'b', 1}, {256, 1}}), {0},
                                  [](BitWriter&, const Code&, const Code&) {});
         },
         2, "", {}},
        {"an over-subscribed distance code returns 2",
         [] {
             return dynamicStream(litAEndLen3(258), {1, 1, 1},
                                  [](BitWriter&, const Code&, const Code&) {});
         },
         2, "", {}},
        {"an over-subscribed code-length code returns 2",
         [] {
             BitWriter w;
             std::vector<int> cl(19, 0);
             cl[0] = cl[1] = cl[2] = 1;
             dynamicHeader(w, true, 257, 1, {}, cl);
             return w.bytes();
         },
         2, "", {}},
        {"an incomplete code-length code fails",
         [] {
             BitWriter w;
             std::vector<int> cl(19, 0);
             cl[0] = cl[1] = 2;
             dynamicHeader(w, true, 257, 1, {}, cl);
             w.bits(0, 16);
             return w.bytes();
         },
         1, "", {}},
        {"an empty code-length code fails",
         [] {
             BitWriter w;
             dynamicHeader(w, true, 257, 1, {}, std::vector<int>(19, 0));
             w.bits(0, 16);
             return w.bytes();
         },
         1, "", {}},
        // zlib rejects a repeat with no previous length; our rule repeats 0.
        {"code-length repeat 16 as the first symbol repeats length 0",
         [] {
             BitWriter w;
             // 3 + 94 + 1 + 138 + 20 + 1 + 1 = 258 = HLIT 257 + HDIST 1
             dynamicHeader(w, true, 257, 1,
                           {{16, 0}, {18, 94 - 11}, {1, 0}, {18, 138 - 11}, {18, 20 - 11},
                            {1, 0}, {0, 0}});
             Code l = makeCode(lengthsWith(257, {{'a', 1}, {256, 1}}));
             l.put(w, 'a');
             l.put(w, 256);
             return w.bytes();
         },
         0, "a", {}},
        {"a repeat may cross from literal/length into distance lengths",
         [] {
             BitWriter w;
             // 97 zeros, 'a' 1, 158 zeros, end of block 2, then repeat 16
             // copies the 2 three times: symbol 257 and distances 0 and 1.
             dynamicHeader(w, true, 258, 2,
                           {{18, 97 - 11}, {1, 0}, {18, 138 - 11}, {18, 20 - 11}, {2, 0}, {16, 0}});
             Code l = makeCode(lengthsWith(258, {{'a', 1}, {256, 2}, {257, 2}}));
             Code d = makeCode({2, 2});
             l.put(w, 'a');
             l.put(w, 257);
             d.put(w, 0);  // distance 1
             l.put(w, 256);
             return w.bytes();
         },
         0, "aaaa", {}},
        {"a code-length repeat past HLIT + HDIST fails",
         [] {
             BitWriter w;
             dynamicHeader(w, true, 257, 1, {{18, 138 - 11}, {18, 120 - 11}, {18, 11 - 11}});
             return w.bytes();
         },
         1, "", {}},
        {"block type 3 returns 2",
         [] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(3, 2);
             w.bits(0, 13);
             return w.bytes();
         },
         2, "", {}},
        {"stored block whose NLEN is not the complement of LEN",
         [] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(0, 2);
             w.alignToByte();
             w.bits(3, 16);
             w.bits(0xFFFD, 16);
             w.byte('a');
             w.byte('b');
             w.byte('c');
             return w.bytes();
         },
         1, "", {}},
        // zlib: "invalid distance too far back"; our rule: not detected, the
        // bytes come from the zeroed history.
        {"a distance before the member's start reads zeros",
         [] {
             BitWriter w;
             w.bits(1, 1);
             w.bits(1, 2);
             fixedLit().put(w, 'x');
             putMatch(w, fixedLit(), fixedD(), 5, 3);
             fixedLit().put(w, 256);
             return w.bytes();
         },
         0, std::string("x\0\0x\0\0", 6), {}},
        // zlib and Go reject HLIT 288 and HDIST 32; our rule accepts every
        // value the fields can hold.
        {"HLIT 288 and HDIST 32 decode while 286, 287, 30 and 31 are unused",
         [] {
             std::vector<int> lit =
                 lengthsWith(288, {{'a', 1}, {256, 3}, {257, 3}, {286, 3}, {287, 3}});
             std::vector<int> dist = lengthsWith(32, {{0, 1}, {31, 1}});
             return dynamicStream(lit, dist, [](BitWriter& w, const Code& l, const Code& d) {
                 l.put(w, 'a');
                 l.put(w, 257);
                 d.put(w, 0);
                 l.put(w, 256);
             });
         },
         0, "aaaa", {}},
        {"literal/length symbol 287 of an HLIT 288 code is invalid",
         [] {
             std::vector<int> lit =
                 lengthsWith(288, {{'a', 1}, {256, 3}, {257, 3}, {286, 3}, {287, 3}});
             return dynamicStream(lit, lengthsWith(32, {{0, 1}, {31, 1}}),
                                  [](BitWriter& w, const Code& l, const Code&) {
                                      l.put(w, 'a');
                                      l.put(w, 287);
                                      l.put(w, 256);
                                  });
         },
         1, "", {}},
        {"distance symbol 31 of an HDIST 32 code is invalid",
         [] {
             std::vector<int> lit =
                 lengthsWith(288, {{'a', 1}, {256, 3}, {257, 3}, {286, 3}, {287, 3}});
             return dynamicStream(lit, lengthsWith(32, {{0, 1}, {31, 1}}),
                                  [](BitWriter& w, const Code& l, const Code& d) {
                                      l.put(w, 'a');
                                      l.put(w, 257);
                                      d.put(w, 31);
                                      l.put(w, 256);
                                  });
         },
         1, "", {}},
        {"a stream that ends right after its end-of-block code decodes",
         [] { return endsOnEndOfBlock(false); }, 0, std::string(literalsToEndOnAByte(), 'a'), {}},
        // A decoder that always peeks its code-length table's full width
        // (4 bits here) before decoding would run out at the last 1-bit
        // code-length symbol; ours asks only for the bits a code has.
        {"the last code-length symbol and the end of block fill the last 3 bits",
         [] {
             std::vector<int> cl(19, 0);
             cl[0] = 1;
             cl[2] = 2;
             cl[18] = 3;
             cl[17] = 4;
             cl[16] = 4;
             BitWriter w;
             // 10 + 138 + 105 zeros, lengths 2 for 253..256, distance length 0.
             dynamicHeader(w, true, 257, 1,
                           {{17, 10 - 3}, {18, 138 - 11}, {18, 105 - 11}, {2, 0}, {2, 0}, {2, 0},
                            {2, 0}, {0, 0}},
                           cl);
             w.code(3, 2);  // end of block: the fourth 2-bit code
             EXPECT_EQ(w.bitCount() % 8, 0u);
             return w.bytes();
         },
         0, "", {0}},
        {"the same stream one byte short fails",
         [] { return endsOnEndOfBlock(true); }, 1, "", {}},
        {"a non-final block then the end of input fails",
         [] {
             BitWriter w;
             fixedBlock(w, false, "abc");
             return w.bytes();
         },
         1, "", {}},
    };
    return cases;
}

// ---- Streams made by other encoders ----------------------------------------------

struct Gzipped {
    std::string plain;
    Bytes deflate;  // the raw stream inside the gzip member
    uint32_t crc;   // from the gzip trailer
};

// Which encoder makes the stream, run as a command that writes a gzip file
// whose member holds a raw stream: the gzip program, or zlib (through
// Python) with a strategy that shapes the blocks differently: codes built
// from literals alone, matches at distance 1 only, or fixed codes only.
enum class Encoder { Gzip, ZlibHuffmanOnly, ZlibRle, ZlibFixed };

int zlibStrategy(Encoder e) {
    switch (e) {
    case Encoder::ZlibHuffmanOnly: return 2;  // Z_HUFFMAN_ONLY
    case Encoder::ZlibRle: return 3;          // Z_RLE
    case Encoder::ZlibFixed: return 4;        // Z_FIXED
    default: return 0;
    }
}

Bytes readWhole(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The raw stream inside a gzip member: after the 10-byte header and the
// optional fields its flags announce, before the 8-byte trailer.
bool splitGzip(const Bytes& gz, Gzipped* g) {
    if (gz.size() < 18 || gz[0] != 0x1f || gz[1] != 0x8b || gz[2] != 8) return false;
    const uint8_t flags = gz[3];
    size_t at = 10;
    if (flags & 4) at += 2 + (gz[10] | gz[11] << 8);          // FEXTRA
    for (uint8_t f : {uint8_t{8}, uint8_t{16}})                // FNAME, FCOMMENT
        if (flags & f) {
            while (at < gz.size() && gz[at]) ++at;
            ++at;
        }
    if (flags & 2) at += 2;                                    // FHCRC
    if (at + 8 > gz.size()) return false;
    g->deflate.assign(gz.begin() + static_cast<ptrdiff_t>(at), gz.end() - 8);
    const uint8_t* t = gz.data() + gz.size() - 8;
    g->crc = t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24;
    return true;
}

// Compresses `plain` with `encoder` at `level` (1..9).
Gzipped compressed(const std::string& plain, Encoder encoder, int level) {
    char in[] = "/tmp/inflate-test-XXXXXX";
    int fd = mkstemp(in);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    close(fd);
    const std::string out = std::string(in) + ".gz";
    const std::string lv = std::to_string(level);
    const std::string cmd =
        encoder == Encoder::Gzip
            ? "gzip -n -c -" + lv + " " + in + " > " + out
            : "python3 -c 'import sys, zlib; c = zlib.compressobj(" + lv + ", zlib.DEFLATED, 31, 8, " +
                  std::to_string(zlibStrategy(encoder)) +
                  "); open(sys.argv[2], \"wb\").write(c.compress(open(sys.argv[1], \"rb\").read()) + c.flush())' " +
                  in + " " + out;
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    Gzipped g;
    g.plain = plain;
    if (!splitGzip(readWhole(out.c_str()), &g)) ADD_FAILURE() << cmd << ": no gzip member";
    unlink(in);
    unlink(out.c_str());
    return g;
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace

TEST(Inflate, HandMadeStreams) {
    for (const HandCase& c : handCases()) {
        SCOPED_TRACE(c.name);
        Bytes in = c.make();
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, SIZE_MAX}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            Decoded r = inflateChunks(in, chunk);
            EXPECT_EQ(r.result, c.result);
            if (c.result == 0) {
                EXPECT_TRUE(r.out == c.output) << toHex(r.out.substr(0, 64));
            }
            if (!c.flushes.empty()) {
                EXPECT_EQ(r.flushes, c.flushes);
            }
        }
    }
}

// Matches at distances shorter than, equal to and just above a word, of
// lengths around one and two words: each repeats its pattern, decoded with
// plenty of input left (word-wise) and piece by piece.
TEST(Inflate, ShortDistancesRepeatTheirPattern) {
    for (int distance : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17}) {
        SCOPED_TRACE("distance " + std::to_string(distance));
        std::string expected;
        const Bytes in = matchesStream("abcdefghijklmnopq", distance,
                                       {3, 4, 7, 8, 9, 15, 16, 17, 24, 25, 40, 258, 3}, &expected);
        for (size_t chunk : {size_t{1}, size_t{16}, size_t{17}, SIZE_MAX}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            const Decoded r = inflateChunks(in, chunk);
            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(r.out == expected) << toHex(r.out.substr(0, 64));
        }
    }
}

// A match that starts a few bytes before the window's end: the word copies
// run past it into the room behind the window, and what they wrote there
// must come out as the start of the next window.
TEST(Inflate, MatchesAcrossTheWindowEnd) {
    const struct {
        int before, length, distance;
    } rows[] = {{1, 258, 1},   {3, 258, 5},   {10, 258, 8},  {16, 258, 9},  {17, 40, 7},
                {200, 258, 300}, {258, 258, 7}, {257, 258, 32511}, {0, 258, 3}, {2, 3, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE("before " + std::to_string(row.before) + ", length " + std::to_string(row.length) +
                     ", distance " + std::to_string(row.distance));
        std::string expected;
        const Bytes in = acrossWindowEnd(row.before, row.length, row.distance, &expected);
        for (size_t chunk : {size_t{1}, size_t{8192}, SIZE_MAX}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            const Decoded r = inflateChunks(in, chunk);
            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(r.out == expected);
            ASSERT_FALSE(r.flushes.empty());
            for (size_t i = 0; i + 1 < r.flushes.size(); ++i) EXPECT_EQ(r.flushes[i], 32768u);
        }
    }
}

// Incomplete distance codes are accepted, but a pattern that no code owns
// fails, in the first-level table and in a subtable alike, whether met
// with plenty of input left or at the very end.
TEST(Inflate, IncompleteCodesRejectUnusedPatterns) {
    const struct {
        const char* name;
        std::vector<int> dist;    // distance code lengths
        unsigned pattern, bits;   // what the stream sends as its distance code
        int result;
    } rows[] = {
        {"one 1-bit code, its code", {1}, 0, 1, 0},
        {"one 1-bit code, the free pattern", {1}, 1, 1, 1},
        {"three 2-bit codes, the free pattern", {2, 2, 2}, 3, 2, 1},
        {"three 2-bit codes, the last code", {2, 2, 2}, 2, 2, 0},
        {"a 10-bit code in a subtable, its code", {1, 10}, 0x200, 10, 0},
        {"a 10-bit code in a subtable, a free pattern beside it", {1, 10}, 0x201, 10, 1},
        {"a 10-bit code in a subtable, a free pattern far from it", {1, 10}, 0x3FF, 10, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool tail : {false, true}) {
            const Bytes in = dynamicStream(litAEndLen3(258), row.dist,
                                           [&](BitWriter& w, const Code& l, const Code&) {
                                               l.put(w, 'a');
                                               l.put(w, 257);  // length 3
                                               w.code(row.pattern, row.bits);
                                               // Literals behind the match keep the
                                               // word-wise path going through it.
                                               for (int i = 0; tail && i < 400; ++i) l.put(w, 'a');
                                               l.put(w, 256);
                                           });
            for (size_t chunk : {size_t{1}, SIZE_MAX}) {
                SCOPED_TRACE(std::string(tail ? "with" : "without") + " tail, chunk " + std::to_string(chunk));
                const Decoded r = inflateChunks(in, chunk);
                EXPECT_EQ(r.result, row.result);
                if (row.result == 0) {
                    EXPECT_EQ(r.out.size(), 4u + (tail ? 400 : 0));
                }
            }
        }
    }
}

TEST(Inflate, FailureFlushesOnlyFullWindows) {
    // 40000 bytes stored, then a cut: one full window reached the output,
    // the 7232 bytes after it did not.
    BitWriter w;
    storedBlock(w, false, pattern(40000));
    fixedBlock(w, false, "tail");
    Bytes in = w.bytes();
    in.resize(in.size() - 1);
    Decoded r = inflateChunks(in);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.flushes, std::vector<unsigned>{32768});
    EXPECT_TRUE(r.out == pattern(32768));
}

TEST(Inflate, DataAfterTheLastBlockIsNotUsed) {
    BitWriter w;
    fixedBlock(w, true, "ab");
    Bytes in = w.bytes();
    const size_t streamSize = in.size();
    for (char c : std::string("JUNK")) in.push_back(static_cast<uint8_t>(c));
    Decoded r = inflateChunks(in);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "ab");
    EXPECT_EQ(r.leftover, in.size() - streamSize);
}

TEST(Inflate, IncompleteCodeMessagesOnlyWhenNotQuiet) {
    const struct {
        const char* name;
        Bytes stream;
        const char* message;
    } cases[] = {
        {"incomplete literal/length code",
         dynamicStream(lengthsWith(257, {{'a', 2}, {256, 2}}), {0},
                       [](BitWriter&, const Code&, const Code&) {}),
         "(incomplete l-tree)  "},
        {"length symbols without a distance code",
         dynamicStream(litAEndLen3(258), {0}, [](BitWriter&, const Code&, const Code&) {}),
         "(incomplete d-tree)  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded loud = inflateChunks(c.stream, SIZE_MAX, 0);
        EXPECT_EQ(loud.result, 1);
        EXPECT_EQ(loud.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(std::string(c.message).size(), 21u);
        Decoded quiet = inflateChunks(c.stream, SIZE_MAX, 1);
        EXPECT_EQ(quiet.result, 1);
        EXPECT_TRUE(quiet.messages.empty());
    }
}

TEST(Inflate, EncodedStreamsRoundTrip) {
    const struct {
        const char* name;
        std::string plain;
        Encoder encoder;
        int level;
    } cases[] = {
        {"gzip: text, level 6", repeatText(300000), Encoder::Gzip, 6},
        {"gzip: text, level 1", repeatText(100000), Encoder::Gzip, 1},
        {"gzip: text, level 9", repeatText(100000), Encoder::Gzip, 9},
        {"gzip: random bytes (stored blocks)", randomBytes(150000, 3), Encoder::Gzip, 6},
        {"gzip: zeros (long matches)", std::string(200000, '\0'), Encoder::Gzip, 9},
        {"gzip: mixed", repeatText(50000) + randomBytes(40000, 5) + std::string(70000, 'x'),
         Encoder::Gzip, 6},
        {"gzip: empty", "", Encoder::Gzip, 6},
        {"zlib, literals only: text", repeatText(300000), Encoder::ZlibHuffmanOnly, 9},
        {"zlib, distance 1 only: mixed", repeatText(50000) + std::string(70000, 'y') + randomBytes(4000, 11),
         Encoder::ZlibRle, 6},
        {"zlib, fixed codes only: mixed", repeatText(50000) + randomBytes(40000, 9) + std::string(70000, 'y'),
         Encoder::ZlibFixed, 5},
        {"zlib, fixed codes only: empty", "", Encoder::ZlibFixed, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gzipped g = compressed(c.plain, c.encoder, c.level);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{8192}, SIZE_MAX}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            Decoded r = inflateChunks(g.deflate, chunk);
            ASSERT_EQ(r.result, 0);
            EXPECT_TRUE(r.out == c.plain);
            EXPECT_EQ(engine::crc32_update(0, reinterpret_cast<const unsigned char*>(r.out.data()),
                                           r.out.size()),
                      g.crc);
            // Windows of 32768 while decoding, then the rest.
            for (size_t i = 0; i + 1 < r.flushes.size(); ++i) EXPECT_EQ(r.flushes[i], 32768u);
            EXPECT_EQ(r.leftover, 0u);
        }
    }
}

TEST(Inflate, CutStreamsFail) {
    Gzipped g = compressed(repeatText(120000), Encoder::Gzip, 6);
    const size_t n = g.deflate.size();
    for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{40}, n / 8, n / 2, n - 2, n - 1}) {
        SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(n));
        Bytes cut(g.deflate.begin(), g.deflate.begin() + static_cast<ptrdiff_t>(keep));
        Decoded r = inflateChunks(cut, 5);
        EXPECT_EQ(r.result, 1);
        // Only whole windows, and only bytes the stream really holds.
        for (unsigned f : r.flushes) {
            EXPECT_EQ(f, 32768u);
        }
        EXPECT_EQ(r.out, g.plain.substr(0, r.out.size()));
        if (keep <= 40) {
            EXPECT_TRUE(r.flushes.empty());
        }
    }
}

TEST(Inflate, MembersAreIndependent) {
    // A fixed-code member after others reuses the cached tables; a member
    // reaching before its start sees zeros whatever came before it.
    Gzipped g = compressed(repeatText(70000), Encoder::Gzip, 6);
    BitWriter far;
    far.bits(1, 1);
    far.bits(1, 2);
    fixedLit().put(far, 'x');
    putMatch(far, fixedLit(), fixedD(), 4, 32768);
    fixedLit().put(far, 256);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(inflateChunks(g.deflate).out, g.plain);
        Decoded r = inflateChunks(far.bytes());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, std::string("x\0\0\0\0", 5));
        engine::release_fixed_tables();
    }
}

TEST(Inflate, NoMemoryForTheWorkspace) {
    BitWriter w;
    fixedBlock(w, true, "abc");
    engine::release_fixed_tables();
    engine::inflate_allocate = [](size_t) -> void* { return nullptr; };
    Decoded r = inflateChunks(w.bytes());
    engine::inflate_allocate = nullptr;
    EXPECT_EQ(r.result, engine::INFLATE_NO_MEMORY);
    EXPECT_TRUE(r.flushes.empty());
    // The next member gets its workspace again.
    Decoded again = inflateChunks(w.bytes());
    EXPECT_EQ(again.result, engine::INFLATE_OK);
    EXPECT_EQ(again.out, "abc");
}

// ---- Peer data ------------------------------------------------------------------

namespace {

struct VectorRow {
    std::string file, id, expected, zlibResult;
};

std::vector<VectorRow> readVectors(const fs::path& dir) {
    std::ifstream f(dir / "vectors.tsv");
    std::vector<VectorRow> rows;
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (cols.size() >= 5) rows.push_back({cols[0], cols[2], cols[3], cols[4]});
    }
    return rows;
}

// Rows whose result differs from what the peer project expects, and why.
// Every other row: success exactly where this machine's zlib reached the
// stream's end (its column agrees with the projects' own expectations), and
// then the same output.
struct OurRule {
    const char* file;
    int result;
    const char* why;
};
const OurRule ourRules[] = {
    // Our rule: every HDIST value the field holds (up to 32) is accepted.
    {"bin/go-streams-11.bin", 0, "HDIST 31 with no length symbols decodes"},
    // Our rule: length symbols (HLIT above 257) without any distance code
    // fail, even when no match is used; Go and zlib accept these.
    {"bin/go-streams-19.bin", 1, "HLIT 286, empty distance code"},
    {"bin/go-streams-20.bin", 1, "HLIT 286, empty distance code"},
    // Our rule: a distance before the start of the output is not detected
    // (the history reads as zeros); zlib reports "too far back".
    {"bin/zlib-infcover-inf-64.bin", 0, "distance past the start of the output"},
    {"bin/zlib-infcover-inf-65.bin", 0, "distance past the start of the output"},
    {"bin/zlib-infcover-inf-68.bin", 0, "distance past the start of the output"},
};
// Failing rows that fail with 2 (over-subscribed code or block type 3); every
// other failing row fails with 1. Some peer failures fail here for another
// reason than the peer's, because our rule accepts what the peer rejects:
//   go-streams-08 (HDIST 32 accepted; fails for HLIT 286 without distances),
//   go-nlit-38 (HLIT 288 accepted; its code-length code is over-subscribed),
//   zlib-infcover-43 (HLIT 288 accepted; the stream is cut),
//   zlib-infcover-45 (a first repeat 16 repeats 0; the stream is cut),
//   zlib-infcover-49 (incomplete distance code accepted; no final block),
//   zlib-infcover-52 (distance past the start accepted; no final block).
const char* const resultTwo[] = {"bin/go-streams-12.bin", "bin/go-streams-25.bin",
                                 "bin/go-nlit-38.bin", "bin/zlib-infcover-41.bin",
                                 "bin/zlib-infcover-48.bin"};

}  // namespace

TEST(Inflate, PeerDeflateVectors) {
    const fs::path dir = fs::path(ZSFX_PEER_DATA) / "deflate-vectors";
    std::vector<VectorRow> rows = readVectors(dir);
    ASSERT_FALSE(rows.empty()) << dir;
    for (const VectorRow& row : rows) {
        SCOPED_TRACE(row.file + " (" + row.id + ")");
        const std::string zlib = row.zlibResult;
        int want = zlib.rfind("END:", 0) == 0 ? 0 : 1;
        for (const char* f : resultTwo)
            if (row.file == f) want = 2;
        const OurRule* rule = nullptr;
        for (const OurRule& r : ourRules)
            if (row.file == r.file) rule = &r;
        if (rule) want = rule->result;

        Bytes in = readFile(dir / row.file);
        for (size_t chunk : {size_t{1}, SIZE_MAX}) {
            Decoded r = inflateChunks(in, chunk);
            EXPECT_EQ(r.result, want) << (rule ? rule->why : "peer expectation");
            if (want != 0 || rule) continue;
            // zlib's output: hex, or "N bytes" for long ones.
            const std::string out = zlib.substr(4);
            if (out.find(" bytes") != std::string::npos) {
                EXPECT_EQ(r.out.size(), std::stoul(out));
            } else {
                EXPECT_EQ(toHex(r.out), out);
            }
        }
    }
}

TEST(Inflate, GoFlateTestdata) {
    // None of these streams sets BFINAL, so each decodes all its blocks and
    // then fails for want of input; appending a final empty fixed block at
    // the bit where the last block ended must give exactly the .in bytes.
    const fs::path dir = fs::path(ZSFX_PEER_DATA) / "go-flate-testdata";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "MANIFEST.txt" || entry.path().extension() == ".in") continue;
        SCOPED_TRACE(name);
        std::string base = name.substr(0, name.find('.'));
        std::string want;
        if (base == "null-long-match") want.assign(196605, '\0');
        else if (base == "partial-block") want = "hello, world";
        else {
            Bytes plain = readFile(dir / (base + ".in"));
            want.assign(plain.begin(), plain.end());
        }
        Bytes in = readFile(entry.path());
        Decoded asIs = inflateChunks(in);
        EXPECT_EQ(asIs.result, 1);
        EXPECT_EQ(asIs.out, want.substr(0, asIs.out.size()));
        // Try the end of the last block at every bit of the last byte (and
        // at the byte boundary): one placement must give exactly the .in bytes.
        bool matched = false;
        for (unsigned bit = 0; bit <= 8 && !matched; ++bit) {
            BitWriter w;
            for (size_t i = 0; i + 1 < in.size(); ++i) w.byte(in[i]);
            if (!in.empty()) w.bits(in.back() & ((1u << bit) - 1), bit);
            w.bits(1, 1);  // BFINAL
            w.bits(1, 2);  // fixed
            w.code(0, 7);  // end of block
            Decoded r = inflateChunks(w.bytes());
            matched = r.result == 0 && r.out == want;
        }
        EXPECT_TRUE(matched);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(Inflate, FuzzRegressionInputs) {
    // Inputs that once made the fuzzer fail: each must decode or fail with a
    // result code, under every chunking, without touching memory it does not own.
    const fs::path dir = fs::path(ZSFX_SOURCE_DIR) / "tests/data/fuzz-regress/inflate";
    if (!fs::exists(dir)) GTEST_SKIP() << "no regression inputs";
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".txt") continue;  // notes, not inputs
        SCOPED_TRACE(entry.path().filename().string());
        // The fuzzer's first byte picks its chunk size; the stream follows.
        Bytes in = readFile(entry.path());
        if (!in.empty()) in.erase(in.begin());
        Decoded whole = inflateChunks(in);
        EXPECT_GE(whole.result, 0);
        EXPECT_LE(whole.result, 2);
        Decoded bytewise = inflateChunks(in, 1);
        EXPECT_EQ(bytewise.result, whole.result);
        EXPECT_TRUE(bytewise.out == whole.out);
    }
}
