// Win32 shell starts, process waits and file removal.
#include <windows.h>
#include <shellapi.h>

#include "files.h"
#include "shell.h"

namespace platform {

bool startFile(const ShellStart& request, Process* process, char* errorText, size_t errorSize) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_DDEWAIT | (request.keepProcess ? SEE_MASK_NOCLOSEPROCESS : 0);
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
    if (errorText && errorSize)
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                           FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       nullptr, GetLastError(), 0, errorText, static_cast<DWORD>(errorSize),
                       nullptr);
    return false;
}

void waitForInputIdle(Process process, unsigned limitMs) {
    if (process) WaitForInputIdle(static_cast<HANDLE>(process), limitMs);
}

bool waitForProcessEnd(Process process, unsigned limitMs) {
    return !process || WaitForSingleObject(static_cast<HANDLE>(process), limitMs) != WAIT_TIMEOUT;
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
