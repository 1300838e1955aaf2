// The progress dialog: the bar and the name line while the engine runs, and
// the overwrite question in the same window. Its state is the context of
// the engine's hooks for the run.
#include "dialogs.h"

#include <commctrl.h>
#include <string.h>

#include "base/text.h"
#include "engine/engine.h"
#include "engine/hooks.h"
#include "install/pathtext.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace ui {

namespace {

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
// Output paths come from the engine's 260-byte name buffer; the name line
// shows them abbreviated, never longer.
constexpr size_t NAME_LINE_SIZE = 260;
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
    HWND dialog;  // the progress dialog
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

// A path as the name line shows it: backslashes, abbreviated.
void nameLineText(const char* path, char* line) {
    base::copyBounded(line, path, NAME_LINE_SIZE);
    base::toBackslashes(line);
    install::abbreviatePath(line);
}

// The caption of the overwrite question: the file's own name and the
// "already exists" suffix.
void showQuestionCaption(HWND dialog, const char* line) {
    char name[NAME_LINE_SIZE];
    base::baseNameOf(line, name, sizeof name);
    char part[NAME_PART_SIZE];
    const char* suffix = text::get(text::txtFileExistsCaptionSuffix);
    namePart(name, platform::hasUtf8(line), platform::hasUtf8(suffix), part, sizeof part);
    const char* const parts[] = {part, suffix};
    char caption[QUESTION_CAPTION_SIZE];
    base::formatTexts(caption, sizeof caption, "%s%s", parts, 2);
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
        sendText(dialog, WM_SETTEXT, 0, session.options->title);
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
    if (!session.options->showProgress) ShowWindow(dialog, SW_HIDE);
}

INT_PTR onProgressCommand(HWND dialog, ProgressState& state, WPARAM command) {
    const bool forAll = IsDlgButtonChecked(dialog, IDC_PROGRESS_ALL) == BST_CHECKED;
    switch (command) {
    case IDC_PROGRESS_CANCEL:
        // Escape comes as Cancel. The question's face has no Cancel: there
        // it is the No button (the file is kept), and the run goes on with
        // its Cancel as it was.
        if (state.mode != MODE_QUESTION) {
            state.answer = ANSWER_CANCEL;
            EnableWindow(GetDlgItem(dialog, IDC_PROGRESS_CANCEL), FALSE);
            setItemText(dialog, IDC_PROGRESS_STATUS, text::get(text::txtCancelling));
            break;
        }
        [[fallthrough]];
    case IDC_PROGRESS_NO: state.answer = ANSWER_NO + (forAll ? ANSWER_FOR_ALL : 0); break;
    case IDC_PROGRESS_YES: state.answer = ANSWER_YES + (forAll ? ANSWER_FOR_ALL : 0); break;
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
    SendMessageA(state.dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&state));
}

// Brings the bar and the name line to what the engine reported last.
void paintProgress(ProgressState& state) {
    // Through signed values, which the x87 loads in one instruction (no
    // count comes near 2^63).
    float total = static_cast<float>(static_cast<int64_t>(engine::totalUncompressedSize));
    float ratio = total > 0 ? static_cast<float>(static_cast<int64_t>(engine::extractedByteCount)) / total : 1.0f;
    // The bar clamps, but a float beyond the integer range must not be cast.
    if (ratio > 1.0f) ratio = 1.0f;
    auto position = static_cast<unsigned>(PROGRESS_STEPS * ratio);
    SendDlgItemMessageA(state.dialog, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0);
    // Rewritten only when it changes, so that the line does not flicker.
    if (state.nameUnpainted) {
        char line[NAME_LINE_SIZE];
        showNameLine(state.dialog, state, line);
    }
    state.unpainted = false;
    state.paintedAt = GetTickCount();
}

// Before the run stands still (a question, its end): the display shows all
// that was reported. Nothing is painted when no progress came since the
// last repaint, so a run without output leaves the bar at 0.
void paintReported(ProgressState& state) {
    if (state.unpainted) paintProgress(state);
}

}  // namespace

int reportProgress(void* context, const char* name) {
    ProgressState& state = *static_cast<ProgressState*>(context);
    if (strcmp(state.name, name) != 0) {
        base::copyBounded(state.name, name, sizeof state.name);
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
        pumpMessages(state.dialog);
    }
    return state.answer == ANSWER_CANCEL;
}

// The password question stands in front of the progress dialog.
void askPasswordAfterProgress(void* context, char* answer, const char* memberName) {
    ProgressState& state = *static_cast<ProgressState*>(context);
    paintReported(state);
    askPassword(state.dialog, answer, memberName);
}

int askOverwrite(void* context, const char* name) {
    if (answerForAll) return session.options->overwriteMode == startup::OVERWRITE_ALL;
    ProgressState& state = *static_cast<ProgressState*>(context);
    paintReported(state);
    base::copyBounded(state.name, name, sizeof state.name);
    state.answer = ANSWER_NONE;
    changeFace(state, MODE_QUESTION);
    // Nothing but a message can answer: sleep until one arrives.
    while (state.answer == ANSWER_NONE && IsWindow(state.dialog))
        if (!pumpOneMessage(state.dialog)) WaitMessage();
    int answer = state.answer;
    changeFace(state, MODE_PROGRESS);
    if (answer > FOR_ALL_THRESHOLD) {
        answerForAll = true;
        answer %= FOR_ALL_THRESHOLD;
        session.options->overwriteMode = answer != ANSWER_YES ? startup::OVERWRITE_SKIP : startup::OVERWRITE_ALL;
    }
    return answer == ANSWER_YES;
}

bool extractWithProgress(HWND owner, const engine::RunRequest& request, int& result) {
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
    progress.dialog = reinterpret_cast<HWND>(openDialog("EXTRACTING", owner, progressDialogProc,
                                                        reinterpret_cast<LPARAM>(&progress), DIALOG_MODELESS));
    // The hooks find their state through the context: no run without it.
    if (!progress.dialog) return false;
    ShowWindow(progress.dialog, session.options->showProgress ? SW_SHOW : SW_HIDE);
    engine::extractCancelled = 0;
    engine::hooks.context = &progress;

    result = engine::engine_run(request);
    // The members the run took leave the selection list now, in one pass.
    settleSelectionList(dialogState<MainDialogState>(owner)->selection);
    // The run ends showing the last state reported, drawn.
    if (progress.unpainted) {
        paintProgress(progress);
        pumpMessages(progress.dialog);
    }
    DestroyWindow(progress.dialog);
    return true;
}

}  // namespace ui
