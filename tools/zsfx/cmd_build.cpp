// zsfx build: folders and files (or an existing ZIP file), a language file
// and the author's choices -> a self-extractor.
//
// Everything that can be refused is refused before the output is opened; the
// output is written under a temporary name beside the target and renamed
// into place only when complete, so a failed or interrupted build leaves
// nothing behind and never half-overwrites an earlier self-extractor.
#include <dirent.h>
#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/decrypt.h"
#include "engine/engine.h"
#include "startup/blockformat.h"
#include "startup/options.h"
#include "startup/textblock.h"
#include "zip/format.h"
#include "zsfx/archivecheck.h"
#include "zsfx/blocks.h"
#include "zsfx/buildchecks.h"
#include "zsfx/buildopts.h"
#include "zsfx/commands.h"
#include "zsfx/exeresources.h"
#include "zsfx/extract_support.h"
#include "zsfx/inputs.h"
#include "zsfx/langfile.h"
#include "zsfx/peimage.h"
#include "zsfx/process.h"
#include "zsfx/textfit.h"
#include "zsfx/zipdir.h"
#include "zsfx/zipwriter.h"

namespace zsfx {

namespace {

// Exit statuses of zsfx build.
enum BuildStatus : int { BUILD_OK = 0, BUILD_FAILED = 1, BUILD_USAGE = 2 };

int fail(const std::string& message) {
    fprintf(stderr, "zsfx build: %s\n", message.c_str());
    return BUILD_FAILED;
}
int usage(const std::string& message) {
    fprintf(stderr, "zsfx build: %s (see zsfx build --help)\n", message.c_str());
    return BUILD_USAGE;
}
// Warnings given so far; with --strict each is an error and the build stops
// once every check has spoken.
int g_warnings = 0;
bool g_strict = false;
void warn(const std::string& message) {
    ++g_warnings;
    fprintf(stderr, "zsfx build: %s: %s\n", g_strict ? "error (--strict)" : "warning", message.c_str());
}
// Prints every finding; false when one of them refuses the build.
bool report(const Findings& findings) {
    bool ok = true;
    for (const Finding& f : findings) {
        if (f.error) fprintf(stderr, "zsfx build: %s\n", f.message.c_str());
        else warn(f.message);
        ok = ok && !f.error;
    }
    return ok;
}

// ---- the temporary output ----------------------------------------------------

// The temporary file being written, removed if the build is interrupted.
char g_temporary[PATH_MAX];

void removeTemporaryAndExit(int signal) {
    if (g_temporary[0]) unlink(g_temporary);
    _exit(128 + signal);
}

struct TemporaryOutput {
    std::string path;
    FILE* file = nullptr;
};

bool openTemporary(const std::string& target, TemporaryOutput& t, std::string& error) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = (slash == std::string::npos ? "" : folder) + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof g_temporary) return error = target + ": the path is too long", false;
    strcpy(g_temporary, pattern.c_str());
    struct sigaction sa {};
    sa.sa_handler = removeTemporaryAndExit;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
    const int fd = mkstemp(g_temporary);
    if (fd < 0) {
        g_temporary[0] = '\0';
        error = "cannot write into " + folder + ": " + strerror(errno) + " (check -o)";
        return false;
    }
    t.path = g_temporary;
    t.file = fdopen(fd, "wb");
    return t.file != nullptr || (error = strerror(errno), false);
}

void discardTemporary(TemporaryOutput& t) {
    if (t.file) fclose(t.file);
    t.file = nullptr;
    if (!t.path.empty()) unlink(t.path.c_str());
    g_temporary[0] = '\0';
}

bool commitTemporary(TemporaryOutput& t, const std::string& target, std::string& error) {
    const bool written = fflush(t.file) == 0 && fsync(fileno(t.file)) == 0;
    const bool closed = fclose(t.file) == 0;
    t.file = nullptr;
    if (!written || !closed) return error = "cannot write " + target + ": " + strerror(errno), false;
    // Executable like any program, within what the umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(t.path.c_str(), 0777 & ~mask);
    if (rename(t.path.c_str(), target.c_str()) != 0)
        return error = "cannot write " + target + ": " + strerror(errno), false;
    g_temporary[0] = '\0';
    return true;
}

// ---- signing -------------------------------------------------------------------

// Signs the finished temporary file in place through osslsigncode. The
// signature goes behind the archive, where the stub still finds its blocks;
// nothing may edit the file after it. The arguments go to the program as
// they are (no shell reads them), and the key's password only through its file.
bool signTemporary(const BuildChoices& c, const std::string& path, std::string& error) {
    const std::string signedPath = path + ".signed";
    std::vector<std::string> args = {"osslsigncode", "sign", "-certs", c.signCert, "-key", c.signKey};
    if (!c.signPassFile.empty()) args.insert(args.end(), {"-readpass", c.signPassFile});
    if (!c.signTimestamp.empty()) args.insert(args.end(), {"-ts", c.signTimestamp});
    if (!c.title.empty()) args.insert(args.end(), {"-n", c.title});
    args.insert(args.end(), {"-in", path, "-out", signedPath});
    // Its report of success would mix with ours; its errors stay on stderr.
    const int status = runQuietly(args);
    if (status != 0) {
        unlink(signedPath.c_str());
        error = status == PROGRAM_NOT_FOUND
                    ? "osslsigncode is not installed: it signs for --sign-cert"
                    : "osslsigncode could not sign the output (its message is above; check --sign-cert, "
                      "--sign-key and --sign-pass-file)";
        return false;
    }
    if (rename(signedPath.c_str(), path.c_str()) != 0) {
        unlink(signedPath.c_str());
        return error = "cannot write " + path + ": " + strerror(errno), false;
    }
    return true;
}

