// The compression methods of zsfx build (see compress.h).
#include "zsfx/compress.h"

#include <libdeflate.h>
#include <lzma.h>

#include <algorithm>

#include "zip/format.h"

namespace zsfx {
namespace {

// The member's header in front of the raw LZMA stream: the version of the
// LZMA format description it follows (9.20, as other writers give it), the
// size of the properties, then lc/lp/pb as one byte and the dictionary size.
constexpr uint8_t LZMA_SDK_MAJOR = 9, LZMA_SDK_MINOR = 20;
constexpr uint8_t LZMA_PROPERTIES_SIZE = 5;
constexpr size_t LZMA_HEADER_SIZE = 4 + LZMA_PROPERTIES_SIZE;
constexpr uint32_t LZMA_DICTIONARY_MIN = 4096;  // liblzma's smallest

// One compressor per thread and level, kept for the thread's next member.
libdeflate_compressor* deflateCompressor(int level) {
    thread_local struct Cache {
        int level = -1;
        libdeflate_compressor* compressor = nullptr;
        ~Cache() { libdeflate_free_compressor(compressor); }
    } cache;
    if (cache.level != level) {
        libdeflate_free_compressor(cache.compressor);
        cache.compressor = libdeflate_alloc_compressor(level);
        cache.level = level;
    }
    return cache.compressor;
}

bool deflate(int level, const Bytes& plain, Bytes& packed) {
    libdeflate_compressor* c = deflateCompressor(level);
    if (!c) return false;
    // One byte short of the plain bytes: libdeflate gives up on anything
    // that would not be smaller.
    packed.resize(plain.size() - 1);
    const size_t n = packed.empty() ? 0
                                    : libdeflate_deflate_compress(c, plain.data(), plain.size(), packed.data(),
                                                                  packed.size());
    packed.resize(n);
    return n > 0;
}

// The LZMA settings for a member of `size` bytes (compress.h).
bool lzmaOptions(uint64_t size, lzma_options_lzma& options) {
    if (lzma_lzma_preset(&options, LZMA_PRESET)) return false;
    // No larger than the member: a larger dictionary only costs the
    // extractor memory.
    if (size < options.dict_size) options.dict_size = size < LZMA_DICTIONARY_MIN ? LZMA_DICTIONARY_MIN : uint32_t(size);
    return true;
}

// The member's header for `options`, in front of the raw stream.
void lzmaHeader(const lzma_options_lzma& options, unsigned char* out) {
    const uint32_t dict = options.dict_size;
    const uint8_t header[LZMA_HEADER_SIZE] = {
        LZMA_SDK_MAJOR, LZMA_SDK_MINOR, LZMA_PROPERTIES_SIZE, 0,
        uint8_t((options.pb * 5 + options.lp) * 9 + options.lc),
        uint8_t(dict), uint8_t(dict >> 8), uint8_t(dict >> 16), uint8_t(dict >> 24)};
    std::copy(header, header + LZMA_HEADER_SIZE, out);
}

bool lzma(const Bytes& plain, Bytes& packed) {
    lzma_options_lzma options;
    if (!lzmaOptions(plain.size(), options)) return false;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Room for one byte less than the plain bytes after the header: a
    // stream that does not fit is not worth keeping.
    if (plain.size() <= LZMA_HEADER_SIZE + 1) return false;
    packed.resize(plain.size() - 1);
    size_t written = LZMA_HEADER_SIZE;
    if (lzma_raw_buffer_encode(filters, nullptr, plain.data(), plain.size(), packed.data(), &written,
                               packed.size()) != LZMA_OK)
        return false;
    packed.resize(written);
    lzmaHeader(options, packed.data());
    return true;
}

}  // namespace

bool parseMethod(const std::string& text, Method& out) {
    for (Method m : {Method::Deflate, Method::Lzma, Method::Store})
        if (text == methodOptionName(m)) return out = m, true;
    return false;
}

const char* methodOptionName(Method m) {
    switch (m) {
    case Method::Lzma: return "lzma";
    case Method::Store: return "store";
    default: return "deflate";
    }
}

bool compressMember(Method method, int level, const Bytes& plain, Bytes& packed, uint16_t& zipMethod) {
    if (plain.empty() || method == Method::Store) return false;
    if (method == Method::Lzma) {
        zipMethod = zip::METHOD_LZMA;
        return lzma(plain, packed);
    }
    if (level == 0) return false;
    zipMethod = zip::METHOD_DEFLATED;
    return deflate(level, plain, packed);
}

bool lzmaStreamBegin(LzmaStream& s, uint64_t size, Bytes& out) {
    lzma_options_lzma options;
    if (!lzmaOptions(size, options)) return false;
    auto* stream = new lzma_stream();  // zeroed, as LZMA_STREAM_INIT sets it
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(stream, filters) != LZMA_OK) {
        delete stream;
        return false;
    }
    s.state = stream;
    out.resize(LZMA_HEADER_SIZE);
    lzmaHeader(options, out.data());
    return true;
}

bool lzmaStreamCode(LzmaStream& s, const unsigned char* in, size_t n, bool finish, Bytes& out) {
    auto* stream = static_cast<lzma_stream*>(s.state);
    unsigned char piece[1 << 16];
    stream->next_in = in;
    stream->avail_in = n;
    for (;;) {
        stream->next_out = piece;
        stream->avail_out = sizeof piece;
        const lzma_ret r = lzma_code(stream, finish ? LZMA_FINISH : LZMA_RUN);
        out.insert(out.end(), piece, piece + (sizeof piece - stream->avail_out));
        if (r == LZMA_STREAM_END) return true;
        if (r != LZMA_OK) return false;
        if (stream->avail_in == 0 && stream->avail_out != 0 && !finish) return true;
    }
}

void lzmaStreamEnd(LzmaStream& s) {
    auto* stream = static_cast<lzma_stream*>(s.state);
    if (stream) lzma_end(stream);
    delete stream;
    s.state = nullptr;
}

}  // namespace zsfx
