// The folders a destination can name by token (temporary, Windows, system
// and the shell's special folders) and making a folder under a fresh name.
// Win32: system_folders_win32.cpp; host: system_folders_posix.cpp, an
// in-memory table that the tests fill (system_folders_host.h). The current
// folder is the shell seam's currentFolder().
#pragma once

#include <stddef.h>

namespace platform {

enum SystemFolder : int {
    FOLDER_TEMP,
    FOLDER_WINDOWS,
    FOLDER_SYSTEM,
    // The shell's special folders, from here to the end.
    FOLDER_FONTS,
    FOLDER_DESKTOP,
    FOLDER_DOCUMENTS,
};
constexpr int SYSTEM_FOLDER_COUNT = FOLDER_DOCUMENTS + 1;

// Writes the folder into `buffer` (`size` bytes) and returns true. False,
// with the buffer empty, when the system gives none or it does not fit.
bool systemFolder(SystemFolder which, char* buffer, size_t size);

enum NewFolder : int {
    NEW_FOLDER_MADE,        // the folder was made by this call
    NEW_FOLDER_NAME_TAKEN,  // a file or folder of that name is already there
    NEW_FOLDER_FAILED,      // any other reason (no parent, no right, ...)
};
// Makes the one folder `path` (backslashes); never reuses one that exists.
NewFolder makeNewFolder(const char* path);

// Where the search for a fresh name starts; differs from run to run.
unsigned freshNameSeed();

}  // namespace platform
