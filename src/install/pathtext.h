// Paths shortened for display (the progress dialog, the folder browser),
// and a new folder's name joined to its parent's path. Includes the generic text helpers, which every user of it also needs.
#pragma once

#include <stddef.h>
#include <string.h>

#include "base/text.h"

namespace install {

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

// The path of a folder the user named inside `folder` (which ends with a
// backslash): a typed text that holds `folder`'s path (letter case ignored)
// is a full path and replaces it, any other is a name appended to it. False,
// with `folder` unchanged, when the result and a trailing backslash would
// not fit its `size` bytes: a cut path would name another folder.
// Inline: the stub has one caller.
inline bool joinFolderName(char* folder, const char* typed, size_t size) {
    const size_t kept = base::findTextNoCase(typed, folder) ? 0 : strlen(folder);
    // The result, its trailing backslash and the terminator.
    if (kept + strlen(typed) + 2 > size) return false;
    strcpy(folder + kept, typed);
    return true;
}

}  // namespace install
