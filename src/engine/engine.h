// The extraction engine's entry points and result codes.
#pragma once

#include <stdint.h>

#include "zip/format.h"

namespace engine {

// Result codes of engine_run. The user interface maps each to one message.
enum Result : int {
    ENGINE_OK = 0,
    ENGINE_WARNING = 1,
    // Among others: a member that failed (CRC-32, damaged data, a path that
    // cannot be made) or was refused for what the archive says of it (its
    // local header names another file, it shares bytes with another member,
    // it decodes past its declared size), entries beyond the counted ones,
    // two members with one output path.
    ENGINE_ERROR = 2,
    ENGINE_BAD_ARCHIVE = 3,
    ENGINE_NO_MEMORY = 4,           // run buffers or CRC table
    ENGINE_NO_MEMORY_PASSWORD = 5,  // password buffer
    ENGINE_NO_MEMORY_DECODER = 6,   // Deflate decoder
    ENGINE_NO_MEMORY_RESERVED_7 = 7,  // memory codes kept for the engine; none returns them yet,
    ENGINE_NO_MEMORY_RESERVED_8 = 8,  // but the user interface reports them as memory failures
    ENGINE_NO_ARCHIVE = 9,
    ENGINE_NO_PATH_MEMORY = 10,
    ENGINE_NOTHING_FOUND = 11,
    ENGINE_DISK = 50,
    ENGINE_EOF = 51,
    ENGINE_UNSUPPORTED = 81,
    ENGINE_BAD_PASSWORD = 82,
};

// What to do with a file that stands where a member is to be written, with
// the values of the options record's overwriteMode.
enum OverwritePolicy : int {
    OVERWRITE_ASK = 0,    // ask the askOverwrite hook (nobody to ask: keep it)
    OVERWRITE_ALL = 8,    // replace it without asking
    OVERWRITE_SKIP = 16,  // keep it
};

// One extraction as its caller asks for it. The stub's extraction run, zsfx
// extract and the wine probe each fill one; the engine reads its texts only
// while engine_run runs.
struct RunRequest {
    const char* destination;  // forward slashes; empty or null: the current folder
    const char* archive;      // the file to open
    int overwrite;            // an OverwritePolicy
    int all_members;          // 1: every member; 0: the members selected in selectionList
};

// Runs one extraction; returns a Result. The overwrite choices of a
// process's runs add up, as they always did: a run that replaced without
// asking leaves later runs replacing, one that kept existing files leaves
// them keeping (which wins).
int engine_run(const RunRequest& request);

// A directory entry's sizes and local-header offset at full width: the
// values of its ZIP64 block where the central header's fields defer to it.
struct EntrySizes {
    int64_t local_offset;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
};

// What list_directory calls, with `context` as first argument. A callback
// returning 0 stops the walk, and the listing fails.
struct DirectoryListing {
    void* context;
    int name_limit;    // longest name handed over, in bytes (at most LISTED_NAME_LIMIT); longer ones are cut
    int want_comment;  // 0: the comment is not read
    // Once, after the end record: the record and its comment (NUL-terminated,
    // cut where the file ends; null when the archive has none or it is not
    // wanted or no memory is left for it).
    int (*archive)(void* context, const zip::EndRecord& end, char* comment);
    // For each central-directory entry, in directory order: its fixed part,
    // its sizes and offset at full width (null when the ZIP64 values its
    // header defers to are missing or lie past the end of the file: a run
    // refuses that member as damaged) and its name (NUL-terminated, cut to
    // name_limit; the callee may change it in place, for example to convert
    // its code page).
    int (*member)(void* context, const zip::CentralHeader& header, const EntrySizes* sizes, char* name);
};
constexpr int LISTED_NAME_LIMIT = 32767;

// Walks the central directory of the archive at `path` with the engine's own
// reader: the end record is searched from the end of the file as in a run,
// and the directory is read where the record puts it, counting from `base`
// (the file offset of the archive's first byte; no correction is derived and
// no position repaired). Returns ENGINE_OK when every entry was handed over,
// ENGINE_NO_MEMORY when the input buffer cannot be had, another result code
// when the directory cannot be found or read, or when a callback stopped the
// walk (ENGINE_ERROR).
int list_directory(const char* path, int64_t base, const DirectoryListing& listing);

// Where a run finds an archive's directory (list_directory_as_run).
struct DirectoryPlace {
    int64_t prefix;   // bytes in front of the archive that its offsets do not count
    int needs_zip64;  // the directory was found through ZIP64 records (or they are damaged: ENGINE_BAD_ARCHIVE)
};

// list_directory with the directory found as a run finds it: the correction
// for bytes in front of the archive is derived from where the end record
// lies, and the same positions are repaired, so that a tool lists what a run
// would read (the stub's dialog lists from the archive offset it knows). An
// end record that names no directory lists no members (ENGINE_OK). The
// reader streams through the engine's input buffer: whatever the records
// claim, it holds no more than that buffer and one name at a time.
int list_directory_as_run(const char* path, const DirectoryListing& listing, DirectoryPlace& place);

// Prepares the engine once per process (clears its state). Returns 1.
int engine_begin();

// The password the engine tries first on an encrypted member: `password`,
// cut to as many characters as the engine's buffer holds
// (PASSWORD_BUFFER_SIZE - 1).
void set_first_password(const char* password);

// The longest output path the engine writes (the builder checks names
// against it).
constexpr int FILE_PATH_LIMIT = 259;
// Makes one cleaned component of `n` characters (NUL-terminated, with room
// for one more) safe to create on Windows: trailing dots and blanks become
// '_', a device base name gets '_' behind it. Returns the new length.
int safe_component(char* component, int n);

// What check_utf8 finds in a text.
enum Utf8Kind : int { UTF8_INVALID = -1, UTF8_ASCII = 0, UTF8_WIDE = 1 };
// The UTF-8 check of names flagged UTF-8 (and of the builder's UTF-8 texts):
// UTF8_INVALID when the `n` bytes at `p` are not well-formed UTF-8 (overlong
// forms, surrogates and code points past U+10FFFF included), UTF8_ASCII
// when they are ASCII throughout, UTF8_WIDE otherwise.
int check_utf8(const unsigned char* p, int n);

}  // namespace engine
