// libFuzzer target, differential: every input is an LZMA member's data
// (the 4-byte header, the 5 properties bytes, the raw stream) given to our
// decoder and to liblzma's raw LZMA1 decoder. Whenever liblzma decodes it
// completely, ours must decode it completely too and give the same bytes.
//
// In front of the member, 4 bytes of the target's own: bit 0 of the first
// picks the end marker (flag bit 1) or a known size, its other bits the
// size of the input chunks; the next three give the known size (below 1
// MiB). With the end marker liblzma decodes to the marker and ours is given
// the size liblzma found; with a known size liblzma is given that size and
// takes an end marker only right behind it, where ours does not read on.
//
// The dictionary field is rounded up to a multiple of 16 of at least 4 KiB,
// at most 2 MiB, before both decode: liblzma keeps its dictionary in such a
// size and accepts distances up to it, where ours stops at the declared size.
//
// The other way round is not checked: liblzma refuses lc + lp above 4, which
// LZMA1 allows and ours decodes.
#include <lzma.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/lzma.h"
#include "fuzz_support.h"

namespace {

constexpr size_t OUTPUT_CAP = 1u << 20;
// liblzma allocates the whole declared dictionary; beyond the output cap a
// larger one changes nothing.
constexpr uint32_t DICTIONARY_CAP = 2u << 20;
constexpr size_t PREFIX = 4;
constexpr size_t MEMBER_HEADER = engine::LZMA_HEADER_SIZE + engine::LZMA_PROPERTIES_SIZE;

struct Ours {
    const uint8_t* data;
    size_t size;
    size_t chunk;
    size_t next;
    std::string out;
};

int refill(engine::LzmaIo* io) {
    Ours* o = static_cast<Ours*>(io->context);
    if (o->next >= o->size) return 0;
    size_t n = o->size - o->next;
    if (n > o->chunk) n = o->chunk;
    io->in_next = o->data + o->next;
    io->in_avail = n;
    o->next += n;
    return 1;
}

int flush(engine::LzmaIo* io, const unsigned char* data, unsigned length) {
    Ours* o = static_cast<Ours*>(io->context);
    if (length == 0 || length > engine::LZMA_FLUSH_SIZE) fuzz::fail("a block of", std::to_string(length));
    o->out.append(reinterpret_cast<const char*>(data), length);
    return 0;
}

int oursDecode(const uint8_t* member, size_t size, size_t chunk, uint64_t outSize, bool marker, std::string& out) {
    Ours o{member, size, chunk, 0, {}};
    engine::LzmaIo io{};
    io.refill = refill;
    io.flush = flush;
    io.out_size = outSize;
    io.end_marker = marker;
    io.context = &o;
    const int r = engine::lzma_decode(&io);
    if (o.out.size() > outSize) fuzz::fail("more output than the member's size");
    out.swap(o.out);
    return r;
}

// liblzma on the raw stream: true when it decoded completely.
bool liblzmaDecode(const uint8_t* member, size_t size, bool marker, uint64_t knownSize, std::string& out) {
    if (size < MEMBER_HEADER || member[2] != engine::LZMA_PROPERTIES_SIZE || member[3] != 0) return false;
    // The 5 properties bytes as liblzma reads them (it refuses lc + lp above 4).
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, member + engine::LZMA_HEADER_SIZE,
                               engine::LZMA_PROPERTIES_SIZE) != LZMA_OK)
        return false;
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    if (!marker) {
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options->ext_size_low = uint32_t(knownSize);
        options->ext_size_high = uint32_t(knownSize >> 32);
    }
    lzma_stream z = LZMA_STREAM_INIT;
    const bool started = lzma_raw_decoder(&z, filters) == LZMA_OK;
    free(options);
    if (!started) return false;
    z.next_in = member + MEMBER_HEADER;
    z.avail_in = size - MEMBER_HEADER;
    unsigned char chunk[16384];
    lzma_ret r;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = lzma_code(&z, LZMA_FINISH);
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - z.avail_out);
    } while (r == LZMA_OK && out.size() <= OUTPUT_CAP);
    lzma_end(&z);
    return r == LZMA_STREAM_END && out.size() <= OUTPUT_CAP;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PREFIX + MEMBER_HEADER) return 0;
    const bool marker = data[0] & 1;
    const size_t chunk = 1 + (data[0] >> 1) * 67;
    const uint64_t knownSize = (uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) % OUTPUT_CAP;
    std::vector<uint8_t> member(data + PREFIX, data + size);
    uint32_t dict = uint32_t(member[5]) | uint32_t(member[6]) << 8 | uint32_t(member[7]) << 16 |
                    uint32_t(member[8]) << 24;
    if (dict < 4096) dict = 4096;
    if (dict > DICTIONARY_CAP) dict = DICTIONARY_CAP;
    dict = (dict + 15) & ~15u;
    for (int i = 0; i < 4; ++i) member[size_t(5 + i)] = uint8_t(dict >> (8 * i));

    std::string theirs;
    const bool complete = liblzmaDecode(member.data(), member.size(), marker, knownSize, theirs);
    std::string ours;
    const uint64_t outSize = marker ? (complete ? theirs.size() : OUTPUT_CAP) : knownSize;
    const int r = oursDecode(member.data(), member.size(), chunk, outSize, marker, ours);
    if (r < engine::LZMA_OK || r > engine::LZMA_STOPPED || r == engine::LZMA_STOPPED) fuzz::fail("result", std::to_string(r));
    if (complete) {
        if (r != engine::LZMA_OK) fuzz::fail("liblzma decodes it, ours fails with", std::to_string(r));
        if (ours != theirs) fuzz::fail("different bytes");
    }
    return 0;
}
