// Whole extraction: one ZIP archive of the corpus files (their zlib level 6
// streams as deflated members) is extracted with `zsfx extract` and with the
// bench's own zlib-based reference extractor (`zsfx-bench --zlib-extract`),
// each a separate process, into emptied scratch folders; the two results are
// checked to hold the same files with the same contents, times and modes, and
// the times and their ratio are printed.
#include "extract_bench.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "zip/format.h"
#include "zip_bytes.h"

namespace bench {
namespace {

// DOS date and time 2024-01-02 03:04:06.
constexpr uint32_t BENCH_DOS_TIME = (uint32_t((2024 - 1980) << 9 | 1 << 5 | 2) << 16) | (3 << 11 | 4 << 5 | 3);

// Writes the archive and returns false when it cannot.
bool writeArchive(const Corpus& corpus, const std::string& path) {
    // Lays out the archive in three parts. Each member's local header is followed at once by its
    // Deflate stream. The central directory is collected in `central` during the same loop, then
    // written after all members, and the end record comes last. Offsets and counts are written in
    // 32- and 16-bit fields.
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string central;
    uint32_t offset = 0;
    for (const CorpusFile& file : corpus.files) {
        // A leading slash is dropped so that members carry relative names. For example,
        // /usr/include/stdio.h is stored as usr/include/stdio.h and extracts below the destination
        // folder.
        std::string name = file.path[0] == '/' ? file.path.substr(1) : file.path;
        std::string header;
        put32(header, zip::signatureWord(zip::LOCAL_SIGNATURE_LOWERED));
        // Version needed 2.0, then general-purpose flags 0: there is no data descriptor, so the
        // CRC and sizes written here are final.
        put16(header, 20);
        put16(header, 0);
        put16(header, zip::METHOD_DEFLATED);
        put32(header, BENCH_DOS_TIME);
        put32(header, file.crc);
        put32(header, uint32_t(file.stream.size()));
        put32(header, uint32_t(file.plainSize));
        // Name length, then an extra-field length of 0, so the stream starts right after the name.
        put16(header, uint32_t(name.size()));
        put16(header, 0);
        header += name;
        fwrite(header.data(), 1, header.size(), f);
        fwrite(file.stream.data(), 1, file.stream.size(), f);
        put32(central, zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED));
        // The Unix host byte makes the high 16 bits of the external attributes a Unix mode, set to
        // 0644 below. sameTrees compares the modes of both results.
        put16(central, 20 | zip::HOST_UNIX << 8);  // made on Unix
        put16(central, 20);
        put16(central, 0);
        put16(central, zip::METHOD_DEFLATED);
        put32(central, BENCH_DOS_TIME);
        put32(central, file.crc);
        put32(central, uint32_t(file.stream.size()));
        put32(central, uint32_t(file.plainSize));
        put16(central, uint32_t(name.size()));
        put32(central, 0);  // extra and comment lengths
        put32(central, 0);  // disk, internal attributes
        put32(central, 0644u << 16);
        // `offset` still holds the start of this member's local header; it is advanced only after
        // this entry is written.
        put32(central, offset);
        central += name;
        // Worked example: the fixed part of a local header is 30 bytes, so a first member with a
        // 20-byte name and a 1000-byte stream spans 50 + 1000 bytes, and the next header starts at
        // 1050.
        offset += uint32_t(header.size() + file.stream.size());
    }
    std::string end;
    put32(end, zip::signatureWord(zip::END_SIGNATURE_LOWERED));
    // This disk's number and the central directory's disk number, both 0, in one 32-bit write.
    put32(end, 0);
    put16(end, uint32_t(corpus.files.size()));
    put16(end, uint32_t(corpus.files.size()));
    put32(end, uint32_t(central.size()));
    // The central directory begins where the last member's data ended, because it is written right
    // after the members.
    put32(end, offset);
    put16(end, 0);
    fwrite(central.data(), 1, central.size(), f);
    fwrite(end.data(), 1, end.size(), f);
    // The individual fwrite calls are not checked. fclose's result still reports a write error
    // that surfaces when the buffered data is flushed.
    return fclose(f) == 0;
}

double now() {
    timespec t;
    // A monotonic clock, so a change to the system clock during a run cannot distort the measured
    // span.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What one extracted file looks like, for comparing the two results.
struct FileFacts {
    uint64_t size = 0;
    uint32_t crc = 0;  // zlib's CRC-32 of the contents
    time_t modified = 0;
    mode_t mode = 0;
    bool operator==(const FileFacts& o) const {
        return size == o.size && crc == o.crc && modified == o.modified && mode == o.mode;
    }
};

using Tree = std::map<std::string, FileFacts>;  // by path below the folder

uint32_t crcOfFile(const std::string& path) {
    // crc32 with a null buffer returns the initial CRC value. A file that cannot be opened yields
    // 0, which shows up as a content difference unless the matching file on the other side also
    // yields 0.
    uLong crc = crc32(0, Z_NULL, 0);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<unsigned char> buffer(1 << 16);
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0) crc = crc32(crc, buffer.data(), uInt(n));
    fclose(f);
    return uint32_t(crc);
}

void collect(const std::string& dir, const std::string& below, Tree& tree) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        const std::string p = dir + "/" + e->d_name, name = below + e->d_name;
        struct stat st;
        // lstat is used, so a symbolic link is recorded as an entry of its own and is never
        // descended into as a folder.
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The relative prefix grows with each level, for example "usr/" then "usr/include/",
            // so tree keys match the member names of the archive.
            collect(p, name + "/", tree);
        } else {
            FileFacts& f = tree[name];
            f.size = uint64_t(st.st_size);
            f.crc = crcOfFile(p);
            f.modified = st.st_mtime;
            // The file-type bits are masked off, leaving permissions plus the setuid, setgid and
            // sticky bits.
            f.mode = st.st_mode & 07777;
        }
    }
    closedir(d);
}

