// The dialog side of the install actions: the main dialog's windows handed
// to the launch (install/).
#include "dialogs.h"

#include "engine/hooks.h"
#include "install/launch.h"
#include "platform/platform.h"
#include "startup/options.h"
#include "startup/runflow.h"
#include "startup/textblock.h"

namespace ui {

namespace {

void showDialogs(bool show) {
    int how = show ? SW_SHOW : SW_HIDE;
    ShowWindow(mainDialog, how);
    if (HWND parent = GetParent(mainDialog)) ShowWindow(parent, how);
}

// The one report of a start that failed; an unattended run tells it by its
// exit code alone and stays hidden.
void startFailed(const char* systemText) {
    if (startup::options->unattended) return;
    showDialogs(true);
    platform::messageBox(mainDialog, systemText, text::get(text::txtErrorCaption), MB_ICONWARNING);
}

}  // namespace

int launchRunCommand(const char* command) {
    const install::LaunchFrontEnd frontEnd = {mainDialog, pumpAllMessages, startFailed};
    const startup::SfxOptions& o = *startup::options;
    showDialogs(false);
    uint32_t programCode = 0;
    int launch = install::launchRunCommand(command, engine::destinationDir,
                                           o.deleteAfterRun || o.unattended, frontEnd, &programCode);
    return startup::exitCodeAfterLaunch(launch, programCode, o.unattended != 0);
}

}  // namespace ui
