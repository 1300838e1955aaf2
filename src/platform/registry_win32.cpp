// Win32 registry reads.
#include <windows.h>

#include "registry.h"

namespace platform {

namespace {

// Any root other than current user or local machine opens HKEY_USERS.
HKEY hiveOf(RegistryRoot root) {
    switch (root) {
        case ROOT_CURRENT_USER:
            return HKEY_CURRENT_USER;
        case ROOT_LOCAL_MACHINE:
            return HKEY_LOCAL_MACHINE;
        default:
            return HKEY_USERS;
    }
}

}  // namespace

RegistryRead readRegistryText(RegistryRoot root, const char* key, const char* value, char* buffer,
                              size_t size) {
    HKEY handle;
    if (RegOpenKeyExA(hiveOf(root), key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return REGISTRY_NO_KEY;
    // The buffer size goes in here; a value longer than `size` makes the query fail, which is
    // reported as REGISTRY_NO_VALUE.
    DWORD n = static_cast<DWORD>(size);
    LONG queried =
        RegQueryValueExA(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &n);
    RegCloseKey(handle);
    // Terminated even when the query failed, so the buffer always ends in a zero byte.
    buffer[size - 1] = '\0';
    return queried == ERROR_SUCCESS ? REGISTRY_READ : REGISTRY_NO_VALUE;
}

}  // namespace platform
