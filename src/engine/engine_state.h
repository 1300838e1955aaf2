// The engine's one state record and the operations its parts share. Only the
// engine's own sources and the engine tests include this header; the user
// interface reaches the engine through engine.h and hooks.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decrypt.h"
#include "engine.h"
#include "hooks.h"
#include "platform/files.h"
#include "zip/format.h"

namespace engine {

// The password tried first on an encrypted member (set_first_password).
extern char passwordBuffer[PASSWORD_BUFFER_SIZE];

// Values that never leave engine_run.
enum InternalResult : int {
    RESULT_ARCHIVE_IS_FOLDER = 76,  // turned into ENGINE_NO_ARCHIVE
    RESULT_DIRECTORY_CREATED = 77,  // a directory entry made at least one folder
    RESULT_VOLUME_LABEL = 78,
    RESULT_EMPTY_ARCHIVE = 79,      // the end record names no central directory
    RESULT_USER_CANCELLED = 80,     // flush_output: the user cancelled now
};

// Results of map_name besides those above.
enum MapResult : int {
    MAP_OK = 0,
    MAP_DIRECTORY_EXISTED = 2,  // a directory entry whose folders all existed
    MAP_CANNOT_MAKE = 3,        // no file name left, or a folder cannot be made
    MAP_TOO_LONG = 4,           // the folder path is longer than 257 characters, or the whole path than 259
    MAP_FORGOTTEN = 5,          // a folder remembered as there is gone: forget, and map again
};

// Flag bits of message_sink. The sink acts on the first three; the other two
// travel with the text (a question, an error beside a member's name).
enum SinkFlag : int {
    SINK_ERROR_STREAM = 1,
    SINK_START_LINE = 32,
    SINK_END_LINE = 64,
    SINK_QUESTION_MARK = 128,
    SINK_ERROR_MARK = 1024,
};
// The combinations the engine sends.
enum SinkFlags : int {
    SINK_SEVERE = SINK_ERROR_STREAM,                   // 1
    SINK_ERROR = SINK_ERROR_MARK | SINK_ERROR_STREAM,  // 1025
};

// Results of password_query (any other non-zero value acts like
// QUERY_CANCELLED for the current member only).
enum QueryResult : int {
    QUERY_TEST = 0,         // the buffer holds a password to test
    QUERY_CANCELLED = -2,   // the user cancelled: no more questions in this process
    QUERY_NO_MEMORY = ENGINE_NO_MEMORY_PASSWORD,
};

// Results of decrypt_setup besides ENGINE_NO_MEMORY_PASSWORD.
enum DecryptResult : int {
    DECRYPT_OK = 0,           // the keys stand at the member's first data byte
    DECRYPT_NO_PASSWORD = 1,  // no password fitted: the member is skipped
};

// Results of existing_file_check.
enum ExistingFile : int {
    FILE_ABSENT = -1,
    FILE_NOT_OLDER = 0,
    FILE_OLDER = 1,  // the existing file is older than the member
};
// What stands at the output path, as open_output takes it.
enum OutputPath : int {
    PATH_FREE = 0,       // nothing: the file is made
    PATH_WRITABLE = 1,   // a file that is deleted first
    PATH_READ_ONLY = 2,  // a file made writable, then deleted
    PATH_UNKNOWN = 3,    // asked about again (the user interface ran since)
};

// Buffer sizes.
constexpr int INPUT_BLOCK_SIZE = 8192;
constexpr int INPUT_CARRY_SIZE = 4;  // carries up to 3 bytes of the end-record search
constexpr int WINDOW_SIZE = 32768;
constexpr int PRINTABLE_NAME_OFFSET = 16384;  // printable names go in window's second half
constexpr int MEMBER_NAME_SIZE = 260;         // at most 259 characters and a NUL
constexpr int MEMBER_GROUP_SIZE = 64;
constexpr int ANSWER_BUFFER_SIZE = 10;
constexpr int ANSWER_LINE_LENGTH = 8;
constexpr int END_RECORD_SEARCH = 66000;
constexpr int FOLDER_PATH_LIMIT = 257;  // longest folder part of an output path
// The most bytes a data descriptor puts between one member's data and the
// next local header. Two members' byte ranges this close are kept as one:
// no range (at least a 30-byte local header) fits in such a gap, so the
// merged range refuses exactly what the two would.
constexpr int DESCRIPTOR_GAP = 16;
static_assert(DESCRIPTOR_GAP < zip::local::SIZE, "a member's range never fits in a merged gap");

// The signatures the engine compares, by their place in EngineState::signatures.
enum SignatureIndex : int { SIG_CENTRAL = 0, SIG_LOCAL = 1, SIG_END = 2, SIGNATURE_COUNT = 3 };

// Whether the build reads ZIP64 records (the stubs only with ZSFX_STUB_ZIP64);
// without them an archive or member that needs them is refused as unreadable.
#if defined(ZSFX_NO_ZIP64)
constexpr bool ZIP64_BUILT = false;
#else
constexpr bool ZIP64_BUILT = true;
#endif

// Host numbers above this one are clamped to it.
constexpr int HOST_LAST = 18;

// The run's options, made from its RunRequest. The overwrite choices add up
// over a process's runs (engine_run); the texts are held during a run only.
struct RunOptions {
    const char* dest_folder;   // forward slashes; empty or null: current folder
    int overwrite_never;       // set once a run kept existing files
    int overwrite_always;      // increased by each run that replaced without asking
    int extract_all;           // 1: every member; 0: the selected ones
    const char* archive_path;  // the file open for the run; null between runs
};

using zip::CentralHeader;
using zip::EndRecord;
using zip::LocalHeader;

// The sizes and offset at full width (widen_central_header) lead the entry:
// a listing hands them over as they stand.
struct MemberEntry : EntrySizes {
    int name_length;  // the central header's, which the local header must repeat
    uint32_t crc;
    int host;
    int version_made;  // kept per member, so the name rule of pass 2 sees its own
    int file_attributes;
    uint8_t encrypted;
    uint8_t deferred_values;
    uint8_t volume_label;
};

// File bytes from a member's local header to the end of its data (end
// exclusive, cut at the end of the file).
struct ByteRange {
    uint64_t start;
    uint64_t end;
};
// An output path the run opened, in the run's set of paths: its key
// (path_key) and a heap copy of its text (null: a free slot).
struct KnownPath {
    uint32_t key;
    char* text;
};
static_assert(sizeof(ByteRange) % alignof(KnownPath) == 0, "the table of paths can follow the ranges");
// The fewest slots of the run's table of paths; a power of two, as every
// slot count (slots are found by masking).
constexpr uint32_t FIRST_PATH_SLOTS = 64;
static_assert((FIRST_PATH_SLOTS & (FIRST_PATH_SLOTS - 1)) == 0, "slot counts are powers of two");

// A directory's entry count, size and offset, in the order the ZIP64 end
// record keeps them (read_directory_end takes them over in one copy).
struct DirectoryExtent {
    int64_t entries;
    int64_t size;
    int64_t offset;
};
static_assert(sizeof(DirectoryExtent) ==
                  offsetof(zip::Zip64EndRecord, central_offset) + sizeof(uint64_t) -
                      offsetof(zip::Zip64EndRecord, entries_total),
              "the ZIP64 end record's count, size and offset follow each other as here");

struct EngineState;
using MessageSink = int (*)(EngineState* state, char* text, int length, int flags);
using PasswordQuery = int (*)(EngineState* state, int* retry, char* buffer, int size,
                              const char* archiveName, const char* memberName);

struct EngineState {
    RunOptions options;
    MessageSink message_sink;
    PasswordQuery password_query;
    int sink_at_line_start;

