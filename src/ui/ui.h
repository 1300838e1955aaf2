// What the run flow asks of the user interface. The Win32 dialogs implement
// it in the stub; the host tests link a recording stand-in instead.
#pragma once

#include "platform/platform.h"

namespace ui {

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
// Runs the main dialog modally; returns its result (0: closed or failed).
int runMainDialog(platform::Window owner);

}  // namespace ui
