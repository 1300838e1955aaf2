// Expansion of the tokens in the author's default destination.
#pragma once

#include <stddef.h>

#include "platform/files.h"

namespace install {

// Size of the texts the expansion works on: 255 characters and the zero.
constexpr size_t EXPANDED_SIZE = 256;

// Rewrites the destination tokens of `destination` (at least EXPANDED_SIZE
// bytes, at most 255 characters) in place; the result stays within 255
// characters. The first form that matches decides, in this order:
//   "%PROG%" (with an optional "\tail"), "%TEMP%", "><", "%TEMP-UNIQUE%",
//   "." (the whole text), "%WIN%", "%FONTS%", "%DESKTOP%", "%DOCS%",
//   "%WINSYS%", a registry reference "HK..\key\value[|tail]".
// The empty text and every form whose folder cannot be had give the current
// folder; any other text stays as written.
void expandDestination(char* destination);

// "%TEMP-UNIQUE%" makes its folder at once, so that its fresh name stays
// this process's own whatever happens before a run uses it. At the end of
// the process the folder is removed when it is empty: when nothing was
// extracted into it (the usage text, Close, a declined start message, /d
// elsewhere) or what was extracted has been taken back (a cancel, the
// deletion after the run command, which leave the folders the run made
// empty). A run's files keep it. Called once, at the end; without a fresh
// folder the empty path names none.
extern char freshFolder[EXPANDED_SIZE];  // the folder, no trailing backslash; empty when none
inline void releaseFreshFolder() { platform::removeFolder(freshFolder); }

}  // namespace install
