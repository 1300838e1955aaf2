// zsfx extract: arrives with the extraction engine.
#include <stdio.h>

#include "zsfx/commands.h"

namespace zsfx {

int cmdExtract(int, char**) {
    fputs("zsfx extract: not available in this build yet\n", stderr);
    return 2;
}

}  // namespace zsfx
