// Win32 side of the run flow's user-interface steps.
#include <windows.h>
#include <commctrl.h>

#include "ui.h"

namespace ui {

namespace {
constexpr char LINK_CLASS[] = "QXL_URLText";
}

void initCommonControls() { InitCommonControls(); }

bool registerLinkClass() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = LINK_CLASS;
    return RegisterClassA(&wc) != 0;
}

void unregisterLinkClass() { UnregisterClassA(LINK_CLASS, GetModuleHandleA(nullptr)); }

bool loadRichEdit() { return LoadLibraryA("RICHED32.DLL") != nullptr; }

bool registerBackgroundClass() { return false; }
platform::Window createBackgroundWindow(const char*) { return nullptr; }
void destroyBackgroundWindow(platform::Window window) { DestroyWindow(static_cast<HWND>(window)); }

platform::Window desktopWindow() { return GetDesktopWindow(); }

// The main dialog arrives with the dialog work; until then the run ends here.
int runMainDialog(platform::Window) { return 0; }

}  // namespace ui
