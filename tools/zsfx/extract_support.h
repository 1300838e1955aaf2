// Running the extraction engine from Linux code (zsfx extract and the host
// tests): sets the run's options and hooks as the stub's extraction run does,
// and names the result codes.
#pragma once

#include <string>

#include "engine/hooks.h"

namespace zsfx {

enum class OverwriteChoice { Ask, Always, Never };

struct ExtractSetup {
    std::string archive;      // the file the engine opens
    std::string destination;  // empty: the current folder
    std::string password;     // first password tried
    OverwriteChoice overwriteMode = OverwriteChoice::Ask;
    // Selection list (null: every member is a candidate).
    engine::ListHandle selection = nullptr;
    // Hooks; unset list operations are filled with the host member list's.
    engine::Hooks hooks{};
    uint64_t totalSize = 0;
    // Start from a cleared engine (as a new process would). Off: keep what
    // earlier runs of this process left (options, the cancelled-prompts mark).
    bool freshEngine = true;
};

// Runs one extraction and returns the engine's result code.
int runEngine(const ExtractSetup& setup);

// "ENGINE_OK", "ENGINE_WARNING", ... ("unknown" for other values).
const char* resultName(int code);
// "stored", "deflated" or "method N".
const char* methodName(unsigned method);

}  // namespace zsfx
