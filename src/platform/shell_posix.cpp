// Host stand-in for the shell: records requests and answers as scripted
// through shell_host.h; file removal acts on the host's files.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files.h"
#include "shell_host.h"

namespace platform {

namespace {

const char DEFAULT_FOLDER[] = "C:\\Work";

// Holds all scripted state and all records; resetShell replaces the whole struct with a default
// one.
struct ShellScript {
    std::vector<host::StartRequest> starts;
    std::vector<std::string> events;
    bool failStart = false;
    std::string errorText;
    // Copied into `process` at every successful start, so one script applies to each later start
    // until it is changed.
    int processWaits = 0;
    bool noProcess = false;
    int holdPolls = 0;
    uint32_t exitCode = 0;
    std::string folder = DEFAULT_FOLDER;
    // Every kept process hands out this same address, so a new start also resets the waits seen
    // through earlier handles.
    int process = 0;  // what a started process points at: its remaining waits
};
ShellScript g_shell;

std::string textOf(const char* text) { return text ? text : host::NO_TEXT; }

// The path with its UTF-8 marks dropped and, when `forward`, backslashes
// read as '/' (the recorded events keep the separators as passed).
std::string hostPath(const char* path, bool forward = true) {
    std::string p(path);
    // dropTextMarks works in place; the resize trims the string to where the text now ends.
    dropTextMarks(&p[0]);
    p.resize(strlen(p.c_str()));
    for (char& c : p)
        if (forward && c == '\\') c = '/';
    return p;
}

}  // namespace

bool startFile(const ShellStart& request, Process* process, char* errorText, size_t errorSize) {
    // The request is recorded even when the start is scripted to fail.
    g_shell.starts.push_back({request.owner, textOf(request.verb), textOf(request.file),
                              textOf(request.parameters), textOf(request.folder), request.show,
                              request.keepProcess});
    if (g_shell.failStart) {
        // A scripted failure applies to one start only.
        g_shell.failStart = false;
        if (errorText && errorSize) {
            // With errorText "Access denied" and errorSize 5, this copies 4 bytes and leaves
            // "Acce".
            size_t n =
                g_shell.errorText.size() < errorSize - 1 ? g_shell.errorText.size() : errorSize - 1;
            memcpy(errorText, g_shell.errorText.data(), n);
            errorText[n] = '\0';
        }
        return false;
    }
    g_shell.process = g_shell.processWaits;
    // Gives no process unless keepProcess was asked for and noProcess is not scripted.
    if (process) *process = request.keepProcess && !g_shell.noProcess ? &g_shell.process : nullptr;
    return true;
}

void waitForInputIdle(Process, unsigned limitMs) {
    g_shell.events.push_back("idle " + std::to_string(limitMs));
}

bool waitForProcessEnd(Process process, unsigned limitMs) {
    g_shell.events.push_back("wait " + std::to_string(limitMs));
    // A null process counts as ended. After scriptProcess(2), the first two waits return false and
    // the third returns true.
    if (!process) return true;
    int& waits = *static_cast<int*>(process);
    if (waits == 0) return true;
    --waits;
    return false;
}

bool processExitCode(Process process, uint32_t* code) {
    // Reports the scripted code whether or not the waits have run out.
    if (!process) return false;
    *code = g_shell.exitCode;
    return true;
}

void closeProcess(Process process) {
    // Only a real process records "close", which matches the Win32 side ignoring null.
    if (process) g_shell.events.push_back("close");
}

void sleepFor(unsigned ms) { g_shell.events.push_back("sleep " + std::to_string(ms)); }

bool windowClassPresent(const char* className) {
    g_shell.events.push_back(std::string("window ") + className);
    // After scriptHoldWindow(2), the first two searches find a window and the rest find none.
    if (g_shell.holdPolls == 0) return false;
    --g_shell.holdPolls;
    return true;
}

size_t currentFolder(char* buffer, size_t size) {
    const std::string& f = g_shell.folder;
    // An empty folder, or one that does not fit with its terminator, gives 0: "C:\Work" needs size
    // 8 or more.
    size_t n = !f.empty() && f.size() < size ? f.size() : 0;
    memcpy(buffer, f.data(), n);
    buffer[n] = '\0';
    return n;
}

int deleteFileForced(const char* path) {
    // The event keeps the separators as passed; only the file operation uses '/'.
    g_shell.events.push_back("delete " + hostPath(path, false));
    std::string p = hostPath(path);
    struct stat st;
    // A file without the owner's write bit stands in for a read-only file, and that bit is added
    // first; a failed stat is ignored and unlink decides the result.
    if (stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
        chmod(p.c_str(), st.st_mode | S_IWUSR);
    return unlink(p.c_str()) == 0 ? 0 : -1;
}

// The files seam's removeFolder is also recorded here, so its events interleave with the shell's
// events.
int removeFolder(const char* path) {
    g_shell.events.push_back("rmdir " + hostPath(path, false));
    return rmdir(hostPath(path).c_str()) == 0 ? 0 : -1;
}

namespace host {
const std::vector<StartRequest>& startRequests() { return g_shell.starts; }
const std::vector<std::string>& shellEvents() { return g_shell.events; }
void recordEvent(const std::string& event) { g_shell.events.push_back(event); }
void failNextStart(const std::string& errorText) {
    g_shell.failStart = true;
    g_shell.errorText = errorText;
}
void scriptProcess(int waits, bool noProcess) {
    g_shell.processWaits = waits;
    g_shell.noProcess = noProcess;
}
void scriptHoldWindow(int polls) { g_shell.holdPolls = polls; }
void scriptExitCode(uint32_t code) { g_shell.exitCode = code; }
void setCurrentFolder(const std::string& folder) { g_shell.folder = folder; }
void resetShell() { g_shell = ShellScript{}; }
}  // namespace host

}  // namespace platform
