// zsfx build: stub + language file + settings + ZIP file -> self-extractor.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <errno.h>

#include <string>

#include "startup/options.h"
#include "zsfx/blocks.h"
#include "zsfx/commands.h"
#include "zsfx/langfile.h"
#include "zsfx/zipdir.h"

namespace zsfx {

namespace {

constexpr char BUILD_USAGE[] =
    "usage: zsfx build --zip ARCHIVE.zip -o OUTPUT.exe [options]\n"
    "\n"
    "inputs:\n"
    "  --zip FILE               the ZIP archive to append (required)\n"
    "  -o, --output FILE        the self-extractor to write (required)\n"
    "  --lang FILE              language file (default: english.txt of the source tree)\n"
    "  --stub FILE              stub executable (default: zsfx-stub-x86.exe beside zsfx)\n"
    "  --arch x86|x64           pick the default stub of that architecture\n"
    "\n"
    "texts (UTF-8, converted to the language file's code page):\n"
    "  --title TEXT             window title (default: the language's default title)\n"
    "  --destination TEXT       default destination folder\n"
    "  --run COMMAND            program to start after extraction; 'program|parameters'\n"
    "  --start-message TEXT     message shown before the main dialog\n"
    "  --start-message-type N   its message-box type flags (default 0x21: OK/Cancel, question)\n"
    "  --about TEXT             the author's paragraph in the About box\n"
    "  --pane TEXT              text of the main dialog's text pane\n"
    "\n"
    "choices:\n"
    "  --overwrite ask|all|skip existing files: ask (default), replace, keep\n"
    "  --run-checkbox           let the user untick running the command\n"
    "  --select-members         let the user pick members to extract\n"
    "  --overwrite-choice       show the overwrite choice in the dialog\n"
    "  --delete-after-run       wait for the command, then delete what was extracted\n"
    "  --auto                   extract at once, without waiting for the user\n"
    "  --no-done-message        no message after a successful extraction\n"
    "  --pane-instead-of-list   show the text pane instead of the member list\n"
    "  --hide-archiver-button   never offer to open the archive in an archiver\n"
    "  --show-comment           show the ZIP comment when the dialog opens\n"
    "  --no-about-extra         leave the closing paragraph out of the About box\n"
    "  --no-progress            keep the progress dialog hidden\n"
    "  --background             show the full-screen background window\n";

struct FlagOption {
    const char* name;
    size_t flag;  // offset in startup::SfxOptions; its bit comes from startup::OPTION_BITS
};
// Every on/off choice of the settings block's two option bytes.
constexpr FlagOption FLAG_OPTIONS[] = {
    {"--run-checkbox", offsetof(startup::SfxOptions, showRunCheckBox)},
    {"--select-members", offsetof(startup::SfxOptions, selectMembers)},
    {"--overwrite-choice", offsetof(startup::SfxOptions, showOverwriteChoice)},
    {"--delete-after-run", offsetof(startup::SfxOptions, deleteAfterRun)},
    {"--auto", offsetof(startup::SfxOptions, autoExtract)},
    {"--no-done-message", offsetof(startup::SfxOptions, showDoneMessage)},
    {"--pane-instead-of-list", offsetof(startup::SfxOptions, paneInsteadOfList)},
    {"--hide-archiver-button", offsetof(startup::SfxOptions, hideArchiverButton)},
    {"--show-comment", offsetof(startup::SfxOptions, showZipComment)},
    {"--no-about-extra", offsetof(startup::SfxOptions, showAboutExtra)},
    {"--no-progress", offsetof(startup::SfxOptions, showProgress)},
    {"--background", offsetof(startup::SfxOptions, showBackground)},
};
static_assert(sizeof FLAG_OPTIONS / sizeof FLAG_OPTIONS[0] ==
                  sizeof startup::OPTION_BITS / sizeof startup::OPTION_BITS[0],
              "every option bit has its flag");

struct BuildArgs {
    std::string zip, output, lang, stub, arch = "x86";
    Settings settings;
    // UTF-8 texts, converted once the code page is known.
    std::string title, destination, run, startMessage, about, pane;
    bool checksumOverride = false;
    uint32_t checksum = 0;
};

int fail(const std::string& message) {
    fprintf(stderr, "zsfx build: %s\n", message.c_str());
    return 1;
}

bool parseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    out = strtoul(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && out <= max;
}

// Returns 0 to go on, otherwise the exit status.
int parseArgs(int argc, char** argv, BuildArgs& a) {
    struct TextOption {
        const char* name;
        std::string BuildArgs::*field;
    };
    const TextOption texts[] = {
        {"--zip", &BuildArgs::zip},           {"-o", &BuildArgs::output},
        {"--output", &BuildArgs::output},     {"--lang", &BuildArgs::lang},
        {"--stub", &BuildArgs::stub},         {"--arch", &BuildArgs::arch},
        {"--title", &BuildArgs::title},       {"--destination", &BuildArgs::destination},
        {"--run", &BuildArgs::run},           {"--start-message", &BuildArgs::startMessage},
        {"--about", &BuildArgs::about},       {"--pane", &BuildArgs::pane},
    };
    a.settings.startMessageType = 0x21;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            fputs(BUILD_USAGE, stdout);
            return -1;
        }
        bool matched = false;
        for (const FlagOption& f : FLAG_OPTIONS) {
            if (strcmp(arg, f.name)) continue;
            const startup::OptionBit* bit = startup::optionBitOf(f.flag);
            (bit->byte == startup::OPTION_BYTE_A ? a.settings.optionA : a.settings.optionB) |= bit->mask;
            matched = true;
        }
        if (matched) continue;
        if (i + 1 >= argc) return fail(std::string("unknown option or missing value: ") + arg);
        const char* value = argv[++i];
        for (const TextOption& t : texts) {
            if (strcmp(arg, t.name)) continue;
            a.*(t.field) = value;
            matched = true;
        }
        if (matched) continue;
        unsigned long n = 0;
        if (!strcmp(arg, "--overwrite")) {
            if (!strcmp(value, "all")) a.settings.optionA |= startup::A_OVERWRITE_ALL;
            else if (!strcmp(value, "skip")) a.settings.optionA |= startup::A_OVERWRITE_SKIP;
            else if (strcmp(value, "ask")) return fail("--overwrite takes ask, all or skip");
        } else if (!strcmp(arg, "--start-message-type")) {
            if (!parseNumber(value, 0xFFFF, n)) return fail("--start-message-type takes a 16-bit number");
            a.settings.startMessageType = static_cast<uint16_t>(n);
        } else if (!strcmp(arg, "--settings-version")) {  // for testing the stub's checks
            if (!parseNumber(value, 0xFFFF, n)) return fail("--settings-version takes a 16-bit number");
            a.settings.version = static_cast<uint16_t>(n);
        } else if (!strcmp(arg, "--text-checksum")) {  // for testing the stub's checks
            if (!parseNumber(value, 0xFFFFFFFFul, n)) return fail("--text-checksum takes a 32-bit number");
            a.checksumOverride = true;
            a.checksum = static_cast<uint32_t>(n);
        } else {
            return fail(std::string("unknown option: ") + arg);
        }
    }
    if (a.zip.empty() || a.output.empty()) return fail("--zip and -o are required (see --help)");
    if (a.arch != "x86" && a.arch != "x64") return fail("--arch takes x86 or x64");
    if (a.stub.empty()) a.stub = toolFolder() + "/zsfx-stub-" + a.arch + ".exe";
    if (a.lang.empty()) a.lang = ZSFX_SOURCE_DIR "/lang/english.txt";
    return 0;
}

}  // namespace