    // Output stage. Kept at the front of the record, where the stub's code
    // reaches them with one-byte displacements.
    uint64_t output_left;  // bytes the member may still write (its declared size)
    int output_overrun;    // its data decoded to more than that: damaged

    // The most used fields of the input side, the member loop and the
    // directory reader, also up front (every byte fetch reaches the first two).
    unsigned char* input_pos;
    int input_count;
    MemberEntry* current;
    platform::FileHandle archive_handle;
    int64_t input_block_offset;
    int64_t member_bytes_left;
    int64_t prefix_offset;
    int input_valid;  // bytes the last read put into the buffer

    // Archive directory reader.
    int64_t archive_size;
    char member_name[MEMBER_NAME_SIZE];
    int64_t end_record_found_at;
    unsigned char* extra_field;
    int extra_length;
    EndRecord end_record;
    CentralHeader central;
    LocalHeader local;
    // The directory's count, size and offset at full width: the end
    // record's, or the ZIP64 end record's where the archive has one.
    DirectoryExtent directory;
    // The local header's sizes at full width (read_local_header, then
    // widen_local_header once its extra field is in).
    uint64_t local_compressed;
    uint64_t local_uncompressed;
    unsigned char signatures[SIGNATURE_COUNT][zip::SIGNATURE_SIZE];  // completed per run

