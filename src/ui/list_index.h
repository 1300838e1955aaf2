// A copy of the selection list's item texts, kept beside the list box in the
// list's own order and in the form the list box holds them (UTF-16), so that
// a prefix lookup need not have the list box compare every item.
//
// The list box's prefix search goes through the list item by item, each
// compare a call into the window system; the engine looks every member up
// once, so a run over n members cost n * n compares (20,000 members: about
// 200 million, 39 s of a 40 s run under wine). The copy answers which item
// is the first that *may* begin with the prefix; the list box is then asked
// from there, so the answer is still the list box's own.
//
// "May": an item is ruled out only where it surely differs from the prefix
// under any case-blind comparison: at an ASCII character that is not the
// prefix's in either case. Anything outside ASCII (a case pair there, or a
// character whose lower case is an ASCII letter, like the Kelvin sign) and
// an item starting with "[" (the list box also matches such an item after its
// "[" or "[-", the form it gives folders and drives) keep the item a
// candidate. So no item before the candidate can match, and asking the list
// box from the candidate finds what a search from the top would.
#pragma once

#include <stddef.h>

namespace ui::listindex {

#if defined(_WIN32)
using Unit = wchar_t;  // the list box's own character
#else
using Unit = char16_t;
#endif

struct Index {
    Unit** items;  // `count` texts in list order, each its own allocation
    int count;
    bool lost;     // not all of the list could be copied: the index cannot answer
};

enum Lookup : int {
    NO_CANDIDATE = -1,  // no item can begin with the prefix
    INDEX_LOST = -2,    // the index cannot answer: search the whole list
};

// After the list box deleted the item at `at`.
void erase(Index& index, int at);
// The position of the first item that may begin with `prefix`, or a Lookup.
int firstCandidate(const Index& index, const Unit* prefix);
// False only when `item` surely does not begin with `prefix`, case ignored.
bool mayBeginWith(const Unit* item, const Unit* prefix);

}  // namespace ui::listindex
