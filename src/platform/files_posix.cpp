// POSIX stand-in for the engine's files seam. Windows attributes other than
// read-only have no Linux form and are ignored; creation times cannot be set.
// The OEM and ANSI code pages are stood in for by code pages 437 and 1252.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "files.h"
#include "files_host.h"

namespace platform {
namespace {

host::CallCounts g_calls;
bool g_factsSet = false;
VolumeFacts g_facts = {0, 0};
bool g_zoneSet = false;
int g_zoneAnswer = ZONE_INVALID;
TimeZone g_zone = {0, 0, 0};
std::deque<std::string> g_answerLines;

// FILETIME of 1970-01-01 00:00:00 UTC, in 100 ns units since 1601.
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;
constexpr uint64_t FILETIME_PER_SECOND = 10000000ull;

// Bytes 0x80..0xFF of code page 437 in code page 1252 ('_' where 1252 has no
// such character), and the reverse.
constexpr unsigned char OEM_TO_ANSI[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x5F, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x5F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0xDF, 0x5F, 0x5F, 0x5F, 0x5F, 0xB5, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0xB1, 0x5F, 0x5F, 0x5F, 0x5F, 0xF7, 0x5F, 0xB0, 0x5F, 0xB7, 0x5F, 0x5F, 0xB2, 0x5F, 0xA0,
};
constexpr unsigned char ANSI_TO_OEM[128] = {
    0x5F, 0x5F, 0x5F, 0x9F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0xFF, 0xAD, 0x9B, 0x9C, 0x5F, 0x9D, 0x5F, 0x5F, 0x5F, 0x5F, 0xA6, 0xAE, 0xAA, 0x5F, 0x5F, 0x5F,
    0xF8, 0xF1, 0xFD, 0x5F, 0x5F, 0xE6, 0x5F, 0xFA, 0x5F, 0x5F, 0xA7, 0xAF, 0xAC, 0xAB, 0x5F, 0xA8,
    0x5F, 0x5F, 0x5F, 0x5F, 0x8E, 0x8F, 0x92, 0x80, 0x5F, 0x90, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x5F, 0xA5, 0x5F, 0x5F, 0x5F, 0x5F, 0x99, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x9A, 0x5F, 0x5F, 0xE1,
    0x85, 0xA0, 0x83, 0x5F, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x5F, 0xA4, 0x95, 0xA2, 0x93, 0x5F, 0x94, 0xF6, 0x5F, 0x97, 0xA3, 0x96, 0x81, 0x5F, 0x5F, 0x98,
};
static_assert(sizeof OEM_TO_ANSI == 256 - 128, "covers the upper half of a code page");
static_assert(sizeof ANSI_TO_OEM == 256 - 128, "covers the upper half of a code page");

void convertUpperHalf(char* text, const unsigned char* table) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
        if (*p >= 0x80) *p = table[*p - 0x80];
}

// A path as Linux takes it: UTF-8 parts are written as they are, so only
// the marks go.
struct NativePath {
    std::string text;
    explicit NativePath(const char* path) : text(path) {
        dropTextMarks(&text[0]);
        text.resize(strlen(text.c_str()));
    }
    const char* c_str() const { return text.c_str(); }
};

timespec toTimespec(uint64_t fileTime) {
    timespec t{};
    if (fileTime < FILETIME_UNIX_EPOCH) return t;
    uint64_t since = fileTime - FILETIME_UNIX_EPOCH;
    t.tv_sec = static_cast<time_t>(since / FILETIME_PER_SECOND);
    t.tv_nsec = static_cast<long>(since % FILETIME_PER_SECOND) * 100;
    return t;
}

}  // namespace

int fileStatus(const char* path, FileStatus* status) {
    ++g_calls.status;
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0) return -1;
    status->folder = S_ISDIR(st.st_mode) ? 1 : 0;
    status->writable = (st.st_mode & S_IWUSR) ? 1 : 0;
    return 0;
}

FileHandle openForReading(const char* path) {
    ++g_calls.opens;
    int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? NO_FILE : fd;
}

FileHandle createForWriting(const char* path, CreateMode mode) {
    ++g_calls.opens;
    const int existing = mode == CREATE_FRESH ? O_EXCL : O_TRUNC;
    int fd = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | existing | O_CLOEXEC, 0666);
    return fd < 0 ? NO_FILE : fd;
}

