// Test controls of the POSIX files seam (host build only).
#pragma once

namespace platform::host {

// How often the seam asked the system about paths and files since the last
// resetCallCounts(): the questions whose number per member the engine keeps
// low (each one a lookup of a path, which on Windows may list a folder).
struct CallCounts {
    unsigned status;        // fileStatus
    unsigned opens;         // openForReading, createForWriting
    unsigned pathChanges;   // makeWritable, deleteFile, makeFolder, setFolderAttributes
    unsigned reads;         // readFile
    unsigned volumeProbes;  // stat() calls of volumeRoot's walk to an existing folder
    unsigned timeZones;     // timeZone
};
const CallCounts& callCounts();
void resetCallCounts();

// Makes volumeFacts() report these facts for every path (instead of what the
// Linux file system says) until clearVolumeFacts().
void setVolumeFacts(int shortNamesOnly, int localTimes);
void clearVolumeFacts();
// The path whose file system volumeFacts() last asked the system about
// (empty before the first question).
const char* lastVolumeProbe();
// Makes timeZone() give this answer (a ZoneAnswer) and these biases, as a
// Windows system would, until clearTimeZone(); otherwise it describes the C
// library's zone (the TZ variable).
void setTimeZone(int answer, long bias, long standardBias, long daylightBias);
void clearTimeZone();
// Makes readAnswerLine() deliver `line` once (as a console answer would).
void queueAnswerLine(const char* line);

}  // namespace platform::host
