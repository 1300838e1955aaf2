// Starting files through the shell and waiting for what was started, and
// the file-system steps of taking a run back. Win32: shell_win32.cpp; host:
// shell_posix.cpp, which records every request and answers as the tests
// script it (shell_host.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

namespace platform {

// A process started by startFile; null when the shell gave none (the file
// was handed to a program that was already running).
using Process = void*;

// How the started program's window is shown (the Windows SW_ values).
enum ShowCommand : int {
    SHOW_NORMAL = 5,
    SHOW_DEFAULT = 10,
};

// One request to the shell. Every text but `file` may be null: the file's
// default verb, no parameters, the current folder.
struct ShellStart {
    Window owner;
    const char* verb;
    const char* file;
    const char* parameters;
    const char* folder;
    ShowCommand show;
    bool keepProcess;  // hand back the process so that it can be waited for
};

// Starts `request.file` and returns true, with the process in `*process`
// when `keepProcess` was asked for. The shell shows nothing of its own. On
// failure returns false and writes the system's text for the failure into
// `errorText` (`errorSize` bytes; none when null). `errorText` may be a buffer that the request's texts point
// into: it is written only after the start has been tried.
bool startFile(const ShellStart& request, Process* process, char* errorText, size_t errorSize);
// The system error code for the shell's old result code `result` (0 to 32,
// what a failed start gives when it leaves the thread's error code clear):
// 0 is out of memory, 1 to 25 are system error codes already, and 26 to 32
// (sharing, association, DDE, library) have codes of their own. Any other
// value is passed on as it is. Inline: the stub has one caller.
constexpr uintptr_t FIRST_OWN_SHELL_RESULT = 26;  // SE_ERR_SHARE
constexpr uintptr_t LAST_SHELL_RESULT = 32;       // SE_ERR_DLLNOTFOUND
constexpr uint16_t SYSTEM_NOT_ENOUGH_MEMORY = 8;
// Results 26 to 32, in order, as system error codes.
inline constexpr uint16_t OWN_SHELL_RESULT_ERRORS[] = {
    32,    // 26 SE_ERR_SHARE: ERROR_SHARING_VIOLATION
    1155,  // 27 SE_ERR_ASSOCINCOMPLETE: ERROR_NO_ASSOCIATION
    1156,  // 28 SE_ERR_DDETIMEOUT: ERROR_DDE_FAIL
    1156,  // 29 SE_ERR_DDEFAIL: ERROR_DDE_FAIL
    1156,  // 30 SE_ERR_DDEBUSY: ERROR_DDE_FAIL
    1155,  // 31 SE_ERR_NOASSOC: ERROR_NO_ASSOCIATION
    1157,  // 32 SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND
};
static_assert(sizeof OWN_SHELL_RESULT_ERRORS / sizeof *OWN_SHELL_RESULT_ERRORS ==
                  LAST_SHELL_RESULT - FIRST_OWN_SHELL_RESULT + 1,
              "one system error per result from 26 to 32");
inline uint32_t shellResultError(uintptr_t result) {
    if (result - FIRST_OWN_SHELL_RESULT <= LAST_SHELL_RESULT - FIRST_OWN_SHELL_RESULT)
        return OWN_SHELL_RESULT_ERRORS[result - FIRST_OWN_SHELL_RESULT];
    return result ? static_cast<uint32_t>(result) : SYSTEM_NOT_ENOUGH_MEMORY;
}
// Waits at most `limitMs` until the process is ready for input.
void waitForInputIdle(Process process, unsigned limitMs);
// Waits at most `limitMs` for the process to end; true when it has ended
// (at once for a null process).
bool waitForProcessEnd(Process process, unsigned limitMs);
// The exit code of a process that has ended into `*code`; false for a null
// process or when the system cannot tell it.
bool processExitCode(Process process, uint32_t* code);
// Lets go of a process from startFile (null is ignored).
void closeProcess(Process process);
void sleepFor(unsigned ms);
// True when a top-level window of the class `className` exists.
bool windowClassPresent(const char* className);

// The process's current folder into `buffer` (`size` bytes). Returns its
// length; on failure, or when it does not fit, the buffer is empty and 0.
size_t currentFolder(char* buffer, size_t size);

// Deletes a file, clearing its read-only attribute first; 0 or -1. (Empty
// folders go with removeFolder of files.h.) Both take marked paths.
int deleteFileForced(const char* path);

}  // namespace platform
