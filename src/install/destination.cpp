#include "destination.h"

namespace install {

// Token expansion is not built yet: the destination is used as written.
void expandDestination(char* destination) { (void)destination; }

}  // namespace install
