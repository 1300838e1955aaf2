// The main dialog: destination, member lists or text pane, overwrite
// choice, the run check box, and the commands that extract, inform or hand
// the archive to an archiver.
#include "dialogs.h"

#include <richedit.h>
#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "engine/hooks.h"
#include "install/archiver.h"
#include "install/cleanup.h"
#include "install/createdlog.h"
#include "install/pathtext.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/shell.h"
#include "resources/resource_ids.h"
#include "zip/format.h"

namespace ui {

namespace {

constexpr size_t WORK_BUFFER_SIZE = 512;
constexpr size_t ARCHIVER_NAME_SIZE = 20;
constexpr size_t ARCHIVER_FORMAT_EXTRA = 25;
constexpr size_t ARCHIVER_PATH_SIZE = 256;
// Placeholders of the launch that the check box text leaves out, longest
// first so that "{P}\" goes before "{P}".
constexpr const char* RUN_PLACEHOLDERS[] = {"><\\", "><", "{P}\\", "{P}"};
// Blank pixels kept between the content area and the next control below it.
constexpr int CONTENT_GAP = 3;

// The fixed captions of the main dialog's controls.
constexpr TextOf MAIN_TEXTS[] = {
    {IDC_EXTRACT, text::txtExtractButton},       {IDC_CLOSE, text::txtCancelButton},
    {IDC_HELP_BUTTON, text::txtHelpButton},             {IDC_ABOUT, text::txtAboutButton},
    {IDC_DEST_LABEL, text::txtDestinationLabel}, {IDC_LIST_LABEL, text::txtFileListLabel},
    {IDC_OVERWRITE_GROUP, text::txtOverwriteGroup}, {IDC_OVERWRITE_ASK, text::txtOverwriteAsk},
    {IDC_OVERWRITE_SKIP, text::txtOverwriteSkip}, {IDC_OVERWRITE_ALL, text::txtOverwriteAll},
};
constexpr unsigned short OVERWRITE_CONTROLS[] = {IDC_OVERWRITE_GROUP, IDC_OVERWRITE_ASK, IDC_OVERWRITE_ALL,
                                      IDC_OVERWRITE_SKIP};
// Controls that stay disabled in the failed state.
constexpr unsigned short FAILED_DISABLED[] = {IDC_EXTRACT, IDC_DEST_EDIT, IDC_OVERWRITE_GROUP,
                                   IDC_OVERWRITE_ASK, IDC_OVERWRITE_SKIP, IDC_OVERWRITE_ALL,
                                   IDC_BROWSE, IDC_DEST_LABEL, IDC_RUN_CHECK};

RECT itemRect(HWND dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void placeItem(HWND dialog, int id, const RECT& r) {
    // As MoveWindow does it, through the call the centring uses as well.
    SetWindowPos(GetDlgItem(dialog, id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void setMainDialogTexts(HWND dialog, char* work) {
    sendText(dialog, WM_SETTEXT, 0, session.options->title);
    setItemTexts(dialog, MAIN_TEXTS);

    // The link leads where the archive's author says: its text is what it
    // shows, '#' and the address (zsfx build --link). Without an address
    // there is no link. Through the ANSI call: the link keeps a text with
    // UTF-8 parts itself.
    const char* link = text::get(text::txtLinkText);
    if (strchr(link, '#'))
        SetDlgItemTextA(dialog, IDC_LINK, link);
    else
        showItem(dialog, IDC_LINK, false);

    char name[ARCHIVER_NAME_SIZE];
    install::detectArchiver(work, ARCHIVER_PATH_SIZE, name, sizeof name);
    const char* format = text::get(text::txtArchiverButtonFormat);
    size_t captionSize = strlen(format) + ARCHIVER_FORMAT_EXTRA;
    if (char* caption = static_cast<char*>(malloc(captionSize))) {
        base::formatWithText(caption, captionSize, format, name);
        setItemText(dialog, IDC_ARCHIVER, caption);
        free(caption);
    }
}

// "<prefix> <verb> <command>" without the command's parameters and without
// the launch placeholders.
void runCheckText(char* work) {
    const char* verb = base::findTextNoCase(session.options->runCommand, ".INF")
                           ? text::get(text::txtInstallVerb)
                           : text::get(text::txtRunVerb);
    // The command is ANSI (a /# parameter may hold more than ASCII): behind
    // a UTF-8 verb it is marked as such.
    const char ansiMark[] = {platform::TEXT_ANSI, '\0'};
    const char* const parts[] = {text::get(text::txtRunCheckPrefix), verb,
                                 platform::hasUtf8(verb) ? ansiMark : "", session.options->runCommand};
    base::formatTexts(work, WORK_BUFFER_SIZE, "%s %s %s%s", parts, 4);
    if (char* bar = strchr(work, '|')) *bar = '\0';
    for (const char* token : RUN_PLACEHOLDERS)
        base::replaceAllNoCase(work, token, "", WORK_BUFFER_SIZE, false);
}

void showContentArea(HWND dialog) {
    if (session.options->paneInsteadOfList) {
        showItem(dialog, IDC_FULL_LIST, false);
        showItem(dialog, IDC_SELECT_LIST, false);
        showItem(dialog, IDC_LIST_LABEL, false);
        showItem(dialog, IDC_PANE, true);
        SendDlgItemMessageA(dialog, IDC_PANE, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
        const char* pane = session.options->hasPaneText       ? session.options->paneText
                           : session.options->startMessage[0] ? session.options->startMessage
                                                      : text::get(text::txtBanner);
        // The rich-edit control of RICHED32 is an ANSI window: a UTF-8 text
        // (one language text, all UTF-8 behind its one mark) goes in with
        // its code page named.
        if (pane[0] == platform::TEXT_UTF8) {
            SETTEXTEX utf8 = {ST_DEFAULT, CP_UTF8};
            SendDlgItemMessageA(dialog, IDC_PANE, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&utf8),
                                reinterpret_cast<LPARAM>(pane + 1));
        } else {
            SetDlgItemTextA(dialog, IDC_PANE, pane);
        }
        return;
    }
    showItem(dialog, IDC_SELECT_LIST, session.options->selectMembers != 0);
    showItem(dialog, IDC_FULL_LIST, session.options->selectMembers == 0);
}

void tickOverwriteChoice(HWND dialog) {
    int id = session.options->overwriteMode == startup::OVERWRITE_ALL    ? IDC_OVERWRITE_ALL
             : session.options->overwriteMode == startup::OVERWRITE_SKIP ? IDC_OVERWRITE_SKIP
                                                                 : IDC_OVERWRITE_ASK;
    CheckDlgButton(dialog, id, BST_CHECKED);
}

// Lets the overwrite group take the hidden check box's place and the
// content area grow into whatever the hidden controls left free.
void adjustLayout(HWND dialog) {
    const bool check = session.options->showRunCheckBox != 0;
    const bool overwrite = session.options->showOverwriteChoice != 0;
    if (check && overwrite) return;
    if (!check && overwrite) {
        int d = itemRect(dialog, IDC_RUN_CHECK).bottom - itemRect(dialog, IDC_OVERWRITE_GROUP).bottom;
        for (int id : OVERWRITE_CONTROLS) {
            RECT r = itemRect(dialog, id);
            r.top += d;
            r.bottom += d;
            placeItem(dialog, id, r);
        }
    }
    int limit = overwrite ? itemRect(dialog, IDC_OVERWRITE_GROUP).top
                : check   ? itemRect(dialog, IDC_RUN_CHECK).top
                          : itemRect(dialog, IDC_RUN_CHECK).bottom;
    int content = session.options->paneInsteadOfList ? IDC_PANE : IDC_FULL_LIST;
    RECT r = itemRect(dialog, content);
    r.bottom = limit - CONTENT_GAP;
    placeItem(dialog, content, r);
    if (!session.options->paneInsteadOfList) placeItem(dialog, IDC_SELECT_LIST, r);
}

// Step 1 of the initialisation; false when the dialog must end at once.
bool initMainDialog(HWND dialog) {
    char* work = static_cast<char*>(malloc(WORK_BUFFER_SIZE));
    if (!work) return false;
    centreWindow(dialog);

    HMENU menu = GetSystemMenu(dialog, FALSE);
    base::formatWithText(work, WORK_BUFFER_SIZE, "%s...", text::get(text::txtAboutButton));
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    WCHAR wide[WIDE_TEXT_UNITS];
    if (wideForm(work, wide))
        AppendMenuW(menu, MF_STRING, ID_ABOUT_MENU, wide);
    else
        AppendMenuA(menu, MF_STRING, ID_ABOUT_MENU, work);

    setMainDialogTexts(dialog, work);
    if (session.options->hasRunCommand) {
        EnableWindow(GetDlgItem(dialog, IDC_RUN_CHECK), session.options->showRunCheckBox != 0);
        runCheckText(work);
        setItemText(dialog, IDC_RUN_CHECK, work);
        CheckDlgButton(dialog, IDC_RUN_CHECK, BST_CHECKED);
    }
    SetDlgItemTextA(dialog, IDC_DEST_EDIT, session.options->destination);
    showContentArea(dialog);
    tickOverwriteChoice(dialog);
    if (!session.options->showRunCheckBox) showItem(dialog, IDC_RUN_CHECK, false);
    if (!session.options->showOverwriteChoice)
        for (int id : OVERWRITE_CONTROLS) showItem(dialog, id, false);
    showItem(dialog, IDC_ARCHIVER,
             install::detectArchiver(work, WORK_BUFFER_SIZE, nullptr, 0) && !session.options->hideArchiverButton);
    adjustLayout(dialog);
    free(work);
    return true;
}

// Member listing: names longer than this are listed cut (the engine's prefix
// search in the selection list still finds them).
constexpr int LISTED_NAME_LIMIT = 515;
// The first room for listed names; it doubles as they come.
constexpr int FIRST_LIST_ROOM = 64;

struct MemberLists {
    HWND dialog;
    uint64_t total;            // the listed members' sizes, for the progress
    listindex::Listed* names;  // in directory order, until the lists take them
    int count;
    int room;
    bool outOfMemory;
};

// The archive comment in an information box.
void showZipComment(HWND dialog, const char* comment) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    titledBox(owner ? owner : dialog, comment, MB_ICONINFORMATION);
}

// After the end record: an archive spread over several disks is not listed.
int listArchive(void* context, const zip::EndRecord& end, char* comment) {
    if (end.disk != end.central_disk) return 0;
    if (comment) showZipComment(static_cast<MemberLists*>(context)->dialog, comment);
    return 1;
}

// One name from the central directory, decoded by the engine exactly as its
// member loop decodes it, kept for the lists in the form they hold it.
int listOneMember(void* context, const zip::CentralHeader&, const engine::EntrySizes* sizes, char* name) {
    MemberLists& lists = *static_cast<MemberLists*>(context);
    // A member the run will refuse as damaged adds nothing.
    if (sizes) lists.total += sizes->uncompressed_size;
    if (lists.count == lists.room) {
        const int room = lists.room ? 2 * lists.room : FIRST_LIST_ROOM;
        if (void* grown = realloc(lists.names, static_cast<size_t>(room) * sizeof *lists.names)) {
            lists.names = static_cast<listindex::Listed*>(grown);
            lists.room = room;
        }
    }
    if (lists.count == lists.room || !keepListedName(lists.names[lists.count], name)) {
        lists.outOfMemory = true;
        return 0;
    }
    ++lists.count;
    return 1;
}

int loadMemberLists(HWND dialog, const char* archivePath, HWND full, SelectionList& selection) {
    MemberLists lists = {dialog, 0, nullptr, 0, 0, false};
    const engine::DirectoryListing listing = {&lists, LISTED_NAME_LIMIT, session.options->showZipComment,
                                              listArchive, listOneMember};
    int r = engine::list_directory(archivePath, session.archiveOffset, listing);
    // Filled before the dialog is first shown: nothing to see meanwhile.
    holdListDrawing(full, FALSE);
    holdListDrawing(selection.box, FALSE);
    if (!fillMemberLists(full, selection, lists.names, lists.count)) lists.outOfMemory = true;
    holdListDrawing(full, TRUE);
    holdListDrawing(selection.box, TRUE);
    // Kept in the list's record while it grows: the shared total is written
    // once (engine::counterAt).
    *engine::counterAt(engine::totalUncompressedSize) = lists.total;
    if (lists.outOfMemory) r = engine::ENGINE_NO_MEMORY;
    if (r == engine::ENGINE_NO_MEMORY) titledBox(dialog, text::get(text::txtOutOfMemory), MB_ICONSTOP);
    return r == engine::ENGINE_OK;
}

BOOL CALLBACK enableChild(HWND child, LPARAM enable) {
    EnableWindow(child, enable == 1);
    return TRUE;
}

// Enables (1) or disables (0) every control of the dialog.
void enableChildren(HWND dialog, LPARAM enable) { EnumChildWindows(dialog, enableChild, enable); }

// Extract is available while there is something to extract (a member
// selected: without the member choice every member is) and the destination
// can be edited: not during a run, nor in the failed state.
void updateExtract(HWND dialog) {
    // The number of members selected (the list takes several, so never
    // LB_ERR): Extract is enabled when it is not 0.
    const LRESULT selected = IsWindowEnabled(GetDlgItem(dialog, IDC_DEST_EDIT))
                                 ? SendDlgItemMessageA(dialog, IDC_SELECT_LIST, LB_GETSELCOUNT, 0, 0)
                                 : 0;
    EnableWindow(GetDlgItem(dialog, IDC_EXTRACT), static_cast<BOOL>(selected));
}

INT_PTR onInitDialog(HWND dialog, LPARAM state) {
    keepDialogState(dialog, state);
    SelectionList& selectionList = dialogState<MainDialogState>(dialog)->selection;
    selectionList.box = GetDlgItem(dialog, IDC_SELECT_LIST);
    installEngineHooks(selectionList);
    if (!initMainDialog(dialog)) {
        EndDialog(dialog, 0);
        return 0;
    }
    if (!loadMemberLists(dialog, session.archivePath, GetDlgItem(dialog, IDC_FULL_LIST), selectionList)) {
        titledBox(dialog, text::get(text::txtCannotOpenArchive), MB_ICONSTOP);
        EndDialog(dialog, 0);
        return 0;
    }
    updateExtract(dialog);
    install::createdFileLog = install::logOpen();
    install::writtenFileLog = install::logOpen();
    if (session.options->hasStartMessage) {
        const startup::SfxOptions& o = *session.options;
        int answer =
            platform::messageBox(GetWindow(dialog, GW_OWNER), o.startMessage, o.title, o.startMessageType);
        if (answer == IDNO || answer == IDCANCEL) {
            EndDialog(dialog, 0);
            return 0;
        }
    }
    if (session.options->autoExtract) {
        SendMessageA(dialog, WM_COMMAND, IDC_EXTRACT, 0);
        ShowWindow(dialog, SW_HIDE);
    }
    return 1;
}

// What follows a successful run: the completion message, the command, and
// with deleteAfterRun the removal of what was extracted. `outcome` gets
// what the command came to.
void afterSuccess(HWND dialog, frontend::Outcome& outcome) {
    if (session.options->showDoneMessage)
        titledBox(dialog, text::get(text::txtExtractDone), MB_ICONINFORMATION);
    if (session.options->hasRunCommand &&
        (!session.options->showRunCheckBox || IsDlgButtonChecked(dialog, IDC_RUN_CHECK) == BST_CHECKED)) {
        launchRunCommand(dialog, session.options->runCommand, outcome);
        if (session.options->deleteAfterRun)
            install::removeExtractedFiles(install::writtenFileLog, install::createdFileLog);
    }
}

// After a failed run: only Close, About, Help, the archiver button and the
// link act, and the selection list shows what was not extracted.
void enterFailedState(HWND dialog) {
    enableChildren(dialog, 1);
    showItem(dialog, IDC_SELECT_LIST, true);
    showItem(dialog, IDC_LIST_LABEL, true);
    showItem(dialog, IDC_FULL_LIST, false);
    showItem(dialog, IDC_PANE, false);
    for (int id : FAILED_DISABLED) EnableWindow(GetDlgItem(dialog, id), FALSE);
    SetFocus(GetDlgItem(dialog, IDC_CLOSE));
}

void onExtract(HWND dialog) {
    enableChildren(dialog, 0);
    MainDialogState& state = *dialogState<MainDialogState>(dialog);
    state.runActive = true;
    int result = runExtraction(dialog, session.archivePath);
    state.runActive = false;
    if (result == engine::ENGINE_OK) {
        state.outcome->ending = frontend::ENDED_COMPLETED;
        if (!engine::extractCancelled) afterSuccess(dialog, *state.outcome);
        EndDialog(dialog, 1);
    } else if (engine::extractCancelled) {
        ShowWindow(dialog, SW_HIDE);
        install::removeExtractedFiles(install::writtenFileLog, install::createdFileLog);
        EndDialog(dialog, 0);
    } else if (session.options->unattended) {
        // Nobody could act in the failed state: the exit code tells it.
        state.outcome->ending = frontend::ENDED_RUN_FAILED;
        state.outcome->detail = result;
        EndDialog(dialog, 0);
    } else if (result == RUN_NOT_STARTED) {
        // Nothing was extracted: the dialog is as it was (the run check box,
        // disabled only where it is hidden, aside), so that the destination
        // can be corrected.
        enableChildren(dialog, 1);
        updateExtract(dialog);
        SetFocus(GetDlgItem(dialog, IDC_DEST_EDIT));
    } else {
        enterFailedState(dialog);
    }
}

void showAbout(HWND dialog) {
    const char* banner = text::get(text::txtBanner);
    const char* extra = text::get(text::txtAboutExtra);
    size_t size = strlen(session.options->aboutText) + strlen(banner) + strlen(extra) + 10;
    char* about = static_cast<char*>(malloc(size));
    if (about) {
        const char* const parts[] = {session.options->hasAboutText ? session.options->aboutText : "",
                                     session.options->hasAboutText ? "\r\n\r\n" : "", banner,
                                     session.options->showAboutExtra ? "\r\n\r\n" : "",
                                     session.options->showAboutExtra ? extra : ""};
        base::formatTexts(about, size, "%s%s%s%s%s", parts, 5);
    }
    platform::messageBox(dialog, about ? about : banner, text::get(text::txtAboutCaption), MB_ICONINFORMATION);
    free(about);
}

void openInArchiver(HWND dialog) {
    constexpr size_t PARAMETER_OFFSET = 256;
    char* buffer = static_cast<char*>(calloc(1, 2 * PARAMETER_OFFSET + 2));
    if (!buffer) return;
    char* parameters = buffer + PARAMETER_OFFSET;
    base::formatWithText(parameters, PARAMETER_OFFSET + 2, "\"%s\"", session.archivePath);
    if (install::detectArchiver(buffer, PARAMETER_OFFSET, nullptr, 0)) {
        const platform::ShellStart open = {dialog, "open", buffer, parameters, ".",
                                           platform::SHOW_DEFAULT, false};
        if (platform::startFile(open, nullptr, nullptr, 0)) {
            dialogState<MainDialogState>(dialog)->outcome->ending = frontend::ENDED_COMPLETED;
            EndDialog(dialog, 1);
        } else
            titledBox(dialog, text::get(text::txtArchiverStartFailed), MB_ICONSTOP);
    }
    free(buffer);
}

void onCommand(HWND dialog, WPARAM command) {
    // While the engine runs, only the informative commands act: the close
    // box or a second Extract would end or re-enter the run under the engine.
    if (dialogState<MainDialogState>(dialog)->runActive && command != IDC_ABOUT &&
        command != IDC_HELP_BUTTON)
        return;
    switch (command) {
    case IDC_EXTRACT: onExtract(dialog); break;
    case IDC_CLOSE: EndDialog(dialog, 0); break;
    case IDC_HELP_BUTTON:
        platform::messageBox(dialog, text::get(text::txtHelpText), text::get(text::txtHelpCaption),
                             MB_ICONINFORMATION);
        break;
    case IDC_ARCHIVER: openInArchiver(dialog); break;
    case IDC_ABOUT: showAbout(dialog); break;
    case IDC_BROWSE: browseForDestination(dialog); break;
    case MAKEWPARAM(IDC_SELECT_LIST, LBN_SELCHANGE): updateExtract(dialog); break;
    default: break;
    }
}

}  // namespace

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return onInitDialog(dialog, lParam);
    case WM_COMMAND: onCommand(dialog, wParam); return 0;
    case WM_SYSCOMMAND:
        if (wParam == ID_ABOUT_MENU) SendMessageA(dialog, WM_COMMAND, IDC_ABOUT, 0);
        return 0;
    default: return 0;
    }
}

}  // namespace ui
