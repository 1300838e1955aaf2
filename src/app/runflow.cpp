// The run flow: the whole life of the self-extractor in its fixed order.
#include "app/runflow.h"

#include <stdlib.h>

#include "app/frontend.h"
#include "engine/engine.h"
#include "install/createdlog.h"
#include "install/destination.h"
#include "install/launch.h"
#include "platform/platform.h"
#include "startup/cmdline.h"
#include "startup/messages.h"
#include "startup/options.h"
#include "startup/textblock.h"

namespace app {

using namespace startup;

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
platform::Window prepareOwner(const frontend::Session& session, platform::Window& background) {
    const SfxOptions& o = *session.options;
    background = nullptr;
    platform::Window owner = frontend::desktopWindow();
    if (o.showBackground && (o.showProgress || !o.autoExtract) && frontend::registerBackgroundClass()) {
        background = frontend::createBackgroundWindow(session);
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

int exitCodeOf(const frontend::Outcome& outcome, bool unattended) {
    switch (outcome.ending) {
    case frontend::ENDED_COMPLETED: return EXIT_COMPLETED;
    case frontend::ENDED_LAUNCHED: return exitCodeAfterLaunch(outcome.detail, outcome.programCode, unattended);
    case frontend::ENDED_RUN_FAILED: return unattendedFailureCode(outcome.detail);
    default: return EXIT_FAILED;
    }
}

int startFromCommandLine() { return runSelfExtractor(commandTail(platform::rawCommandLine())); }

int runSelfExtractor(char* tail) {
    if (!text::loadTextBlock()) return EXIT_FAILED;
    bool linkClassRegistered = false;
    int exitCode = EXIT_FAILED;
    if (prepare(tail, linkClassRegistered)) {
        const frontend::Session session = {options, archivePath, archiveOffset};
        platform::Window background;
        platform::Window owner = prepareOwner(session, background);
        if (engine::engine_begin()) {
            install::initLogStore();
            frontend::Outcome outcome = {};
            frontend::runMainDialog(owner, session, outcome);
            exitCode = exitCodeOf(outcome, options->unattended != 0);
            if (outcome.ending != frontend::ENDED_CLOSED && background) frontend::destroyBackgroundWindow(background);
            install::releaseLogStore();
        }
    }
    releaseAll(linkClassRegistered);
    return exitCode;
}

}  // namespace app
