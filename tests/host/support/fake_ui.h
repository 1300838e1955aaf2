#pragma once

#include <string>
#include <vector>

#include "app/frontend.h"

namespace fakeui {
struct State {
    bool linkClassOk = true;
    bool richEditOk = true;
    // How the main dialog ends.
    frontend::Outcome dialogOutcome = {};
    platform::Window dialogOwner = nullptr;
    std::vector<std::string> calls;
};
extern State state;
void reset();
}  // namespace fakeui
