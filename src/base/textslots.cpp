// The text slots (textslots.h).
#include "base/textslots.h"

#include <stdlib.h>

namespace text {

char* slots[SLOT_COUNT];

const char* get(Slot slot) {
    const char* s = slots[slot];
    // An empty slot reads as "", so callers need not check for null.
    return s ? s : "";
}

void freeTextSlots() {
    for (char*& slot : slots) {
        free(slot);
        slot = nullptr;
    }
}

}  // namespace text
