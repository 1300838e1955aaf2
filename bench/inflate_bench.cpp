#include "inflate_bench.h"

#include <libdeflate.h>
#include <math.h>
#include <stdio.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/inflate.h"

// The optimisation level the engine's sources were compiled with in this
// program (the bench builds one program per level).
#ifndef ZSFX_BENCH_ENGINE_LEVEL
#define ZSFX_BENCH_ENGINE_LEVEL "-O2"
#endif

namespace bench {
namespace {

// The processor time a pass takes: on a machine shared with other work the
// wall-clock time of a pass mostly measures the others.
double secondsOf(const std::function<void()>& fn) {
    timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    fn();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
}

// One side of a comparison: a name and one timed pass.
struct Contender {
    const char* name;
    std::function<void()> pass;
    double best = 1e30;  // seconds of the fastest pass
};

// Times the contenders in alternation (a, b, c, a, b, c, ...) and keeps each
// one's best pass, so that a busy machine slows every side alike.
void bestOfAll(int repeats, std::vector<Contender>& sides) {
    for (int i = 0; i < repeats; ++i)
        for (Contender& c : sides) c.best = std::min(c.best, secondsOf(c.pass));
}

double mbPerSecond(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

// ---- Our decoder: input in engine-sized chunks, output in windows ----------

struct OurFeed {
    const uint8_t* data;
    size_t size;
    size_t next;
    size_t chunk;
    uint32_t crc;
    size_t total;
    bool checksum;
};

int ourRefill(engine::InflateIo* io) {
    auto* f = static_cast<OurFeed*>(io->context);
    if (f->next >= f->size) return 0;
    size_t n = std::min(f->chunk, f->size - f->next);
    io->in_next = f->data + f->next;
    io->in_avail = n;
    f->next += n;
    return 1;
}

void ourFlush(engine::InflateIo* io, const unsigned char* data, unsigned length) {
    auto* f = static_cast<OurFeed*>(io->context);
    f->total += length;
    if (f->checksum) f->crc = engine::crc32_update(f->crc, data, length);
}

bool ourDecode(const CorpusFile& file, size_t chunk, bool checksum, uint32_t* crc, size_t* total) {
    OurFeed f{file.stream.data(), file.stream.size(), 0, chunk, 0, 0, checksum};
    engine::InflateIo io{};
    io.refill = ourRefill;
    io.flush = ourFlush;
    io.quiet_level = 1;
    io.context = &f;
    int r = engine::deflate_decode(&io);
    *crc = f.crc;
    *total = f.total;
    return r == engine::INFLATE_OK;
}

// ---- zlib: the same chunks in, a window-sized buffer out ------------------

struct ZlibDecoder {
    z_stream z{};
    std::vector<uint8_t> window = std::vector<uint8_t>(engine::INFLATE_WINDOW_SIZE);
    ZlibDecoder() { inflateInit2(&z, -15); }
    ~ZlibDecoder() { inflateEnd(&z); }

    bool decode(const CorpusFile& file, size_t chunk, bool checksum, uint32_t* crc, size_t* total) {
        inflateReset(&z);
        uLong c = 0;
        size_t out = 0, next = 0;
        int r = Z_OK;
        while (r != Z_STREAM_END) {
            if (z.avail_in == 0) {
                if (next >= file.stream.size()) break;
                size_t n = std::min(chunk, file.stream.size() - next);
                z.next_in = const_cast<Bytef*>(file.stream.data() + next);
                z.avail_in = static_cast<uInt>(n);
                next += n;
            }
            z.next_out = window.data();
            z.avail_out = static_cast<uInt>(window.size());
            r = inflate(&z, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END) return false;
            size_t produced = window.size() - z.avail_out;
            if (checksum) c = crc32(c, window.data(), static_cast<uInt>(produced));
            out += produced;
        }
        *crc = static_cast<uint32_t>(c);
        *total = out;
        return r == Z_STREAM_END;
    }
};

// ---- libdeflate: whole stream in, whole output out (its only mode) ---------

struct LibdeflateDecoder {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out;
    ~LibdeflateDecoder() { libdeflate_free_decompressor(d); }

    bool decode(const CorpusFile& file, bool checksum, uint32_t* crc, size_t* total) {
        if (out.size() < file.plainSize) out.resize(file.plainSize);
        size_t produced = 0;
        if (libdeflate_deflate_decompress(d, file.stream.data(), file.stream.size(), out.data(),
                                          file.plainSize, &produced) != LIBDEFLATE_SUCCESS)
            return false;
        *crc = checksum ? libdeflate_crc32(0, out.data(), produced) : 0;
        *total = produced;
        return true;
    }
};

// Decodes every stream once by each decoder and checks size and CRC-32.
bool checkDecoders(const std::vector<CorpusFile>& files, size_t chunk, ZlibDecoder& zlib,
                   LibdeflateDecoder& libdeflate) {
    size_t failures = 0;
    for (const CorpusFile& f : files) {
        const struct {
            const char* who;
            std::function<bool(uint32_t*, size_t*)> decode;
        } sides[] = {
            {"ours", [&](uint32_t* c, size_t* t) { return ourDecode(f, chunk, true, c, t); }},
            {"zlib", [&](uint32_t* c, size_t* t) { return zlib.decode(f, chunk, true, c, t); }},
            {"libdeflate", [&](uint32_t* c, size_t* t) { return libdeflate.decode(f, true, c, t); }},
        };
        for (const auto& side : sides) {
            uint32_t crc = 0;
            size_t total = 0;
            if (!side.decode(&crc, &total) || crc != f.crc || total != f.plainSize) {
                if (++failures <= 5) fprintf(stderr, "%s: wrong result for %s\n", side.who, f.path.c_str());
            }
        }
    }
    if (failures) fprintf(stderr, "decoder check: %zu failures\n", failures);
    return failures == 0;
}

// Checks, then times our decoder, zlib's and libdeflate's over `files`
// (`sweeps` times per pass) and prints throughput and both ratios.
bool compareDecoders(const char* title, const std::vector<CorpusFile>& files, size_t plainBytes,
                     int sweeps, const Options& options) {
    ZlibDecoder zlib;
    LibdeflateDecoder libdeflate;
    if (!checkDecoders(files, options.inputChunk, zlib, libdeflate)) return false;

    // Timed: decoding only (no CRC); ours and zlib's get the same chunks.
    size_t sink = 0;
    auto sweep = [&](const std::function<size_t(const CorpusFile&)>& decodeOne) {
        return [&files, &sink, sweeps, decodeOne] {
            for (int i = 0; i < sweeps; ++i)
                for (const CorpusFile& f : files) sink += decodeOne(f);
        };
    };
    uint32_t crc = 0;
    size_t total = 0;
    std::vector<Contender> sides = {
        {"zsfx deflate_decode", sweep([&](const CorpusFile& f) {
             ourDecode(f, options.inputChunk, false, &crc, &total);
             return total;
         })},
        {"zlib inflate", sweep([&](const CorpusFile& f) {
             zlib.decode(f, options.inputChunk, false, &crc, &total);
             return total;
         })},
        {"libdeflate", sweep([&](const CorpusFile& f) {
             libdeflate.decode(f, false, &crc, &total);
             return total;
         })},
    };
    bestOfAll(options.repeats, sides);
    printf("\nDeflate decoding, %s (engine %s; best of %d passes each, alternating; %d sweep%s per pass)\n",
           title, ZSFX_BENCH_ENGINE_LEVEL, options.repeats, sweeps, sweeps == 1 ? "" : "s");
    printf("  zsfx and zlib: %zu-byte input chunks, output in %u-byte windows; libdeflate: whole buffers\n",
           options.inputChunk, engine::INFLATE_WINDOW_SIZE);
    for (const Contender& c : sides)
        printf("  %-22s %8.3f s  %8.1f MB/s\n", c.name, c.best, mbPerSecond(sweeps * plainBytes, c.best));
    printf("  ratio zsfx / zlib: %.2fx   zsfx / libdeflate: %.2fx\n", sides[1].best / sides[0].best,
           sides[2].best / sides[0].best);
    if (sink == 0) printf("  (nothing decoded)\n");
    return true;
}

// The corpus's plain bytes, one file after the other (the corpus keeps only
// the streams, so they are decoded once, by zlib).
const std::vector<uint8_t>& plainOf(const Corpus& corpus) {
    static std::vector<uint8_t> plain;
    if (!plain.empty() || corpus.plainBytes == 0) return plain;
    plain.resize(corpus.plainBytes);
    size_t at = 0;
    for (const CorpusFile& f : corpus.files) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(f.stream.data());
        z.avail_in = static_cast<uInt>(f.stream.size());
        z.next_out = plain.data() + at;
        z.avail_out = static_cast<uInt>(f.plainSize);
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        at += f.plainSize;
    }
    return plain;
}

// Small pieces of the plain corpus, spread evenly over it, each its own
// stream: the many small members of an installer, where building each
// block's decode tables weighs as much as decoding its symbols.
constexpr size_t TINY_STREAMS = 20000;
constexpr double TINY_SMALLEST = 100, TINY_LARGEST = 4000;  // plain bytes, log-uniform

std::vector<CorpusFile> tinyStreams(const std::vector<uint8_t>& plain, size_t* plainBytes) {
    std::vector<CorpusFile> files;
    *plainBytes = 0;
    if (plain.size() < TINY_STREAMS * TINY_LARGEST) return files;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> logSize(std::log(TINY_SMALLEST), std::log(TINY_LARGEST));
    const size_t stride = plain.size() / TINY_STREAMS;
    for (size_t i = 0; i < TINY_STREAMS; ++i) {
        const size_t size = static_cast<size_t>(std::exp(logSize(rng)));
        const auto from = plain.begin() + static_cast<ptrdiff_t>(i * stride);
        std::vector<uint8_t> piece(from, from + static_cast<ptrdiff_t>(size));
        CorpusFile f;
        f.path = "piece " + std::to_string(i);
        f.plainSize = size;
        f.crc = static_cast<uint32_t>(crc32(0, piece.data(), static_cast<uInt>(size)));
        f.stream = rawDeflate(piece);
        *plainBytes += size;
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace

bool runDecoderBench(const Corpus& corpus, const Options& options) {
    return compareDecoders("corpus", corpus.files, corpus.plainBytes, 1, options);
}

bool runTinyStreamsBench(const Corpus& corpus, const Options& options) {
    size_t plainBytes = 0;
    const std::vector<CorpusFile> tiny = tinyStreams(plainOf(corpus), &plainBytes);
    if (tiny.empty()) {
        printf("\nTiny streams: corpus too small to cut %zu pieces from\n", TINY_STREAMS);
        return true;
    }
    size_t streamBytes = 0;
    for (const CorpusFile& f : tiny) streamBytes += f.stream.size();
    char title[160];
    snprintf(title, sizeof title, "%zu tiny streams (%.0f to %.0f bytes, %.1f MB plain, %.1f MB compressed)",
             tiny.size(), TINY_SMALLEST, TINY_LARGEST, plainBytes / 1e6, streamBytes / 1e6);
    constexpr int TINY_SWEEPS = 4;
    return compareDecoders(title, tiny, plainBytes, TINY_SWEEPS, options);
}

void runCrcBench(const Corpus& corpus, const Options& options) {
    const std::vector<uint8_t>& plain = plainOf(corpus);
    // Several sweeps per pass, so that one pass lasts long enough to time.
    constexpr int SWEEPS = 8;
    uint32_t ours = 0, zlib = 0, libdeflate = 0;
    std::vector<Contender> sides = {
        {"zsfx crc32_update",
         [&] {
             for (int i = 0; i < SWEEPS; ++i) ours = engine::crc32_update(0, plain.data(), plain.size());
         }},
        {"zlib crc32",
         [&] {
             for (int i = 0; i < SWEEPS; ++i) zlib = static_cast<uint32_t>(crc32_z(0, plain.data(), plain.size()));
         }},
        {"libdeflate crc32",
         [&] {
             for (int i = 0; i < SWEEPS; ++i) libdeflate = libdeflate_crc32(0, plain.data(), plain.size());
         }},
    };
    bestOfAll(options.repeats, sides);
    printf("\nCRC-32 over the plain corpus (engine %s; %d sweeps per pass, best of %d passes each, alternating)%s\n",
           ZSFX_BENCH_ENGINE_LEVEL, SWEEPS, options.repeats, ours == zlib && ours == libdeflate ? "" : "  MISMATCH");
    for (const Contender& c : sides)
        printf("  %-22s %8.3f s  %8.1f MB/s\n", c.name, c.best, mbPerSecond(SWEEPS * plain.size(), c.best));
    printf("  ratio zsfx / zlib: %.2fx   zsfx / libdeflate: %.2fx\n", sides[1].best / sides[0].best,
           sides[2].best / sides[0].best);
}

}  // namespace bench
