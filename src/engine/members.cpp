// Member extraction loop and the output side of the buffering: the groups of
// 64 central headers, the candidates and the support check, locating each
// local header, the password procedure, the overwrite rules, the stored copy
// and the Deflate decoder, the CRC-32 check, and the selection-list removal.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crc32.h"
#include "engine_state.h"
#include "hooks.h"
#include "inflate.h"
#include "lzma.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace engine {
namespace {

constexpr int SIGNATURE_SIZE = zip::SIGNATURE_SIZE;
constexpr int VERSION_SUPPORTED = 20;      // 2.0, and 4.5 (ZIP64) where the build reads it
constexpr int VERSION_SUPPORTED_VMS = 42;  // 4.2, after confirmation

inline void raise(int& result, int r) {
    if (r > result) result = r;
}

bool answer_is_yes(const char* answer) { return answer[0] == 'y' || answer[0] == 'Y'; }

// Names a member that was not extracted, and why (or, once, what it met on
// its way), as one line on the error stream where the engine's diagnostics
// are written (zsfx extract); the stub writes none, and its image holds
// neither this code nor the texts. `name` is the member's name as the
// directory lists it (null for the archive). After a cancel every later
// member fails; that is not worth a line each.
inline void note_failure(EngineState& s, const char* name, const char* why) {
    if (!DIAGNOSTICS_WRITTEN || extractCancelled) return;
    char printable[2 * MEMBER_NAME_SIZE];  // printable_name doubles control bytes at most
    char line[sizeof printable + 80];
    if (name) {
        printable_name(name, printable);
        snprintf(line, sizeof line, "%s: %s\n", printable, why);
    } else {
        snprintf(line, sizeof line, "%s\n", why);
    }
    send_text(s, line, SINK_ERROR);
}

// The current member's name as its central header gave it.
inline const char* listed_name(EngineState& s) { return s.central_names[s.current - s.members]; }


// What claim_range found.
enum Claim : int { CLAIM_OK, CLAIM_OVERLAP };

// Claims the file bytes of the current member, from its local header to the
// end of its data (the input stands at its first data byte). CLAIM_OVERLAP
// when they meet bytes an earlier member of this run claimed: entries
// sharing one local header, or one member's data inside another's, are how
// a small archive would make us write without bound. A new claim merges
// with each neighbour within DESCRIPTOR_GAP, so members that follow each
// other in the file are one range, in whatever order the directory lists
// them. The set never holds more ranges than members were started, for
// which extract_members made room.
//
// Positions are 64-bit: ZIP64 members lie, and reach, past 4 GiB.
Claim claim_range(EngineState& s) {
    const uint64_t size = static_cast<uint64_t>(s.archive_size);
    const uint64_t data = static_cast<uint64_t>(s.input_block_offset + (s.input_pos - s.input_buffer));
    uint64_t start = data - zip::local::SIZE - s.local.name_length - s.local.extra_length;
    // Cut at the end of the file (the header and names were read, so data <= size).
    uint64_t end = s.local_compressed < size - data ? data + s.local_compressed : size;
    ByteRange* const r = s.used_ranges;
    // The first range that does not end before the claim and its gap.
    // Unsigned: each gap is taken only where it is not "below zero". (A walk:
    // members that follow each other keep the set at one range or a few,
    // and making room below costs as much as the walk.)
    uint32_t first = 0;
    while (first < s.used_count && r[first].end < start && start - r[first].end > DESCRIPTOR_GAP) ++first;
    // The ranges from there that reach the claim or its gap: without an
    // overlap one on each side at most, which the claim joins into one.
    uint32_t next = first;
    for (; next < s.used_count && !(r[next].start > end && r[next].start - end > DESCRIPTOR_GAP); ++next) {
        if (start < r[next].end && r[next].start < end) return CLAIM_OVERLAP;
        if (r[next].start < start) start = r[next].start;
        if (r[next].end > end) end = r[next].end;
    }
    // The joined ranges make way for the claim (or the ones behind move up
    // one place for a claim that joins none).
    memmove(r + first + 1, r + next, (s.used_count - next) * sizeof *r);
    s.used_count += 1 - (next - first);
    r[first] = {start, end};
    return CLAIM_OK;
}

// The key of an output path for noticing one path made twice in a run: its
// CRC-32 with ASCII letters folded, as Windows file systems compare names.
// Paths are keyed and kept by their part below the root, which every output
// path of the run begins with.
inline unsigned fold(char c) { return c >= 'A' && c <= 'Z' ? c | 0x20u : static_cast<unsigned char>(c); }
uint32_t path_key(EngineState& s, const char* path) {
    uint32_t key = 0;
    for (const char* p = path; *p; ++p) key = crc32_step(s.crc_table, key, fold(*p));
    return key;
}

// How an output path stands to the paths this run opened.
enum PathMet : int {
    PATH_NEW,         // none is it
    PATH_OTHER_CASE,  // one differs from it in letter case alone: one file on Windows
    PATH_SAME,        // one is it: two names that cleaning made one
};

// Looks `path` up among the paths of its key (a chance match of keys is no
// match of paths); `slot` ends at the free slot behind them.
PathMet met_before(const EngineState& s, const char* path, uint32_t key, uint32_t& slot) {
    PathMet met = PATH_NEW;
    for (slot = key;; ++slot) {
        const KnownPath& k = s.path_slots[slot &= s.path_slot_count - 1];
        if (!k.text) return met;
        if (k.key != key) continue;
        if (!strcmp(k.text, path)) return PATH_SAME;
        if (!platform::compareNoCase(k.text, path)) met = PATH_OTHER_CASE;
    }
}

// Remembers an output path the run opened in `slot`, a free one that
// met_before found for it. Without memory for its text, a later member with
// its path goes unreported; nothing else changes.
void remember_path(EngineState& s, const char* path, uint32_t key, uint32_t slot) {
    char* text = static_cast<char*>(malloc(strlen(path) + 1));
    if (text) s.path_slots[slot] = {key, strcpy(text, path)};
}

// What position_local_header decided.
enum Position : int { POSITION_GO_ON, POSITION_SKIP, POSITION_END_LOOP };

// Brings the input behind the current member's local header signature,
// applying the prefix-correction retries. Sets `result` where a step says the
// run's result "becomes" a value.
Position position_local_header(EngineState& s, int& result, int& endResult) {
    const MemberEntry& m = *s.current;
    const bool first = s.started == 1;
    int64_t request = int64_t(m.local_offset) + s.prefix_offset;
    if (request < 0) {
        result = ENGINE_ERROR;
        if (first && s.prefix_offset != 0) {
            s.saved_correction = s.prefix_offset;
            s.prefix_offset = 0;
            request = m.local_offset;
        } else {
            result = ENGINE_BAD_ARCHIVE;
            return POSITION_SKIP;
        }
    }
    if (request < 0) {
        result = ENGINE_BAD_ARCHIVE;
        return POSITION_SKIP;
    }
    if (load_block(s, request) != 0) {
        result = ENGINE_BAD_ARCHIVE;
        return POSITION_SKIP;
    }
    unsigned char sig[SIGNATURE_SIZE];
    if (read_bytes(s, sig, SIGNATURE_SIZE) != SIGNATURE_SIZE) {
        result = ENGINE_BAD_ARCHIVE;
        return POSITION_SKIP;
    }
    if (memcmp(sig, s.signatures[SIG_LOCAL], SIGNATURE_SIZE) == 0) return POSITION_GO_ON;

    result = ENGINE_ERROR;
    if ((first && s.prefix_offset != 0) || (s.prefix_offset == 0 && s.saved_correction != 0)) {
        if (s.prefix_offset != 0) {
            s.saved_correction = s.prefix_offset;
            s.prefix_offset = 0;
        } else {
            s.prefix_offset = s.saved_correction;
        }
        int r = seek_archive(s, m.local_offset);
        if (r != 0) {
            endResult = r;
            return POSITION_END_LOOP;
        }
        if (read_bytes(s, sig, SIGNATURE_SIZE) != SIGNATURE_SIZE) {
            result = ENGINE_BAD_ARCHIVE;
            return POSITION_SKIP;
        }
        if (memcmp(sig, s.signatures[SIG_LOCAL], SIGNATURE_SIZE) != 0) {
            result = ENGINE_BAD_ARCHIVE;
            return POSITION_SKIP;
        }
        return POSITION_GO_ON;
    }
    return POSITION_SKIP;
}

// Removes the current member from the selection list. Its entry is the
// member's listed name, the one pass 1 looked up: the output path may differ
// from it by more than the destination (cleaned characters, a device name
// made safe), so the path cannot name the entry.
void remove_from_selection(EngineState& s) {
    if (!hooks.listFindPrefix || !hooks.listDelete || !selectionList) return;
    int index = hooks.listFindPrefix(selectionList, listed_name(s));
    if (index >= 0) hooks.listDelete(selectionList, index);
}

// Code-page conversions for the password forms.
int to_oem(const char* in, char* out, size_t size) {
    size_t n = strlen(in);
    if (n >= size) n = size - 1;
    memcpy(out, in, n);
    out[n] = '\0';
    platform::ansiToOem(out);
    return 1;
}
int to_ansi(const char* in, char* out, size_t size) {
    size_t n = strlen(in);
    if (n >= size) n = size - 1;
    memcpy(out, in, n);
    out[n] = '\0';
    platform::oemToAnsi(out);
    return 1;
}

int try_forms(EngineState& s, const unsigned char* header, unsigned char check) {
    int r = try_password_forms(&s.keys, header, s.member_password, check, to_oem, to_ansi);
    if (r != PASSWORD_FITS) return r;
    // The member's bytes already waiting in the buffer are deciphered now;
    // every later refill deciphers its own.
    int64_t waiting = s.input_count < s.member_bytes_left ? s.input_count : s.member_bytes_left;
    if (waiting > 0) {
        cipher_decrypt_in_place(&s.keys, s.input_pos, static_cast<size_t>(waiting));
        s.input_altered = 1;
    }
    return PASSWORD_FITS;
}

// ---- the decoder's two stages ----

EngineState& state_of(InflateIo* io) { return *static_cast<EngineState*>(io->context); }

int inflate_refill(InflateIo* io) { return next_chunk(state_of(io), io->in_next, io->in_avail); }

void inflate_flush(InflateIo* io, const unsigned char* data, unsigned length) {
    flush_output(state_of(io), data, length);
}

// With the buffer used up: reads up to `room` bytes of the member's data
// straight into `to`, one read for what would take one per block. The last
// of these reads ends at a block boundary of the file, so the buffer's own
// reads fall where they always fall and it ends up holding the block it
// would have held; meanwhile the file's position stays one block ahead of
// input_block_offset, as after a buffered read, and the buffer's bytes are
// marked as no longer the file's. Returns the count (deciphered), 0 when the
// buffer is to be refilled instead, or -1 at the end of the file or on a read
// error.
long read_past_buffer(EngineState& s, unsigned char* to, long room) {
    const uint32_t behindBoundary =
        (static_cast<uint32_t>(s.input_block_offset) + static_cast<uint32_t>(s.member_bytes_left)) %
        INPUT_BLOCK_SIZE;
    if (s.member_bytes_left - behindBoundary < room) room = static_cast<long>(s.member_bytes_left - behindBoundary);
    if (room <= 0 || s.read_error || s.input_valid != INPUT_BLOCK_SIZE) return 0;
    const long got = platform::readFile(s.archive_handle, to, room);
    if (got <= 0) {
        if (got < 0) s.read_error = 1;
        return -1;
    }
    s.member_bytes_left -= got;
    s.input_block_offset += got;
    s.input_altered = 1;
    if (s.current->encrypted) cipher_decrypt_in_place(&s.keys, to, static_cast<size_t>(got));
    return got;
}

int stored_copy(EngineState& s) {
    unsigned pos = 0;
    for (;;) {
        if (s.input_count <= 0) {
            const long got = read_past_buffer(s, s.window + pos, static_cast<long>(WINDOW_SIZE - pos));
            if (got < 0 || (got == 0 && refill_chunk(s) < 0)) break;
            pos += static_cast<unsigned>(got);
        }
        unsigned take = static_cast<unsigned>(s.input_count);
        if (take > WINDOW_SIZE - pos) take = WINDOW_SIZE - pos;
        memcpy(s.window + pos, s.input_pos, take);
        s.input_pos += take;
        s.input_count -= static_cast<int>(take);
        pos += take;
        if (pos == WINDOW_SIZE) {
            flush_output(s, s.window, pos);
            pos = 0;
            if (s.disk_full_state) break;
        }
    }
    if (pos) flush_output(s, s.window, pos);
    return 0;
}

int deflate_member(EngineState& s) {
    InflateIo io = {};
    io.in_next = s.input_pos;
    io.in_avail = static_cast<size_t>(s.input_count > 0 ? s.input_count : 0);
    io.refill = inflate_refill;
    io.flush = inflate_flush;
    // No message hook: a run's decoder sends no texts (a damaged member is
    // named by the member loop).
    io.context = &s;
    int r = deflate_decode(&io);
    // Bytes fetched ahead but not used go back to the buffer.
    s.input_pos = const_cast<unsigned char*>(io.in_next);
    s.input_count = static_cast<int>(io.in_avail);
    return r;
}

}  // namespace

