// Host folder queries and creation: backslash paths are read as POSIX paths.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "folders.h"

namespace platform {

namespace {

std::string toHostPath(const char* path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    const std::string anyFile = "/*.*";
    if (p.size() >= anyFile.size() && p.compare(p.size() - anyFile.size(), anyFile.size(), anyFile) == 0)
        p.resize(p.size() - anyFile.size() + 1);
    return p;
}

}  // namespace

bool findFirstFile(const char* path) {
    struct stat st;
    return stat(toHostPath(path).c_str(), &st) == 0;
}

bool makeDirectory(const char* path) { return mkdir(toHostPath(path).c_str(), 0777) == 0; }

// The host has no drive letters: every root exists.
bool driveExists(const char*) { return true; }

}  // namespace platform
