// The small window helpers every dialog uses: the message pump, placing,
// showing and texting controls, opening a dialog, texts with UTF-8 parts,
// and the titled message box.
#include "dialogs.h"

#include <string.h>

#include "base/text.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace ui {

// Offers each waiting message to `keyDialog`'s keyboard handling (Tab,
// Enter for the default button, Escape for Cancel, the mnemonics), else
// dispatches it. The keys come to the control that has the focus, not to
// the dialog: handed to the keyboard handling with their own window as the
// dialog, they would find no dialog to act on. Without a dialog (the
// launch's wait) nothing is taken as a dialog key. Returns false when the
// queue was empty.
bool pumpOneMessage(HWND keyDialog) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (!IsDialogMessageA(keyDialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void pumpMessages(HWND keyDialog) {
    while (pumpOneMessage(keyDialog)) {
    }
}

void pumpAllMessages() { pumpMessages(nullptr); }

void centreWindow(HWND window) {
    RECT desktop, r;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(window, &r);
    int x = ((desktop.right - desktop.left) - (r.right - r.left)) / 2;
    int y = ((desktop.bottom - desktop.top) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void setItemTexts(HWND dialog, const TextOf* texts, size_t count) {
    for (size_t i = 0; i < count; ++i) setItemText(dialog, texts[i].id, text::get(static_cast<text::Slot>(texts[i].slot)));
}

void setItemText(HWND dialog, int id, const char* text) { sendText(GetDlgItem(dialog, id), WM_SETTEXT, 0, text); }

void showItem(HWND dialog, int id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

INT_PTR openDialog(const char* name, HWND owner, DLGPROC proc, LPARAM state, DialogKind kind) {
    // The four calls differ only in the template name's character type
    // and in the type of their result (a window or a result, both one
    // register): one call through the chosen pointer.
    using Open = INT_PTR(WINAPI*)(HINSTANCE, const void*, HWND, DLGPROC, LPARAM);
    constexpr int NAME_UNITS = 16;  // the longest template name, "MAINDIALOG", and more
    WCHAR wide[NAME_UNITS];
    const void* template_ = name;
    Open open;
    if (session.options->utf8Texts) {
        platform::widenText(name, wide, NAME_UNITS);
        template_ = wide;
        open = reinterpret_cast<Open>(kind ? reinterpret_cast<void (*)()>(DialogBoxParamW)
                                           : reinterpret_cast<void (*)()>(CreateDialogParamW));
    } else {
        open = reinterpret_cast<Open>(kind ? reinterpret_cast<void (*)()>(DialogBoxParamA)
                                           : reinterpret_cast<void (*)()>(CreateDialogParamA));
    }
    return open(GetModuleHandleA(nullptr), template_, owner, proc, state);
}

int wideForm(const char* text, WCHAR* wide) {
    return platform::hasUtf8(text) ? platform::widenText(text, wide, WIDE_TEXT_UNITS) + 1 : 0;
}

LRESULT sendText(HWND window, UINT message, WPARAM wParam, const char* text) {
    WCHAR wide[WIDE_TEXT_UNITS];
    if (!wideForm(text, wide)) return SendMessageA(window, message, wParam, reinterpret_cast<LPARAM>(text));
    // A dialog's caption goes to the default window procedure, which keeps
    // every window's text in UTF-16: the dialogs are ANSI windows, which
    // take a text sent through the wide call only in the ANSI code page.
    // The system's controls take it as it is (the link control, an ANSI
    // window too, is given its text through the ANSI call: link.cpp).
    const bool caption = message == WM_SETTEXT && !(GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD);
    return (caption ? DefWindowProcW : SendMessageW)(window, message, wParam,
                                                     reinterpret_cast<LPARAM>(wide));
}

void namePart(const char* name, bool utf8, bool aroundUtf8, char* part, size_t size) {
    const char utf8Mark[] = {platform::TEXT_UTF8, '\0'}, ansiMark[] = {platform::TEXT_ANSI, '\0'};
    const char* const parts[] = {utf8 ? utf8Mark : aroundUtf8 ? ansiMark : "", name,
                                 aroundUtf8 ? utf8Mark : utf8 ? ansiMark : ""};
    base::formatTexts(part, size, "%s%s%s", parts, 3);
}

void drawOwnText(HWND window, HDC dc, RECT* r, UINT format, char stop) {
    constexpr int OWN_TEXT_SIZE = 256;
    if (session.options->utf8Texts) {
        // The text as kept, without asking the window: an ANSI window asked
        // would answer in the ANSI code page.
        WCHAR text[OWN_TEXT_SIZE];
        InternalGetWindowText(window, text, OWN_TEXT_SIZE);
        for (WCHAR* p = text; *p; ++p)
            if (*p == static_cast<unsigned char>(stop)) *p = L'\0';
        DrawTextW(dc, text, -1, r, format);
        return;
    }
    char text[OWN_TEXT_SIZE];
    GetWindowTextA(window, text, OWN_TEXT_SIZE);
    if (char* cut = strchr(text, stop)) *cut = '\0';
    DrawTextA(dc, text, -1, r, format);
}

int titledBox(HWND owner, const char* text, UINT type) {
    return session.options->unattended ? IDOK : platform::messageBox(owner, text, session.options->title, type);
}

}  // namespace ui
