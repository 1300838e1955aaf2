// Text and path helpers shared by the dialogs and the install actions.
#pragma once

#include <stddef.h>

namespace install {

// Every '/' of `text` becomes '\' (respectively the reverse), in place.
void toBackslashes(char* text);
void toForwardSlashes(char* text);

// Shortest path that abbreviatePath changes, and the longest it accepts.
constexpr size_t ABBREVIATE_MIN_LENGTH = 5;
constexpr size_t ABBREVIATE_MAX_LENGTH = 260;
// The abbreviated form is built in this many bytes; a result that would
// need more leaves the path as it was.
constexpr size_t ABBREVIATE_BUFFER_SIZE = 260;

// Shortens a backslash path for display, in place: every folder between the
// first one and the last two is cut to its first three characters and
// "...", as in C:\Pro...\Com...\Pro...\Sub\file.txt. `path` must have room
// for ABBREVIATE_BUFFER_SIZE bytes (the result can be longer than the input).
void abbreviatePath(char* path);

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

}  // namespace install
