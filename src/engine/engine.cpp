// Engine state, entry and callbacks: the one state record, the run entry, the
// message sink and the default password query, and the values shared with
// the user interface.
#include "engine.h"

#include <stdlib.h>
#include <string.h>

#include "crc32.h"
#include "engine_state.h"
#include "hooks.h"
#include "inflate.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace engine {

// The Windows toolchain stores zero-filled globals in the image when each
// gets its own data section; placed in .bss they cost the stub nothing.
#if defined(_WIN32) && defined(__GNUC__)
#define ZERO_FILLED __attribute__((section(".bss")))
#else
#define ZERO_FILLED
#endif

ZERO_FILLED Hooks hooks;
ZERO_FILLED ListHandle selectionList;
ZERO_FILLED char destinationDir[DESTINATION_DIR_SIZE];
ZERO_FILLED char passwordBuffer[PASSWORD_BUFFER_SIZE];
ZERO_FILLED volatile int extractCancelled;
ZERO_FILLED uint64_t extractedByteCount;
ZERO_FILLED uint64_t totalUncompressedSize;

namespace {

// The state record lives on the heap: a zero-filled static record of this
// size would be stored in the stub's image by the Windows toolchain.
ZERO_FILLED EngineState* g_state;

// The three signatures, completed from their lowered forms at every run (see
// zip/format.h: the stub's image must never hold a complete one).
void complete_signatures(EngineState& s) {
    zip::loadSignature(s.signatures[SIG_CENTRAL], zip::CENTRAL_SIGNATURE_LOWERED);
    zip::loadSignature(s.signatures[SIG_LOCAL], zip::LOCAL_SIGNATURE_LOWERED);
    zip::loadSignature(s.signatures[SIG_END], zip::END_SIGNATURE_LOWERED);
}

}  // namespace

EngineState* engine_init() {
    if (!g_state) g_state = static_cast<EngineState*>(malloc(sizeof(EngineState)));
    if (!g_state) return nullptr;
    EngineState& s = *g_state;
    memset(&s, 0, sizeof s);
    s.current = &s.members[0];
    s.sink_at_line_start = 1;
    s.message_sink = default_message_sink;
    s.password_query = default_password_query;
    s.archive_handle = platform::NO_FILE;
    s.output_file = platform::NO_FILE;
    return &s;
}

void forget_volume_cache(EngineState& s) { s.volume_cache[0] = '\0'; }

EngineState* process_state() {
    if (!g_state) engine_init();
    return g_state;
}

int engine_begin() { return engine_init() ? 1 : 0; }

void send_text(EngineState& s, const char* text, int flags) {
    if (!DIAGNOSTICS_WRITTEN) return;
    if (!s.message_sink) return;
    // Texts are formatted into the start of the window; one byte is kept for
    // the newline the sink may append.
    char* buffer = reinterpret_cast<char*>(s.window);
    size_t n = strlen(text);
    if (n > PRINTABLE_NAME_OFFSET - 2) n = PRINTABLE_NAME_OFFSET - 2;
    if (text != buffer) memmove(buffer, text, n);
    buffer[n] = '\0';
    s.message_sink(&s, buffer, static_cast<int>(n), flags);
}

int default_message_sink(EngineState* s, char* text, int length, int flags) {
    if (!DIAGNOSTICS_WRITTEN) return 0;
    int stream = (flags & SINK_ERROR_STREAM) ? 1 : 0;
    if (flags & SINK_END_LINE) {
        if ((length == 0 && !s->sink_at_line_start) || (length > 0 && text[length - 1] != '\n')) {
            text[length++] = '\n';
            text[length] = '\0';
        }
    }
    if ((flags & SINK_START_LINE) && !s->sink_at_line_start) {
        platform::writeStandardStream(stream, "\n", 1);
        s->sink_at_line_start = 1;
    }
    if (length == 0) return 0;
    long put = platform::writeStandardStream(stream, text, length);
    s->sink_at_line_start = text[length - 1] == '\n';
    return put < length ? 1 : 0;
}

// The buffer's last byte is never written: it stays the terminator.
void set_first_password(const char* password) {
    // Cut to the buffer, always terminated (no strncpy import for this one use).
    size_t length = strlen(password);
    if (length >= sizeof passwordBuffer) length = sizeof passwordBuffer - 1;
    memcpy(passwordBuffer, password, length);
    passwordBuffer[length] = '\0';
}

