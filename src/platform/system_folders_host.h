// Test controls of the POSIX system-folder seam (host build only). The
// folders are texts the tests set; makeNewFolder acts on the host's files
// (backslashes read as '/').
#pragma once

#include <string>

#include "system_folders.h"

namespace platform::host {

// What systemFolder(which) reports ("" makes it fail).
void setSystemFolder(SystemFolder which, const std::string& folder);
// What freshNameSeed() reports.
void setFreshNameSeed(unsigned seed);
// Every folder fails and the seed is 0.
void resetSystemFolders();

}  // namespace platform::host
