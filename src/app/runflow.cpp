// The run flow: the whole life of the self-extractor in its fixed order.
#include "runflow.h"

#include <stdlib.h>

#include "cmdline.h"
#include "frontend.h"
#include "engine/engine.h"
#include "install/createdlog.h"
#include "install/destination.h"
#include "install/launch.h"
#include "messages.h"
#include "options.h"
#include "platform/platform.h"
#include "textblock.h"

namespace startup {

namespace {

// Allocates the four heap texts as empty strings. Returns false when one
// cannot be had (the ones made so far are freed by releaseAll).
bool makeEmptyTexts(SfxOptions& o) {
    char** texts[] = {&o.startMessage, &o.aboutText, &o.paneText, &o.runCommand};
    for (char** t : texts) {
        *t = static_cast<char*>(calloc(1, 1));
        if (!*t) return false;
    }
    return true;
}

// Releases whatever the run flow made; each pointer may still be null.
void releaseAll(bool linkClassRegistered) {
    install::releaseFreshFolder();
    if (linkClassRegistered) frontend::unregisterLinkClass();
    free(archivePath);
    archivePath = nullptr;
    if (options) {
        free(options->startMessage);
        free(options->aboutText);
        free(options->paneText);
        free(options->runCommand);
        free(options);
        options = nullptr;
    }
    text::freeTextSlots();
}

// Every step between the text block and the main dialog. False after at most
// one message box; what was made so far is left to releaseAll.
bool prepare(char* tail, bool& linkClassRegistered) {
    frontend::initCommonControls();
    linkClassRegistered = frontend::registerLinkClass();
    if (!linkClassRegistered || !frontend::loadRichEdit()) return showError(text::txtInitFailed);
    archivePath = static_cast<char*>(calloc(1, ARCHIVE_PATH_SIZE));
    if (!archivePath) return showError(text::txtOutOfMemory);
    options = static_cast<SfxOptions*>(calloc(1, sizeof(SfxOptions)));
    if (!options || !makeEmptyTexts(*options)) return showError(text::txtOutOfMemory);
    if (!readSettingsBlock()) return false;
    install::expandDestination(options->destination);
    return parseCommandLine(tail, *options) != 0;
}

// The background window stands behind the dialogs unless the run is automatic
// with its progress hidden, when nothing at all should appear.
platform::Window prepareOwner(const SfxOptions& o, platform::Window& background) {
    background = nullptr;
    platform::Window owner = frontend::desktopWindow();
    if (o.showBackground && (o.showProgress || !o.autoExtract) && frontend::registerBackgroundClass()) {
        background = frontend::createBackgroundWindow(o.title);
        owner = background;
    }
    return owner;
}

}  // namespace

char* commandTail(char* line) {
    char* p = line;
    if (*p == '"') {
        char* close = p + 1;
        while (*close && *close != '"') ++close;
        if (!*close) return line;  // unclosed quote: the whole line
        p = close + 1;
    } else {
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;  // spaces only: a tab belongs to the tail
    return p;
}

int unattendedFailureCode(int engineResult) {
    // Members that only the password or an unknown method kept back; the
    // engine reports them so when some or all of them were passed over.
    return engineResult == engine::ENGINE_WARNING || engineResult == engine::ENGINE_BAD_PASSWORD ||
                   engineResult == engine::ENGINE_UNSUPPORTED
               ? EXIT_MEMBERS_SKIPPED
               : EXIT_EXTRACTION_FAILED;
}

int exitCodeAfterLaunch(int launch, uint32_t programCode, bool unattended) {
    if (launch == install::LAUNCH_FAILED) return EXIT_LAUNCH_FAILED;
    if (launch == install::LAUNCH_ENDED && unattended) return static_cast<int>(programCode);
    return EXIT_COMPLETED;
}

int startFromCommandLine() { return runSelfExtractor(commandTail(platform::rawCommandLine())); }

int runSelfExtractor(char* tail) {
    if (!text::loadTextBlock()) return EXIT_FAILED;
    bool linkClassRegistered = false;
    int exitCode = EXIT_FAILED;
    if (prepare(tail, linkClassRegistered)) {
        platform::Window background;
        platform::Window owner = prepareOwner(*options, background);
        if (engine::engine_begin(archivePath, options->title)) {
            install::initLogStore();
            exitCode = frontend::runMainDialog(owner);
            if (exitCode != EXIT_FAILED && background) frontend::destroyBackgroundWindow(background);
            install::releaseLogStore();
        }
    }
    releaseAll(linkClassRegistered);
    return exitCode;
}

}  // namespace startup
