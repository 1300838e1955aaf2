// The selection list's index (list_index.h).
#include "ui/list_index.h"

#include <stdlib.h>
#include <string.h>

namespace ui::listindex {
namespace {

constexpr unsigned ASCII_END = 0x80;
constexpr unsigned CASE_BIT = 0x20;  // ASCII letters differ in case by this bit only

bool isAsciiLetter(unsigned lower) { return lower - 'a' <= 'z' - 'a'; }

}  // namespace

bool mayBeginWith(const Unit* item, const Unit* prefix) {
    if (*item == '[') return true;
    for (;; ++item, ++prefix) {
        const unsigned p = *prefix, t = *item;
        if (!p) return true;
        if (t == p) continue;
        if (p >= ASCII_END || t >= ASCII_END) return true;
        // Two ASCII characters (the item's end counts as one) match only as
        // the two cases of one letter.
        if ((p | CASE_BIT) != (t | CASE_BIT) || !isAsciiLetter(p | CASE_BIT)) return false;
    }
}

void erase(Index& index, int at) {
    // A position the list box has no item at deletes nothing there either.
    if (index.lost || at < 0 || at >= index.count) return;
    free(index.items[at]);
    --index.count;
    memmove(index.items + at, index.items + at + 1, static_cast<size_t>(index.count - at) * sizeof *index.items);
}

int firstCandidate(const Index& index, const Unit* prefix) {
    if (index.lost) return INDEX_LOST;
    for (int i = 0; i < index.count; ++i)
        if (mayBeginWith(index.items[i], prefix)) return i;
    return NO_CANDIDATE;
}

}  // namespace ui::listindex
