// The extraction run: destination, engine options, the progress dialog
// with its overwrite question, and one message per engine result.
#include "dialogs.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/hooks.h"
#include "install/createdlog.h"
#include "install/folder_maker.h"
#include "install/pathtext.h"
#include "cmdline.h"
#include "options.h"
#include "platform/folders.h"
#include "resources/resource_ids.h"
#include "textblock.h"

namespace ui {

HWND mainDialog;
HWND progressDialog;
bool runActive;

namespace {

using startup::options;

// The progress bar's range, whatever the archive's size.
constexpr int PROGRESS_STEPS = 50000;
// Longest destination text that still leaves room for a trailing backslash.
constexpr size_t MAX_DESTINATION = engine::DESTINATION_DIR_SIZE - 2;
// A bare drive root such as "C:\".
constexpr size_t DRIVE_ROOT_LENGTH = 3;

enum ProgressMode : int {
    MODE_PROGRESS = 0,
    MODE_QUESTION = 1,
};

// The answer to the overwrite question, as progressDialogProc records it.
enum Answer : int {
    ANSWER_YES = 0,
    ANSWER_NO = 1,
    ANSWER_CANCEL = 2,
    ANSWER_FOR_ALL = 20,  // added to YES or NO when "apply to all" is ticked
    ANSWER_NONE = 255,
};
constexpr int FOR_ALL_THRESHOLD = 10;

int progressMode;
volatile int questionAnswer;
bool answerForAll;  // never cleared: the answer holds for the process

// What the user sees for each engine result (the cancelled run shows none).
struct ResultMessage {
    int code;
    text::Slot first;  // the specific line before txtExtractFailed
    const char* joiner;
};
constexpr ResultMessage RESULT_MESSAGES[] = {
    {engine::ENGINE_ERROR, text::txtCannotOpenArchive, "\r\n"},
    {engine::ENGINE_BAD_ARCHIVE, text::txtCannotOpenArchive, "\r\n"},
    {engine::ENGINE_NO_ARCHIVE, text::txtCannotOpenArchive, "\r\n"},
    {engine::ENGINE_EOF, text::txtCannotOpenArchive, "\r\n"},
    {engine::ENGINE_NO_MEMORY, text::txtOutOfMemory, "\r\n\r\n"},
    {engine::ENGINE_NO_MEMORY_PASSWORD, text::txtOutOfMemory, "\r\n\r\n"},
    {engine::ENGINE_NO_MEMORY_DECODER, text::txtOutOfMemory, "\r\n\r\n"},
    {7, text::txtOutOfMemory, "\r\n\r\n"},  // memory codes the engine reserves
    {8, text::txtOutOfMemory, "\r\n\r\n"},
    {engine::ENGINE_NO_PATH_MEMORY, text::txtInitFailed, "\r\n"},
    {engine::ENGINE_DISK, text::txtDestinationError, "\r\n"},
    {engine::ENGINE_BAD_PASSWORD, text::txtBadPassword, "\r\n"},
};

void copyBounded(char* target, const char* source, size_t size) {
    size_t n = strlen(source);
    if (n >= size) n = size - 1;
    memcpy(target, source, n);
    target[n] = '\0';
}

// Offers each waiting message to the keyboard handling of the window it is
// for, else dispatches it. Returns false when the queue was empty.
bool pumpOneMessage() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (!IsDialogMessageA(msg.hwnd, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void pumpAllMessages() {
    while (pumpOneMessage()) {
    }
}

// The shared text as the name line shows it: backslashes, abbreviated.
void showNameLine(HWND dialog) {
    install::toBackslashes(engine::sharedTextBuffer);
    install::abbreviatePath(engine::sharedTextBuffer);
    SetDlgItemTextA(dialog, IDC_PROGRESS_NAME, engine::sharedTextBuffer);
}

void initProgressMode(HWND dialog) {
    centreWindow(dialog);
    showItem(dialog, IDC_PROGRESS_ALL, false);
    showItem(dialog, IDC_PROGRESS_YES, false);
    showItem(dialog, IDC_PROGRESS_NO, false);
    showItem(dialog, IDC_PROGRESS_CANCEL, true);
    showItem(dialog, IDC_PROGRESS_BAR, true);
    SetDlgItemTextA(dialog, IDC_PROGRESS_STATUS, text::get(text::txtExtractingLabel));
    SetDlgItemTextA(dialog, IDC_PROGRESS_CANCEL, text::get(text::txtCancelButton));
    SetDlgItemTextA(dialog, IDC_PROGRESS_BRAND, text::get(text::txtProgressBrandLabel));
    showNameLine(dialog);
    SetWindowTextA(dialog, options->title);
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, PROGRESS_STEPS);
    SetFocus(GetDlgItem(dialog, IDC_PROGRESS_CANCEL));
}

void initQuestionMode(HWND dialog) {
    centreWindow(dialog);
    showItem(dialog, IDC_PROGRESS_ALL, true);
    showItem(dialog, IDC_PROGRESS_YES, true);
    showItem(dialog, IDC_PROGRESS_NO, true);
    showItem(dialog, IDC_PROGRESS_CANCEL, false);
    showItem(dialog, IDC_PROGRESS_BAR, false);
    ShowWindow(dialog, SW_SHOW);
    SetDlgItemTextA(dialog, IDC_PROGRESS_STATUS, text::get(text::txtFileExistsQuestion));
    SetDlgItemTextA(dialog, IDC_PROGRESS_ALL, text::get(text::txtApplyToAllCheck));
    SetDlgItemTextA(dialog, IDC_PROGRESS_YES, text::get(text::txtYesButton));
    SetDlgItemTextA(dialog, IDC_PROGRESS_NO, text::get(text::txtNoButton));
    showNameLine(dialog);
    // The caption: the file's own name and the "already exists" suffix.
    char name[engine::SHARED_TEXT_SIZE];
    startup::baseNameOf(engine::sharedTextBuffer, name, sizeof name);
    const char* const parts[] = {name, text::get(text::txtFileExistsCaptionSuffix)};
    install::formatTexts(engine::sharedTextBuffer, engine::SHARED_TEXT_SIZE, "%s%s", parts, 2);
    SetWindowTextA(dialog, engine::sharedTextBuffer);
    SetFocus(GetDlgItem(dialog, IDC_PROGRESS_YES));
}

void hideUnlessProgressShown(HWND dialog) {
    if (!options->showProgress) ShowWindow(dialog, SW_HIDE);
}

INT_PTR onProgressCommand(HWND dialog, WPARAM command) {
    const bool forAll = IsDlgButtonChecked(dialog, IDC_PROGRESS_ALL) == BST_CHECKED;
    switch (command) {
    case IDC_PROGRESS_CANCEL:
        questionAnswer = ANSWER_CANCEL;
        EnableWindow(GetDlgItem(dialog, IDC_PROGRESS_CANCEL), FALSE);
        SetDlgItemTextA(dialog, IDC_PROGRESS_STATUS, text::get(text::txtCancelling));
        break;
    case IDC_PROGRESS_YES: questionAnswer = ANSWER_YES + (forAll ? ANSWER_FOR_ALL : 0); break;
    case IDC_PROGRESS_NO: questionAnswer = ANSWER_NO + (forAll ? ANSWER_FOR_ALL : 0); break;
    default: return 0;
    }
    hideUnlessProgressShown(dialog);
    return 1;
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        if (progressMode == MODE_QUESTION)
            initQuestionMode(dialog);
        else
            initProgressMode(dialog);
        return 0;
    case WM_COMMAND: return onProgressCommand(dialog, wParam);
    default: return 0;
    }
}

int reportProgress(const char* name) {
    float total = static_cast<float>(engine::totalUncompressedSize);
    float ratio = total > 0 ? static_cast<float>(engine::extractedByteCount) / total : 1.0f;
    // The bar clamps, but a float beyond the integer range must not be cast.
    if (ratio > 1.0f) ratio = 1.0f;
    auto position = static_cast<unsigned>(PROGRESS_STEPS * ratio);
    SendDlgItemMessageA(progressDialog, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0);

    copyBounded(engine::sharedTextBuffer, name, engine::SHARED_TEXT_SIZE);
    install::toBackslashes(engine::sharedTextBuffer);
    install::abbreviatePath(engine::sharedTextBuffer);
    // Rewritten only when it changes, so that the line does not flicker.
    char shown[engine::SHARED_TEXT_SIZE];
    GetDlgItemTextA(progressDialog, IDC_PROGRESS_NAME, shown, sizeof shown);
    if (lstrcmpiA(shown, engine::sharedTextBuffer) != 0)
        SetDlgItemTextA(progressDialog, IDC_PROGRESS_NAME, engine::sharedTextBuffer);

    questionAnswer = ANSWER_NONE;
    pumpAllMessages();
    return questionAnswer == ANSWER_CANCEL;
}

int askOverwrite(const char* name) {
    if (answerForAll) return options->overwriteMode == startup::OVERWRITE_ALL;
    copyBounded(engine::sharedTextBuffer, name, engine::SHARED_TEXT_SIZE);
    questionAnswer = ANSWER_NONE;
    progressMode = MODE_QUESTION;
    SendMessageA(progressDialog, WM_INITDIALOG, 0, 0);
    // Nothing but a message can answer: sleep until one arrives.
    while (questionAnswer == ANSWER_NONE && IsWindow(progressDialog))
        if (!pumpOneMessage()) WaitMessage();
    int answer = questionAnswer;
    progressMode = MODE_PROGRESS;
    SendMessageA(progressDialog, WM_INITDIALOG, 0, 0);
    if (answer > FOR_ALL_THRESHOLD) {
        answerForAll = true;
        answer %= FOR_ALL_THRESHOLD;
        options->overwriteMode = answer != ANSWER_YES ? startup::OVERWRITE_SKIP : startup::OVERWRITE_ALL;
    }
    return answer == ANSWER_YES;
}

int listFindPrefix(engine::ListHandle list, const char* prefix) {
    LRESULT index = SendMessageA(static_cast<HWND>(list), LB_FINDSTRING, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(prefix));
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

int listIsSelected(engine::ListHandle list, int index) {
    return SendMessageA(static_cast<HWND>(list), LB_GETSEL, index, 0) > 0;
}

void listDelete(engine::ListHandle list, int index) {
    SendMessageA(static_cast<HWND>(list), LB_DELETESTRING, index, 0);
}

void logCreatedFolder(const char* path) { install::logAppend(install::createdFileLog, path); }

// The destination checked, made when missing, and ending with a backslash.
// Returns false after telling the user that it cannot be used.
bool prepareDestination(HWND dialog) {
    char* dir = engine::destinationDir;
    install::makeFolderPath(dir);
    if (!install::pathExists(dir)) {
        size_t n = strlen(dir);
        bool usable = n <= MAX_DESTINATION;
        if (usable) {
            dir[n++] = '\\';
            dir[n] = '\0';
            usable = n <= DRIVE_ROOT_LENGTH && platform::driveExists(dir);
        }
        if (!usable) {
            titledBox(dialog, text::get(text::txtDestinationError), MB_ICONSTOP);
            return false;
        }
    }
    size_t n = strlen(dir);
    if (n == 0 || dir[n - 1] != '\\') {
        if (n > MAX_DESTINATION) {
            titledBox(dialog, text::get(text::txtDestinationError), MB_ICONSTOP);
            return false;
        }
        dir[n] = '\\';
        dir[n + 1] = '\0';
    }
    return true;
}

int checkedOverwriteChoice(HWND dialog) {
    if (IsDlgButtonChecked(dialog, IDC_OVERWRITE_ASK) == BST_CHECKED) return startup::OVERWRITE_ASK;
    if (IsDlgButtonChecked(dialog, IDC_OVERWRITE_ALL) == BST_CHECKED) return startup::OVERWRITE_ALL;
    if (IsDlgButtonChecked(dialog, IDC_OVERWRITE_SKIP) == BST_CHECKED) return startup::OVERWRITE_SKIP;
    return -1;  // nothing ticked: no overwrite setting is changed
}

void showResultMessage(HWND dialog, int code) {
    const char* failed = text::get(text::txtExtractFailed);
    if (code == engine::ENGINE_OK || engine::extractCancelled) return;
    if (code == engine::ENGINE_WARNING && options->autoExtract) return;
    const char* message = failed;
    for (const ResultMessage& m : RESULT_MESSAGES) {
        if (m.code != code) continue;
        const char* const parts[] = {text::get(m.first), m.joiner, failed};
        install::formatTexts(engine::sharedTextBuffer, engine::SHARED_TEXT_SIZE, "%s%s%s", parts, 3);
        message = engine::sharedTextBuffer;
    }
    titledBox(dialog, message, MB_ICONSTOP);
}

void setEngineOptions(int overwrite, char* displayName) {
    engine::RunOptions& o = engine::run_options();
    install::toForwardSlashes(displayName);
    o.archive_display_name = displayName;
    o.archive_path = engine::own_module_path();
    if (overwrite == startup::OVERWRITE_ALL) ++o.overwrite_always;
    if (overwrite == startup::OVERWRITE_SKIP) o.overwrite_never = 1;
    ++o.quiet_level;
    install::toForwardSlashes(engine::destinationDir);
    o.dest_folder = engine::destinationDir;
    o.extract_all = options->selectMembers ? 0 : 1;
}

}  // namespace

void centreWindow(HWND window) {
    RECT desktop, r;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(window, &r);
    int x = ((desktop.right - desktop.left) - (r.right - r.left)) / 2;
    int y = ((desktop.bottom - desktop.top) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void showItem(HWND dialog, int id, bool show) { ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE); }

int titledBox(HWND owner, const char* text, UINT type) {
    return MessageBoxA(owner, text, options->title, type);
}

void installEngineHooks(HWND dialog) {
    engine::hooks = engine::Hooks{askOverwrite, reportProgress, askPassword, listFindPrefix,
                                  listIsSelected, listDelete, logCreatedFolder};
    engine::selectionList = GetDlgItem(dialog, IDC_SELECT_LIST);
}

int runExtraction(HWND dialog, const char* archivePath) {
    mainDialog = dialog;
    GetDlgItemTextA(dialog, IDC_DEST_EDIT, engine::destinationDir, engine::DESTINATION_DIR_SIZE);
    const int overwrite = checkedOverwriteChoice(dialog);
    if (options->selectMembers &&
        SendDlgItemMessageA(dialog, IDC_SELECT_LIST, LB_GETSELCOUNT, 0, 0) == 0)
        return 1;
    if (!prepareDestination(dialog)) return 0;

    char* displayName = static_cast<char*>(malloc(strlen(archivePath) + 1));
    if (!displayName) {
        titledBox(dialog, text::get(text::txtOutOfMemory), MB_ICONSTOP);
        return 0;
    }
    strcpy(displayName, archivePath);
    setEngineOptions(overwrite, displayName);

    engine::extractedByteCount = 0;
    engine::sharedTextBuffer[0] = '\0';  // the name line starts empty
    questionAnswer = ANSWER_NONE;
    progressMode = MODE_PROGRESS;
    progressDialog = CreateDialogParamA(GetModuleHandleA(nullptr), "EXTRACTING", dialog,
                                        progressDialogProc, 0);
    ShowWindow(progressDialog, options->showProgress ? SW_SHOW : SW_HIDE);
    engine::extractCancelled = 0;

    int code = engine::engine_run();
    DestroyWindow(progressDialog);
    progressDialog = nullptr;
    showResultMessage(dialog, code);
    free(displayName);
    return code == engine::ENGINE_OK;
}

}  // namespace ui
