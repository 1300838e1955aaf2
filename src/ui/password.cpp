// The password question: a masked edit with OK, Cancel and Skip. Cancel and
// Skip answer with a one-byte mark instead of a password.
#include "dialogs.h"

#include <string.h>

#include "engine/hooks.h"
#include "install/pathtext.h"
#include "platform/files.h"
#include "resources/resource_ids.h"

namespace ui {

namespace {

constexpr size_t CAPTION_SIZE = 256;

// One question: the member it is about and the engine's answer buffer
// (PASSWORD_ANSWER_SIZE bytes), which the dialog fills.
struct PasswordQuestion {
    const char* memberName;
    char* answer;
};

constexpr TextOf PASSWORD_TEXTS[] = {
    {IDC_PASSWORD_OK, text::txtOkButton},
    {IDC_PASSWORD_CANCEL, text::txtCancelButton},
    {IDC_PASSWORD_SKIP, text::txtSkipButton},
};

void initPasswordDialog(HWND dialog, const PasswordQuestion& question) {
    centreWindow(dialog);
    // A long member name is cut with the caption, never past its buffer.
    char part[NAME_PART_SIZE];
    const char* format = text::get(text::txtPasswordCaptionFormat);
    namePart(question.memberName, platform::hasUtf8(question.memberName), platform::hasUtf8(format), part,
             sizeof part);
    char caption[CAPTION_SIZE];
    base::formatWithText(caption, sizeof caption, format, part);
    sendText(dialog, WM_SETTEXT, 0, caption);
    setItemTexts(dialog, PASSWORD_TEXTS);
    SetFocus(GetDlgItem(dialog, IDC_PASSWORD_EDIT));
}

// Cancel and Skip write only the first byte: the rest keeps the member name.
void answerWith(HWND dialog, char* answer, unsigned char mark) {
    answer[0] = static_cast<char>(mark);
    EndDialog(dialog, 0);
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        keepDialogState(dialog, lParam);
        initPasswordDialog(dialog, *dialogState<PasswordQuestion>(dialog));
        return 0;
    }
    const PasswordQuestion* question = dialogState<PasswordQuestion>(dialog);
    if (message != WM_COMMAND || !question) return 0;
    char* answer = question->answer;
    switch (wParam) {
    case IDC_PASSWORD_OK:
        // A longer typed text is cut to the answer's 80 characters.
        GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, answer, engine::PASSWORD_ANSWER_SIZE);
        EndDialog(dialog, 1);
        break;
    case IDC_PASSWORD_CANCEL: answerWith(dialog, answer, engine::PASSWORD_CANCEL_MARK); break;
    case IDC_PASSWORD_SKIP: answerWith(dialog, answer, engine::PASSWORD_SKIP_MARK); break;
    default: break;
    }
    return 0;
}

}  // namespace

void askPassword(HWND owner, char* answer, const char* memberName) {
    // The answer starts as the member name (cut to its 80 characters), as the
    // marks leave it behind them.
    size_t n = strlen(memberName);
    if (n >= engine::PASSWORD_ANSWER_SIZE) n = engine::PASSWORD_ANSWER_SIZE - 1;
    memcpy(answer, memberName, n);
    answer[n] = '\0';
    PasswordQuestion question{memberName, answer};
    openDialog("PASSWD", owner, passwordDialogProc, reinterpret_cast<LPARAM>(&question), DIALOG_MODAL);
}

}  // namespace ui
