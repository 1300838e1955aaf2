// The engine run of the fuzz targets that extract archives: as zsfx extract
// -o runs it without a terminal, every existing file replaced and every
// password question skipped.
#pragma once

#include <string>

#include "engine/hooks.h"
#include "zsfx/extract_support.h"

namespace fuzz {

inline int replaceAlways(void*, const char*) { return 1; }
inline int keepGoing(void*, const char*) { return 0; }
inline void skipPassword(void*, char* answer, const char*) {
    answer[0] = char(engine::PASSWORD_SKIP_MARK);
    answer[1] = '\0';
}

// Extracts every member of `archive` into `destination`; the engine's result.
inline int extractAll(const std::string& archive, const std::string& destination) {
    zsfx::ExtractSetup setup;
    setup.archive = archive;
    setup.destination = destination;
    setup.password = "PASSWORD";
    setup.overwriteMode = zsfx::OverwriteChoice::Always;
    setup.hooks.askOverwrite = replaceAlways;
    setup.hooks.reportProgress = keepGoing;
    setup.hooks.askPassword = skipPassword;
    return zsfx::runEngine(setup);
}

}  // namespace fuzz
