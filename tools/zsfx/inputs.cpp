// Gathering and checking the inputs of zsfx build (see inputs.h).
#include "zsfx/inputs.h"

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/engine.h"
#include "zip/format.h"

namespace zsfx {
namespace {

// Characters that end a path's folder part: on Windows the backslash too.
#if defined(_WIN32)
constexpr char SEPARATORS[] = "/\\";
#else
constexpr char SEPARATORS[] = "/";
#endif

std::string baseName(std::string path) {
    while (path.size() > 1 && strchr(SEPARATORS, path.back())) path.pop_back();
    size_t slash = path.find_last_of(SEPARATORS);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& name) {
    std::string bare = name;
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), bare.c_str(), 0) == 0) return true;
    return false;
}

struct Walk {
    const GatherOptions& options;
    std::vector<InputEntry>& out;
    std::string& error;
    std::vector<std::string> realInputs;  // each input's real path, links resolved
};

// The real path of `path` (every link resolved), empty when it has none.
std::string realPathOf(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// True when the real path `real` is one of the inputs or lies inside one.
bool insideInputs(const Walk& w, const std::string& real) {
    for (const std::string& input : w.realInputs) {
        if (real == input) return true;
        const std::string folder = input.back() == '/' ? input : input + "/";
        if (real.compare(0, folder.size(), folder) == 0) return true;
    }
    return false;
}

// A link met in the walk may lead only into the inputs: a checked-out tree
// must not pack a file of the machine it is built on because a link in it
// points there. The inputs named on the command line are the author's own
// choice, links or not.
bool checkLinkTarget(const Walk& w, const std::string& link) {
    if (w.options.followOutsideLinks) return true;
    const std::string target = realPathOf(link);
    if (!target.empty() && insideInputs(w, target)) return true;
    w.error = link + ": a symbolic link to " + (target.empty() ? std::string("a path it cannot resolve") : target) +
              ", outside the inputs (copy it in, or give --follow-outside-links to pack it)";
    return false;
}

// The permissions as the owner has them, read and execute given to all:
// what the group and others may do depends on the umask of the machine that
// made the files (a checkout), and would make two builds of one tree differ.
uint32_t portableMode(mode_t mode) {
    const uint32_t owner = (mode >> 6) & 7;
    const uint32_t others = owner & 5;  // read and execute, never write
    return owner << 6 | others << 3 | others;
}

InputEntry entryFor(const Walk& w, const std::string& diskPath, const std::string& name,
                    const struct stat& st) {
    InputEntry e;
    e.diskPath = diskPath;
    e.name = name;
    e.folder = S_ISDIR(st.st_mode);
    e.size = e.folder ? 0 : uint64_t(st.st_size);
    e.modified = int64_t(st.st_mtim.tv_sec);
    e.mode = portableMode(st.st_mode);
    // Read-only as Windows shows it: the owner may not write. A folder's
    // read-only bit is not kept: Windows ignores it for folders, and on Linux
    // it would stop the folder's own files from being written.
    if (!e.folder && !(st.st_mode & S_IWUSR)) e.dosAttributes |= zip::DOS_READ_ONLY;
    if (e.folder) e.dosAttributes |= zip::DOS_DIRECTORY;
    if (matchesAny(w.options.hidden, name)) e.dosAttributes |= zip::DOS_HIDDEN;
    if (matchesAny(w.options.system, name)) e.dosAttributes |= zip::DOS_SYSTEM;
#if defined(_WIN32)
    // Windows keeps hidden and system with the file (the DOS bits are the
    // file attributes' own values); the patterns add to them.
    e.dosAttributes |= uint8_t(st.st_attributes & (zip::DOS_HIDDEN | zip::DOS_SYSTEM));
#endif
    return e;
}

bool statInput(const Walk& w, const std::string& path, struct stat& st, bool& isLink) {
    struct stat lst;
    if (lstat(path.c_str(), &lst) != 0 || stat(path.c_str(), &st) != 0) {
        w.error = path + ": " + strerror(errno) + " (check the path)";
        return false;
    }
    isLink = S_ISLNK(lst.st_mode);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        w.error = path + ": neither a file nor a folder (leave it out of the inputs)";
        return false;
    }
    return true;
}

