// The text slots: every user-visible string of the stub, loaded once from
// the text block (startup/textblock.h) and read by every layer that shows
// text.
#pragma once

namespace text {

// Slot identifiers, in block order: txtReserved01 is slot 1 (index 0).
enum Slot : int {
#define TEXT_SLOT(name) name,
#include "base/textslots.def"
#undef TEXT_SLOT
    SLOT_COUNT
};
static_assert(SLOT_COUNT == 66, "the text block holds 66 strings");

// The loaded slots; empty (null) until the text block is loaded.
extern char* slots[SLOT_COUNT];
// Never returns null: an unloaded slot reads as the empty text.
const char* get(Slot slot);
// Frees every slot (in slot order) and leaves them empty.
void freeTextSlots();

}  // namespace text
