// The extraction run: destination, engine options, the progress dialog
// with its overwrite question, and one message per engine result.
#include "dialogs.h"

#include <commctrl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/hooks.h"
#include "engine/list_index.h"
#include "install/createdlog.h"
#include "install/folder_maker.h"
#include "install/pathtext.h"
#include "install/text.h"
#include "startup/cmdline.h"
#include "startup/options.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "startup/textblock.h"

namespace ui {

HWND mainDialog;
HWND progressDialog;

namespace {

using startup::options;

// The progress bar's range, whatever the archive's size.
constexpr int PROGRESS_STEPS = 50000;
// The bar and the name line are repainted at most this often (tick counts,
// milliseconds): a repaint costs the window system far more than the
// 32 KiB block it would report.
constexpr DWORD PAINT_INTERVAL_MS = 100;
// The message queue is looked at during a run at most this often (on
// Windows the tick count moves in steps of about 16 ms, so there at each
// step): Cancel, the window's own messages (moves, repaints) and other
// programs' messages to the dialogs wait no longer than this.
constexpr DWORD PUMP_INTERVAL_MS = 2;
// Longest destination text that still leaves room for a trailing backslash.
constexpr size_t MAX_DESTINATION = engine::DESTINATION_DIR_SIZE - 2;
// A bare drive root such as "C:\".
constexpr size_t DRIVE_ROOT_LENGTH = 3;

// Output paths come from the engine's 260-byte name buffer; the name line
// shows them abbreviated, never longer.
constexpr size_t NAME_LINE_SIZE = 260;
// A result message: a text slot, a line break or two, txtExtractFailed;
// longer texts are cut.
constexpr size_t RESULT_TEXT_SIZE = 772;
// The overwrite question's caption: a file name and txtFileExistsCaptionSuffix.
constexpr size_t QUESTION_CAPTION_SIZE = NAME_LINE_SIZE + 256;

// The two faces of the one progress dialog.
enum ProgressMode : unsigned char {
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

// One progress dialog's state, alive on runExtraction's stack from the
// dialog's creation to its destruction; the window keeps a pointer to it.
struct ProgressState {
    ProgressMode mode;
    bool nameUnpainted;  // `name` changed since the name line last showed it
    bool unpainted;      // progress reported since the last repaint
    volatile int answer;  // an Answer, set by the dialog's commands
    DWORD paintedAt;     // tick count of the last repaint
    DWORD pumpedAt;      // tick count of the last look at the message queue
    // The output path the name line is to show (the overwrite question's
    // file while it is asked), as the engine gave it.
    char name[NAME_LINE_SIZE];
};

bool answerForAll;  // never cleared: the answer holds for the process

// The controls that belong to one face: shown in it, hidden in the other.
struct FaceItem {
    unsigned short id;
    ProgressMode face;
};
constexpr FaceItem FACE_ITEMS[] = {
    {IDC_PROGRESS_ALL, MODE_QUESTION},    {IDC_PROGRESS_YES, MODE_QUESTION},
    {IDC_PROGRESS_NO, MODE_QUESTION},     {IDC_PROGRESS_CANCEL, MODE_PROGRESS},
    {IDC_PROGRESS_BAR, MODE_PROGRESS},
};

// The texts each face puts into its controls.
struct FaceText {
    unsigned short id;
    ProgressMode face;
    unsigned char slot;  // a text::Slot
};
constexpr FaceText FACE_TEXTS[] = {
    {IDC_PROGRESS_STATUS, MODE_PROGRESS, text::txtExtractingLabel},
    {IDC_PROGRESS_CANCEL, MODE_PROGRESS, text::txtCancelButton},
    {IDC_PROGRESS_BRAND, MODE_PROGRESS, text::txtProgressBrandLabel},
    {IDC_PROGRESS_STATUS, MODE_QUESTION, text::txtFileExistsQuestion},
    {IDC_PROGRESS_ALL, MODE_QUESTION, text::txtApplyToAllCheck},
    {IDC_PROGRESS_YES, MODE_QUESTION, text::txtYesButton},
    {IDC_PROGRESS_NO, MODE_QUESTION, text::txtNoButton},
};

// The button that takes the focus, per face.
constexpr unsigned short FACE_FOCUS[] = {IDC_PROGRESS_CANCEL, IDC_PROGRESS_YES};
static_assert(sizeof FACE_FOCUS / sizeof *FACE_FOCUS == MODE_QUESTION + 1, "one focus per face");

// What the user sees for each engine result (the cancelled run shows none):
// a specific line, joined to txtExtractFailed by one line break or, for the
// memory failures, by an empty line.
struct ResultMessage {
    unsigned char code;   // an engine result code
    unsigned char first;  // the text::Slot of the specific line
    bool emptyLine;
};
constexpr ResultMessage RESULT_MESSAGES[] = {
    {engine::ENGINE_ERROR, text::txtCannotOpenArchive, false},
    {engine::ENGINE_BAD_ARCHIVE, text::txtCannotOpenArchive, false},
    {engine::ENGINE_NO_ARCHIVE, text::txtCannotOpenArchive, false},
    {engine::ENGINE_EOF, text::txtCannotOpenArchive, false},
    {engine::ENGINE_NO_MEMORY, text::txtOutOfMemory, true},
    {engine::ENGINE_NO_MEMORY_PASSWORD, text::txtOutOfMemory, true},
    {engine::ENGINE_NO_MEMORY_DECODER, text::txtOutOfMemory, true},
    {engine::ENGINE_NO_MEMORY_RESERVED_7, text::txtOutOfMemory, true},
    {engine::ENGINE_NO_MEMORY_RESERVED_8, text::txtOutOfMemory, true},
    {engine::ENGINE_NO_PATH_MEMORY, text::txtInitFailed, false},
    {engine::ENGINE_DISK, text::txtDestinationError, false},
    {engine::ENGINE_BAD_PASSWORD, text::txtBadPassword, false},
};
static_assert(engine::ENGINE_BAD_PASSWORD < 256, "the largest code listed fits a byte");

// Offers each waiting message to the progress dialog's keyboard handling
// (Tab, Enter for the default button, Escape for Cancel, the mnemonics),
// else dispatches it. The keys come to the control that has the focus, not
// to the dialog: handed to the keyboard handling with their own window as
// the dialog, they would find no dialog to act on. Without a progress
// dialog (the launch's wait) nothing is taken as a dialog key. Returns
// false when the queue was empty.
bool pumpOneMessage() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (!IsDialogMessageA(progressDialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

// A path as the name line shows it: backslashes, abbreviated.
void nameLineText(const char* path, char* line) {
    install::copyBounded(line, path, NAME_LINE_SIZE);
    install::toBackslashes(line);
    install::abbreviatePath(line);
}

// The caption of the overwrite question: the file's own name and the
// "already exists" suffix.
void showQuestionCaption(HWND dialog, const char* line) {
    char name[NAME_LINE_SIZE];
    install::baseNameOf(line, name, sizeof name);
    char part[NAME_PART_SIZE];
    const char* suffix = text::get(text::txtFileExistsCaptionSuffix);
    namePart(name, platform::hasUtf8(line), platform::hasUtf8(suffix), part, sizeof part);
    const char* const parts[] = {part, suffix};
    char caption[QUESTION_CAPTION_SIZE];
    install::formatTexts(caption, sizeof caption, "%s%s", parts, 2);
    sendText(dialog, WM_SETTEXT, 0, caption);
}

// The name line shows the path the state names.
void showNameLine(HWND dialog, ProgressState& state, char* line) {
    nameLineText(state.name, line);
    sendText(GetDlgItem(dialog, IDC_PROGRESS_NAME), WM_SETTEXT, 0, line);
    state.nameUnpainted = false;
}

// Puts the dialog into the face its state asks for.
void showFace(HWND dialog, ProgressState& state) {
    const ProgressMode face = state.mode;
    centreWindow(dialog);
    for (const FaceItem& item : FACE_ITEMS) showItem(dialog, item.id, item.face == face);
    // The question is shown even when the progress is not.
    if (face == MODE_QUESTION) ShowWindow(dialog, SW_SHOW);
    for (const FaceText& t : FACE_TEXTS)
        if (t.face == face) setItemText(dialog, t.id, text::get(static_cast<text::Slot>(t.slot)));
    char line[NAME_LINE_SIZE];
    showNameLine(dialog, state, line);
    if (face == MODE_QUESTION) {
        showQuestionCaption(dialog, line);
    } else {
        sendText(dialog, WM_SETTEXT, 0, options->title);
        SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, PROGRESS_STEPS);
    }
    // The face's button is the default one, which Enter presses when the
    // focus is on no other button (the template marks both Cancel and Yes
    // as default), and it takes the focus.
    const int focus = FACE_FOCUS[face];
    SendMessageA(dialog, DM_SETDEFID, focus, 0);
    SetFocus(GetDlgItem(dialog, focus));
}

void hideUnlessProgressShown(HWND dialog) {
    if (!options->showProgress) ShowWindow(dialog, SW_HIDE);
}

INT_PTR onProgressCommand(HWND dialog, ProgressState& state, WPARAM command) {
    const bool forAll = IsDlgButtonChecked(dialog, IDC_PROGRESS_ALL) == BST_CHECKED;
    switch (command) {
    case IDC_PROGRESS_CANCEL:
        state.answer = ANSWER_CANCEL;
        EnableWindow(GetDlgItem(dialog, IDC_PROGRESS_CANCEL), FALSE);
        setItemText(dialog, IDC_PROGRESS_STATUS, text::get(text::txtCancelling));
        break;
    case IDC_PROGRESS_YES: state.answer = ANSWER_YES + (forAll ? ANSWER_FOR_ALL : 0); break;
    case IDC_PROGRESS_NO: state.answer = ANSWER_NO + (forAll ? ANSWER_FOR_ALL : 0); break;
    default: return 0;
    }
    hideUnlessProgressShown(dialog);
    return 1;
}

// WM_INITDIALOG comes at creation and again for each change of face, each
// time with the dialog's state as lParam.
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        keepDialogState(dialog, lParam);
        showFace(dialog, *dialogState<ProgressState>(dialog));
        return 0;
    }
    ProgressState* state = dialogState<ProgressState>(dialog);
    if (message == WM_COMMAND && state) return onProgressCommand(dialog, *state, wParam);
    return 0;
}

// Switches the progress dialog to `face` and back.
void changeFace(ProgressState& state, ProgressMode face) {
    state.mode = face;
    SendMessageA(progressDialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&state));
}

ProgressState& progressState() { return *dialogState<ProgressState>(progressDialog); }

// Brings the bar and the name line to what the engine reported last.
void paintProgress(ProgressState& state) {
    // Through signed values, which the x87 loads in one instruction (no
    // count comes near 2^63).
    float total = static_cast<float>(static_cast<int64_t>(engine::totalUncompressedSize));
    float ratio = total > 0 ? static_cast<float>(static_cast<int64_t>(engine::extractedByteCount)) / total : 1.0f;
    // The bar clamps, but a float beyond the integer range must not be cast.
    if (ratio > 1.0f) ratio = 1.0f;
    auto position = static_cast<unsigned>(PROGRESS_STEPS * ratio);
    SendDlgItemMessageA(progressDialog, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0);
    // Rewritten only when it changes, so that the line does not flicker.
    if (state.nameUnpainted) {
        char line[NAME_LINE_SIZE];
        showNameLine(progressDialog, state, line);
    }
    state.unpainted = false;
    state.paintedAt = GetTickCount();
}

// Before the run stands still (a question, its end): the display shows all
// that was reported. Nothing is painted when no progress came since the
// last repaint, so a run without output leaves the bar at 0.
void paintReported() {
    ProgressState& state = progressState();
    if (state.unpainted) paintProgress(state);
}

int reportProgress(const char* name) {
    ProgressState& state = progressState();
    if (strcmp(state.name, name) != 0) {
        install::copyBounded(state.name, name, sizeof state.name);
        state.nameUnpainted = true;
    }
    state.unpainted = true;
    // Unsigned difference: right across the tick count's wrap-around.
    if (GetTickCount() - state.paintedAt >= PAINT_INTERVAL_MS) paintProgress(state);

    // The queue is looked at every PUMP_INTERVAL_MS rather than after every
    // block: each look is a call into the window system (under wine a round
    // trip to its server), and a block takes a fraction of a millisecond.
    // A cancel is reported once, by the call whose look found it.
    state.answer = ANSWER_NONE;
    const DWORD now = GetTickCount();
    if (now - state.pumpedAt >= PUMP_INTERVAL_MS) {
        state.pumpedAt = now;
        pumpAllMessages();
    }
    return state.answer == ANSWER_CANCEL;
}

// The password question stands in front of the progress dialog.
void askPasswordAfterProgress(char* answer, const char* memberName) {
    paintReported();
    askPassword(answer, memberName);
}

int askOverwrite(const char* name) {
    if (answerForAll) return options->overwriteMode == startup::OVERWRITE_ALL;
    paintReported();
    ProgressState& state = progressState();
    install::copyBounded(state.name, name, sizeof state.name);
    state.answer = ANSWER_NONE;
    changeFace(state, MODE_QUESTION);
    // Nothing but a message can answer: sleep until one arrives.
    while (state.answer == ANSWER_NONE && IsWindow(progressDialog))
        if (!pumpOneMessage()) WaitMessage();
    int answer = state.answer;
    changeFace(state, MODE_PROGRESS);
    if (answer > FOR_ALL_THRESHOLD) {
        answerForAll = true;
        answer %= FOR_ALL_THRESHOLD;
        options->overwriteMode = answer != ANSWER_YES ? startup::OVERWRITE_SKIP : startup::OVERWRITE_ALL;
    }
    return answer == ANSWER_YES;
}

// The selection list's items, for lookups that need not ask the list box
// about every item (engine/list_index.h): read once the list is loaded, and
// kept by listDelete, the only place the list changes after that.
engine::listindex::Index selectionIndex;

// `text` as the list box holds it: the wide form sendText gives it, or the
// ANSI code page's reading of the bytes it sends as they stand.
bool listedForm(const char* text, WCHAR* wide) {
    return wideForm(text, wide) || MultiByteToWideChar(CP_ACP, 0, text, -1, wide, WIDE_TEXT_UNITS) > 0;
}

// The list box's own search, from the first item that may match: the answer
// is the one a search from the top gives (list_index.h says why).
int listFindPrefix(engine::ListHandle list, const char* prefix) {
    WCHAR wide[WIDE_TEXT_UNITS];
    const int from = listedForm(prefix, wide) ? engine::listindex::firstCandidate(selectionIndex, wide)
                                              : engine::listindex::INDEX_LOST;
    if (from == engine::listindex::NO_CANDIDATE) return -1;
    LRESULT index = from == engine::listindex::INDEX_LOST
                        ? sendText(static_cast<HWND>(list), LB_FINDSTRING, static_cast<WPARAM>(-1), prefix)
                        : SendMessageW(static_cast<HWND>(list), LB_FINDSTRING, from - 1, reinterpret_cast<LPARAM>(wide));
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

int listIsSelected(engine::ListHandle list, int index) {
    return SendMessageA(static_cast<HWND>(list), LB_GETSEL, index, 0) > 0;
}

void listDelete(engine::ListHandle list, int index) {
    SendMessageA(static_cast<HWND>(list), LB_DELETESTRING, index, 0);
    engine::listindex::erase(selectionIndex, index);
}

void logCreated(const char* path, engine::CreatedKind kind) {
    install::logAppend(kind == engine::CREATED_FILE ? install::writtenFileLog : install::createdFileLog,
                       path);
}

// The destination made when missing, and ending with a backslash. False
// when it can neither be found nor made (or is a drive that does not
// exist). `dir` holds at most MAX_DESTINATION characters, so the
// backslash fits.
bool prepareDestination(char* dir) {
    install::makeFolderPath(dir);
    const bool found = install::pathExists(dir);
    install::appendBackslash(dir, engine::DESTINATION_DIR_SIZE);
    return found || (strlen(dir) <= DRIVE_ROOT_LENGTH && platform::driveExists(dir));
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
    char joined[RESULT_TEXT_SIZE];
    for (const ResultMessage& m : RESULT_MESSAGES) {
        if (m.code != code) continue;
        const char* const parts[] = {text::get(static_cast<text::Slot>(m.first)),
                                     m.emptyLine ? "\r\n\r\n" : "\r\n", failed};
        install::formatTexts(joined, sizeof joined, "%s%s%s", parts, 3);
        message = joined;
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

void pumpAllMessages() {
    while (pumpOneMessage()) {
    }
}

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
    if (options->utf8Texts) {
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

void indexSelectionList(HWND list, int count) {
    // Each item read back as the list box holds it: no guessing at the
    // conversions the list box made.
    // A count the list box could not give (LB_ERR) leaves the index lost,
    // so that lookups search the whole list.
    auto** items = count >= 0 ? static_cast<WCHAR**>(malloc(count * sizeof(WCHAR*))) : nullptr;
    selectionIndex.items = items;
    selectionIndex.lost = !items;
    for (int i = 0; items && i < count; ++i) {
        const LRESULT units = SendMessageW(list, LB_GETTEXTLEN, i, 0);
        WCHAR* text = units >= 0 ? static_cast<WCHAR*>(malloc((units + 1) * sizeof(WCHAR))) : nullptr;
        if (!text) {
            selectionIndex.lost = true;
            return;
        }
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        items[i] = text;
        selectionIndex.count = i + 1;
    }
}

void holdListDrawing(HWND list, BOOL draw) {
    const LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
    SendMessageA(list, WM_SETREDRAW, draw, 0);
    if (!draw) return;
    // Redrawing turned on through the default window procedure shows a
    // hidden window; the list keeps the visibility it had.
    if (!(style & WS_VISIBLE)) ShowWindow(list, SW_HIDE);
    RedrawWindow(list, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
}

bool wideForm(const char* text, WCHAR* wide) {
    return platform::hasUtf8(text) && platform::widenText(text, wide, WIDE_TEXT_UNITS) >= 0;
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
    install::formatTexts(part, size, "%s%s%s", parts, 3);
}

void drawOwnText(HWND window, HDC dc, RECT* r, UINT format, char stop) {
    constexpr int OWN_TEXT_SIZE = 256;
    if (options->utf8Texts) {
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
    return options->unattended ? IDOK : platform::messageBox(owner, text, options->title, type);
}

// A constant, so that the image holds it with the read-only data; a
// temporary would be a writable copy.
constexpr engine::Hooks UI_HOOKS{askOverwrite,   reportProgress, askPasswordAfterProgress, listFindPrefix,
                                 listIsSelected, listDelete,     logCreated};

void installEngineHooks(HWND dialog) {
    engine::hooks = UI_HOOKS;
    // Nobody to ask in an unattended run: the engine then keeps an existing
    // file (only /o replaces, and without asking) and skips an encrypted
    // member whose password fails.
    // The questions the engine asks on standard input (a member made for
    // VMS, a full disk) get no answer either: an input left open by whoever
    // started the run would otherwise hold it for ever.
    if (options->unattended) {
        engine::hooks.askOverwrite = nullptr;
        engine::hooks.askPassword = nullptr;
        _close(0);
    }
    engine::selectionList = GetDlgItem(dialog, IDC_SELECT_LIST);
}

int runExtraction(HWND dialog, const char* archivePath) {
    mainDialog = dialog;
    char* dir = engine::destinationDir;
    // A command that comes while no member is selected (Extract is then
    // unavailable: autoExtract's, for an archive without members) extracts
    // nothing. Without the member choice every member is selected.
    if (SendDlgItemMessageA(dialog, IDC_SELECT_LIST, LB_GETSELCOUNT, 0, 0) == 0) return RUN_NOT_STARTED;
    // A text that fills the buffer may have been cut, and a cut path names
    // another folder: refused before anything is made.
    if (static_cast<size_t>(GetDlgItemTextA(dialog, IDC_DEST_EDIT, dir, engine::DESTINATION_DIR_SIZE)) >
            MAX_DESTINATION ||
        !prepareDestination(dir)) {
        titledBox(dialog, text::get(text::txtDestinationError), MB_ICONSTOP);
        return RUN_NOT_STARTED;
    }
    const int overwrite = checkedOverwriteChoice(dialog);

    char* displayName = static_cast<char*>(malloc(strlen(archivePath) + 1));
    if (!displayName) {
        titledBox(dialog, text::get(text::txtOutOfMemory), MB_ICONSTOP);
        return engine::ENGINE_NO_MEMORY;
    }
    strcpy(displayName, archivePath);
    setEngineOptions(overwrite, displayName);

    *engine::counterAt(engine::extractedByteCount) = 0;
    // Field by field: an initialiser list would keep a 268-byte copy in the image.
    ProgressState progress;
    progress.mode = MODE_PROGRESS;
    progress.nameUnpainted = false;
    progress.unpainted = false;
    progress.answer = ANSWER_NONE;
    // The first block is painted at once (unless the tick count has just
    // wrapped around: then within PAINT_INTERVAL_MS).
    progress.paintedAt = 0;
    progress.pumpedAt = 0;
    progress.name[0] = '\0';  // the name line starts empty
    progressDialog = reinterpret_cast<HWND>(openDialog("EXTRACTING", dialog, progressDialogProc,
                                                       reinterpret_cast<LPARAM>(&progress), DIALOG_MODELESS));
    if (!progressDialog) {
        // The hooks find their state through the window: no run without it.
        titledBox(dialog, text::get(text::txtOutOfMemory), MB_ICONSTOP);
        free(displayName);
        return engine::ENGINE_NO_MEMORY;
    }
    ShowWindow(progressDialog, options->showProgress ? SW_SHOW : SW_HIDE);
    engine::extractCancelled = 0;

    // A selection list nobody can see (the main dialog hidden, or the full
    // list or the pane shown instead) loses its items without drawing.
    HWND selection = static_cast<HWND>(engine::selectionList);
    const bool unseen = !IsWindowVisible(selection);
    if (unseen) holdListDrawing(selection, FALSE);
    int code = engine::engine_run();
    if (unseen) holdListDrawing(selection, TRUE);
    // The run ends showing the last state reported, drawn.
    if (progress.unpainted) {
        paintProgress(progress);
        pumpAllMessages();
    }
    DestroyWindow(progressDialog);
    progressDialog = nullptr;
    showResultMessage(dialog, code);
    free(displayName);
    return code;
}

}  // namespace ui
