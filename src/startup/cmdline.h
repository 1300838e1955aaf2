// The stub's command-line switches.
#pragma once

#include "options.h"

namespace startup {

// Applies the switches of `tail` to `o`. Returns 1, or 0 when the run must
// end (usage box shown, or out of memory).
int parseCommandLine(char* tail, SfxOptions& o);

}  // namespace startup
