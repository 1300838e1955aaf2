// What the run flow asks of the front end, the user interface. The run flow
// knows nothing else of it: the Win32 dialogs implement these functions in
// the stub (src/ui/ui_win32.cpp); the host tests link a recording stand-in.
#pragma once

#include "platform/platform.h"

namespace frontend {

// Common controls (the progress bar) for this process.
void initCommonControls();
// The hyperlink control's window class.
bool registerLinkClass();
void unregisterLinkClass();
// The rich-edit library that provides the main dialog's text pane.
bool loadRichEdit();
// The optional full-screen background window.
bool registerBackgroundClass();
platform::Window createBackgroundWindow(const char* title);
void destroyBackgroundWindow(platform::Window window);
// The desktop window, owner of the main dialog when there is no background.
platform::Window desktopWindow();
// Runs the main dialog modally; returns the process exit code its ending
// calls for (a startup::ExitCode, or the run command's own exit code).
int runMainDialog(platform::Window owner);

}  // namespace frontend