    // Member loop.
    MemberEntry members[MEMBER_GROUP_SIZE];  // `current` (up front) points into it
    // Each kept member's name as its central header lists it (pass 1),
    // decoded, which names the output path, and as stored, which its local
    // header must repeat byte for byte: what is listed is what is written.
    char central_names[MEMBER_GROUP_SIZE][MEMBER_NAME_SIZE];
    char central_stored[MEMBER_GROUP_SIZE][MEMBER_NAME_SIZE];
    int started;          // members started in this run (position_local_header)
    int64_t saved_correction;
    // What the run has used, for refusing members that share bytes and for
    // noticing two members with one output path; both on the heap, sized by
    // the directory's member count, until engine_release. The file bytes
    // claimed: sorted, disjoint ranges, each more than DESCRIPTOR_GAP from
    // the next.
    ByteRange* used_ranges;
    uint32_t used_count;
    // The output paths opened (their parts below the root), found through
    // an open-addressed table of path_slot_count slots (a power of two, at
    // most half full) that follows the ranges in their block.
    KnownPath* path_slots;
    uint32_t path_slot_count;

    // Input and output buffering.
    unsigned char* input_buffer;  // input_pos, input_count, input_block_offset, member_bytes_left: up front
    int held_back_count;
    unsigned char* held_back_pos;
    int read_error;  // a read error inside member data
    // The buffer no longer holds the file's bytes at input_block_offset: they
    // were deciphered in place, or the input went on past the buffer.
    int input_altered;
    // The current member's output path (MEMBER_NAME_SIZE bytes on the heap,
    // for one run): map_name makes it from member_name, the member's listed
    // name, which stays as it is.
    char* output_path;
    uint32_t running_crc;
    platform::FileHandle output_file;
    int output_opened;  // open_output succeeded for the current member
    int path_state;     // an OutputPath: what the existence check found
    int disk_full_state;
    char answer_buffer[ANSWER_BUFFER_SIZE];
    unsigned char window[WINDOW_SIZE];

    // The system's time zone, asked once per run (a platform::ZoneAnswer).
    platform::TimeZone zone;
    int zone_answer;

    // CRC-32 and decryption.
    const uint32_t* crc_table;
    CipherKeys keys;
    char* member_password;
    int prompts_off;
    int new_archive;

