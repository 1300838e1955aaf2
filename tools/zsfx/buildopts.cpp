// The option table of zsfx build, its flags and its config file (see buildopts.h).
#include "zsfx/buildopts.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include <toml++/toml.h>

#include "startup/options.h"
#include "zsfx/blocks.h"
#include "zsfx/buildchecks.h"
#include "zsfx/commands.h"
#include "zsfx/compress.h"
#include "zsfx/exeresources.h"

namespace zsfx {
namespace {

// Each option's kind decides how applyValue parses its value, whether a flag takes a value
// (takesValue), whether the config file may set it (flagOnly), and how buildUsage prints its line.
enum class Kind {
    Heading,      // a line of the usage text, no option
    Text,         // a string
    Path,         // a string naming a file; relative to the config file's folder there
    PathList,     // the inputs: positional on the command line, a list in the file
    List,         // repeatable flag, list of strings in the file
    Switch,       // a bool of BuildChoices
    Bit,          // an on/off choice of the settings block's option bytes
    Level,        // the compression level 0..12
    Method,       // deflate, lzma or store
    Threads,      // members compressed at once
    MessageType,  // the start message's box type
    Overwrite,    // ask, all or skip
    Config,       // the config file itself (flag only)
    Version,      // settings block version (flag only, for testing the stub)
    Checksum,     // text block checksum (flag only, for testing the stub)
    TestSwitch,   // a bool of BuildChoices (flag only, for testing the stub)
    VersionText,    // a string of the version information
    VersionNumber,  // a version a.b.c.d, also a string of the version information
    Elevation,      // the manifest's execution level
};

// One row of the option table. Which member pointer is set depends on the kind: `text` for string
// kinds, `list` for PathList and List, `flag` for Switch and TestSwitch, `bit` for Bit. The
// remaining kinds set none, and applyValue writes their fixed field of BuildChoices itself.
struct Option {
    Kind kind;
    const char* name;  // the flag without its dashes, and the config key
    const char* value;  // what the value looks like, for the usage text
    const char* help;
    // Null unless the row names a string field of BuildChoices; versionStrings reads it through
    // this pointer whenever versionKey is set, so a row with a versionKey also needs this.
    std::string BuildChoices::*text = nullptr;
    std::vector<std::string> BuildChoices::*list = nullptr;
    bool BuildChoices::*flag = nullptr;
    size_t bit = 0;  // offset of the decided flag in startup::SfxOptions
    const char* versionKey = nullptr;  // its key in the version string table
};

// A heading's name stays null, so findOption, nearestOption and the config reader never match it;
// its text sits in `help`.
constexpr Option heading(const char* text) { return {Kind::Heading, nullptr, nullptr, text}; }
// These builders fill the aggregate in member order; every member after the last one given keeps
// its default of null or zero.
constexpr Option text(Kind kind, const char* name, std::string BuildChoices::*field, const char* value,
                      const char* help) {
    return {kind, name, value, help, field};
}
constexpr Option list(Kind kind, const char* name, std::vector<std::string> BuildChoices::*field,
                      const char* value, const char* help) {
    return {kind, name, value, help, nullptr, field};
}
constexpr Option toggle(const char* name, bool BuildChoices::*field, const char* help) {
    return {Kind::Switch, name, nullptr, help, nullptr, nullptr, field};
}
constexpr Option bit(const char* name, size_t flag, const char* help) {
    return {Kind::Bit, name, nullptr, help, nullptr, nullptr, nullptr, flag};
}
// The only builder that sets versionKey, and it always sets `text` with it, which versionStrings
// relies on.
constexpr Option version(Kind kind, const char* name, std::string BuildChoices::*field, const char* key,
                         const char* value, const char* help) {
    return {kind, name, value, help, field, nullptr, nullptr, 0, key};
}
// No member pointer: applyValue writes the field that belongs to the kind (level, method, threads,
// elevation, ...).
constexpr Option special(Kind kind, const char* name, const char* value, const char* help) {
    return {kind, name, value, help};
}

// Every option of zsfx build, in the order --help lists them.
constexpr Option OPTIONS[] = {
    heading("what goes in"),
    list(Kind::PathList, "inputs", &BuildChoices::inputs, "DIR|FILE...",
         "folders (their contents) and files to pack; on the command line the\n"
         "arguments that are not options"),
    toggle("keep-folder-name", &BuildChoices::keepFolderName,
           "a folder's own name leads its members' names (MyApp/x.exe, not x.exe)"),
    toggle("follow-outside-links", &BuildChoices::followOutsideLinks,
           "pack what a symbolic link in the inputs leads to even outside the\n"
           "inputs (without it such a link is refused)"),
    text(Kind::Path, "zip", &BuildChoices::zip, "FILE", "append this existing ZIP archive instead (checked first)"),
    special(Kind::Level, "level", "0..12", "Deflate level (default 12, the smallest; 0 stores everything)"),
    special(Kind::Method, "method", "deflate|lzma|store",
            "how members are compressed: deflate (default; every ZIP reader\n"
            "opens it), lzma (smaller, slower to build; docs/build.md) or store"),
    special(Kind::Threads, "threads", "N",
            "members compressed at once (default: one per core; the output\n"
            "is the same for every count)"),
    toggle("encrypt", &BuildChoices::encrypt,
           "encipher every member with the stub's built-in password (extracts\n"
           "without a question) or with --password"),
    text(Kind::Text, "password", &BuildChoices::password, "TEXT",
         "encipher with this password instead (the user is asked for it)"),
    text(Kind::Path, "password-file", &BuildChoices::passwordFile, "FILE",
         "the same, the password being the first line of this file"),
    list(Kind::List, "hidden", &BuildChoices::hidden, "PATTERN",
         "members matching this pattern (a member name, * and ? allowed) get\n"
         "the hidden attribute; repeatable"),
    list(Kind::List, "system", &BuildChoices::system, "PATTERN", "the same for the system attribute"),
    heading("what comes out"),
    text(Kind::Path, "output", &BuildChoices::output, "FILE", "the self-extractor to write"),
    text(Kind::Path, "lang", &BuildChoices::lang, "FILE", "language file, or the name of a shipped one (default english;\n"
         "the shipped ones are listed at the end)"),
    text(Kind::Path, "stub", &BuildChoices::stub, "FILE", "stub executable (default: the installed one of --arch)"),
    text(Kind::Text, "arch", &BuildChoices::arch, "x86|x64", "which installed stub (default x86)"),
    special(Kind::Config, "config", "FILE", "read these choices from a TOML file first (flags override it)"),
    toggle("quiet", &BuildChoices::quiet, "no progress and no summary"),
    toggle("strict", &BuildChoices::strict, "every warning is an error: nothing is written (for CI)"),
    heading("signing (by osslsigncode, after everything else)"),
    text(Kind::Path, "sign-cert", &BuildChoices::signCert, "FILE",
         "sign the self-extractor with this certificate chain (PEM or DER;\n"
         "with --sign-key)"),
    text(Kind::Path, "sign-key", &BuildChoices::signKey, "FILE", "the certificate's private key"),
    text(Kind::Path, "sign-pass-file", &BuildChoices::signPassFile, "FILE",
         "a file holding the key's password, if it has one"),
    text(Kind::Text, "sign-timestamp", &BuildChoices::signTimestamp, "URL",
         "an RFC 3161 time-stamping server (without a time stamp the\n"
         "signature is no longer valid once the certificate expires)"),
    heading("the .exe's icon, version details and elevation (the stub's stay without them)"),
    text(Kind::Path, "icon", &BuildChoices::icon, "FILE.ico",
         "the icon of the .exe and its main dialog (replaces the stub's)"),
    version(Kind::VersionNumber, "file-version", &BuildChoices::fileVersion, "FileVersion", "a.b.c.d",
            "file version (1 to 4 numbers, the missing ones 0)"),
    version(Kind::VersionNumber, "product-version", &BuildChoices::productVersion, "ProductVersion", "a.b.c.d",
            "product version (default: the file version)"),
    version(Kind::VersionText, "product-name", &BuildChoices::productName, "ProductName", "TEXT", "product name"),
    version(Kind::VersionText, "company", &BuildChoices::company, "CompanyName", "TEXT", "company name"),
    version(Kind::VersionText, "description", &BuildChoices::description, "FileDescription", "TEXT",
            "file description (what Windows shows as the program's name)"),
    version(Kind::VersionText, "copyright", &BuildChoices::copyright, "LegalCopyright", "TEXT", "copyright line"),
    version(Kind::VersionText, "original-filename", &BuildChoices::originalFilename, "OriginalFilename", "NAME",
            "original file name (setup.exe)"),
    special(Kind::Elevation, "elevation", "LEVEL",
            "what the manifest asks Windows for: asInvoker (the stub's\n"
            "default), highestAvailable or requireAdministrator"),
    heading("texts (UTF-8, converted to the language file's code page)"),
    text(Kind::Text, "title", &BuildChoices::title, "TEXT", "window title (default: the language's default title)"),
    text(Kind::Text, "destination", &BuildChoices::destination, "TEXT",
         "default destination folder; may hold %PROG%, %TEMP%, ..."),
    text(Kind::Text, "run", &BuildChoices::run, "COMMAND",
         "program to start after extraction: 'program|parameters'"),
    text(Kind::Text, "start-message", &BuildChoices::startMessage, "TEXT", "message shown before the main dialog"),
    special(Kind::MessageType, "start-message-type", "TYPE",
            "its buttons and icon: words joined by '+', one of ok okcancel\n"
            "yesno yesnocancel retrycancel abortretryignore, one of error\n"
            "question warning info, and default2 or default3; or a number\n"
            "(default okcancel+question)"),
    text(Kind::Text, "about", &BuildChoices::about, "TEXT", "the author's paragraph in the About box"),
    text(Kind::Text, "pane", &BuildChoices::pane, "TEXT", "text of the main dialog's text pane"),
    text(Kind::Text, "link", &BuildChoices::link, "ADDRESS",
         "where the main dialog's link leads (https://..., or a mail address);\n"
         "without it the dialog shows no link"),
    heading("choices"),
    special(Kind::Overwrite, "overwrite", "ask|all|skip", "existing files: ask (default), replace, keep"),
    bit("run-checkbox", offsetof(startup::SfxOptions, showRunCheckBox),
        "let the user untick running the command (needs --run)"),
    bit("select-members", offsetof(startup::SfxOptions, selectMembers), "let the user pick members to extract"),
    bit("overwrite-choice", offsetof(startup::SfxOptions, showOverwriteChoice),
        "show the overwrite choice in the dialog"),
    bit("delete-after-run", offsetof(startup::SfxOptions, deleteAfterRun),
        "wait for the command, then delete what was extracted (needs --run)"),
    bit("auto", offsetof(startup::SfxOptions, autoExtract), "extract at once, without waiting for the user"),
    bit("no-done-message", offsetof(startup::SfxOptions, showDoneMessage), "no message after a successful extraction"),
    bit("pane-instead-of-list", offsetof(startup::SfxOptions, paneInsteadOfList),
        "show the text pane instead of the member list"),
    bit("hide-archiver-button", offsetof(startup::SfxOptions, hideArchiverButton),
        "never offer to open the archive in an archiver"),
    bit("show-comment", offsetof(startup::SfxOptions, showZipComment), "show the ZIP comment when the dialog opens"),
    bit("no-about-extra", offsetof(startup::SfxOptions, showAboutExtra),
        "leave the closing paragraph out of the About box"),
    bit("no-progress", offsetof(startup::SfxOptions, showProgress), "keep the progress dialog hidden"),
    bit("background", offsetof(startup::SfxOptions, showBackground), "show the full-screen background window"),
    heading("for testing the stub's checks (flags only)"),
    special(Kind::Version, "settings-version", "N", "settings block version to write (default 3)"),
    special(Kind::Checksum, "text-checksum", "N", "text block checksum to store instead of the true one"),
    {Kind::TestSwitch, "no-archive-check", nullptr,
     "append --zip without checking it (to see how the stub takes a broken\n"
     "archive)",
     nullptr, nullptr, &BuildChoices::skipArchiveCheck},
};

// Counts the Bit rows at compile time. With the twelve Bit rows below, the assertion requires
// startup::OPTION_BITS to have thirteen entries, so an option bit added there without a row here
// stops the build.
constexpr size_t countBits() {
    size_t n = 0;
    for (const Option& o : OPTIONS) n += o.kind == Kind::Bit;
    return n;
}
// Every option bit has its option but the one that says the texts are UTF-8,
// which the language file decides.
static_assert(countBits() + 1 == sizeof startup::OPTION_BITS / sizeof startup::OPTION_BITS[0],
              "every option bit has its option");

// Kinds the config file refuses: readBuildConfig reports their keys as "not an option", so they
// can only come from the command line.
bool flagOnly(Kind k) {
    return k == Kind::Config || k == Kind::Version || k == Kind::Checksum || k == Kind::TestSwitch;
}
// Used by buildUsage to decide whether a value placeholder follows the flag; PathList counts as
// taking a value but is printed without one.
bool takesValue(Kind k) {
    return k != Kind::Switch && k != Kind::TestSwitch && k != Kind::Bit && k != Kind::Heading;
}

// optionBitOf maps the SfxOptions offset to its option byte and mask; the byte is optionA when it
// names OPTION_BYTE_A, otherwise optionB. Turning on ORs the mask in and turning off clears it,
// leaving the other bits of that byte as they were.
void setBit(BuildChoices& c, size_t flag, bool on) {
    const startup::OptionBit* b = startup::optionBitOf(flag);
    uint8_t& byte = b->byte == startup::OPTION_BYTE_A ? c.optionA : c.optionB;
    byte = static_cast<uint8_t>(on ? byte | b->mask : byte & ~b->mask);
}

// Base 0 lets "0x21" read as hex and "010" as octal eight. The check fails on a range error, when
// nothing was read (so an empty text returns false before text[0] is touched), on trailing
// characters, or above max. The leading '-' is refused because strtoul accepts a minus sign and
// wraps the result, so "-1" would come back as ULONG_MAX.
bool parseNumber(const std::string& text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    out = strtoul(text.c_str(), &end, 0);
    return errno == 0 && end != text.c_str() && *end == '\0' && out <= max && text[0] != '-';
}

// Decimal digits only ("012" is twelve, not octal ten), at most `max`.
bool parseDecimal(const std::string& text, unsigned long max, unsigned long& out) {
    // At most nine digits keeps the value below 10^9, so strtoul cannot overflow even with a
    // 32-bit long and no errno check is needed. For example, "13" with max 12 is refused, and "+5"
    // or " 5" fails on the digit test.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = strtoul(text.c_str(), nullptr, 10);
    return out <= max;
}

// `group` is the mask one choice of this kind occupies; parseMessageType uses it to refuse two
// words of the same kind.
struct MessageWord {
    const char* word;
    uint16_t value;
    uint16_t group;  // the bits one choice of this kind occupies
};
// Windows MB_* type flags: buttons (low 4 bits), icon (next 4), default button.
constexpr MessageWord MESSAGE_WORDS[] = {
    {"ok", 0x0, 0x0F},         {"okcancel", 0x1, 0x0F},    {"abortretryignore", 0x2, 0x0F},
    {"yesnocancel", 0x3, 0x0F}, {"yesno", 0x4, 0x0F},      {"retrycancel", 0x5, 0x0F},
    {"error", 0x10, 0xF0},     {"question", 0x20, 0xF0},  {"warning", 0x30, 0xF0},
    {"info", 0x40, 0xF0},      {"default1", 0x000, 0xF00}, {"default2", 0x100, 0xF00},
    {"default3", 0x200, 0xF00},
};

// A path as the tool splits and joins it: on Windows each '\' becomes '/',
// which the system reads alike (no Windows name holds either).
std::string toolPath(std::string p) {
#if defined(_WIN32)
    // Only on Windows, where '\' also separates folders; elsewhere a backslash is a plain name
    // character and stays.
    for (char& ch : p)
        if (ch == '\\') ch = '/';
#endif
    return p;
}

// True for a path that counts from no folder: "/..." (on Windows also a
// drive's "C:...").
bool isAbsolute(const std::string& p) {
#if defined(_WIN32)
    // A colon as second character counts as a drive, so "C:x" is also kept as given rather than
    // joined to the config file's folder.
    if (p.size() > 1 && p[1] == ':') return true;
#endif
    return !p.empty() && p[0] == '/';
}

// Sets one option from its text value. `base` is the folder relative paths
// count from ("" on the command line). False with `error`.
bool applyValue(const Option& o, const std::string& value, const std::string& base, BuildChoices& c,
                std::string& error) {
    // Joins a relative path to `base` with '/'. For example, base "cfg" and "out/a.exe" give
    // "cfg/out/a.exe". An empty base (command line), an empty value or an absolute path is kept as
    // written.
    auto path = [&](const std::string& given) {
        const std::string p = toolPath(given);
        return base.empty() || p.empty() || isAbsolute(p) ? p : base + "/" + p;
    };
    // Scratch for the numeric kinds; each case writes it through its parser before reading it.
    unsigned long n = 0;
    switch (o.kind) {
    case Kind::Text:
    // Stored exactly as given, with no check at this point.
    case Kind::VersionText: c.*(o.text) = value; return true;
    // Parsed only to refuse a bad version; the author's text is what gets stored, and `parsed` is
    // dropped.
    case Kind::VersionNumber: {
        uint64_t parsed = 0;
        if (!parseVersionNumber(value, parsed))
            return error = std::string(o.name) + " takes a version a.b.c.d (1 to 4 numbers of 0 to 65535), not '" +
                           value + "'",
                   false;
        c.*(o.text) = value;
        return true;
    }
    // A kind with no member pointer: the level goes straight into c.elevation once
    // isElevationLevel accepts it.
    case Kind::Elevation:
        if (!isElevationLevel(value))
            return error = "elevation takes asInvoker, highestAvailable or requireAdministrator, not '" + value + "'",
                   false;
        c.elevation = value;
        return true;
    // Config paths count from the file's folder via the lambda; command-line paths only get
    // toolPath.
    case Kind::Path: c.*(o.text) = path(value); return true;
    // Reached for inputs from the config file; command-line inputs are pushed by
    // parseBuildArguments without applyValue.
    case Kind::PathList: (c.*(o.list)).push_back(path(value)); return true;
    // Patterns are member names, not file paths, so they are neither converted nor joined to the
    // base.
    case Kind::List: (c.*(o.list)).push_back(value); return true;
    // Decimal only: "012" is twelve, and "0xC" is refused.
    case Kind::Level:
        if (!parseDecimal(value, 12, n))
            return error = "level takes 0 to 12, not '" + value + "'", false;
        c.level = int(n);
        return true;
    // 0 is accepted and means one thread per core.
    case Kind::Threads:
        if (!parseDecimal(value, 1024, n)) return error = "threads takes 0 (one per core) to 1024", false;
        c.threads = int(n);
        return true;
    // parseMethod only checks the word; the text is stored and `m` is dropped.
    case Kind::Method: {
        zsfx::Method m;
        if (!parseMethod(value, m)) return error = "method takes deflate, lzma or store", false;
        c.method = value;
        return true;
    }
    // parseMessageType writes the field only on success, so a refused value leaves the earlier one
    // in place.
    case Kind::MessageType:
        if (!parseMessageType(value, c.startMessageType))
            return error = "start-message-type takes words such as okcancel+question, or a 16-bit number", false;
        return true;
    // An exact, case-sensitive match against the three words.
    case Kind::Overwrite:
        if (value != "ask" && value != "all" && value != "skip") return error = "overwrite takes ask, all or skip", false;
        c.overwrite = value;
        return true;
    // Uses parseNumber, unlike level, so hex and octal forms are accepted here.
    case Kind::Version:
        if (!parseNumber(value, 0xFFFF, n)) return error = "settings-version takes a 16-bit number", false;
        c.settingsVersion = uint16_t(n);
        return true;
    // The flag records that a checksum was given, so even an override of 0 is distinct from "use
    // the true checksum".
    case Kind::Checksum:
        if (!parseNumber(value, 0xFFFFFFFFul, n)) return error = "text-checksum takes a 32-bit number", false;
        c.checksumOverride = true;
        c.checksum = uint32_t(n);
        return true;
    // Heading, Switch, Bit, TestSwitch and Config carry no text value; their callers handle them
    // before reaching here.
    default: return true;
    }
}

// A linear, case-sensitive scan that returns the first row whose name matches exactly; nameless
// heading rows are skipped.
const Option* findOption(const std::string& name) {
    for (const Option& o : OPTIONS)
        if (o.name && name == o.name) return &o;
    return nullptr;
}

// The option nearest to a mistyped one ("--titel" -> "title"), or empty.
std::string nearestOption(const std::string& typed) {
    // Leading dashes are stripped so "--titel" is compared as "titel". "inputs" is left out
    // because it has no flag form, but the flag-only names are still offered.
    std::string bare = typed;
    while (!bare.empty() && bare[0] == '-') bare.erase(0, 1);
    std::vector<std::string> names;
    for (const Option& o : OPTIONS)
        if (o.name && o.kind != Kind::PathList) names.push_back(o.name);
    return nearestName(bare, names);
}

// The base for relative paths in a config file. For example, "dir/setup.toml" gives "dir",
// "setup.toml" gives ".", and "/setup.toml" gives "/".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// A value that starts with a digit is read whole as a number, so "0x21" and "33" give the same
// type; anything else is read as words.
bool parseMessageType(const std::string& textValue, uint16_t& out) {
    unsigned long n = 0;
    if (!textValue.empty() && textValue[0] >= '0' && textValue[0] <= '9')
        return parseNumber(textValue, 0xFFFF, n) && (out = uint16_t(n), true);
    // `used` collects the groups already chosen. "okcancel+question" gives 0x1|0x20 = 0x21 (the
    // default), "yesno+warning+default2" gives 0x4|0x30|0x100 = 0x134, and "ok+yesno" fails
    // because both words are in group 0x0F.
    uint16_t value = 0, used = 0;
    size_t start = 0;
    for (;;) {
        size_t end = textValue.find_first_of("+,", start);
        // Separators may be '+' or ','. An empty word, as in "ok+" or an empty value, matches no
        // entry and makes the parse fail.
        const std::string word = textValue.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const MessageWord* found = nullptr;
        for (const MessageWord& w : MESSAGE_WORDS)
            if (word == w.word) found = &w;
        if (!found || (used & found->group)) return false;  // unknown, or two of one kind
        value |= found->value;
        used |= found->group;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out = value;
    return true;
}

// The reverse of the Bit rows: it maps an SfxOptions offset to its option name, and returns
// "unknown" for an offset that no row names.
const char* bitOptionName(size_t flag) {
    for (const Option& o : OPTIONS)
        if (o.kind == Kind::Bit && o.bit == flag) return o.name;
    return "unknown";
}

// Walks the rows with a versionKey in table order and skips those left empty; product-version is
// not filled from file-version here.
std::vector<std::pair<std::string, std::string>> versionStrings(const BuildChoices& c) {
    std::vector<std::pair<std::string, std::string>> strings;
    for (const Option& o : OPTIONS)
        if (o.versionKey && !(c.*(o.text)).empty()) strings.emplace_back(o.versionKey, c.*(o.text));
    return strings;
}

// A linear scan over the version rows; it returns null when the key belongs to none of them.
const char* versionOptionName(const std::string& key) {
    for (const Option& o : OPTIONS)
        if (o.versionKey && key == o.versionKey) return o.name;
    return nullptr;
}

// Builds one line per row. The left column is padded to 28 characters and the help starts after
// one more space; a left part of 28 characters or more puts the help on the next line at the same
// indent.
std::string buildUsage() {
    std::string s =
        "usage: zsfx build [DIR|FILE...] -o OUTPUT.exe [options]\n"
        "       zsfx build --config setup.toml [options]\n"
        "\n"
        "Packs folders and files into a self-extractor. Every option below is\n"
        "also a key of the config file (the name without dashes; docs/build.md).\n";
    for (const Option& o : OPTIONS) {
        if (o.kind == Kind::Heading) {
            s += std::string("\n") + o.help + ":\n";
            continue;
        }
        std::string left = "  --" + std::string(o.name);
        // The inputs are positional on the command line, so they are shown without a flag; output
        // alone also shows its -o alias.
        if (o.kind == Kind::PathList) left = "  DIR|FILE...";
        if (!strcmp(o.name, "output")) left = "  -o, --output";
        if (takesValue(o.kind) && o.kind != Kind::PathList) left += std::string(" ") + o.value;
        std::string help = o.help;
        // Each '\n' in the help gets 29 spaces after it so continuation lines line up; p += 30
        // steps over the newline and the inserted spaces, so the same newline is not found again.
        for (size_t p = 0; (p = help.find('\n', p)) != std::string::npos; p += 30)
            help.replace(p, 1, "\n" + std::string(29, ' '));
        if (left.size() < 28) left += std::string(28 - left.size(), ' ');
        else left += "\n" + std::string(28, ' ');
        s += left + " " + help + "\n";
    }
    std::string shipped;
    // Names are joined with ", " in the order shippedLanguages returns them.
    for (const std::string& name : shippedLanguages()) shipped += (shipped.empty() ? "" : ", ") + name;
    s += "\nshipped languages (--lang NAME, any letter case): " + (shipped.empty() ? "none found" : shipped) + "\n";
    return s;
}

// The file is read with a 16 MiB limit (16u << 20). The first key that fails stops the read, so
// keys applied before it stay set in `c`.
bool readBuildConfig(const std::string& path, BuildChoices& c, std::string& error) {
    toml::table table;
    Bytes bytes;
    if (!readFile(path, bytes, 16u << 20)) return error = "cannot read " + path + ": " + readProblem(path), false;
    try {
        table = toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
    } catch (const toml::parse_error& e) {
        const std::string description(e.description());
        error = path + ":" + std::to_string(e.source().begin.line) + ": " + description;
        // "\M" in '%PROG%\My program' between double quotes is an escape.
        if (description.find("escape") != std::string::npos)
            error += " (a Windows path goes between single quotes, where a backslash is itself: "
                     "destination = '%PROG%\\My program')";
        return false;
    }
    // Relative paths in the file count from its folder, whatever the current directory is.
    const std::string base = folderOf(path);
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        const std::string where = path + ":" + std::to_string(node.source().begin.line) + ": " + name;
        const Option* o = findOption(name);
        // Unknown keys and flag-only kinds are both reported as not an option, with a suggestion
        // when nearestName finds one.
        if (!o || flagOnly(o->kind)) {
            const std::string near = nearestOption(name);
            error = where + ": not an option of zsfx build (" + (near.empty() ? "" : "did you mean " + near + "? ") +
                    "see zsfx build --help)";
            return false;
        }
        std::string problem;
        // Requires a TOML boolean; the string "true" is refused. TestSwitch never reaches this
        // point because flagOnly refused it above.
        if (o->kind == Kind::Switch || o->kind == Kind::Bit) {
            const auto b = node.value<bool>();
            if (!b) return error = where + ": takes true or false", false;
            if (o->kind == Kind::Switch) c.*(o->flag) = *b;
            else setBit(c, o->bit, *b);
            continue;
        }
        // A key replaces the list rather than extending it, so a second --config file's list
        // overrides the first's. A single string counts as a list of one.
        if (o->kind == Kind::PathList || o->kind == Kind::List) {
            (c.*(o->list)).clear();
            std::vector<std::string> values;
            if (const auto s = node.value<std::string>()) {
                values.push_back(*s);
            } else if (const toml::array* a = node.as_array()) {
                for (const toml::node& item : *a) {
                    const auto s = item.value<std::string>();
                    if (!s) return error = where + ": takes a list of strings", false;
                    values.push_back(*s);
                }
            } else {
                return error = where + ": takes a string or a list of strings", false;
            }
            for (const std::string& v : values)
                if (!applyValue(*o, v, base, c, problem)) return error = where + ": " + problem, false;
            continue;
        }
        // Other kinds take a string. Integers are also accepted for level, start-message-type and
        // threads, turned into decimal text and parsed by applyValue like a string; a negative
        // integer fails there.
        std::string value;
        if (const auto s = node.value<std::string>()) value = *s;
        else if (const auto i = node.value<int64_t>();
                 i && (o->kind == Kind::Level || o->kind == Kind::MessageType || o->kind == Kind::Threads))
            value = std::to_string(*i);
        else return error = where + ": takes a string" + (o->kind == Kind::Level || o->kind == Kind::Threads ? " or a number" : ""), false;
        if (!applyValue(*o, value, base, c, problem)) return error = where + ": " + problem, false;
    }
    return true;
}

// Two passes over the arguments: first every --config file, then all flags, so flags win over any
// file.
ParseResult parseBuildArguments(int argc, char** argv, BuildChoices& c) {
    auto usageError = [](const std::string& message) {
        fprintf(stderr, "zsfx build: %s (see zsfx build --help)\n", message.c_str());
        return ParseResult::UsageError;
    };
    // The config file first, so that every flag overrides it.
    for (int i = 0; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "--config")) continue;
        c.config = argv[i + 1];
        std::string error;
        if (!readBuildConfig(argv[i + 1], c, error)) {
            fprintf(stderr, "zsfx build: %s\n", error.c_str());
            return ParseResult::Failed;
        }
    }
    // These remember whether the command line has already replaced a list taken from the config
    // file: the first value clears the file's list, and later ones append.
    bool inputsGiven = false, hiddenGiven = false, systemGiven = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(buildUsage().c_str(), stdout);
            return ParseResult::Help;
        }
        // Anything not starting with '-', an empty argument and a lone "-" all count as inputs.
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (!inputsGiven) c.inputs.clear();
            inputsGiven = true;
            c.inputs.push_back(toolPath(arg));
            continue;
        }
        if (arg == "-o") arg = "--output";
        // Only "--" names are looked up, so a single-dash form other than -o and -h is reported as
        // unknown.
        const Option* o = arg.rfind("--", 0) == 0 ? findOption(arg.substr(2)) : nullptr;
        // "--no-auto" turns off what the config file turned on.
        bool on = true;
        // The "--no-" prefix is tried only when the whole name is not an option itself. So
        // "--no-progress" turns the no-progress bit on, and "--no-no-progress" turns it off. The
        // prefix is accepted only for Switch and Bit.
        if (!o && arg.rfind("--no-", 0) == 0) {
            o = findOption(arg.substr(5));
            if (o && o->kind != Kind::Switch && o->kind != Kind::Bit) o = nullptr;
            on = false;
        }
        // "--inputs" is refused because inputs are given as positional arguments on the command
        // line.
        if (!o || o->kind == Kind::PathList) {
            const std::string near = nearestOption(arg);
            return usageError("unknown option " + arg + (near.empty() ? "" : "; did you mean --" + near + "?"));
        }
        if (o->kind == Kind::Switch || o->kind == Kind::TestSwitch || o->kind == Kind::Bit) {
            // A switch takes no value: "--auto false" would make "false" an input.
            if (i + 1 < argc && (!strcmp(argv[i + 1], "true") || !strcmp(argv[i + 1], "false")))
                return usageError(arg + " takes no value: give --" + o->name + " to turn it on, --no-" + o->name +
                                  " to turn it off");
            if (o->kind == Kind::Bit) setBit(c, o->bit, on);
            else c.*(o->flag) = on;
            continue;
        }
        // A value-taking flag at the end of the arguments is an error, not an empty value.
        if (i + 1 >= argc) return usageError(arg + " needs a value");
        const std::string value = argv[++i];
        // The value is consumed here so it is not taken as an input, since the file was already
        // read in the first pass.
        if (o->kind == Kind::Config) continue;  // read above
        // A list given on the command line replaces the file's.
        bool& given = o->list == &BuildChoices::hidden ? hiddenGiven : systemGiven;
        if (o->kind == Kind::List && !given) (c.*(o->list)).clear(), given = true;
        std::string error;
        // applyValue's messages begin with the option's name, so the added "--" turns "level takes
        // ..." into "--level takes ...".
        if (!applyValue(*o, value, "", c, error)) return usageError("--" + error);
    }
    // Go means the choices are complete; the checks of buildchecks.h are not run here.
    return ParseResult::Go;
}

}  // namespace zsfx
