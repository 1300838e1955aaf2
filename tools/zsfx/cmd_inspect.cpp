// zsfx inspect: shows what a self-extractor carries: where its blocks are,
// whether they check out, the texts and the author's settings, and with
// --json all of that with the archive's members and the warnings, for
// scripts (the shape is described in docs/build.md).
//
// The file is read once into an Inspection; the text and the JSON printers
// only format it.
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/files.h"
#include "startup/blockformat.h"
#include "startup/options.h"
#include "startup/textblock.h"
#include "zip/format.h"
#include "zsfx/blocks.h"
#include "zsfx/buildopts.h"
#include "zsfx/commands.h"
#include "zsfx/exeresources.h"
#include "zsfx/extract_support.h"
#include "zsfx/inputs.h"
#include "zsfx/langfile.h"
#include "zsfx/signature.h"

namespace zsfx {

namespace {

// Printed for --help on stdout; cmdInspect prints nothing else with it, and returns 0 at once.
constexpr char INSPECT_USAGE[] =
    "usage: zsfx inspect FILE [--texts] [--json] [--codepage N]\n"
    "  shows the blocks of a self-extractor; --texts also lists the 66 texts;\n"
    "  --json prints everything, the archive's members and the warnings as one\n"
    "  JSON object; texts are read as code page N (default 1252)\n";


// One option bit as inspect reports it. FLAGS lists these in the order of startup::OPTION_BITS,
// and flagSet finds each bit from its field offset.
struct Flag {
    // The offset is only a key: flagSet passes it to startup::optionBitOf to learn which option
    // byte and which mask carry the bit.
    size_t flag;          // offset in startup::SfxOptions; its bit comes from startup::OPTION_BITS
    const char* meaning;  // what a set bit means
    // When null, printJson names the bit with bitOptionName(flag) instead.
    const char* key = nullptr;  // its JSON name when no build option sets it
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
    {offsetof(startup::SfxOptions, utf8Texts), "texts in UTF-8", "utf8-texts"},
};
// A bit added to startup::OPTION_BITS without a row here stops the build, so the text and JSON
// reports cannot silently drop an option.
static_assert(sizeof FLAGS / sizeof FLAGS[0] ==
                  sizeof startup::OPTION_BITS / sizeof startup::OPTION_BITS[0],
              "every option bit has its meaning");

// One archive member as onMember records it from the engine's central directory listing.
struct Member {
    std::string name;  // UTF-8
    // Taken from the engine's ZIP64-aware sizes when it hands them over, otherwise from the 32-bit
    // central header fields.
    uint64_t size = 0, compressedSize = 0;  // at full width (ZIP64)
    // attributes keeps only the low byte of the external attributes, the DOS attribute bits that
    // printJson tests.
    uint32_t crc = 0, dosTime = 0, attributes = 0;
    bool damaged = false;  // its ZIP64 values are missing or past the end of the file
    uint16_t method = 0, flags = 0;
};

// A settings-block string. name labels it in the text report, key names it in the JSON, and raw
// keeps it unconverted.
struct TextField {
    const char* name;  // as inspect prints it
    const char* key;   // as the JSON and the build's options name it
    // Bytes as stored; printable and toUtf8 convert them with displayCodePage only when printed.
    std::string raw;   // in the code page
};

// Everything inspectFile learns about one file. printText and printJson only read it, so both
// reports always agree.
struct Inspection {
    std::string path;
    size_t fileSize = 0;
    // The stub's search window. window.maxStubSize() is its end, which both reports show.
    SearchWindow window;  // where the file's stub searches for the text block
    // textAt is also the stub's size, since the stub ends where the text block begins.
    uint32_t textAt = 0, textSize = 0, storedChecksum = 0, computedChecksum = 0;
    // Filled only when texts were asked for (--texts or --json); each pair is a slot name and its
    // raw bytes.
    std::vector<std::pair<std::string, std::string>> texts;  // name, raw text
    // Cleared when the block's body runs out before every slot name has a NUL-terminated text.
    bool textsComplete = true;
    // fieldsOk is false both when the fields overflow the block and when the block runs past the
    // file, since readSettings then never locates them.
    bool settingsFound = false, fieldsOk = false;
    uint32_t settingsAt = 0, settingsLength = 0, version = 0;
    std::vector<TextField> fields;
    uint16_t messageType = 0;
    uint8_t optionA = 0, optionB = 0;
    uint32_t archiveAt = 0;
    // membersListed is true only when the engine's directory listing returned ENGINE_OK.
    bool archiveIsZip = false, membersListed = false;
    std::string comment;
    std::vector<Member> members;
    std::vector<std::string> warnings;
    // The stub's icon, version details and elevation, when it is a PE image
    // whose resources can be read.
    bool resourcesRead = false;
    ExeResourceReport resources;
    // An Authenticode signature behind the archive (not counted in it).
    SignatureReport signature;
    // Bytes from the archive's start to its end. A signature behind the archive is left out, so
    // with a signature at 900 and archiveAt 600 the size is 300, not fileSize - 600.
    uint64_t archiveSize() const {
        // The offset >= archiveAt test keeps a signature reported before the archive from making
        // the subtraction wrap.
        const uint64_t end = signature.present && signature.offset >= archiveAt ? signature.offset : fileSize;
        return end - archiveAt;
    }
};

// Code page used for every non-UTF-8 text shown; --codepage replaces it before inspectFile runs,
// so member names read during inspection use it too.
int displayCodePage = 1252;

std::string toUtf8(const std::string& raw, int codePage) {
    std::string utf8;
    // When the conversion fails, the raw bytes are returned unchanged rather than an empty string.
    return fromCodePage(raw, codePage, utf8) ? utf8 : raw;
}

// A text with control characters escaped as a language file writes them,
// converted to UTF-8 for the terminal.
std::string printable(const std::string& raw) {
    // A text marked as UTF-8 is shown from behind its mark, unconverted.
    const bool utf8 = isMarkedUtf8(raw);
    // Escapes are built before the code-page conversion, because they are plain ASCII and convert
    // to themselves.
    std::string out;
    // The mark is the first byte, so a marked text starts at index 1.
    for (size_t i = utf8 ? 1 : 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        // Only a CR LF pair becomes \n. A lone CR or LF falls through to the \x form below, with
        // the byte's value written in decimal digits, so LF shows as \x10.
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') out += "\\n", ++i;
        else if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) out += "\\x" + std::to_string(c);
        else out += static_cast<char>(c);
    }
    // A marked text is already UTF-8, so converting it again from the code page would garble it.
    return utf8 ? out : toUtf8(out, displayCodePage);
}

// A problem with the file itself, such as unreadable or not a self-extractor: exit status 1.
int fail(const std::string& message) {
    fprintf(stderr, "zsfx inspect: %s\n", message.c_str());
    return 1;
}
// A mistake in the command line itself: exit status 2.
int usage(const std::string& message) {
    fprintf(stderr, "zsfx inspect: %s (see zsfx inspect --help)\n", message.c_str());
    return 2;
}

bool flagSet(const Inspection& in, size_t flag) {
    const startup::OptionBit* bit = startup::optionBitOf(flag);
    // The bit lives in optionA or optionB depending on which byte startup::optionBitOf reports for
    // it; any set bit under the mask counts.
    return ((bit->byte == startup::OPTION_BYTE_A ? in.optionA : in.optionB) & bit->mask) != 0;
}

const char* overwriteName(uint8_t optionA) {
    // Replacing wins: a block with both overwrite bits set is reported as "all".
    if (optionA & startup::A_OVERWRITE_ALL) return "all";
    if (optionA & startup::A_OVERWRITE_SKIP) return "skip";
    return "ask";
}

// ---- reading --------------------------------------------------------------------

int onArchive(void* context, const zip::EndRecord&, char* comment) {
    // Only the comment is kept. Returning 1 lets the listing go on to the members.
    if (comment) static_cast<Inspection*>(context)->comment = comment;
    return 1;
}

// Called once per central directory entry. sizes is null when the engine could not get the
// member's ZIP64 values, and that null alone marks the member damaged.
int onMember(void* context, const zip::CentralHeader& h, const engine::EntrySizes* sizes, char* name) {
    Inspection& in = *static_cast<Inspection*>(context);
    Member m;
    // The engine hands over the name as the self-extractor shows it: a UTF-8
    // name marked as such, any other already in the ANSI code page.
    const bool utf8 = platform::hasUtf8(name) || isAscii(name);
    platform::dropTextMarks(name);
    m.name = utf8 ? std::string(name) : toUtf8(name, displayCodePage);
    m.size = sizes ? sizes->uncompressed_size : h.uncompressed_size;
    m.compressedSize = sizes ? sizes->compressed_size : h.compressed_size;
    m.damaged = !sizes;
    m.crc = h.crc;
    m.dosTime = h.dos_time;
    // The low byte of the external attributes holds the DOS attribute bits that printJson tests.
    m.attributes = h.external_attributes & 0xFF;
    m.method = h.method;
    m.flags = h.flags;
    in.members.push_back(std::move(m));
    return 1;
}

void readMembers(Inspection& in) {
    // The Inspection is the context handed back to onArchive and onMember; names are cut at the
    // engine's LISTED_NAME_LIMIT.
    const engine::DirectoryListing listing = {&in, engine::LISTED_NAME_LIMIT, 1, onArchive, onMember};
    // Offsets are read from in.archiveAt, so the directory is streamed from the file rather than
    // from the front bytes inspectFile holds.
    const int r = engine::list_directory(in.path.c_str(), in.archiveAt, listing);
    in.membersListed = r == engine::ENGINE_OK;
    // These two results mean the file ends too early. Every other failure means the archive's
    // offsets or ZIP64 records do not fit a self-extractor.
    if (r == engine::ENGINE_ERROR || r == engine::ENGINE_EOF) {
        // The end record is searched from the file's end: a download cut
        // short has none, or one whose directory runs past the end.
        in.warnings.push_back(std::string("the archive ") +
                              (r == engine::ENGINE_ERROR ? "has no end record"
                                                         : "'s central directory runs past the end of the file") +
                              ": the file is truncated or damaged (download it again)");
        return;
    }
    if (!in.membersListed) {
        in.warnings.push_back(std::string("the self-extractor cannot list the archive's members (") + resultName(r) +
                              "): its offsets must count from the archive's first byte, and its ZIP64 records "
                              "must agree with the file");
        return;
    }
    // Members are checked only after a full listing, so a damaged or oddly named member adds its
    // own warning without stopping the others.
    for (const Member& m : in.members) {
        if (m.damaged)
            in.warnings.push_back(m.name + ": its ZIP64 sizes or offset are missing or past the end of the file "
                                           "(the self-extractor refuses it as damaged)");
        // LZMA only where the stubs built beside this tool decode it.
        const bool lzmaDecoded = m.method == zip::METHOD_LZMA && ZSFX_STUB_LZMA;
        if (m.method != zip::METHOD_STORED && m.method != zip::METHOD_DEFLATED && !lzmaDecoded)
            in.warnings.push_back(m.name + ": " + methodName(m.method) + ", which the self-extractor cannot extract");
        const NameCheck check = checkMemberName(m.name);
        // An invalid UTF-8 name is not warned about here; every other name problem is.
        if (check.problem != NameProblem::None && check.problem != NameProblem::InvalidUtf8)
            in.warnings.push_back(m.name + ": " + check.explanation);
    }
}

// Called only once the settings signature has been found at in.settingsAt, within the bytes
// readFront returned.
void readSettings(const Bytes& file, Inspection& in) {
    using namespace blockformat;
    const uint32_t at = in.settingsAt;
    // Version and length are read from the header before the block's length is checked against the
    // file; the header itself was checked to fit.
    in.version = zip::le16(file.data() + at + SETTINGS_VERSION_AT);
    in.settingsLength = zip::le16(file.data() + at + SETTINGS_LENGTH_AT);
    // The warning is only recorded: the fields are still read in version 3's layout.
    if (in.version != SETTINGS_VERSION) in.warnings.push_back("settings version " + std::to_string(in.version) +
                                                                 ": the self-extractor reads version 3 only");
    // When the block runs past the file, the options and fields stay unread and fieldsOk stays
    // false; inspectFile then fails with the truncation message.
    if (at + in.settingsLength > file.size()) return;
    in.optionA = file[at + SETTINGS_OPTION_A_AT];
    in.optionB = file[at + SETTINGS_OPTION_B_AT];
    startup::SettingsLayout l;
    in.fieldsOk = startup::locateSettingsFields(file.data() + at, in.settingsLength, l);
    if (!in.fieldsOk) {
        in.warnings.push_back("the settings fields run past the block's length (damaged)");
        return;
    }
    // Copies each field's bytes out, so the Inspection does not point into the file buffer.
    auto raw = [](const startup::SettingsField& f) { return std::string(reinterpret_cast<const char*>(f.data), f.length); };
    in.fields = {{"title", "title", raw(l.title)},
                 {"destination", "destination", raw(l.destination)},
                 {"run command", "run", raw(l.runCommand)},
                 {"start message", "start-message", raw(l.startMessage)},
                 {"about text", "about", raw(l.aboutText)},
                 {"pane text", "pane", raw(l.paneText)}};
    in.messageType = l.startMessageType;
    // A zero-length run command counts as none.
    const bool hasRun = l.runCommand.length > 0;
    if (!hasRun && (in.optionA & startup::A_SHOW_RUN_CHECKBOX))
        in.warnings.push_back("the run check box is asked for, but there is no run command (the box stays hidden)");
    if (!hasRun && (in.optionA & startup::A_DELETE_AFTER_RUN))
        in.warnings.push_back("delete after run is asked for, but there is no run command");
}

// Text blocks are 66 short texts; a size beyond this is damage, not text.
constexpr uint32_t MAX_TEXT_BLOCK_SIZE = 1u << 20;

// Reads the first `limit` bytes of `path` (all of a shorter file) and its
// size. Only a regular file is read: a device or a pipe has no end to
// search from.
bool readFront(const std::string& path, uint64_t limit, Bytes& out, uint64_t& size, std::string& error) {
    // O_CLOEXEC keeps the descriptor out of any program started later.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        error = "cannot read " + path + ": " +
                (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file (a device, a pipe or a socket)");
        return false;
    }
    // The full size is reported even when only the first limit bytes are read, so callers can
    // check offsets against the real end.
    size = uint64_t(st.st_size);
    // For a 5 MB file and a limit of 70 KB, only 70 KB is read; a 30 KB file is read whole.
    out.assign(size_t(std::min(limit, size)), 0);
    size_t got = 0;
    while (got < out.size()) {
        // pread at the running offset, so short reads continue where they stopped and the file
        // position never matters.
        const ssize_t n = pread(fd, out.data() + got, out.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        // A zero read before the buffer is full means the file got shorter than fstat said.
        if (n <= 0) {
            error = "cannot read " + path + ": " + (n < 0 ? strerror(errno) : "it shrank while being read");
            close(fd);
            return false;
        }
        got += size_t(n);
    }
    close(fd);
    return true;
}

// Fills `in` from the file; returns 0, or the exit status after a message
// when the file is no self-extractor of ours.
int inspectFile(const std::string& path, bool wantTexts, Inspection& in) {
    using namespace blockformat;
    // Only the front is read: the stub and its search window (the longest
    // either stub has), then the text block and the settings block behind
    // it; the archive's directory is streamed by the engine's reader. A file
    // of any size costs the same.
    Bytes file;
    std::string error;
    uint64_t fileSize = 0;
    // The first read takes the stub and the longest window, plus room for a text header found at
    // the window's very end.
    if (!readFront(path, SEARCH_WINDOW_START + SEARCH_WINDOW_SIZE_X64 + TEXT_HEADER_SIZE, file, fileSize, error))
        return fail(error);
    in.path = path;
    in.fileSize = fileSize;

    // The file starts with its stub, whose machine names its window.
    const SearchWindow searched = in.window = stubSearchWindow(file);
    // The copy is zero-padded when the file ends inside the window, so the search always sees
    // searched.size bytes.
    Bytes window(searched.size, 0);
    if (file.size() > searched.start)
        memcpy(window.data(), file.data() + searched.start,
               std::min<size_t>(searched.size, file.size() - searched.start));
    Bytes signature = textSignature();
    // A negative index means no candidate was found. textAt is only trusted after the checks
    // below.
    int index = text::findSignatureCandidate(window.data(), signature.data(), int(searched.size));
    in.textAt = searched.start + static_cast<uint32_t>(index);
    // The memcmp confirms the signature really starts at the candidate before any header field is
    // read.
    if (index < 0 || in.textAt + TEXT_HEADER_SIZE > file.size() ||
        memcmp(file.data() + in.textAt, signature.data(), signature.size()) != 0)
        return fail("no text block in the search window: not a self-extractor of ours");
    in.textSize = zip::le32(file.data() + in.textAt + TEXT_SIZE_AT);
    in.storedChecksum = zip::le32(file.data() + in.textAt + TEXT_CHECKSUM_AT);
    // The size must at least cover the header and must end within the file; "truncated" is added
    // only when it covers the header, since a smaller size is damage, not a short download.
    if (in.textSize < TEXT_HEADER_SIZE || in.textSize > fileSize - in.textAt)
        return fail("the text block's size (" + std::to_string(in.textSize) + ") does not fit the file" +
                    (in.textSize >= TEXT_HEADER_SIZE ? ": it is truncated (download it again)" : ""));
    if (in.textSize > MAX_TEXT_BLOCK_SIZE)
        return fail("the text block's size (" + std::to_string(in.textSize) + ") is beyond any text block's");
    // The front up to the settings block's longest end and the archive's "PK".
    const uint64_t frontEnd = uint64_t(in.textAt) + in.textSize + UINT16_MAX + sizeof ZIP_DATA_START;
    if (!readFront(path, frontEnd, file, fileSize, error)) return fail(error);
    const unsigned char* body = file.data() + in.textAt + TEXT_HEADER_SIZE;
    const size_t bodySize = in.textSize - TEXT_HEADER_SIZE;
    // The checksum covers the body only, the bytes after the text header.
    in.computedChecksum = text::textBlockChecksum(body, static_cast<int>(bodySize));
    // A stored checksum of 0 gets its own warning, apart from one that is simply wrong.
    if (in.computedChecksum != in.storedChecksum)
        in.warnings.push_back(in.storedChecksum == 0 ? "the text block's checksum is 0: only a copy named ~test.exe runs"
                                                     : "the text block's checksum is wrong: the self-extractor refuses to start");
    if (wantTexts) {
        size_t pos = 0;
        // Texts follow one another as NUL-terminated strings in slotNames() order. The first slot
        // without a NUL ends the walk, and the slots after it stay absent.
        for (const std::string& name : slotNames()) {
            const void* nul = memchr(body + pos, 0, bodySize - pos);
            if (!nul) {
                in.textsComplete = false;
                in.warnings.push_back("the text block ends before " + name);
                break;
            }
            // len excludes the NUL; pos then moves past it to the next text.
            const size_t len = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (body + pos));
            in.texts.emplace_back(name, std::string(reinterpret_cast<const char*>(body + pos), len));
            pos += len + 1;
        }
    }

    // Only the stub's bytes, up to textAt, are handed over; readSignature also gets the full file
    // size.
    readSignature(path, Bytes(file.begin(), file.begin() + in.textAt), fileSize, in.signature);
    std::string unread;
    // Resources are read from the stub's bytes only, bounded by the window's end. Failing to read
    // them just leaves resourcesRead false, and the reason in unread goes unused.
    in.resourcesRead = readExeResources(Bytes(file.begin(), file.begin() + in.textAt), searched.maxStubSize(), in.resources,
                                        unread);

    // The settings block must start right where the text block ends; no search is made for it.
    in.settingsAt = in.textAt + in.textSize;
    Bytes settingsSig = settingsSignature();
    if (in.settingsAt + SETTINGS_HEADER_SIZE > fileSize ||
        memcmp(file.data() + in.settingsAt, settingsSig.data(), settingsSig.size()) != 0)
        return fail("no settings block behind the text block");
    in.settingsFound = true;
    readSettings(file, in);
    // Checked after readSettings, so the version warning and the header values are already filled
    // in before this failure.
    if (in.settingsAt + in.settingsLength > fileSize)
        return fail("the settings block runs past the end of the file: it is truncated (download it again)");
    in.archiveAt = in.settingsAt + in.settingsLength;
    // Tested against the bytes read so far; frontEnd made sure those reach two bytes past the
    // longest settings block.
    in.archiveIsZip = in.archiveAt + 2 <= file.size() && file[in.archiveAt] == 'P' && file[in.archiveAt + 1] == 'K';
    if (!in.archiveIsZip) in.warnings.push_back("the archive does not start with PK: the self-extractor refuses to start");
    else readMembers(in);
    return 0;
}

// ---- printing ---------------------------------------------------------------------

std::string dotted(uint64_t v) {
    return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." +
           std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string(v & 0xFFFF);
}

// "32x32 32-bit", "256x256 PNG": an icon image as its group entry and data say.
std::string iconImageName(const IconImage& image) {
    // An icon directory stores 256 as 0, so a zero width or height reads as 256.
    const int width = image.width ? image.width : 256, height = image.height ? image.height : 256;
    // Bytes 1 to 3 spell PNG in a PNG image's signature; any other image is described by its bit
    // count.
    const bool png = image.data.size() >= 4 && image.data[1] == 'P' && image.data[2] == 'N' && image.data[3] == 'G';
    return std::to_string(width) + "x" + std::to_string(height) + " " +
           (png ? std::string("PNG") : std::to_string(image.bitCount) + "-bit");
}

void printResources(const ExeResourceReport& r) {
    // room is how much more the resources could grow before the stub would reach the end of its
    // search window.
    printf("resources:         %u bytes, room for %u more before the search window's end\n", r.resourceBytes, r.room);
    std::string icon;
    for (const IconImage& image : r.mainIcon) icon += (icon.empty() ? "" : ", ") + iconImageName(image);
    printf("  icon:            %s\n", icon.empty() ? "(none)" : icon.c_str());
    if (r.hasVersion) {
        printf("  version:         file %s, product %s\n", dotted(r.fileVersion).c_str(), dotted(r.productVersion).c_str());
        for (const auto& [key, text] : r.versionStrings)
            printf("    %-18s\"%s\"\n", (key + ":").c_str(), text.c_str());
    }
    printf("  elevation:       %s\n", r.elevation.empty() ? "(no manifest level)" : r.elevation.c_str());
}

void printText(const Inspection& in) {
    printf("%s: %zu bytes\n", in.path.c_str(), in.fileSize);
    // The stub's size is textAt, printed against the window it was searched in.
    printf("stub:              %u bytes, text block searched at %u..%u\n", in.textAt, in.window.start,
           in.window.maxStubSize());
    if (in.resourcesRead) printResources(in.resources);
    printf("text block:        offset %u, %u bytes, checksum 0x%08x (%s)\n", in.textAt, in.textSize,
           in.storedChecksum,
           in.computedChecksum == in.storedChecksum ? "good" : in.storedChecksum == 0 ? "zero: test copy" : "WRONG");
    for (const auto& [name, raw] : in.texts) printf("  %s = %s\n", name.c_str(), printable(raw).c_str());
    // slotNames()[texts.size()] is the first slot the body had no text for.
    if (!in.textsComplete) printf("  (the body ends before %s)\n", slotNames()[in.texts.size()].c_str());
    printf("settings block:    offset %u, %u bytes, version %u%s\n", in.settingsAt, in.settingsLength, in.version,
           in.version == blockformat::SETTINGS_VERSION ? "" : " (this stub reads version 3 only)");
    if (in.settingsAt + in.settingsLength > in.fileSize) return;
    if (!in.fieldsOk) {
        printf("  fields:          run past the block's length (damaged)\n");
    } else {
        for (const TextField& f : in.fields)
            printf("  %-16s \"%s\"\n", (std::string(f.name) + ":").c_str(), printable(f.raw).c_str());
        printf("  message type:    0x%04x\n", in.messageType);
        printf("  options:         A=0x%02x B=0x%02x\n", in.optionA, in.optionB);
        // These two bits are reported apart from FLAGS, since no FLAGS row covers them.
        if (in.optionA & startup::A_OVERWRITE_ALL) printf("    overwrite: replace\n");
        if (in.optionA & startup::A_OVERWRITE_SKIP) printf("    overwrite: keep\n");
        for (const Flag& f : FLAGS)
            if (flagSet(in, f.flag)) printf("    %s\n", f.meaning);
    }
    printf("archive:           offset %u, %llu bytes%s\n", in.archiveAt, (unsigned long long)in.archiveSize(),
           in.archiveIsZip ? "" : " (does not start with PK)");
    if (in.membersListed) printf("  members:         %zu\n", in.members.size());
    if (in.signature.present)
        printf("signature:         offset %llu, %llu bytes, signed by %s, %s\n",
               (unsigned long long)in.signature.offset, (unsigned long long)in.signature.size,
               in.signature.subject.empty() ? "(a name not found)" : in.signature.subject.c_str(),
               in.signature.timestamp.empty() ? "no time stamp (invalid once the certificate expires)"
                                              : ("time-stamped " + in.signature.timestamp).c_str());
    else
        printf("signature:         none\n");
    // Warnings come last, in the order inspectFile and its readers found them.
    for (const std::string& w : in.warnings) printf("warning: %s\n", w.c_str());
}

// A DOS stamp holds the date in its high 16 bits and the time in its low 16; years count from 1980
// and seconds are stored halved, so a seconds field of 29 prints as 58.
std::string isoTime(uint32_t dos) {
    char text[24];
    snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (dos >> 25), (dos >> 21) & 0x0F,
             (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
    return text;
}

// ordered_json keeps the keys in the order they are set, so the output's shape stays fixed for
// scripts.
void printJson(const Inspection& in) {
    using json = nlohmann::ordered_json;
    json j;
    j["file"] = in.path;
    j["size"] = in.fileSize;
    j["stub"] = {{"size", in.textAt},
                 {"searchWindow", {{"start", in.window.start}, {"end", in.window.maxStubSize()}}}};
    if (in.resourcesRead) {
        // Keyed by the build options that set them.
        const ExeResourceReport& r = in.resources;
        json icon = json::array();
        for (const IconImage& image : r.mainIcon)
            icon.push_back({{"image", iconImageName(image)}, {"size", image.data.size()}});
        json resources = {{"size", r.resourceBytes}, {"room", r.room}, {"icon", icon}};
        for (const auto& [key, text] : r.versionStrings)
            if (const char* option = versionOptionName(key)) resources[option] = text;
        if (r.hasVersion)
            resources["fixedVersions"] = {{"file", dotted(r.fileVersion)}, {"product", dotted(r.productVersion)}};
        resources["elevation"] = r.elevation;
        j["stub"]["resources"] = resources;
    }
    j["textBlock"] = {{"offset", in.textAt},
                      {"size", in.textSize},
                      {"checksum", in.storedChecksum},
                      {"checksumGood", in.computedChecksum == in.storedChecksum}};
    json texts = json::object();
    // Texts are converted from the code page even when marked as UTF-8; the text report's
    // printable handles that mark, this conversion does not.
    for (const auto& [name, raw] : in.texts) texts[name] = toUtf8(raw, displayCodePage);
    j["texts"] = texts;
    json s = {{"offset", in.settingsAt}, {"length", in.settingsLength}, {"version", in.version}};
    // Without located fields the settings object has only offset, length and version.
    if (in.fieldsOk) {
        for (const TextField& f : in.fields) s[f.key] = toUtf8(f.raw, displayCodePage);
        s["start-message-type"] = in.messageType;
        s["optionA"] = in.optionA;
        s["optionB"] = in.optionB;
        s["overwrite"] = overwriteName(in.optionA);
        // Every option bit gets a key, true or false, so a script never has to treat a missing key
        // as unset.
        for (const Flag& f : FLAGS) s[f.key ? f.key : bitOptionName(f.flag)] = flagSet(in, f.flag);
    }
    j["settings"] = s;
    json members = json::array();
    for (const Member& m : in.members)
        members.push_back({{"name", m.name},
                           {"size", m.size},
                           {"compressedSize", m.compressedSize},
                           {"method", methodName(m.method)},
                           {"encrypted", (m.flags & zip::FLAG_ENCRYPTED) != 0},
                           {"crc32", m.crc},
                           {"time", isoTime(m.dosTime)},
                           {"folder", (m.attributes & zip::DOS_DIRECTORY) != 0},
                           {"readOnly", (m.attributes & zip::DOS_READ_ONLY) != 0},
                           {"hidden", (m.attributes & zip::DOS_HIDDEN) != 0},
                           {"system", (m.attributes & zip::DOS_SYSTEM) != 0}});
    j["archive"] = {{"offset", in.archiveAt},
                    {"size", in.archiveSize()},
                    {"comment", toUtf8(in.comment, displayCodePage)},
                    {"members", members}};
    if (in.signature.present)
        j["signature"] = {{"offset", in.signature.offset},
                          {"size", in.signature.size},
                          {"subject", in.signature.subject},
                          {"timestamp", in.signature.timestamp.empty() ? json(nullptr) : json(in.signature.timestamp)}};
    else
        j["signature"] = nullptr;
    j["warnings"] = in.warnings;
    // error_handler_t::replace writes invalid UTF-8 as U+FFFD instead of throwing, so a name or
    // text that failed conversion does not stop the output.
    printf("%s\n", j.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

}  // namespace

int cmdInspect(int argc, char** argv) {
    std::string path;
    bool texts = false, json = false;
    for (int i = 0; i < argc; ++i) {
        // Options and the file may come in any order; only one file is accepted.
        if (!strcmp(argv[i], "--texts")) texts = true;
        else if (!strcmp(argv[i], "--json")) json = true;
        else if (!strcmp(argv[i], "--codepage") && i + 1 < argc) displayCodePage = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return fputs(INSPECT_USAGE, stdout), 0;
        else if (argv[i][0] == '-' && argv[i][1] != '\0') return usage(std::string("unknown option ") + argv[i]);
        else if (path.empty()) path = argv[i];
        else return usage(std::string("unexpected argument: ") + argv[i]);
    }
    if (path.empty()) return usage("no file given");
    Inspection in;
    // --json needs the texts too, so either flag makes inspectFile read them.
    if (int status = inspectFile(path, texts || json, in)) return status;
    if (json) printJson(in);
    else printText(in);
    // A file that inspected but whose archive lacks its "PK" or could not be listed still prints
    // its report, then exits with 1.
    return in.archiveIsZip && in.membersListed ? 0 : 1;
}

}  // namespace zsfx
