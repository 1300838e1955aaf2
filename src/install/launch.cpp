// The post-extraction launch.
#include "install/launch.h"

#include <stdlib.h>
#include <string.h>

#include "install/text.h"
#include "platform/shell.h"

namespace install {

namespace {

constexpr char INF_EXTENSION[] = ".inf";
constexpr char INSTALL_VERB[] = "Install";
// A drive root such as "C:\" keeps its backslash as a working folder.
constexpr size_t ROOT_LENGTH = 3;

void replaceInCommand(char* command, const char* token, const char* folder, bool merge) {
    replaceAllNoCase(command, token, folder, COMMAND_SIZE, merge);
}

// The parent of the current folder, ending with a backslash.
void parentOfCurrentFolder(char* folder) {
    size_t n = platform::currentFolder(folder, LAUNCH_FOLDER_SIZE);
    if (n > 0 && folder[n - 1] == '\\') folder[--n] = '\0';
    if (char* cut = strrchr(folder, '\\')) *cut = '\0';
    appendBackslash(folder, LAUNCH_FOLDER_SIZE);
}

}  // namespace

void resolvePlaceholders(char* command, const char* destination) {
    char folder[LAUNCH_FOLDER_SIZE];
    replaceInCommand(command, "><", destination, true);
    replaceInCommand(command, "{P}", destination, true);
    parentOfCurrentFolder(folder);
    replaceInCommand(command, "..\\", folder, true);
    platform::currentFolder(folder, sizeof folder);
    appendBackslash(folder, sizeof folder);
    replaceInCommand(command, ".\\", folder, true);

    char module[LAUNCH_FOLDER_SIZE];
    platform::modulePath(module, sizeof module);
    copyBounded(folder, module, sizeof folder);
    char* slash = strrchr(folder, '\\');
    if (slash)
        slash[1] = '\0';
    else
        folder[0] = '\0';
    replaceInCommand(command, "{S}\\", folder, false);
    replaceInCommand(command, "{S}", module, false);
}

LaunchParts splitCommand(char* command) {
    char* parameters = strchr(command, '|');
    if (parameters) *parameters++ = '\0';
    return {findTextNoCase(command, INF_EXTENSION) ? INSTALL_VERB : nullptr, command,
            parameters && *parameters ? parameters : nullptr};
}

bool deleteHoldActive() {
    if (!platform::windowClassPresent(HOLD_CLASS)) return false;
    platform::sleepFor(WAIT_SLEEP_MS);
    return true;
}

bool launchRunCommand(const char* commandText, char* destinationDir, bool waitForEnd,
                      const LaunchFrontEnd& frontEnd) {
    char destination[LAUNCH_FOLDER_SIZE];
    toBackslashes(destinationDir);
    copyBounded(destination, destinationDir, sizeof destination);
    appendBackslash(destination, sizeof destination);

    char* command = static_cast<char*>(malloc(COMMAND_SIZE));
    if (!command) return false;
    copyBounded(command, commandText, COMMAND_SIZE);
    resolvePlaceholders(command, destination);
    size_t n = strlen(destination);
    if (n > ROOT_LENGTH) destination[n - 1] = '\0';

    LaunchParts parts = splitCommand(command);
    const platform::ShellStart request = {frontEnd.owner, parts.verb,  parts.file, parts.parameters,
                                          destination,    platform::SHOW_NORMAL, true};
    platform::Process process = nullptr;
    // The system's text replaces the command: the shell is done with it.
    bool started = platform::startFile(request, &process, command, COMMAND_SIZE);
    if (!started) {
        frontEnd.startFailed(command);
    } else {
        platform::waitForInputIdle(process, INPUT_IDLE_LIMIT_MS);
        if (waitForEnd) {
            while (!platform::waitForProcessEnd(process, WAIT_SLICE_MS)) {
                frontEnd.pumpMessages();
                platform::sleepFor(WAIT_SLEEP_MS);
            }
            while (deleteHoldActive()) frontEnd.pumpMessages();
        }
        platform::closeProcess(process);
    }
    free(command);
    return started;
}

}  // namespace install