// ---- where the installed pieces are -------------------------------------------

// A file that ships with zsfx: share/zsfx/ beside the bin/ folder zsfx runs
// from (an installation), else zsfx's own folder and share/zsfx/ of the build
// tree, which the build lays out the same way.
std::string shippedFile(const std::string& name) {
    const std::string tool = toolFolder();
    for (const std::string& candidate : {tool + "/../share/zsfx/" + name, tool + "/" + name}) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return tool + "/../share/zsfx/" + name;
}

// ---- checks ---------------------------------------------------------------------

bool sameFile(const std::string& a, const struct stat& b) {
    struct stat sa;
    return stat(a.c_str(), &sa) == 0 && sa.st_dev == b.st_dev && sa.st_ino == b.st_ino;
}

std::string realFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char real[PATH_MAX];
    return realpath(folder.c_str(), real) ? std::string(real) : std::string();
}

// The output may be none of the files read, and may not land in a folder
// being packed (the next build would pack it).
bool checkOutputIsNoInput(const BuildChoices& c, std::string& error) {
    struct stat out;
    const bool exists = stat(c.output.c_str(), &out) == 0;
    if (exists && S_ISDIR(out.st_mode))
        return error = "the output " + c.output + " is a folder (give the file to write, as -o " + c.output +
                       "/setup.exe)", false;
    for (const std::string* input : {&c.zip, &c.lang, &c.stub, &c.icon, &c.signCert, &c.signKey, &c.signPassFile,
                                     &c.config, &c.passwordFile}) {
        if (exists && !input->empty() && sameFile(*input, out))
            return error = "the output " + c.output + " is also the input " + *input + " (choose another -o)", false;
    }
    const std::string outFolder = realFolderOf(c.output);
    for (const std::string& input : c.inputs) {
        if (exists && sameFile(input, out))
            return error = "the output " + c.output + " is also the input " + input + " (choose another -o)", false;
        struct stat st;
        char real[PATH_MAX];
        if (stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !realpath(input.c_str(), real)) continue;
        const std::string folder = std::string(real) + "/";
        if (!outFolder.empty() && (outFolder + "/").rfind(folder, 0) == 0)
            return error = "the output " + c.output + " lies inside the input folder " + input +
                           " (write it elsewhere, or the next build packs it)", false;
    }
    return true;
}

// Every name the self-extractor would write otherwise, or not at all, is
// reported (all of them, each naming its file); the build then stops.
bool checkNames(const std::vector<InputEntry>& entries, const std::string& destination) {
    bool ok = report(checkNameClashes(entries));
    const bool plainDestination = !destination.empty() && destination.find('%') == std::string::npos &&
                                  destination.rfind("HK", 0) != 0 && destination != ".";
    const size_t destinationLength =
        plainDestination ? windowsLength(destination) + 1 : size_t(TYPICAL_DESTINATION_LENGTH);
    for (const InputEntry& e : entries) {
        const NameCheck check = checkMemberName(e.name);
        if (check.problem != NameProblem::None) {
            fprintf(stderr, "zsfx build: %s: member name %s: %s (rename it)\n", e.diskPath.c_str(),
                    e.name.c_str(), check.explanation.c_str());
            ok = false;
            continue;
        }
        const size_t length = windowsLength(e.name) + destinationLength;
        if (length > size_t(OUTPUT_PATH_LIMIT))
            warn(e.diskPath + ": the member name " + e.name + " makes a path of " + std::to_string(length) +
                 " characters under " + (plainDestination ? "the destination " + destination
                                                         : std::string("a typical destination")) +
                 "; over " + std::to_string(OUTPUT_PATH_LIMIT) + " the self-extractor does not write it");
    }
    return ok;
}

// ---- an existing archive ----------------------------------------------------------

// Checks the archive as the stub would read it, every member decoded into a
// CRC-only sink (nothing written, so no disk or scratch folder can fail the
// check): a damaged member, a wrong CRC or a method the stub cannot extract
// refuses the build, each member named.
bool checkZipArchive(const std::string& zip, const std::string& password, ArchiveCheck& check,
                     std::string& error) {
    if (!checkArchive(zip, password, check, error)) return error = zip + ": " + error, false;
    for (const MemberResult& m : check.members)
        if (m.verdict != MemberVerdict::Good && m.verdict != MemberVerdict::NotChecked)
            fprintf(stderr, "zsfx build: %s: member %s: %s (%s)\n", zip.c_str(), m.name.c_str(),
                    verdictText(m.verdict), m.detail.c_str());
    if (!check.allGood()) {
        error = zip + ": the self-extractor would fail on the members named above: repair or rebuild the archive";
        return false;
    }
    if (const size_t n = check.count(MemberVerdict::NotChecked))
        warn(zip + ": " + std::to_string(n) +
             " encrypted members could not be checked: the built-in password does not fit them (the user is "
             "asked for theirs)");
    return true;
}

