// LZMA (ZIP method 14): our decoder against liblzma's raw LZMA1 decoder on
// the corpus's files, each compressed as `zsfx build --method lzma` does it;
// then `zsfx build` per method (time and size) and `zsfx extract` against
// `7z x` on the same self-extractors.
#include "lzma_bench.h"

#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/lzma.h"
#include "stored_bench.h"

#ifndef ZSFX_BENCH_ENGINE_LEVEL
// The default label printed in the headings when the build does not set the level.
#define ZSFX_BENCH_ENGINE_LEVEL "-O2"
#endif

namespace bench {
namespace {

// Processor time of this process, so a machine busy with other work does not inflate the decoder
// timings.
double processorSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Member {
    const CorpusFile* file;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> data;  // 4-byte header, properties, raw stream with its end marker
};

// As zsfx build makes a member: preset 9, the dictionary cut to the file.
bool compress(Member& m) {
    lzma_options_lzma o;
    if (lzma_lzma_preset(&o, 9)) return false;
    // The dictionary is cut to the file size, with 4096 bytes as the floor. A 1500-byte file gets
    // 4096, a 100 KB file gets 100 KB, and a file at least as large as preset 9's dictionary keeps
    // it.
    if (m.plain.size() < o.dict_size) o.dict_size = std::max<uint32_t>(4096, uint32_t(m.plain.size()));
    const lzma_filter f[] = {{LZMA_FILTER_LZMA1, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Four header bytes, then the five standard LZMA property bytes: the byte (pb*5+lp)*9+lc
    // followed by dict_size, lowest byte first. Preset 9's lc=3, lp=0, pb=2 gives (2*5+0)*9+3 =
    // 93.
    m.data = {9, 20, 5, 0, uint8_t((o.pb * 5 + o.lp) * 9 + o.lc), uint8_t(o.dict_size), uint8_t(o.dict_size >> 8),
              uint8_t(o.dict_size >> 16), uint8_t(o.dict_size >> 24)};
    size_t pos = m.data.size();
    // Room for the plain size plus half again plus 1024. If the encoder still runs out, the call
    // fails and the caller skips the file.
    m.data.resize(pos + m.plain.size() + m.plain.size() / 2 + 1024);
    if (lzma_raw_buffer_encode(f, nullptr, m.plain.data(), m.plain.size(), m.data.data(), &pos, m.data.size()) !=
        LZMA_OK)
        return false;
    m.data.resize(pos);
    return true;
}

struct OurFeed {
    const std::vector<uint8_t>* data;
    size_t next;
    uint32_t crc;
    size_t total;
};

int ourRefill(engine::LzmaIo* io) {
    OurFeed* f = static_cast<OurFeed*>(io->context);
    if (f->next >= f->data->size()) return 0;
    // The same 8192-byte chunk as the Deflate bench's default inputChunk, so both decoders are fed
    // alike.
    const size_t n = std::min<size_t>(8192, f->data->size() - f->next);  // the engine's buffer
    io->in_next = f->data->data() + f->next;
    io->in_avail = n;
    f->next += n;
    return 1;
}

int ourFlush(engine::LzmaIo* io, const unsigned char* data, unsigned length) {
    OurFeed* f = static_cast<OurFeed*>(io->context);
    // The CRC runs over each flushed block in order, so f->crc ends as the CRC-32 of the whole
    // output.
    f->crc = engine::crc32_update(f->crc, data, length);
    f->total += length;
    return 0;
}

// Ours, as the engine drives it: input in 8 KB chunks, the CRC-32 of each block.
bool ours(const Member& m, uint32_t& crc) {
    OurFeed f{&m.data, 0, 0, 0};
    engine::LzmaIo io{};
    io.refill = ourRefill;
    io.flush = ourFlush;
    // The decoder gets the plain size and is told the stream ends with a marker, as compress
    // writes it. Success also requires exactly that many bytes to have been flushed.
    io.out_size = m.plain.size();
    io.end_marker = 1;
    io.context = &f;
    const bool ok = engine::lzma_decode(&io) == engine::LZMA_OK && f.total == m.plain.size();
    crc = f.crc;
    return ok;
}

// liblzma's raw LZMA1 decoder into 64 KiB blocks, with our CRC-32 of each.
bool theirs(const Member& m, uint32_t& crc) {
    lzma_filter f[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The five property bytes start at offset 4, right after the 4-byte header.
    if (lzma_properties_decode(&f[0], nullptr, m.data.data() + 4, 5) != LZMA_OK) return false;
    lzma_stream z = LZMA_STREAM_INIT;
    const bool started = lzma_raw_decoder(&z, f) == LZMA_OK;
    free(f[0].options);
    if (!started) return false;
    // The raw stream starts after the 4 header bytes and the 5 property bytes.
    z.next_in = m.data.data() + 9;
    z.avail_in = m.data.size() - 9;
    // static, so every call reuses the same 64 KiB block.
    static unsigned char block[65536];
    lzma_ret r;
    crc = 0;
    do {
        z.next_out = block;
        z.avail_out = sizeof block;
        // All input is handed over at once, so LZMA_FINISH is used from the start. The loop goes
        // on while liblzma returns LZMA_OK, and only LZMA_STREAM_END counts as success.
        r = lzma_code(&z, LZMA_FINISH);
        // The last, partly filled block is included, because only the bytes actually produced are
        // fed to the CRC.
        crc = engine::crc32_update(crc, block, unsigned(sizeof block - z.avail_out));
    } while (r == LZMA_OK);
    lzma_end(&z);
    return r == LZMA_STREAM_END;
}

int shell(const std::string& command) { return system(command.c_str()); }

off_t fileSize(const std::string& path) {
    struct stat st;
    // Returns -1 when the file cannot be examined.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double wallNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

bool runLzmaDecoderBench(const Corpus& corpus, int repeats, size_t megabytes) {
    printf("\nLZMA decoder (engine at %s) against liblzma's raw LZMA1 decoder, input in 8 KB chunks, "
           "CRC-32 of the output on both sides\n", ZSFX_BENCH_ENGINE_LEVEL);
    std::vector<Member> members;
    size_t plain = 0, packed = 0;
    for (const CorpusFile& f : corpus.files) {
        // The cap is checked before a file is added, so the total can overshoot. With a 60 MB cap
        // and 59 MB already taken, a further 10 MB file is still taken, for 69 MB in all.
        if (plain >= (megabytes << 20)) break;
        Member m{&f, {}, {}};
        // The plain bytes are read from disk again. A file whose size no longer matches the corpus
        // record fails the size check below and is dropped.
        FILE* in = fopen(f.path.c_str(), "rb");
        if (!in) continue;
        m.plain.resize(f.plainSize);
        const size_t got = fread(m.plain.data(), 1, m.plain.size(), in);
        fclose(in);
        if (got != m.plain.size() || m.plain.empty() || !compress(m)) continue;
        plain += m.plain.size();
        packed += m.data.size();
        members.push_back(std::move(m));
    }
    printf("  %zu files, %.1f MB plain, %.1f MB as LZMA (preset 9, %.1f%%)\n", members.size(), plain / 1e6,
           packed / 1e6, plain ? 100.0 * packed / plain : 0.0);
    bool ok = true;
    for (const Member& m : members) {
        uint32_t a = 0, b = 0;
        // Both decoders must agree with each other and with the CRC-32 taken when the corpus was
        // built. A mismatch makes the result false, but the timing below still runs.
        if (!ours(m, a) || !theirs(m, b) || a != b || a != m.file->crc) {
            printf("  MISMATCH on %s\n", m.file->path.c_str());
            ok = false;
        }
    }
    double bestOurs = 1e30, bestTheirs = 1e30;
    // In each repeat, ours runs and then liblzma's, and each side keeps its fastest sweep over all
    // members.
    for (int i = 0; i < std::max(repeats, 1); ++i) {
        uint32_t crc;
        double t = processorSeconds();
        for (const Member& m : members) ours(m, crc);
        bestOurs = std::min(bestOurs, processorSeconds() - t);
        t = processorSeconds();
        for (const Member& m : members) theirs(m, crc);
        bestTheirs = std::min(bestTheirs, processorSeconds() - t);
    }
    // The ratio divides time by time, so below 1.00x means our decoder took less processor time.
    printf("  ours     %7.1f MB/s\n  liblzma  %7.1f MB/s\n  ratio ours / liblzma (time): %.2fx\n",
           plain / bestOurs / 1e6, plain / bestTheirs / 1e6, bestOurs / bestTheirs);
    return ok;
}

void runLzmaExtractionBench(const Corpus& corpus, const char* zsfxTool, int repeats, size_t megabytes) {
    printf("\nzsfx build per method, and zsfx extract against 7z x on the same self-extractor "
           "(best of %d runs each, alternating, under nice)\n", repeats);
    const std::string zsfx = findZsfx(zsfxTool);
    if (zsfx.empty() || shell("command -v 7z >/dev/null 2>&1") != 0) {
        printf("  zsfx or 7z not found: not measured\n");
        return;
    }
    // scratchRoot receives megabytes << 22, which is four times the input size in bytes. For
    // example, 60 gives 240 MiB. mkdtemp then fills in the XXXXXX of `root` in place.
    std::string root = scratchRoot(megabytes << 22) + "/zsfx-lzma-bench-XXXXXX";
    if (!mkdtemp(&root[0])) return;
    // The corpus's first files as a folder, and a stand-in stub.
    size_t taken = 0;
    int index = 0;
    for (const CorpusFile& f : corpus.files) {
        if (taken >= (megabytes << 20)) break;
        // The index prefix keeps names unique. For example, /usr/include/a/x.h and
        // /usr/include/b/x.h become 0-x.h and 1-x.h.
        const std::string to = root + "/in/" + std::to_string(index++) + "-" + f.path.substr(f.path.rfind('/') + 1);
        if (shell("mkdir -p '" + root + "/in' && cp '" + f.path + "' '" + to + "'") != 0) continue;
        taken += f.plainSize;
    }
    // 40000 zero bytes passed to both builds through --stub, so the two outputs differ only in
    // what follows the stub.
    FILE* stub = fopen((root + "/stub.exe").c_str(), "wb");
    if (stub) {
        static const char zeros[40000] = {};
        fwrite(zeros, 1, sizeof zeros, stub);
        fclose(stub);
    }
    // `index` counts every file tried, including any whose copy failed; `taken` counts only the
    // copied ones.
    printf("  %d files, %.1f MB\n", index, taken / 1e6);
    struct Built {
        const char* method;
        std::string sfx;
        double seconds;
        off_t size;
    };
    std::vector<Built> built;
    for (const char* method : {"deflate", "lzma"}) {
        Built b{method, root + "/" + method + ".exe", 0, 0};
        // Wall time of the whole build process, run at the lowest priority through nice.
        const double t = wallNow();
        if (shell("nice -n 19 '" + zsfx + "' build --quiet --stub '" + root + "/stub.exe' --method " + method + " '" +
                  root + "/in' -o '" + b.sfx + "'") != 0) {
            printf("  zsfx build --method %s failed\n", method);
            continue;
        }
        b.seconds = wallNow() - t;
        b.size = fileSize(b.sfx);
        built.push_back(b);
        printf("  zsfx build --method %-7s %8.1f s   %10lld bytes", method, b.seconds, (long long)b.size);
        // The ratio is taken against built[0], which is the Deflate build only if that build
        // succeeded; otherwise the lzma build is first and no ratio is printed.
        if (built.size() > 1) printf("   (%.2fx the Deflate build)", double(b.size) / double(built[0].size));
        printf("\n");
    }
    for (const Built& b : built) {
        Side ours{"zsfx extract", {}, root + "/out-zsfx"};
        ours.argv = {zsfx, "extract", b.sfx, "-o", "-d", ours.dest};
        Side sevenZip{"7z x", {}, root + "/out-7z"};
        sevenZip.argv = {"7z", "x", "-y", "-o" + sevenZip.dest, b.sfx};
        // The two extractors alternate, and timing stops as soon as either side has failed.
        for (int i = 0; i < std::max(repeats, 1) && !ours.failed && !sevenZip.failed; ++i) {
            runOnce(ours);
            runOnce(sevenZip);
        }
        if (ours.failed || sevenZip.failed) continue;
        // Both outputs are compared with diff -r against the copied input folder, so `same` holds
        // only when each extraction reproduces every input file.
        const bool same = shell("diff -r '" + ours.dest + "' '" + root + "/in' >/dev/null && diff -r '" +
                                sevenZip.dest + "' '" + root + "/in' >/dev/null") == 0;
        printf("  %-7s zsfx extract wall %6.3f s processor %6.3f s | 7z x wall %6.3f s processor %6.3f s | "
               "ratio wall %.2fx, processor %.2fx%s\n",
               b.method, ours.wall, ours.cpu, sevenZip.wall, sevenZip.cpu, ours.wall / sevenZip.wall,
               ours.cpu / sevenZip.cpu, same ? "" : "  (WARNING: a result differs from the input)");
    }
    printf("  target for lzma: at most 1.25x\n");
    shell("rm -rf '" + root + "'");
}

}  // namespace bench
