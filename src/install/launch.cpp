// The post-extraction launch.
#include "install/launch.h"

#include <string.h>

#include "base/text.h"
#include "platform/shell.h"

namespace install {

namespace {

constexpr char INF_EXTENSION[] = ".inf";
constexpr char INSTALL_VERB[] = "Install";
// A drive root such as "C:\" keeps its backslash as a working folder.
constexpr size_t ROOT_LENGTH = 3;

// What a placeholder stands for.
enum FolderSource : unsigned char {
    DESTINATION,     // the destination folder, ending with a backslash
    PARENT_FOLDER,   // the parent of the current folder, ending with a backslash
    CURRENT_FOLDER,  // the current folder, ending with a backslash
    STUB_FOLDER,     // the folder of the stub's own file, ending with a backslash
    STUB_PATH,       // the stub's own file
};
struct Placeholder {
    const char* token;
    FolderSource source;
    bool merge;  // a backslash after the token is not doubled
};
// Every placeholder, in the order replaced: "..\" before ".\", whose text it
// holds, and "{S}\" before "{S}".
constexpr Placeholder PLACEHOLDERS[] = {
    {"><", DESTINATION, true},      {"{P}", DESTINATION, true},   {"..\\", PARENT_FOLDER, true},
    {".\\", CURRENT_FOLDER, true}, {"{S}\\", STUB_FOLDER, false}, {"{S}", STUB_PATH, false},
};

// The text that `source` stands for into `folder` (LAUNCH_FOLDER_SIZE bytes).
void folderOf(FolderSource source, const char* destination, char* folder) {
    if (source == DESTINATION) {
        base::copyBounded(folder, destination, LAUNCH_FOLDER_SIZE);
    } else if (source >= STUB_FOLDER) {
        platform::modulePath(folder, LAUNCH_FOLDER_SIZE);
        if (source == STUB_FOLDER) {
            char* slash = strrchr(folder, '\\');
            *(slash ? slash + 1 : folder) = '\0';
        }
    } else {
        size_t n = platform::currentFolder(folder, LAUNCH_FOLDER_SIZE);
        if (source == PARENT_FOLDER) {
            if (n > 0 && folder[n - 1] == '\\') folder[n - 1] = '\0';
            if (char* cut = strrchr(folder, '\\')) *cut = '\0';
        }
        base::appendBackslash(folder, LAUNCH_FOLDER_SIZE);
    }
}

}  // namespace

void resolvePlaceholders(char* command, const char* destination) {
    char folder[LAUNCH_FOLDER_SIZE];
    for (const Placeholder& p : PLACEHOLDERS) {
        folderOf(p.source, destination, folder);
        base::replaceAllNoCase(command, p.token, folder, COMMAND_SIZE, p.merge);
    }
}

LaunchParts splitCommand(char* command) {
    char* parameters = strchr(command, '|');
    if (parameters) *parameters++ = '\0';
    return {base::findTextNoCase(command, INF_EXTENSION) ? INSTALL_VERB : nullptr, command,
            parameters && *parameters ? parameters : nullptr};
}

void placeBareInf(LaunchParts& parts, const char* destination, char* buffer) {
    size_t folder = strlen(destination);
    if (!parts.verb || folder >= COMMAND_SIZE) return;
    // The name after its last separator, behind room for the folder; a name
    // that was cut, or had a folder, compares unequal.
    base::baseNameOf(parts.file, buffer + folder, COMMAND_SIZE - folder);
    if (strcmp(buffer + folder, parts.file) != 0) return;
    memcpy(buffer, destination, folder);
    parts.file = buffer;
}

bool deleteHoldActive() {
    if (!platform::windowClassPresent(HOLD_CLASS)) return false;
    platform::sleepFor(WAIT_SLEEP_MS);
    return true;
}

LaunchResult launchRunCommand(const char* commandText, char* destinationDir, bool waitForEnd,
                              const LaunchFrontEnd& frontEnd, uint32_t* exitCode) {
    char destination[LAUNCH_FOLDER_SIZE];
    base::toBackslashes(destinationDir);
    base::copyBounded(destination, destinationDir, sizeof destination);
    base::appendBackslash(destination, sizeof destination);

    char command[COMMAND_SIZE];
    base::copyBounded(command, commandText, sizeof command);
    resolvePlaceholders(command, destination);
    LaunchParts parts = splitCommand(command);
    char infPath[COMMAND_SIZE];
    placeBareInf(parts, destination, infPath);
    size_t n = strlen(destination);
    if (n > ROOT_LENGTH) destination[n - 1] = '\0';

    const platform::ShellStart request = {frontEnd.owner, parts.verb,  parts.file, parts.parameters,
                                          destination,    platform::SHOW_NORMAL, true};
    platform::Process process = nullptr;
    // The system's text replaces the command: the shell is done with it.
    if (!platform::startFile(request, &process, command, COMMAND_SIZE)) {
        frontEnd.startFailed(frontEnd.owner, command);
        return LAUNCH_FAILED;
    }
    LaunchResult result = LAUNCH_STARTED;
    platform::waitForInputIdle(process, INPUT_IDLE_LIMIT_MS);
    if (waitForEnd) {
        while (!platform::waitForProcessEnd(process, WAIT_SLICE_MS)) {
            frontEnd.pumpMessages();
            platform::sleepFor(WAIT_SLEEP_MS);
        }
        while (deleteHoldActive()) frontEnd.pumpMessages();
        if (platform::processExitCode(process, exitCode)) result = LAUNCH_ENDED;
    }
    platform::closeProcess(process);
    return result;
}

}  // namespace install
