// The zsfx commands; each takes the arguments after its name.
#pragma once

#include <string>
#include <vector>

namespace zsfx {

int cmdBuild(int argc, char** argv);
int cmdExtract(int argc, char** argv);
int cmdInspect(int argc, char** argv);
int cmdTest(int argc, char** argv);

// Checks every member of `file` without writing (zsfx test, extract --test);
// returns the exit status.
int testArchive(const std::string& file, const std::string& password);

// Folder of the running zsfx executable (where the stubs are built to).
std::string toolFolder();

// The shipped language files' names ("english", "german", ...), sorted, as
// the installation's (or the build tree's) lang folder holds them.
std::vector<std::string> shippedLanguages();

}  // namespace zsfx
