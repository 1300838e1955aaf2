// What zsfx build checks of the author's choices beyond their form: the
// mistakes that give a self-extractor which builds cleanly and then puts
// files in the wrong place, fails to start its program, or loses files on
// Windows. Each check returns its findings; the build prints them, refuses
// on an error and (with --strict) on a warning too.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "zsfx/inputs.h"

namespace zsfx {

struct Finding {
    bool error = false;  // refuse the build (else a warning)
    std::string message;
};
using Findings = std::vector<Finding>;

// The destination tokens the self-extractor expands, in the order it tries them.
constexpr const char* DESTINATION_TOKENS[] = {"%PROG%",   "%TEMP%",    "%TEMP-UNIQUE%", "%WIN%",
                                              "%FONTS%",  "%DESKTOP%", "%DOCS%",        "%WINSYS%"};

// Writes every '/' of a destination as '\' (a registry reference, which
// may name values with a '/', stays as written).
std::string windowsDestination(const std::string& destination);

// A destination's tokens: an unknown one (the self-extractor would make a
// folder of that name), a second one (only the first is expanded), text
// the self-extractor drops around %PROG%, and a bare %PROG% (every file
// straight into the program-files folder).
Findings checkDestination(const std::string& destination);

// Writes every '/' of the run command's program part as '\' (not in an
// address, nor in the parameters behind '|'); a leading "./" goes, since
// ".\" names the current folder, not the destination.
std::string windowsRunCommand(const std::string& run);

// The run command's program as a member name ('/' separators), or empty
// when it names no member (a placeholder other than the destination's, an
// absolute path, an address).
std::string runProgram(const std::string& run);

// A run command whose program is no member: the nearest member name ("did
// you mean"), or the '|' rule when the program's parameters stand in it.
Findings checkRunCommand(const std::string& run, const std::vector<std::string>& names);

// The key under which Windows takes two names for one: letters folded to
// upper case beyond ASCII (as NTFS compares names), a folder's '/' dropped.
std::string windowsNameKey(const std::string& utf8);

// Names that Windows takes for one file, and a file named like a folder
// that another member needs ("docs" beside "docs/readme.txt"). Each names both.
Findings checkNameClashes(const std::vector<InputEntry>& entries);

// The PE machine of a Windows program: IMAGE_FILE_MACHINE_* of the file's
// header, 0 when it is none.
uint16_t peMachine(const std::string& path);
// True for the machines of 64-bit Windows (x64, ARM64).
bool is64BitMachine(uint16_t machine);

// A payload with 64-bit programs behind the x86 stub while the destination
// is a folder Windows redirects for 32-bit programs (%PROG%, %WINSYS%, a
// registry reference).
Findings checkArchitecture(const std::vector<InputEntry>& entries, const std::string& arch,
                           const std::string& destination);

// The nearest of `candidates` to `word` (letter case ignored), or empty
// when none is near enough to be a typing mistake.
std::string nearestName(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace zsfx
