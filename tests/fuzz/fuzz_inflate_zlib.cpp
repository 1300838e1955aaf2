// libFuzzer target, differential: every input is a raw Deflate stream given
// to zlib and to our decoder. Whenever zlib decodes it completely (its last
// block ends), ours must decode it completely too and give the same bytes.
//
// One refusal is ours by rule and exempt: a dynamic block with length
// symbols (HLIT above 257) but no distance code at all fails even when no
// match needs one, where zlib decodes it; the decoder says so with its
// "(incomplete d-tree)" message, which the target listens for.
//
// The other way round is not checked: our decoder accepts some streams that
// zlib refuses, on purpose (docs/security.md lists them). With
// ZSFX_FUZZ_SHOW_EXTRA set in the environment the target prints zlib's
// reason for each such input, to survey a corpus.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "engine/inflate.h"
#include "fuzz_support.h"

namespace {

// Outputs longer than this are not compared (an input of 200 KB could
// otherwise ask for 200 MB); both decoders still run over them.
constexpr size_t OUTPUT_CAP = 8u << 20;

struct Ours {
    const uint8_t* data;
    size_t size;
    bool given;
    std::string out;
    bool capped;
    bool noDistanceCode;  // the block had length symbols and no distance code
};

void message(engine::InflateIo* io, const char* text, int length) {
    static const char NO_DISTANCE_CODE[] = "(incomplete d-tree)";
    if (length >= int(sizeof NO_DISTANCE_CODE) - 1 && !memcmp(text, NO_DISTANCE_CODE, sizeof NO_DISTANCE_CODE - 1))
        static_cast<Ours*>(io->context)->noDistanceCode = true;
}

int refill(engine::InflateIo* io) {
    Ours* o = static_cast<Ours*>(io->context);
    if (o->given || o->size == 0) return 0;
    o->given = true;
    io->in_next = o->data;
    io->in_avail = o->size;
    return 1;
}

void flush(engine::InflateIo* io, const unsigned char* data, unsigned length) {
    Ours* o = static_cast<Ours*>(io->context);
    if (o->out.size() + length > OUTPUT_CAP) o->capped = true;
    if (!o->capped) o->out.append(reinterpret_cast<const char*>(data), length);
}

// zlib's raw inflate: Z_STREAM_END, or its failure code; `out` the bytes.
// `left` the input bytes behind the stream's last one.
int zlibDecode(const uint8_t* data, size_t size, std::string& out, bool& capped, std::string& why,
               size_t& left) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) fuzz::fail("zlib cannot start");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char chunk[16384];
    int r;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof chunk - z.avail_out;
        if (out.size() + got > OUTPUT_CAP) capped = true;
        if (!capped) out.append(reinterpret_cast<const char*>(chunk), got);
    } while (r == Z_OK);
    if (z.msg) why = z.msg;
    left = z.avail_in;
    inflateEnd(&z);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string theirs, why;
    bool theirsCapped = false;
    size_t theirsLeft = 0;
    const int z = zlibDecode(data, size, theirs, theirsCapped, why, theirsLeft);

    Ours ours{data, size, false, {}, false, false};
    engine::InflateIo io{};
    io.refill = refill;
    io.flush = flush;
    io.message = message;
    io.quiet_level = 0;
    io.context = &ours;
    const int r = engine::deflate_decode(&io);

    if (z == Z_STREAM_END && !(r == engine::INFLATE_DAMAGED && ours.noDistanceCode)) {
        if (r != engine::INFLATE_OK) fuzz::fail("zlib decodes it, ours fails with", std::to_string(r));
        if (!theirsCapped && !ours.capped && theirs != ours.out) fuzz::fail("different bytes");
        // Both stop at the byte that holds the last block's end: the bytes
        // behind it are the caller's (a data descriptor, the next header).
        if (io.in_avail != theirsLeft)
            fuzz::fail("different stream ends:", std::to_string(io.in_avail) + " left, zlib " +
                                                     std::to_string(theirsLeft));
    } else if (r == engine::INFLATE_OK && getenv("ZSFX_FUZZ_SHOW_EXTRA")) {
        fprintf(stderr, "accepted beyond zlib (%d): %s\n", z, why.c_str());
    }
    return 0;
}
