// Win32 implementation of the engine's files seam.
#include <windows.h>
#include <io.h>
#include <string.h>
#include <time.h>

#include "files.h"

namespace platform {
namespace {

// Where a marked path is put into UTF-16 for the wide file call that takes
// it: each call converts and hands it on at once (one thread).
WCHAR widePath[MAX_PATH];

// The path to give a file call: an ANSI path as it stands, for the ANSI
// call, as on every Windows (the 9x family has no wide file calls); the
// UTF-16 form of a marked one for the wide call (one too long for MAX_PATH
// units as the empty path, which names no file).
const void* callPath(const char* path) {
    if (!hasUtf8(path)) return path;
    widenText(path, widePath, MAX_PATH);
    return widePath;
}

// The form of a file call that takes the path callPath gave. The ANSI and
// wide forms differ only in their path's character type, which the caller
// passes as the form expects; one call through the chosen pointer keeps a
// single call per use.
template <typename Ansi, typename Wide>
Ansi formFor(const void* given, const char* path, Ansi ansi, Wide wide) {
    return given == path ? ansi : reinterpret_cast<Ansi>(reinterpret_cast<void (*)()>(wide));
}
FILETIME toFileTime(uint64_t v) {
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(v);
    f.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return f;
}

}  // namespace

int widenText(const char* text, wchar_t* out, int units) {
    UINT page = CP_ACP;
    int n = 0;
    for (;;) {
        const char* end = text;
        while (*end && !isTextMark(static_cast<unsigned char>(*end))) ++end;
        const int length = static_cast<int>(end - text);
        if (length > 0) {
            // Invalid UTF-8 (a name cut for display) becomes U+FFFD.
            const int got = MultiByteToWideChar(page, 0, text, length, out + n, units - 1 - n);
            if (got <= 0) {
                out[0] = L'\0';
                return -1;
            }
            n += got;
        }
        if (!*end) break;
        page = *end == TEXT_UTF8 ? CP_UTF8 : CP_ACP;
        text = end + 1;
    }
    out[n] = L'\0';
    return n;
}

int fileStatus(const char* path, FileStatus* status) {
    // The attributes answer for every path, a drive's root included.
    const void* p = callPath(path);
    DWORD attributes = formFor(p, path, GetFileAttributesA, GetFileAttributesW)(static_cast<LPCSTR>(p));
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    status->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->writable = !(attributes & FILE_ATTRIBUTE_READONLY);
    return 0;
}

FileHandle openForReading(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return h == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<FileHandle>(h);
}

static_assert(CREATE_FRESH == CREATE_NEW && CREATE_REPLACE == CREATE_ALWAYS,
              "the modes are the creation dispositions");

FileHandle createForWriting(const char* path, CreateMode mode) {
    const void* p = callPath(path);
    HANDLE h = formFor(p, path, CreateFileA, CreateFileW)(static_cast<LPCSTR>(p), GENERIC_WRITE, 0,
                                                          nullptr, static_cast<DWORD>(mode),
                                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<FileHandle>(h);
}

long readFile(FileHandle file, void* buffer, long n) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(n), &got, nullptr))
        return -1;
    return static_cast<long>(got);
}

long writeFile(FileHandle file, const void* data, long n) {
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file), data, static_cast<DWORD>(n), &put, nullptr))
        return static_cast<long>(put);
    return static_cast<long>(put);
}

namespace {

// Moves the handle's position; the new position, or -1. Not inlined: its
// two users share it.
__attribute__((noinline)) int64_t movePosition(FileHandle file, int64_t offset, DWORD from) {
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(file), static_cast<LONG>(offset), &high, from);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>(high) << 32 | low;
}

}  // namespace

int seekFile(FileHandle file, int64_t offset) { return movePosition(file, offset, FILE_BEGIN) < 0 ? -1 : 0; }
int64_t fileSize(FileHandle file) { return movePosition(file, 0, FILE_END); }

void closeFile(FileHandle file) {
    if (file != NO_FILE) CloseHandle(reinterpret_cast<HANDLE>(file));
}

namespace {

BOOL setAttributes(const char* path, DWORD attributes) {
    const void* p = callPath(path);
    return formFor(p, path, SetFileAttributesA, SetFileAttributesW)(static_cast<LPCSTR>(p), attributes);
}

// A file call that takes nothing but the path.
BOOL onPath(const char* path, BOOL(WINAPI* ansi)(LPCSTR), BOOL(WINAPI* wide)(LPCWSTR)) {
    const void* p = callPath(path);
    return formFor(p, path, ansi, wide)(static_cast<LPCSTR>(p));
}

}  // namespace

// Every attribute goes, not only read-only: the caller replaces the file.
int makeWritable(const char* path) { return setAttributes(path, FILE_ATTRIBUTE_NORMAL) ? 0 : -1; }
int deleteFile(const char* path) { return onPath(path, DeleteFileA, DeleteFileW) ? 0 : -1; }
int makeFolder(const char* path) {
    const void* p = callPath(path);
    return formFor(p, path, CreateDirectoryA, CreateDirectoryW)(static_cast<LPCSTR>(p), nullptr) ? 0 : -1;
}
int removeFolder(const char* path) { return onPath(path, RemoveDirectoryA, RemoveDirectoryW) ? 0 : -1; }