// What of a --zip archive goes into the output: the bytes from its first
// record (an earlier self-extractor's stub and blocks, or any other prefix,
// stay out: the stub expects "PK" right behind its settings block) up to its
// central directory, copied in pieces as they are, then the central
// directory and the end record, held and changed where offsets counted the
// prefix (the archive's lowest local offset is not 0).
struct ArchiveCopy {
    uint64_t from = 0, bodyEnd = 0;  // [from, bodyEnd) of the file, copied as it is
    Bytes tail;                       // the central directory and the end record
    uint64_t size() const { return bodyEnd - from + tail.size(); }
};

bool readAt(int fd, uint64_t at, Bytes& out, std::string& error) {
    for (size_t got = 0; got < out.size();) {
        const ssize_t n = pread(fd, out.data() + got, out.size() - got, off_t(at + got));
        if (n <= 0) return error = std::string("cannot read the archive: ") + (n < 0 ? strerror(errno) : "it ended early"), false;
        got += size_t(n);
    }
    return true;
}

// In a ZIP64 archive whose end record stands at `endAt`: where the ZIP64
// end record stands (right in front of the locator, else where the locator
// puts it, counting from the archive's first byte or from the file's) and
// the directory size it gives.
bool findZip64End(int fd, uint64_t endAt, int64_t prefix, uint64_t& recordAt, uint64_t& centralSize) {
    constexpr size_t LOCATOR = zip::ZIP64_LOCATOR_SIZE, RECORD = zip::ZIP64_END_SIZE;
    constexpr size_t END_OFFSET = zip::SIGNATURE_SIZE + offsetof(zip::Zip64Locator, end_offset);
    constexpr size_t CENTRAL_SIZE = zip::SIGNATURE_SIZE + offsetof(zip::Zip64EndRecord, central_size);
    Bytes locator(LOCATOR), record(RECORD);
    std::string ignored;
    if (endAt < LOCATOR || !readAt(fd, endAt - LOCATOR, locator, ignored) ||
        zip::le32(&locator[0]) != zip::signatureWord(zip::ZIP64_LOCATOR_SIGNATURE_LOWERED))
        return false;
    const uint64_t named = zip::le32(&locator[END_OFFSET]) | uint64_t(zip::le32(&locator[END_OFFSET + 4])) << 32;
    const uint64_t places[] = {endAt - LOCATOR - RECORD, named + uint64_t(prefix), named};
    for (const uint64_t at : places) {
        if (at > endAt - LOCATOR || endAt - LOCATOR - at < RECORD || !readAt(fd, at, record, ignored) ||
            zip::le32(&record[0]) != zip::signatureWord(zip::ZIP64_END_SIGNATURE_LOWERED))
            continue;
        recordAt = at;
        centralSize = zip::le32(&record[CENTRAL_SIZE]) | uint64_t(zip::le32(&record[CENTRAL_SIZE + 4])) << 32;
        return true;
    }
    return false;
}

bool planArchiveCopy(const std::string& zip, const ArchiveCheck* check, ArchiveCopy& plan, std::string& error) {
    const int fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return error = "cannot read the archive " + zip + ": " + strerror(errno), false;
    }
    const uint64_t size = uint64_t(st.st_size);
    plan.bodyEnd = size;
    if (!check) return close(fd), true;  // appended unchecked, as it is
    plan.from = check->firstRecord;
    // The end record: the last one whose comment ends the file.
    const size_t endSize = zip::end_record::SIZE;
    Bytes last(size_t(std::min<uint64_t>(size, zip::end_record::MAX_SIZE)));
    if (!readAt(fd, size - last.size(), last, error)) return close(fd), false;
    const uint32_t endWord = zip::signatureWord(zip::END_SIGNATURE_LOWERED);
    size_t end = std::string::npos;
    for (size_t at = last.size() >= endSize ? last.size() - endSize + 1 : 0; at-- > 0;) {
        if (zip::le32(&last[at]) == endWord && at + endSize + zip::le16(&last[at + endSize - 2]) == last.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) return close(fd), error = zip + ": the archive's end record cannot be found", false;
    const uint64_t endAt = size - last.size() + end;
    uint64_t centralSize = zip::le32(&last[end + zip::end_record::CENTRAL_SIZE]);
    // The directory ends where the end record stands, or in a ZIP64 archive
    // where the ZIP64 end record does (found as the engine found it).
    uint64_t directoryEnd = endAt;
    if (check->zip64 && !findZip64End(fd, endAt, check->prefix, directoryEnd, centralSize))
        return close(fd), error = zip + ": the archive's ZIP64 end record cannot be found", false;
    if (centralSize > directoryEnd || directoryEnd - centralSize < plan.from)
        return close(fd), error = zip + ": the archive's central directory is not where its end record puts it", false;
    plan.bodyEnd = directoryEnd - centralSize;
    plan.tail.resize(size_t(size - plan.bodyEnd));
    const bool read = readAt(fd, plan.bodyEnd, plan.tail, error);
    close(fd);
    if (!read) return false;
    if (check->lowestOffset == 0) return true;
    // Offsets that count a prefix are rebased in the classic records; a
    // ZIP64 archive keeps them in its ZIP64 blocks and records too.
    if (check->zip64)
        return error = zip + ": the ZIP64 archive's offsets count " + std::to_string(check->lowestOffset) +
                       " bytes in front of it: give the archive without them",
               false;
    const uint32_t shift = uint32_t(check->lowestOffset);
    Bytes& t = plan.tail;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) t[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(centralSize + zip::end_record::CENTRAL_OFFSET,
          zip::le32(&t[centralSize + zip::end_record::CENTRAL_OFFSET]) - shift);
    const uint32_t centralWord = zip::signatureWord(zip::CENTRAL_SIGNATURE_LOWERED);
    for (size_t at = 0; at + zip::central::SIZE <= centralSize;) {
        if (zip::le32(&t[at]) != centralWord)
            return error = zip + ": the archive's central directory is not where its end record puts it", false;
        put32(at + zip::central::LOCAL_OFFSET, zip::le32(&t[at + zip::central::LOCAL_OFFSET]) - shift);
        at += zip::central::SIZE + zip::le16(&t[at + zip::central::NAME_LENGTH]) +
              zip::le16(&t[at + zip::central::EXTRA_LENGTH]) + zip::le16(&t[at + zip::central::COMMENT_LENGTH]);
    }
    return true;
}

