// Name mapping and directories: turns a member's name into an output path
// below the destination, cleaning each component, shortening components to
// 8.3 on volumes that keep only short names, and making the folders on the
// way (each recorded in the created-file log first).
//
// Safety: a name never leaves the destination. A backslash separates
// components like a slash; components made only of dots and blanks ("." and
// ".." among them, which Windows would also resolve) are dropped, as are
// empty components (so leading slashes go) and a leading drive prefix "X:"
// in front of a separator; any other colon is cleaned to '_'.
//
// Nothing names a device: Windows opens CON, PRN, AUX, NUL, COM1..COM9 and
// LPT1..LPT9 as devices in any folder, whatever follows the first dot, and
// drops trailing dots and blanks from a component, so that "a." would be
// written as "a". Every component (folders too) is therefore made safe
// (safe_component): trailing dots and blanks each become '_', and a device
// base name gets a '_' behind it ("con.txt" -> "con_.txt").
#include <stdlib.h>
#include <string.h>

#include "crc32.h"
#include "engine_state.h"
#include "hooks.h"
#include "platform/files.h"

namespace engine {
namespace {

// Characters Windows file names cannot hold, each stored as '_'.
constexpr char FORBIDDEN_IN_NAMES[] = ":<>?\"*|";
// Characters an 8.3 name cannot hold, each stored as '_'.
constexpr char FORBIDDEN_IN_SHORT_NAMES[] = "[]+,;=";
constexpr int COMPONENT_SIZE = 260;
// Device base names (lower case, 3 letters each): the first four are devices
// on their own, the last two only with one digit 1..9 behind them.
constexpr char DEVICE_NAMES[] = "conprnauxnulcomlpt";
constexpr int DEVICE_NAME_LENGTH = 3;
constexpr int DEVICES_ALONE = 4;
static_assert(sizeof DEVICE_NAMES - 1 == 6 * DEVICE_NAME_LENGTH, "six device base names");

// A UTF-8 name, its mark and a NUL fit the 260-byte name buffer. The limit
// is in bytes, where Windows counts UTF-16 units (never more): stricter
// than the file system, never looser.
constexpr int UTF8_NAME_LIMIT = FILE_PATH_LIMIT - 1;
static_assert(UTF8_NAME_LIMIT + 2 <= MEMBER_NAME_SIZE, "mark, name and NUL fit the name buffer");
constexpr char MARK_STAND_IN = '\x1F';
static_assert(!platform::isTextMark(MARK_STAND_IN), "the stand-in is no mark");
// The smallest code point each sequence length may encode (longer forms of
// smaller ones are refused), by the count of continuation bytes 0..3.
constexpr uint32_t SMALLEST_CODE[4] = {0, 0x80, 0x800, 0x10000};
// U+D800..U+DFFF (UTF-16 surrogates, no characters) share their top bits.
constexpr int SURROGATE_SHIFT = 11;
constexpr uint32_t SURROGATE_BLOCK = 0xD800 >> SURROGATE_SHIFT;
static_assert((0xDFFF >> SURROGATE_SHIFT) == SURROGATE_BLOCK, "one block of surrogates");
constexpr uint32_t LAST_CODE = 0x10FFFF;

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_separator(char c) { return c == '/' || c == '\\'; }

void free_paths(EngineState& s) {
    free(s.long_path);
    free(s.short_path);
    s.long_path = s.short_path = s.long_end = s.short_end = nullptr;
    s.path_capacity = 0;
}

// Room left in a path buffer whose end is `end`.
size_t room(EngineState& s, const char* base, const char* end) {
    return s.path_capacity - static_cast<size_t>(end - base) - 1;
}

// Appends `text` to a path, bounded by the buffer; returns false when cut.
bool append(EngineState& s, char* base, char*& end, const char* text) {
    size_t n = strlen(text);
    size_t r = room(s, base, end);
    bool whole = n <= r;
    if (!whole) n = r;
    memcpy(end, text, n);
    end += n;
    *end = '\0';
    return whole;
}

// True when the first `n` characters of `c` are a device name.
bool is_device_name(const char* c, int n) {
    const bool numbered = n == DEVICE_NAME_LENGTH + 1;
    if (numbered ? (c[3] < '1' || c[3] > '9') : n != DEVICE_NAME_LENGTH) return false;
    for (const char* d = DEVICE_NAMES + (numbered ? DEVICES_ALONE * DEVICE_NAME_LENGTH : 0);
         d < DEVICE_NAMES + (numbered ? sizeof DEVICE_NAMES - 1 : DEVICES_ALONE * DEVICE_NAME_LENGTH);
         d += DEVICE_NAME_LENGTH)
        if ((c[0] | 0x20) == d[0] && (c[1] | 0x20) == d[1] && (c[2] | 0x20) == d[2]) return true;
    return false;
}

}  // namespace

// The data of the first block `id` of the current extra field, its length
// in `length`; null when there is none (or the field ends inside it).
const unsigned char* find_extra_block(const EngineState& s, unsigned id, int& length) {
    const unsigned char* b = s.extra_field;
    for (int n = s.extra_field ? s.extra_length : 0; n >= zip::EXTRA_BLOCK_HEADER;) {
        length = static_cast<int>(zip::le16(b + 2));
        if (length > n - zip::EXTRA_BLOCK_HEADER) break;
        if (zip::le16(b) == id) return b + zip::EXTRA_BLOCK_HEADER;
        b += zip::EXTRA_BLOCK_HEADER + length;
        n -= zip::EXTRA_BLOCK_HEADER + length;
    }
    return nullptr;
}

int check_utf8(const unsigned char* p, int n) {
    int kind = UTF8_ASCII;
    for (const unsigned char* const end = p + n; p < end;) {
        uint32_t code = *p++;
        if (code < 0x80) continue;
        kind = UTF8_WIDE;
        // Continuation bytes the lead byte announces (C0, C1: overlong).
        const int more = (code >= 0xC2) + (code >= 0xE0) + (code >= 0xF0);
        if (more == 0 || code > 0xF4 || end - p < more) return UTF8_INVALID;
        code &= 0x3Fu >> more;
        for (int k = more; k > 0; --k) {
            if ((*p & 0xC0) != 0x80) return UTF8_INVALID;
            code = code << 6 | (*p++ & 0x3Fu);
        }
        if (code < SMALLEST_CODE[more] || (code >> SURROGATE_SHIFT) == SURROGATE_BLOCK ||
            code > LAST_CODE)
            return UTF8_INVALID;
    }
    return kind;
}

void decode_name(EngineState& s, char* name, int length, unsigned flags) {
    const unsigned char* const stored = reinterpret_cast<const unsigned char*>(name);
    // The UTF-8 a header claims for its name. Only a name held whole can
    // have its CRC-32 compared, or be checked.
    const unsigned char* utf8 = nullptr;
    int n = 0;
    if (length <= FILE_PATH_LIMIT) {
        const unsigned char* block = find_extra_block(s, zip::EXTRA_UNICODE_PATH, n);
        if (block && n > zip::UNICODE_PATH_NAME && block[0] == zip::UNICODE_PATH_VERSION &&
            zip::le32(block + 1) == crc32_update(0, stored, static_cast<size_t>(length))) {
            utf8 = block + zip::UNICODE_PATH_NAME;
            n -= zip::UNICODE_PATH_NAME;
        } else if (flags & zip::FLAG_UTF8_NAME) {
            utf8 = stored;
            n = length;
        }
    }
    const int kind = utf8 && n <= UTF8_NAME_LIMIT ? check_utf8(utf8, n) : int(UTF8_INVALID);
    const int marked = kind == UTF8_WIDE ? 1 : 0;
    if (kind != UTF8_INVALID) {
        memmove(name + marked, utf8, static_cast<size_t>(n));
        name[marked + n] = '\0';
    } else {
        const MemberEntry& m = *s.current;
        if (m.host == zip::HOST_MSDOS || m.host == zip::HOST_HPFS ||
            (m.host == zip::HOST_NTFS && m.version_made == zip::VERSION_NTFS_OEM_NAMES))
            platform::oemToAnsi(name);
    }
    // A stored byte that is a mark would be read as one: it becomes another
    // control byte, which paths drop as they drop it, and which keeps
    // two names that differ in it apart.
    for (char* p = name + marked; *p; ++p)
        if (platform::isTextMark(static_cast<unsigned char>(*p))) *p = MARK_STAND_IN;
    if (marked) name[0] = platform::TEXT_UTF8;
}

int safe_component(char* c, int n) {
    for (int i = n; i > 0 && (c[i - 1] == '.' || c[i - 1] == ' '); --i) c[i - 1] = '_';
    // The base name ends at the first dot; blanks in front of it do not count.
    int base = 0;
    while (base < n && c[base] != '.') ++base;
    while (base > 0 && c[base - 1] == ' ') --base;
    if (!is_device_name(c, base)) return n;
    memmove(c + base + 1, c + base, static_cast<size_t>(n - base + 1));
    c[base] = '_';
    return n + 1;
}

char* short_component(const char* c, char* out) {
    char* const begin = out;
    char* w = out;
    char* lastDot = nullptr;
    bool dotName = false;
    const bool single = !strcmp(c, ".");
    const bool twoDots = !strcmp(c, "..");
    for (const char* p = c; *p; ++p) {
        char ch = *p;
        if (ch != '.') {
            *w++ = strchr(FORBIDDEN_IN_SHORT_NAMES, ch) ? '_' : ch;
            continue;
        }
        if (w == begin) {
            if (single) break;
            if (twoDots) {
                *w++ = '.';
                continue;
            }
            *w++ = '_';
            dotName = true;
        } else if (dotName) {
            dotName = false;
            memmove(begin, begin + 1, static_cast<size_t>(w - begin - 1));
            --w;
        }
        lastDot = w;
        *w++ = '_';
    }
    *w = '\0';
    if (!lastDot) {
        char* u = strrchr(begin, '_');
        if (!u) {
            if (w - begin > 8) w = begin + 8;
        } else {
            long before = u - begin, after = w - u - 1;
            if ((before < 8 ? before : 8) + (after < 3 ? after : 3) > 8)
                lastDot = u;
            else if (w - begin > 8)
                w = begin + 8;
        }
    }
    if (lastDot) {
        *lastDot = '.';
        long after = w - lastDot - 1;
        if (lastDot - begin > 8) {
            long keep = after < 3 ? after : 3;
            memmove(begin + 8, lastDot, static_cast<size_t>(keep + 1));
            lastDot = begin + 8;
            w = begin + 8 + 1 + keep;
        } else if (after > 3) {
            w = lastDot + 4;
        }
        if (lastDot > begin && lastDot[-1] == ' ') lastDot[-1] = '_';
    }
    *w = '\0';
    return w;
}

int volume_info(EngineState& s, const char* p) {
    if (((p[0] == '/' && p[1] == '/') || (p[0] == '\\' && p[1] == '\\')) && p[2] != '\0' &&
        !is_separator(p[2]))
        return 0;
    char root[3];
    if (!platform::volumeRoot(p, root)) return 0;
    if (s.volume_cache[0] && s.volume_cache[0] == root[0] && s.volume_cache[1] == root[1]) return 1;
    s.volume_cache[0] = root[0];
    s.volume_cache[1] = root[1];
    s.volume_cache[2] = '/';
    s.volume_cache[3] = '\0';
    platform::VolumeFacts facts;
    if (!platform::volumeFacts(root, &facts)) {
        s.volume_cache[0] = '\0';
        return 0;
    }
    s.volume_short_names = facts.shortNamesOnly;
    s.volume_local_time = facts.localTimes;
    return 1;
}

int volume_short_names_for(EngineState& s, const char* path) {
    return volume_info(s, path) ? s.volume_short_names : 0;
}


int make_directory(const char* path) {
    if (hooks.logCreated) hooks.logCreated(hooks.context, path, CREATED_FOLDER);
    return platform::makeFolder(path);
}

int path_root(EngineState& s, char* t) {
    s.root_length = 0;
    if (!t) return 0;
    int length = static_cast<int>(strlen(t));
    if (length == 0) return 0;
    const bool drive = is_letter(t[0]) && t[1] == ':';
    bool hadSeparator = false;
    if (is_separator(t[length - 1])) {
        t[--length] = '\0';
        hadSeparator = true;
    }
    bool dot = false;
    if (drive && length == 2) {
        dot = !hadSeparator;
    } else if (length > 0) {
        platform::FileStatus st;
        if (platform::fileStatus(t, &st) != 0 || !st.folder) {
            if (make_directory(t) != 0) return ENGINE_BAD_ARCHIVE;
        }
    }
    char* root = static_cast<char*>(malloc(static_cast<size_t>(length) + (dot ? 3 : 2)));
    if (!root) return ENGINE_NO_PATH_MEMORY;
    memcpy(root, t, static_cast<size_t>(length));
    if (dot) root[length++] = '.';
    root[length++] = '/';
    root[length] = '\0';
    free(s.root_path);
    s.root_path = root;
    s.root_length = length;
    return 0;
}

int path_begin(EngineState& s) {
    // Cleaning makes a name longer only by the '_' behind a device name,
    // one per component of at least three characters and a separator, so
    // half the name's length more bounds both paths; a little more keeps
    // the bounds checks quiet.
    s.path_capacity = static_cast<size_t>(s.name_length) + static_cast<size_t>(s.name_length / 2) +
                      static_cast<size_t>(s.root_length) + 8;
    s.long_path = static_cast<char*>(malloc(s.path_capacity));
    s.short_path = static_cast<char*>(malloc(s.path_capacity));
    if (!s.long_path || !s.short_path) {
        free_paths(s);
        return ENGINE_NO_PATH_MEMORY;
    }
    if (s.current->volume_label) {
        free_paths(s);
        return RESULT_VOLUME_LABEL;
    }
    s.long_path[0] = '\0';
    if (s.root_length > 0) memcpy(s.long_path, s.root_path, static_cast<size_t>(s.root_length) + 1);
    memcpy(s.short_path, s.long_path, static_cast<size_t>(s.root_length) + 1);
    s.long_end = s.long_path + s.root_length;
    s.short_end = s.short_path + s.root_length;
    return 0;
}

int path_add_folder(EngineState& s, const char* t) {
    append(s, s.long_path, s.long_end, t);
    if (!volume_short_names_for(s, s.long_path)) {
        append(s, s.short_path, s.short_end, t);
    } else if (strlen(t) <= room(s, s.short_path, s.short_end)) {
        s.short_end = short_component(t, s.short_end);
    }
    const bool tooLong = s.long_end - s.long_path > FOLDER_PATH_LIMIT;
    // A folder this run already found or made is not asked about again: it
    // lies on the way to the last folder path known (every folder above a
    // folder is one). The engine removes no folder, so the memory holds
    // unless someone else removes one. A folder missing below a remembered
    // one, or a file that cannot be made in one, may mean that: the member
    // loop then forgets and maps the name again, asking about every folder.
    const size_t n = static_cast<size_t>(s.short_end - s.short_path);
    // The short path holds no NUL in its first n bytes, so equal bytes are
    // a whole prefix of the remembered path.
    const bool known = n < sizeof s.known_folders && !memcmp(s.known_folders, s.short_path, n) &&
                       s.known_folders[n] == '/';
    if (!known) {
        platform::FileStatus st;
        int r = 0;
        if (platform::fileStatus(s.short_path, &st) != 0) {
            if (s.folder_remembered) {
                r = MAP_FORGOTTEN;
            } else if (tooLong) {
                r = MAP_TOO_LONG;
            } else if (make_directory(s.short_path) != 0) {
                r = MAP_CANNOT_MAKE;
            } else {
                s.folder_created = 1;
            }
        } else if (!st.folder) {
            r = MAP_CANNOT_MAKE;
        }
        if (r) {
            free_paths(s);
            return r;
        }
    }
    s.folder_remembered = known;
    if (tooLong) {
        free_paths(s);
        return MAP_TOO_LONG;
    }
    append(s, s.long_path, s.long_end, "/");
    append(s, s.short_path, s.short_end, "/");
    if (!known && n + 2 <= sizeof s.known_folders) memcpy(s.known_folders, s.short_path, n + 2);  // with '/' and NUL
    return 0;
}

int path_add_name(EngineState& s, const char* t) {
    int result = 0;
    for (const char* p = t; *p; ++p) {
        if (s.long_end - s.long_path >= FILE_PATH_LIMIT || room(s, s.long_path, s.long_end) == 0) {
            result = 1;
            break;
        }
        *s.long_end++ = *p;
        *s.long_end = '\0';
    }
    // The file's volume, asked about once: its times (member_file_times)
    // are set on the same volume.
    const int known = !s.current->volume_label && volume_info(s, s.long_path);
    s.member_local_time = known && s.volume_local_time;
    if (!known || !s.volume_short_names) {
        append(s, s.short_path, s.short_end, t);
    } else if (strlen(t) <= room(s, s.short_path, s.short_end)) {
        s.short_end = short_component(t, s.short_end);
    }
    return result;
}

int path_take(EngineState& s, char* out) {
    size_t n = static_cast<size_t>(s.short_end - s.short_path);
    // The output path must fit the 260-byte name buffer; a longer one is
    // a path that cannot be made, like a folder path that is too long.
    int result = 0;
    if (n > FILE_PATH_LIMIT) {
        result = MAP_TOO_LONG;
    } else {
        memcpy(out, s.short_path, n + 1);
    }
    free_paths(s);
    return result;
}

void path_release_root(EngineState& s) {
    if (s.root_length > 0) free(s.root_path);
    s.root_path = nullptr;
    s.root_length = 0;
}

int map_name(EngineState& s) {
    s.folder_created = 0;
    s.folder_remembered = 0;
    s.name_length = static_cast<int>(strlen(s.member_name));
    int r = path_begin(s);
    if (r != 0) return r;

    const char* p = s.member_name;
    // The mark of a UTF-8 name goes in front of the name's part of both
    // paths, so that the root keeps its own code page.
    if (*p == platform::TEXT_UTF8) {
        *s.long_end++ = *p;  // room: name_length counts it
        *s.short_end++ = *p++;
        *s.long_end = *s.short_end = '\0';
    }
    // A drive prefix in front of a separator never applies (elsewhere the
    // colon is cleaned like any other, "a:b" becoming "a_b").
    if (is_letter(p[0]) && p[1] == ':' && is_separator(p[2])) p += 2;
    char component[COMPONENT_SIZE + 1];  // room for a device name's '_'
    int n = 0;
    int semicolon = -1;
    bool onlyDots = true;  // only dots and blanks so far: dropped if it stays so
    for (; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (is_separator(static_cast<char>(ch))) {
            component[n] = '\0';
            if (n > 0 && !onlyDots) {
                safe_component(component, n);
                r = path_add_folder(s, component);
                if (r > 1) return r;
            }
            n = 0;
            semicolon = -1;
            onlyDots = true;
            continue;
        }
        if (ch < 32) continue;
        if (n >= COMPONENT_SIZE - 1) continue;  // cannot happen: names hold at most 259 bytes
        char stored = static_cast<char>(ch);
        if (strchr(FORBIDDEN_IN_NAMES, stored)) {
            stored = '_';
            onlyDots = false;
        } else if (ch == ';') {
            semicolon = n;
            onlyDots = false;
        } else if (ch == ' ') {
            if (volume_short_names_for(s, s.long_path)) stored = '_';
        } else if (ch != '.') {
            onlyDots = false;
        }
        component[n++] = stored;
    }
    component[n] = '\0';
    if (semicolon >= 0) {
        bool digits = true;
        for (int i = semicolon + 1; i < n; ++i)
            if (component[i] < '0' || component[i] > '9') digits = false;
        if (digits) component[n = semicolon] = '\0';
    }
    if (onlyDots) component[n = 0] = '\0';
    if (n > 0) safe_component(component, n);

    const size_t length = strlen(s.member_name);
    if (length > 0 && is_separator(s.member_name[length - 1])) {
        r = path_take(s, s.output_path);
        if (r != 0) return r;
        if (s.folder_created) {
            unsigned attributes = static_cast<unsigned>(s.current->file_attributes);
            if (attributes & 0x6F) platform::setFolderAttributes(s.output_path, attributes & 0x7F);
            return RESULT_DIRECTORY_CREATED;
        }
        return MAP_DIRECTORY_EXISTED;
    }
    if (n == 0) {
        free_paths(s);
        return MAP_CANNOT_MAKE;
    }
    path_add_name(s, component);
    return path_take(s, s.output_path);
}

}  // namespace engine
