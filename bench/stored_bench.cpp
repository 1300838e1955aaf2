// One long stored member: the archive holds a single incompressible member
// stored as it is, so an extraction is reading, checking (CRC-32) and
// writing its bytes. `zsfx extract` and `7z x` each run as their own process
// under nice, alternately, into emptied scratch folders (in /dev/shm when it
// has room, so that the disk does not decide the times); both results are
// compared with the member, and the best wall and processor (user + system)
// times and their ratios are printed. On a busy machine the processor time
// is the steadier of the two.
#include "stored_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "zip/format.h"
#include "zip_bytes.h"

namespace bench {
namespace {

constexpr char MEMBER_NAME[] = "stored.bin";
constexpr size_t CHUNK = 1 << 20;


// The header fields the local and central headers share, from the version
// needed to the name length.
std::string sharedFields(uint32_t crc, uint32_t size) {
    std::string f;
    put16(f, 10);  // version needed: 1.0
    put16(f, 0);   // flags
    put16(f, zip::METHOD_STORED);
    put32(f, (uint32_t((2024 - 1980) << 9 | 1 << 5 | 2) << 16));  // 2024-01-02 00:00
    put32(f, crc);
    put32(f, size);
    put32(f, size);
    put16(f, uint32_t(sizeof MEMBER_NAME - 1));
    return f;
}

// Incompressible bytes (a xorshift generator), the same for every run.
void fill(std::vector<unsigned char>& chunk, uint64_t& state) {
    for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        memcpy(&chunk[i], &state, 8);
    }
}

// Writes the archive; the member's CRC-32 in `crc`. False when it cannot.
bool writeArchive(const std::string& path, size_t size, uint32_t& crc) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // The local header first with a zero CRC-32, rewritten at the end.
    std::string local;
    put32(local, zip::signatureWord(zip::LOCAL_SIGNATURE_LOWERED));
    local += sharedFields(0, uint32_t(size));
    put16(local, 0);
    local += MEMBER_NAME;
    bool ok = fwrite(local.data(), 1, local.size(), f) == local.size();
    std::vector<unsigned char> chunk(CHUNK);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uLong c = crc32(0, Z_NULL, 0);
    for (size_t done = 0; ok && done < size; done += chunk.size()) {
        fill(chunk, state);
        const size_t n = size - done < chunk.size() ? size - done : chunk.size();
        c = crc32(c, chunk.data(), uInt(n));
        ok = fwrite(chunk.data(), 1, n, f) == n;
    }
    crc = uint32_t(c);
    std::string central;
    put32(central, zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED));
    put16(central, 20 | zip::HOST_UNIX << 8);
    central += sharedFields(crc, uint32_t(size));
    put32(central, 0);  // extra and comment lengths
    put32(central, 0);  // disk, internal attributes
    put32(central, 0644u << 16);
    put32(central, 0);  // the local header's offset
    central += MEMBER_NAME;
    std::string end;
    put32(end, zip::signatureWord(zip::END_SIGNATURE_LOWERED));
    put32(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, uint32_t(central.size()));
    put32(end, uint32_t(local.size() + size));
    put16(end, 0);
    ok = ok && fwrite(central.data(), 1, central.size(), f) == central.size() &&
         fwrite(end.data(), 1, end.size(), f) == end.size();
    // The CRC-32 in the local header (offset 14).
    std::string crcField;
    put32(crcField, crc);
    ok = ok && fseek(f, 14, SEEK_SET) == 0 && fwrite(crcField.data(), 1, 4, f) == 4;
    return fclose(f) == 0 && ok;
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The extracted member: whole, with the archive's CRC-32.
bool memberIsWhole(const std::string& path, size_t size, uint32_t crc) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> chunk(CHUNK);
    uLong c = crc32(0, Z_NULL, 0);
    size_t total = 0, n;
    while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        c = crc32(c, chunk.data(), uInt(n));
        total += n;
    }
    fclose(f);
    return total == size && uint32_t(c) == crc;
}

}  // namespace