// Copies the planned archive into `out` in pieces of 1 MiB.
bool copyArchive(const std::string& zip, const ArchiveCopy& plan, FILE* out, std::string& error) {
    const int fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = "cannot read the archive " + zip + ": " + strerror(errno), false;
    Bytes piece(1u << 20);
    bool ok = true;
    for (uint64_t at = plan.from; ok && at < plan.bodyEnd;) {
        piece.resize(size_t(std::min<uint64_t>(1u << 20, plan.bodyEnd - at)));
        ok = readAt(fd, at, piece, error) && fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        at += piece.size();
    }
    close(fd);
    ok = ok && fwrite(plan.tail.data(), 1, plan.tail.size(), out) == plan.tail.size();
    if (!ok && error.empty()) error = std::string("cannot write the output: ") + strerror(errno);
    return ok;
}

// ---- progress -----------------------------------------------------------------------

struct Progress {
    bool shown = false;
    timespec start{};
    double lastShown = 0;
    size_t files = 0, totalFiles = 0;
    uint64_t bytes = 0, totalBytes = 0;
};

double secondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// One line on stderr, once the build has taken a second, at most four times
// a second; only on a terminal.
void showProgress(Progress& p, bool enabled) {
    if (!enabled) return;
    const double t = secondsSince(p.start);
    if (t < 1.0 || t - p.lastShown < 0.25) return;
    p.lastShown = t;
    p.shown = true;
    fprintf(stderr, "\r\033[K%zu/%zu files, %.1f of %.1f MB, %.1f MB/s", p.files, p.totalFiles, double(p.bytes) / 1e6,
            double(p.totalBytes) / 1e6, double(p.bytes) / 1e6 / t);
    fflush(stderr);
}

// The language file, the stub and the password file are small; anything
// larger is no such file, and is not read whole.
constexpr uint64_t SMALL_FILE_LIMIT = 16u << 20;

// ---- limits ---------------------------------------------------------------------------

// The least a member's data can take in the archive, at the best its
// method can do: a Deflate match of 258 bytes costs at least a bit or two
// (so at most about 1,032 bytes to one), an LZMA repeated match of 273
// bytes a small fraction of a bit (8,000 to one stays below what any
// encoder reaches); stored data takes its size.
constexpr uint64_t DEFLATE_BEST_RATIO = 1032;
constexpr uint64_t LZMA_BEST_RATIO = 8000;
// Above this a self-extractor is warned about: trouble with program files
// that large is reported from 2 GiB.
constexpr uint64_t PROGRAM_SIZE_WARNED = uint64_t(2) << 30;
// Bytes each member adds besides its name twice and its data: the local and
// central headers, their extended time stamps, a ZIP64 block at most.
constexpr uint64_t MEMBER_OVERHEAD = zip::local::SIZE + zip::central::SIZE + 2 * 9 + 2 * 28;

// What the self-extractor cannot be is refused from what the walk's stat
// already knows, before anything is read or compressed: its least size
// (the `prefix` in front of the archive, every header, and the data at the
// best its method does; stored members exactly) must stay below 4 GiB.
// ZIP64 serves the rest: members of 4 GiB or more, more than 65,535.
bool checkArchiveLimits(const std::vector<InputEntry>& entries, Method method, int level, uint64_t prefix,
                        std::string& error) {
    const uint64_t ratio = method == Method::Store || level == 0 ? 1
                           : method == Method::Lzma             ? LZMA_BEST_RATIO
                                                                : DEFLATE_BEST_RATIO;
    uint64_t least = prefix + zip::end_record::SIZE + zip::ZIP64_END_SIZE + zip::ZIP64_LOCATOR_SIZE;
    uint64_t data = 0;
    for (const InputEntry& e : entries) {
        least += MEMBER_OVERHEAD + 2 * e.name.size() + (e.size + ratio - 1) / ratio;
        data += e.size;
    }
    if (least <= MAX_PROGRAM_SIZE) return true;
    char text[160];
    snprintf(text, sizeof text, "the self-extractor would reach 4 GiB: at least %.2f GiB for %.2f GiB of files%s",
             double(least) / double(1u << 30), double(data) / double(1u << 30),
             ratio == 1 ? " stored" : " compressed as well as they can be");
    error = std::string(text) + ": " + PROGRAM_SIZE_REASON;
    return false;
}