// Adds what folder `diskPath` holds, its members named behind `prefix`.
bool walkFolder(const Walk& w, const std::string& diskPath, const std::string& prefix,
                const struct stat& folderStat) {
    DIR* d = opendir(diskPath.c_str());
    if (!d) {
        w.error = diskPath + ": " + strerror(errno) + " (the folder cannot be read)";
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    const InputEntry self = entryFor(w, diskPath, prefix, folderStat);
    // An empty folder is made only through its own entry; hidden or system
    // folders need theirs for the attribute.
    if (!prefix.empty() &&
        (names.empty() || (self.dosAttributes & (zip::DOS_HIDDEN | zip::DOS_SYSTEM))))
        w.out.push_back(self);
    for (const std::string& n : names) {
        const std::string child = diskPath + "/" + n;
        struct stat st;
        bool link = false;
        if (!statInput(w, child, st, link)) return false;
        if (link && !checkLinkTarget(w, child)) return false;
        if (S_ISDIR(st.st_mode)) {
            if (link) {
                w.error = child + ": a symbolic link to a folder (give the folder itself, or copy it in)";
                return false;
            }
            if (!walkFolder(w, child, prefix + n + "/", st)) return false;
        } else {
            if (access(child.c_str(), R_OK) != 0) {
                w.error = child + ": " + strerror(errno) + " (the file cannot be read)";
                return false;
            }
            w.out.push_back(entryFor(w, child, prefix + n, st));
        }
    }
    return true;
}

// Length of the UTF-8 sequence `lead` starts, 0 for a byte no sequence starts with.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        const int n = sequenceLength(lead);
        if (n == 0 || i + size_t(n) > s.size()) return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        const unsigned char second = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return false;  // overlong forms, surrogates, beyond U+10FFFF
        i += size_t(n);
    }
    return true;
}

NameCheck problem(NameProblem p, const std::string& component, const char* why) {
    return {p, "'" + component + "' " + why};
}

}  // namespace

bool gatherInputs(const std::vector<std::string>& paths, const GatherOptions& options,
                  std::vector<InputEntry>& out, std::string& error) {
    Walk w{options, out, error, {}};
    out.clear();
    for (const std::string& path : paths) {
        const std::string real = realPathOf(path);
        if (!real.empty()) w.realInputs.push_back(real);
    }
    for (const std::string& path : paths) {
        struct stat st;
        bool link = false;
        if (!statInput(w, path, st, link)) return false;
        const std::string base = baseName(path);
        if (S_ISDIR(st.st_mode)) {
            if (options.keepFolderName && (base == "." || base == ".." || base == "/")) {
                error = path + ": has no name of its own to keep (name the folder itself)";
                return false;
            }
            if (!walkFolder(w, path, options.keepFolderName ? base + "/" : "", st)) return false;
        } else {
            if (access(path.c_str(), R_OK) != 0) {
                error = path + ": " + strerror(errno) + " (the file cannot be read)";
                return false;
            }
            out.push_back(entryFor(w, path, base, st));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const InputEntry& a, const InputEntry& b) { return a.name < b.name; });
    return true;
}

bool isAscii(const std::string& name) {
    for (unsigned char c : name)
        if (c >= 0x80) return false;
    return true;
}

size_t windowsLength(const std::string& utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const int n = sequenceLength(static_cast<unsigned char>(utf8[i]));
        units += n == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
        i += size_t(n > 0 ? n : 1);
    }
    return units;
}

NameCheck checkMemberName(const std::string& name) {
    if (!validUtf8(name)) return {NameProblem::InvalidUtf8, "is not valid UTF-8 (rename it)"};
    if (name.size() > size_t(engine::FILE_PATH_LIMIT) || windowsLength(name) + 3 > size_t(OUTPUT_PATH_LIMIT))
        return {NameProblem::TooLong, "is " + std::to_string(windowsLength(name)) +
                                          " characters long: even under C:\\ it passes the " +
                                          std::to_string(OUTPUT_PATH_LIMIT) + " characters of a path"};
    std::string rest = name;
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        const std::string c = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        if (c.find_first_not_of(". ") == std::string::npos)
            return problem(NameProblem::Escapes, c, "is made of dots or blanks only: the self-extractor drops it");
        for (unsigned char ch : c) {
            if (ch < 0x20 || strchr(":<>?\"*|", ch))
                return problem(NameProblem::Forbidden, c,
                               "holds a character Windows names cannot hold (one of : < > ? \" * | or a control character)");
            if (ch == '\\')
                return problem(NameProblem::Backslash, c, "holds a backslash, which Windows reads as a folder separator");
        }
        if (c.back() == '.' || c.back() == ' ')
            return problem(NameProblem::TrailingDotOrBlank, c,
                           "ends in a dot or blank, which Windows drops; the self-extractor writes '_' instead");
        // The engine's own rule for device names, on a copy with room for its '_'.
        std::vector<char> copy(c.begin(), c.end());
        copy.resize(c.size() + 2, '\0');
        if (engine::safe_component(copy.data(), int(c.size())) != int(c.size()))
            return problem(NameProblem::Device, c,
                           "is a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension): "
                           "the self-extractor writes it with a '_' behind the base name");
        if (last) {
            const size_t semicolon = c.rfind(';');
            if (semicolon != std::string::npos &&
                c.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
                return problem(NameProblem::VersionSuffix, c,
                               "ends in ';' and digits, a version suffix the self-extractor cuts off");
        }
        if (last) break;
        start = slash + 1;
    }
    return {};
}

}  // namespace zsfx
