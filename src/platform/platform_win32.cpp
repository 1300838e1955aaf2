// Win32 implementation of the platform seam.
#include <windows.h>

#include "platform.h"

namespace platform {

size_t modulePath(char* buffer, size_t size) {
    if (size == 0) return 0;
    DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    if (n >= size) n = static_cast<DWORD>(size - 1);  // truncated: terminate ourselves
    buffer[n] = '\0';
    return n;
}

char* rawCommandLine() { return GetCommandLineA(); }

int messageBox(Window owner, const char* text, const char* caption, unsigned type) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

int compareNoCase(const char* a, const char* b) { return lstrcmpiA(a, b); }

}  // namespace platform
