// libFuzzer target over raw Deflate streams.
//
// Each input is decoded twice: in one piece, and in chunks whose size the
// first input byte chooses, so both the word-wise fast path and the
// byte-wise careful path meet every stream, and their results must agree
// byte for byte. The output side checks the window contract: full windows
// while decoding, one remainder at the end, nothing after a failure.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "engine/crc32.h"
#include "engine/inflate.h"

namespace {

struct Feed {
    const uint8_t* data;
    size_t size;
    size_t chunk;
    size_t next;
    uint32_t crc;
    size_t total;
    int finalSeen;
};

int refill(engine::InflateIo* io) {
    Feed* f = static_cast<Feed*>(io->context);
    if (f->next >= f->size) return 0;
    size_t n = f->size - f->next;
    if (n > f->chunk) n = f->chunk;
    io->in_next = f->data + f->next;
    io->in_avail = n;
    f->next += n;
    return 1;
}

void flush(engine::InflateIo* io, const unsigned char* data, unsigned length) {
    Feed* f = static_cast<Feed*>(io->context);
    // Nothing may follow the closing remainder, and every earlier flush is a
    // whole window.
    if (f->finalSeen) abort();
    if (length != engine::INFLATE_WINDOW_SIZE) f->finalSeen = 1;
    if (length > engine::INFLATE_WINDOW_SIZE) abort();
    f->crc = engine::crc32_update(f->crc, data, length);
    f->total += length;
}

int decode(Feed& f) {
    engine::InflateIo io{};
    io.refill = refill;
    io.flush = flush;
    io.quiet_level = 1;
    io.context = &f;
    int r = engine::deflate_decode(&io);
    if (r < engine::INFLATE_OK || r > engine::INFLATE_BAD_BLOCK) abort();
    if (r == engine::INFLATE_OK && !f.finalSeen) abort();
    if (r != engine::INFLATE_OK && f.finalSeen) abort();
    // What the decoder gives back must lie within what it was given.
    if (io.in_avail > f.size) abort();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 64;
    data += 1;
    size -= 1;
    Feed whole{data, size, size ? size : 1, 0, 0, 0, 0};
    Feed pieces{data, size, chunk, 0, 0, 0, 0};
    int a = decode(whole);
    int b = decode(pieces);
    if (a != b || whole.crc != pieces.crc || whole.total != pieces.total) abort();
    return 0;
}
