// zsfx build: folders and files (or an existing ZIP file), a language file
// and the author's choices -> a self-extractor.
//
// Everything that can be refused is refused before the output is opened; the
// output is written under a temporary name beside the target and renamed
// into place only when complete, so a failed or interrupted build leaves
// nothing behind and never half-overwrites an earlier self-extractor.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "engine/decrypt.h"
#include "engine/engine.h"
#include "startup/blockformat.h"
#include "startup/options.h"
#include "startup/textblock.h"
#include "zsfx/blocks.h"
#include "zsfx/buildopts.h"
#include "zsfx/commands.h"
#include "zsfx/exeresources.h"
#include "zsfx/extract_support.h"
#include "zsfx/inputs.h"
#include "zsfx/langfile.h"
#include "zsfx/peimage.h"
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
void warn(const std::string& message) { fprintf(stderr, "zsfx build: warning: %s\n", message.c_str()); }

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
    if (!c.title.empty()) args.insert(args.end(), {"-n", c.title});
    args.insert(args.end(), {"-in", path, "-out", signedPath});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return error = std::string("cannot start osslsigncode: ") + strerror(errno), false;
    if (child == 0) {
        // Its report of success would mix with ours; its errors stay on stderr.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        unlink(signedPath.c_str());
        error = WIFEXITED(status) && WEXITSTATUS(status) == 127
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
    for (const std::string* input : {&c.zip, &c.lang, &c.stub, &c.icon}) {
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

// The run command's program as a member name ('/' separators), or empty when
// it cannot name a member (a placeholder, an absolute path).
std::string runProgram(const std::string& run) {
    std::string program = run.substr(0, run.find('|'));
    while (!program.empty() && program.back() == ' ') program.pop_back();
    while (!program.empty() && program.front() == ' ') program.erase(0, 1);
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    for (char& ch : program)
        if (ch == '\\') ch = '/';
    while (program.rfind("./", 0) == 0) program.erase(0, 2);
    return program;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void warnUnlessMember(const std::string& run, const std::vector<std::string>& names) {
    if (run.empty()) return;
    const std::string program = runProgram(run);
    if (program.find('%') != std::string::npos || program.find(':') != std::string::npos) return;
    for (const std::string& n : names)
        if (sameNameIgnoringCase(n, program)) return;
    warn("--run names " + program + ", which is no member of the archive (it must exist on the user's machine)");
}

// Every name the self-extractor would write otherwise, or not at all, is
// reported (all of them, each naming its file); the build then stops.
bool checkNames(const std::vector<InputEntry>& entries, const std::string& destination) {
    bool ok = true;
    std::map<std::string, const InputEntry*> folded;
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
        std::string key = e.name;
        for (char& ch : key) ch = char(tolower(static_cast<unsigned char>(ch)));
        if (!key.empty() && key.back() == '/') key.pop_back();
        auto [it, fresh] = folded.emplace(key, &e);
        if (!fresh) {
            if (it->second->name == e.name)
                fprintf(stderr, "zsfx build: %s: the member name %s is also that of %s (leave one out)\n",
                        e.diskPath.c_str(), e.name.c_str(), it->second->diskPath.c_str());
            else
                fprintf(stderr, "zsfx build: %s: the member name %s differs from %s (%s) only in letter case; "
                                "Windows keeps one of the two (rename one)\n",
                        e.diskPath.c_str(), e.name.c_str(), it->second->name.c_str(), it->second->diskPath.c_str());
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

int countPasswordAsks = 0;
void skipPassword(char* answer, const char*) {
    ++countPasswordAsks;
    answer[0] = char(engine::PASSWORD_SKIP_MARK);
    answer[1] = '\0';
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Extracts the archive into a scratch folder with the stub's own engine:
// every member's CRC is checked, and anything the stub would refuse
// (ZIP64, an unsupported method, a damaged member) is refused here.
bool checkArchiveWithEngine(const std::string& zip, const std::string& password, std::string& error) {
    char scratch[] = "/tmp/zsfx-check.XXXXXX";
    if (!mkdtemp(scratch)) return error = std::string("cannot make a scratch folder: ") + strerror(errno), false;
    ExtractSetup setup;
    setup.archive = zip;
    setup.destination = scratch;
    setup.password = password;
    setup.overwriteMode = OverwriteChoice::Always;
    setup.hooks.askPassword = skipPassword;
    countPasswordAsks = 0;
    const int result = runEngine(setup);
    nftw(scratch, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    const bool onlyPasswords = countPasswordAsks > 0 &&
                               (result == engine::ENGINE_WARNING || result == engine::ENGINE_BAD_PASSWORD);
    // A member that cannot be written here (a path too long for any
    // destination, a full disk) says nothing about the archive; it is named
    // above and left unchecked.
    if (result == engine::ENGINE_DISK) {
        warn(zip + ": the members named above could not be written into the scratch folder, so they were not "
                   "checked (a path over 259 characters is not written by the self-extractor either)");
        return true;
    }
    if (result != engine::ENGINE_OK && !onlyPasswords) {
        error = zip + ": the self-extractor's engine fails on it (" + resultName(result) +
                "; the members are named above): repair or rebuild the archive";
        return false;
    }
    if (onlyPasswords)
        warn(zip + ": " + std::to_string(countPasswordAsks) +
             " encrypted members could not be checked: the built-in password does not fit them (the user is "
             "asked for theirs)");
    return true;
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
    Bytes archive;  // --zip only
    std::vector<InputEntry> entries;
    std::string password;  // in the code page
    // With the author's icon, version details or elevation the stub's image
    // was rewritten, and the finished file's checksum field (at this offset)
    // is computed over the whole file.
    bool exeEdited = false;
    uint32_t checksumAt = 0;
};

// The author's resources on the stub; the stub stays as it is without them.
bool applyResources(const BuildChoices& c, Prepared& p, std::string& error) {
    ExeChoices exe;
    exe.iconPath = c.icon;
    exe.versionStrings = versionStrings(c);
    exe.elevation = c.elevation;
    if (!exe.any()) return true;
    Bytes edited;
    pe::Image image;
    if (!applyExeChoices(p.stub, exe, blockformat::MAX_STUB_SIZE, edited, error) ||
        !pe::parseImage(edited, image, error))
        return false;
    p.stub = std::move(edited);
    p.exeEdited = true;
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
    for (const std::string* f : {&c.signCert, &c.signKey, &c.signPassFile})
        if (!f->empty() && access(f->c_str(), R_OK) != 0)
            return fail("cannot read " + *f + ": " + strerror(errno) + " (check the signing options)");
    if (c.run.empty() && (c.optionA & startup::A_SHOW_RUN_CHECKBOX))
        return usage("--run-checkbox asks whether to run the command, but there is no --run");
    if (c.run.empty() && (c.optionA & startup::A_DELETE_AFTER_RUN))
        return usage("--delete-after-run waits for the command, but there is no --run");
    if (!c.zip.empty() && (c.encrypt || !c.password.empty()))
        return usage("--encrypt and --password encipher what zsfx build packs; an existing --zip is appended as it is");
    if (c.stub.empty()) c.stub = shippedFile("zsfx-stub-" + c.arch + ".exe");
    // A language name that is no file ("german", "french.txt"; in a config
    // file it comes with the file's folder in front) is one of the shipped files.
    if (c.lang.empty()) c.lang = "english";
    if (access(c.lang.c_str(), F_OK) != 0) {
        const std::string name = c.lang.substr(c.lang.rfind('/') + 1);
        const std::string shipped = shippedFile("lang/" + name + (name.find('.') == std::string::npos ? ".txt" : ""));
        if (access(shipped.c_str(), F_OK) == 0) c.lang = shipped;
    }
    c.optionA = uint8_t(c.optionA & ~(startup::A_OVERWRITE_ALL | startup::A_OVERWRITE_SKIP));
    if (c.overwrite == "all") c.optionA |= startup::A_OVERWRITE_ALL;
    if (c.overwrite == "skip") c.optionA |= startup::A_OVERWRITE_SKIP;

    std::string error;
    if (!checkOutputIsNoInput(c, error)) return fail(error);

    Bytes langBytes;
    if (!readFile(c.lang, langBytes)) return fail("cannot read the language file " + c.lang + " (check --lang)");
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

    if (!readFile(c.stub, p.stub)) return fail("cannot read the stub " + c.stub + " (check --stub or --arch)");
    std::vector<std::string> names;
    if (!c.zip.empty()) {
        if (!readFile(c.zip, p.archive)) return fail("cannot read the archive " + c.zip + " (check --zip)");
        ZipDirectory directory;
        if (!readZipDirectory(c.zip, directory, error)) return fail(c.zip + ": " + error);
        if (!c.skipArchiveCheck && !checkArchiveWithEngine(c.zip, blockformat::DEFAULT_PASSWORD, error))
            return fail(error);
        for (const ZipEntry& e : directory.entries) {
            names.push_back(e.name);
            const NameCheck check = checkMemberName(e.name);
            if (check.problem != NameProblem::None)
                warn(c.zip + ": member name " + e.name + ": " + check.explanation);
        }
    } else {
        GatherOptions g;
        g.keepFolderName = c.keepFolderName;
        g.hidden = c.hidden;
        g.system = c.system;
        if (!gatherInputs(c.inputs, g, p.entries, error)) return fail(error);
        if (p.entries.empty()) return fail("the inputs hold no files (an empty folder gives an empty archive)");
        if (!checkNames(p.entries, c.destination)) return BUILD_FAILED;
        for (const InputEntry& e : p.entries) names.push_back(e.name);
    }
    // Resources first: the blocks go behind the stub as it ends up, and a
    // signed stub is refused as signed before its signature's bytes make it
    // too large.
    if (!applyResources(c, p, error)) return fail(error);
    if (!checkStubSize(p.stub, error)) return fail(c.stub + ": " + error);
    if (!checkTextBlockIsFound(p.stub, p.textBlock, error)) return fail(c.stub + ": " + error);
    warnUnlessMember(c.run, names);
    return BUILD_OK;
}

int write(const BuildChoices& c, Prepared& p) {
    TemporaryOutput t;
    std::string error;
    if (!openTemporary(c.output, t, error)) return fail(error);
    auto put = [&](const Bytes& b) { return fwrite(b.data(), 1, b.size(), t.file) == b.size(); };
    bool ok = put(p.stub) && put(p.textBlock) && put(p.settingsBlock);
    size_t archiveSize = p.archive.size();
    Progress progress;
    if (ok && !p.archive.empty()) {
        ok = put(p.archive);
    } else if (ok) {
        ZipWriterOptions options;
        options.level = c.level;
        options.encrypt = !p.password.empty();
        options.password = p.password;
        options.prefixSize = p.stub.size() + p.textBlock.size() + p.settingsBlock.size();
        ZipWriter w;
        clock_gettime(CLOCK_MONOTONIC, &progress.start);
        progress.totalFiles = p.entries.size();
        for (const InputEntry& e : p.entries) progress.totalBytes += e.size;
        const bool showing = !c.quiet && isatty(2);
        ok = zipBegin(w, t.file, options, error);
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
    if (ok && p.exeEdited) ok = setFileChecksum(t.file, p.checksumAt, error);
    if (ok && !c.signCert.empty()) ok = fflush(t.file) == 0 && signTemporary(c, t.path, error);
    if (!ok || !commitTemporary(t, c.output, error)) {
        discardTemporary(t);
        return fail(error.empty() ? "cannot write " + c.output : error);
    }
    if (!c.quiet)
        printf("%s: %zu bytes (stub %zu, text %zu, settings %zu, archive %zu)\n", c.output.c_str(),
               p.stub.size() + p.textBlock.size() + p.settingsBlock.size() + archiveSize, p.stub.size(),
               p.textBlock.size(), p.settingsBlock.size(), archiveSize);
    return BUILD_OK;
}

}  // namespace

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
