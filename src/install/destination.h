// Expansion of the tokens in the author's default destination.
#pragma once

namespace install {

// Expands the destination tokens of `destination` (264 bytes) in place.
void expandDestination(char* destination);

}  // namespace install
