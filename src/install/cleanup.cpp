// Taking a run back.
#include "install/cleanup.h"

#include <stdlib.h>
#include <string.h>

#include "install/createdlog.h"
#include "install/text.h"
#include "platform/shell.h"

namespace install {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The destination stays at the front of `path`; each name is read in behind it.
void deleteWrittenFiles(const MemberLists& lists, const char* destinationDir, char* path) {
    const size_t n = strlen(destinationDir);
    const size_t prefixLength = n + (n > 0 && isSeparator(destinationDir[n - 1]) ? 0 : 1);
    // Names that do not fit behind the destination are left alone.
    if (prefixLength >= CLEANUP_PATH_SIZE) return;
    memcpy(path, destinationDir, n);
    path[prefixLength - 1] = '\\';  // added, or the destination's own as a backslash
    char* name = path + prefixLength;
    for (int i = 0;; ++i) {
        MemberName got = lists.fullName(lists.full, i, name, CLEANUP_PATH_SIZE - prefixLength);
        if (got == NAME_END) return;
        if (got == NAME_TOO_LONG) continue;
        if (lists.findPrefix(lists.selection, name) >= 0) continue;  // not written by the run
        toBackslashes(path);
        platform::deleteFileForced(path);
    }
}

// Children were logged after their parents: the reverse order empties a
// folder before its own removal is tried.
void removeCreatedFolders(int log, char* path) {
    for (int i = logCount(log) - 1; i >= 0; --i) {
        size_t length = logGet(log, i, path, CLEANUP_PATH_SIZE);
        if (length < 1 || length >= CLEANUP_PATH_SIZE) continue;  // a cut path names another folder
        toBackslashes(path);
        platform::removeFolder(path);
    }
}

}  // namespace

void removeExtractedFiles(const MemberLists& lists, const char* destinationDir, int log) {
    char* path = static_cast<char*>(malloc(CLEANUP_PATH_SIZE));
    if (!path) return;
    deleteWrittenFiles(lists, destinationDir, path);
    removeCreatedFolders(log, path);
    free(path);
}

}  // namespace install
