// What the stub's dialogs share: the session the run flow handed them, the
// dialogs' states, the engine hooks, and the small window helpers every
// dialog uses. Windows-only.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "app/frontend.h"
#include "engine/engine.h"
#include "base/textslots.h"
#include "ui/list_index.h"

namespace ui {

// What the run flow handed the dialogs (the options, the archive's place):
// set by the front end's entry points before any dialog exists.
extern frontend::Session session;

// The main dialog's selection list as the engine's list hooks see it (their
// list handle points here): the list box and the index of its items.
struct SelectionList {
    HWND box;
    listindex::Index index;
};

// The main dialog's own state (see keepDialogState below).
struct MainDialogState {
    // Set while an extraction runs: nothing may start a second one, since
    // the engine is not re-entrant.
    bool runActive;
    // How the dialog ended, for the run flow (the run flow's record, all
    // zero, ENDED_CLOSED, until a run completes).
    frontend::Outcome* outcome;
    SelectionList selection;
};

// Hands every waiting message of the thread to its window, so that windows
// stay alive while long work runs under a command. With `keyDialog`, that
// dialog's keyboard handling (Tab, Enter, Escape, mnemonics) takes the
// keys first, whichever of its controls has the focus.
void pumpMessages(HWND keyDialog);
// The same without a dialog taking keys (the launch's wait).
void pumpAllMessages();
// One waiting message, as pumpMessages hands it on; false when the queue
// was empty.
bool pumpOneMessage(HWND keyDialog);

// A dialog's own state travels with its window: the dialog is created with
// a pointer to the state as its lParam, and WM_INITDIALOG keeps it in the
// window's DWLP_USER slot, where the dialog procedure finds it. The state
// outlives the window.
inline void keepDialogState(HWND dialog, LPARAM state) { SetWindowLongPtrA(dialog, DWLP_USER, state); }
template <typename State>
State* dialogState(HWND dialog) {
    return reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// A control of a dialog and the text slot it shows.
struct TextOf {
    uint16_t id;
    uint8_t slot;  // a text::Slot
};
static_assert(text::SLOT_COUNT <= 256, "a slot fits a byte");
// Puts each text of `texts` (`count` rows) into its control.
void setItemTexts(HWND dialog, const TextOf* texts, size_t count);
// Puts `text` into control `id` of `dialog` (through sendText).
void setItemText(HWND dialog, int id, const char* text);
template <size_t N>
void setItemTexts(HWND dialog, const TextOf (&texts)[N]) {
    setItemTexts(dialog, texts, N);
}

// How openDialog runs a dialog.
enum DialogKind : bool { DIALOG_MODELESS = false, DIALOG_MODAL = true };
// Opens the dialog of template `name`: modal, run to its end (the result
// is its EndDialog value), or modeless (the result is its window, null on
// failure). It is a Unicode window when the texts are a UTF-8 language's,
// so that its caption reads back (and is drawn) in UTF-16, else an ANSI
// one; its procedure sees no text in either case.
INT_PTR openDialog(const char* name, HWND owner, DLGPROC proc, LPARAM state, DialogKind kind);

// Places `window` at the centre of the desktop, keeping its size and Z order.
void centreWindow(HWND window);
void showItem(HWND dialog, int id, bool show);
// Sends a text to a window (WM_SETTEXT, or a list box's LB_ADDSTRING or
// LB_FINDSTRING): a text with UTF-8 parts (a member's name or path,
// platform/files.h, or a text of a UTF-8 language) in UTF-16, so that it
// shows whatever the code page; any other through the ANSI call, as it
// stands. The stub's dialogs and its link control are ANSI windows, which
// take a text sent through the wide call only in the ANSI code page: their
// own text is kept through the default window procedure instead.
constexpr int WIDE_TEXT_UNITS = 1024;  // the longest text sent: a listed name of 515 bytes, a caption
LRESULT sendText(HWND window, UINT message, WPARAM wParam, const char* text);
// The UTF-16 form of `text` in `wide` (WIDE_TEXT_UNITS): its units with the
// terminator when the text has UTF-8 parts and its form fits, 0 when the
// ANSI call should take it.
int wideForm(const char* text, WCHAR* wide);
// `name` as one part of a composed text, into `part` (`size` bytes): marked
// to be read as UTF-8 when `utf8` (it comes from a text with UTF-8 parts),
// as ANSI when the text around it is UTF-8 (`aroundUtf8`: a UTF-8
// language's), and what follows it marked as that text is.
constexpr size_t NAME_PART_SIZE = 264;  // a 260-byte name and its two marks
void namePart(const char* name, bool utf8, bool aroundUtf8, char* part, size_t size);
// Draws the window's own text, cut at the first `stop` ('\0': whole), as
// DrawText does: read and drawn in UTF-16 when the texts are a UTF-8
// language's (the text was kept in UTF-16), else through the ANSI calls.
void drawOwnText(HWND window, HDC dc, RECT* r, UINT format, char stop);
// A message box owned by `owner` with the archive's title as caption. An
// unattended run shows none and takes IDOK for the answer.
int titledBox(HWND owner, const char* text, UINT type);

// Main dialog (maindialog.cpp).
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Extraction run (extraction.cpp). Returns the engine's result code
// (ENGINE_NO_MEMORY when the run could not be set up), or RUN_NOT_STARTED
// when nothing was extracted and the main dialog can be used as before (no
// member selected; a destination that cannot be used, after its message);
// shows the one message the result calls for.
constexpr int RUN_NOT_STARTED = -1;
int runExtraction(HWND dialog, const char* archivePath);

// Progress dialog (progress.cpp). Runs the engine under the modeless
// progress dialog, owned by `owner`, whose state is the engine hooks'
// context for the run; `result` gets the engine's result code. False when
// the dialog could not be made: nothing ran.
bool extractWithProgress(HWND owner, const engine::RunRequest& request, int& result);
// The engine's questions and reports; `context` is the run's progress state.
int reportProgress(void* context, const char* outputPath);
int askOverwrite(void* context, const char* outputPath);
void askPasswordAfterProgress(void* context, char* answer, const char* memberName);

// The engine's hooks (hooks.cpp): points them at this user interface, and
// the engine's selection list at the main dialog's `selection`.
void installEngineHooks(SelectionList& selection);

// The selection list (selection.cpp), the engine's list hooks: `list` is a
// SelectionList.
int listFindPrefix(void* list, const char* prefix);
int listIsSelected(void* list, int index);
void listDelete(void* list, int index);
// A listed name in the form the member lists hold it (UTF-16) and the list
// box's sort key for it, in one allocation. False without memory.
bool keepListedName(listindex::Listed& listed, const char* name);
// Fills both member lists with `names` (keepListedName's) in the order the
// list box sorts to, selects every item of the selection list and indexes
// it: `names` and their texts belong to the index afterwards. False without
// memory.
bool fillMemberLists(HWND full, SelectionList& selection, listindex::Listed* names, int count);
// After a run: deletes the items the run marked done from the selection
// list, in one pass.
void settleSelectionList(SelectionList& selection);
// Turns a member list's drawing off (`draw` FALSE) while many items come or
// go, and on again, repainted. Each change to a drawn list box updates its
// scroll bar at once, which costs more than the member it stands for (under
// wine, about a quarter of a millisecond).
void holdListDrawing(HWND list, BOOL draw);

// Password question (password.cpp), in front of `owner`.
void askPassword(HWND owner, char* answer, const char* memberName);

// Hyperlink control (link.cpp).
ATOM registerLinkWindowClass(HINSTANCE instance);
void unregisterLinkWindowClass(HINSTANCE instance);

// Background window (background.cpp): the class "SetupSFX", and a window
// of it with the title, shown maximised; none when it cannot be made.
ATOM registerBackgroundWindowClass(HINSTANCE instance);
HWND createBackgroundWindow(HINSTANCE instance, const char* title);

// Install actions reached from the main dialog (actions.cpp: the dialog's
// side of install/launch.h and install/cleanup.h).
// Starts the post-extraction command with the main dialog's windows hidden;
// with deleteAfterRun, and in an unattended run, waits for its end. Records
// what the launch came to in `outcome` (ENDED_LAUNCHED).
void launchRunCommand(HWND dialog, const char* command, frontend::Outcome& outcome);
// Lets the user pick the destination; returns 1 when the edit changed.
int browseForDestination(HWND dialog);

}  // namespace ui
