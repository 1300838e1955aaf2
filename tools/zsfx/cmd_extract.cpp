// zsfx extract: runs the stub's extraction engine on Linux over a
// self-extractor of ours or any plain ZIP file. The terminal stands in for
// the stub's dialogs: the overwrite question and the password prompt are
// asked there when stdin is a terminal; a run without one keeps existing
// files and skips members it cannot open. Ctrl-C cancels like the progress
// dialog's Cancel button.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "startup/blockformat.h"
#include "engine/engine.h"
#include "engine/hooks.h"
#include "platform/files.h"
#include "zsfx/commands.h"
#include "zsfx/extract_support.h"
#include "zsfx/zipdir.h"

namespace zsfx {
namespace {

constexpr char USAGE[] =
    "usage: zsfx extract FILE [-d DIR] [-o | -n] [-p PASSWORD] [--list | --test]\n"
    "\n"
    "Extracts a self-extractor (or any ZIP file) with the stub's own engine.\n"
    "  -d DIR       destination folder (default: the current folder)\n"
    "  -o           replace existing files without asking\n"
    "  -n           never replace existing files\n"
    "  -p PASSWORD  first password tried on encrypted members\n"
    "               (default: the stub's built-in password)\n"
    "  --list       list the members (name, size, method, encrypted) instead\n"
    "  --test       check every member without writing anything (as zsfx test)\n"
    "\n"
    "Prints the engine's result code and its name; exits with 0 only for ENGINE_OK.\n";

volatile sig_atomic_t g_interrupted = 0;
bool g_interactive = false;
bool g_replaceAll = false;
bool g_keepAll = false;

// Progress line: shown once a run has taken a second, refreshed at most
// four times a second, cleared at the end.
timespec g_start;
double g_lastShown = 0;
bool g_progressShown = false;

double seconds_since_start() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - g_start.tv_sec) + double(now.tv_nsec - g_start.tv_nsec) / 1e9;
}

void on_interrupt(int) { g_interrupted = 1; }

// A path or name as the terminal shows it: UTF-8 as it is, without the
// engine's marks.
std::string shown(const char* text) {
    std::string s = text;
    platform::dropTextMarks(&s[0]);
    s.resize(strlen(s.c_str()));
    return s;
}

// Whether the standard error stream is a terminal: learnt once per run, not
// once per output block.
bool g_progressToTerminal = false;

int report_progress(void*, const char* path) {
    if (g_progressToTerminal) {
        double t = seconds_since_start();
        if (t >= 1.0 && t - g_lastShown >= 0.25) {
            g_lastShown = t;
            g_progressShown = true;
            const uint64_t total = engine::totalUncompressedSize;
            unsigned percent = total ? unsigned(double(engine::extractedByteCount) * 100 / double(total)) : 0;
            if (percent > 100) percent = 100;
            fprintf(stderr, "\r\033[K%3u%%  %.60s", percent, shown(path).c_str());
            fflush(stderr);
        }
    }
    return g_interrupted ? 1 : 0;
}

