// The known archivers and where each records its program.
#include "install/archiver.h"

#include "base/text.h"
#include "platform/registry.h"

namespace install {

namespace {

struct ArchiverRow {
    const char* name;
    platform::RegistryRoot root;
    const char* key;    // with `value` null: the program's file name, read through
    const char* value;  // queryAppPath; else the key and value that hold the path
};

constexpr char APP_PATHS_FORMAT[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\%s";
// The five archivers, in the order searched; their keys are fixed by them.
constexpr ArchiverRow ARCHIVERS[] = {
    {"Veltrano", platform::ROOT_CURRENT_USER, "Software\\Veltrano\\General", "Directory"},
    {"QuickZip", platform::ROOT_LOCAL_MACHINE, "quickzip.exe", nullptr},
    {"ZipCentral", platform::ROOT_LOCAL_MACHINE, "Software\\ZipCentral", "Application Path"},
    {"WinZip", platform::ROOT_LOCAL_MACHINE, "winzip32.exe", nullptr},
    {"WinRAR", platform::ROOT_LOCAL_MACHINE, "winrar.exe", nullptr},
};
static_assert(sizeof APP_PATHS_FORMAT + sizeof "quickzip.exe" <= ARCHIVER_KEY_SIZE,
              "an App Paths key fits its buffer");

}  // namespace

bool queryAppPath(const char* program, char* path, size_t size) {
    char key[ARCHIVER_KEY_SIZE];
    base::formatWithText(key, sizeof key, APP_PATHS_FORMAT, program);
    path[0] = '\0';
    platform::readRegistryText(platform::ROOT_LOCAL_MACHINE, key, nullptr, path, size);
    return path[0] != '\0';
}

bool detectArchiver(char* path, size_t pathSize, char* name, size_t nameSize) {
    for (const ArchiverRow& row : ARCHIVERS) {
        // A value counts as found when the buffer then holds a non-empty
        // text; the query's own result is not looked at.
        path[0] = '\0';
        if (row.value)
            platform::readRegistryText(row.root, row.key, row.value, path, pathSize);
        else
            queryAppPath(row.key, path, pathSize);
        if (!path[0]) continue;
        if (name) base::copyBounded(name, row.name, nameSize);
        return true;
    }
    path[0] = '\0';
    if (name && nameSize > 0) name[0] = '\0';
    return false;
}

}  // namespace install
