// What the main dialog does around an extraction: find an installed
// archiver, start the author's command, take back what a run wrote, and let
// the user browse for the destination.
#include "dialogs.h"

#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "engine/hooks.h"
#include "install/createdlog.h"
#include "install/pathtext.h"
#include "options.h"
#include "resources/resource_ids.h"
#include "textblock.h"

namespace ui {

namespace {

using startup::options;

// Where each known archiver records its program, in the order searched.
struct ArchiverKey {
    const char* name;
    bool currentUser;  // HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE
    const char* key;
    const char* value;  // null: the key's default value
};
constexpr char APP_PATHS[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr ArchiverKey ARCHIVERS[] = {
    {"Veltrano", true, "Software\\Veltrano\\General", "Directory"},
    {"QuickZip", false, "quickzip.exe", nullptr},
    {"ZipCentral", false, "Software\\ZipCentral", "Application Path"},
    {"WinZip", false, "winzip32.exe", nullptr},
    {"WinRAR", false, "winrar.exe", nullptr},
};
constexpr size_t KEY_BUFFER_SIZE = 256;

constexpr size_t COMMAND_SIZE = 512;
constexpr size_t FOLDER_SIZE = 256;
constexpr size_t CLEANUP_PATH_SIZE = engine::SHARED_TEXT_SIZE;
constexpr DWORD INPUT_IDLE_LIMIT_MS = 1000;
constexpr DWORD WAIT_SLICE_MS = 10;
constexpr DWORD WAIT_SLEEP_MS = 500;
constexpr char HOLD_CLASS[] = "isdelete";

void copyBounded(char* target, const char* source, size_t size) {
    size_t n = strlen(source);
    if (n >= size) n = size - 1;
    memcpy(target, source, n);
    target[n] = '\0';
}

void appendBackslash(char* path, size_t size) {
    size_t n = strlen(path);
    if ((n == 0 || path[n - 1] != '\\') && n + 1 < size) {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
}

// The App Paths entries name the program's file; build their full key.
bool readArchiverKey(const ArchiverKey& a, char* path, DWORD size) {
    char key[KEY_BUFFER_SIZE];
    const char* const parts[] = {a.value ? "" : APP_PATHS, a.key};
    install::formatTexts(key, sizeof key, "%s%s", parts, 2);
    path[0] = '\0';
    HKEY handle;
    if (RegOpenKeyExA(a.currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    DWORD n = size;
    RegQueryValueExA(handle, a.value, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &n);
    RegCloseKey(handle);
    path[size - 1] = '\0';  // a value without its terminator stays inside the buffer
    return path[0] != '\0';
}

void pumpWaiting() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool deleteHoldActive() {
    if (!FindWindowA(HOLD_CLASS, nullptr)) return false;
    Sleep(WAIT_SLEEP_MS);
    return true;
}

// The launch placeholders, each replaced by a folder of this machine.
void resolvePlaceholders(char* command, const char* destination) {
    char folder[FOLDER_SIZE];
    install::replaceAllNoCase(command, "><", destination, COMMAND_SIZE, true);
    install::replaceAllNoCase(command, "{P}", destination, COMMAND_SIZE, true);
    GetCurrentDirectoryA(sizeof folder, folder);
    size_t n = strlen(folder);
    if (n > 0 && folder[n - 1] == '\\') folder[--n] = '\0';
    if (char* cut = strrchr(folder, '\\')) cut[1] = '\0';
    install::replaceAllNoCase(command, "..\\", folder, COMMAND_SIZE, true);
    GetCurrentDirectoryA(sizeof folder, folder);
    appendBackslash(folder, sizeof folder);
    install::replaceAllNoCase(command, ".\\", folder, COMMAND_SIZE, true);
    GetModuleFileNameA(nullptr, folder, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    char module[FOLDER_SIZE];
    copyBounded(module, folder, sizeof module);
    char* slash = strrchr(folder, '\\');
    if (slash)
        slash[1] = '\0';
    else
        folder[0] = '\0';
    install::replaceAllNoCase(command, "{S}\\", folder, COMMAND_SIZE, false);
    install::replaceAllNoCase(command, "{S}", module, COMMAND_SIZE, false);
}

void showDialogs(bool show) {
    int how = show ? SW_SHOW : SW_HIDE;
    ShowWindow(mainDialog, how);
    if (HWND parent = GetParent(mainDialog)) ShowWindow(parent, how);
}

}  // namespace

int detectArchiver(char* path, int pathSize, char* name, int nameSize) {
    for (const ArchiverKey& a : ARCHIVERS) {
        if (!readArchiverKey(a, path, static_cast<DWORD>(pathSize))) continue;
        if (name) copyBounded(name, a.name, static_cast<size_t>(nameSize));
        return 1;
    }
    path[0] = '\0';
    if (name && nameSize > 0) name[0] = '\0';
    return 0;
}

int launchRunCommand(const char* commandText) {
    char destination[FOLDER_SIZE];
    install::toBackslashes(engine::destinationDir);
    copyBounded(destination, engine::destinationDir, sizeof destination);
    appendBackslash(destination, sizeof destination);

    char* command = static_cast<char*>(malloc(COMMAND_SIZE));
    if (!command) return 0;
    copyBounded(command, commandText, COMMAND_SIZE);
    resolvePlaceholders(command, destination);
    size_t n = strlen(destination);
    if (n > 3) destination[n - 1] = '\0';

    char* parameters = strchr(command, '|');
    if (parameters) *parameters++ = '\0';
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT;
    info.hwnd = mainDialog;
    info.lpVerb = install::findTextNoCase(command, ".inf") ? "Install" : nullptr;
    info.lpFile = command;
    info.lpParameters = parameters && *parameters ? parameters : nullptr;
    info.lpDirectory = destination;
    info.nShow = SW_SHOW;
    showDialogs(false);
    if (!ShellExecuteExA(&info)) {
        showDialogs(true);
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       nullptr, GetLastError(), 0, command, COMMAND_SIZE, nullptr);
        MessageBoxA(mainDialog, command, text::get(text::txtErrorCaption), MB_ICONWARNING);
        free(command);
        return 0;
    }
    WaitForInputIdle(info.hProcess, INPUT_IDLE_LIMIT_MS);
    if (options->deleteAfterRun) {
        while (info.hProcess && WaitForSingleObject(info.hProcess, WAIT_SLICE_MS) == WAIT_TIMEOUT) {
            pumpWaiting();
            Sleep(WAIT_SLEEP_MS);
        }
        while (deleteHoldActive()) pumpWaiting();
    }
    if (info.hProcess) CloseHandle(info.hProcess);
    free(command);
    return 1;
}

void removeExtractedFiles(HWND dialog) {
    char* path = static_cast<char*>(malloc(CLEANUP_PATH_SIZE));
    if (!path) return;
    HWND full = GetDlgItem(dialog, IDC_FULL_LIST);
    HWND selection = GetDlgItem(dialog, IDC_SELECT_LIST);
    const size_t prefixLength = strlen(engine::destinationDir) + 1;
    LRESULT count = SendMessageA(full, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // Names that do not fit behind the destination are left alone.
        LRESULT length = SendMessageA(full, LB_GETTEXTLEN, i, 0);
        if (length < 0 || static_cast<size_t>(length) + prefixLength >= CLEANUP_PATH_SIZE) continue;
        SendMessageA(full, LB_GETTEXT, i, reinterpret_cast<LPARAM>(path));
        if (SendMessageA(selection, LB_FINDSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(path)) != LB_ERR)
            continue;  // still listed: not written by the run
        size_t n = strlen(engine::destinationDir);
        bool separator = n > 0 && (engine::destinationDir[n - 1] == '\\' || engine::destinationDir[n - 1] == '/');
        memmove(path + n + (separator ? 0 : 1), path, strlen(path) + 1);
        memcpy(path, engine::destinationDir, n);
        if (!separator) path[n] = '\\';
        install::toBackslashes(path);
        _chmod(path, _S_IREAD | _S_IWRITE);
        remove(path);
    }
    for (int i = install::logCount(install::createdFileLog) - 1; i >= 0; --i) {
        if (install::logGet(install::createdFileLog, i, path, CLEANUP_PATH_SIZE) < 1) continue;
        install::toBackslashes(path);
        RemoveDirectoryA(path);
    }
    free(path);
}

// A plain folder browser; the new-folder button and its dialog "DLGNEW"
// come with the install-actions work.
int browseForDestination(HWND dialog) {
    char display[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = display;
    info.lpszTitle = text::get(text::txtBrowseInstruction);
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (!item) return 0;
    bool found = SHGetPathFromIDListA(item, display) != FALSE;
    CoTaskMemFree(item);
    if (!found) return 0;
    SetDlgItemTextA(dialog, IDC_DEST_EDIT, display);
    return 1;
}

}  // namespace ui
