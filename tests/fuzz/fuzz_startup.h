// The settings reader as the run flow calls it, with the checks that the
// start-up fuzz targets share.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "platform/host.h"
#include "startup/options.h"

namespace fuzz {

// Reads the settings block as the run flow would, with the options record
// it makes; frees everything again.
inline void readSettings(size_t fileSize) {
    using namespace startup;
    options = static_cast<SfxOptions*>(calloc(1, sizeof(SfxOptions)));
    archivePath = static_cast<char*>(calloc(1, ARCHIVE_PATH_SIZE));
    char** texts[] = {&options->startMessage, &options->aboutText, &options->paneText, &options->runCommand};
    for (char** t : texts) *t = static_cast<char*>(calloc(1, 1));
    platform::host::clearShownBoxes();
    archiveOffset = 0;
    const int r = readSettingsBlock();
    if (r != 0 && r != 1) fail("settings: result", std::to_string(r));
    if (platform::host::shownBoxes().size() > (r == 1 ? 0u : 1u)) fail("settings: boxes");
    if (r == 1) {
        if (archiveOffset + 2 > fileSize) fail("settings: archive outside the file");
        if (!memchr(options->title, 0, TITLE_SIZE)) fail("settings: title unterminated");
        if (strlen(options->destination) > 255) fail("settings: destination too long");
        if (!options->startMessage || !options->aboutText || !options->paneText || !options->runCommand)
            fail("settings: a text is gone");
    }
    for (char** t : texts) free(*t);
    free(options);
    free(archivePath);
    options = nullptr;
    archivePath = nullptr;
}

}  // namespace fuzz
