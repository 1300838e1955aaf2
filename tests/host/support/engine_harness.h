// Runs the extraction engine in the host tests with scripted answers and
// records what it asked and reported.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "startup/blockformat.h"
#include "engine/hooks.h"
#include "support/zip_writer.h"
#include "zsfx/extract_support.h"

namespace harness {

// A fresh scratch folder, removed with everything in it at the end.
struct Scratch {
    std::string dir;
    Scratch();
    ~Scratch();
    std::string path(const std::string& relative) const { return dir + "/" + relative; }
};

struct Script {
    std::string archive;      // path of the archive file
    std::string destination;  // empty: the current folder
    std::string firstPassword = blockformat::DEFAULT_PASSWORD;
    zsfx::OverwriteChoice overwrite = zsfx::OverwriteChoice::Ask;
    // Answers to askPassword, in order ("\xAD": skip, "\xAC": cancel); when
    // they run out the answer is skip.
    std::vector<std::string> passwords;
    // Answers to askOverwrite, in order; when they run out: `overwriteDefault`.
    std::vector<int> overwriteAnswers;
    int overwriteDefault = 0;
    // reportProgress asks to cancel at this call (1-based); 0: never.
    int cancelAtProgressCall = 0;
    // Called by reportProgress with the call's number (1-based): what
    // happens to the destination while the engine waits for the user.
    std::function<void(int call)> atProgress;
    engine::ListHandle selection = nullptr;
    bool freshEngine = true;
    // No askOverwrite or askPassword hook, as in an unattended run.
    bool nobodyToAsk = false;
};

struct Record {
    int result = -1;
    std::vector<std::string> overwriteAsked;  // paths
    std::vector<std::string> passwordAsked;   // member names
    std::vector<std::string> foldersLogged;  // as logCreated got them (marked paths too)
    std::vector<std::string> filesLogged;
    int progressCalls = 0;
    uint64_t bytesCounted = 0;
};

Record run(const Script& script);

// Writes `archive` as a.zip in `scratch` and returns a script that extracts
// it into the folder out/ there.
Script scriptFor(const Scratch& scratch, const zipw::Archive& archive);

// Every file below `dir`: relative path -> content ("/" marks folders: "a/").
std::map<std::string, std::string> readTree(const std::string& dir);
std::string readFile(const std::string& path);

}  // namespace harness
