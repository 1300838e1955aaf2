// The compression methods of zsfx build: Deflate through libdeflate, LZMA
// (ZIP method 14) through liblzma's raw LZMA1 encoder, or none. One member
// at a time, independent of every other, so that members can be compressed
// on several threads and still give the same bytes.
#pragma once

#include <stdint.h>

#include <string>

#include "zsfx/blocks.h"

namespace zsfx {

enum class Method { Deflate, Lzma, Store };

// "deflate", "lzma", "store" -> the method; false for anything else.
bool parseMethod(const std::string& text, Method& out);
const char* methodOptionName(Method m);

// The LZMA settings: liblzma's preset 9 (its strongest: presets 6 to 9
// differ only in the dictionary, which pays on members above 8 MiB; the
// extreme flag made program files 0.3% larger, not smaller), the
// dictionary cut to the member's size (at least liblzma's 4 KiB), lc 3,
// lp 0, pb 2 (liblzma's defaults, which suit program files). The stream
// ends with an end marker (flag bit 1).
constexpr uint32_t LZMA_PRESET = 9;
constexpr uint8_t LZMA_VERSION_NEEDED = 63;  // APPNOTE 6.3

// A member's data compressed with `method`: `packed` gets the data as the
// ZIP member stores it (for LZMA with its 4-byte header and 5 properties
// bytes), and `zipMethod` the ZIP method number. Data that does not shrink,
// Method::Store and Deflate at `level` 0 give false: the member is stored.
// `level` is libdeflate's (0..12); LZMA ignores it. A member's bytes depend
// on its data and these choices alone.
bool compressMember(Method method, int level, const Bytes& plain, Bytes& packed, uint16_t& zipMethod);

// LZMA in pieces, for members too large to hold whole: the settings of
// compressMember for a member of `size` bytes, the stream fed as it is
// read. `state` is liblzma's encoder; lzmaStreamEnd frees it.
struct LzmaStream {
    void* state = nullptr;
};
// Starts the encoder; `out` gets the member's 9-byte header.
bool lzmaStreamBegin(LzmaStream& s, uint64_t size, Bytes& out);
// Compresses the `n` bytes at `in` (`finish` with the last of them: the
// stream then ends with its end marker), appending what comes out to `out`.
bool lzmaStreamCode(LzmaStream& s, const unsigned char* in, size_t n, bool finish, Bytes& out);
void lzmaStreamEnd(LzmaStream& s);

}  // namespace zsfx