// One run into an emptied folder: its own process, under nice, its output
// discarded; wall time and the child's user + system time.
void runOnce(Side& side) {
    if (system(("rm -rf '" + side.dest + "'").c_str()) != 0) {
        side.failed = true;
        return;
    }
    fflush(stdout);  // nothing buffered for the child to write again
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpriority(PRIO_PROCESS, 0, 19);
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> args;
        for (std::string& a : side.argv) args.push_back(&a[0]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printf("  %-14s failed (exit status %d)\n", side.name, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        side.failed = true;
        return;
    }
    const double wall = now() - start;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!side.ran || wall < side.wall) side.wall = wall;
    if (!side.ran || cpu < side.cpu) side.cpu = cpu;
    side.ran = true;
}

std::string scratchRoot(size_t size) {
    struct statvfs fs;
    // The archive and two copies of the member.
    if (statvfs("/dev/shm", &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize > 4 * uint64_t(size))
        return "/dev/shm";
    return "/tmp";
}

std::string findZsfx(const char* given) {
    if (given && *given) return given;
    for (const char* p : {"build/bin/zsfx", "build/host/bin/zsfx"}) {
        char full[4096];
        if (access(p, X_OK) == 0 && realpath(p, full)) return full;
    }
    return "";
}

void runStoredBench(const char* zsfxTool, int repeats, size_t megabytes) {
    if (repeats < 1) repeats = 1;
    const size_t size = megabytes << 20;
    printf("\nOne stored, incompressible member of %zu MiB: zsfx extract against 7z x "
           "(best of %d runs each, alternating, under nice)\n", megabytes, repeats);
    const std::string zsfx = findZsfx(zsfxTool);
    if (zsfx.empty()) {
        printf("  zsfx not found (build the host tools, or pass --zsfx PATH): not measured\n");
        return;
    }
    if (system("command -v 7z >/dev/null 2>&1") != 0) {
        printf("  7z not found: not measured\n");
        return;
    }
    std::string root = scratchRoot(size) + "/zsfx-stored-bench-XXXXXX";
    if (!mkdtemp(&root[0])) return;
    const std::string archive = root + "/stored.zip";
    uint32_t crc = 0;
    if (!writeArchive(archive, size, crc)) {
        printf("  cannot write %s\n", archive.c_str());
        system(("rm -rf '" + root + "'").c_str());
        return;
    }
    Side ours{"zsfx extract", {}, root + "/out-zsfx"};
    ours.argv = {zsfx, "extract", archive, "-o", "-d", ours.dest};
    Side sevenZip{"7z x", {}, root + "/out-7z"};
    sevenZip.argv = {"7z", "x", "-y", "-o" + sevenZip.dest, archive};
    for (int i = 0; i < repeats && !ours.failed && !sevenZip.failed; ++i) {
        runOnce(ours);
        runOnce(sevenZip);
    }
    const bool whole = ours.ran && sevenZip.ran && !ours.failed && !sevenZip.failed &&
                       memberIsWhole(ours.dest + "/" + MEMBER_NAME, size, crc) &&
                       memberIsWhole(sevenZip.dest + "/" + MEMBER_NAME, size, crc);
    system(("rm -rf '" + root + "'").c_str());
    if (!ours.ran || !sevenZip.ran || ours.failed || sevenZip.failed) return;
    printf("  scratch folders in %s\n", scratchRoot(size).c_str());
    for (const Side* s : {&ours, &sevenZip})
        printf("  %-14s wall %7.3f s   processor %7.3f s\n", s->name, s->wall, s->cpu);
    printf(whole ? "  both wrote the member whole (size and CRC-32)\n"
                 : "  warning: a result is not the member\n");
    printf("  ratio zsfx extract / 7z x: wall %.2fx, processor %.2fx (target: at most 0.90x)\n",
           ours.wall / sevenZip.wall, ours.cpu / sevenZip.cpu);
}

}  // namespace bench
