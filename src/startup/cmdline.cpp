// The stub's command-line switches and the usage box.
#include "cmdline.h"

#include <stdlib.h>
#include <string.h>

#include "engine/engine.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "startup/blockformat.h"
#include "startup/messages.h"
#include "startup/textblock.h"

namespace startup {

namespace {

// A space that does not start a token is parked as this byte while the
// tail is split, so that the next search for a space passes over it.
constexpr char PARKED_SPACE = '\x01';

// What applying one switch asks of the token loop.
enum SwitchOutcome : int {
    SWITCH_CONTINUE,  // go on with the next token
    SWITCH_LAST,      // /# took the rest of the tail; the run goes on
    SWITCH_END_RUN,   // usage shown or out of memory: the run ends
};

constexpr char USAGE_FORMAT[] =
    "%s\n\n%s:\n\n%s [ /a ] [ /q | /o | /n ] [ /s ] [ /x ] [ /d dir ]\n\n/a - %s\n/x - %s\n/s - %s\n\n"
    "%s\n\n/q - %s\n/o - %s\n/n - %s\n\n/d dir - %s";

// The value of /d, /p and /#: right after the letter, with one space or
// ':' skipped.
char* switchValue(char* token) {
    char* value = token + 2;
    if (*value == ' ' || *value == ':') ++value;
    return value;
}

// A value that starts and ends with a double quote loses the pair, in
// place: Windows paths cannot hold quotes, and scripts quote the paths that
// hold blanks.
char* withoutQuotes(char* value) {
    size_t n = strlen(value);
    if (n < 2 || value[0] != '"' || value[n - 1] != '"') return value;
    value[n - 1] = '\0';
    return value + 1;
}

// Copies at most MAX_SWITCH_VALUE characters of `value` and terminates.
void copySwitchValue(char* target, const char* value) {
    size_t n = strlen(value);
    if (n > MAX_SWITCH_VALUE) n = MAX_SWITCH_VALUE;
    memcpy(target, value, n);
    target[n] = '\0';
}

// The password the engine tries first is handed to it (engine.h), kept
// as a switch's value is.
void setFirstPassword(const char* value) {
    char password[MAX_SWITCH_VALUE + 1];
    copySwitchValue(password, value);
    engine::set_first_password(password);
}

// The parameter part of runCommand: the text after its first '|' becomes
// `value`, or "|value" is appended. Returns false when out of memory.
bool setRunParameters(SfxOptions& o, const char* value) {
    size_t commandLength = strlen(o.runCommand);
    size_t valueLength = strlen(value);
    char* grown = static_cast<char*>(realloc(o.runCommand, commandLength + valueLength + 2));
    if (!grown) return false;
    o.runCommand = grown;
    char* bar = strchr(grown, '|');
    char* at = bar ? bar + 1 : grown + commandLength;
    if (!bar) *at++ = '|';
    memcpy(at, value, valueLength + 1);
    return true;
}

void showUsage(const SfxOptions& o) {
    char path[ARCHIVE_PATH_SIZE];
    platform::modulePath(path, sizeof path);
    char* text = static_cast<char*>(malloc(MESSAGE_BUFFER_SIZE));
    if (!text) return;
    formatUsage(path, text, MESSAGE_BUFFER_SIZE);
    platform::messageBox(nullptr, text, o.title, platform::MB_ICON_INFORMATION);
    free(text);
}

SwitchOutcome applySwitch(char* token, const char* tailEnd, SfxOptions& o) {
    switch (base::lowerAscii(static_cast<unsigned char>(token[1]))) {
    case 'a': o.autoExtract = 1; break;
    case 'u':
        // /s without any window: parseCommandLine settles the overwrite mode.
        o.unattended = 1;
        o.showProgress = 0;
        [[fallthrough]];
    case 's':
        o.autoExtract = 1;
        o.hasStartMessage = 0;
        o.showDoneMessage = 0;
        o.showZipComment = 0;
        o.overwriteMode = OVERWRITE_ALL;
        break;
    case 'x':
        o.hasRunCommand = 0;
        o.showRunCheckBox = 0;
        break;
    case 'q': o.overwriteMode = OVERWRITE_ASK; break;
    case 'o': o.overwriteMode = OVERWRITE_ALL; break;
    case 'n': o.overwriteMode = OVERWRITE_SKIP; break;
    case 'd': copySwitchValue(o.destination, withoutQuotes(switchValue(token))); break;
    case 'p': setFirstPassword(switchValue(token)); break;
    case '#':
        rejoinFrom(token, tailEnd);
        if (setRunParameters(o, switchValue(token))) return SWITCH_LAST;
        showError(text::txtOutOfMemory);
        return SWITCH_END_RUN;
    case '?':
    case 'h': showUsage(o); return SWITCH_END_RUN;
    default: break;  // other letters are no switches of ours
    }
    return SWITCH_CONTINUE;
}

}  // namespace

int tokenizeTail(char* tail, char* tokens[MAX_TOKENS]) {
    const char* end = tail + strlen(tail);
    int count = 0;
    char* start = tail;
    for (char* space = strchr(start, ' '); space; space = strchr(space + 1, ' ')) {
        if (!isSwitchChar(space[1])) {
            *space = PARKED_SPACE;
            continue;
        }
        *space = '\0';
        // A full list drops the tokens after its last one; their text stays
        // in the tail for /# to re-join.
        if (count < MAX_TOKENS) tokens[count++] = start;
        start = space + 1;
    }
    if (count < MAX_TOKENS) tokens[count++] = start;
    for (char* p = tail; p < end; ++p)
        if (*p == PARKED_SPACE) *p = ' ';
    return count;
}

void rejoinFrom(char* token, const char* tailEnd) {
    for (char* p = token; p < tailEnd; ++p)
        if (*p == '\0') *p = ' ';
}

int parseCommandLine(char* tail, SfxOptions& o) {
    // The password tried first on an encrypted member, unless /p says otherwise.
    setFirstPassword(blockformat::DEFAULT_PASSWORD);
    const char* tailEnd = tail + strlen(tail);
    char* tokens[MAX_TOKENS];
    int count = tokenizeTail(tail, tokens);
    bool replaceAsked = false;
    for (int i = 0; i < count; ++i) {
        char* token = tokens[i];
        if (strlen(token) < 2 || !isSwitchChar(token[0])) continue;
        replaceAsked |= base::lowerAscii(static_cast<unsigned char>(token[1])) == 'o';
        SwitchOutcome outcome = applySwitch(token, tailEnd, o);
        if (outcome == SWITCH_LAST) break;
        if (outcome == SWITCH_END_RUN) return 0;
    }
    // An unattended run keeps what exists unless /o stands anywhere on the line.
    if (o.unattended && !replaceAsked) o.overwriteMode = OVERWRITE_SKIP;
    return 1;
}

size_t formatUsage(const char* modulePath, char* out, size_t size) {
    if (size == 0) return 0;
    using text::get;
    // The program's name is ANSI: behind a UTF-8 heading it is marked as such.
    char name[ARCHIVE_PATH_SIZE + 1];
    name[0] = platform::TEXT_ANSI;
    char* const base = name + platform::hasUtf8(get(text::txtUsageHeading));
    base::baseNameOf(modulePath, base, ARCHIVE_PATH_SIZE);
    for (char* p = base; *p; ++p) *p = static_cast<char>(base::lowerAscii(static_cast<unsigned char>(*p)));
    if (char* dot = strchr(base, '.')) *dot = '\0';
    const char* const values[] = {
        get(text::txtBanner),         get(text::txtUsageHeading),          name,
        get(text::txtUsageAuto),      get(text::txtUsageNoRun),            get(text::txtUsageSilent),
        get(text::txtUsageOverwriteHeading), get(text::txtUsageAsk),       get(text::txtUsageOverwrite),
        get(text::txtUsageNoOverwrite), get(text::txtUsageDestination),
    };
    base::formatTexts(out, size, USAGE_FORMAT, values, sizeof values / sizeof values[0]);
    return strlen(out);
}

}  // namespace startup
