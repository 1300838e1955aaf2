// Test controls of the POSIX shell seam (host build only). Starts, waits,
// sleeps and window searches are recorded and answered as scripted here;
// deletions and folder removals act on the host's files (backslashes read
// as '/') and are recorded as well.
#pragma once

#include <string>
#include <vector>

#include "shell.h"

namespace platform::host {

// A start request as the seam received it. Absent texts are recorded as
// NO_TEXT so that a table can tell them from empty ones.
constexpr char NO_TEXT[] = "(none)";
struct StartRequest {
    Window owner;
    std::string verb;
    std::string file;
    std::string parameters;
    std::string folder;
    int show;
    bool keepProcess;
};

// Every start request since the last resetShell(), in order.
const std::vector<StartRequest>& startRequests();
// Every other request since the last resetShell(), in order, as text:
// "idle <ms>", "wait <ms>", "close", "sleep <ms>", "window <class>",
// "delete <path>", "rmdir <path>" (paths as passed).
const std::vector<std::string>& shellEvents();
// Adds a test's own event (a front end's pump, say) to that sequence.
void recordEvent(const std::string& event);

// The next start fails with the system text `errorText`.
void failNextStart(const std::string& errorText);
// The process of the next successful start ends after `waits` waits for its
// end have timed out; with `noProcess` the shell hands back none.
void scriptProcess(int waits, bool noProcess = false);
// The exit code that a started process reports once it has ended.
void scriptExitCode(uint32_t code);
// The next `polls` window searches find a window, later ones none.
void scriptHoldWindow(int polls);
// What currentFolder() reports ("" makes it fail).
void setCurrentFolder(const std::string& folder);
// Forgets every request and script; the current folder becomes "C:\Work".
void resetShell();

}  // namespace platform::host
