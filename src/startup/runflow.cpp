// The run flow: the whole life of the self-extractor in its fixed order.
#include "runflow.h"

#include <stdlib.h>

#include "cmdline.h"
#include "engine/engine.h"
#include "install/createdlog.h"
#include "install/destination.h"
#include "messages.h"
#include "options.h"
#include "platform/platform.h"
#include "textblock.h"
#include "ui/ui.h"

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

void releaseAll() {
    ui::unregisterLinkClass();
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

// The background window stands behind the dialogs unless the run is automatic
// with its progress hidden, when nothing at all should appear.
platform::Window prepareOwner(const SfxOptions& o, platform::Window& background) {
    background = nullptr;
    platform::Window owner = ui::desktopWindow();
    if (o.showBackground && (o.showProgress || !o.autoExtract) && ui::registerBackgroundClass()) {
        background = ui::createBackgroundWindow(o.title);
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

int startFromCommandLine() { return runSelfExtractor(commandTail(platform::rawCommandLine())); }

int runSelfExtractor(char* tail) {
    if (!text::loadTextBlock()) return EXIT_FAILED;
    ui::initCommonControls();
    if (!ui::registerLinkClass()) {
        showError(text::txtInitFailed);
        text::freeTextSlots();
        return EXIT_FAILED;
    }
    if (!ui::loadRichEdit()) {
        showError(text::txtInitFailed);
        ui::unregisterLinkClass();
        text::freeTextSlots();
        return EXIT_FAILED;
    }
    archivePath = static_cast<char*>(calloc(1, ARCHIVE_PATH_SIZE));
    if (!archivePath) {
        showError(text::txtOutOfMemory);
        ui::unregisterLinkClass();
        text::freeTextSlots();
        return EXIT_FAILED;
    }
    options = static_cast<SfxOptions*>(calloc(1, sizeof(SfxOptions)));
    if (!options || !makeEmptyTexts(*options)) {
        showError(text::txtOutOfMemory);
        releaseAll();
        return EXIT_FAILED;
    }
    if (!readSettingsBlock()) {
        releaseAll();
        return EXIT_FAILED;
    }
    install::expandDestination(options->destination);
    if (!parseCommandLine(tail, *options)) {
        releaseAll();
        return EXIT_FAILED;
    }

    platform::Window background;
    platform::Window owner = prepareOwner(*options, background);
    if (!engine::engine_begin(archivePath, options->title)) {
        releaseAll();
        return EXIT_FAILED;
    }
    install::initLogStore();
    int result = ui::runMainDialog(owner);
    if (result != 0 && background) ui::destroyBackgroundWindow(background);
    install::releaseLogStore();
    releaseAll();
    return result != 0 ? EXIT_COMPLETED : EXIT_FAILED;
}

}  // namespace startup
