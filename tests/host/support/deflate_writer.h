// A bit-level Deflate writer for decoder tests: hand-made blocks whose every
// header field and code can be bent (lengths the usual encoders never emit,
// codes that are incomplete or over-subscribed, streams cut anywhere).
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace deflatetest {

class BitWriter {
public:
    // `n` bits of `value`, least significant first (header fields, extra bits).
    void bits(uint32_t value, unsigned n);
    // A Huffman code of `len` bits, most significant first (RFC 1951, 3.1.1).
    void code(uint32_t code, unsigned len);
    void alignToByte() { count_ = (count_ + 7) & ~7u; }
    void byte(uint8_t b) { bits(b, 8); }
    size_t bitCount() const { return count_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// Canonical codes for `lengths` (RFC 1951, 3.2.2); 0 where a length is 0.
std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths);

// The fixed literal/length and distance codes.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    void put(BitWriter& w, int symbol) const {
        w.code(codes.at(symbol), static_cast<unsigned>(lengths.at(symbol)));
    }
};
Code fixedLitLen();
Code fixedDist();
Code makeCode(const std::vector<int>& lengths);

// Writes a match of `length` (3..258) at `distance` (1..32768) with the
// given codes, choosing the symbols and extra bits.
void putMatch(BitWriter& w, const Code& lit, const Code& dist, int length, int distance);

// One code-length symbol of a dynamic header with its repeat extra bits.
struct CodeLengthSymbol {
    int symbol;
    int extra;
};
// Plain code-length symbols for `lengths`, one per length, no repeats.
std::vector<CodeLengthSymbol> plainLengths(const std::vector<int>& lengths);

// A dynamic block header. `hlit`/`hdist` are the counts (257.., 1..);
// `clLengths` are the 19 code-length code lengths in symbol order (the
// default is a complete code); all 19 are written.
void dynamicHeader(BitWriter& w, bool last, int hlit, int hdist,
                   const std::vector<CodeLengthSymbol>& symbols,
                   const std::vector<int>& clLengths = {});

// A stored block holding `data`.
void storedBlock(BitWriter& w, bool last, const std::string& data);

}  // namespace deflatetest
