// The post-extraction launch: the author's command with its placeholders
// resolved, started through the shell (an ".inf" file with the "Install"
// verb), and with deleteAfterRun the wait until the started program and any
// "isdelete" window are gone, so that the extracted files can be removed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace install {

// The command is resolved in a buffer of this size; folders in these.
constexpr size_t COMMAND_SIZE = 512;
constexpr size_t LAUNCH_FOLDER_SIZE = 256;

// Wait steps in milliseconds: the process's start-up, each look at its end,
// and the pause between looks and between looks for the hold window.
constexpr unsigned INPUT_IDLE_LIMIT_MS = 1000;
constexpr unsigned WAIT_SLICE_MS = 10;
constexpr unsigned WAIT_SLEEP_MS = 500;
// While a top-level window of this class exists, a started program asks the
// stub to wait before it deletes anything.
constexpr char HOLD_CLASS[] = "isdelete";

// Replaces the launch placeholders of `command` (COMMAND_SIZE bytes), in
// this order, each occurrence without regard to case: "><" and "{P}" by
// `destination` (which ends with a backslash), "..\" by the parent of the
// current folder, ".\" by the current folder, "{S}\" by the folder of the
// stub's own file, "{S}" by that file's full path. The first four do not
// double a backslash that follows the token; later rows also act on what
// earlier rows inserted. A replacement that would not fit leaves the command
// as it was before it.
void resolvePlaceholders(char* command, const char* destination);

// A resolved command split for the shell.
struct LaunchParts {
    const char* verb;        // "Install" for an ".inf" file, else null (default verb)
    const char* file;
    const char* parameters;  // null when there are none
};
// Cuts `command` at its first '|': the file before, the parameters after.
LaunchParts splitCommand(char* command);

// An ".inf" file named without any folder is taken from `destination`
// (which ends with a backslash): the installer behind the "Install" verb
// would look for it among the system's own INF files. The full path is
// built in `buffer` (COMMAND_SIZE bytes) and `parts.file` points at it; a
// path that does not fit leaves the name as it is.
void placeBareInf(LaunchParts& parts, const char* destination, char* buffer);

// What a launch came to.
enum LaunchResult : int {
    LAUNCH_FAILED,   // the shell could not start the command
    LAUNCH_STARTED,  // started, and not waited for or with no process to wait for
    LAUNCH_ENDED,    // waited for until its process ended: its exit code is known
};

// What the launch needs from the dialogs around it, which hide themselves
// before the launch.
struct LaunchFrontEnd {
    platform::Window owner;  // owns what the shell shows
    // Answers the thread's waiting messages while the launch waits.
    void (*pumpMessages)();
    // The start failed: the dialogs show themselves again and report the
    // system's text for the failure, over `owner`.
    void (*startFailed)(platform::Window owner, const char* systemText);
};

// While a window of HOLD_CLASS exists: waits WAIT_SLEEP_MS and returns true;
// else returns false at once.
bool deleteHoldActive();

// Starts `command` (resolved as above) in the destination folder
// `destinationDir`, whose '/' become '\' in place. With `waitForEnd`, waits
// until the started process has ended and no hold window exists, pumping
// messages between sleeps; `*exitCode` then gets the process's exit code
// (LAUNCH_ENDED).
LaunchResult launchRunCommand(const char* command, char* destinationDir, bool waitForEnd,
                              const LaunchFrontEnd& frontEnd, uint32_t* exitCode);

}  // namespace install
