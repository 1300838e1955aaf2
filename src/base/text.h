// Generic text helpers of every layer (start-up, dialogs, install actions):
// bounded copies, slashes, base names, case-blind search and replace, and
// the "%s" formatter. 8-bit texts, NUL-terminated.
#pragma once

#include <stddef.h>

namespace base {

// Copies `source` into `target` (`size` >= 1 bytes), cut to size - 1
// characters; always terminated.
void copyBounded(char* target, const char* source, size_t size);

// Appends a backslash unless `path` already ends with one or it would not
// fit `size` bytes; an empty path gets one.
void appendBackslash(char* path, size_t size);

// Every '/' of `text` becomes '\' (respectively the reverse), in place.
void toBackslashes(char* text);
void toForwardSlashes(char* text);

// Copies the part of `path` after its last '\', '/' or ':' into `out`
// (`size` bytes, always terminated).
void baseNameOf(const char* path, char* out, size_t size);

// The case mapping of the run-time library's "C" locale, which the stub
// never leaves: ASCII letters only, every other byte as it is. One compare
// instead of a call into msvcrt (and an import less).
inline int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
inline int upperAscii(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// True when `a` and `b` are the same text, letter case ignored.
bool equalsNoCase(const char* a, const char* b);
// True when `text` begins with `prefix`, letter case ignored.
bool startsWithNoCase(const char* text, const char* prefix);

// First occurrence of `pattern` in `text`, letter case ignored, or null.
const char* findTextNoCase(const char* text, const char* pattern);

// Results of replaceAllNoCase other than the needed size.
enum ReplaceResult : int {
    REPLACE_DONE = -1,
    REPLACE_NO_MEMORY = 0,
};

// Replaces every occurrence of `token` (letter case ignored) in `text` by
// `replacement`. With `merge`, an occurrence followed by the replacement's
// last character takes the replacement without it (no doubled separator).
// Returns REPLACE_DONE when the result fits `capacity` bytes and was written,
// the size it would need when it does not fit (text unchanged), or
// REPLACE_NO_MEMORY (text unchanged).
int replaceAllNoCase(char* text, const char* token, const char* replacement, size_t capacity,
                     bool merge);

// Writes `format` into `out` (`size` bytes, always terminated, cut when
// longer) with each "%s" replaced by the next of the `count` values and
// every "%%" by "%"; a "%s" beyond the values and any other '%' are copied
// as they stand. Texts from the author or the language file therefore never
// reach a printf, and the stub needs no printf of its own.
void formatTexts(char* out, size_t size, const char* format, const char* const* values, int count);
// The same with one value.
inline void formatWithText(char* out, size_t size, const char* format, const char* value) {
    formatTexts(out, size, format, &value, 1);
}

}  // namespace base
