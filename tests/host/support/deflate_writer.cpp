/*
 * Writes Deflate streams bit by bit so decoder tests can build blocks by hand. BitWriter packs
 * bits least significant first into a growing byte vector, and code sends Huffman codes most
 * significant first through it. canonicalCodes turns lengths into codes, and makeCode pairs both
 * in a Code whose put writes one symbol. putMatch, dynamicHeader and storedBlock append to a
 * caller's BitWriter, so the stream is just their calls in order.
 */
#include "deflate_writer.h"

#include <stdexcept>

namespace deflatetest {

void BitWriter::bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i, ++count_) {
        // Appends a zero byte when the bit position passes the end. alignToByte moves at most to
        // the next byte boundary, so one push covers it, and skipped padding bits stay zero.
        if (count_ / 8 >= bytes_.size()) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_[count_ / 8] |= static_cast<uint8_t>(1u << (count_ % 8));
    }
}

void BitWriter::code(uint32_t c, unsigned len) {
    // Walks from the top bit down, so code 6 with len 3 writes 1, 1, 0 in that order.
    for (unsigned i = len; i-- > 0;) bits((c >> i) & 1u, 1);
}

std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    int count[17] = {};
    for (int l : lengths) ++count[l];
    // Zero lengths mark unused symbols and must not shift the code assignment. Lengths above 16
    // would index past the table.
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        // Lengths {2,1,3,3} give next[1]=0, next[2]=(0+1)<<1=2 and next[3]=(2+1)<<1=6, so the
        // symbols get codes 2, 0, 6 and 7. Completeness is not checked, so bent length sets still
        // get codes.
        code = (code + static_cast<uint32_t>(count[len - 1])) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

Code makeCode(const std::vector<int>& lengths) { return Code{lengths, canonicalCodes(lengths)}; }

Code fixedLitLen() {
    std::vector<int> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return makeCode(l);
}

Code fixedDist() { return makeCode(std::vector<int>(30, 5)); }

void putMatch(BitWriter& w, const Code& lit, const Code& dist, int length, int distance) {
    static const int lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lextra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int dbase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int dextra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    int ls = 28;
    while (lbase[ls] > length) --ls;
    lit.put(w, 257 + ls);
    w.bits(static_cast<uint32_t>(length - lbase[ls]), static_cast<unsigned>(lextra[ls]));
    int ds = 29;
    while (dbase[ds] > distance) --ds;
    dist.put(w, ds);
    w.bits(static_cast<uint32_t>(distance - dbase[ds]), static_cast<unsigned>(dextra[ds]));
}

std::vector<CodeLengthSymbol> plainLengths(const std::vector<int>& lengths) {
    std::vector<CodeLengthSymbol> out;
    for (int l : lengths) out.push_back({l, 0});
    return out;
}

void dynamicHeader(BitWriter& w, bool last, int hlit, int hdist,
                   const std::vector<CodeLengthSymbol>& symbols, const std::vector<int>& clLengths) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<int> cl = clLengths;
    if (cl.empty()) {
        // Complete: 13 codes of 4 bits and 6 of 5 bits.
        cl.assign(19, 4);
        for (int s = 13; s < 19; ++s) cl[s] = 5;
    }
    if (cl.size() != 19) throw std::logic_error("19 code-length code lengths");
    w.bits(last ? 1 : 0, 1);
    w.bits(2, 2);
    w.bits(static_cast<uint32_t>(hlit - 257), 5);
    w.bits(static_cast<uint32_t>(hdist - 1), 5);
    // HCLEN is written as 15, so all 19 code-length lengths follow, at 3 bits each in the permuted
    // order.
    w.bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i) w.bits(static_cast<uint32_t>(cl[order[i]]), 3);
    Code clCode = makeCode(cl);
    static const unsigned repeatBits[3] = {2, 3, 7};
    for (const CodeLengthSymbol& s : symbols) {
        clCode.put(w, s.symbol);
        // Only symbols 16, 17 and 18 carry repeat bits, 2, 3 and 7 of them. Whether the symbols
        // add up to hlit plus hdist lengths is left to the caller.
        if (s.symbol >= 16) w.bits(static_cast<uint32_t>(s.extra), repeatBits[s.symbol - 16]);
    }
}

void storedBlock(BitWriter& w, bool last, const std::string& data) {
    w.bits(last ? 1 : 0, 1);
    w.bits(0, 2);
    // LEN must start on a byte boundary, so the rest of the current byte is skipped.
    w.alignToByte();
    const uint32_t len = static_cast<uint32_t>(data.size());
    w.bits(len, 16);
    // NLEN is the one's complement of LEN, so 5 gives 0xFFFA. Both fields keep only the low 16
    // bits.
    w.bits(~len & 0xFFFFu, 16);
    for (unsigned char c : data) w.byte(c);
}

}  // namespace deflatetest
