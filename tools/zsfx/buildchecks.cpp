// The checks of the author's choices (see buildchecks.h).
#include "zsfx/buildchecks.h"

#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <map>

namespace zsfx {
namespace {

// A destination that begins with this, in any letter case, counts as a reference: the destination
// checks skip it and windowsDestination passes it through unchanged.
constexpr char REFERENCE_START[] = "HK";
constexpr char PROGRAM_FILES_TOKEN[] = "%PROG%";

// Uppercases byte by byte through the C library's toupper; bytes of multi-byte UTF-8 sequences are
// passed to it like any other.
std::string upper(std::string s) {
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only these characters may stand between two '%' signs for the text to count as a token, so "%a
// b%" is no token.
bool isTokenCharacter(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Gives the tokens joined by single spaces, for the messages.
std::string tokenList() {
    std::string list;
    for (const char* t : DESTINATION_TOKENS) list += (list.empty() ? "" : " ") + std::string(t);
    return list;
}

bool isReference(const std::string& destination) {
    return strncasecmp(destination.c_str(), REFERENCE_START, sizeof REFERENCE_START - 1) == 0;
}

// Levenshtein distance, letter case ignored.
size_t distance(const std::string& a, const std::string& b) {
    // Keeps a single row: row[j] holds the distance between a's first i letters and b's first j,
    // and `diagonal` keeps the previous row's value at j-1. For example, "prog" against "PROGS"
    // gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = tolower(static_cast<unsigned char>(a[i - 1])) == tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Returns what follows the last '/', or the whole name when it has no slash.
std::string baseName(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string backslashed(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Decodes UTF-8 (valid: the names were checked before) into code points.
std::vector<uint32_t> codePoints(const std::string& s) {
    // The length comes from the lead byte alone, and 0x7F >> n keeps its payload bits. For
    // example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. A sequence cut short at the string's end
    // stops early instead of reading past it.
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        const int n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? lead : lead & (0x7F >> n);
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        out.push_back(cp);
        i += size_t(n);
    }
    return out;
}

// The inverse of codePoints: 0xC9, for example, becomes C3 89.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6), out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12), out += char(0x80 | (cp >> 6 & 0x3F)), out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18), out += char(0x80 | (cp >> 12 & 0x3F)), out += char(0x80 | (cp >> 6 & 0x3F)),
            out += char(0x80 | (cp & 0x3F));
    }
}

// Unicode's simple upper-case mapping, as the C library knows it in a UTF-8
// locale; made once.
locale_t unicodeLocale() {
    // The static is initialised once. When the C.UTF-8 locale cannot be made, the value is null,
    // and windowsNameKey then folds ASCII only.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

}  // namespace

std::string windowsDestination(const std::string& destination) {
    if (isReference(destination)) return destination;
    return backslashed(destination);
}

Findings checkDestination(const std::string& destination) {
    Findings out;
    if (isReference(destination)) return out;
    std::vector<std::string> found;
    // Scans from each '%' to the next one. A well-formed token is either reported as unknown or
    // collected; either way the scan resumes after its closing '%', so "%A%%B%" yields two tokens.
    for (size_t at = destination.find('%'); at != std::string::npos;) {
        const size_t close = destination.find('%', at + 1);
        if (close == std::string::npos) break;
        const std::string inner = destination.substr(at + 1, close - at - 1);
        if (inner.empty() || !std::all_of(inner.begin(), inner.end(), isTokenCharacter)) {
            at = close;  // "100%\%x": the second '%' may open a token
            continue;
        }
        const std::string token = destination.substr(at, close - at + 1);
        // Only the token is uppercased, so the list entries match only in the case they are stored
        // in.
        const bool known = std::any_of(std::begin(DESTINATION_TOKENS), std::end(DESTINATION_TOKENS),
                                       [&](const char* t) { return upper(token) == t; });
        if (!known) {
            const std::string near =
                nearestName(token, std::vector<std::string>(std::begin(DESTINATION_TOKENS), std::end(DESTINATION_TOKENS)));
            out.push_back({true, "--destination: " + token +
                                     " is no destination token; the self-extractor would make a folder of that name (" +
                                     (near.empty() ? "" : "did you mean " + near + "? ") + "the tokens are " +
                                     tokenList() + ")"});
        } else {
            found.push_back(upper(token));
        }
        at = destination.find('%', close + 1);
    }
    // Only the first two tokens are named in the message, however many were found.
    if (found.size() > 1)
        out.push_back({true, "--destination holds " + found[0] + " and " + found[1] +
                                 ": the self-extractor expands one token only, the other would stay a folder name"});
    // Found in any letter case; everything below looks only at the first occurrence.
    const size_t prog = upper(destination).find(PROGRAM_FILES_TOKEN);
    if (prog == std::string::npos) return out;
    if (prog > 0)
        out.push_back({false, "--destination: the text before %PROG% ('" + destination.substr(0, prog) +
                                  "') is dropped by the self-extractor"});
    // `behind` is the index just past the token. In "%PROG%x\App", prog is 0, behind is 6 and the
    // separator is at 7, so 'x' is reported as dropped.
    const size_t behind = prog + sizeof PROGRAM_FILES_TOKEN - 1;
    const size_t separator = destination.find_first_of("\\/", behind);
    if (separator != std::string::npos && separator > behind)
        out.push_back({false, "--destination: the text between %PROG% and the separator ('" +
                                  destination.substr(behind, separator - behind) +
                                  "') is dropped by the self-extractor"});
    // This covers both a token with nothing after it and "%PROG%\" with nothing after the
    // separator.
    if (separator == std::string::npos || separator + 1 == destination.size())
        out.push_back({false, "--destination %PROG% alone puts every file straight into the program-files folder; "
                              "give a folder of your own: '%PROG%\\My program'"});
    return out;
}

// Addresses containing "://" are returned as given. Otherwise leading "./" is dropped and only the
// program part is backslashed, keeping what follows '|' or " /". For example, "./bin/app.exe /s"
// becomes "bin\app.exe /s", and "bin/app.exe|/s" becomes "bin\app.exe|/s".
std::string windowsRunCommand(const std::string& run) {
    const size_t bar = run.find('|');
    std::string program = run.substr(0, bar);
    if (program.find("://") != std::string::npos) return run;
    while (program.rfind("./", 0) == 0) program.erase(0, 2);
    // Switches typed without the '|' ("app.exe /silent") stay as they are:
    // the check below names the '|' rule for them.
    const size_t switches = bar == std::string::npos ? program.find(" /") : std::string::npos;
    return backslashed(program.substr(0, switches)) + (switches == std::string::npos ? "" : program.substr(switches)) +
           (bar == std::string::npos ? "" : run.substr(bar));
}

// Returns the member path the command names, or an empty string when it cannot be one. For
// example, "\"{P}\bin\app.exe\"|/s" is trimmed, unquoted and turned into forward slashes as
// "{P}/bin/app.exe", then its placeholder and the slash behind it are stripped, leaving
// "bin/app.exe".
std::string runProgram(const std::string& run) {
    std::string program = run.substr(0, run.find('|'));
    while (!program.empty() && program.back() == ' ') program.pop_back();
    while (!program.empty() && program.front() == ' ') program.erase(0, 1);
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    std::replace(program.begin(), program.end(), '\\', '/');
    // The destination's own placeholders name the folder members go to.
    for (const char* destinationPlaceholder : {"{P}", "><"}) {
        const size_t n = strlen(destinationPlaceholder);
        if (strncasecmp(program.c_str(), destinationPlaceholder, n) == 0) {
            program.erase(0, n);
            while (!program.empty() && program.front() == '/') program.erase(0, 1);
        }
    }
    while (program.rfind("./", 0) == 0) program.erase(0, 2);
    // Anything holding '%', ':' or '{', or reaching above the folder with "../", is left
    // unchecked.
    if (program.find_first_of("%:{") != std::string::npos || program.rfind("../", 0) == 0) return "";
    return program;
}

Findings checkRunCommand(const std::string& run, const std::vector<std::string>& names) {
    Findings out;
    // An empty command, one that runProgram cannot resolve, or an exact member match in any letter
    // case gives no finding.
    if (run.empty()) return out;
    const std::string program = runProgram(run);
    if (program.empty()) return out;
    auto isMember = [&](const std::string& p) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return n.size() == p.size() && strcasecmp(n.c_str(), p.c_str()) == 0;
        });
    };
    if (isMember(program)) return out;
    const std::string shown = backslashed(program);
    // "bin\app.exe /silent": the parameters stand in the program's name.
    for (size_t blank = program.find(' '); blank != std::string::npos; blank = program.find(' ', blank + 1)) {
        if (run.find('|') == std::string::npos && isMember(program.substr(0, blank))) {
            out.push_back({false, "--run names " + shown + ", which is no member; parameters go after '|': '" +
                                      backslashed(program.substr(0, blank)) + "|" + program.substr(blank + 1) + "'"});
            return out;
        }
    }
    // Names ending in '/' are folders and are kept out of the suggestions.
    std::vector<std::string> files;
    for (const std::string& n : names)
        if (!n.empty() && n.back() != '/') files.push_back(n);
    std::string near = nearestName(program, files);
    if (near.empty()) {
        // A program given by its base name that a folder holds.
        for (const std::string& f : files)
            if (strcasecmp(baseName(f).c_str(), program.c_str()) == 0) near = f;
    }
    out.push_back({false, "--run names " + shown + ", which is no member of the archive" +
                              (near.empty() ? " (it must exist on the user's machine, or the run ends with an error)"
                                            : "; did you mean " + backslashed(near) + "?")});
    return out;
}

std::string nearestName(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    // A candidate is accepted only below this bound, that is, within max(2, length / 4) edits; a
    // 12-letter word accepts up to 3. Because the comparison is strict, the earlier of two equally
    // close candidates wins, and no candidate gives an empty result.
    size_t bestDistance = std::max<size_t>(2, word.size() / 4) + 1;
    for (const std::string& c : candidates) {
        const size_t d = distance(word, c);
        if (d < bestDistance) best = c, bestDistance = d;
    }
    return best;
}

// ASCII letters are folded with toupper and other single-unit characters with towupper_l;
// characters beyond U+FFFF stay as they are. Dropping a trailing '/' gives the folder "a/" and the
// file "a" the same key.
std::string windowsNameKey(const std::string& utf8) {
    std::string key;
    const locale_t locale = unicodeLocale();
    for (uint32_t cp : codePoints(utf8)) {
        // Windows folds the characters of one UTF-16 unit only.
        if (cp < 0x80) cp = uint32_t(toupper(int(cp)));
        else if (cp < 0x10000 && locale) cp = uint32_t(towupper_l(wint_t(cp), locale));
        appendUtf8(key, cp);
    }
    if (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

// Two passes. The first keeps the first entry for each key, reports later duplicates, and records
// only those first entries that are files. The second looks up every prefix of each key that ends
// before a '/' among those files and stops after the first match; for example, a file "Docs"
// clashes with "docs/a.txt" through the prefix "DOCS".
Findings checkNameClashes(const std::vector<InputEntry>& entries) {
    Findings out;
    std::map<std::string, const InputEntry*> byKey, files;
    for (const InputEntry& e : entries) {
        const std::string key = windowsNameKey(e.name);
        auto [it, fresh] = byKey.emplace(key, &e);
        if (!fresh) {
            if (it->second->name == e.name)
                out.push_back({true, e.diskPath + ": the member name " + e.name + " is also that of " +
                                         it->second->diskPath + " (leave one out)"});
            else
                out.push_back({true, e.diskPath + ": the member name " + e.name + " differs from " +
                                         it->second->name + " (" + it->second->diskPath +
                                         ") only in letter case; Windows keeps one of the two (rename one)"});
            continue;
        }
        if (!e.folder) files.emplace(key, &e);
    }
    // A file where another member needs a folder of the same name.
    for (const InputEntry& e : entries) {
        const std::string key = windowsNameKey(e.name);
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
            const auto file = files.find(key.substr(0, slash));
            if (file == files.end()) continue;
            out.push_back({true, file->second->diskPath + ": the file " + file->second->name +
                                     " has the name of the folder that " + e.name + " (" + e.diskPath +
                                     ") needs; Windows cannot make both (rename one)"});
            break;
        }
    }
    return out;
}

// Returns the PE machine field, or 0 when the file cannot be opened, is shorter than 0x40 bytes,
// lacks "MZ", has a PE pointer of 1 MiB or more, or lacks "PE\0\0" there. The descriptor is closed
// on every path.
uint16_t peMachine(const std::string& path) {
    unsigned char head[512];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, head, sizeof head);
    // A failed read returns -1, which this size test also catches.
    if (n < 0x40 || head[0] != 'M' || head[1] != 'Z') return close(fd), 0;
    const uint32_t pe = uint32_t(head[0x3C]) | uint32_t(head[0x3D]) << 8 | uint32_t(head[0x3E]) << 16 |
                        uint32_t(head[0x3F]) << 24;
    unsigned char sig[6];
    // pread reads at the absolute offset, whatever position the first read left behind.
    const bool ok = pe < (1u << 20) && pread(fd, sig, sizeof sig, off_t(pe)) == ssize_t(sizeof sig) &&
                    !memcmp(sig, "PE\0\0", 4);
    close(fd);
    return ok ? uint16_t(sig[4] | sig[5] << 8) : 0;
}

bool is64BitMachine(uint16_t machine) {
    constexpr uint16_t MACHINE_AMD64 = 0x8664, MACHINE_ARM64 = 0xAA64;
    return machine == MACHINE_AMD64 || machine == MACHINE_ARM64;
}

// Only the x86 stub is checked, and only for destinations that hold %PROG% or %WINSYS%, or that
// are references. The first 64-bit program found is reported once.
Findings checkArchitecture(const std::vector<InputEntry>& entries, const std::string& arch,
                           const std::string& destination) {
    Findings out;
    if (arch != "x86") return out;
    const std::string d = upper(destination);
    if (d.find(PROGRAM_FILES_TOKEN) == std::string::npos && d.find("%WINSYS%") == std::string::npos &&
        !isReference(destination))
        return out;
    for (const InputEntry& e : entries) {
        // Folders are skipped, and so are files too small to hold a PE pointer, without being
        // opened.
        if (e.folder || e.size < 0x40 || !is64BitMachine(peMachine(e.diskPath))) continue;
        out.push_back({false, e.diskPath + " is a 64-bit program, but the x86 stub extracts it: on 64-bit Windows "
                                          "%PROG% is then 'Program Files (x86)' (and %WINSYS% and the registry are "
                                          "the 32-bit ones); build with --arch x64 for a 64-bit program"});
        break;
    }
    return out;
}

}  // namespace zsfx
