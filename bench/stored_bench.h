// One long stored member: `zsfx extract` against `7z x` on an archive whose
// only member is incompressible and stored, where reading and writing the
// data is all the work.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace bench {

// One extracting program of a side-by-side run.
struct Side {
    const char* name;
    std::vector<std::string> argv;  // with the destination filled in
    std::string dest;
    double wall = 0, cpu = 0;  // best of the runs
    bool ran = false, failed = false;
};

// One run of `side` into its emptied folder, as its own process under nice;
// keeps its best wall and processor (user + system) times.
void runOnce(Side& side);
// /dev/shm when it has room for four times `size` bytes, else /tmp.
std::string scratchRoot(size_t size);
// The zsfx program: `given`, else the one under build/ (empty: none).
std::string findZsfx(const char* given);

// Writes the archive (a member of `megabytes` MiB), extracts it with both
// tools alternately (best of `repeats` runs each, under nice), checks that
// both wrote the member whole and prints wall and processor times and their
// ratios. `zsfxTool` is the zsfx program (empty: looked for under build/).
void runStoredBench(const char* zsfxTool, int repeats, size_t megabytes);

}  // namespace bench
