// zsfx inspect: shows what a self-extractor carries: where its blocks are,
// whether they check out, the texts and the author's settings.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "startup/blockformat.h"
#include "startup/options.h"
#include "startup/textblock.h"
#include "zip/format.h"
#include "zsfx/blocks.h"
#include "zsfx/commands.h"
#include "zsfx/langfile.h"

namespace zsfx {

namespace {

constexpr char INSPECT_USAGE[] =
    "usage: zsfx inspect FILE [--texts] [--codepage N]\n"
    "  shows the blocks of a self-extractor; --texts also lists the 66 texts;\n"
    "  texts are shown as code page N (default 1252)\n";

uint32_t le16(const Bytes& b, size_t at) { return zip::le16(b.data() + at); }
uint32_t le32(const Bytes& b, size_t at) { return zip::le32(b.data() + at); }

// Code page of the texts shown (the file does not record it).
int displayCodePage = 1252;

// A text with control characters escaped as a language file writes them,
// converted to UTF-8 for the terminal.
std::string printable(const unsigned char* data, size_t length) {
    std::string out, utf8;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = data[i];
        if (c == '\r' && i + 1 < length && data[i + 1] == '\n') out += "\\n", ++i;
        else if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) out += "\\x" + std::to_string(c);
        else out += static_cast<char>(c);
    }
    return fromCodePage(out, displayCodePage, utf8) ? utf8 : out;
}

struct Flag {
    size_t flag;  // offset in startup::SfxOptions; its bit comes from startup::OPTION_BITS
    const char* meaning;                 // what a set bit means
};
constexpr Flag FLAGS[] = {
    {offsetof(startup::SfxOptions, showRunCheckBox), "run check box"},
    {offsetof(startup::SfxOptions, selectMembers), "select members"},
    {offsetof(startup::SfxOptions, showOverwriteChoice), "overwrite choice shown"},
    {offsetof(startup::SfxOptions, deleteAfterRun), "delete after run"},
    {offsetof(startup::SfxOptions, autoExtract), "automatic extraction"},
    {offsetof(startup::SfxOptions, showDoneMessage), "no done message"},
    {offsetof(startup::SfxOptions, paneInsteadOfList), "text pane instead of list"},
    {offsetof(startup::SfxOptions, hideArchiverButton), "archiver button hidden"},
    {offsetof(startup::SfxOptions, showZipComment), "ZIP comment shown"},
    {offsetof(startup::SfxOptions, showAboutExtra), "no About extra paragraph"},
    {offsetof(startup::SfxOptions, showProgress), "progress hidden"},
    {offsetof(startup::SfxOptions, showBackground), "background window"},
};
static_assert(sizeof FLAGS / sizeof FLAGS[0] ==
                  sizeof startup::OPTION_BITS / sizeof startup::OPTION_BITS[0],
              "every option bit has its meaning");

int fail(const std::string& message) {
    fprintf(stderr, "zsfx inspect: %s\n", message.c_str());
    return 1;
}

void printSettings(const Bytes& file, uint32_t at, uint32_t length) {
    startup::SettingsLayout l;
    if (!startup::locateSettingsFields(file.data() + at, length, l)) {
        printf("  fields:          run past the block's length (damaged)\n");
        return;
    }
    const struct {
        const char* name;
        const startup::SettingsField& field;
    } texts[] = {{"title", l.title},       {"destination", l.destination},
                 {"run command", l.runCommand}, {"start message", l.startMessage},
                 {"about text", l.aboutText},   {"pane text", l.paneText}};
    for (const auto& t : texts)
        printf("  %-16s \"%s\"\n", (std::string(t.name) + ":").c_str(),
               printable(t.field.data, t.field.length).c_str());
    printf("  message type:    0x%04x\n", l.startMessageType);
    const uint8_t bytes[2] = {file[at + blockformat::SETTINGS_OPTION_A_AT],
                              file[at + blockformat::SETTINGS_OPTION_B_AT]};
    printf("  options:         A=0x%02x B=0x%02x\n", bytes[0], bytes[1]);
    if (bytes[0] & startup::A_OVERWRITE_ALL) printf("    overwrite: replace\n");
    if (bytes[0] & startup::A_OVERWRITE_SKIP) printf("    overwrite: keep\n");
    for (const Flag& f : FLAGS) {
        const startup::OptionBit* bit = startup::optionBitOf(f.flag);
        if (bytes[bit->byte] & bit->mask) printf("    %s\n", f.meaning);
    }
}

}  // namespace