// ---- output side ----

int flush_output(EngineState& s, const unsigned char* block, unsigned length) {
    if (extractCancelled) return ENGINE_DISK;
    if (length > s.output_left) {
        // Beyond the member's declared size nothing is written: its data is
        // damaged, and its input ends here.
        length = static_cast<unsigned>(s.output_left);
        s.output_overrun = 1;
        s.member_bytes_left = 0;
    }
    s.output_left -= length;
    s.running_crc = crc32_update(s.running_crc, block, length);
    if (length == 0) return 0;
    if (s.disk_full_state) return ENGINE_DISK;
    *counterAt(extractedByteCount) += length;
    if (hooks.reportProgress && hooks.reportProgress(hooks.context, s.output_path)) {
        extractCancelled = 1;
        return RESULT_USER_CANCELLED;
    }
    if (platform::writeFile(s.output_file, block, static_cast<long>(length)) !=
        static_cast<long>(length))
        return ask_disk_full(s);
    return 0;
}

int ask_disk_full(EngineState& s) {
    // The question's (empty) text would carry the printable member name.
    platform::readAnswerLine(s.answer_buffer, ANSWER_LINE_LENGTH + 1);
    s.disk_full_state = s.answer_buffer[0] == 'y' ? 1 : 2;
    return ENGINE_DISK;
}

