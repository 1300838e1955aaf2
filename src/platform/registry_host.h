// Test controls of the POSIX registry seam (host build only): an in-memory
// table of keys and text values. Key paths and value names compare without
// regard to letter case, as the Windows registry does.
#pragma once

#include <string>

#include "registry.h"

namespace platform::host {

// Adds `key` under `root` (and nothing else) to the table.
void addRegistryKey(RegistryRoot root, const std::string& key);
// Adds `key` with its value `value` ("" is the key's default value) holding
// `data`; stored with its terminator, as a REG_SZ value is.
void setRegistryValue(RegistryRoot root, const std::string& key, const std::string& value,
                      const std::string& data);
// Empties the table.
void clearRegistry();

}  // namespace platform::host