int64_t fileSize(FileHandle file) {
    const off_t end = lseek(static_cast<int>(file), 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

long readFile(FileHandle file, void* buffer, long n) {
    ++g_calls.reads;
    for (;;) {
        ssize_t got = read(static_cast<int>(file), buffer, static_cast<size_t>(n));
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

long writeFile(FileHandle file, const void* data, long n) {
    const char* p = static_cast<const char*>(data);
    long done = 0;
    while (done < n) {
        ssize_t put = write(static_cast<int>(file), p + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += put;
    }
    return done;
}

int seekFile(FileHandle file, int64_t offset) {
    return lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

void closeFile(FileHandle file) {
    if (file != NO_FILE) close(static_cast<int>(file));
}

int makeWritable(const char* path) {
    ++g_calls.pathChanges;
    return chmod(NativePath(path).c_str(), 0666 & ~0022) == 0 ? 0 : -1;
}
int deleteFile(const char* path) {
    ++g_calls.pathChanges;
    return unlink(NativePath(path).c_str()) == 0 ? 0 : -1;
}
int makeFolder(const char* path) {
    ++g_calls.pathChanges;
    return mkdir(NativePath(path).c_str(), 0777) == 0 ? 0 : -1;
}

// Read-only is the one attribute with a Linux form: no write permission.
void finishFile(FileHandle file, const char*, int setAttributes, unsigned attributes,
                unsigned timeFlags, const uint64_t times[FILE_TIME_SLOTS]) {
    const int fd = static_cast<int>(file);
    if (timeFlags & (TIME_MODIFIED | TIME_ACCESSED)) {  // creation times cannot be set
        timespec t[2];
        t[0].tv_nsec = UTIME_OMIT;
        t[1].tv_nsec = UTIME_OMIT;
        if (timeFlags & TIME_ACCESSED) t[0] = toTimespec(times[FILE_ACCESSED]);
        if (timeFlags & TIME_MODIFIED) t[1] = toTimespec(times[FILE_MODIFIED]);
        futimens(fd, t);
    }
    struct stat st;
    if (setAttributes && (attributes & ATTR_READONLY) && fstat(fd, &st) == 0)
        fchmod(fd, st.st_mode & 07555);
    close(fd);
}

void setFolderAttributes(const char* path, unsigned attributes) {
    ++g_calls.pathChanges;
    const NativePath native(path);
    struct stat st;
    if ((attributes & ATTR_READONLY) && stat(native.c_str(), &st) == 0)
        chmod(native.c_str(), st.st_mode & 07555);
}

namespace {

// Linux has one tree with many file systems in it. A path's file system is
// the one of its nearest existing folder (the engine asks before it makes the
// folders of a path); each file system met gets a small number, which is the
// key the engine's one-entry cache compares.
struct KnownVolume {
    dev_t device;
    std::string probe;  // the last existing path found on this file system
};
std::vector<KnownVolume> g_volumes;
std::string g_lastProbe;
constexpr size_t VOLUME_KEYS = 255;  // key bytes 1..255; 0 would end the key

}  // namespace

int volumeRoot(const char* path, char root[3]) {
    std::string p = NativePath(path).text;
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        p = std::string(cwd) + "/" + p;
    }
    struct stat st;
    while (++g_calls.volumeProbes, stat(p.c_str(), &st) != 0) {
        // Up one level: drop trailing slashes, then the last component.
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos) return 0;
        p.resize(slash == 0 ? 1 : slash);
    }
    size_t index = 0;
    while (index < g_volumes.size() && g_volumes[index].device != st.st_dev) ++index;
    if (index == g_volumes.size()) {
        // Numbers are never given twice: past 255 file systems nothing is known.
        if (g_volumes.size() == VOLUME_KEYS) return 0;
        g_volumes.push_back({st.st_dev, p});
    }
    // The latest path asked about: an earlier one may have gone since.
    g_volumes[index].probe = p;
    root[0] = '/';
    root[1] = static_cast<char>(index + 1);
    root[2] = '\0';
    return 1;
}

int volumeFacts(const char root[3], VolumeFacts* facts) {
    if (g_factsSet) {
        *facts = g_facts;
        return 1;
    }
    const size_t index = static_cast<unsigned char>(root[1]) - 1u;
    if (root[0] != '/' || index >= g_volumes.size()) return 0;
    const char* probe = g_volumes[index].probe.c_str();
    g_lastProbe = probe;
    struct statfs sf;
    if (statfs(probe, &sf) != 0) return 0;
    constexpr long MSDOS_MAGIC = 0x4d44;  // FAT, VFAT
    long name_max = pathconf(probe, _PC_NAME_MAX);
    facts->shortNamesOnly = (name_max > 0 && name_max <= 12) ? 1 : 0;
    facts->localTimes = (sf.f_type == MSDOS_MAGIC) ? 1 : 0;
    return 1;
}

int timeZone(TimeZone* zone) {
    ++g_calls.timeZones;
    if (g_zoneSet) {
        *zone = g_zone;
        return g_zoneAnswer;
    }
    tzset();
    // POSIX gives seconds west of UTC for standard time; the daylight shift
    // is the usual hour when the zone has daylight saving time at all, and a
    // zone without it answers as Windows does for one.
    zone->bias = timezone / 60;
    zone->standardBias = 0;
    zone->daylightBias = daylight ? -60 : 0;
    return daylight ? ZONE_STANDARD : ZONE_NO_DAYLIGHT;
}

void refreshTimeZone() { tzset(); }

int localTime(uint32_t unixTime, LocalTime* out) {
    time_t t = static_cast<time_t>(unixTime);
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 0;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->daylight = tm.tm_isdst > 0 ? 1 : 0;
    return 1;
}

int fileTimeToLocal(uint64_t fileTime, uint64_t* local) {
    if (fileTime < FILETIME_UNIX_EPOCH) return 0;
    time_t t = static_cast<time_t>((fileTime - FILETIME_UNIX_EPOCH) / FILETIME_PER_SECOND);
    struct tm tm;
    if (!localtime_r(&t, &tm)) return 0;
#if defined(_WIN32)
    // The Windows run-time library's struct tm has no offset field (zsfx.exe
    // builds this seam): the local time read as UTC, less the time itself.
    const int64_t offset = static_cast<int64_t>(_mkgmtime(&tm)) - static_cast<int64_t>(t);
#else
    const int64_t offset = tm.tm_gmtoff;
#endif
    *local = fileTime + static_cast<uint64_t>(offset * static_cast<int64_t>(FILETIME_PER_SECOND));
    return 1;
}

void oemToAnsi(char* text) { convertUpperHalf(text, OEM_TO_ANSI); }
void ansiToOem(char* text) { convertUpperHalf(text, ANSI_TO_OEM); }

int readAnswerLine(char* buffer, int size) {
    if (size <= 0) return 0;
    std::string line;
    if (!g_answerLines.empty()) {
        line = g_answerLines.front();
        g_answerLines.pop_front();
    } else {
        // Only a person at a terminal is asked; a pipe or file gives no answer.
        if (!isatty(0)) return 0;
        char tmp[256];
        if (!fgets(tmp, sizeof tmp, stdin)) return 0;
        line = tmp;
    }
    size_t n = line.size() < static_cast<size_t>(size - 1) ? line.size() : size - 1;
    memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    return 1;
}

long writeStandardStream(int stream, const char* text, long n) {
    ssize_t put = write(stream ? 2 : 1, text, static_cast<size_t>(n));
    return put < 0 ? 0 : static_cast<long>(put);
}

namespace host {
const CallCounts& callCounts() { return g_calls; }
void resetCallCounts() { g_calls = CallCounts{}; }
void setVolumeFacts(int shortNamesOnly, int localTimes) {
    g_factsSet = true;
    g_facts = {shortNamesOnly, localTimes};
}
void clearVolumeFacts() { g_factsSet = false; }
void setTimeZone(int answer, long bias, long standardBias, long daylightBias) {
    g_zoneSet = true;
    g_zoneAnswer = answer;
    g_zone = {bias, standardBias, daylightBias};
}
void clearTimeZone() { g_zoneSet = false; }
const char* lastVolumeProbe() { return g_lastProbe.c_str(); }
void queueAnswerLine(const char* line) { g_answerLines.emplace_back(line); }
}  // namespace host

}  // namespace platform
