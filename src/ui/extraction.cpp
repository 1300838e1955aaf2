// The extraction run: destination, engine options, the run under the
// progress dialog, and one message per engine result.
#include "dialogs.h"

#include <stdlib.h>
#include <string.h>

#include "base/text.h"
#include "engine/engine.h"
#include "engine/hooks.h"
#include "install/folder_maker.h"
#include "install/pathtext.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace ui {

namespace {

// Longest destination text that still leaves room for a trailing backslash.
constexpr size_t MAX_DESTINATION = engine::DESTINATION_DIR_SIZE - 2;
// A bare drive root such as "C:\".
constexpr size_t DRIVE_ROOT_LENGTH = 3;

// A result message: a text slot, a line break or two, txtExtractFailed;
// longer texts are cut.
constexpr size_t RESULT_TEXT_SIZE = 772;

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

// The destination made when missing, and ending with a backslash. False
// when it can neither be found nor made (or is a drive that does not
// exist). `dir` holds at most MAX_DESTINATION characters, so the
// backslash fits.
bool prepareDestination(char* dir) {
    install::makeFolderPath(dir);
    const bool found = install::pathExists(dir);
    base::appendBackslash(dir, engine::DESTINATION_DIR_SIZE);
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
    if (code == engine::ENGINE_WARNING && session.options->autoExtract) return;
    const char* message = failed;
    char joined[RESULT_TEXT_SIZE];
    for (const ResultMessage& m : RESULT_MESSAGES) {
        if (m.code != code) continue;
        const char* const parts[] = {text::get(static_cast<text::Slot>(m.first)),
                                     m.emptyLine ? "\r\n\r\n" : "\r\n", failed};
        base::formatTexts(joined, sizeof joined, "%s%s%s", parts, 3);
        message = joined;
    }
    titledBox(dialog, message, MB_ICONSTOP);
}

// The run's overwrite choice is handed to the engine as it stands.
static_assert(int(engine::OVERWRITE_ASK) == startup::OVERWRITE_ASK && int(engine::OVERWRITE_ALL) == startup::OVERWRITE_ALL &&
                  int(engine::OVERWRITE_SKIP) == startup::OVERWRITE_SKIP,
              "one set of overwrite values");

}  // namespace

int runExtraction(HWND dialog, const char* archivePath) {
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
    base::toForwardSlashes(dir);
    const engine::RunRequest request{dir, archivePath, checkedOverwriteChoice(dialog),
                                     session.options->selectMembers ? 0 : 1};
    int code = engine::ENGINE_NO_MEMORY;
    if (!extractWithProgress(dialog, request, code))
        titledBox(dialog, text::get(text::txtOutOfMemory), MB_ICONSTOP);
    else
        showResultMessage(dialog, code);
    return code;
}

}  // namespace ui
