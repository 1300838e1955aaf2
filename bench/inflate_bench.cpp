#include "inflate_bench.h"

#include <stdio.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "engine/crc32.h"
#include "engine/inflate.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& fn) {
    auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times two contenders in alternation (a, b, a, b, ...) and keeps each
// one's best pass, so that a busy machine slows both sides alike.
void bestOfBoth(int repeats, const std::function<void()>& a, const std::function<void()>& b,
                double* bestA, double* bestB) {
    *bestA = *bestB = 1e30;
    for (int i = 0; i < repeats; ++i) {
        *bestA = std::min(*bestA, secondsOf(a));
        *bestB = std::min(*bestB, secondsOf(b));
    }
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

}  // namespace

bool runDecoderBench(const Corpus& corpus, const Options& options) {
    ZlibDecoder zlib;
    // Correctness first: every file through both, CRC and size checked.
    size_t failures = 0;
    for (const CorpusFile& f : corpus.files) {
        uint32_t crc;
        size_t total;
        if (!ourDecode(f, options.inputChunk, true, &crc, &total) || crc != f.crc || total != f.plainSize) {
            if (++failures <= 5) fprintf(stderr, "ours: wrong result for %s\n", f.path.c_str());
        }
        if (!zlib.decode(f, options.inputChunk, true, &crc, &total) || crc != f.crc || total != f.plainSize) {
            if (++failures <= 5) fprintf(stderr, "zlib: wrong result for %s\n", f.path.c_str());
        }
    }
    if (failures) {
        fprintf(stderr, "decoder check: %zu failures\n", failures);
        return false;
    }

    // Timed: decoding only (no CRC), the same streams and chunks on both sides.
    size_t sink = 0;
    double ours, theirs;
    bestOfBoth(
        options.repeats,
        [&] {
            for (const CorpusFile& f : corpus.files) {
                uint32_t crc = 0;
                size_t total = 0;
                ourDecode(f, options.inputChunk, false, &crc, &total);
                sink += total;
            }
        },
        [&] {
            for (const CorpusFile& f : corpus.files) {
                uint32_t crc = 0;
                size_t total = 0;
                zlib.decode(f, options.inputChunk, false, &crc, &total);
                sink += total;
            }
        },
        &ours, &theirs);
    printf("\nDeflate decoding (best of %d passes each, alternating; %zu-byte input chunks, output in %u-byte windows)\n",
           options.repeats, options.inputChunk, engine::INFLATE_WINDOW_SIZE);
    printf("  %-22s %8.3f s  %8.1f MB/s\n", "zsfx deflate_decode", ours, mbPerSecond(corpus.plainBytes, ours));
    printf("  %-22s %8.3f s  %8.1f MB/s\n", "zlib inflate", theirs, mbPerSecond(corpus.plainBytes, theirs));
    printf("  ratio (zsfx throughput / zlib throughput): %.2fx\n", theirs / ours);
    if (sink == 0) printf("  (nothing decoded)\n");
    return true;
}

void runCrcBench(const Corpus& corpus, const Options& options) {
    // The plain bytes are not kept; decode them once into one buffer.
    std::vector<uint8_t> plain;
    plain.reserve(corpus.plainBytes);
    for (const CorpusFile& f : corpus.files) {
        size_t before = plain.size();
        plain.resize(before + f.plainSize);
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(f.stream.data());
        z.avail_in = static_cast<uInt>(f.stream.size());
        z.next_out = plain.data() + before;
        z.avail_out = static_cast<uInt>(f.plainSize);
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
    }
    // Several sweeps per pass, so that one pass lasts long enough to time.
    constexpr int SWEEPS = 8;
    uint32_t a = 0, b = 0;
    double ours, theirs;
    bestOfBoth(
        options.repeats,
        [&] {
            for (int i = 0; i < SWEEPS; ++i) a = engine::crc32_update(0, plain.data(), plain.size());
        },
        [&] {
            for (int i = 0; i < SWEEPS; ++i) b = static_cast<uint32_t>(crc32_z(0, plain.data(), plain.size()));
        },
        &ours, &theirs);
    printf("\nCRC-32 over the plain corpus, %d sweeps per pass (best of %d passes each, alternating)%s\n", SWEEPS, options.repeats, a == b ? "" : "  MISMATCH");
    printf("  %-22s %8.3f s  %8.1f MB/s\n", "zsfx crc32_update", ours, mbPerSecond(SWEEPS * plain.size(), ours));
    printf("  %-22s %8.3f s  %8.1f MB/s\n", "zlib crc32", theirs, mbPerSecond(SWEEPS * plain.size(), theirs));
    printf("  ratio (zsfx throughput / zlib throughput): %.2fx\n", theirs / ours);
}

}  // namespace bench
