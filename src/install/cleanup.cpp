// Taking a run back.
#include "install/cleanup.h"

#include "install/createdlog.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/shell.h"

namespace install {

namespace {

// Takes back what `log` names, last logged first: files are deleted,
// folders removed. Children were logged after their parents, so the
// reverse order empties a folder before its own removal is tried.
void takeBack(int log, char* path, bool folders) {
    for (int i = logCount(log) - 1; i >= 0; --i) {
        size_t length = logGet(log, i, path, CLEANUP_PATH_SIZE);
        if (length < 1 || length >= CLEANUP_PATH_SIZE) continue;  // a cut path names another file
        base::toBackslashes(path);
        if (folders)
            platform::removeFolder(path);
        else
            platform::deleteFileForced(path);
    }
}

}  // namespace

void removeExtractedFiles(int fileLog, int folderLog) {
    char path[CLEANUP_PATH_SIZE];
    takeBack(fileLog, path, false);
    takeBack(folderLog, path, true);
}

}  // namespace install
