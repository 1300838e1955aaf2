// The options record: the archive author's choices from the settings block,
// overridden by the command line, read by the dialogs and the launch.
#pragma once

#include <stdint.h>

namespace startup {

enum OverwriteMode : uint8_t {
    OVERWRITE_ASK = 0,
    OVERWRITE_ALL = 8,
    OVERWRITE_SKIP = 16,
};

constexpr int TITLE_SIZE = 256;
constexpr int DESTINATION_SIZE = 264;  // the block and /d store at most 255 characters

// Flags hold 0 for off and any other value for on; readers test for zero.
struct SfxOptions {
    char* startMessage;  // heap strings, never null once the run flow made them
    char* aboutText;
    char* paneText;
    char title[TITLE_SIZE];
    char* runCommand;  // program, then optionally '|' and its parameters
    char destination[DESTINATION_SIZE];
    uint8_t hasStartMessage;
    uint16_t startMessageType;  // message-box type flags
    uint8_t hasAboutText;
    uint8_t showAboutExtra;
    uint8_t hasPaneText;
    uint8_t hasRunCommand;
    uint8_t showRunCheckBox;
    uint8_t showOverwriteChoice;
    uint8_t selectMembers;
    uint8_t overwriteMode;  // an OverwriteMode value
    uint8_t autoExtract;
    uint8_t showDoneMessage;
    uint8_t paneInsteadOfList;
    uint8_t hideArchiverButton;
    uint8_t showZipComment;
    uint8_t deleteAfterRun;
    uint8_t showProgress;
    uint8_t showBackground;
};

// The process's one options record (created by the run flow).
extern SfxOptions* options;

// The stub's own full path; the engine opens it as the archive.
constexpr int ARCHIVE_PATH_SIZE = 256;
extern char* archivePath;
// File offset of the first byte of the ZIP data.
extern uint32_t archiveOffset;

// Option bytes A and B of the settings block, as bit masks.
enum OptionA : uint8_t {
    A_SHOW_RUN_CHECKBOX = 0x01,
    A_SELECT_MEMBERS = 0x02,
    A_SHOW_OVERWRITE_CHOICE = 0x04,
    A_OVERWRITE_ALL = 0x08,
    A_OVERWRITE_SKIP = 0x10,
    A_DELETE_AFTER_RUN = 0x20,
    A_AUTO_EXTRACT = 0x40,
    A_NO_DONE_MESSAGE = 0x80,
};
enum OptionB : uint8_t {
    B_PANE_INSTEAD_OF_LIST = 0x01,
    B_HIDE_ARCHIVER_BUTTON = 0x02,
    B_SHOW_ZIP_COMMENT = 0x04,
    B_NO_ABOUT_EXTRA = 0x08,
    B_NO_PROGRESS = 0x10,
    B_SHOW_BACKGROUND = 0x20,
};

// Writes the flags that the two option bytes decide.
void applyOptionBytes(SfxOptions& o, uint8_t a, uint8_t b);

// A text field of a settings block: where its bytes are and how many.
struct SettingsField {
    const unsigned char* data;
    uint32_t length;
};

// The variable part of a settings block, located but not copied.
struct SettingsLayout {
    SettingsField title, destination, runCommand, startMessage, aboutText, paneText;
    uint16_t startMessageType;
};

// Locates the fields behind the 12-byte header of the block at `block`,
// whose length field says `length`. False when a field runs past `length`.
bool locateSettingsFields(const unsigned char* block, uint32_t length, SettingsLayout& out);

// Reads the settings block at text::settingsOffset into *options. Returns 1,
// or 0 after showing its failure message.
int readSettingsBlock();

}  // namespace startup
