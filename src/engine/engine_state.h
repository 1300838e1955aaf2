// The engine's one state record and the operations its parts share. Only the
// engine's own sources and the engine tests include this header; the user
// interface reaches the engine through engine.h and hooks.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "decrypt.h"
#include "engine.h"
#include "platform/files.h"
#include "zip/format.h"

namespace engine {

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
    MAP_TOO_LONG = 4,           // the folder path is longer than 257 characters
};

// Flags of message_sink.
enum SinkFlag : int {
    SINK_ERROR_STREAM = 1,
    SINK_START_LINE = 32,
    SINK_END_LINE = 64,
};
constexpr int SINK_SEVERE = 1;
constexpr int SINK_ERROR = 1025;
constexpr int SINK_ERROR_NEW_LINE = 1057;
constexpr int SINK_QUESTION = 1153;
constexpr int SINK_QUESTION_NEW_LINE = 1185;

// Buffer sizes.
constexpr int INPUT_BLOCK_SIZE = 8192;
constexpr int INPUT_CARRY_SIZE = 4;  // carries up to 3 bytes of the end-record search
constexpr int OUTPUT_BUFFER_SIZE = 65537;
constexpr int WINDOW_SIZE = 32768;
constexpr int PRINTABLE_NAME_OFFSET = 16384;  // printable names go in window's second half
constexpr int MEMBER_NAME_SIZE = 260;         // at most 259 characters and a NUL
constexpr int MEMBER_GROUP_SIZE = 64;
constexpr int ANSWER_BUFFER_SIZE = 10;
constexpr int ANSWER_LINE_LENGTH = 8;
constexpr int END_RECORD_SEARCH = 66000;
constexpr int FOLDER_PATH_LIMIT = 257;  // longest folder part of an output path
constexpr int FILE_PATH_LIMIT = 259;    // longest output path

// The signatures the engine compares, by their place in EngineState::signatures.
enum SignatureIndex : int { SIG_CENTRAL = 0, SIG_LOCAL = 1, SIG_END = 2, SIGNATURE_COUNT = 3 };

// Host numbers above this one are clamped to it.
constexpr int HOST_LAST = 18;

using zip::CentralHeader;
using zip::EndRecord;
using zip::LocalHeader;

struct MemberEntry {
    int32_t local_offset;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    int host;
    int version_made;  // kept per member, so the name rule of pass 2 sees its own
    int file_attributes;
    uint8_t encrypted;
    uint8_t deferred_values;
    uint8_t text;
    uint8_t volume_label;
};

struct EngineState;
using MessageSink = int (*)(EngineState* state, char* text, int length, int flags);
using PasswordQuery = int (*)(EngineState* state, int* retry, char* buffer, int size,
                              const char* archiveName, const char* memberName);

struct EngineState {
    RunOptions options;
    MessageSink message_sink;
    PasswordQuery password_query;
    int sink_at_line_start;

    // Archive directory reader.
    platform::FileHandle archive_handle;
    int64_t archive_size;
    int64_t prefix_offset;
    int64_t end_record_found_at;
    int64_t end_record_expected_at;
    char member_name[MEMBER_NAME_SIZE];
    unsigned char* extra_field;
    int extra_length;
    EndRecord end_record;
    CentralHeader central;
    LocalHeader local;
    unsigned char signatures[SIGNATURE_COUNT][zip::SIGNATURE_SIZE];  // completed per run

    // Member loop.
    MemberEntry members[MEMBER_GROUP_SIZE];
    MemberEntry* current;
    int started;          // members started in this run (position_local_header)
    int64_t saved_correction;

    // Input and output buffering.
    unsigned char* input_buffer;
    unsigned char* input_pos;
    int input_count;
    int input_valid;  // bytes the last read put into the buffer
    int64_t input_block_offset;
    int64_t member_bytes_left;
    int held_back_count;
    unsigned char* held_back_pos;
    int read_error;  // a read error inside member data
    int input_deciphered;  // the buffer holds bytes deciphered in place
    unsigned char* output_buffer;
    uint32_t running_crc;
    platform::FileHandle output_file;
    int output_opened;  // open_output succeeded for the current member
    int disk_full_state;
    char answer_buffer[ANSWER_BUFFER_SIZE];
    unsigned char window[WINDOW_SIZE];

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
    int name_length;
    char volume_cache[4];
    int volume_short_names;
    int volume_local_time;
};

EngineState& state();

// Engine state, entry and callbacks.
EngineState* engine_init();
void engine_release();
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
void send_text(const char* text, int flags);
// Where the engine would send one of its empty diagnostic texts. Nothing the
// user sees depends on them, so they are not sent (this keeps the stub small);
// the call sites stay to show where each one belongs.
inline void empty_diagnostic(int /*flags*/) {}

// Archive directory reader.
int process_archive();
int list_directory_of(EngineState& s, const char* path, const DirectoryListing& listing);
int find_end_record(int64_t searchLength);
int read_central_header();
int read_local_header();
enum FieldMode : int { FIELD_SKIP = 0, FIELD_NAME = 2, FIELD_EXTRA = 3 };
int read_field(int length, int mode);

// Input and output buffering.
int read_bytes(unsigned char* destination, int n);
int refill_chunk();  // makes input_count > 0 (bytes already deciphered) or returns -1
inline int next_byte(EngineState& s) {
    if (s.input_count > 0) {
        --s.input_count;
        return *s.input_pos++;
    }
    if (refill_chunk() < 0) return -1;
    --s.input_count;
    return *s.input_pos++;
}
int seek_archive(int64_t archiveOffset);
int load_block(int64_t fileOffset);  // 0, or 51 when nothing could be read there
void limit_input();
void restore_input();
int flush_output(const unsigned char* block, unsigned length);
int ask_disk_full();
char* printable_name(const char* name, char* buffer);

// Member loop.
int extract_members();
int check_member();
int extract_member();
int existing_file_check(const char* path);
int open_output();
int decrypt_setup();

// Output files.
void close_output();
unsigned member_file_times(uint64_t* modified, uint64_t* accessed, uint64_t* created);
unsigned scan_time_fields(const unsigned char* extra, int length, int centralFlag,
                          uint32_t dosTime, uint32_t times[3]);
uint32_t dos_time_to_unix(uint32_t dosTime);
uint64_t unix_to_filetime(uint32_t unixTime);
uint32_t local_seconds(uint32_t unixTime);
void local_time_fixup(uint32_t unixTime, uint64_t* fileTime);

// Name mapping and directories.
enum BuildStep : int {
    STEP_ROOT = 0,
    STEP_INIT = 1,
    STEP_ADD_FOLDER = 2,
    STEP_ADD_NAME = 3,
    STEP_GET_PATH = 4,
    STEP_END = 5,
};
int build_path(char* text, int step);
int map_name();
int make_directory(const char* path);
int volume_info(const char* path);
int volume_short_names_for(const char* path);
int volume_local_time_for(const char* path);
void forget_volume_cache();
// Appends the 8.3 form of `component` at `out` (room for strlen+1 bytes);
// returns the new end.
char* short_component(const char* component, char* out);

}  // namespace engine
