// Folder queries and creation for the install actions (destination folder,
// created-file log). Win32: folders_win32.cpp; host: folders_posix.cpp.
#pragma once

namespace platform {

// True when a file or folder of that name exists. `path` uses backslashes;
// a trailing "*.*" asks whether the folder before it exists.
bool findFirstFile(const char* path);
// Makes one folder (its parent must exist). Returns true when it was made.
bool makeDirectory(const char* path);
// False when `root` (such as "Q:\") names no drive.
bool driveExists(const char* root);

}  // namespace platform
