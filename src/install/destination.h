// Expansion of the tokens in the author's default destination.
#pragma once

#include <stddef.h>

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

}  // namespace install
