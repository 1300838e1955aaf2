// Paths shortened for display.
#include "install/pathtext.h"

#include <string.h>

namespace install {

namespace {

// Appends `n` characters to the abbreviation being built; false when they
// would not leave room for the terminator.
bool appendBounded(char* out, size_t& length, const char* text, size_t n) {
    if (length + n >= ABBREVIATE_BUFFER_SIZE) return false;
    memcpy(out + length, text, n);
    length += n;
    return true;
}

}  // namespace

void abbreviatePath(char* path) {
    constexpr size_t SHORT_COMPONENT = 3;
    constexpr char ELLIPSIS[] = "...\\";
    const size_t length = strlen(path);
    if (length < ABBREVIATE_MIN_LENGTH || length > ABBREVIATE_MAX_LENGTH) return;
    size_t k = 0;
    for (const char* p = path + 3; *p; ++p) k += *p == '\\';
    if (k <= 3) return;

    char out[ABBREVIATE_BUFFER_SIZE];
    size_t used = 0;
    const char* first = strchr(path, '\\');  // exists: k > 3
    if (!appendBounded(out, used, path, static_cast<size_t>(first - path) + 1)) return;
    const char* component = first + 1;
    for (size_t i = 0; i + 1 < k; ++i) {
        const char* end = strchr(component, '\\');
        size_t keep = static_cast<size_t>(end - component);
        if (keep > SHORT_COMPONENT) keep = SHORT_COMPONENT;
        if (!appendBounded(out, used, component, keep) ||
            !appendBounded(out, used, ELLIPSIS, sizeof ELLIPSIS - 1))
            return;
        component = end + 1;
    }
    // `component` now follows the path's k-th backslash.
    if (!appendBounded(out, used, component, strlen(component))) return;
    out[used] = '\0';
    memcpy(path, out, used + 1);
}

}  // namespace install
