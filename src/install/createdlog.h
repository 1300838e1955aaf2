// The store of created-file logs: the folders a run makes, in the order made.
#pragma once

namespace install {

void initLogStore();
void releaseLogStore();

}  // namespace install
