// Finding an installed ZIP archiver, so that the main dialog can offer to
// open the archive in it instead of extracting it.
#pragma once

#include <stddef.h>

namespace install {

// Size of the buffer in which the key of an App Paths entry is built.
constexpr size_t ARCHIVER_KEY_SIZE = 256;

// Asks the registry for the known archivers in their fixed order. The first
// whose value is a non-empty text wins: that value goes into `path`
// (`pathSize` bytes, as read, not checked) and, when `name` is given, the
// archiver's display name, cut to `nameSize` - 1 characters. Returns false
// when none was found; both buffers then hold an empty text.
bool detectArchiver(char* path, size_t pathSize, char* name, size_t nameSize);

// The default value of the App Paths entry of `program` (a file name such as
// "winzip32.exe") under HKEY_LOCAL_MACHINE into `path`; true when it is a
// non-empty text.
bool queryAppPath(const char* program, char* path, size_t size);

}  // namespace install
