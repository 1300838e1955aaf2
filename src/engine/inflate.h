// The Deflate decoder (RFC 1951: stored, fixed-code and dynamic-code blocks)
// for members stored with compression method 8.
//
// The decoder pulls compressed bytes in chunks from the engine's input stage
// and pushes its output, one full 32768-byte window at a time, to the
// engine's output stage. Both stages are reached through InflateIo, so the
// decoder knows nothing about files, decryption, CRCs or progress.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace engine {

// Results of deflate_decode.
enum InflateResult : int {
    INFLATE_OK = 0,         // the stream decoded completely (its last block ended)
    INFLATE_DAMAGED = 1,    // damaged or truncated data, incomplete code, invalid symbol
    INFLATE_BAD_BLOCK = 2,  // block type 3, or an over-subscribed code
    INFLATE_NO_MEMORY = 3,  // the decoder's workspace could not be allocated
};

// Output is handed over in blocks of exactly this many bytes while decoding,
// and the remainder (possibly 0 bytes) once the last block has ended.
constexpr unsigned INFLATE_WINDOW_SIZE = 32768;

struct InflateIo {
    // Input the decoder may read: `in_avail` bytes from `in_next`. The caller
    // sets both before deflate_decode (they may be 0 and null: the decoder
    // then calls `refill` first). The decoder advances them as it consumes.
    const unsigned char* in_next;
    size_t in_avail;

    // Called when the decoder needs more input and in_avail is 0. Must
    // either point in_next/in_avail at the next chunk of the member's
    // compressed data (already deciphered; in_avail > 0) and return 1, or
    // return 0 at the end of the member's data. After a 0 the decoder does
    // not call it again during this deflate_decode. A chunk must stay
    // unchanged until the next refill call or until deflate_decode returns.
    int (*refill)(InflateIo* io);

    // Receives the decoded bytes in order: `length` is INFLATE_WINDOW_SIZE
    // during decoding, and once, after the last block, the rest (0 included).
    // After a failure the bytes decoded since the last full window are not
    // handed over. `data` is valid only during the call. The decoder never
    // looks at the outcome: the output stage keeps its own failure state
    // (disk full, cancel) for the member loop to read afterwards.
    void (*flush)(InflateIo* io, const unsigned char* data, unsigned length);

    // Optional diagnostics: when `quiet_level` is 0 and `message` is set, an
    // incomplete literal/length code sends "(incomplete l-tree)  " and
    // length symbols without a distance code "(incomplete d-tree)  " (21
    // characters each). The engine routes them to its message sink (flags 1).
    // Windows builds carry no texts and never call it.
    void (*message)(InflateIo* io, const char* text, int length);
    int quiet_level;

    // The caller's own data; the decoder never touches it.
    void* context;
};

// Decodes one member's whole Deflate stream. The stream fails for want of
// input only when a code or field really runs past the end of the input, so
// a stream that ends right after its last end-of-block code decodes,
// whatever that code's length. On return in_next/in_avail
// stand right behind the last byte the decoder used: whole bytes it had
// fetched ahead but not needed are given back when they are still in the
// current chunk. Data after the last block is never interpreted.
//
// A distance that reaches before the member's first output byte is not an
// error: the bytes come from the window's history, which every member starts
// as zeros (so a member's output never depends on what was decoded before).
//
// The decoder keeps a workspace (its window and the cached fixed-code tables)
// from the first call until release_fixed_tables. Not re-entrant.
int deflate_decode(InflateIo* io);

// Frees the decoder's workspace with the cached fixed-code tables; returns 0.
// The engine calls it at the end of every run.
int release_fixed_tables();

// Allocates the decoder's workspace (about 120 KiB, once per run); null, the
// start value, means malloc (a pointer set at start would be writable data
// in the stub). Returning null makes deflate_decode return
// INFLATE_NO_MEMORY; tests replace it to reach that result.
extern void* (*inflate_allocate)(size_t size);

}  // namespace engine
