// The host's stand-in for the main dialog's selection list: a sorted list
// with a case-insensitive prefix search that returns the first match, a
// selected mark per item, and deletion, as the Windows list box behaves in
// exactly those respects. Host build only (member_list.cpp); the tests
// and the zsfx tool hand one to the engine as its selectionList.
#pragma once

#include "engine/hooks.h"

namespace zsfx::memberlist {

using engine::Hooks;
using engine::ListHandle;

ListHandle create();
void destroy(ListHandle list);
// Inserts `text` at its sorted place (letter case ignored; after equal items)
// and returns its index.
int add(ListHandle list, const char* text, int selected);
int count(ListHandle list);
const char* text(ListHandle list, int index);
void select(ListHandle list, int index, int selected);

// The three list operations the engine uses, in the form of the hooks.
int findPrefix(ListHandle list, const char* prefix);
int isSelected(ListHandle list, int index);
void remove(ListHandle list, int index);

// Installs the three operations above into `hooks`.
void installHooks(Hooks& hooks);

}  // namespace zsfx::memberlist