char* printable_name(const char* name, char* buffer) {
    // Room: the window's second half; each byte may become two.
    constexpr int room = WINDOW_SIZE - PRINTABLE_NAME_OFFSET - 1;
    int w = 0;
    // A UTF-8 name's mark in front is not shown; the name is written as it is.
    const bool utf8 = name[0] == platform::TEXT_UTF8;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name) + utf8; *p && w < room - 1;
         ++p) {
        if (*p < 32) {
            buffer[w++] = '^';
            buffer[w++] = static_cast<char>(*p + 64);
        } else {
            buffer[w++] = static_cast<char>(*p);
        }
    }
    buffer[w] = '\0';
    if (!utf8) platform::ansiToOem(buffer);
    return buffer;
}

int existing_file_check(EngineState& s, const char* path) {
    platform::FileStatus st;
    s.path_state = PATH_FREE;
    if (platform::fileStatus(path, &st) != 0) return FILE_ABSENT;
    s.path_state = st.writable ? PATH_WRITABLE : PATH_READ_ONLY;
    return FILE_OLDER;  // only existence matters to the loop
}

bool open_output(EngineState& s) {
    if (s.output_file != platform::NO_FILE) return true;  // made when its path was found free
    if (extractCancelled) return false;
    if (s.path_state == PATH_UNKNOWN) existing_file_check(s, s.output_path);
    if (s.path_state != PATH_FREE) {
        if (s.path_state == PATH_READ_ONLY) platform::makeWritable(s.output_path);
        if (platform::deleteFile(s.output_path) != 0) return false;
    }
    s.output_file = platform::createForWriting(s.output_path, platform::CREATE_REPLACE);
    return s.output_file != platform::NO_FILE;
}