int default_password_query(EngineState*, int* retry, char* buffer, int size, const char*,
                           const char* memberName) {
    if (size <= 0) return 1;
    int limit = size - 1 < PASSWORD_MAX_LENGTH ? size - 1 : PASSWORD_MAX_LENGTH;
    if (*retry == 0) {
        *retry = 3;
        int n = 0;
        while (n < limit && passwordBuffer[n]) {
            buffer[n] = passwordBuffer[n];
            ++n;
        }
        buffer[n] = '\0';
        return 0;
    }
    --*retry;
    if (hooks.askPassword) {
        buffer[0] = '\0';
        hooks.askPassword(hooks.context, buffer, memberName);
        buffer[limit] = '\0';  // whatever the hook wrote, the text ends in the buffer
    } else {
        // Nobody to ask: the member is skipped as if the user had said so.
        buffer[0] = static_cast<char>(PASSWORD_SKIP_MARK);
        buffer[1] = '\0';
    }
    unsigned char first = static_cast<unsigned char>(buffer[0]);
    if (first == PASSWORD_SKIP_MARK) *retry = 0;
    return first == PASSWORD_CANCEL_MARK ? QUERY_CANCELLED : QUERY_TEST;
}

void engine_release(EngineState& s) {
    release_fixed_tables();
    release_run_sets(s);
    path_release_root(s);
    if (s.crc_table) {
        crc_table_release();
        s.crc_table = nullptr;
    }
    free(s.member_password);
    s.member_password = nullptr;
    free(s.extra_field);
    s.extra_field = nullptr;
    s.extra_length = 0;
    free(s.output_path);
    s.output_path = nullptr;
    free(s.input_buffer);
    s.input_buffer = nullptr;
}

namespace {

// The input buffer with its carry area, and the signatures the reader compares.
bool prepare_input(EngineState& s) {
    s.input_buffer = static_cast<unsigned char*>(calloc(1, INPUT_BLOCK_SIZE + INPUT_CARRY_SIZE));
    s.input_pos = s.input_buffer;
    s.input_count = 0;
    s.input_valid = 0;
    complete_signatures(s);
    return s.input_buffer != nullptr;
}

// What a listing leaves behind: the input buffer and the last member's extra
// field, read for its name.
void release_input(EngineState& s) {
    free(s.input_buffer);
    s.input_buffer = nullptr;
    free(s.extra_field);
    s.extra_field = nullptr;
    s.extra_length = 0;
}

}  // namespace

int list_directory(const char* path, int64_t base, const DirectoryListing& listing) {
    EngineState* state = process_state();
    if (!state) return ENGINE_NO_MEMORY;
    EngineState& s = *state;
    int r = prepare_input(s) ? list_directory_of(s, path, base, listing) : int(ENGINE_NO_MEMORY);
    release_input(s);
    return r;
}

int list_directory_as_run(const char* path, const DirectoryListing& listing, DirectoryPlace& place) {
    place = DirectoryPlace{};
    EngineState* state = process_state();
    if (!state) return ENGINE_NO_MEMORY;
    EngineState& s = *state;
    int r = prepare_input(s) ? list_found_directory_of(s, path, listing, place) : int(ENGINE_NO_MEMORY);
    release_input(s);
    return r;
}

namespace {

// The run with its options set: the run buffers, the time zone, the archive.
int run(EngineState& s) {
    s.output_path = static_cast<char*>(malloc(MEMBER_NAME_SIZE));
    if (!prepare_input(s) || !s.output_path) {
        engine_release(s);
        return ENGINE_NO_MEMORY;
    }
    // The time zone for the run's MS-DOS times, asked once: the system's
    // answer does not change between members, and asking costs system calls.
    platform::refreshTimeZone();
    s.zone_answer = platform::timeZone(&s.zone);

    int r = process_archive(s);
    int result = ENGINE_OK;
    if (r != ENGINE_OK) result = r == RESULT_ARCHIVE_IS_FOLDER ? ENGINE_NO_ARCHIVE : r;
    engine_release(s);
    return result;
}

}  // namespace

int engine_run(const RunRequest& request) {
    EngineState* state = process_state();
    if (!state) return ENGINE_NO_MEMORY;
    EngineState& s = *state;
    RunOptions& o = s.options;
    o.dest_folder = request.destination;
    o.archive_path = request.archive;
    o.extract_all = request.all_members;
    if (request.overwrite == OVERWRITE_ALL) ++o.overwrite_always;
    if (request.overwrite == OVERWRITE_SKIP) o.overwrite_never = 1;
    const int result = run(s);
    // The request's texts are the caller's: nothing keeps them past the run.
    o.dest_folder = nullptr;
    o.archive_path = nullptr;
    return result;
}

}  // namespace engine
