#include "createdlog.h"

namespace install {

// The log store is filled in with the clean-up work; for now it holds nothing.
void initLogStore() {}
void releaseLogStore() {}

}  // namespace install