int decrypt_setup(EngineState& s) {
    MemberEntry& m = *s.current;
    unsigned char header[ENCRYPTION_HEADER_SIZE];
    m.encrypted = 0;  // the header is read raw
    limit_input(s);
    for (int i = 0; i < ENCRYPTION_HEADER_SIZE; ++i) {
        int b = next_byte(s);
        header[i] = static_cast<unsigned char>(b < 0 ? 0xFF : b);
    }
    restore_input(s);
    m.encrypted = 1;
    const unsigned char check =
        encryption_check_byte(m.deferred_values, static_cast<uint16_t>(s.local.dos_time), s.local.crc);

    if (s.new_archive) {
        s.new_archive = 0;
        free(s.member_password);
        s.member_password = nullptr;
    }
    if (s.member_password) {
        // An empty kept password is what a skip or a cancel left: not tried,
        // since a wrong password passes the one-byte check once in 256.
        if (s.member_password[0] && try_forms(s, header, check) == PASSWORD_FITS) return DECRYPT_OK;
        if (s.prompts_off) return DECRYPT_NO_PASSWORD;
    } else {
        s.member_password = static_cast<char*>(calloc(1, PASSWORD_ANSWER_SIZE));
        if (!s.member_password) return ENGINE_NO_MEMORY_PASSWORD;
    }
    int retry = 0;
    do {
        const char* archive = s.options.archive_path ? s.options.archive_path : "";
        int r = s.password_query(&s, &retry, s.member_password, PASSWORD_ANSWER_SIZE, archive,
                                 s.member_name);
        s.member_password[PASSWORD_ANSWER_SIZE - 1] = '\0';
        if (r == QUERY_NO_MEMORY) {
            free(s.member_password);
            s.member_password = nullptr;
            return ENGINE_NO_MEMORY_PASSWORD;
        }
        // A skip or a cancel is an answer, not a password: trying its mark
        // would let a member whose check byte it happens to pass be
        // deciphered with it into garbage, and keeping it would try it first
        // on the next member.
        const unsigned char first = static_cast<unsigned char>(s.member_password[0]);
        if (r != QUERY_TEST || first == PASSWORD_SKIP_MARK) {
            s.member_password[0] = '\0';
            if (r == QUERY_CANCELLED) s.prompts_off = 1;
            return DECRYPT_NO_PASSWORD;
        }
        if (try_forms(s, header, check) == PASSWORD_FITS) return DECRYPT_OK;
    } while (retry > 0);
    return DECRYPT_NO_PASSWORD;
}

