// Making the destination folder and its missing parents, recording each
// folder made in the created-file log.
#pragma once

#include <stddef.h>

namespace install {

// Size of the buffers that hold a parent folder.
constexpr size_t PARENT_PATH_SIZE = 256;

// True when a file or folder of that path exists. A path ending with a
// backslash is tested as a folder; '/' in `path` is rewritten as '\' in
// place when it has no trailing backslash.
bool pathExists(char* path);

// The part of `path` before its last '\', '/' or ':' found after the first
// character, into `out` (PARENT_PATH_SIZE bytes). False when there is none.
bool parentFolderOf(const char* path, char* out);

// Makes the folder `path` and its missing parents; removes one trailing
// backslash from `path` first. Each folder it tries to make is appended to
// the created-file log before it is made, parents before children.
void makeFolderPath(char* path);

}  // namespace install
