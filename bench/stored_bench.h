// One long stored member: `zsfx extract` against `7z x` on an archive whose
// only member is incompressible and stored, where reading and writing the
// data is all the work.
#pragma once

#include <stddef.h>

namespace bench {

// Writes the archive (a member of `megabytes` MiB), extracts it with both
// tools alternately (best of `repeats` runs each, under nice), checks that
// both wrote the member whole and prints wall and processor times and their
// ratios. `zsfxTool` is the zsfx program (empty: looked for under build/).
void runStoredBench(const char* zsfxTool, int repeats, size_t megabytes);

}  // namespace bench
