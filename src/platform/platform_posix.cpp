// POSIX stand-in for the platform seam: enough of the operating system for the
// portable code to build, run and be tested on Linux.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <deque>

#include "host.h"

namespace platform {
namespace {

// Set only through host::setModulePath; while it is empty, modulePath falls back to the running
// program's path from /proc/self/exe.
std::string g_modulePath;
std::string g_commandLine;
// rawCommandLine rebuilds this on each call, so a pointer from an earlier call may no longer be
// valid once the next call is made.
std::vector<char> g_commandLineBuffer;
std::vector<host::ShownBox> g_boxes;
// Answers queued by queueAnswer; messageBox uses them front first, one per box, and
// clearShownBoxes drops any that are left.
std::deque<int> g_answers;
bool g_printBoxes = false;

// The button set sits in the low four bits of `type`: yes/no sets answer yes and every other set
// answers OK.
int defaultAnswer(unsigned type) {
    switch (type & 0x0F) {
    case MB_YES_NO:
    case MB_YES_NO_CANCEL: return ANSWER_YES;
    default: return ANSWER_OK;
    }
}

}  // namespace

size_t modulePath(char* buffer, size_t size) {
    if (size == 0) return 0;
    std::string path = g_modulePath;
    if (path.empty()) {
        char tmp[4096];
        // readlink does not terminate its result, so its byte count builds the string; a longer
        // path is cut at 4095 bytes.
        ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
        if (n <= 0) { buffer[0] = '\0'; return 0; }
        path.assign(tmp, static_cast<size_t>(n));
    }
    // Truncates to fit with room for the terminator: a 20-byte path into a 10-byte buffer copies 9
    // bytes and returns 9.
    size_t n = path.size() < size - 1 ? path.size() : size - 1;
    memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return n;
}

char* rawCommandLine() {
    g_commandLineBuffer.assign(g_commandLine.begin(), g_commandLine.end());
    g_commandLineBuffer.push_back('\0');
    return g_commandLineBuffer.data();
}

int messageBox(Window owner, const char* text, const char* caption, unsigned type) {
    // Every box is recorded before its answer is chosen, with null texts stored as empty.
    g_boxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    if (g_printBoxes) fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    if (g_answers.empty()) return defaultAnswer(type);
    int answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

int compareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }

namespace host {
void setModulePath(const std::string& path) { g_modulePath = path; }
void setCommandLine(const std::string& line) { g_commandLine = line; }
const std::vector<ShownBox>& shownBoxes() { return g_boxes; }
void clearShownBoxes() { g_boxes.clear(); g_answers.clear(); }
void queueAnswer(int answer) { g_answers.push_back(answer); }
void setPrintBoxes(bool print) { g_printBoxes = print; }
}  // namespace host

}  // namespace platform
