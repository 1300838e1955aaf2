// The dialog side of the install actions: the main dialog's windows handed
// to the launch (install/).
#include "dialogs.h"

#include "engine/hooks.h"
#include "install/launch.h"
#include "platform/platform.h"

namespace ui {

namespace {

void showDialogs(HWND dialog, bool show) {
    int how = show ? SW_SHOW : SW_HIDE;
    ShowWindow(dialog, how);
    if (HWND parent = GetParent(dialog)) ShowWindow(parent, how);
}

// The one report of a start that failed, over the main dialog that owns the
// launch; an unattended run tells it by its exit code alone and stays hidden.
void startFailed(platform::Window owner, const char* systemText) {
    if (session.options->unattended) return;
    HWND dialog = static_cast<HWND>(owner);
    showDialogs(dialog, true);
    platform::messageBox(dialog, systemText, text::get(text::txtErrorCaption), MB_ICONWARNING);
}

}  // namespace

void launchRunCommand(HWND dialog, const char* command, frontend::Outcome& outcome) {
    const install::LaunchFrontEnd frontEnd = {dialog, pumpAllMessages, startFailed};
    const startup::SfxOptions& o = *session.options;
    showDialogs(dialog, false);
    outcome.ending = frontend::ENDED_LAUNCHED;
    outcome.detail = install::launchRunCommand(command, engine::destinationDir, o.deleteAfterRun || o.unattended,
                                               frontEnd, &outcome.programCode);
}

}  // namespace ui