void finishFile(FileHandle file, const char* path, int applyAttributes, unsigned attributes,
                unsigned timeFlags, const uint64_t times[FILE_TIME_SLOTS]) {
    // Through the handle that wrote the file, before a read-only attribute
    // could stand in the way; the file system keeps times set on a handle
    // when it is closed. A little-endian 64-bit value is laid out as a
    // FILETIME (low half first) and aligned for one.
    static_assert(sizeof(FILETIME) == sizeof(uint64_t), "a FILETIME is two 32-bit halves");
    const FILETIME* t = reinterpret_cast<const FILETIME*>(times);
    HANDLE h = reinterpret_cast<HANDLE>(file);
    if (timeFlags)
        SetFileTime(h, (timeFlags & TIME_CREATED) ? &t[FILE_CREATED] : nullptr,
                    (timeFlags & TIME_ACCESSED) ? &t[FILE_ACCESSED] : nullptr,
                    (timeFlags & TIME_MODIFIED) ? &t[FILE_MODIFIED] : nullptr);
    CloseHandle(h);
    if (applyAttributes) setAttributes(path, attributes);
}

void setFolderAttributes(const char* path, unsigned attributes) { setAttributes(path, attributes); }

int volumeRoot(const char* path, char root[3]) {
    char full[MAX_PATH];
    const char* p = path;
    if (!(((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':')) {
        DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
        if (n == 0 || n >= MAX_PATH) return 0;
        p = full;
    }
    root[0] = p[0];
    root[1] = p[1];
    root[2] = '\0';
    return 1;
}

int volumeFacts(const char root[3], VolumeFacts* facts) {
    char rootPath[4] = {root[0], root[1], '/', '\0'};
    DWORD maxComponent = 0, flags = 0;
    char fsName[32] = {};
    if (!GetVolumeInformationA(rootPath, nullptr, 0, nullptr, &maxComponent, &flags, fsName,
                               sizeof fsName))
        return 0;
    // File system names are ASCII: upper case by a compare, not through
    // one more import.
    for (char& c : fsName)
        if (c >= 'a' && c <= 'z') c = char(c - ('a' - 'A'));
    facts->shortNamesOnly = maxComponent <= 12;
    // memcmp rather than strncmp: one run-time import less, and the zeroed
    // buffer ends a shorter name with bytes that cannot match.
    facts->localTimes = !memcmp(fsName, "VFAT", 4) || !memcmp(fsName, "HPFS", 4) ||
                        !memcmp(fsName, "FAT", 3);
    return 1;
}

static_assert(int(TIME_ZONE_ID_INVALID) == ZONE_INVALID && TIME_ZONE_ID_UNKNOWN == ZONE_NO_DAYLIGHT &&
                  TIME_ZONE_ID_STANDARD == ZONE_STANDARD && TIME_ZONE_ID_DAYLIGHT == ZONE_DAYLIGHT,
              "the answers are the system's own values");

int timeZone(TimeZone* zone) {
    TIME_ZONE_INFORMATION info;
    const DWORD r = GetTimeZoneInformation(&info);
    zone->bias = info.Bias;
    zone->standardBias = info.StandardBias;
    zone->daylightBias = info.DaylightBias;
    return static_cast<int>(r);
}

void refreshTimeZone() { _tzset(); }

int localTime(uint32_t unixTime, LocalTime* out) {
    time_t t = static_cast<time_t>(unixTime);
    struct tm* tm = localtime(&t);
    if (!tm) return 0;
    out->year = tm->tm_year + 1900;
    out->month = tm->tm_mon;
    out->day = tm->tm_mday;
    out->hour = tm->tm_hour;
    out->minute = tm->tm_min;
    out->second = tm->tm_sec;
    out->daylight = tm->tm_isdst > 0;
    return 1;
}

int fileTimeToLocal(uint64_t fileTime, uint64_t* local) {
    FILETIME in = toFileTime(fileTime), out;
    if (!FileTimeToLocalFileTime(&in, &out)) return 0;
    *local = (static_cast<uint64_t>(out.dwHighDateTime) << 32) | out.dwLowDateTime;
    return 1;
}

void oemToAnsi(char* text) { OemToCharA(text, text); }
void ansiToOem(char* text) { CharToOemA(text, text); }

int readAnswerLine(char* buffer, int size) {
    // A GUI process normally has no standard input: nothing is read then.
    // Byte by byte through the descriptor rather than through stdio's stdin,
    // which would pull msvcrt's stream table (and its unwind data) into the
    // stub; the line keeps its '\n' as a stdio line read would.
    int n = 0;
    char c;
    while (n < size - 1 && _read(0, &c, 1) == 1) {
        buffer[n++] = c;
        if (c == '\n') break;
    }
    if (n == 0) return 0;
    buffer[n] = '\0';
    return 1;
}

long writeStandardStream(int stream, const char* text, long n) {
    int fd = stream ? 2 : 1;
    int put = _write(fd, text, static_cast<unsigned>(n));
    return put < 0 ? 0 : put;
}

}  // namespace platform
