// Win32 shell starts, process waits and file removal.
#include <windows.h>
#include <shellapi.h>

#include "files.h"
#include "shell.h"

namespace platform {

bool startFile(const ShellStart& request, Process* process, char* errorText, size_t errorSize) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // No box of the shell's own: the caller reports the failure once, in its words.
    info.fMask = SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI |
                 (request.keepProcess ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.hwnd = static_cast<HWND>(request.owner);
    info.lpVerb = request.verb;
    info.lpFile = request.file;
    info.lpParameters = request.parameters;
    info.lpDirectory = request.folder;
    info.nShow = request.show;
    if (ShellExecuteExA(&info)) {
        if (process) *process = request.keepProcess ? info.hProcess : nullptr;
        return true;
    }
    // Some shells leave the thread's error code clear and give the reason only
    // as the old-style result (a clear code would read "Success"); its values
    // from 26 on mean other things than the system codes of the same value.
    DWORD error = GetLastError();
    if (error == ERROR_SUCCESS) error = shellResultError(reinterpret_cast<UINT_PTR>(info.hInstApp));
    if (errorText && errorSize)
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       nullptr, error, 0, errorText, static_cast<DWORD>(errorSize), nullptr);
    return false;
}

void waitForInputIdle(Process process, unsigned limitMs) {
    if (process) WaitForInputIdle(static_cast<HANDLE>(process), limitMs);
}

bool waitForProcessEnd(Process process, unsigned limitMs) {
    return !process || WaitForSingleObject(static_cast<HANDLE>(process), limitMs) != WAIT_TIMEOUT;
}

bool processExitCode(Process process, uint32_t* code) {
    DWORD value;
    if (!process || !GetExitCodeProcess(static_cast<HANDLE>(process), &value)) return false;
    *code = value;
    return true;
}

void closeProcess(Process process) {
    if (process) CloseHandle(static_cast<HANDLE>(process));
}

void sleepFor(unsigned ms) { Sleep(ms); }

bool windowClassPresent(const char* className) {
    return FindWindowA(className, nullptr) != nullptr;
}

size_t currentFolder(char* buffer, size_t size) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
    if (n == 0 || n >= size) n = 0;
    buffer[n] = '\0';
    return n;
}

// All attributes go, not only read-only: the file goes too. Through the
// files seam, which takes marked paths.
int deleteFileForced(const char* path) {
    makeWritable(path);
    return deleteFile(path);
}

}  // namespace platform