uint64_t totalBytes(const Tree& tree) {
    uint64_t total = 0;
    for (const auto& entry : tree) total += entry.second.size;
    return total;
}

// Prints up to a few differences and returns whether the trees agree.
bool sameTrees(const Tree& a, const char* aName, const Tree& b, const char* bName) {
    int shown = 0;
    auto report = [&](const std::string& name, const char* what) {
        if (++shown <= 5) printf("  difference: %s: %s\n", name.c_str(), what);
    };
    for (const auto& entry : a) {
        auto other = b.find(entry.first);
        if (other == b.end()) report(entry.first, (std::string("only from ") + aName).c_str());
        else if (!(other->second == entry.second)) report(entry.first, "size, contents, time or mode differ");
    }
    for (const auto& entry : b)
        if (!a.count(entry.first)) report(entry.first, (std::string("only from ") + bName).c_str());
    if (shown > 5) printf("  ... %d differences in all\n", shown);
    // The result is true only when no entry is missing from either side and every shared entry
    // matches in all four facts.
    return shown == 0;
}

struct Tool {
    const char* name = "";
    std::string command;  // with the destination folder filled in
    std::string dest;
    double best = 0;
    bool ran = false;
    bool failed = false;
};

// One timed run into an emptied folder.
bool timeOnce(Tool& tool) {
    // The destination is removed before every run and outside the timed span, so each tool
    // extracts into a folder that holds nothing from its earlier run.
    const std::string clear = "rm -rf '" + tool.dest + "'";
    if (system(clear.c_str()) != 0) return false;
    const double start = now();
    const int status = system(tool.command.c_str());
    const double took = now() - start;
    if (status != 0) {
        printf("  %-16s failed (%s)\n", tool.name, tool.command.c_str());
        tool.failed = true;
        return false;
    }
    // The first successful run sets best regardless of its initial 0; later runs can only lower
    // it.
    if (!tool.ran || took < tool.best) tool.best = took;
    tool.ran = true;
    return true;
}

