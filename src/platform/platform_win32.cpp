// Win32 implementation of the platform seam.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "files.h"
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
    // A text with UTF-8 parts (a UTF-8 language's) goes through the wide
    // call; its UTF-16 form never has more units than the text has bytes.
    if (hasUtf8(text) || hasUtf8(caption)) {
        const int textUnits = static_cast<int>(strlen(text)) + 1;
        const int captionUnits = static_cast<int>(strlen(caption)) + 1;
        if (wchar_t* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (textUnits + captionUnits)))) {
            widenText(text, wide, textUnits);
            widenText(caption, wide + textUnits, captionUnits);
            const int answer = MessageBoxW(static_cast<HWND>(owner), wide, wide + textUnits, type);
            free(wide);
            return answer;
        }
    }
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

int compareNoCase(const char* a, const char* b) { return lstrcmpiA(a, b); }

}  // namespace platform
