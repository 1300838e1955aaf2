// The store of created-file logs: lists of path texts, two of which (the
// created-file log and the written-file log) record the folders a run makes
// and the files it writes, in the order made, so that a run can be taken
// back.
#pragma once

#include <stddef.h>

namespace install {

// Log handles are multiples of 3; every other value is refused.
constexpr int LOG_HANDLE_STEP = 3;
// Results of the log operations besides counts and lengths.
enum LogResult : int {
    LOG_REFUSED = 0,     // not a multiple of 3, or the operation failed
    LOG_UNOPENED = -1,   // a multiple of 3 that names no open log
    LOG_DONE = 1,
};

void initLogStore();
// Frees every log; the store is empty afterwards.
void releaseLogStore();

// A new empty log; its handle, or 0 when out of memory.
int logOpen();
// Appends a copy of `text`. LOG_DONE, or LOG_REFUSED (nothing added).
int logAppend(int handle, const char* text);
// Number of entries, LOG_REFUSED or LOG_UNOPENED.
int logCount(int handle);
// Copies entry `index` (0 first appended) into `buffer`, cut to size - 1
// characters; returns the entry's full length, or 0 when there is none.
size_t logGet(int handle, int index, char* buffer, size_t size);
// Empties the log: LOG_DONE, LOG_REFUSED or LOG_UNOPENED.
int logClear(int handle);

// The handles of this process's two logs (0: none): the created-file log
// of the folders a run makes (the destination's and the members'), and the
// written-file log of the files it writes.
extern int createdFileLog;
extern int writtenFileLog;

}  // namespace install
