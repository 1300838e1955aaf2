// Whole extraction: one ZIP archive of the corpus files (their zlib level 6
// streams as deflated members) is extracted with `zsfx extract`, `unzip` and
// `7z` into scratch folders; the three results are checked to hold the same
// files, and the times and the ratio against the faster of `unzip` and `7z`
// are printed.
#include "extract_bench.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {
namespace {

void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// DOS date and time 2024-01-02 03:04:06.
constexpr uint32_t BENCH_DOS_TIME = (uint32_t((2024 - 1980) << 9 | 1 << 5 | 2) << 16) | (3 << 11 | 4 << 5 | 3);

// Writes the archive and returns false when it cannot.
bool writeArchive(const Corpus& corpus, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string central;
    uint32_t offset = 0;
    for (const CorpusFile& file : corpus.files) {
        std::string name = file.path[0] == '/' ? file.path.substr(1) : file.path;
        std::string header;
        put32(header, 0x04034B50);
        put16(header, 20);
        put16(header, 0);
        put16(header, 8);
        put32(header, BENCH_DOS_TIME);
        put32(header, file.crc);
        put32(header, uint32_t(file.stream.size()));
        put32(header, uint32_t(file.plainSize));
        put16(header, uint32_t(name.size()));
        put16(header, 0);
        header += name;
        fwrite(header.data(), 1, header.size(), f);
        fwrite(file.stream.data(), 1, file.stream.size(), f);
        put32(central, 0x02014B50);
        put16(central, 20 | 3 << 8);  // made on Unix
        put16(central, 20);
        put16(central, 0);
        put16(central, 8);
        put32(central, BENCH_DOS_TIME);
        put32(central, file.crc);
        put32(central, uint32_t(file.stream.size()));
        put32(central, uint32_t(file.plainSize));
        put16(central, uint32_t(name.size()));
        put32(central, 0);  // extra and comment lengths
        put32(central, 0);  // disk, internal attributes
        put32(central, 0644u << 16);
        put32(central, offset);
        central += name;
        offset += uint32_t(header.size() + file.stream.size());
    }
    std::string end;
    put32(end, 0x06054B50);
    put32(end, 0);
    put16(end, uint32_t(corpus.files.size()));
    put16(end, uint32_t(corpus.files.size()));
    put32(end, uint32_t(central.size()));
    put32(end, offset);
    put16(end, 0);
    fwrite(central.data(), 1, central.size(), f);
    fwrite(end.data(), 1, end.size(), f);
    return fclose(f) == 0;
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Tally {
    size_t files = 0;
    uint64_t bytes = 0;
    bool operator==(const Tally& o) const { return files == o.files && bytes == o.bytes; }
};

void tally(const std::string& dir, Tally& t) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            tally(p, t);
        } else {
            ++t.files;
            t.bytes += uint64_t(st.st_size);
        }
    }
    closedir(d);
}

struct Tool {
    const char* name = "";
    std::string command;  // %s: destination
    double best = 0;
    Tally result;
    bool ran = false;
};

// The best of `repeats` timed runs, each into an emptied folder.
bool timeTool(Tool& tool, const std::string& dest, int repeats) {
    for (int i = 0; i < repeats; ++i) {
        std::string clear = "rm -rf '" + dest + "'";
        if (system(clear.c_str()) != 0) return false;
        std::string cmd = tool.command;
        size_t at = cmd.find("%s");
        cmd.replace(at, 2, dest);
        double start = now();
        int status = system(cmd.c_str());
        double took = now() - start;
        if (status != 0) {
            printf("  %-14s failed (%s)\n", tool.name, cmd.c_str());
            return false;
        }
        if (!tool.ran || took < tool.best) tool.best = took;
        tool.ran = true;
    }
    tally(dest, tool.result);
    return true;
}

std::string findZsfx(const char* given) {
    if (given && *given) return given;
    for (const char* p : {"build/bin/zsfx", "build/host/bin/zsfx"})
        if (access(p, X_OK) == 0) {
            char full[4096];
            if (realpath(p, full)) return full;
        }
    return "";
}

}  // namespace

void runExtractionBench(const Corpus& corpus, const char* zsfxTool) {
    printf("\nWhole extraction of one archive of the corpus (best of 3, wall time)\n");
    const std::string zsfx = findZsfx(zsfxTool);
    if (zsfx.empty()) {
        printf("  zsfx not found (build the host tools, or pass --zsfx PATH): not measured\n");
        return;
    }
    char base[] = "/tmp/zsfx-extract-bench-XXXXXX";
    if (!mkdtemp(base)) return;
    const std::string root = base, archive = root + "/corpus.zip";
    if (!writeArchive(corpus, archive)) {
        printf("  cannot write %s\n", archive.c_str());
        return;
    }
    struct stat st;
    stat(archive.c_str(), &st);
    printf("  archive: %zu members, %.1f MB\n", corpus.files.size(), double(st.st_size) / 1e6);

    auto tool = [](const char* name, const std::string& command) {
        Tool t;
        t.name = name;
        t.command = command;
        return t;
    };
    std::vector<Tool> tools = {
        tool("zsfx extract", "'" + zsfx + "' extract '" + archive + "' -o -d '%s' </dev/null >/dev/null 2>&1"),
        tool("unzip", "unzip -qq -o '" + archive + "' -d '%s' >/dev/null 2>&1"),
        tool("7z", "7z x -y -bd -bso0 -bsp0 '-o%s' '" + archive + "' >/dev/null 2>&1"),
    };
    for (Tool& t : tools) {
        if (!timeTool(t, root + "/out", 3)) continue;
        printf("  %-14s %8.3f s  %6zu files  %8.1f MB\n", t.name, t.best, t.result.files,
               double(t.result.bytes) / 1e6);
    }
    system(("rm -rf '" + root + "'").c_str());
    if (!tools[0].ran) return;
    for (size_t i = 1; i < tools.size(); ++i)
        if (tools[i].ran && !(tools[i].result == tools[0].result))
            printf("  warning: %s produced different files than zsfx extract\n", tools[i].name);
    double fastest = 0;
    const char* fastestName = nullptr;
    for (size_t i = 1; i < tools.size(); ++i)
        if (tools[i].ran && (!fastestName || tools[i].best < fastest)) {
            fastest = tools[i].best;
            fastestName = tools[i].name;
        }
    if (!fastestName) return;
    for (size_t i = 1; i < tools.size(); ++i)
        if (tools[i].ran)
            printf("  zsfx extract / %-6s %5.2fx\n", tools[i].name, tools[0].best / tools[i].best);
    printf("  zsfx extract / faster (%s): %.2fx (target: at most 1.00x)\n", fastestName,
           tools[0].best / fastest);
}

}  // namespace bench