    // Name mapping.
    char* root_path;
    int root_length;
    char* long_path;
    char* short_path;
    char* long_end;
    char* short_end;
    size_t path_capacity;
    int folder_created;
    int folder_remembered;  // the member's last folder so far was one of known_folders
    int name_length;
    char volume_cache[4];
    int volume_short_names;
    int volume_local_time;
    // The current member's output file lies on a volume that stores local
    // times (learnt when its name was added to the path).
    int member_local_time;
    // The run's last folder path checked or made, with its '/': it and every
    // folder on the way to it exist (forgotten at the start of a run).
    char known_folders[MEMBER_NAME_SIZE];
};
static_assert(FOLDER_PATH_LIMIT + 2 <= MEMBER_NAME_SIZE, "a folder path, its '/' and NUL fit");

// The process's one record, made and cleared on first use; null when it
// cannot be allocated. The entries of engine.h start from it and hand it on;
// every other engine function takes it as its first parameter.
EngineState* process_state();

// Engine state, entry and callbacks.
EngineState* engine_init();
void engine_release(EngineState& s);
int default_message_sink(EngineState* s, char* text, int length, int flags);
int default_password_query(EngineState* s, int* retry, char* buffer, int size,
                           const char* archiveName, const char* memberName);
// Whether the engine's non-empty diagnostics are formatted and written. The
// stub is a GUI process without standard streams, so its default sink
// discards them and the stub carries no code for them; the Linux build (zsfx
// and the tests) writes them to the standard streams.
#if defined(_WIN32)
constexpr bool DIAGNOSTICS_WRITTEN = false;
#else
constexpr bool DIAGNOSTICS_WRITTEN = true;
#endif

// Sends `text` to the message sink.
void send_text(EngineState& s, const char* text, int flags);

// Archive directory reader.
int process_archive(EngineState& s);
int list_directory_of(EngineState& s, const char* path, int64_t base, const DirectoryListing& listing);
int list_found_directory_of(EngineState& s, const char* path, const DirectoryListing& listing,
                            DirectoryPlace& place);
int find_end_record(EngineState& s, int64_t searchLength);
int read_central_header(EngineState& s);
int read_local_header(EngineState& s);
enum FieldMode : int { FIELD_SKIP = 0, FIELD_NAME = 2, FIELD_EXTRA = 3 };
int read_field(EngineState& s, int length, int mode);
// Reads 4 bytes: true when they are a central header's signature.
bool at_central_signature(EngineState& s);
// With the current header's extra field in `extra_field`: the sizes (and the
// local header offset) whose 32-bit field holds zip::ZIP64_VALUE are taken
// from its ZIP64 block. widen_central_header fills the current member-table
// entry's sizes and offset (0, or ENGINE_BAD_ARCHIVE when the block lacks a
// value or states one the file cannot hold); widen_local_header the local
// sizes and the input limit (0 or ENGINE_ERROR).
int widen_central_header(EngineState& s);
int widen_local_header(EngineState& s);

// Input and output buffering.
int read_bytes(EngineState& s, unsigned char* destination, int n);
int refill_chunk(EngineState& s);  // makes input_count > 0 (bytes already deciphered) or returns -1
inline int next_byte(EngineState& s) {
    if (s.input_count > 0) {
        --s.input_count;
        return *s.input_pos++;
    }
    if (refill_chunk(s) < 0) return -1;
    --s.input_count;
    return *s.input_pos++;
}
// The decoders' refill: the whole previous chunk is used; points `next` and
// `avail` at the next one and returns 1, or 0 at the end of the input.
inline int next_chunk(EngineState& s, const unsigned char*& next, size_t& avail) {
    s.input_pos += s.input_count;
    s.input_count = 0;
    if (refill_chunk(s) < 0) return 0;
    next = s.input_pos;
    avail = static_cast<size_t>(s.input_count);
    return 1;
}
int seek_archive(EngineState& s, int64_t archiveOffset);
int load_block(EngineState& s, int64_t fileOffset);  // 0, or 51 when nothing could be read there
void limit_input(EngineState& s);
void restore_input(EngineState& s);
int flush_output(EngineState& s, const unsigned char* block, unsigned length);
int ask_disk_full(EngineState& s);
char* printable_name(const char* name, char* buffer);

// Member loop.
int extract_members(EngineState& s);
// Frees what the run has used (the claimed ranges and the paths opened).
void release_run_sets(EngineState& s);
int check_member(EngineState& s);
int extract_member(EngineState& s);
// -1 (FILE_ABSENT) or FILE_OLDER; sets path_state.
int existing_file_check(EngineState& s, const char* path);
bool open_output(EngineState& s);  // false: the member cannot be written (or the run was cancelled)
int decrypt_setup(EngineState& s);

// Output files.
void close_output(EngineState& s);
unsigned member_file_times(EngineState& s, uint64_t* modified, uint64_t* accessed, uint64_t* created);
unsigned scan_time_fields(const unsigned char* extra, int length, int centralFlag,
                          uint32_t dosTime, uint32_t times[3]);
// The MS-DOS time (local time) as a Unix time, in the zone the system
// described with `zoneAnswer` (a platform::ZoneAnswer) and `zone`.
uint32_t dos_time_to_unix(uint32_t dosTime, int zoneAnswer, const platform::TimeZone& zone);
uint64_t unix_to_filetime(uint32_t unixTime);
uint32_t local_seconds(uint32_t unixTime);
void local_time_fixup(uint32_t unixTime, uint64_t* fileTime);

// Name mapping and directories. The output path is built in steps: the
// destination root once per run, then per member a start, its folders, its
// file name, and the finished path.
// Makes the root from the destination `dest` (a trailing separator is removed
// in place; the folder is made when missing): 0, ENGINE_BAD_ARCHIVE or
// ENGINE_NO_PATH_MEMORY.
int path_root(EngineState& s, char* dest);
// Starts the current member's paths: 0, ENGINE_NO_PATH_MEMORY or RESULT_VOLUME_LABEL.
int path_begin(EngineState& s);
// Adds a folder and makes it when missing: 0, MAP_CANNOT_MAKE or MAP_TOO_LONG.
int path_add_folder(EngineState& s, const char* folder);
// Adds the file name: 0, or 1 when the path was cut at its limit.
int path_add_name(EngineState& s, const char* name);
// Copies the finished path to `out` (MEMBER_NAME_SIZE bytes) and frees the
// member's paths: 0 or MAP_TOO_LONG.
int path_take(EngineState& s, char* out);
void path_release_root(EngineState& s);
// Maps member_name, the current member's listed name, to its output path in
// output_path: MAP_OK, or the results above (a directory entry, a volume
// label, a path that cannot be made).
int map_name(EngineState& s);
int make_directory(const char* path);
int volume_info(EngineState& s, const char* path);
int volume_short_names_for(EngineState& s, const char* path);
void forget_volume_cache(EngineState& s);
// Decodes a stored name in place, once the header's extra field is in
// `extra_field`: `name` holds the first bytes of the `length` stored ones
// (all of them up to FILE_PATH_LIMIT), NUL-terminated, as the header
// with `flags` gives them. A name flagged UTF-8, or replaced by an Info-ZIP
// Unicode path block that names its CRC-32, becomes that UTF-8 name, marked
// with platform::TEXT_UTF8 in front unless it is ASCII throughout; every
// other name, and one whose UTF-8 is not well-formed, follows the code-page
// rule of its host (OEM names become ANSI). Mark bytes a name holds become
// another control byte either way. The listing and the member loop decode alike, so that
// the list holds exactly the names the loop looks up.
void decode_name(EngineState& s, char* name, int length, unsigned flags);
// The UTF-8 check behind it is check_utf8 (engine.h).
// The data of the first block `id` of the current extra field, its length
// in `length`; null when there is none (or the field ends inside it).
const unsigned char* find_extra_block(const EngineState& s, unsigned id, int& length);
// Appends the 8.3 form of `component` at `out` (room for strlen+1 bytes);
// returns the new end.
char* short_component(const char* component, char* out);

}  // namespace engine