std::string selfPath() {
    char full[4096];
    // readlink does not add a terminating NUL, so one byte is kept free and the NUL is written at
    // full[n].
    const ssize_t n = readlink("/proc/self/exe", full, sizeof full - 1);
    if (n <= 0) return "";
    full[n] = '\0';
    return full;
}

std::string findZsfx(const char* given) {
    if (given && *given) return given;
    // When no path is given, the first executable of these two build-relative paths is returned,
    // turned into an absolute path by realpath.
    for (const char* p : {"build/bin/zsfx", "build/host/bin/zsfx"})
        if (access(p, X_OK) == 0) {
            char full[4096];
            if (realpath(p, full)) return full;
        }
    return "";
}

}  // namespace

void runExtractionBench(const Corpus& corpus, const char* zsfxTool, int repeats) {
    // A count below 1 is raised to 1, so each tool is timed at least once.
    if (repeats < 1) repeats = 1;
    printf("\nWhole extraction of one archive of the corpus (best of %d runs each, alternating, wall time)\n", repeats);
    const std::string zsfx = findZsfx(zsfxTool), self = selfPath();
    if (zsfx.empty()) {
        printf("  zsfx not found (build the host tools, or pass --zsfx PATH): not measured\n");
        return;
    }
    if (self.empty()) {
        printf("  cannot find the bench program itself: not measured\n");
        return;
    }
    char base[] = "/tmp/zsfx-extract-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in `base` itself, so `base` then names the created folder.
    if (!mkdtemp(base)) return;
    const std::string root = base, archive = root + "/corpus.zip";
    if (!writeArchive(corpus, archive)) {
        printf("  cannot write %s\n", archive.c_str());
        return;
    }
    struct stat st;
    // The size is used only in the line printed next.
    stat(archive.c_str(), &st);
    printf("  archive: %zu members, %.1f MB\n", corpus.files.size(), double(st.st_size) / 1e6);

    Tool ours, reference;
    ours.name = "zsfx extract";
    ours.dest = root + "/out-zsfx";
    // Input comes from /dev/null and both output streams are discarded, so terminal output is not
    // timed. The reference command below keeps its stderr.
    ours.command = "'" + zsfx + "' extract '" + archive + "' -o -d '" + ours.dest + "' </dev/null >/dev/null 2>&1";
    reference.name = "zlib reference";
    reference.dest = root + "/out-zlib";
    reference.command = "'" + self + "' --zlib-extract '" + archive + "' '" + reference.dest + "' </dev/null >/dev/null";
    // Alternating, so that a busy machine slows both sides alike.
    for (int i = 0; i < repeats && !ours.failed && !reference.failed; ++i) {
        timeOnce(ours);
        timeOnce(reference);
    }
    Tree ourTree, referenceTree;
    // The trees are collected only when both tools succeeded on every run, and always before the
    // scratch folder is removed below.
    if (ours.ran && reference.ran && !ours.failed && !reference.failed) {
        collect(ours.dest, "", ourTree);
        collect(reference.dest, "", referenceTree);
    }
    // The scratch folder goes away even when a tool failed; the early return comes after this
    // cleanup.
    system(("rm -rf '" + root + "'").c_str());
    if (!ours.ran || !reference.ran || ours.failed || reference.failed) return;

    for (const Tool* t : {&ours, &reference}) {
        const Tree& tree = t == &ours ? ourTree : referenceTree;
        printf("  %-16s %8.3f s  %6zu files  %8.1f MB\n", t->name, t->best, tree.size(),
               double(totalBytes(tree)) / 1e6);
    }
    if (sameTrees(ourTree, ours.name, referenceTree, reference.name))
        printf("  both results agree: same files, sizes, contents (CRC-32), times and modes\n");
    else
        printf("  warning: the two results differ\n");
    // Below 1.00x, zsfx was faster. For example, best times of 0.80 s and 1.00 s print 0.80x.
    printf("  ratio zsfx extract / zlib reference: %.2fx (target: at most 1.00x)\n", ours.best / reference.best);
}

}  // namespace bench
