// Win32 system folders and fresh folders.
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include "system_folders.h"

namespace platform {

namespace {

// The shell's folder ids of FOLDER_FONTS .. FOLDER_DOCUMENTS, in that order.
constexpr unsigned char SHELL_FOLDER_IDS[] = {CSIDL_FONTS, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL};
static_assert(sizeof SHELL_FOLDER_IDS == SYSTEM_FOLDER_COUNT - FOLDER_FONTS,
              "one shell id per special folder");

// The shell's path of a special folder into `path` (MAX_PATH bytes); its length, 0 on failure.
DWORD shellFolder(SystemFolder which, char* path) {
    LPITEMIDLIST list;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, SHELL_FOLDER_IDS[which - FOLDER_FONTS], &list)))
        return 0;
    DWORD n = SHGetPathFromIDListA(list, path) ? static_cast<DWORD>(strlen(path)) : 0;
    CoTaskMemFree(list);
    return n;
}

}  // namespace

bool systemFolder(SystemFolder which, char* buffer, size_t size) {
    char path[MAX_PATH];
    DWORD n;
    if (which == FOLDER_TEMP)
        n = GetTempPathA(MAX_PATH, path);
    else if (which == FOLDER_WINDOWS)
        n = GetWindowsDirectoryA(path, MAX_PATH);
    else if (which == FOLDER_SYSTEM)
        n = GetSystemDirectoryA(path, MAX_PATH);
    else
        n = shellFolder(which, path);
    // Each call reports the size it would need when the folder does not fit.
    if (n >= size || n >= MAX_PATH) n = 0;
    memcpy(buffer, path, n);
    buffer[n] = '\0';
    return n != 0;
}

NewFolder makeNewFolder(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return NEW_FOLDER_MADE;
    return GetLastError() == ERROR_ALREADY_EXISTS ? NEW_FOLDER_NAME_TAKEN : NEW_FOLDER_FAILED;
}

unsigned freshNameSeed() { return GetTickCount(); }

}  // namespace platform
