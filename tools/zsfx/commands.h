// The zsfx commands; each takes the arguments after its name.
#pragma once

#include <string>

namespace zsfx {

int cmdBuild(int argc, char** argv);
int cmdExtract(int argc, char** argv);
int cmdInspect(int argc, char** argv);

// Folder of the running zsfx executable (where the stubs are built to).
std::string toolFolder();

}  // namespace zsfx
