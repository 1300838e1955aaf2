// Destination tokens. The caller's buffer is searched without regard to
// letter case and rewritten in place, so text outside a token keeps its case.
#include "install/destination.h"

#include <string.h>

#include "install/folder_maker.h"
#include "base/text.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system_folders.h"

namespace install {

namespace {

enum TokenAction : unsigned char {
    ACTION_PROGRAM_FILES,  // the registry's program-files folder, plus a tail
    ACTION_FOLDER,         // a system folder replaces the token
    ACTION_UNIQUE_FOLDER,  // a folder made under a fresh name in the temporary folder
};

// The longest form, "%TEMP-UNIQUE%", and its zero.
constexpr size_t FORM_SIZE = 14;
struct TokenRow {
    // Kept in the row (no pointer to a text elsewhere): each row takes 16
    // bytes, which a pointer's row takes with padding on x86_64 alone.
    char form[FORM_SIZE];
    TokenAction action;
    unsigned char folder;  // a platform::SystemFolder, for ACTION_FOLDER only
};

// The forms found anywhere in the text, in the order tried; the first that
// matches decides. "%TEMP%" cannot match inside "%TEMP-UNIQUE%", nor "%WIN%"
// inside "%WINSYS%". The whole text "." (the current folder) comes between
// "%TEMP-UNIQUE%" and "%WIN%" in that order; since it holds none of the
// forms it is tested first. A registry reference (a text beginning with
// "HK") comes after all of them.
constexpr TokenRow TOKEN_ROWS[] = {
    {"%PROG%", ACTION_PROGRAM_FILES, platform::FOLDER_TEMP},
    {"%TEMP%", ACTION_FOLDER, platform::FOLDER_TEMP},
    {"><", ACTION_FOLDER, platform::FOLDER_TEMP},
    {"%TEMP-UNIQUE%", ACTION_UNIQUE_FOLDER, platform::FOLDER_TEMP},
    {"%WIN%", ACTION_FOLDER, platform::FOLDER_WINDOWS},
    {"%FONTS%", ACTION_FOLDER, platform::FOLDER_FONTS},
    {"%DESKTOP%", ACTION_FOLDER, platform::FOLDER_DESKTOP},
    {"%DOCS%", ACTION_FOLDER, platform::FOLDER_DOCUMENTS},
    {"%WINSYS%", ACTION_FOLDER, platform::FOLDER_SYSTEM},
};
static_assert(sizeof TOKEN_ROWS / sizeof TOKEN_ROWS[0] == 9, "nine folder forms");
constexpr char CURRENT_FOLDER_FORM[] = ".";
constexpr char REFERENCE_START[] = "HK";

struct HiveName {
    const char* name;
    platform::RegistryRoot root;
};
// The names of a reference's first part; any other text names the users' hive.
constexpr HiveName HIVE_NAMES[] = {
    {"HKCU", platform::ROOT_CURRENT_USER},
    {"HKEY_CURRENT_USER", platform::ROOT_CURRENT_USER},
    {"HKLM", platform::ROOT_LOCAL_MACHINE},
    {"HKEY_LOCAL_MACHINE", platform::ROOT_LOCAL_MACHINE},
};

// Where "%PROG%" is read; its tail is the text after the first backslash (or
// '/') behind the token.
constexpr char PROGRAM_FILES_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char PROGRAM_FILES_VALUE[] = "ProgramFilesDir";

constexpr char PROGRAM_SUFFIX[] = ".exe";
constexpr size_t PROGRAM_SUFFIX_LENGTH = sizeof PROGRAM_SUFFIX - 1;

// Names made for "%TEMP-UNIQUE%": "SFX", up to four hex digits, ".TMP"; every
// one of the 65536 numbers is tried once before giving up.
constexpr char FRESH_PREFIX[] = "SFX";
constexpr char FRESH_SUFFIX[] = ".TMP";
constexpr unsigned FRESH_NAME_COUNT = 0x10000;
constexpr size_t FRESH_NAME_LENGTH = sizeof FRESH_PREFIX - 1 + 4 + sizeof FRESH_SUFFIX - 1;

void useCurrentFolder(char* destination) { platform::currentFolder(destination, EXPANDED_SIZE); }

// Writes FRESH_PREFIX, `number` in hex (no leading zeros) and FRESH_SUFFIX at `out`.
void writeFreshName(char* out, unsigned number) {
    strcpy(out, FRESH_PREFIX);
    out += sizeof FRESH_PREFIX - 1;
    int shift = 12;
    while (shift > 0 && (number >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) *out++ = "0123456789ABCDEF"[(number >> shift) & 0xF];
    strcpy(out, FRESH_SUFFIX);
}

// Makes a new folder under a fresh name in the temporary folder and leaves
// its path in `folder` (EXPANDED_SIZE bytes). A name that is taken, by a
// file or a folder, is never used: only a folder this call made is. False
// when none could be made.
bool makeFreshFolder(char* folder) {
    if (!platform::systemFolder(platform::FOLDER_TEMP, folder, EXPANDED_SIZE)) return false;
    base::appendBackslash(folder, EXPANDED_SIZE);
    size_t n = strlen(folder);
    if (n + FRESH_NAME_LENGTH >= EXPANDED_SIZE) return false;
    unsigned number = platform::freshNameSeed();
    for (unsigned tried = 0; tried < FRESH_NAME_COUNT; ++tried, ++number) {
        writeFreshName(folder + n, number & (FRESH_NAME_COUNT - 1));
        platform::NewFolder made = platform::makeNewFolder(folder);
        if (made == platform::NEW_FOLDER_MADE) return true;
        if (made == platform::NEW_FOLDER_FAILED) return false;
    }
    return false;
}

// Replaces every `token` in `destination` by `folder` with a backslash;
// when that would pass 255 characters, the folder alone is the result. Out
// of memory, the text stays as it was.
void replaceByFolder(char* destination, const char* token, char* folder, bool merge) {
    base::appendBackslash(folder, EXPANDED_SIZE);
    if (base::replaceAllNoCase(destination, token, folder, EXPANDED_SIZE, merge) > base::REPLACE_NO_MEMORY)
        strcpy(destination, folder);
}

// Reads the registry value `value` of `key` under `root` into `destination`;
// a value naming an existing ".exe" leaves its folder. With a tail, the
// tail is joined with one backslash, unless that would pass 255 characters:
// then the folder stays alone. Whatever cannot be read gives the current folder.
void readReference(char* destination, platform::RegistryRoot root, const char* key,
                   const char* value, const char* tail) {
    if (platform::readRegistryText(root, key, value, destination, EXPANDED_SIZE) !=
        platform::REGISTRY_READ)
        return useCurrentFolder(destination);
    size_t n = strlen(destination);
    if (n >= PROGRAM_SUFFIX_LENGTH && base::equalsNoCase(destination + n - PROGRAM_SUFFIX_LENGTH, PROGRAM_SUFFIX) &&
        pathExists(destination)) {
        char* cut = strrchr(destination, '\\');
        if (cut) *cut = '\0';
    }
    if (!tail) return;
    n = strlen(destination);
    bool separator = n == 0 || destination[n - 1] != '\\';
    if (n + separator + strlen(tail) >= EXPANDED_SIZE) return;
    if (separator) destination[n++] = '\\';
    strcpy(destination + n, tail);
}

// "ROOT\key\value" with an optional "|tail"; `reference` is a copy that may be cut.
void expandReference(char* destination, char* reference) {
    char* bar = strrchr(reference, '|');
    const char* tail = nullptr;
    if (bar) {
        *bar = '\0';
        tail = bar + 1;
    }
    char* first = strchr(reference, '\\');
    char* last = strrchr(reference, '\\');
    if (!first || first == last) return useCurrentFolder(destination);
    *first = '\0';
    *last = '\0';
    platform::RegistryRoot root = platform::ROOT_USERS;
    for (const HiveName& hive : HIVE_NAMES)
        if (base::equalsNoCase(reference, hive.name)) root = hive.root;
    readReference(destination, root, first + 1, last + 1, tail);
}

// "%PROG%": the text after the first separator behind the token is the tail;
// anything before it is dropped. A '/' separates as a backslash does (files
// written on other systems use it), so "%PROG%/App" keeps its "App".
void expandProgramFiles(char* destination, const char* original) {
    const char* tail = base::findTextNoCase(original, TOKEN_ROWS[0].form);
    while (*tail && *tail != '\\' && *tail != '/') ++tail;
    readReference(destination, platform::ROOT_LOCAL_MACHINE, PROGRAM_FILES_KEY, PROGRAM_FILES_VALUE,
                  *tail ? tail + 1 : nullptr);
}

}  // namespace

void expandDestination(char* destination) {
    if (!*destination || strcmp(destination, CURRENT_FOLDER_FORM) == 0)
        return useCurrentFolder(destination);
    const TokenRow* row = TOKEN_ROWS;
    const TokenRow* const end = TOKEN_ROWS + sizeof TOKEN_ROWS / sizeof TOKEN_ROWS[0];
    while (row < end && !base::findTextNoCase(destination, row->form)) ++row;
    if (row == end && !base::startsWithNoCase(destination, REFERENCE_START)) return;

    // The input as it came: the tail and the reference are taken from it
    // while the result is built in the caller's buffer.
    char original[EXPANDED_SIZE];
    base::copyBounded(original, destination, EXPANDED_SIZE);
    if (row == end) return expandReference(destination, original);
    char folder[EXPANDED_SIZE];
    switch (row->action) {
        case ACTION_PROGRAM_FILES:
            return expandProgramFiles(destination, original);
        case ACTION_UNIQUE_FOLDER:
            // A backslash behind the token stays after the folder's own.
            if (!makeFreshFolder(folder)) return useCurrentFolder(destination);
            strcpy(freshFolder, folder);
            return replaceByFolder(destination, row->form, folder, false);
        default:
            if (!platform::systemFolder(static_cast<platform::SystemFolder>(row->folder), folder,
                                        EXPANDED_SIZE))
                return useCurrentFolder(destination);
            return replaceByFolder(destination, row->form, folder, true);
    }
}

char freshFolder[EXPANDED_SIZE];

}  // namespace install
