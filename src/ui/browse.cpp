// Picking the destination: the shell's folder browser in our words, with a
// status line holding the selected path and an added button that asks for
// the name of a new folder ("DLGNEW"). The new folder is only named here;
// the extraction run makes it.
#include "dialogs.h"

#include <shlobj.h>
#include <string.h>

#include "install/pathtext.h"
#include "resources/resource_ids.h"

namespace ui {

namespace {

// The browser's display-name buffer, later the result; also the status line,
// whose abbreviated form needs this much room. Any folder the browser
// selects fits, with its trailing backslash: a new folder's name is never
// joined to a path that was cut.
constexpr size_t RESULT_SIZE = MAX_PATH + 1;
static_assert(RESULT_SIZE >= install::ABBREVIATE_BUFFER_SIZE, "the status path is abbreviated in place");
constexpr size_t BROWSE_PATH_SIZE = RESULT_SIZE;

// The added button is as large as OK and stands left of it, a sixteenth of
// its width apart: measured on OK, it grows with the display's DPI as the
// browser's own buttons do.
constexpr int NEW_FOLDER_GAP_DIVISOR = 16;

// The folder shared by the browser's callback and the new-folder dialog: the
// selected folder with a trailing backslash, then the new folder's path.
char browsePath[BROWSE_PATH_SIZE];
bool newFolderRequested;

// The shell's id of the browser's instruction line.
constexpr uint16_t BROWSER_INSTRUCTION = 0x3742;

// The new-folder dialog's texts are the first four rows; the browser's the
// last four, from OK and Cancel on.
constexpr TextOf FOLDER_TEXTS[] = {
    {IDC_NEWFOLDER_LABEL, text::txtCurrentFolderLabel},
    {IDC_NEWFOLDER_NAME_LABEL, text::txtNewFolderNameLabel},
    {IDOK, text::txtOkButton},
    {IDCANCEL, text::txtCancelButton},
    {ID_NEW_FOLDER, text::txtNewFolderButton},
    {BROWSER_INSTRUCTION, text::txtBrowseInstruction},
};
constexpr size_t NEW_FOLDER_TEXT_COUNT = 4;
constexpr size_t BROWSER_TEXT_FIRST = 2;

// The browser's own window procedure stays the system's dialog procedure,
// which calls the browser's dialog procedure: the added button's command
// closes the browser as OK would, with the selected folder as its result.
LRESULT CALLBACK browseSubclassProc(HWND browser, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && wParam == ID_NEW_FOLDER) {
        newFolderRequested = true;
        PostMessageA(browser, WM_COMMAND, IDOK, 0);
        return 1;
    }
    return DefDlgProcA(browser, message, wParam, lParam);
}

void initBrowser(HWND browser) {
    sendText(browser, WM_SETTEXT, 0, session.options->title);
    SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(""));
    HWND ok = GetDlgItem(browser, IDOK);
    RECT r;
    GetWindowRect(ok, &r);
    MapWindowPoints(nullptr, browser, reinterpret_cast<POINT*>(&r), 2);
    const int width = r.right - r.left;
    HWND button = CreateWindowExA(
        0, "BUTTON", nullptr, WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS | WS_TABSTOP,
        r.left - width - width / NEW_FOLDER_GAP_DIVISOR, r.top, width, r.bottom - r.top, browser,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ID_NEW_FOLDER)), GetModuleHandleA(nullptr), nullptr);
    PostMessageA(button, WM_SETFONT, SendMessageA(ok, WM_GETFONT, 0, 0), TRUE);
    newFolderRequested = false;
    // The instruction too: the browser shows the one it was given through
    // the ANSI call, which a UTF-8 text does not survive.
    setItemTexts(browser, FOLDER_TEXTS + BROWSER_TEXT_FIRST,
                 sizeof FOLDER_TEXTS / sizeof *FOLDER_TEXTS - BROWSER_TEXT_FIRST);
    // The browser takes the folder without a trailing backslash.
    size_t n = strlen(browsePath);
    if (n > 0 && browsePath[n - 1] == '\\') browsePath[n - 1] = '\0';
    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(browsePath));
    // Only now: wine's browser does not find a folder by its path through
    // an ANSI procedure put in front of its own.
    SetWindowLongPtrA(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(browseSubclassProc));
    centreWindow(browser);
    ShowWindow(browser, SW_SHOW);
}