std::string ask_line(const std::string& question) {
    fprintf(stderr, "%s", question.c_str());
    fflush(stderr);
    char line[256];
    if (!fgets(line, sizeof line, stdin)) return "";
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Existing files kept, each named on stderr.
size_t g_kept = 0;
int keep(const char* path) {
    ++g_kept;
    fprintf(stderr, "zsfx extract: kept the existing %s\n", shown(path).c_str());
    return 0;
}

int ask_overwrite(void*, const char* path) {
    if (g_replaceAll) return 1;
    if (g_keepAll || !g_interactive) return keep(path);
    for (;;) {
        std::string a = ask_line("replace " + shown(path) +
                                 "? [y]es, [n]o, [A]ll, [N]one: ");
        if (a == "y" || a == "yes") return 1;
        if (a == "n" || a == "no" || a.empty()) return keep(path);
        if (a == "A") return g_replaceAll = true, 1;
        if (a == "N") return g_keepAll = true, keep(path);
    }
}

// What this run made, so that a cancelled run takes it back as the stub's
// Cancel does: files (and folders) the engine logged, and the folders made
// for the destination itself.
std::vector<std::pair<std::string, engine::CreatedKind>> g_created;
void log_created(void*, const char* path, engine::CreatedKind kind) {
    std::string p = path;
    platform::dropTextMarks(&p[0]);
    p.resize(strlen(p.c_str()));
    g_created.emplace_back(p, kind);
}

// Makes `dest` with its missing parents; the folders made, outermost first.
bool make_destination(const std::string& dest, std::vector<std::string>& made, std::string& error) {
    struct stat st;
    if (stat(dest.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        return error = dest + " is a file, not a folder (give -d a folder)", false;
    }
    for (size_t at = dest.find('/', 1);; at = dest.find('/', at + 1)) {
        const std::string part = dest.substr(0, at);
        if (stat(part.c_str(), &st) != 0) {
            if (mkdir(part.c_str(), 0777) != 0) return error = "cannot make " + part + ": " + strerror(errno), false;
            made.push_back(part);
        } else if (!S_ISDIR(st.st_mode)) {
            return error = part + " is a file, not a folder (give -d a folder)", false;
        }
        if (at == std::string::npos) break;
    }
    return true;
}

// Takes back what the run wrote (newest first), then the destination's
// folders made for it, each only when empty.
void take_back(const std::vector<std::string>& made) {
    for (auto it = g_created.rbegin(); it != g_created.rend(); ++it)
        it->second == engine::CREATED_FILE ? unlink(it->first.c_str()) : rmdir(it->first.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

void ask_password(void*, char* answer, const char* member) {
    if (!g_interactive) {
        answer[0] = char(engine::PASSWORD_SKIP_MARK);
        answer[1] = '\0';
        return;
    }
    fprintf(stderr, "password for %s (empty: skip this member, '-': skip all): ",
            shown(member).c_str());
    fflush(stderr);
    termios old{};
    bool echoOff = tcgetattr(0, &old) == 0;
    if (echoOff) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
    }
    char line[256];
    bool got = fgets(line, sizeof line, stdin) != nullptr;
    if (echoOff) tcsetattr(0, TCSANOW, &old);
    fputc('\n', stderr);
    std::string s = got ? line : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!got || s.empty()) {
        answer[0] = char(engine::PASSWORD_SKIP_MARK);
        answer[1] = '\0';
    } else if (s == "-") {
        answer[0] = char(engine::PASSWORD_CANCEL_MARK);
        answer[1] = '\0';
    } else {
        size_t n = s.size() < size_t(engine::PASSWORD_ANSWER_SIZE - 1)
                       ? s.size()
                       : size_t(engine::PASSWORD_ANSWER_SIZE - 1);
        memcpy(answer, s.data(), n);
        answer[n] = '\0';
    }
}

int list_members(const std::string& file) {
    ZipDirectory dir;
    std::string error;
    if (!readZipDirectory(file, dir, error)) {
        fprintf(stderr, "zsfx extract: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    printf("%12s  %12s  %-8s  %-9s  %s\n", "size", "packed", "method", "encrypted", "name");
    size_t damaged = 0;
    for (const ZipEntry& e : dir.entries) {
        if (e.damaged) {
            ++damaged;
            printf("%12s  %12s  %-8s  %-9s  %s\n", "?", "?", methodName(e.method), e.encrypted() ? "yes" : "no",
                   e.name.c_str());
            continue;
        }
        printf("%12llu  %12llu  %-8s  %-9s  %s\n", (unsigned long long)e.uncompressedSize,
               (unsigned long long)e.compressedSize, methodName(e.method), e.encrypted() ? "yes" : "no",
               e.name.c_str());
    }
    printf("%zu members%s\n", dir.entries.size(), dir.zip64 ? " (ZIP64)" : "");
    if (damaged)
        fprintf(stderr, "zsfx extract: %zu members (sizes shown as ?) have ZIP64 sizes or offsets missing or past the end "
                        "of the file: extracting refuses them as damaged\n", damaged);
    return damaged ? 1 : 0;
}

}  // namespace

int cmdExtract(int argc, char** argv) {
    std::string file, dest, password = blockformat::DEFAULT_PASSWORD;
    bool replace = false, keep = false, list = false, test = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(USAGE, stdout);
            return 0;
        } else if (a == "-d" && i + 1 < argc) {
            dest = argv[++i];
#if defined(_WIN32)
            // Its missing folders are made level by level at each '/'; the
            // system takes '/' as it takes '\'.
            for (char& ch : dest)
                if (ch == '\\') ch = '/';
#endif
        } else if (a == "-p" && i + 1 < argc) {
            password = argv[++i];
        } else if (a == "-o") {
            replace = true;
        } else if (a == "-n") {
            keep = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--test") {
            test = true;
        } else if (file.empty() && !a.empty() && a[0] != '-') {
            file = a;
        } else {
            fprintf(stderr, "zsfx extract: unexpected argument '%s'\n\n%s", a.c_str(), USAGE);
            return 2;
        }
    }
    if (file.empty() || (replace && keep)) {
        fputs(USAGE, stderr);
        return 2;
    }
    if (list) return list_members(file);
    if (test) return testArchive(file, password);
    if (dest.size() >= size_t(engine::DESTINATION_DIR_SIZE)) {
        fprintf(stderr, "zsfx extract: destination longer than %d characters\n",
                engine::DESTINATION_DIR_SIZE - 1);
        return 2;
    }
    std::vector<std::string> made;
    std::string problem;
    // Named with its reason; the engine's result (ENGINE_NO_ARCHIVE) follows.
    if (access(file.c_str(), R_OK) != 0)
        fprintf(stderr, "zsfx extract: cannot read %s: %s\n", file.c_str(), strerror(errno));
    if (!dest.empty() && !make_destination(dest, made, problem)) {
        fprintf(stderr, "zsfx extract: %s\n", problem.c_str());
        take_back(made);
        return 1;
    }

    g_interactive = isatty(0);
    g_progressToTerminal = isatty(2);
    clock_gettime(CLOCK_MONOTONIC, &g_start);
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigaction(SIGINT, &sa, nullptr);

    ZipDirectory dir;
    std::string error;
    uint64_t total = 0;
    if (readZipDirectory(file, dir, error))
        for (const ZipEntry& e : dir.entries) total += e.uncompressedSize;

    ExtractSetup setup;
    setup.archive = file;
    setup.destination = dest;
    setup.password = password;
    setup.overwriteMode = replace ? OverwriteChoice::Always
                                  : keep ? OverwriteChoice::Never : OverwriteChoice::Ask;
    setup.hooks.askOverwrite = ask_overwrite;
    setup.hooks.askPassword = ask_password;
    setup.hooks.reportProgress = report_progress;
    setup.hooks.logCreated = log_created;
    setup.totalSize = total;
    int result = runEngine(setup);

    if (g_progressShown) fputs("\r\033[K", stderr);
    if (g_interrupted) {
        // As the stub's Cancel: what the run wrote goes, the partly written
        // file included.
        take_back(made);
        fputs("zsfx extract: cancelled; what it wrote was removed\n", stderr);
    } else if (result != engine::ENGINE_OK) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());  // left only when empty
    }
    printf("result %d %s\n", result, resultName(result));
    // Kept files were not extracted: status 1, unless -n asked to keep them.
    return result == engine::ENGINE_OK && !g_interrupted && (g_kept == 0 || keep) ? 0 : 1;
}

}  // namespace zsfx