int check_member(EngineState& s) {
    const CentralHeader& c = s.central;
    MemberEntry& m = *s.current;
    m.encrypted = (c.flags & zip::FLAG_ENCRYPTED) != 0;
    m.deferred_values = (c.flags & zip::FLAG_DATA_DESCRIPTOR) != 0;
    m.crc = c.crc;
    const bool lzma = LZMA_BUILT && c.method == zip::METHOD_LZMA;
    if (c.host_needed == zip::HOST_VMS) {
        if (c.version_needed > VERSION_SUPPORTED_VMS) return 0;
        if (!s.options.overwrite_always) {
            platform::readAnswerLine(s.answer_buffer, ANSWER_LINE_LENGTH + 1);
            if (!answer_is_yes(s.answer_buffer)) return 0;
        }
    } else if (c.version_needed > (lzma ? LZMA_VERSION_NEEDED : VERSION_SUPPORTED) &&
               !(ZIP64_BUILT && c.version_needed == zip::ZIP64_VERSION_NEEDED)) {
        return 0;
    }
    if (c.method != zip::METHOD_STORED && c.method != zip::METHOD_DEFLATED && !lzma) return 0;
    int low = static_cast<int>(c.external_attributes & 0xFF);
    m.file_attributes = low | ((low & platform::ATTR_DIRECTORY) ? 0 : int(platform::ATTR_ARCHIVE));
    return 1;
}

int extract_member(EngineState& s) {
    s.running_crc = 0;
    s.output_opened = 0;
    // The smaller of the two sizes: the listed one is what the user was
    // shown and the progress counts, the local one what the data claims;
    // output never runs past either.
    const uint64_t listed = s.current->uncompressed_size;
    const uint64_t local = s.local_uncompressed;
    s.output_left = local < listed ? local : listed;
    s.output_overrun = 0;
    if (s.output_file == platform::NO_FILE) {
        note_failure(s, listed_name(s), "the output file cannot be created");
        return ENGINE_DISK;
    }
    s.output_opened = 1;
    limit_input(s);
    int result = 0;
    switch (s.local.method) {
    case zip::METHOD_STORED:
        stored_copy(s);
        break;
    case zip::METHOD_DEFLATED: {
        int r = deflate_member(s);
        if (r != INFLATE_OK) {
            result = r == INFLATE_NO_MEMORY ? ENGINE_NO_MEMORY_DECODER : ENGINE_ERROR;
            note_failure(s, listed_name(s),
                         s.output_overrun ? "its data decodes to more than its declared size"
                         : r == INFLATE_NO_MEMORY ? "out of memory in the decoder"
                                                  : "damaged compressed data");
        }
        break;
    }
    case zip::METHOD_LZMA:
        if constexpr (LZMA_BUILT) {
            result = lzma_member(s);
            if (result == ENGINE_UNSUPPORTED) return result;  // nothing written, no file kept
            break;
        }
        [[fallthrough]];
    default:
        // Possible only when the local method differs from the central one:
        // the empty file just made is not kept.
        restore_input(s);
        platform::closeFile(s.output_file);
        s.output_file = platform::NO_FILE;
        platform::deleteFile(s.output_path);
        note_failure(s, listed_name(s), "its local header names an unsupported method");
        return ENGINE_WARNING;
    }
    close_output(s);
    if (s.read_error) {
        // A read error inside the member's data: reported, not fatal.
        s.read_error = 0;
        if (result < ENGINE_EOF) result = ENGINE_EOF;
        note_failure(s, listed_name(s), "read error in its data");
    }
    if (s.disk_full_state) {
        if (s.disk_full_state > 1) {
            result = ENGINE_DISK;
        } else {
            result = ENGINE_WARNING;
        }
        note_failure(s, listed_name(s), "the output file could not be written");
    }
    if (result > ENGINE_WARNING) {
        restore_input(s);
        return result;
    }
    if (s.running_crc != s.local.crc || s.output_overrun) {
        note_failure(s, listed_name(s),
                     s.output_overrun ? "its data decodes to more than its declared size"
                                      : "CRC-32 mismatch: the file written is damaged");
        result = ENGINE_ERROR;
    }
    restore_input(s);
    return result;
}

