// Win32 folder queries and creation.
#include <windows.h>

#include "folders.h"

namespace platform {

// Any match counts as existing; the search handle is closed at once so none stays open.
bool findFirstFile(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// Fails when the folder exists already or its parent is missing.
bool makeDirectory(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

// Any drive type except DRIVE_NO_ROOT_DIR, even an unknown one, counts as existing.
bool driveExists(const char* root) { return GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR; }

}  // namespace platform