std::string toolFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

int cmdBuild(int argc, char** argv) {
    BuildArgs a;
    if (int status = parseArgs(argc, argv, a)) return status < 0 ? 0 : status;

    Bytes langBytes, stub, archive;
    if (!readFile(a.lang, langBytes)) return fail("cannot read language file " + a.lang);
    Language lang;
    std::string error;
    if (!parseLanguage(std::string(langBytes.begin(), langBytes.end()), a.lang, lang, error))
        return fail(error);
    if (!readFile(a.stub, stub)) return fail("cannot read stub " + a.stub);
    if (!readFile(a.zip, archive)) return fail("cannot read archive " + a.zip);
    // Only a ZIP64 archive is refused here: the stub would report it as an
    // archive it cannot read. Anything else the directory reader finds odd
    // is the engine's to judge.
    ZipDirectory directory;
    if (!readZipDirectory(a.zip, directory, error) && directory.zip64)
        return fail(a.zip + ": " + error);

    struct Conversion {
        const char* option;
        const std::string& utf8;
        std::string& target;
    };
    const Conversion conversions[] = {
        {"--title", a.title, a.settings.title},
        {"--destination", a.destination, a.settings.destination},
        {"--run", a.run, a.settings.runCommand},
        {"--start-message", a.startMessage, a.settings.startMessage},
        {"--about", a.about, a.settings.aboutText},
        {"--pane", a.pane, a.settings.paneText},
    };
    for (const Conversion& c : conversions)
        if (!toCodePage(c.utf8, lang.codePage, c.target))
            return fail(std::string(c.option) + " does not fit code page " + std::to_string(lang.codePage));

    Bytes settingsBlock, out;
    if (!makeSettingsBlock(a.settings, settingsBlock, error)) return fail(error);
    Bytes textBlock = makeTextBlock(lang.slots, a.checksumOverride ? &a.checksum : nullptr);
    if (!assemble(stub, textBlock, settingsBlock, archive, out, error)) return fail(error);
    if (!writeFile(a.output, out)) return fail("cannot write " + a.output);
    chmod(a.output.c_str(), 0755);
    printf("%s: %zu bytes (stub %zu, text %zu, settings %zu, archive %zu)\n", a.output.c_str(),
           out.size(), stub.size(), textBlock.size(), settingsBlock.size(), archive.size());
    return 0;
}

}  // namespace zsfx
