// Test controls of the POSIX files seam (host build only).
#pragma once

namespace platform::host {

// Makes volumeFacts() report these facts for every path (instead of what the
// Linux file system says) until clearVolumeFacts().
void setVolumeFacts(int shortNamesOnly, int localTimes);
void clearVolumeFacts();
// The path whose file system volumeFacts() last asked the system about
// (empty before the first question).
const char* lastVolumeProbe();
// Makes readAnswerLine() deliver `line` once (as a console answer would).
void queueAnswerLine(const char* line);

}  // namespace platform::host
