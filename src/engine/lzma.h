// The LZMA decoder for members stored with compression method 14.
//
// Such a member's data is a 4-byte header (the 2-byte version of the program
// that wrote it, then the 2-byte size of the properties, which is 5), the 5
// properties bytes (lc, lp and pb packed in one byte, then the dictionary
// size, 32-bit little-endian) and the raw LZMA stream. General-purpose flag
// bit 1 says an end marker ends the stream; without it the stream ends when
// the member's uncompressed size has been produced.
//
// Like the Deflate decoder it pulls compressed bytes in chunks from the
// engine's input stage and pushes its output in blocks to the engine's
// output stage, both through LzmaIo, and knows nothing about files,
// decryption, CRCs or progress.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace engine {

// Whether the build holds the decoder: the stub's may leave it out
// (ZSFX_STUB_LZMA), and its members then count as of an unknown method.
#if defined(ZSFX_NO_LZMA)
constexpr bool LZMA_BUILT = false;
#else
constexpr bool LZMA_BUILT = true;
#endif
// The version an LZMA member needs (6.3), which the support check accepts.
constexpr int LZMA_VERSION_NEEDED = 63;

// Results of lzma_decode.
enum LzmaResult : int {
    LZMA_OK = 0,           // the stream ended where it has to (marker, or the size reached)
    LZMA_DAMAGED = 1,      // damaged or truncated data, a bad header, or more output than declared
    LZMA_NO_MEMORY = 3,    // the dictionary or the probabilities could not be allocated
    LZMA_UNSUPPORTED = 4,  // the member would need a dictionary above LZMA_DICTIONARY_CAP
    LZMA_STOPPED = 5,      // the flush asked to stop (the run was cancelled, or a write failed)
};

// The largest dictionary the decoder allocates. The dictionary it needs is
// the smaller of the one the header declares and the member's size, so only
// a member larger than this whose stream declares a larger dictionary is
// refused; 7-Zip's and liblzma's strongest presets use 64 MiB.
constexpr uint32_t LZMA_DICTIONARY_CAP = 64u << 20;

// The member's header in front of the raw stream.
constexpr unsigned LZMA_HEADER_SIZE = 4;      // version (2), properties size (2)
constexpr unsigned LZMA_PROPERTIES_SIZE = 5;  // lc/lp/pb byte, dictionary size (4)

// Output is handed over in blocks of at most this many bytes.
constexpr unsigned LZMA_FLUSH_SIZE = 65536;

struct LzmaIo {
    // Input, as InflateIo has it: `in_avail` bytes from `in_next`; when they
    // are used up the decoder calls `refill`, which points them at the next
    // chunk of the member's data (already deciphered; in_avail > 0) and
    // returns 1, or returns 0 at the end of the member's data. On return
    // in_next/in_avail stand behind the bytes the decoder took from the
    // current chunk.
    const unsigned char* in_next;
    size_t in_avail;
    int (*refill)(LzmaIo* io);

    // Receives the decoded bytes in order, in blocks of 1 to LZMA_FLUSH_SIZE
    // bytes. After a failure the bytes decoded since the last block are not
    // handed over. A non-zero return stops decoding (LZMA_STOPPED).
    int (*flush)(LzmaIo* io, const unsigned char* data, unsigned length);

    // The member's uncompressed size: the decoder never produces more.
    uint64_t out_size;
    // General-purpose flag bit 1: an end marker follows the last byte. Then a
    // stream that would give more than out_size bytes, or ends before
    // out_size bytes, is damaged. Without it the decoder stops at out_size
    // and takes an end marker found earlier as damage.
    int end_marker;

    // The caller's own data; the decoder never touches it.
    void* context;
};

// Decodes one member's data (header, properties and stream). Not re-entrant;
// its memory is allocated and freed within the call.
int lzma_decode(LzmaIo* io);

// Allocates the decoder's memory (probabilities, input staging and the
// dictionary, one block per member); null, the start value, means malloc.
// Returning null makes lzma_decode return LZMA_NO_MEMORY; tests replace it
// to reach that result.
extern void* (*lzma_allocate)(size_t size);

struct EngineState;
// The member loop's use of the decoder (lzma_member.cpp): the current
// member's data, already limited to its compressed size, into its open
// output file. Returns ENGINE_OK (also when a cancel or a failed write
// stopped it: the member loop reads those states), ENGINE_ERROR,
// ENGINE_NO_MEMORY_DECODER, or ENGINE_UNSUPPORTED for a dictionary above
// the cap, with the output file already closed and removed.
int lzma_member(EngineState& s);

}  // namespace engine
