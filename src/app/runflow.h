// The stub's whole life, in a fixed order: text block, classes and
// libraries, options, settings, destination, command line, windows, engine,
// main dialog, teardown.
#pragma once

#include <stdint.h>

#include "app/frontend.h"

namespace app {

// The process's exit codes. A run command that an unattended run waited for
// until its end passes on its own exit code instead of EXIT_COMPLETED.
enum ExitCode : int {
    EXIT_COMPLETED = 0,          // the run completed (or the archive went to an archiver)
    EXIT_FAILED = 1,             // closed, cancelled, or ended before any extraction
    EXIT_MEMBERS_SKIPPED = 2,    // unattended: members passed over (password, method), the rest written
    EXIT_EXTRACTION_FAILED = 3,  // unattended: the extraction failed
    EXIT_LAUNCH_FAILED = 4,      // the run command could not be started
};

// The exit code of an unattended run whose extraction ended with the engine
// result `engineResult` (not ENGINE_OK).
int unattendedFailureCode(int engineResult);
// The exit code of a completed extraction after its run command: `launch`
// is what the launch came to (an install::LaunchResult), `programCode` the
// program's own exit code when it was waited for until its end, which only
// an unattended run passes on.
int exitCodeAfterLaunch(int launch, uint32_t programCode, bool unattended);
// The exit code of the main dialog's `outcome`.
int exitCodeOf(const frontend::Outcome& outcome, bool unattended);

// Cuts the program name off `commandLine` and returns the tail (a pointer
// into the same string, possibly at its terminating NUL).
char* commandTail(char* commandLine);

// Process entry: the raw command line without the program name, to the run flow.
int startFromCommandLine();

// Runs the self-extractor; returns the process exit code (an ExitCode).
int runSelfExtractor(char* commandTail);

}  // namespace app
