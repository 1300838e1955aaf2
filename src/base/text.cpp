// Generic text helpers.
#include "base/text.h"

#include <stdlib.h>
#include <string.h>

namespace base {

namespace {

void replaceChar(char* text, char from, char to) {
    for (; *text; ++text)
        if (*text == from) *text = to;
}

// Characters of `replacement` that the occurrence at `at` (a token of
// `tokenLength` characters) receives.
size_t replacementUsed(const char* at, size_t tokenLength, const char* replacement,
                       size_t replacementLength, bool merge) {
    // With merge, the replacement's last character is dropped when that same character already
    // follows the token: for "%d%\x" with replacement "C:\", the 3-character replacement gives 2
    // characters, so the result is "C:\x" rather than "C:\\x".
    if (merge && replacementLength > 0 && at[tokenLength] == replacement[replacementLength - 1])
        return replacementLength - 1;
    return replacementLength;
}

}  // namespace

void copyBounded(char* target, const char* source, size_t size) {
    size_t n = strlen(source);
    // The caller must pass size of at least 1. A source of 5 characters into 4 bytes keeps 3
    // characters plus the terminator.
    if (n >= size) n = size - 1;
    memcpy(target, source, n);
    target[n] = '\0';
}

void appendBackslash(char* path, size_t size) {
    size_t n = strlen(path);
    // The backslash is added only when it and the terminator both fit.
    if ((n == 0 || path[n - 1] != '\\') && n + 1 < size) {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
}

void toBackslashes(char* text) { replaceChar(text, '/', '\\'); }
void toForwardSlashes(char* text) { replaceChar(text, '\\', '/'); }

void baseNameOf(const char* path, char* out, size_t size) {
    if (size == 0) return;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    copyBounded(out, name, size);
}

bool startsWithNoCase(const char* text, const char* prefix) {
    // A shorter text fails at its NUL against a non-NUL prefix character, so reading stops at the
    // text's end.
    for (; *prefix; ++text, ++prefix)
        if (upperAscii(static_cast<unsigned char>(*text)) != upperAscii(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

bool equalsNoCase(const char* a, const char* b) { return strlen(a) == strlen(b) && startsWithNoCase(a, b); }

const char* findTextNoCase(const char* text, const char* pattern) {
    for (const char* p = text; *p; ++p)
        if (startsWithNoCase(p, pattern)) return p;
    // An empty pattern matches at the start, even in an empty text, where the loop never runs.
    return *pattern ? nullptr : text;
}

int replaceAllNoCase(char* text, const char* token, const char* replacement, size_t capacity,
                     bool merge) {
    const size_t tokenLength = strlen(token);
    const size_t replacementLength = strlen(replacement);
    if (tokenLength == 0) return REPLACE_DONE;  // nothing to find: the text stays as it is

    // First pass: the size of the result, terminator included.
    size_t size = 1;
    // Matches do not overlap: scanning resumes right after each matched token, in both passes
    // alike.
    for (const char* p = text; *p;) {
        if (startsWithNoCase(p, token)) {
            size += replacementUsed(p, tokenLength, replacement, replacementLength, merge);
            p += tokenLength;
        } else {
            ++size;
            ++p;
        }
    }
    // The needed size is at least 1, so it never equals REPLACE_DONE or REPLACE_NO_MEMORY.
    if (size > capacity) return static_cast<int>(size);

    // The result goes to a separate buffer because a replacement longer than the token would
    // overwrite text not yet read.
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
        // One byte is always kept for the terminator, and characters beyond it are dropped.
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

}  // namespace base
