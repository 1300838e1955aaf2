// Taking a run back: after a cancelled run, and after the launched program
// has ended when deleteAfterRun is set, the files the run wrote are deleted
// and the folders it made are removed.
#pragma once

#include <stddef.h>

namespace install {

// Member paths with the destination in front, and folder paths from the
// created-file log, are handled in buffers of this size; longer ones are
// left alone.
constexpr size_t CLEANUP_PATH_SIZE = 772;

// What the full list holds at an index.
enum MemberName : int {
    NAME_END,       // the index is past the list's end
    NAME_TOO_LONG,  // the name does not fit the buffer (which is left as it was)
    NAME_READ,      // the name is in the buffer
};

// The dialog's two member lists as the clean-up sees them: the full list
// (every member, in archive order) and the selection list, from which a run
// removes each member it has written. The selection is searched as the
// engine searches it (the engine's listFindPrefix hook serves).
struct MemberLists {
    void* full;
    // Copies name `index` of the full list into `buffer` (`size` bytes, the
    // terminator included).
    MemberName (*fullName)(void* full, int index, char* buffer, size_t size);
    void* selection;
    // Index of the first item of the selection list that begins with
    // `prefix`, letter case ignored, or -1: a member found was not written.
    int (*findPrefix)(void* selection, const char* prefix);
};

// Deletes every file of `destinationDir` that the run wrote (names of the
// full list that the selection list no longer holds), read-only ones too,
// then removes the folders of the created-file log `log`, last made first;
// a folder that is not empty stays. Failures are ignored.
void removeExtractedFiles(const MemberLists& lists, const char* destinationDir, int log);

}  // namespace install
