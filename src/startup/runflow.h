// The stub's whole life, in a fixed order: text block, classes and
// libraries, options, settings, destination, command line, windows, engine,
// main dialog, teardown.
#pragma once

namespace startup {

enum ExitCode : int {
    EXIT_COMPLETED = 0,  // the main dialog ended with a non-zero result
    EXIT_FAILED = 1,     // every other ending
};

// Cuts the program name off `commandLine` and returns the tail (a pointer
// into the same string, possibly at its terminating NUL).
char* commandTail(char* commandLine);

// Process entry: the raw command line without the program name, to the run flow.
int startFromCommandLine();

// Runs the self-extractor; returns the process exit code (an ExitCode).
int runSelfExtractor(char* commandTail);

}  // namespace startup
