// Files, folders, volumes, times and code pages for the extraction engine.
// Win32 implementation: files_win32.cpp; Linux host: files_posix.cpp (with the
// test controls of files_host.h).
//
// Plain C types only. Paths are 8-bit ANSI texts; the engine uses forward
// slashes, which both implementations accept as separators.
//
// A path or name may also hold UTF-8: from a TEXT_UTF8 byte on its bytes are
// UTF-8, up to a TEXT_ANSI byte or the end (the engine marks the names an
// archive stores in UTF-8, and the paths made from them, with one TEXT_UTF8
// in front of the name's part). Neither byte names anything: the Windows
// implementation hands such a path to the wide-character file calls, so
// that the name on disk is the archive's whatever the code page; the POSIX
// one drops the two bytes and writes UTF-8. No other path or name holds
// either byte (the engine turns them into another control byte in stored
// names; paths drop every control byte).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace platform {

enum TextMark : char {
    TEXT_UTF8 = '\x01',  // UTF-8 follows
    TEXT_ANSI = '\x02',  // ANSI follows (where a composed text goes on behind a name)
};
constexpr bool isTextMark(unsigned char c) { return c == TEXT_UTF8 || c == TEXT_ANSI; }
// True when `text` holds UTF-8 parts.
inline bool hasUtf8(const char* text) { return strchr(text, TEXT_UTF8) != nullptr; }
// Removes the marks from `text`, in place.
inline void dropTextMarks(char* text) {
    char* w = text;
    for (const char* r = text; *r; ++r)
        if (!isTextMark(static_cast<unsigned char>(*r))) *w++ = *r;
    *w = '\0';
}

#if defined(_WIN32)
// The UTF-16 form of a marked text (ANSI parts through the ANSI code page,
// UTF-8 parts as UTF-8) in `out`, `units` of room with the terminator.
// Returns its length, or -1 when it does not fit (`out` is then empty).
int widenText(const char* text, wchar_t* out, int units);
#endif

// A low-level file handle; NO_FILE when a call could not open one.
using FileHandle = intptr_t;
constexpr FileHandle NO_FILE = -1;

struct FileStatus {
    int folder;    // the path is a folder
    int writable;  // the write permission is present
};

// Reads the status of `path` with one question to the system. Returns 0, or
// -1 when the path does not exist.
int fileStatus(const char* path, FileStatus* status);

