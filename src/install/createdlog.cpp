// The store of created-file logs.
#include "createdlog.h"

#include <stdlib.h>
#include <string.h>

namespace install {

int createdFileLog;
int writtenFileLog;

namespace {

// Owns a malloc'd copy of one appended text; entries chain in append order.
struct Entry {
    char* text;
    Entry* next;
};

// Keeping `last` lets an append link its entry without walking the list. `next` chains the logs of
// the store in the order they were opened.
struct Log {
    int handle;
    int count;
    Entry* first;
    Entry* last;
    Log* next;
};

struct Store {
    bool initialised;
    int handleCounter;
    Log* logs;
};
Store store;

Log* findLog(int handle) {
    for (Log* log = store.logs; log; log = log->next)
        if (log->handle == handle) return log;
    return nullptr;
}

void freeEntries(Log& log) {
    for (Entry* e = log.first; e;) {
        Entry* next = e->next;
        free(e->text);
        free(e);
        e = next;
    }
    log.first = log.last = nullptr;
    log.count = 0;
}

// Zero and negative multiples pass this check, but findLog never matches them, since handles start
// at 6.
bool isHandle(int handle) { return handle % LOG_HANDLE_STEP == 0; }

}  // namespace

void initLogStore() {
    if (store.initialised) return;
    // Field by field: a whole-record assignment would keep its constant
    // record as writable data in the stub.
    store.initialised = true;
    store.handleCounter = 1;
    store.logs = nullptr;
}

void releaseLogStore() {
    if (!store.initialised) return;
    for (Log* log = store.logs; log;) {
        Log* next = log->next;
        freeEntries(*log);
        free(log);
        log = next;
    }
    store = Store{};
}

int logOpen() {
    Log* log = static_cast<Log*>(calloc(1, sizeof(Log)));
    if (!log) return 0;
    // After initLogStore the counter is 1, so the first log gets 2 * 3 = 6 and the next gets 9.
    log->handle = ++store.handleCounter * LOG_HANDLE_STEP;
    Log** tail = &store.logs;
    while (*tail) tail = &(*tail)->next;
    *tail = log;
    return log->handle;
}

int logAppend(int handle, const char* text) {
    // Unlike logCount, a well-formed handle that names no log is refused here rather than reported
    // as unopened.
    if (!text || !isHandle(handle)) return LOG_REFUSED;
    Log* log = findLog(handle);
    if (!log) return LOG_REFUSED;
    Entry* entry = static_cast<Entry*>(malloc(sizeof(Entry)));
    char* copy = static_cast<char*>(malloc(strlen(text) + 1));
    if (!entry || !copy) {
        free(entry);
        free(copy);
        return LOG_REFUSED;
    }
    strcpy(copy, text);
    *entry = Entry{copy, nullptr};
    (log->last ? log->last->next : log->first) = entry;
    log->last = entry;
    ++log->count;
    return LOG_DONE;
}

int logCount(int handle) {
    if (!isHandle(handle)) return LOG_REFUSED;
    Log* log = findLog(handle);
    return log ? log->count : LOG_UNOPENED;
}

size_t logGet(int handle, int index, char* buffer, size_t size) {
    if (!isHandle(handle) || size < 1 || index < 0 || !buffer) return 0;
    Log* log = findLog(handle);
    if (!log) return 0;
    Entry* e = log->first;
    // Reaching entry `index` means walking from the first entry.
    for (int i = 0; e && i < index; ++i) e = e->next;
    if (!e) return 0;
    size_t length = strlen(e->text);
    // For example, a 10-character entry and a size of 5 give 4 copied characters, but the return
    // is 10, so callers can spot a cut path by length >= size.
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(buffer, e->text, n);
    buffer[n] = '\0';
    return length;
}

int logClear(int handle) {
    if (!isHandle(handle)) return LOG_REFUSED;
    Log* log = findLog(handle);
    if (!log) return LOG_UNOPENED;
    // The log stays open under the same handle, now with a count of 0.
    freeEntries(*log);
    return LOG_DONE;
}

}  // namespace install
