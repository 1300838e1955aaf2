// What the run flow asks of the front end, the user interface, and what the
// two hand each other. The run flow knows nothing else of it: the Win32
// dialogs implement these functions in the stub (src/ui/ui_win32.cpp); the
// host tests link a recording stand-in. The front end knows nothing else of
// the run flow: it reads the options and the archive's place from the
// session it is given, and tells how the main dialog ended in an outcome,
// which the run flow turns into the exit code.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "startup/options.h"

namespace frontend {

// What the run flow hands the main dialog, valid while it runs.
struct Session {
    // The process's options record: read by every dialog, and its overwrite
    // mode changed by an answer "for all".
    startup::SfxOptions* options;
    const char* archivePath;  // the stub's own full path
    uint32_t archiveOffset;   // file offset of the first byte of the ZIP data
};

// How the main dialog ended.
enum Ending : uint8_t {
    // Closed, declined at the start message, cancelled, or a failed run that
    // somebody saw: nothing was completed.
    ENDED_CLOSED = 0,
    // A run completed without a run command, or the archive was handed to
    // an archiver.
    ENDED_COMPLETED = 1,
    // A run completed and its run command was started: `detail` is what the
    // launch came to (an install::LaunchResult).
    ENDED_LAUNCHED = 2,
    // An unattended run's extraction failed: `detail` is the engine's result
    // code.
    ENDED_RUN_FAILED = 3,
};

// All zero: ENDED_CLOSED.
struct Outcome {
    Ending ending;
    int detail;
    uint32_t programCode;  // ENDED_LAUNCHED: the command's own exit code, when it was waited for until its end
};

// Common controls (the progress bar) for this process.
void initCommonControls();
// The hyperlink control's window class.
bool registerLinkClass();
void unregisterLinkClass();
// The rich-edit library that provides the main dialog's text pane.
bool loadRichEdit();
// The optional full-screen background window, showing the session's title.
bool registerBackgroundClass();
platform::Window createBackgroundWindow(const Session& session);
void destroyBackgroundWindow(platform::Window window);
// The desktop window, owner of the main dialog when there is no background.
platform::Window desktopWindow();
// Runs the main dialog modally over `session`; `outcome`, all zero
// (ENDED_CLOSED) when it is called, gets how the dialog ended.
void runMainDialog(platform::Window owner, const Session& session, Outcome& outcome);

}  // namespace frontend
