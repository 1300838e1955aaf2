// Text and path helpers shared by the dialogs and the install actions.
#include "pathtext.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace install {

namespace {

void replaceChar(char* text, char from, char to) {
    for (; *text; ++text)
        if (*text == from) *text = to;
}

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (toupper(static_cast<unsigned char>(*text)) != toupper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Characters of `replacement` that the occurrence at `at` (a token of
// `tokenLength` characters) receives.
size_t replacementUsed(const char* at, size_t tokenLength, const char* replacement,
                       size_t replacementLength, bool merge) {
    if (merge && replacementLength > 0 && at[tokenLength] == replacement[replacementLength - 1])
        return replacementLength - 1;
    return replacementLength;
}

// Appends `n` characters to the abbreviation being built; false when they
// would not leave room for the terminator.
bool appendBounded(char* out, size_t& length, const char* text, size_t n) {
    if (length + n >= ABBREVIATE_BUFFER_SIZE) return false;
    memcpy(out + length, text, n);
    length += n;
    return true;
}

}  // namespace

void toBackslashes(char* text) { replaceChar(text, '/', '\\'); }
void toForwardSlashes(char* text) { replaceChar(text, '\\', '/'); }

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

const char* findTextNoCase(const char* text, const char* pattern) {
    for (const char* p = text; *p; ++p)
        if (startsWithNoCase(p, pattern)) return p;
    return *pattern ? nullptr : text;
}

int replaceAllNoCase(char* text, const char* token, const char* replacement, size_t capacity,
                     bool merge) {
    const size_t tokenLength = strlen(token);
    const size_t replacementLength = strlen(replacement);
    if (tokenLength == 0) return REPLACE_DONE;  // nothing to find: the text stays as it is

    // First pass: the size of the result, terminator included.
    size_t size = 1;
    for (const char* p = text; *p;) {
        if (startsWithNoCase(p, token)) {
            size += replacementUsed(p, tokenLength, replacement, replacementLength, merge);
            p += tokenLength;
        } else {
            ++size;
            ++p;
        }
    }
    if (size > capacity) return static_cast<int>(size);

    char* result = static_cast<char*>(malloc(size));
    if (!result) return REPLACE_NO_MEMORY;
    char* out = result;
    for (const char* p = text; *p;) {
        if (startsWithNoCase(p, token)) {
            size_t n = replacementUsed(p, tokenLength, replacement, replacementLength, merge);
            memcpy(out, replacement, n);
            out += n;
            p += tokenLength;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    memcpy(text, result, size);
    free(result);
    return REPLACE_DONE;
}

void formatTexts(char* out, size_t size, const char* format, const char* const* values, int count) {
    if (size == 0) return;
    size_t used = 0;
    int next = 0;
    auto put = [&](char c) {
        if (used + 1 < size) out[used++] = c;
    };
    for (const char* f = format; *f; ++f) {
        if (f[0] == '%' && f[1] == '%') {
            put('%');
            ++f;
        } else if (f[0] == '%' && f[1] == 's' && next < count) {
            for (const char* v = values[next++]; *v; ++v) put(*v);
            ++f;
        } else {
            put(*f);
        }
    }
    out[used] = '\0';
}

}  // namespace install
