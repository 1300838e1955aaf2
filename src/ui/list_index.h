// The selection list's index: a copy of its item texts, in the list's own
// order and in the form the list box holds them (UTF-16), with a hash table
// over them, so that a run finds each member's item without the list box
// comparing every item.
//
// The list box's prefix search goes through the list item by item, each
// compare a call into the window system; a run looks every member up once,
// so a run over n members cost n * n compares (20,000 members: 39 s of a
// 40 s run under wine). Deleting each member's item as it is written costs
// as much again: the list box moves every item behind it.
//
// So the lists are filled in one pass, in the order the list box would sort
// them to (sortListed: the list box's own comparison, by way of its sort
// keys), and a member's item is the item whose text is the member's listed
// name as it stands. That is its own item even where another name is the
// same but for letter case, or begins with it: the list box's prefix search
// would send both members to whichever of the two items comes first, and a
// member the user selected would be left out. Only a name the lists do not
// hold as it stands goes to the list box's prefix search: a name the engine
// holds cut (longer than it keeps) still finds the item of its whole name.
//
// During a run an extracted member's item is only marked done: the list box
// loses the done items in one pass when the run has ended (dropDone), from
// the last one back, so that nothing moves that is deleted next.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ui::listindex {

#if defined(_WIN32)
using Unit = wchar_t;  // the list box's own character
#else
using Unit = char16_t;
#endif

// One listed name on its way into the lists.
struct Listed {
    Unit* text;  // as the lists will hold it
    char* key;   // the list box's sort key for it, in the text's allocation: compared bytewise, it orders as the list box does
};

// Into the list box's order. Names whose keys are equal (the same but for
// letter case) may come in either order, as the list box's own insertion
// would put them.
void sortListed(Listed* names, int count);

struct Index {
    Listed* items;      // `count` names in list order, each text its own allocation
    uint32_t* slots;    // hash table: an item's position + 1, 0 for an empty slot
    uint8_t* done;      // per item, behind the table in its allocation: extracted by this run, still in the list box
    uint32_t slotMask;  // the table's size less one (a power of two, at least twice the first `count`)
    int count;
    int doneCount;
};

enum Lookup : int {
    NOT_LISTED = -1,  // no item not yet done has this text
};

// Builds the table over `items`, in room taken the first time (the list
// only shrinks afterwards); false without memory, and then find finds
// nothing.
bool build(Index& index);
// The first item not yet done whose text is `text`, or NOT_LISTED.
int find(const Index& index, const Unit* text);
// Item `at` (a position in the list) has been extracted.
void markDone(Index& index, int at);
// Item `at` (a position the list box has an item at) has been extracted
// during this run.
inline bool isDone(const Index& index, int at) { return index.done && index.done[at]; }
// Once the list box has deleted the done items: the index drops them too.
void dropDone(Index& index);
// Frees the texts and the table.
void release(Index& index);

}  // namespace ui::listindex
