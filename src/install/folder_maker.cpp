// Making the destination folder and its missing parents.
#include "install/folder_maker.h"

#include <stdlib.h>
#include <string.h>

#include "install/createdlog.h"
#include "base/text.h"
#include "platform/folders.h"

namespace install {

namespace {

constexpr char ANY_FILE[] = "*.*";
constexpr size_t FOLDER_TEST_SIZE = 260;
// A bare drive such as "C:" is never made.
constexpr size_t SHORTEST_FOLDER = 3;

bool endsWithBackslash(const char* path) {
    size_t n = strlen(path);
    return n > 0 && path[n - 1] == '\\';
}

}  // namespace

bool pathExists(char* path) {
    if (!endsWithBackslash(path)) {
        base::toBackslashes(path);
        return platform::findFirstFile(path);
    }
    // A folder: look for anything inside it (its own "." entry at least).
    const size_t length = strlen(path);
    if (length + sizeof ANY_FILE > FOLDER_TEST_SIZE) return false;
    char* test = static_cast<char*>(malloc(FOLDER_TEST_SIZE));
    if (!test) return false;
    memcpy(test, path, length);
    memcpy(test + length, ANY_FILE, sizeof ANY_FILE);
    base::toBackslashes(test);
    bool found = platform::findFirstFile(test);
    free(test);
    return found;
}

bool parentFolderOf(const char* path, char* out) {
    const char* cut = nullptr;
    for (const char* p = path + (*path ? 1 : 0); *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') cut = p;
    size_t n = cut ? static_cast<size_t>(cut - path) : 0;
    if (!cut || n >= PARENT_PATH_SIZE) return false;
    memcpy(out, path, n);
    out[n] = '\0';
    return true;
}

void makeFolderPath(char* path) {
    size_t n = strlen(path);
    if (n > 0 && path[n - 1] == '\\') path[--n] = '\0';
    if (n < SHORTEST_FOLDER || pathExists(path)) return;
    char parent[PARENT_PATH_SIZE];
    // Without a parent (a lone relative name) the recursion ends here.
    if (parentFolderOf(path, parent)) makeFolderPath(parent);
    logAppend(createdFileLog, path);
    platform::makeDirectory(path);
}

}  // namespace install
