// Controls of the POSIX implementation of the platform seam. Only the host
// build has them: the tools and the host tests use them to stand in for what
// Windows would provide (the executable's own path, the user's answers).
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace platform::host {

struct ShownBox {
    Window owner;
    std::string text;
    std::string caption;
    unsigned type;
};

// Makes modulePath() report `path` (empty: the real /proc/self/exe).
void setModulePath(const std::string& path);
// Makes rawCommandLine() return `line`.
void setCommandLine(const std::string& line);

// Every message box shown since the last clearShownBoxes(), in order.
const std::vector<ShownBox>& shownBoxes();
void clearShownBoxes();
// Answers given to the next message boxes, first in first out; when the
// queue is empty a box answers ANSWER_OK (or ANSWER_YES for yes/no boxes).
void queueAnswer(int answer);
// When set, message boxes are also printed to stderr (the tools use this).
void setPrintBoxes(bool print);

}  // namespace platform::host
