// The engine's hooks as this user interface fills them: the progress
// dialog's questions and reports (progress.cpp), the selection list's
// lookups (selection.cpp), and the created-file logs.
#include "dialogs.h"

#include <io.h>

#include "engine/hooks.h"
#include "install/createdlog.h"

namespace ui {

namespace {

void logCreated(void*, const char* path, engine::CreatedKind kind) {
    install::logAppend(kind == engine::CREATED_FILE ? install::writtenFileLog : install::createdFileLog,
                       path);
}

// A constant, so that the image holds it with the read-only data; a
// temporary would be a writable copy. The context is each run's progress
// state (extractWithProgress).
constexpr engine::Hooks UI_HOOKS{nullptr,        askOverwrite,   reportProgress, askPasswordAfterProgress,
                                 listFindPrefix, listIsSelected, listDelete,     logCreated};

}  // namespace

void installEngineHooks(SelectionList& selection) {
    engine::hooks = UI_HOOKS;
    // Nobody to ask in an unattended run: the engine then keeps an existing
    // file (only /o replaces, and without asking) and skips an encrypted
    // member whose password fails.
    // The questions the engine asks on standard input (a member made for
    // VMS, a full disk) get no answer either: an input left open by whoever
    // started the run would otherwise hold it for ever.
    if (session.options->unattended) {
        engine::hooks.askOverwrite = nullptr;
        engine::hooks.askPassword = nullptr;
        _close(0);
    }
    engine::selectionList = &selection;
}

}  // namespace ui
