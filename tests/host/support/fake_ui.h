#pragma once

#include <string>
#include <vector>

#include "startup/frontend.h"

namespace fakeui {
struct State {
    bool linkClassOk = true;
    bool richEditOk = true;
    int dialogExitCode = 0;  // what the main dialog's ending calls for
    platform::Window dialogOwner = nullptr;
    std::vector<std::string> calls;
};
extern State state;
void reset();
}  // namespace fakeui
