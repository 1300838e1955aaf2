// Starting another program (osslsigncode) and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace zsfx {

// What starting a program ended in.
constexpr int PROGRAM_NOT_FOUND = 127;  // the program is not on the path (as a shell reports it)
constexpr int PROGRAM_FAILED = -1;      // it could not be started or waited for, or it did not exit

// Runs args[0], found on the path, with `args` (handed over as they are, no
// shell reads them); its standard output goes nowhere, its errors to ours.
// Returns its exit status, PROGRAM_NOT_FOUND or PROGRAM_FAILED.
int runQuietly(const std::vector<std::string>& args);

}  // namespace zsfx
