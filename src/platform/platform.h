// The one seam through which portable code (startup, engine, install logic)
// asks the operating system for anything. Two implementations exist:
// platform_win32.cpp (the real stub) and platform_posix.cpp (the Linux host
// build, used by the tools and the host tests).
//
// Keep this narrow: plain functions, plain C types, no Windows headers here.
// Subsystem-specific groups of calls live in their own headers beside this one
// (files.h for the engine's output files, registry.h and shell.h for the
// install actions).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace platform {

// Opaque window handle; on Windows an HWND, on the host an arbitrary token.
using Window = void*;

// Message-box type flags and answers. The values are the standard Windows
// ones, because the settings block stores the start message's type as those
// flags and hands them through unchanged.
enum MessageBoxType : unsigned {
    MB_OK_ONLY = 0x0000,
    MB_OK_CANCEL = 0x0001,
    MB_YES_NO_CANCEL = 0x0003,
    MB_YES_NO = 0x0004,
    MB_ICON_STOP = 0x0010,
    MB_ICON_QUESTION = 0x0020,
    MB_ICON_WARNING = 0x0030,
    MB_ICON_INFORMATION = 0x0040,
};

enum MessageBoxAnswer : int {
    ANSWER_OK = 1,
    ANSWER_CANCEL = 2,
    ANSWER_YES = 6,
    ANSWER_NO = 7,
};

// Full path of the running executable, NUL-terminated, cut to fit `size`.
// Returns the length written (0 on failure).
size_t modulePath(char* buffer, size_t size);

// The process's raw command line (program name included), as the system
// hands it over. Valid for the life of the process.
char* rawCommandLine();

// Shows a message box and returns the answer (a MessageBoxAnswer value).
// `owner` may be null (no owner window). Text and caption may hold UTF-8
// parts, marked as platform/files.h describes.
int messageBox(Window owner, const char* text, const char* caption, unsigned type);

// Case-insensitive comparison of two 8-bit texts in the system's ANSI code
// page (on the host: ASCII case folding).
int compareNoCase(const char* a, const char* b);

}  // namespace platform
