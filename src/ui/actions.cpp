// The dialog side of the install actions: the main dialog's windows and
// member lists handed to the launch and the clean-up (install/).
#include "dialogs.h"

#include "engine/hooks.h"
#include "install/cleanup.h"
#include "install/createdlog.h"
#include "install/launch.h"
#include "resources/resource_ids.h"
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
    MessageBoxA(mainDialog, systemText, text::get(text::txtErrorCaption), MB_ICONWARNING);
}

// LB_GETTEXTLEN answers LB_ERR for an index past the end.
install::MemberName fullName(void* list, int index, char* buffer, size_t size) {
    HWND full = static_cast<HWND>(list);
    LRESULT length = SendMessageA(full, LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR) return install::NAME_END;
    if (static_cast<size_t>(length) >= size) return install::NAME_TOO_LONG;
    SendMessageA(full, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer));
    return install::NAME_READ;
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

void removeExtractedFiles(HWND dialog) {
    // The member lists are list boxes of the main dialog.
    const install::MemberLists lists = {GetDlgItem(dialog, IDC_FULL_LIST), fullName,
                                        GetDlgItem(dialog, IDC_SELECT_LIST),
                                        engine::hooks.listFindPrefix};
    install::removeExtractedFiles(lists, engine::destinationDir, install::createdFileLog);
}

}  // namespace ui