int cmdInspect(int argc, char** argv) {
    std::string path;
    bool texts = false;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--texts")) texts = true;
        else if (!strcmp(argv[i], "--codepage") && i + 1 < argc) displayCodePage = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return fputs(INSPECT_USAGE, stdout), 0;
        else if (path.empty()) path = argv[i];
        else return fail(std::string("unexpected argument: ") + argv[i]);
    }
    if (path.empty()) return fail("no file given (see --help)");
    Bytes file;
    if (!readFile(path, file)) return fail("cannot read " + path);

    using namespace blockformat;
    Bytes window(SEARCH_WINDOW_SIZE, 0);
    if (file.size() > SEARCH_WINDOW_START)
        memcpy(window.data(), file.data() + SEARCH_WINDOW_START,
               std::min<size_t>(SEARCH_WINDOW_SIZE, file.size() - SEARCH_WINDOW_START));
    Bytes signature = textSignature();
    int index = text::findSignatureCandidate(window.data(), signature.data());
    uint32_t textAt = SEARCH_WINDOW_START + static_cast<uint32_t>(index);
    if (index < 0 || textAt + TEXT_HEADER_SIZE > file.size() ||
        memcmp(file.data() + textAt, signature.data(), signature.size()) != 0)
        return fail("no text block in the search window: not a self-extractor of ours");

    uint32_t size = le32(file, textAt + 5), stored = le32(file, textAt + 9);
    printf("%s: %zu bytes\n", path.c_str(), file.size());
    printf("stub:              %u bytes\n", textAt);
    if (size < TEXT_HEADER_SIZE || size > file.size() - textAt)
        return fail("the text block's size (" + std::to_string(size) + ") does not fit the file");
    const unsigned char* body = file.data() + textAt + TEXT_HEADER_SIZE;
    uint32_t computed = text::textBlockChecksum(body, static_cast<int>(size - TEXT_HEADER_SIZE));
    printf("text block:        offset %u, %u bytes, checksum 0x%08x (%s)\n", textAt, size, stored,
           computed == stored ? "good" : stored == 0 ? "zero: test copy" : "WRONG");
    if (texts) {
        size_t pos = 0, bodySize = size - TEXT_HEADER_SIZE;
        for (const std::string& name : slotNames()) {
            const void* nul = memchr(body + pos, 0, bodySize - pos);
            if (!nul) {
                printf("  (the body ends before %s)\n", name.c_str());
                break;
            }
            size_t len = static_cast<const unsigned char*>(nul) - (body + pos);
            printf("  %s = %s\n", name.c_str(), printable(body + pos, len).c_str());
            pos += len + 1;
        }
    }

    uint32_t settingsAt = textAt + size;
    Bytes settingsSig = settingsSignature();
    if (settingsAt + SETTINGS_HEADER_SIZE > file.size() ||
        memcmp(file.data() + settingsAt, settingsSig.data(), settingsSig.size()) != 0)
        return fail("no settings block behind the text block");
    uint32_t version = le16(file, settingsAt + SETTINGS_VERSION_AT);
    uint32_t length = le16(file, settingsAt + SETTINGS_LENGTH_AT);
    printf("settings block:    offset %u, %u bytes, version %u%s\n", settingsAt, length, version,
           version == SETTINGS_VERSION ? "" : " (this stub reads version 3 only)");
    if (settingsAt + length > file.size()) return fail("the settings block runs past the end of the file");
    printSettings(file, settingsAt, length);
    uint32_t archiveAt = settingsAt + length;
    bool zip = archiveAt + 2 <= file.size() && file[archiveAt] == 'P' && file[archiveAt + 1] == 'K';
    printf("archive:           offset %u, %zu bytes%s\n", archiveAt, file.size() - archiveAt,
           zip ? "" : " (does not start with PK)");
    return zip ? 0 : 1;
}

}  // namespace zsfx
