// The selection list's index (list_index.h).
#include "ui/list_index.h"

#include <stdlib.h>
#include <string.h>

namespace ui::listindex {
namespace {

// FNV-1a over the text's units: names differ mostly in their last units,
// which it mixes as well as the first.
constexpr uint32_t HASH_START = 2166136261u;
constexpr uint32_t HASH_FACTOR = 16777619u;

uint32_t hashOf(const Unit* text) {
    uint32_t h = HASH_START;
    for (; *text; ++text) h = (h ^ static_cast<uint32_t>(*text)) * HASH_FACTOR;
    return h;
}

bool sameText(const Unit* a, const Unit* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

int byKey(const void* left, const void* right) {
    // strcmp compares the bytes unsigned, as sort keys are meant to be.
    return strcmp(static_cast<const Listed*>(left)->key, static_cast<const Listed*>(right)->key);
}

}  // namespace

void sortListed(Listed* names, int count) { qsort(names, static_cast<size_t>(count), sizeof *names, byKey); }

bool build(Index& index) {
    if (!index.slots) {
        // At most half full, so that every probe ends at an empty slot.
        uint32_t size = 2;
        while (size < 2u * static_cast<uint32_t>(index.count)) size <<= 1;
        index.slotMask = size - 1;
        index.slots = static_cast<uint32_t*>(malloc(size * sizeof *index.slots + static_cast<size_t>(index.count)));
        if (!index.slots) return false;
        index.done = reinterpret_cast<uint8_t*>(index.slots + size);
    }
    memset(index.slots, 0, (index.slotMask + 1) * sizeof *index.slots + static_cast<size_t>(index.count));
    index.doneCount = 0;
    // In list order: of two equal texts the earlier item is met first on
    // their common probe path, which is what find relies on.
    for (int at = 0; at < index.count; ++at) {
        uint32_t slot = hashOf(index.items[at].text) & index.slotMask;
        while (index.slots[slot]) slot = (slot + 1) & index.slotMask;
        index.slots[slot] = static_cast<uint32_t>(at) + 1;
    }
    return true;
}

int find(const Index& index, const Unit* text) {
    if (!index.slots) return NOT_LISTED;
    for (uint32_t slot = hashOf(text) & index.slotMask; index.slots[slot]; slot = (slot + 1) & index.slotMask) {
        const int at = static_cast<int>(index.slots[slot]) - 1;
        if (!index.done[at] && sameText(index.items[at].text, text)) return at;
    }
    return NOT_LISTED;
}

void markDone(Index& index, int at) {
    // A position the list has no item at marks nothing, as the list box
    // deletes nothing there.
    if (index.done && static_cast<unsigned>(at) < static_cast<unsigned>(index.count) && !index.done[at]) {
        index.done[at] = 1;
        ++index.doneCount;
    }
}

void dropDone(Index& index) {
    int kept = 0;
    for (int at = 0; at < index.count; ++at) {
        if (index.done[at])
            free(index.items[at].text);
        else
            index.items[kept++] = index.items[at];
    }
    index.count = kept;
    build(index);
}

void release(Index& index) {
    for (int at = 0; at < index.count; ++at) free(index.items[at].text);
    free(index.items);
    free(index.slots);  // and the done marks behind it
    index = Index{};
}

}  // namespace ui::listindex