namespace {

// What the run has counted so far, all groups together.
struct Tally {
    int result;         // raised by each failure (or, where the loop says so, assigned)
    int unsupported;    // candidates check_member refused
    int bad_passwords;  // started members no password opened
};

// Refuses the current member: the run's result is raised to `level` and the
// member is named with `why` (the stub writes no names, zsfx extract does).
// The caller then goes on with the next member.
void refuse(EngineState& s, Tally& t, int level, const char* why) {
    raise(t.result, level);
    note_failure(s, listed_name(s), why);
}

// Reads the next group of central records, at most MEMBER_GROUP_SIZE of
// them, keeping the candidates (all members, or the selected ones) that
// check_member takes, each with its name as listed and as stored. Returns
// the count kept. A record that cannot be read ends the directory
// (`membersLeft` becomes 0); the members kept so far are still extracted.
int read_member_group(EngineState& s, int64_t& membersLeft, Tally& t) {
    int kept = 0;
    while (membersLeft != 0 && kept < MEMBER_GROUP_SIZE) {
        --membersLeft;
        s.current = &s.members[kept];
        unsigned char sig[SIGNATURE_SIZE];
        const int got = read_bytes(s, sig, SIGNATURE_SIZE);
        int r;
        if (got == 0) {
            r = ENGINE_EOF;
        } else if (got != SIGNATURE_SIZE || memcmp(sig, s.signatures[SIG_CENTRAL], SIGNATURE_SIZE) != 0) {
            r = ENGINE_BAD_ARCHIVE;
        } else {
            r = read_central_header(s);
        }
        if (r != 0) {
            // The result becomes the record's (assigned, not raised).
            t.result = r;
            membersLeft = 0;
            break;
        }
        const int fields[3][2] = {{s.central.name_length, FIELD_NAME},
                                  {s.central.extra_length, FIELD_EXTRA},
                                  {s.central.comment_length, FIELD_SKIP}};
        for (const auto& field : fields) {
            r = read_field(s, field[0], field[1]);
            raise(t.result, r);
            if (r > ENGINE_WARNING) break;
        }
        if (r > ENGINE_WARNING) {
            membersLeft = 0;
            break;
        }
        if ((r = widen_central_header(s)) != 0) {
            raise(t.result, r);
            note_failure(s, s.member_name, "its ZIP64 sizes or offset are missing or past the end of the file");
            continue;
        }
        // As stored (at most FILE_PATH_LIMIT bytes and a NUL), before decoding.
        memcpy(s.central_stored[kept], s.member_name, MEMBER_NAME_SIZE);
        decode_name(s, s.member_name, s.central.name_length, s.central.flags);
        if (!s.options.extract_all) {
            int index = -1;
            if (hooks.listFindPrefix && selectionList) index = hooks.listFindPrefix(selectionList, s.member_name);
            if (index < 0 || !hooks.listIsSelected || !hooks.listIsSelected(selectionList, index)) continue;
        }
        if (!check_member(s)) {
            ++t.unsupported;
            note_failure(s, s.member_name, "unsupported method or version");
            continue;
        }
        s.current->name_length = s.central.name_length;
        strcpy(s.central_names[kept], s.member_name);
        ++kept;
    }
    return kept;
}

// Reads the current member's local header and fields, with the input
// standing behind its signature, and checks them against its central
// record. True when the input stands at its data, with member_name holding
// its listed name; false when the member was refused.
bool read_local_part(EngineState& s, Tally& t) {
    int r = read_local_header(s);
    if (r != 0) {
        // The result becomes the header's (assigned, not raised).
        t.result = r;
        refuse(s, t, 0, "its local header is cut off");
        return false;
    }
    // A local name of length 0 is read as nothing: it must not leave the
    // name of whatever stood in the buffer before.
    s.member_name[0] = '\0';
    r = read_field(s, s.local.name_length, FIELD_NAME);
    raise(t.result, r);
    if (r > ENGINE_WARNING) return refuse(s, t, r, "its local name is unreadable"), false;
    free(s.extra_field);
    s.extra_field = nullptr;
    s.extra_length = 0;
    r = read_field(s, s.local.extra_length, FIELD_EXTRA);
    raise(t.result, r);
    if (r > ENGINE_WARNING) return refuse(s, t, r, "its local extra field is unreadable"), false;
    if ((r = widen_local_header(s)) != 0) return refuse(s, t, r, "its local ZIP64 sizes are missing"), false;
    // What is listed is what is written: the local header must store the
    // name the directory lists, byte for byte. The output path is made from
    // the listed name as the directory describes it (its flags and extra
    // field), as the listing decodes it: a Unicode path block or UTF-8 flag
    // in one header alone changes nothing of what is written.
    const int index = static_cast<int>(s.current - s.members);
    const int stored = s.local.name_length < FILE_PATH_LIMIT ? s.local.name_length : FILE_PATH_LIMIT;
    if (s.local.name_length != s.current->name_length ||
        memcmp(s.member_name, s.central_stored[index], static_cast<size_t>(stored)) != 0)
        return refuse(s, t, ENGINE_ERROR, "its local header gives another name"), false;
    strcpy(s.member_name, listed_name(s));
    return true;
}

// Maps the current member's output path, compares it with the paths this
// run opened, applies the overwrite rules and opens the output file. A file
// that cannot be made in a folder remembered from an earlier member maps
// again with the folders forgotten (the folder may have gone since), once:
// a path mapped again asks about every folder. True when the member is to
// be extracted (its output open, or failing to open, which extract_member
// reports); false when it is skipped.
bool place_output(EngineState& s, Tally& t) {
    for (bool mappedAgain = false;; mappedAgain = true) {
        int r;
        while ((r = map_name(s)) == MAP_FORGOTTEN) s.known_folders[0] = '\0';
        if (r == MAP_TOO_LONG) {
            // Reported like an output file that cannot be created: the
            // destination, not the archive, cannot hold it.
            refuse(s, t, ENGINE_DISK, "its output path is too long");
            return false;
        }
        if (r > ENGINE_WARNING) {
            // A directory entry or a volume label is done here; only a path
            // that cannot be made is a failure.
            if (r != RESULT_DIRECTORY_CREATED && r != RESULT_VOLUME_LABEL && r != MAP_DIRECTORY_EXISTED)
                refuse(s, t, ENGINE_ERROR, "its output path cannot be made");
            return false;
        }
        // Every output path begins with the root; below it they are
        // compared with the paths this run opened (a path mapped again
        // meets what it met before: it is named once).
        const char* const below = s.output_path + s.root_length;
        const uint32_t key = path_key(s, below);
        uint32_t slot;
        const PathMet met = met_before(s, below, key, slot);
        if (met == PATH_SAME) {
            // Two names of this archive that cleaning made one: one of the
            // two files is lost whatever the overwrite rules say.
            raise(t.result, ENGINE_ERROR);
            if (!mappedAgain) note_failure(s, listed_name(s), "another member of this run has its output path");
        } else if (met == PATH_OTHER_CASE && !mappedAgain) {
            // One file on Windows: the second name meets it below like any
            // existing file, under the run's overwrite rules.
            note_failure(s, listed_name(s), "another member's output path but for letter case (one file on Windows)");
        }
        // Where nothing stands, the one call that finds so makes the file.
        if (!extractCancelled) s.output_file = platform::createForWriting(s.output_path, platform::CREATE_FRESH);
        bool present = false;
        if (s.output_file == platform::NO_FILE && existing_file_check(s, s.output_path) != FILE_ABSENT) {
            present = true;
            if (s.options.overwrite_never) return false;
            if (!s.options.overwrite_always) {
                // The user interface runs meanwhile: the path is asked about
                // again before the file is replaced.
                s.path_state = PATH_UNKNOWN;
                if (!(hooks.askOverwrite && hooks.askOverwrite(hooks.context, s.output_path))) return false;
            }
        }
        if (open_output(s) || !s.folder_remembered || present) {
            // Only files this run opened count: a file that was there before
            // (an update install) is no collision, however often it is met.
            if (s.output_file != platform::NO_FILE && met != PATH_SAME) remember_path(s, below, key, slot);
            return true;
        }
        s.known_folders[0] = '\0';
    }
}

// What extracting one member means for the run.
enum Step : int { STEP_NEXT, STEP_END_RUN };

// Extracts the current member, a candidate of its group: finds its local
// header, reads and checks it, claims its bytes, opens it with a password
// when encrypted, places its output and writes it.
Step extract_listed_member(EngineState& s, Tally& t) {
    ++s.started;
    int endResult = 0;
    const Position where = position_local_header(s, t.result, endResult);
    if (where == POSITION_END_LOOP) {
        t.result = endResult;
        return STEP_END_RUN;
    }
    if (where == POSITION_SKIP) {
        note_failure(s, listed_name(s), "its local header is missing or unreadable");
        return STEP_NEXT;
    }
    if (!read_local_part(s, t)) return STEP_NEXT;
    if (claim_range(s) != CLAIM_OK) {
        refuse(s, t, ENGINE_ERROR, "its bytes overlap another member's");
        return STEP_NEXT;
    }
    if (s.current->encrypted) {
        const int r = decrypt_setup(s);
        if (r == DECRYPT_NO_PASSWORD) {
            ++t.bad_passwords;
            note_failure(s, listed_name(s), "no password fitted");
            return STEP_NEXT;
        }
        if (r != 0) {
            refuse(s, t, r, "out of memory for the password");
            return STEP_NEXT;
        }
    }
    if (!place_output(s, t)) return STEP_NEXT;
    s.disk_full_state = 0;
    const int r = extract_member(s);
    if (r != 0) {
        raise(t.result, r);
        if (s.disk_full_state > 1) return STEP_END_RUN;
    }
    if (r == 0 || (extractCancelled && s.output_opened)) {
        // Written (or being written when the run was cancelled): the list no
        // longer offers it, and taking the run back finds it by the path it
        // has on disk.
        remove_from_selection(s);
        if (hooks.logCreated) hooks.logCreated(hooks.context, s.output_path, CREATED_FILE);
    }
    return STEP_NEXT;
}

// The run's result from its counts, once every group is done.
int final_result(const EngineState& s, const Tally& t) {
    if (t.result > ENGINE_WARNING) return t.result;
    if (s.started == 0) return t.unsupported > 0 ? ENGINE_UNSUPPORTED : ENGINE_NOTHING_FOUND;
    if (s.started == t.bad_passwords) return ENGINE_BAD_PASSWORD;
    if (t.unsupported > 0) return ENGINE_UNSUPPORTED;
    if (t.bad_passwords > 0) return ENGINE_WARNING;
    return t.result;
}

}  // namespace

