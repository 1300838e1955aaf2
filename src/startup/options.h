// The options record: the archive author's choices from the settings block,
// overridden by the command line, read by the dialogs and the launch.
#pragma once

#include <stddef.h>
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
    // /u: nobody watches the run; no window appears, every question gets its
    // safe answer, and the exit code tells how the run went.
    uint8_t unattended;
    // The language's texts are UTF-8: each one that holds more than ASCII
    // starts with platform::TEXT_UTF8 (text block and settings texts alike),
    // and the windows that paint their own text read it back in UTF-16.
    uint8_t utf8Texts;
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
    B_UTF8_TEXTS = 0x40,  // set by the builder for a UTF-8 language file, no option of its own
};

// Which byte of the settings block holds an option bit.
enum OptionByte : uint8_t { OPTION_BYTE_A = 0, OPTION_BYTE_B = 1 };

// One on/off choice of the option bytes and the flag it decides. The stub's
// reader applies this table and the builder sets bits through it, so a
// choice's place in the block is written down once.
// The flag is named by its offset in SfxOptions: a member pointer would
// cost the stub eight bytes a row on x86_64.
struct OptionBit {
    OptionByte byte;
    uint8_t mask;
    uint16_t flag;     // offsetof(SfxOptions, the flag)
    bool onWhenClear;  // the bit switches a choice off that is on by default
};
#define ZSFX_FLAG(name) static_cast<uint16_t>(offsetof(SfxOptions, name))
// Every mask of both bytes except the two overwrite bits, which together make
// overwriteMode rather than a flag of their own.
constexpr OptionBit OPTION_BITS[] = {
    {OPTION_BYTE_A, A_SHOW_RUN_CHECKBOX, ZSFX_FLAG(showRunCheckBox), false},
    {OPTION_BYTE_A, A_SELECT_MEMBERS, ZSFX_FLAG(selectMembers), false},
    {OPTION_BYTE_A, A_SHOW_OVERWRITE_CHOICE, ZSFX_FLAG(showOverwriteChoice), false},
    {OPTION_BYTE_A, A_DELETE_AFTER_RUN, ZSFX_FLAG(deleteAfterRun), false},
    {OPTION_BYTE_A, A_AUTO_EXTRACT, ZSFX_FLAG(autoExtract), false},
    {OPTION_BYTE_A, A_NO_DONE_MESSAGE, ZSFX_FLAG(showDoneMessage), true},
    {OPTION_BYTE_B, B_PANE_INSTEAD_OF_LIST, ZSFX_FLAG(paneInsteadOfList), false},
    {OPTION_BYTE_B, B_HIDE_ARCHIVER_BUTTON, ZSFX_FLAG(hideArchiverButton), false},
    {OPTION_BYTE_B, B_SHOW_ZIP_COMMENT, ZSFX_FLAG(showZipComment), false},
    {OPTION_BYTE_B, B_NO_ABOUT_EXTRA, ZSFX_FLAG(showAboutExtra), true},
    {OPTION_BYTE_B, B_NO_PROGRESS, ZSFX_FLAG(showProgress), true},
    {OPTION_BYTE_B, B_SHOW_BACKGROUND, ZSFX_FLAG(showBackground), false},
    {OPTION_BYTE_B, B_UTF8_TEXTS, ZSFX_FLAG(utf8Texts), false},
};
// Byte A's eight bits less the two overwrite bits, and byte B's seven.
static_assert(sizeof OPTION_BITS / sizeof OPTION_BITS[0] == 8 - 2 + 7, "one row per choice");

#undef ZSFX_FLAG

// The row that decides the flag at offset `flag` (null when none does).
constexpr const OptionBit* optionBitOf(size_t flag) {
    for (const OptionBit& bit : OPTION_BITS)
        if (bit.flag == flag) return &bit;
    return nullptr;
}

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
