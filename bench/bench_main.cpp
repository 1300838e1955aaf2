// zsfx-bench: speed of the extraction engine's hot parts against the
// reference implementations, measured side by side in one run.
//
//   zsfx-bench [--mb N] [--repeats N] [--zsfx PATH] [--decoder-only]
//              [--stored-mb N] [--lzma-mb N] [ROOT...]
//   zsfx-bench --zlib-extract ARCHIVE DEST
//   zsfx-bench --list-corpus [--mb N] [ROOT...]
//
// The corpus is built from files under ROOT (default /usr/include and the
// system's shared-library folder), about N MB of them (default 180). The
// second form is the zlib-based reference extractor that the whole-extraction
// comparison runs as its own process, side by side with `zsfx extract`.
// --stored-mb sets the size of the one stored member extracted with
// `zsfx extract` and `7z x` (default 200 MiB). --lzma-mb sets how much of the
// corpus the LZMA decoder and the per-method builds take (default 60 MB:
// liblzma at preset 9 compresses a few MB/s).
// The third prints the corpus's file paths, one a line, for the wine bench
// (bench/wine-bench.sh) to pack the same files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "extract_bench.h"
#include "inflate_bench.h"
#include "lzma_bench.h"
#include "stored_bench.h"
#include "zlib_extract.h"

int main(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "--zlib-extract")) {
        if (argc != 4) {
            fprintf(stderr, "usage: zsfx-bench --zlib-extract ARCHIVE DEST\n");
            return 2;
        }
        return bench::zlibExtract(argv[2], argv[3]);
    }
    size_t megabytes = 180;
    bench::Options options;
    const char* zsfxTool = "";
    bool decoderOnly = false, listOnly = false;
    size_t storedMegabytes = 200, lzmaMegabytes = 60;
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--mb") && i + 1 < argc) megabytes = strtoul(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--repeats") && i + 1 < argc) options.repeats = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--zsfx") && i + 1 < argc) zsfxTool = argv[++i];
        else if (!strcmp(argv[i], "--decoder-only")) decoderOnly = true;
        else if (!strcmp(argv[i], "--stored-mb") && i + 1 < argc) storedMegabytes = strtoul(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--lzma-mb") && i + 1 < argc) lzmaMegabytes = strtoul(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--list-corpus")) listOnly = true;
        else roots.push_back(argv[i]);
    }
    if (roots.empty()) roots = {"/usr/include", "/usr/lib/x86_64-linux-gnu"};

    if (listOnly) {
        for (const std::string& path : bench::pickCorpusFiles(roots, megabytes << 20)) printf("%s\n", path.c_str());
        return 0;
    }
    bench::Corpus corpus = bench::buildCorpus(roots, megabytes << 20);
    printf("Corpus: %zu files, %.1f MB plain, %.1f MB as zlib level 6 raw Deflate (%.1f%%)\n",
           corpus.files.size(), corpus.plainBytes / 1e6, corpus.streamBytes / 1e6,
           corpus.plainBytes ? 100.0 * corpus.streamBytes / corpus.plainBytes : 0.0);
    for (const std::string& r : roots) printf("  from %s\n", r.c_str());
    if (corpus.files.empty()) return 1;

    bool ok = bench::runDecoderBench(corpus, options);
    ok = bench::runTinyStreamsBench(corpus, options) && ok;
    bench::runCrcBench(corpus, options);
    ok = bench::runLzmaDecoderBench(corpus, options.repeats, lzmaMegabytes) && ok;
    if (!decoderOnly) bench::runExtractionBench(corpus, zsfxTool, options.repeats);
    if (!decoderOnly) bench::runStoredBench(zsfxTool, options.repeats, storedMegabytes);
    if (!decoderOnly) bench::runLzmaExtractionBench(corpus, zsfxTool, options.repeats, lzmaMegabytes);
    return ok ? 0 : 1;
}