void release_run_sets(EngineState& s) {
    if (!s.used_ranges) return;
    for (uint32_t i = 0; i < s.path_slot_count; ++i) free(s.path_slots[i].text);
    free(s.used_ranges);  // and the table of paths behind the ranges
    s.used_ranges = nullptr;
}

int extract_members(EngineState& s) {
    int64_t membersLeft = s.directory.entries;
    s.new_archive = 1;
    s.started = 0;
    s.saved_correction = 0;
    s.known_folders[0] = '\0';
    Tally t = {};
    // The run's two sets, with room for as many ranges and paths as the
    // directory counts members: no run claims a range or opens a path
    // without starting a member. The table of paths keeps at least half its
    // slots free, so that a search always ends at a free one.
    // Both live in one block, the table behind the ranges.
    // Sized in 64 bits: a ZIP64 count is bounded only by the file's size,
    // and a block this process cannot address is out of memory, never a
    // product that wrapped around.
    uint64_t slots = FIRST_PATH_SLOTS;
    while (slots < 2 * uint64_t(membersLeft)) slots *= 2;
    const uint64_t bytes = uint64_t(membersLeft) * sizeof(ByteRange) + slots * sizeof(KnownPath);
    if (slots > UINT32_MAX || bytes > SIZE_MAX) return ENGINE_NO_MEMORY;
    s.used_ranges = static_cast<ByteRange*>(calloc(1, size_t(bytes)));
    if (!s.used_ranges) return ENGINE_NO_MEMORY;
    s.path_slots = reinterpret_cast<KnownPath*>(s.used_ranges + membersLeft);
    s.path_slot_count = uint32_t(slots);
    s.used_count = 0;

    while (membersLeft != 0) {
        const int kept = read_member_group(s, membersLeft, t);
        // The next group's records continue from here.
        const int64_t directoryAt = s.input_block_offset + (s.input_pos - s.input_buffer);
        for (int i = 0; i < kept; ++i) {
            s.current = &s.members[i];
            if (extract_listed_member(s, t) == STEP_END_RUN) return t.result;
        }
        // Back to the directory. The block is read again unless the buffer
        // still holds it as the file has it; a file that changed under us
        // cannot move the position out of the buffer.
        load_block(s, directoryAt);
    }
    // The directory goes on where its end record stops counting: members
    // that were listed nowhere and not extracted.
    if (at_central_signature(s)) {
        raise(t.result, ENGINE_ERROR);
        note_failure(s, nullptr, "the directory holds more members than its end record counts");
    }
    return final_result(s, t);
}

}  // namespace engine
