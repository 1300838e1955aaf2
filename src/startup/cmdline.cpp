// The stub's command-line switches.
#include "cmdline.h"

namespace startup {

// Switch handling arrives with the command-line work; until then the tail
// is accepted and ignored.
int parseCommandLine(char* tail, SfxOptions& o) {
    (void)tail;
    (void)o;
    return 1;
}

}  // namespace startup
