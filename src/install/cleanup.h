// Taking a run back: after a cancelled run, and after the launched program
// has ended when deleteAfterRun is set, the files the run wrote are deleted
// and the folders it made are removed.
#pragma once

#include <stddef.h>

namespace install {

// Paths from the logs are handled in buffers of this size; longer ones are
// left alone.
constexpr size_t CLEANUP_PATH_SIZE = 772;

// Deletes every file of the written-file log `fileLog` (read-only ones too),
// then removes the folders of the created-file log `folderLog`, last made
// first; a folder that is not empty stays. The logs hold the paths as they
// are on disk (a member's name made safe or cleaned, or written from UTF-8,
// is found all the same). Failures are ignored.
void removeExtractedFiles(int fileLog, int folderLog);

}  // namespace install
