// The known archivers and where each records its program.
#include "install/archiver.h"

#include "install/text.h"
#include "platform/registry.h"

namespace install {

namespace {

struct ArchiverRow {
    const char* name;
    platform::RegistryRoot root;
    const char* key;    // with `value` null: the program's App Paths entry
    const char* value;  // null: the key's default value
};

constexpr char APP_PATHS[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// The five archivers, in the order searched; their keys are fixed by them.
constexpr ArchiverRow ARCHIVERS[] = {
    {"Veltrano", platform::ROOT_CURRENT_USER, "Software\\Veltrano\\General", "Directory"},
    {"QuickZip", platform::ROOT_LOCAL_MACHINE, "quickzip.exe", nullptr},
    {"ZipCentral", platform::ROOT_LOCAL_MACHINE, "Software\\ZipCentral", "Application Path"},
    {"WinZip", platform::ROOT_LOCAL_MACHINE, "winzip32.exe", nullptr},
    {"WinRAR", platform::ROOT_LOCAL_MACHINE, "winrar.exe", nullptr},
};
static_assert(sizeof APP_PATHS + sizeof "quickzip.exe" <= ARCHIVER_KEY_SIZE,
              "an App Paths key fits its buffer");

// The row's value as a non-empty text in `path`, or false. The query's own
// result is not looked at: what the buffer holds decides.
bool readArchiverRow(const ArchiverRow& row, char* path, size_t size) {
    char key[ARCHIVER_KEY_SIZE];
    const char* const parts[] = {row.value ? "" : APP_PATHS, row.key};
    formatTexts(key, sizeof key, "%s%s", parts, 2);
    path[0] = '\0';
    platform::readRegistryText(row.root, key, row.value, path, size);
    return path[0] != '\0';
}

}  // namespace

bool detectArchiver(char* path, size_t pathSize, char* name, size_t nameSize) {
    for (const ArchiverRow& row : ARCHIVERS) {
        if (!readArchiverRow(row, path, pathSize)) continue;
        if (name) copyBounded(name, row.name, nameSize);
        return true;
    }
    path[0] = '\0';
    if (name && nameSize > 0) name[0] = '\0';
    return false;
}

}  // namespace install