// ---- reproducible times -------------------------------------------------------------

// SOURCE_DATE_EPOCH (seconds since 1970, UTC), when set: no member is given
// a later time, as reproducible-build tools clamp, so that two checkouts of
// one repository (their files timed by the checkout) build the same bytes.
bool clampToSourceDateEpoch(std::vector<InputEntry>& entries, std::string& error) {
    const char* text = getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return true;
    char* end = nullptr;
    errno = 0;
    const long long epoch = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || epoch < 0 || !isdigit(static_cast<unsigned char>(text[0])))
        return error = std::string("SOURCE_DATE_EPOCH is '") + text + "', not a count of seconds since 1970", false;
    for (InputEntry& e : entries) e.modified = std::min<int64_t>(e.modified, epoch);
    return true;
}

// ---- the build ------------------------------------------------------------------------

// What a UTF-8 language (CODE_PAGE_UTF8) asks of a text that the stub uses
// as a path or types: ASCII, since the stub hands it to Windows in the
// machine's code page.
std::string asciiOnlyProblem(const char* option) {
    return std::string(option) + " must be ASCII with a UTF-8 language file (@codepage 65001): the "
           "self-extractor uses it in the code page of the machine it runs on";
}

// Converts the UTF-8 texts to the language's code page into the settings.
bool convertTexts(const BuildChoices& c, int codePage, Settings& s, std::string& error) {
    const struct {
        const char* option;
        const std::string& utf8;
        std::string& target;
        bool path;  // used as a path, not only shown
    } conversions[] = {
        {"--title", c.title, s.title, false},         {"--destination", c.destination, s.destination, true},
        {"--run", c.run, s.runCommand, true},         {"--start-message", c.startMessage, s.startMessage, false},
        {"--about", c.about, s.aboutText, false},     {"--pane", c.pane, s.paneText, false},
    };
    for (const auto& conv : conversions) {
        if (!toCodePage(conv.utf8, codePage, conv.target))
            return error = std::string(conv.option) + " holds characters code page " + std::to_string(codePage) +
                           " cannot show (use a language file of another code page, or other characters)",
                   false;
        if (conv.path && isMarkedUtf8(conv.target)) return error = asciiOnlyProblem(conv.option), false;
    }
    return true;
}

// The link's address goes into the link's own text, behind a '#' (the text
// block keeps its form); the stub shows a link only when its text has one.
// The link reads at most 255 characters of its text: a longer one would
// lead elsewhere.
bool addLinkAddress(const std::string& address, Language& lang, std::string& error) {
    constexpr size_t LINK_TEXT_LIMIT = 255;
    std::string& link = lang.slots[text::txtLinkText];
    if (link.find('#') != std::string::npos)
        return error = "txtLinkText holds '#', which the link would take for the start of its address", false;
    if (address.empty()) return true;
    for (unsigned char ch : address)
        if (ch <= ' ' || ch >= 0x7F)
            return error = "--link must be ASCII without blanks (an address such as https://example.com/)", false;
    link += "#" + address;
    if (link.size() > LINK_TEXT_LIMIT)
        return error = "txtLinkText and --link together exceed the link's " + std::to_string(LINK_TEXT_LIMIT) +
                       " characters",
               false;
    return true;
}

struct Prepared {
    Language lang;
    Bytes stub;
    Bytes textBlock, settingsBlock;
    ArchiveCopy archive;  // --zip only
    std::vector<InputEntry> entries;
    std::string password;  // in the code page
    // A stub that is a PE image gets the finished file's checksum (counted
    // over the whole file, at this offset), whether or not the author's
    // icon, version details or elevation rewrote it.
    bool hasChecksum = false;
    uint32_t checksumAt = 0;
};

// The author's resources on the stub; the stub stays as it is without them.
bool applyResources(const BuildChoices& c, Prepared& p, std::string& error) {
    ExeChoices exe;
    exe.iconPath = c.icon;
    exe.versionStrings = versionStrings(c);
    exe.elevation = c.elevation;
    pe::Image image;
    if (!exe.any()) {
        std::string notPe;
        p.hasChecksum = pe::parseImage(p.stub, image, notPe);
        if (p.hasChecksum) p.checksumAt = pe::checksumOffset(image);
        return true;
    }
    Bytes edited;
    std::string iconNote;
    if (!applyExeChoices(p.stub, exe, stubSearchWindow(p.stub).maxStubSize(), edited, error, &iconNote) ||
        !pe::parseImage(edited, image, error))
        return false;
    // Which sizes of the icon were kept, when not all of it fitted.
    if (!iconNote.empty() && !c.quiet) fprintf(stderr, "zsfx build: %s\n", iconNote.c_str());
    p.stub = std::move(edited);
    p.hasChecksum = true;
    p.checksumAt = pe::checksumOffset(image);
    return true;
}

