// Host test harness around the engine (see engine_harness.h).
#include "support/engine_harness.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace harness {
namespace {

// The hooks get only a void pointer they ignore, so run points these at its script and record for
// the length of one runEngine call.
const Script* g_script;
Record* g_record;
size_t g_passwordIndex, g_overwriteIndex;

// Every call is recorded. Scripted answers are used in order, then the default for each later
// call.
int askOverwrite(void*, const char* path) {
    g_record->overwriteAsked.push_back(path);
    if (g_overwriteIndex < g_script->overwriteAnswers.size())
        return g_script->overwriteAnswers[g_overwriteIndex++];
    return g_script->overwriteDefault;
}

int reportProgress(void*, const char*) {
    ++g_record->progressCalls;
    if (g_script->atProgress) g_script->atProgress(g_record->progressCalls);
    // Asks to cancel only on the call whose 1-based number matches; 0 never matches because the
    // count is already at least 1.
    return g_script->cancelAtProgressCall == g_record->progressCalls ? 1 : 0;
}

void askPassword(void*, char* answer, const char* member) {
    g_record->passwordAsked.push_back(member);
    // Once the scripted passwords run out, the answer is a one-character string holding the skip
    // mark.
    std::string a = g_passwordIndex < g_script->passwords.size()
                        ? g_script->passwords[g_passwordIndex++]
                        : std::string(1, char(engine::PASSWORD_SKIP_MARK));
    // snprintf cuts a long answer to fit the buffer size, terminator included.
    snprintf(answer, engine::PASSWORD_ANSWER_SIZE, "%s", a.c_str());
}

void logCreated(void*, const char* path, engine::CreatedKind kind) {
    (kind == engine::CREATED_FILE ? g_record->filesLogged : g_record->foldersLogged).push_back(path);
}

// The chmod lets folders a test left unreadable or unwritable be emptied. FTW_DEPTH visits
// contents before their folder, so remove meets only empty folders, and returning 0 keeps the walk
// going.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);
    remove(path);
    return 0;
}

void walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a folder is read as a file, not walked into.
        if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Folders get a trailing slash and empty content, so an empty folder still shows in
            // the tree.
            out[r + "/"] = "";
            walk(root, r, out);
        } else {
            out[r] = readFile(root + "/" + r);
        }
    }
    closedir(d);
}

}  // namespace

Scratch::Scratch() {
    char tmpl[] = "/tmp/zsfx-engine-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir = tmpl;
}

// FTW_PHYS removes links themselves instead of what they point at.
Scratch::~Scratch() { nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

Script scriptFor(const Scratch& scratch, const zipw::Archive& archive) {
    zipw::writeFile(scratch.path("a.zip"), zipw::build(archive));
    Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    return s;
}

Record run(const Script& script) {
    Record record;
    g_script = &script;
    g_record = &record;
    // The answer indexes restart for every run, so each script's answers are used from the first.
    g_passwordIndex = g_overwriteIndex = 0;
    zsfx::ExtractSetup setup;
    setup.archive = script.archive;
    setup.destination = script.destination;
    setup.password = script.firstPassword;
    setup.overwriteMode = script.overwrite;
    setup.selection = script.selection;
    setup.freshEngine = script.freshEngine;
    // With nobodyToAsk set, the engine gets null hooks for both questions.
    setup.hooks.askOverwrite = script.nobodyToAsk ? nullptr : askOverwrite;
    setup.hooks.reportProgress = reportProgress;
    setup.hooks.askPassword = script.nobodyToAsk ? nullptr : askPassword;
    setup.hooks.logCreated = logCreated;
    record.result = zsfx::runEngine(setup);
    // The engine's global byte count is copied once the run has ended.
    record.bytesCounted = engine::extractedByteCount;
    // Cleared so the globals never keep pointing at this call's locals.
    g_script = nullptr;
    g_record = nullptr;
    return record;
}

std::map<std::string, std::string> readTree(const std::string& dir) {
    std::map<std::string, std::string> out;
    walk(dir, "", out);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace harness
