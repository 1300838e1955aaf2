// Host stand-in for the system folders: the table that system_folders_host.h
// fills; new folders are made in the host's file system.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "system_folders_host.h"

namespace platform {

namespace {

std::string g_folders[SYSTEM_FOLDER_COUNT];
unsigned g_seed = 0;

}  // namespace

bool systemFolder(SystemFolder which, char* buffer, size_t size) {
    const std::string& f = g_folders[which];
    size_t n = !f.empty() && f.size() < size ? f.size() : 0;
    memcpy(buffer, f.data(), n);
    buffer[n] = '\0';
    return n != 0;
}

NewFolder makeNewFolder(const char* path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (mkdir(p.c_str(), 0777) == 0) return NEW_FOLDER_MADE;
    return errno == EEXIST ? NEW_FOLDER_NAME_TAKEN : NEW_FOLDER_FAILED;
}

unsigned freshNameSeed() { return g_seed; }

namespace host {
void setSystemFolder(SystemFolder which, const std::string& folder) { g_folders[which] = folder; }
void setFreshNameSeed(unsigned seed) { g_seed = seed; }
void resetSystemFolders() {
    for (std::string& f : g_folders) f.clear();
    g_seed = 0;
}
}  // namespace host

}  // namespace platform
