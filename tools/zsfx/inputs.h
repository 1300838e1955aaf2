// The files and folders zsfx build packs: gathered from the folders and
// files named on the command line (or in the config file), named as the
// archive will name them, in a stable order, and checked against what the
// self-extractor would do with each name on Windows.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace zsfx {

struct InputEntry {
    std::string diskPath;  // where the bytes are read from
    std::string name;      // member name: '/' between components, folders end in '/'
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;       // seconds since 1970-01-01 UTC
    uint32_t mode = 0;          // the POSIX permission bits: the owner's, read and execute also for all
    uint8_t dosAttributes = 0;  // zip::DOS_READ_ONLY, DOS_HIDDEN, DOS_SYSTEM, DOS_DIRECTORY
};

struct GatherOptions {
    // A folder's own name leads its members' names ("MyApp/bin/x.exe"
    // instead of "bin/x.exe").
    bool keepFolderName = false;
    // Member-name patterns (fnmatch, '*' crossing '/') whose entries get the
    // hidden or the system attribute; Linux files carry neither.
    std::vector<std::string> hidden, system;
    // Links found in the walk may lead outside the inputs (the file they
    // lead to is packed under the link's name); without this such a link is
    // refused.
    bool followOutsideLinks = false;
};

// Walks `paths`: a folder contributes what it holds, named relative to it
// (every file, and a folder entry for each empty or read-only folder so it
// is made too); a file contributes itself under its base name. Symbolic
// links (and Windows junctions) met in the walk are followed to files inside
// the inputs; one leading outside them is refused, naming the link and its
// target, unless options.followOutsideLinks; links to folders and special
// files are refused. The result is sorted by name (bytewise), so the same tree always
// gives the same order. False with `error` naming the path on the first
// input that cannot be read.
bool gatherInputs(const std::vector<std::string>& paths, const GatherOptions& options,
                  std::vector<InputEntry>& out, std::string& error);

// What the self-extractor would do with a name other than write it as given.
enum class NameProblem {
    None,
    Escapes,          // a component of dots or blanks only (dropped, or ".." climbing out)
    Forbidden,        // a character Windows names cannot hold (stored as '_') or a control character (dropped)
    Backslash,        // a backslash: Windows reads it as a folder separator
    Device,           // a device name (CON, NUL, COM1, ...), written with a '_' behind it
    TrailingDotOrBlank,  // a component ending in a dot or blank, which becomes '_'
    VersionSuffix,    // ";1" behind a name is cut off
    TooLong,          // longer than any output path may be
    InvalidUtf8,      // neither ASCII nor valid UTF-8
};

struct NameCheck {
    NameProblem problem = NameProblem::None;
    std::string explanation;  // empty for None
};

// The longest output path the self-extractor writes (characters).
constexpr int OUTPUT_PATH_LIMIT = 259;
// The destination counted in front of a name for the length warning when the
// author's destination is not a plain folder: "C:\Program Files (x86)\",
// then a 40-character folder name.
constexpr int TYPICAL_DESTINATION_LENGTH = 64;

// Checks one member name (UTF-8, '/' separated; folders end in '/').
NameCheck checkMemberName(const std::string& name);

// Characters of `name` as Windows counts them (UTF-16 units).
size_t windowsLength(const std::string& utf8);

// True when `name` is plain ASCII (written as is; others carry the UTF-8 flag).
bool isAscii(const std::string& name);

}  // namespace zsfx
