// Win32 side of the run flow's user-interface steps.
#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include "dialogs.h"
#include "platform/system_folders.h"
#include "app/frontend.h"

namespace ui {

frontend::Session session;

}  // namespace ui

namespace frontend {

using namespace ui;

void initCommonControls() { InitCommonControls(); }

bool registerLinkClass() { return registerLinkWindowClass(GetModuleHandleA(nullptr)) != 0; }

void unregisterLinkClass() { unregisterLinkWindowClass(GetModuleHandleA(nullptr)); }

// By its full path in the system folder: the loader's search would take a
// library of that name from the self-extractor's own folder first, and a
// download folder is exactly where someone can place one.
bool loadRichEdit() {
    static const char NAME[] = "\\RICHED32.DLL";
    char path[MAX_PATH];
    if (!platform::systemFolder(platform::FOLDER_SYSTEM, path, sizeof path - (sizeof NAME - 1)))
        return false;
    memcpy(path + strlen(path), NAME, sizeof NAME);
    return LoadLibraryA(path) != nullptr;
}

bool registerBackgroundClass() { return registerBackgroundWindowClass(GetModuleHandleA(nullptr)) != 0; }
platform::Window createBackgroundWindow(const Session& given) {
    session = given;
    return ui::createBackgroundWindow(GetModuleHandleA(nullptr), given.options->title);
}
void destroyBackgroundWindow(platform::Window window) { DestroyWindow(static_cast<HWND>(window)); }

platform::Window desktopWindow() { return GetDesktopWindow(); }

void runMainDialog(platform::Window owner, const Session& given, Outcome& outcome) {
    session = given;
    // The selection list is filled in when the dialog starts.
    MainDialogState state;
    state.runActive = false;
    state.outcome = &outcome;
    openDialog("MAINDIALOG", static_cast<HWND>(owner), mainDialogProc, reinterpret_cast<LPARAM>(&state),
               DIALOG_MODAL);
}

}  // namespace frontend