// Sets the image checksum of the finished file, counted over all of it (the
// blocks and the archive too), as the checks of Windows and of signing
// tools count it.
bool setFileChecksum(FILE* file, uint32_t checksumAt, std::string& error) {
    if (fflush(file) != 0) return error = std::string("cannot write the output: ") + strerror(errno), false;
    const int fd = fileno(file);
    pe::Checksum sum;
    sum.skipAt = checksumAt;
    unsigned char chunk[1 << 16];
    for (;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, off_t(sum.position));
        if (n < 0) return error = std::string("cannot read the output back: ") + strerror(errno), false;
        if (n == 0) break;
        sum.add(chunk, size_t(n));
    }
    const uint32_t value = sum.finish();
    const unsigned char field[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    if (pwrite(fd, field, sizeof field, off_t(checksumAt)) != ssize_t(sizeof field))
        return error = std::string("cannot write the output: ") + strerror(errno), false;
    return true;
}

int prepare(BuildChoices& c, Prepared& p) {
    if (c.output.empty()) return usage("no output given (-o setup.exe)");
    if (c.inputs.empty() && c.zip.empty()) return usage("nothing to pack: give folders or files, or --zip");
    if (!c.inputs.empty() && !c.zip.empty()) return usage("give folders and files, or --zip, not both");
    if (c.arch != "x86" && c.arch != "x64") return usage("--arch takes x86 or x64");
    if (c.signCert.empty() != c.signKey.empty())
        return usage("--sign-cert and --sign-key go together (the certificate and its private key)");
    if (!c.signPassFile.empty() && c.signCert.empty())
        return usage("--sign-pass-file without --sign-cert: there is nothing to sign with");
    if (!c.signTimestamp.empty() && c.signCert.empty())
        return usage("--sign-timestamp without --sign-cert: there is nothing to sign");
    for (const std::string* f : {&c.signCert, &c.signKey, &c.signPassFile})
        if (!f->empty() && access(f->c_str(), R_OK) != 0)
            return fail("cannot read " + *f + ": " + strerror(errno) + " (check the signing options)");
    if (!c.passwordFile.empty()) {
        if (!c.password.empty()) return usage("give --password or --password-file, not both");
        Bytes text;
        if (!readFile(c.passwordFile, text, SMALL_FILE_LIMIT))
            return fail("cannot read " + c.passwordFile + ": " + readProblem(c.passwordFile) + " (check --password-file)");
        std::string line(text.begin(), text.end());
        line.erase(std::min(line.find('\n'), line.size()));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) return fail(c.passwordFile + ": its first line holds no password (check --password-file)");
        c.password = line;
    }
    if (c.run.empty() && (c.optionA & startup::A_SHOW_RUN_CHECKBOX))
        return usage("--run-checkbox asks whether to run the command, but there is no --run");
    if (c.run.empty() && (c.optionA & startup::A_DELETE_AFTER_RUN))
        return usage("--delete-after-run waits for the command, but there is no --run");
    if (!c.zip.empty() && (c.encrypt || !c.password.empty()))
        return usage("--encrypt and --password encipher what zsfx build packs; an existing --zip is appended as it is");
    const std::string noLzmaInStubs =
        ": the stubs of this build decode no LZMA (ZSFX_STUB_LZMA is off, docs/size.md), so the self-extractor "
        "cannot extract its LZMA members itself; zsfx extract, 7-Zip and Python's zipfile can";
    if (c.method == "lzma" && !ZSFX_STUB_LZMA) warn("--method lzma" + noLzmaInStubs);
    if (c.stub.empty()) c.stub = shippedFile("zsfx-stub-" + c.arch + ".exe");
    // A language name that is no file ("german", "french.txt"; in a config
    // file it comes with the file's folder in front) is one of the shipped files.
    if (c.lang.empty()) c.lang = "english";
    if (access(c.lang.c_str(), F_OK) != 0) {
        std::string name = c.lang.substr(c.lang.rfind('/') + 1);
        for (char& ch : name) ch = char(tolower(static_cast<unsigned char>(ch)));  // "German"
        const std::string shipped = shippedFile("lang/" + name + (name.find('.') == std::string::npos ? ".txt" : ""));
        if (access(shipped.c_str(), F_OK) != 0) {
            std::string list;
            for (const std::string& l : shippedLanguages()) list += (list.empty() ? "" : ", ") + l;
            return fail("--lang " + c.lang + " is neither a file nor a shipped language (shipped: " +
                        (list.empty() ? "none found" : list) + ")");
        }
        c.lang = shipped;
    }
    c.optionA = uint8_t(c.optionA & ~(startup::A_OVERWRITE_ALL | startup::A_OVERWRITE_SKIP));
    if (c.overwrite == "all") c.optionA |= startup::A_OVERWRITE_ALL;
    if (c.overwrite == "skip") c.optionA |= startup::A_OVERWRITE_SKIP;

    std::string error;
    if (!checkOutputIsNoInput(c, error)) return fail(error);
    g_strict = c.strict;
    // Windows' separators, as the author on another system meant them.
    c.destination = windowsDestination(c.destination);
    c.run = windowsRunCommand(c.run);
    if (!report(checkDestination(c.destination))) return BUILD_FAILED;

    Bytes langBytes;
    if (!readFile(c.lang, langBytes, SMALL_FILE_LIMIT))
        return fail("cannot read the language file " + c.lang + ": " + readProblem(c.lang) + " (check --lang)");
    if (!parseLanguage(std::string(langBytes.begin(), langBytes.end()), c.lang, p.lang, error)) return fail(error);
    for (const std::string& line : textsThatMayNotFit(p.lang)) warn(c.lang + ": " + line);
    if (!addLinkAddress(c.link, p.lang, error)) return fail(error);
    Settings settings;
    settings.version = c.settingsVersion;
    settings.optionA = c.optionA;
    settings.optionB = c.optionB;
    if (p.lang.codePage == CODE_PAGE_UTF8) settings.optionB |= startup::B_UTF8_TEXTS;
    settings.startMessageType = c.startMessageType;
    if (!convertTexts(c, p.lang.codePage, settings, error)) return fail(error);
    if (!makeSettingsBlock(settings, p.settingsBlock, error)) return fail(error + " (shorten it)");
    p.textBlock = makeTextBlock(p.lang.slots, c.checksumOverride ? &c.checksum : nullptr);

    if (c.encrypt || !c.password.empty()) {
        const std::string utf8 = c.password.empty() ? std::string(blockformat::DEFAULT_PASSWORD) : c.password;
        if (!toCodePage(utf8, p.lang.codePage, p.password))
            return fail("--password holds characters code page " + std::to_string(p.lang.codePage) + " cannot type");
        if (isMarkedUtf8(p.password)) return fail(asciiOnlyProblem("--password"));
        if (p.password.size() > size_t(engine::PASSWORD_MAX_LENGTH))
            return fail("--password is longer than the " + std::to_string(engine::PASSWORD_MAX_LENGTH) +
                        " characters the self-extractor tries");
    }

    if (!readFile(c.stub, p.stub, SMALL_FILE_LIMIT))
        return fail("cannot read the stub " + c.stub + ": " + readProblem(c.stub) + " (check --stub or --arch)");
    std::vector<std::string> names;
    if (!c.zip.empty()) {
        // Read in pieces when written; only a regular file has an end to find.
        struct stat st;
        const bool found = stat(c.zip.c_str(), &st) == 0;
        if (!found || !S_ISREG(st.st_mode)) {
            if (found) errno = EINVAL;
            return fail("cannot read the archive " + c.zip + ": " + readProblem(c.zip) + " (check --zip)");
        }
        ZipDirectory directory;
        if (!readZipDirectory(c.zip, directory, error)) return fail(c.zip + ": " + error);
        if (directory.zip64 && !ZSFX_STUB_ZIP64)
            return fail(c.zip + ": the archive uses ZIP64 records, which the stubs of this build cannot read "
                                "(ZSFX_STUB_ZIP64 is off, docs/size.md)");
        ArchiveCheck check;
        if (!c.skipArchiveCheck && !checkZipArchive(c.zip, blockformat::DEFAULT_PASSWORD, check, error))
            return fail(error);
        if (!planArchiveCopy(c.zip, c.skipArchiveCheck ? nullptr : &check, p.archive, error)) return fail(error);
        bool lzmaWarned = false;
        for (const ZipEntry& e : directory.entries) {
            names.push_back(e.name);
            if (e.method == zip::METHOD_LZMA && !ZSFX_STUB_LZMA && !lzmaWarned)
                warn(c.zip + " holds LZMA members" + noLzmaInStubs), lzmaWarned = true;
            const NameCheck check = checkMemberName(e.name);
            if (check.problem != NameProblem::None)
                warn(c.zip + ": member name " + e.name + ": " + check.explanation);
        }
    } else {
        GatherOptions g;
        g.keepFolderName = c.keepFolderName;
        g.followOutsideLinks = c.followOutsideLinks;
        g.hidden = c.hidden;
        g.system = c.system;
        if (!gatherInputs(c.inputs, g, p.entries, error)) return fail(error);
        if (p.entries.empty()) return fail("the inputs hold no files (an empty folder gives an empty archive)");
        if (!clampToSourceDateEpoch(p.entries, error)) return fail(error);
        if (!checkNames(p.entries, c.destination)) return BUILD_FAILED;
        for (const InputEntry& e : p.entries) names.push_back(e.name);
    }
    // Resources first: the blocks go behind the stub as it ends up, and a
    // signed stub is refused as signed before its signature's bytes make it
    // too large.
    if (!applyResources(c, p, error)) return fail(error);
    const uint64_t prefix = p.stub.size() + p.textBlock.size() + p.settingsBlock.size();
    if (c.zip.empty()) {
        Method method = Method::Deflate;
        parseMethod(c.method, method);  // checked when read
        if (!checkArchiveLimits(p.entries, method, c.level, prefix, error)) return fail(error);
    } else if (prefix + p.archive.size() > MAX_PROGRAM_SIZE) {
        return fail(c.zip + ": the self-extractor would reach 4 GiB: " + PROGRAM_SIZE_REASON);
    }
    if (!checkStubSize(p.stub, error)) return fail(c.stub + ": " + error);
    if (!checkTextBlockIsFound(p.stub, p.textBlock, error)) return fail(c.stub + ": " + error);
    if (!report(checkRunCommand(c.run, names))) return BUILD_FAILED;
    if (!c.signCert.empty() && c.signTimestamp.empty())
        warn("the signature has no time stamp: it stops being valid when the certificate expires (give "
             "--sign-timestamp with an RFC 3161 server's address)");
    if (!report(checkArchitecture(p.entries, c.arch, c.destination))) return BUILD_FAILED;
    if (g_strict && g_warnings > 0)
        return fail("--strict: the " + std::to_string(g_warnings) + " warning" + (g_warnings == 1 ? "" : "s") +
                    " above " + (g_warnings == 1 ? "is an error" : "are errors") + "; nothing was written");
    return BUILD_OK;
}

