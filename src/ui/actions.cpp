// The dialog side of the install actions: the main dialog's windows handed
// to the launch (install/), and the folder browser for the destination.
#include "dialogs.h"

#include <shlobj.h>

#include "engine/hooks.h"
#include "install/launch.h"
#include "resources/resource_ids.h"
#include "startup/options.h"
#include "startup/textblock.h"

namespace ui {

namespace {

void showDialogs(bool show) {
    int how = show ? SW_SHOW : SW_HIDE;
    ShowWindow(mainDialog, how);
    if (HWND parent = GetParent(mainDialog)) ShowWindow(parent, how);
}

void startFailed(const char* systemText) {
    showDialogs(true);
    MessageBoxA(mainDialog, systemText, text::get(text::txtErrorCaption), MB_ICONWARNING);
}

}  // namespace

int launchRunCommand(const char* command) {
    const install::LaunchFrontEnd frontEnd = {mainDialog, pumpAllMessages, startFailed};
    showDialogs(false);
    return install::launchRunCommand(command, engine::destinationDir,
                                     startup::options->deleteAfterRun, frontEnd);
}

// A plain folder browser; the new-folder button and its dialog "DLGNEW"
// come with the install-actions work.
int browseForDestination(HWND dialog) {
    char display[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = display;
    info.lpszTitle = text::get(text::txtBrowseInstruction);
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (!item) return 0;
    bool found = SHGetPathFromIDListA(item, display) != FALSE;
    CoTaskMemFree(item);
    if (!found) return 0;
    SetDlgItemTextA(dialog, IDC_DEST_EDIT, display);
    return 1;
}

}  // namespace ui
