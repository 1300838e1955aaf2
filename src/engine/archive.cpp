// Archive directory reader and the input side of the buffering: the end-record
// search from the end of the file, the prefix correction, the central and
// local headers with their variable fields, and every read of the archive
// through the one 8192-byte input buffer.
#include <stdlib.h>
#include <string.h>

#include "crc32.h"
#include "engine_state.h"
#include "hooks.h"
#include "platform/files.h"

namespace engine {
namespace {

constexpr int END_RECORD_SIZE = zip::end_record::SIZE;
constexpr int SIGNATURE_SIZE = zip::SIGNATURE_SIZE;
constexpr int CARRY_BYTES = SIGNATURE_SIZE - 1;
// Little-endian words: the ZIP64 signatures = end-record signature + these.
constexpr uint32_t ZIP64_LOCATOR_FROM_END = 0x01010000;
constexpr uint32_t ZIP64_END_FROM_END = 0x00010000;
static_assert(zip::ZIP64_LOCATOR_SIGNATURE_LOWERED[2] == zip::END_SIGNATURE_LOWERED[2] + 1 &&
                  zip::ZIP64_LOCATOR_SIGNATURE_LOWERED[3] == zip::END_SIGNATURE_LOWERED[3] + 1,
              "the locator's last two signature bytes follow the end record's");
static_assert(zip::ZIP64_END_SIGNATURE_LOWERED[2] == zip::END_SIGNATURE_LOWERED[2] + 1 &&
                  zip::ZIP64_END_SIGNATURE_LOWERED[3] == zip::END_SIGNATURE_LOWERED[3],
              "the ZIP64 end record's third signature byte follows the end record's");
// The fewest bytes a central header takes: no directory of n bytes holds
// more than n / this entries.
constexpr int CENTRAL_HEADER_LEAST = zip::central::SIZE;
static_assert(CARRY_BYTES < INPUT_CARRY_SIZE, "the carry area holds a signature's last bytes");

// Reads `n` bytes of a fixed-size header. A header cut off by the end of the
// file counts as the end of the file: its missing fields are never used.
int read_header(EngineState& s, unsigned char* out, int n) {
    return read_bytes(s, out, n) == n ? 0 : ENGINE_EOF;
}

// Scans the buffer backwards from `from` down to 0 for the end-record
// signature; bytes past the block's end come from the carry area. Returns the
// position or -1.
int scan_end_signature(EngineState& s, int from) {
    const unsigned char* sig = s.signatures[SIG_END];
    const unsigned char* buf = s.input_buffer;
    for (int p = from; p >= 0; --p) {
        if (buf[p] != sig[0]) continue;
        if (buf[p + 1] == sig[1] && buf[p + 2] == sig[2] && buf[p + 3] == sig[3]) return p;
    }
    return -1;
}

}  // namespace

// ---- input buffering ----

int read_bytes(EngineState& s, unsigned char* destination, int n) {
    int remaining = n;
    while (remaining > 0) {
        if (s.input_count <= 0) {
            long got = platform::readFile(s.archive_handle, s.input_buffer, INPUT_BLOCK_SIZE);
            if (got == 0) return n - remaining;
            if (got < 0) return 0;
            s.input_block_offset += INPUT_BLOCK_SIZE;
            s.input_count = static_cast<int>(got);
            s.input_valid = static_cast<int>(got);
            s.input_altered = 0;
            s.input_pos = s.input_buffer;
        }
        int take = remaining < s.input_count ? remaining : s.input_count;
        memcpy(destination, s.input_pos, static_cast<size_t>(take));
        destination += take;
        s.input_pos += take;
        s.input_count -= take;
        remaining -= take;
    }
    return n;
}

int refill_chunk(EngineState& s) {
    if (s.member_bytes_left <= 0 || s.read_error) {
        s.input_count = 0;
        return -1;
    }
    if (s.input_count <= 0) {
        long got = platform::readFile(s.archive_handle, s.input_buffer, INPUT_BLOCK_SIZE);
        if (got <= 0) {
            // A read error inside member data ends the member as damaged
            // input (the member loop reports it); the end of the file simply
            // ends the member's data.
            if (got < 0) s.read_error = 1;
            s.input_count = 0;
            return -1;
        }
        s.input_count = static_cast<int>(got);
        s.input_valid = static_cast<int>(got);
        s.input_altered = 0;
        s.input_block_offset += INPUT_BLOCK_SIZE;
        s.input_pos = s.input_buffer;
        limit_input(s);
        if (s.input_count <= 0) return -1;
    }
    if (s.current->encrypted) {
        s.input_altered = 1;
        cipher_decrypt_in_place(&s.keys, s.input_pos, static_cast<size_t>(s.input_count));
    }
    return 0;
}

void limit_input(EngineState& s) {
    if (s.member_bytes_left < s.input_count) {
        if (s.member_bytes_left < 0) s.member_bytes_left = 0;
        int keep = static_cast<int>(s.member_bytes_left);
        s.held_back_pos = s.input_pos + keep;
        s.held_back_count = s.input_count - keep;
        s.input_count = keep;
    } else {
        s.held_back_count = 0;
    }
    s.member_bytes_left -= s.input_count;
}

void restore_input(EngineState& s) {
    if (s.input_count > 0) s.member_bytes_left += s.input_count;
    if (s.held_back_count > 0) {
        int unread = s.member_bytes_left > 0 ? static_cast<int>(s.member_bytes_left) : 0;
        s.input_count = s.held_back_count + unread;
        s.input_pos = s.held_back_pos - unread;
        s.held_back_count = 0;
    } else if (s.input_count < 0) {
        s.input_count = 0;
    }
}

int load_block(EngineState& s, int64_t request) {
    int inside = static_cast<int>(request % INPUT_BLOCK_SIZE);
    int64_t block = request - inside;
    // A block deciphered in place no longer holds the file's bytes: read it
    // again rather than let another header or member see plain text.
    if (block != s.input_block_offset || s.input_valid <= 0 || s.input_altered) {
        s.input_altered = 0;
        if (platform::seekFile(s.archive_handle, block) != 0) return ENGINE_EOF;
        s.input_block_offset = block;
        long got = platform::readFile(s.archive_handle, s.input_buffer, INPUT_BLOCK_SIZE);
        s.input_valid = got > 0 ? static_cast<int>(got) : 0;
        if (got <= 0) {
            s.input_count = 0;
            s.input_pos = s.input_buffer;
            return ENGINE_EOF;
        }
    }
    // Within a short last block the request may lie behind its data: the
    // count then stays at 0 and the next read finds the end of the file.
    s.input_pos = s.input_buffer + (inside < s.input_valid ? inside : s.input_valid);
    s.input_count = s.input_valid - inside > 0 ? s.input_valid - inside : 0;
    return 0;
}

int seek_archive(EngineState& s, int64_t archiveOffset) {
    int64_t request = archiveOffset + s.prefix_offset;
    if (request < 0) return ENGINE_BAD_ARCHIVE;
    return load_block(s, request);
}

// ---- directory reader ----

int find_end_record(EngineState& s, int64_t searchLength) {
    unsigned char* buf = s.input_buffer;
    unsigned char* carry = buf + INPUT_BLOCK_SIZE;
    memset(carry, 0, INPUT_CARRY_SIZE);
    int found = -1;
    int valid = 0;

    if (s.archive_size <= INPUT_BLOCK_SIZE) {
        int size = static_cast<int>(s.archive_size);
        s.input_block_offset = 0;
        if (platform::seekFile(s.archive_handle, 0) == 0 &&
            platform::readFile(s.archive_handle, buf, size) == size) {
            valid = size;
            found = scan_end_signature(s, size - END_RECORD_SIZE);
        }
    } else {
        int tail = static_cast<int>(s.archive_size % INPUT_BLOCK_SIZE);
        s.input_block_offset = s.archive_size - tail;
        bool readable = true;
        if (tail > 18) {
            if (platform::seekFile(s.archive_handle, s.input_block_offset) != 0 ||
                platform::readFile(s.archive_handle, buf, tail) != tail) {
                readable = false;
            } else {
                valid = tail;
                found = scan_end_signature(s, tail - END_RECORD_SIZE);
                memcpy(carry, buf, CARRY_BYTES);
            }
        }
        int64_t blocks = (searchLength - tail + INPUT_BLOCK_SIZE - 1) / INPUT_BLOCK_SIZE;
        for (int64_t i = 1; readable && found < 0 && i <= blocks; ++i) {
            s.input_block_offset -= INPUT_BLOCK_SIZE;
            if (s.input_block_offset < 0 ||
                platform::seekFile(s.archive_handle, s.input_block_offset) != 0 ||
                platform::readFile(s.archive_handle, buf, INPUT_BLOCK_SIZE) != INPUT_BLOCK_SIZE) {
                valid = 0;
                break;
            }
            valid = INPUT_BLOCK_SIZE;
            found = scan_end_signature(s, INPUT_BLOCK_SIZE - 1);
            if (found < 0) memcpy(carry, buf, CARRY_BYTES);
        }
    }
    s.input_valid = valid;
    if (found < 0) {
        s.input_count = 0;
        // A run names its archive; a listing stays quiet (its caller reports).
        if (DIAGNOSTICS_WRITTEN && s.options.archive_path) {
            const char* path = s.options.archive_path;
            // "[%s]\n" with the archive path.
            char* out = reinterpret_cast<char*>(s.window);
            size_t n = strlen(path);
            if (n > PRINTABLE_NAME_OFFSET - 8) n = PRINTABLE_NAME_OFFSET - 8;
            out[0] = '[';
            memcpy(out + 1, path, n);
            memcpy(out + 1 + n, "]\n", 3);
            send_text(s, out, SINK_ERROR);
        }
        return ENGINE_ERROR;
    }
    s.end_record_found_at = s.input_block_offset + found;
    s.input_pos = buf + found;
    s.input_count = valid - found;
    unsigned char rec[END_RECORD_SIZE];
    if (read_header(s, rec, END_RECORD_SIZE) != 0) return ENGINE_EOF;
    EndRecord& e = s.end_record;
    memcpy(&e, rec + SIGNATURE_SIZE, sizeof e);
    s.directory.entries = e.entries_total;
    s.directory.size = e.central_size;
    s.directory.offset = e.central_offset;
    return 0;
}

int read_central_header(EngineState& s) {
    CentralHeader& c = s.central;
    if (read_header(s, reinterpret_cast<unsigned char*>(&c), sizeof c) != 0) return ENGINE_EOF;
    MemberEntry& m = *s.current;
    m.host = c.host_made < HOST_LAST ? int(c.host_made) : HOST_LAST;
    m.version_made = c.version_made;
    bool dosLike = m.host == zip::HOST_MSDOS || m.host == zip::HOST_ATARI ||
                   m.host == zip::HOST_HPFS || m.host == zip::HOST_NTFS;
    m.volume_label = (c.external_attributes & zip::DOS_VOLUME_LABEL) && dosLike;
    return 0;
}

int read_local_header(EngineState& s) {
    LocalHeader& l = s.local;
    if (read_header(s, reinterpret_cast<unsigned char*>(&l), sizeof l) != 0) return ENGINE_EOF;
    s.local_compressed = l.compressed_size;
    s.local_uncompressed = l.uncompressed_size;
    if (l.flags & zip::FLAG_DATA_DESCRIPTOR) {
        l.crc = s.current->crc;
        s.local_compressed = s.current->compressed_size;
        s.local_uncompressed = s.current->uncompressed_size;
    }
    s.member_bytes_left = static_cast<int64_t>(s.local_compressed);
    return 0;
}

namespace {

// Replaces each of the `count` values, in the header's order, whose 32-bit
// field held ZIP64_VALUE by the next 8-byte value of the ZIP64 block; the
// others stay and take no place in the block. False when a value is wanted
// and the block lacks it.
bool take_zip64_values(const EngineState& s, uint64_t* const values[], int count) {
    int length = 0;
    const unsigned char* block = nullptr;
    int at = 0;
    for (int i = 0; i < count; ++i) {
        if (*values[i] != zip::ZIP64_VALUE) continue;
        if (!ZIP64_BUILT) return false;
        if (!block && !(block = find_extra_block(s, zip::EXTRA_ZIP64, length))) return false;
        if (length - at < zip::ZIP64_EXTRA_VALUE) return false;
        *values[i] = uint64_t(zip::le32(block + at)) | uint64_t(zip::le32(block + at + 4)) << 32;
        at += zip::ZIP64_EXTRA_VALUE;
    }
    return true;
}

}  // namespace

int widen_central_header(EngineState& s) {
    const CentralHeader& c = s.central;
    MemberEntry& m = *s.current;
    uint64_t offset = c.local_offset;
    m.uncompressed_size = c.uncompressed_size;
    m.compressed_size = c.compressed_size;
    if (!ZIP64_BUILT) {
        // Without ZIP64 a header that needs it is refused, as damage.
        m.local_offset = static_cast<int64_t>(offset);
        return zip::centralHeaderNeedsZip64(c) ? ENGINE_BAD_ARCHIVE : 0;
    }
    uint64_t* const values[] = {&m.uncompressed_size, &m.compressed_size, &offset};
    if (!take_zip64_values(s, values, 3)) return ENGINE_BAD_ARCHIVE;
    // No member starts, and no member's data reaches, past the end of the
    // file: a ZIP64 value saying so is damage, and would make no sense as a
    // position. (A 32-bit one is left to the member loop, as it always was.)
    const uint64_t size = static_cast<uint64_t>(s.archive_size);
    if ((c.local_offset == zip::ZIP64_VALUE && offset > size) ||
        (c.compressed_size == zip::ZIP64_VALUE && m.compressed_size > size))
        return ENGINE_BAD_ARCHIVE;
    m.local_offset = static_cast<int64_t>(offset);
    return 0;
}

int widen_local_header(EngineState& s) {
    // Without ZIP64 the local values are taken as they stand, as they always were.
    if (!ZIP64_BUILT || (s.local.flags & zip::FLAG_DATA_DESCRIPTOR)) return 0;  // else the directory's, widened already
    uint64_t* const values[] = {&s.local_uncompressed, &s.local_compressed};
    if (!take_zip64_values(s, values, 2)) return ENGINE_ERROR;
    // The input limit past the end of the file ends where the file does.
    const uint64_t size = static_cast<uint64_t>(s.archive_size);
    s.member_bytes_left = static_cast<int64_t>(s.local_compressed < size ? s.local_compressed : size);
    return 0;
}

namespace {

int skip_bytes(EngineState& s, int64_t n) {
    int64_t here = s.input_block_offset - s.prefix_offset + (s.input_pos - s.input_buffer);
    return seek_archive(s, here + n);
}

}  // namespace

int read_field(EngineState& s, int length, int mode) {
    if (mode == FIELD_EXTRA) {
        // Even an empty field replaces the one before: no header may take
        // another's ZIP64 values or Unicode path.
        free(s.extra_field);
        s.extra_field = nullptr;
        s.extra_length = 0;
    }
    if (length == 0) return 0;
    switch (mode) {
    case FIELD_SKIP:
        return skip_bytes(s, length);
    case FIELD_NAME: {
        int result = 0;
        int excess = 0;
        if (length > FILE_PATH_LIMIT) {
            excess = length - FILE_PATH_LIMIT;
            length = FILE_PATH_LIMIT;
            result = ENGINE_WARNING;
        }
        unsigned char* name = reinterpret_cast<unsigned char*>(s.member_name);
        if (read_bytes(s, name, length) != length) return ENGINE_EOF;
        s.member_name[length] = '\0';  // as stored: decode_name reads it once the extra field is in
        if (excess) {
            if (DIAGNOSTICS_WRITTEN) {
                // "[ %s ]\n" with the printable cut name.
                char* printable = printable_name(s.member_name,
                                                 reinterpret_cast<char*>(s.window) + PRINTABLE_NAME_OFFSET);
                char* out = reinterpret_cast<char*>(s.window);
                size_t n = strlen(printable);
                memcpy(out, "[ ", 2);
                memcpy(out + 2, printable, n);
                memcpy(out + 2 + n, " ]\n", 4);
                send_text(s, out, SINK_ERROR);
            }
            int r = skip_bytes(s, excess);
            if (r) result = r;
        }
        return result;
    }
    case FIELD_EXTRA: {
        s.extra_field = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
        if (!s.extra_field) return skip_bytes(s, length);
        if (read_bytes(s, s.extra_field, length) != length) {
            free(s.extra_field);
            s.extra_field = nullptr;
            return ENGINE_EOF;
        }
        s.extra_length = length;
        return 0;
    }
    default:
        return 0;
    }
}

bool at_central_signature(EngineState& s) {
    unsigned char sig[SIGNATURE_SIZE];
    return read_bytes(s, sig, SIGNATURE_SIZE) == SIGNATURE_SIZE &&
           memcmp(sig, s.signatures[SIG_CENTRAL], SIGNATURE_SIZE) == 0;
}

namespace {

void close_archive(EngineState& s) {
    platform::closeFile(s.archive_handle);
    s.archive_handle = platform::NO_FILE;
}

// Opens the archive file for reading and learns its size: 0 (the file is
// open), ENGINE_NO_ARCHIVE or RESULT_ARCHIVE_IS_FOLDER.
int open_archive(EngineState& s, const char* path) {
    platform::FileStatus st;
    if (!path || platform::fileStatus(path, &st) != 0) return ENGINE_NO_ARCHIVE;
    if (st.folder) return RESULT_ARCHIVE_IS_FOLDER;
    s.archive_handle = platform::openForReading(path);
    if (s.archive_handle != platform::NO_FILE) {
        // The end-record search seeks before it reads: where the size
        // leaves the position does not matter.
        s.archive_size = platform::fileSize(s.archive_handle);
        if (s.archive_size >= 0) return 0;
        close_archive(s);
    }
    return ENGINE_NO_ARCHIVE;
}

// Searches the end record from the end of the file with an empty buffer.
int search_end_record(EngineState& s) {
    s.input_block_offset = 0;
    s.input_pos = s.input_buffer;
    s.input_count = 0;
    s.input_valid = 0;
    s.input_altered = 0;
    int64_t search = s.archive_size < END_RECORD_SEARCH ? s.archive_size : END_RECORD_SEARCH;
    return find_end_record(s, search);
}

// Reads `n` bytes at file position `at` into `out`: true when all came.
bool read_at(EngineState& s, int64_t at, void* out, int n) {
    return at >= 0 && load_block(s, at) == 0 && read_bytes(s, static_cast<unsigned char*>(out), n) == n;
}

// With the end record read: where the archive has ZIP64 records, takes the
// directory's count, size and offset from the ZIP64 end record, and moves
// end_record_found_at to that record, which stands right behind the
// directory as the end record otherwise does.
// Returns 0 or ENGINE_BAD_ARCHIVE.
//
// The locator is looked for only where it must stand, right in front of the
// end record, and the ZIP64 end record only right in front of the locator
// (wherever the archive starts), or where the locator puts it when its
// offsets count from the start of the file. A classic field that is not
// all ones must give the ZIP64 record's value: bytes of a member's name or
// comment that happen to stand there and look like ZIP64 records are then
// not taken for them, and the end record is read as it stands, unless it
// needs ZIP64 records itself (it is then damaged).
int read_directory_end(EngineState& s) {
    const EndRecord& e = s.end_record;
    const bool marked = zip::endRecordNeedsZip64(e);
    const int fallback = marked ? ENGINE_BAD_ARCHIVE : 0;
    uint32_t end;
    memcpy(&end, s.signatures[SIG_END], SIGNATURE_SIZE);
    const int64_t locatorAt = s.end_record_found_at - zip::ZIP64_LOCATOR_SIZE;
    struct {
        uint32_t signature;
        zip::Zip64Locator fields;
    } locator;
    struct {
        uint32_t signature;
        zip::Zip64EndRecord fields;
    } z;
    static_assert(sizeof locator == zip::ZIP64_LOCATOR_SIZE && sizeof z == zip::ZIP64_END_SIZE,
                  "the records as stored");
    if (!read_at(s, locatorAt, &locator, sizeof locator) ||
        locator.signature != end + ZIP64_LOCATOR_FROM_END)
        return fallback;
    if (!ZIP64_BUILT) return ENGINE_BAD_ARCHIVE;
    // Right in front of the locator, wherever the archive starts; else where
    // the locator puts it, counting from the start of the file.
    int64_t at = locatorAt - zip::ZIP64_END_SIZE;
    for (int place = 0;; ++place, at = static_cast<int64_t>(locator.fields.end_offset)) {
        if (read_at(s, at, &z, sizeof z) && z.signature == end + ZIP64_END_FROM_END) break;
        if (place) return fallback;
    }
    const zip::Zip64EndRecord& r = z.fields;
    if ((e.entries_total != zip::ZIP64_COUNT && e.entries_total != r.entries_total) ||
        (e.central_size != zip::ZIP64_VALUE && e.central_size != r.central_size) ||
        (e.central_offset != zip::ZIP64_VALUE && e.central_offset != r.central_offset))
        return fallback;
    // A directory that is larger, or starts later, than the file, or that
    // counts more entries than its size can hold, is damaged.
    // (With the count at most the size, and the size at most the file's,
    // the product cannot overflow for any file a volume holds.)
    const uint64_t size = static_cast<uint64_t>(s.archive_size);
    if (r.central_size > size || r.central_offset > size || r.entries_total > r.central_size ||
        r.entries_total * CENTRAL_HEADER_LEAST > r.central_size)
        return ENGINE_BAD_ARCHIVE;
    memcpy(&s.directory, &r.entries_total, sizeof s.directory);
    s.end_record_found_at = at;
    return 0;
}

// With the end record read: derives the prefix correction and brings the
// input to the first central header. Returns 0 (`level` becomes ENGINE_ERROR
// when a position had to be repaired), RESULT_EMPTY_ARCHIVE, or the failure.
int locate_central_directory(EngineState& s, int& level) {
    level = ENGINE_OK;
    // The end record (or the ZIP64 one) stands right behind the directory.
    const int64_t expected = s.directory.offset + s.directory.size;
    s.prefix_offset = s.end_record_found_at - expected;
    if (s.prefix_offset < 0) {
        level = ENGINE_ERROR;  // bytes are missing in front of the directory
    } else if (s.prefix_offset > 0 && s.directory.offset == 0 && s.directory.size != 0) {
        s.directory.offset = s.prefix_offset;
        s.prefix_offset = 0;
        level = ENGINE_ERROR;
    }
    if (expected == 0 && s.directory.size == 0) return RESULT_EMPTY_ARCHIVE;
    const int64_t central = s.directory.offset;
    int r;
    if ((r = seek_archive(s, central)) != 0) return r;
    if (!at_central_signature(s)) {
        // Offsets that already count from the start of the file.
        s.prefix_offset = 0;
        if ((r = seek_archive(s, central)) != 0) return r;
        if (!at_central_signature(s)) return ENGINE_BAD_ARCHIVE;
        level = ENGINE_ERROR;
    }
    return seek_archive(s, central);
}

// Reads a name of `length` bytes into the window, keeping at most `limit`,
// or the whole of a name the member loop would hold whole, so that both
// decode it alike; then its extra field and comment, and decodes it as the
// member loop does. The name handed over is cut to `limit`.
int read_listed_name(EngineState& s, const CentralHeader& c, int limit) {
    const int length = c.name_length;
    const int held = limit > FILE_PATH_LIMIT ? limit : FILE_PATH_LIMIT;
    const int kept = length < held ? length : held;
    char* name = reinterpret_cast<char*>(s.window);
    if (kept > 0 && read_bytes(s, s.window, kept) != kept) return ENGINE_EOF;
    name[kept] = '\0';
    int r;
    if ((r = read_field(s, length - kept, FIELD_SKIP)) != 0 ||
        (r = read_field(s, c.extra_length, FIELD_EXTRA)) != 0 ||
        (r = read_field(s, c.comment_length, FIELD_SKIP)) != 0)
        return r;
    decode_name(s, name, length, c.flags);
    if (static_cast<int>(strlen(name)) > limit) name[limit] = '\0';
    return 0;
}

// The archive callback of list_directory, with the comment read behind the
// end record when it is wanted; false when the callback stops the listing.
bool hand_over_end_record(EngineState& s, const DirectoryListing& listing) {
    char* comment = nullptr;
    const int length = s.end_record.comment_length;
    if (listing.want_comment && length != 0) {
        comment = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        if (comment) comment[read_bytes(s, reinterpret_cast<unsigned char*>(comment), length)] = '\0';
    }
    const int goOn = listing.archive(listing.context, s.end_record, comment);
    free(comment);
    return goOn != 0;
}

// Hands over the central directory's entries, from the first one on where
// the input stands.
int walk_directory(EngineState& s, const DirectoryListing& listing) {
    int r;
    const int limit = listing.name_limit < LISTED_NAME_LIMIT ? listing.name_limit : LISTED_NAME_LIMIT;
    const zip::CentralHeader& c = s.central;
    for (int64_t i = 0; i < s.directory.entries; ++i) {
        if (!at_central_signature(s)) return ENGINE_BAD_ARCHIVE;
        s.current = &s.members[0];
        if ((r = read_central_header(s)) != 0 || (r = read_listed_name(s, c, limit)) != 0) return r;
        const EntrySizes* sizes = widen_central_header(s) == 0 ? s.current : nullptr;
        if (!listing.member(listing.context, c, sizes, reinterpret_cast<char*>(s.window))) return ENGINE_ERROR;
    }
    return ENGINE_OK;
}

// list_directory with the archive open.
int list_members(EngineState& s, int64_t base, const DirectoryListing& listing) {
    int r = search_end_record(s);
    if (r != 0) return r;
    if (!hand_over_end_record(s, listing)) return ENGINE_ERROR;
    if ((r = read_directory_end(s)) != 0) return r;
    // The caller knows where the archive starts: no correction is derived
    // and nothing is repaired, a directory elsewhere is not listed.
    s.prefix_offset = base;
    if ((r = seek_archive(s, s.directory.offset)) != 0) return r;
    return walk_directory(s, listing);
}

// list_directory_as_run with the archive open.
int list_found_members(EngineState& s, const DirectoryListing& listing, DirectoryPlace& place) {
    int r = search_end_record(s);
    if (r != 0) return r;
    if (!hand_over_end_record(s, listing)) return ENGINE_ERROR;
    const int64_t classicEnd = s.end_record_found_at;
    if ((r = read_directory_end(s)) != 0) {
        place.needs_zip64 = 1;
        return r;
    }
    place.needs_zip64 = s.end_record_found_at != classicEnd;
    int level;
    r = locate_central_directory(s, level);
    place.prefix = s.prefix_offset;
    if (r == RESULT_EMPTY_ARCHIVE) return ENGINE_OK;
    return r != 0 ? r : walk_directory(s, listing);
}

// process_archive with the archive open.
int extract_archive(EngineState& s) {
    if (!s.crc_table) {
        s.crc_table = crc_table_get();
        if (!s.crc_table) return ENGINE_NO_MEMORY;
    }
    int r;
    if (s.options.dest_folder) {
        // The destination root loses a trailing separator in place when it is
        // the user interface's own text.
        char* dest = s.options.dest_folder == destinationDir ? destinationDir : nullptr;
        char copy[DESTINATION_DIR_SIZE];
        if (!dest) {
            size_t i = 0;
            for (; i < sizeof copy - 1 && s.options.dest_folder[i]; ++i) copy[i] = s.options.dest_folder[i];
            copy[i] = '\0';
            dest = copy;
        }
        r = path_root(s, dest);
        if (r > ENGINE_ERROR) return r;
    }
    if ((r = search_end_record(s)) != 0) return r;
    if ((r = read_directory_end(s)) != 0) return r;
    int level;
    r = locate_central_directory(s, level);
    if (r == RESULT_EMPTY_ARCHIVE) return level > ENGINE_WARNING ? level : ENGINE_WARNING;
    if (r != 0) return r;
    r = extract_members(s);
    return r > level ? r : level;
}

}  // namespace

int process_archive(EngineState& s) {
    int r = open_archive(s, s.options.archive_path);
    if (r != 0) return r;
    r = extract_archive(s);
    close_archive(s);
    return r;
}

int list_directory_of(EngineState& s, const char* path, int64_t base, const DirectoryListing& listing) {
    int r = open_archive(s, path);
    if (r != 0) return r;
    r = list_members(s, base, listing);
    close_archive(s);
    return r;
}

int list_found_directory_of(EngineState& s, const char* path, const DirectoryListing& listing,
                            DirectoryPlace& place) {
    int r = open_archive(s, path);
    if (r != 0) return r;
    r = list_found_members(s, listing, place);
    close_archive(s);
    return r;
}

}  // namespace engine