int write(const BuildChoices& c, Prepared& p) {
    TemporaryOutput t;
    std::string error;
    if (!openTemporary(c.output, t, error)) return fail(error);
    auto put = [&](const Bytes& b) { return fwrite(b.data(), 1, b.size(), t.file) == b.size(); };
    bool ok = put(p.stub) && put(p.textBlock) && put(p.settingsBlock);
    size_t archiveSize = size_t(p.archive.size());
    Progress progress;
    if (ok && !c.zip.empty()) {
        ok = copyArchive(c.zip, p.archive, t.file, error);
    } else if (ok) {
        ZipWriterOptions options;
        options.level = c.level;
        parseMethod(c.method, options.method);  // checked when read
        options.threads = c.threads;
        options.encrypt = !p.password.empty();
        options.password = p.password;
        options.prefixSize = p.stub.size() + p.textBlock.size() + p.settingsBlock.size();
        ZipWriter w;
        clock_gettime(CLOCK_MONOTONIC, &progress.start);
        progress.totalFiles = p.entries.size();
        for (const InputEntry& e : p.entries) progress.totalBytes += e.size;
        const bool showing = !c.quiet && isatty(2);
        ok = zipBegin(w, t.file, options, error);
        if (ok) zipPlan(w, p.entries);
        for (size_t i = 0; ok && i < p.entries.size(); ++i) {
            ok = zipAddMember(w, p.entries[i], error);
            progress.files = i + 1;
            progress.bytes += p.entries[i].size;
            showProgress(progress, showing);
        }
        if (progress.shown) fputs("\r\033[K", stderr);
        ok = ok && zipFinish(w, error);
        zipRelease(w);
        archiveSize = w.position;
    }
    if (ok && ferror(t.file)) error = std::string("cannot write the output: ") + strerror(errno), ok = false;
    if (ok && p.hasChecksum) ok = setFileChecksum(t.file, p.checksumAt, error);
    if (ok && !c.signCert.empty()) ok = fflush(t.file) == 0 && signTemporary(c, t.path, error);
    if (!ok || !commitTemporary(t, c.output, error)) {
        discardTemporary(t);
        return fail(error.empty() ? "cannot write " + c.output : error);
    }
    const size_t unsignedSize = p.stub.size() + p.textBlock.size() + p.settingsBlock.size() + archiveSize;
    struct stat finished;
    const size_t size = stat(c.output.c_str(), &finished) == 0 ? size_t(finished.st_size) : unsignedSize;
    if (size > PROGRAM_SIZE_WARNED)
        warn(c.output + " is " + std::to_string(size) +
             " bytes, over 2 GiB: program files that large are reported to fail to start or to be checked on some "
             "systems (split the payload where you can)");
    if (!c.quiet && c.signCert.empty())
        printf("%s: %zu bytes (stub %zu, text %zu, settings %zu, archive %zu)\n", c.output.c_str(), size,
               p.stub.size(), p.textBlock.size(), p.settingsBlock.size(), archiveSize);
    else if (!c.quiet)
        printf("%s: %zu bytes, signed%s (stub %zu, text %zu, settings %zu, archive %zu, signature %zu)\n",
               c.output.c_str(), size, c.signTimestamp.empty() ? "" : " and time-stamped", p.stub.size(),
               p.textBlock.size(), p.settingsBlock.size(), archiveSize, size - unsignedSize);
    return BUILD_OK;
}

}  // namespace

std::vector<std::string> shippedLanguages() {
    std::vector<std::string> names;
    std::string folder = shippedFile("lang/english.txt");
    folder.erase(folder.rfind('/'));
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string toolFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

int cmdBuild(int argc, char** argv) {
    BuildChoices choices;
    switch (parseBuildArguments(argc, argv, choices)) {
    case ParseResult::Help: return BUILD_OK;
    case ParseResult::UsageError: return BUILD_USAGE;
    case ParseResult::Failed: return BUILD_FAILED;
    case ParseResult::Go: break;
    }
    Prepared prepared;
    if (int status = prepare(choices, prepared)) return status;
    return write(choices, prepared);
}

}  // namespace zsfx
