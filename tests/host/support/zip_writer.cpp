// The tests' ZIP writer (see zip_writer.h).
#include "support/zip_writer.h"

#include <fstream>
#include <stdexcept>

#include "engine/crc32.h"
#include "engine/decrypt.h"

namespace zipw {
namespace {

// Writes little-endian; put32 is two put16 calls, low half first.
void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Bits are written from the low end of each byte, as Deflate reads them.
struct BitWriter {
    std::string out;
    uint32_t buffer = 0;
    int count = 0;
    void bits(uint32_t value, int n) {
        // Pending bits sit below count in the buffer. Whole bytes are flushed at once, so fewer
        // than 8 are held between calls.
        buffer |= value << count;
        count += n;
        while (count >= 8) {
            out += char(buffer & 0xFF);
            buffer >>= 8;
            count -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t code, int n) {
        uint32_t reversed = 0;
        // Reverses the code so the bit-first writer emits its top bit first: code 0b110 with n 3
        // becomes 0b011.
        for (int i = 0; i < n; ++i) reversed |= ((code >> i) & 1) << (n - 1 - i);
        bits(reversed, n);
    }
    std::string finish() {
        // A partial last byte goes out with zero padding in its high bits.
        if (count) out += char(buffer & 0xFF);
        return out;
    }
};

void fixedLiteral(BitWriter& w, unsigned symbol) {
    // RFC 1951 3.2.6: 0..143 8 bits from 0x30, 144..255 9 bits from 0x190,
    // 256..279 7 bits from 0, 280..287 8 bits from 0xC0.
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + symbol - 280, 8);
}

}  // namespace

uint32_t crc32(const std::string& data) {
    return engine::crc32_update(0, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

std::string deflateFixed(const std::string& data) {
    BitWriter w;
    // One final block with BTYPE 1 written as value 1 in 2 bits, then every byte as a literal and
    // symbol 256.
    w.bits(1, 1);  // last block
    w.bits(1, 2);  // fixed codes
    for (unsigned char c : data) fixedLiteral(w, c);
    fixedLiteral(w, 256);
    return w.finish();
}

std::string encrypt(const std::string& plain, const std::string& password, uint8_t checkByte) {
    engine::CipherKeys keys;
    engine::cipher_init_keys(&keys, password.c_str());
    std::string header(engine::ENCRYPTION_HEADER_SIZE, '\0');
    // The filler header bytes are fixed rather than random, so the same input always gives the
    // same ciphertext.
    for (int i = 0; i < engine::ENCRYPTION_HEADER_SIZE - 1; ++i) header[i] = char(0x41 + i * 7);
    header.back() = char(checkByte);
    std::string out;
    for (char p : header + plain) {
        // Each byte is masked with the current stream byte before the keys take in that plaintext
        // byte; swapping the two steps would change the output.
        unsigned c = (unsigned char)p ^ engine::cipher_stream_byte(&keys);
        engine::cipher_update_keys(&keys, (unsigned char)p);
        out += char(c);
    }
    return out;
}

std::string build(const Archive& a) {
    std::string out = a.prefix;
    // Stored offsets count from the file's start, or from the end of the prefix when
    // offsetsRelativeToFile is false.
    const int64_t base = a.offsetsRelativeToFile ? 0 : int64_t(a.prefix.size());
    std::vector<uint32_t> offsets;
    std::vector<std::string> payloads;
    for (const Member& m : a.members) {
        const uint32_t crc = crc32(m.data);
        // A non-empty `compressed` replaces the payload as given. Otherwise deflated members get
        // fixedDeflate output and other members store their data.
        std::string payload = m.method == DEFLATED
                                  ? (m.compressed.empty() ? deflateFixed(m.data) : m.compressed)
                                  : m.compressed.empty() ? m.data : m.compressed;
        // Bit 0 marks encryption and bit 3 a data descriptor, on top of the test's extra flags.
        const uint16_t flags = uint16_t(m.extraFlags | m.localOnlyFlags | (m.password ? 1 : 0) |
                                        (m.dataDescriptor ? 8 : 0));
        if (m.password) {
            // The last header byte is the high byte of the DOS time when a descriptor follows,
            // otherwise the high byte of the CRC.
            uint8_t check = m.dataDescriptor ? uint8_t((m.dosTime >> 8) & 0xFF) : uint8_t(crc >> 24);
            payload = encrypt(payload, *m.password, check);
        }
        payloads.push_back(payload);
        // Offsets and payloads are kept by member index, so the central directory can follow
        // another order.
        offsets.push_back(uint32_t(int64_t(out.size()) - base + m.localOffsetDelta.value_or(0)));
        const std::string& name = m.localName ? *m.localName : m.name;
        if (!m.omitLocalSignature) put32(out, 0x04034B50);
        else put32(out, 0x0D0C0B0A);
        put16(out, m.versionNeeded | m.hostNeeded << 8);
        put16(out, flags);
        put16(out, m.localMethod.value_or(m.method));
        put32(out, m.dosTime);
        // Local-only overrides win over shared overrides, which win over the real size.
        const uint32_t size = m.localCompressedSize.value_or(m.compressedSize.value_or(uint32_t(payload.size())));
        // With a data descriptor the local CRC and sizes are written as zero and the real values
        // follow the data.
        put32(out, m.dataDescriptor ? 0 : m.localCrc.value_or(m.crc.value_or(crc)));
        put32(out, m.dataDescriptor ? 0 : size);
        put32(out, m.dataDescriptor ? 0
                                    : m.localUncompressedSize.value_or(
                                          m.uncompressedSize.value_or(uint32_t(m.data.size()))));
        put16(out, uint32_t(name.size()));
        put16(out, uint32_t(m.localExtra.size()));
        out += name + m.localExtra + payload;
        if (m.dataDescriptor) {
            put32(out, 0x08074B50);
            put32(out, m.crc.value_or(crc));
            put32(out, m.compressedSize.value_or(uint32_t(payload.size())));
            put32(out, m.uncompressedSize.value_or(uint32_t(m.data.size())));
        }
    }
    const int64_t centralStart = int64_t(out.size());
    for (size_t k = 0; k < a.members.size(); ++k) {
        // centralOrder lists member indexes in central order; at() throws on an index past its
        // end.
        const size_t i = a.centralOrder.empty() ? k : a.centralOrder.at(k);
        const Member& m = a.members[i];
        const uint16_t flags = uint16_t(m.extraFlags | m.centralOnlyFlags | (m.password ? 1 : 0) |
                                        (m.dataDescriptor ? 8 : 0));
        put32(out, 0x02014B50);
        out += char(m.versionMade);
        out += char(m.hostMade);
        put16(out, m.versionNeeded | m.hostNeeded << 8);
        put16(out, flags);
        put16(out, m.centralMethod.value_or(m.method));
        put32(out, m.dosTime);
        put32(out, m.crc.value_or(crc32(m.data)));
        put32(out, m.compressedSize.value_or(uint32_t(payloads[i].size())));
        put32(out, m.uncompressedSize.value_or(uint32_t(m.data.size())));
        put16(out, uint32_t(m.name.size()));
        put16(out, uint32_t(m.centralExtra.size()));
        put16(out, uint32_t(m.comment.size()));
        // Disk number start, always 0.
        put16(out, 0);
        put16(out, m.internalAttributes);
        put32(out, m.externalAttributes);
        put32(out, offsets[i]);
        out += m.name + m.centralExtra + m.comment;
    }
    const int64_t centralEnd = int64_t(out.size());
    put32(out, 0x06054B50);
    // This disk and the central directory's disk are both 0.
    put16(out, 0);
    put16(out, 0);
    // One count, possibly overridden, fills both the entries on this disk and the total.
    const uint16_t count = a.entriesTotal.value_or(uint16_t(a.members.size()));
    put16(out, count);
    put16(out, count);
    put32(out, a.centralSize.value_or(uint32_t(centralEnd - centralStart)));
    // Measured from the same base as the local offsets unless overridden.
    put32(out, a.centralOffset.value_or(uint32_t(centralStart - base)));
    put16(out, uint32_t(a.comment.size()));
    // The trailer follows the comment but lies outside the declared comment length.
    out += a.comment + a.trailer;
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // Throws when the file cannot be opened; the write itself is not checked.
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace zipw
