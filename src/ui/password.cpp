// The password question: a masked edit with OK, Cancel and Skip. Cancel and
// Skip answer with a one-byte mark instead of a password.
#include "dialogs.h"

#include <string.h>

#include "engine/hooks.h"
#include "install/pathtext.h"
#include "resources/resource_ids.h"
#include "textblock.h"

namespace ui {

namespace {

constexpr size_t CAPTION_SIZE = 256;

struct TextOf {
    int id;
    text::Slot slot;
};
constexpr TextOf PASSWORD_TEXTS[] = {
    {IDC_PASSWORD_OK, text::txtOkButton},
    {IDC_PASSWORD_CANCEL, text::txtCancelButton},
    {IDC_PASSWORD_SKIP, text::txtSkipButton},
};

void initPasswordDialog(HWND dialog) {
    centreWindow(dialog);
    // A long member name is cut with the caption, never past its buffer.
    char caption[CAPTION_SIZE];
    install::formatWithText(caption, sizeof caption, text::get(text::txtPasswordCaptionFormat),
                            engine::sharedTextBuffer);
    SetWindowTextA(dialog, caption);
    for (const TextOf& t : PASSWORD_TEXTS) SetDlgItemTextA(dialog, t.id, text::get(t.slot));
    SetFocus(GetDlgItem(dialog, IDC_PASSWORD_EDIT));
}

void answerWith(HWND dialog, unsigned char mark) {
    engine::sharedTextBuffer[0] = static_cast<char>(mark);
    EndDialog(dialog, 0);
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        initPasswordDialog(dialog);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wParam) {
    case IDC_PASSWORD_OK:
        GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, engine::sharedTextBuffer, engine::SHARED_TEXT_SIZE);
        EndDialog(dialog, 1);
        break;
    case IDC_PASSWORD_CANCEL: answerWith(dialog, engine::PASSWORD_CANCEL_MARK); break;
    case IDC_PASSWORD_SKIP: answerWith(dialog, engine::PASSWORD_SKIP_MARK); break;
    default: break;
    }
    return 0;
}

}  // namespace

void askPassword(char* answer, const char* memberName) {
    size_t n = strlen(memberName);
    if (n >= engine::SHARED_TEXT_SIZE) n = engine::SHARED_TEXT_SIZE - 1;
    memcpy(engine::sharedTextBuffer, memberName, n);
    engine::sharedTextBuffer[n] = '\0';
    DialogBoxParamA(GetModuleHandleA(nullptr), "PASSWD", progressDialog, passwordDialogProc, 0);
    memcpy(answer, engine::sharedTextBuffer, engine::PASSWORD_ANSWER_SIZE - 1);
    answer[engine::PASSWORD_ANSWER_SIZE - 1] = '\0';
}

}  // namespace ui
