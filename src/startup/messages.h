// Message boxes of the start-up steps, worded by the text slots.
#pragma once

#include "platform/platform.h"
#include "textblock.h"

namespace startup {

// Error box without owner: the slot's text, caption txtErrorCaption, stop
// icon. Returns 0 so that failing steps can `return showError(...)`.
inline int showError(text::Slot message) {
    platform::messageBox(nullptr, text::get(message), text::get(text::txtErrorCaption),
                         platform::MB_ICON_STOP);
    return 0;
}

}  // namespace startup