// A folder without a file-system path (the computer, say) cannot be the
// destination: OK and the new-folder button wait for one that has.
void selectionChanged(HWND browser, LPCITEMIDLIST item) {
    char path[RESULT_SIZE];
    bool usable = SHGetPathFromIDListA(item, path) != FALSE;
    if (usable) {
        base::appendBackslash(path, sizeof path);
        base::copyBounded(browsePath, path, sizeof browsePath);
    } else {
        path[0] = '\0';
    }
    EnableWindow(GetDlgItem(browser, IDOK), usable);
    EnableWindow(GetDlgItem(browser, ID_NEW_FOLDER), usable);
    install::abbreviatePath(path);
    SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
}

int CALLBACK browseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM) {
    if (message == BFFM_INITIALIZED) initBrowser(browser);
    if (message == BFFM_SELCHANGED) selectionChanged(browser, reinterpret_cast<LPCITEMIDLIST>(lParam));
    return 0;
}

// OK: the typed name joined to the selected folder (install/pathtext.h).
// A path that would not fit is refused with the destination error and the
// dialog stays, so that the name can be shortened; it is never cut.
INT_PTR CALLBACK newFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        centreWindow(dialog);
        sendText(dialog, WM_SETTEXT, 0, text::get(text::txtNewFolderCaption));
        setItemTexts(dialog, FOLDER_TEXTS, NEW_FOLDER_TEXT_COUNT);
        SetDlgItemTextA(dialog, IDC_NEWFOLDER_CURRENT, browsePath);
        return 0;
    }
    if (message != WM_COMMAND || (wParam != IDOK && wParam != IDCANCEL)) return 0;
    if (wParam == IDOK) {
        // One byte more than any name that fits: a text that fills it is too long.
        char typed[BROWSE_PATH_SIZE + 1];
        base::appendBackslash(browsePath, sizeof browsePath);
        GetDlgItemTextA(dialog, IDC_NEWFOLDER_EDIT, typed, sizeof typed);
        if (!install::joinFolderName(browsePath, typed, sizeof browsePath)) {
            titledBox(dialog, text::get(text::txtDestinationError), MB_ICONSTOP);
            return 1;
        }
    }
    EndDialog(dialog, wParam == IDOK);
    return 1;
}

}  // namespace

int browseForDestination(HWND dialog) {
    GetDlgItemTextA(dialog, IDC_DEST_EDIT, browsePath, sizeof browsePath);
    char result[RESULT_SIZE];
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = result;
    info.lpszTitle = text::get(text::txtBrowseInstruction);
    info.ulFlags = BIF_STATUSTEXT;
    info.lpfn = browseCallback;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (!item) return 0;
    // The folder the user named wins, whether it exists or not: a folder
    // picked in the browser in the shell's own spelling (no trailing
    // backslash but for a drive root), a folder named in "DLGNEW" as built,
    // ending with a backslash (it fits: joinFolderName left room).
    int changed = 1;
    if (newFolderRequested) {
        newFolderRequested = false;
        changed = static_cast<int>(openDialog("DLGNEW", dialog, newFolderDialogProc, 0, DIALOG_MODAL)) > 0;
        strcpy(result, browsePath);
        base::appendBackslash(result, sizeof result);
    } else {
        SHGetPathFromIDListA(item, result);
    }
    if (changed) SetDlgItemTextA(dialog, IDC_DEST_EDIT, result);
    CoTaskMemFree(item);
    return changed;
}

}  // namespace ui
