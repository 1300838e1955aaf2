// Reading text values from the registry: archiver detection and the
// destination's registry references. Win32: registry_win32.cpp; host:
// registry_posix.cpp, an in-memory table that the tests fill
// (registry_host.h).
#pragma once

#include <stddef.h>

namespace platform {

// The hives a reference can name.
enum RegistryRoot : int {
    ROOT_CURRENT_USER,
    ROOT_LOCAL_MACHINE,
    ROOT_USERS,
};

enum RegistryRead : int {
    REGISTRY_NO_KEY,    // the key could not be opened for reading
    REGISTRY_NO_VALUE,  // the key exists; the value is missing or does not fit
    REGISTRY_READ,      // the value is in the buffer
};

// Opens `key` under `root` for reading and reads its value `value` (null:
// the key's default value) into `buffer`, at most `size` bytes (size >= 1);
// the value's type is not looked at. The buffer's last byte is set to zero
// afterwards, so a value stored without its terminator stays inside. On
// REGISTRY_NO_VALUE the buffer holds whatever the system left in it.
RegistryRead readRegistryText(RegistryRoot root, const char* key, const char* value, char* buffer,
                              size_t size);

}  // namespace platform