// Opens an existing file for binary reading.
FileHandle openForReading(const char* path);
// How createForWriting treats a path where something exists already. The
// values are the Windows creation dispositions.
enum CreateMode : int {
    CREATE_FRESH = 1,    // fails: one call both makes a new file and tells that nothing was there
    CREATE_REPLACE = 2,  // truncates an existing file
};
// Creates a file for binary writing.
FileHandle createForWriting(const char* path, CreateMode mode);
// The size of an open file in bytes, or -1; the handle's position is then
// at the end of the file.
int64_t fileSize(FileHandle file);
// Reads up to n bytes at the handle's position: the count, 0 at the end of
// the file, a negative value on a read error.
long readFile(FileHandle file, void* buffer, long n);
// Writes n bytes; returns the count written (less than n on failure).
long writeFile(FileHandle file, const void* data, long n);
// Moves the handle's position to `offset` from the file's start; 0 or -1.
int seekFile(FileHandle file, int64_t offset);
void closeFile(FileHandle file);
// Reads n bytes at `offset` from the file's start, going on after short
// reads: the count read (less than n at the end of the file), or -1 when the
// position cannot be reached or the read fails.
inline long readAt(FileHandle file, int64_t offset, void* buffer, long n) {
    if (seekFile(file, offset) != 0) return -1;
    long done = 0;
    while (done < n) {
        long got = readFile(file, static_cast<char*>(buffer) + done, n - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Makes a file replaceable: clears its read-only attribute (on Windows all
// of its attributes), before a read-only file is deleted and written anew.
int makeWritable(const char* path);
// Deletes a file; 0 or -1.
int deleteFile(const char* path);
// Creates one folder level; 0 or -1.
int makeFolder(const char* path);
// Removes an empty folder; 0 or -1 (a folder that is not empty stays). The
// host's implementation records each call (shell_host.h).
int removeFolder(const char* path);

// Windows file attributes (low 7 bits) that the engine passes through.
enum FileAttribute : unsigned {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};
// Time flags: which of the three times to set.
enum TimeFlag : unsigned {
    TIME_MODIFIED = 1,
    TIME_ACCESSED = 2,
    TIME_CREATED = 4,
};

// Finishes and closes a file written through `file`, which is at `path`:
// sets the times named by `timeFlags` through the handle, then `attributes`
// when `setAttributes` is non-zero. The times go first, so a read-only file
// still gets them. `times` holds the modification, access and creation
// times as FILETIME values (100 ns units since 1601), each in the order of a
// FILETIME's two halves. Every failure is silent.
enum FileTimeSlot : int { FILE_MODIFIED = 0, FILE_ACCESSED = 1, FILE_CREATED = 2, FILE_TIME_SLOTS = 3 };
void finishFile(FileHandle file, const char* path, int setAttributes, unsigned attributes,
                unsigned timeFlags, const uint64_t times[FILE_TIME_SLOTS]);
// Sets a folder's attributes (failure ignored).
void setFolderAttributes(const char* path, unsigned attributes);

// Facts about the volume a path lies on. Returns 1 when they could be learnt,
// 0 when not (a network path, or the system does not say). `root` receives
// two characters that identify the volume for the engine's one-entry cache:
// on Windows the first two of the full path (a drive letter and ':'), on
// Linux '/' and a number for the file system of the path's nearest existing
// folder, which volumeFacts then asks about.
struct VolumeFacts {
    int shortNamesOnly;  // the longest name component is 12 characters or less
    int localTimes;      // the file system stores local times (FAT family)
};
int volumeRoot(const char* path, char root[3]);
int volumeFacts(const char root[3], VolumeFacts* facts);

// The time zone as the system describes it, in minutes (UTC = local + bias).
struct TimeZone {
    long bias;
    long standardBias;
    long daylightBias;
};
// What the system answers when asked for its time zone: the Windows
// TIME_ZONE_ID_ values. Only ZONE_INVALID leaves the zone unknown; a zone
// without daylight saving time (or a machine with the adjustment off)
// answers ZONE_NO_DAYLIGHT, and its bias holds.
enum ZoneAnswer : int {
    ZONE_INVALID = -1,
    ZONE_NO_DAYLIGHT = 0,
    ZONE_STANDARD = 1,
    ZONE_DAYLIGHT = 2,
};
// Fills `zone` and returns a ZoneAnswer.
int timeZone(TimeZone* zone);
// Re-reads the run-time library's time-zone settings.
void refreshTimeZone();
// Broken-down local time of a Unix time from the run-time library.
struct LocalTime {
    int year;  // e.g. 2024
    int month; // 0..11
    int day;   // 1..31
    int hour, minute, second;
    int daylight;  // 1 when daylight saving time is in force
};
int localTime(uint32_t unixTime, LocalTime* out);  // 1 or 0
// The system's conversion of a FILETIME to local file time; 1 or 0.
int fileTimeToLocal(uint64_t fileTime, uint64_t* local);

// Code pages: the OEM (console) and ANSI code pages of the system, converted
// in place over the whole NUL-terminated text.
void oemToAnsi(char* text);
void ansiToOem(char* text);

// Reads one answer line of at most size-1 characters from the standard input
// when there is one to ask; returns 1 when a line was read, else 0 (the buffer
// is left as it was).
int readAnswerLine(char* buffer, int size);

// Writes diagnostics to the standard output (stream 0) or error (stream 1).
// Returns the number of bytes written.
long writeStandardStream(int stream, const char* text, long n);

}  // namespace platform
