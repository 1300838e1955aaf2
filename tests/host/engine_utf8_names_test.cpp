// Names in UTF-8: a name flagged UTF-8 (general-purpose bit 11) or given by
// an Info-ZIP Unicode path block (0x7075) whose CRC-32 is the stored name's
// is written as that UTF-8 name (on Linux as UTF-8 bytes, on Windows through
// the wide file calls); every other name, and one whose UTF-8 is not
// well-formed, keeps the code-page rule of its host. The listing decodes
// alike, the local header must store the listed name, which the file gets
// as the directory describes it, and what a run writes is logged by its
// path on disk. Archives from Python's zipfile,
// Info-ZIP zip and 7-Zip, made here, come out under their true names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "zsfx/member_list.h"
#include "platform/files.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

namespace {

using harness::Scratch;
using zipw::Archive;
using zipw::Member;

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";
constexpr uint16_t UTF8_FLAG = 0x0800;
const std::string MARK(1, platform::TEXT_UTF8);

const std::string UEBERBLICK = "\xC3\x9C" "berblick.txt";  // Überblick.txt
const std::string NIHONGO = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";  // 日本語.txt

int shell(const std::string& command) { return system(command.c_str()); }
bool have(const char* tool) { return shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

// An Info-ZIP Unicode path block: version, the CRC-32 of `storedName`, the
// UTF-8 name.
std::string unicodePathBlock(const std::string& storedName, const std::string& utf8,
                             uint8_t version = 1, uint32_t crcDelta = 0) {
    auto le16 = [](uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    const uint32_t crc = zipw::crc32(storedName) + crcDelta;
    std::string data = std::string(1, char(version)) + le16(crc & 0xFFFF) + le16(crc >> 16) + utf8;
    return le16(0x7075) + le16(uint32_t(data.size())) + data;
}

TEST(Utf8Names, WellFormedUtf8) {
    struct Case {
        const char* bytes;
        int kind;  // -1 not well-formed, 0 ASCII, 1 not ASCII
    };
    const Case cases[] = {
        {"", 0},
        {"plain.txt", 0},
        {"\xC3\x9C", 1},                  // U+00DC
        {"\xE6\x97\xA5", 1},              // U+65E5
        {"\xF0\x9F\x98\x80", 1},          // U+1F600
        {"\xF4\x8F\xBF\xBF", 1},          // U+10FFFF, the last
        {"\xED\x9F\xBF", 1},              // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", 1},              // U+E000, just above them
        {"\x81", -1},                     // a continuation byte alone
        {"\xC3", -1},                     // cut short
        {"\xE6\x97", -1},                 // cut short
        {"\xC0\xAF", -1},                 // overlong '/'
        {"\xC1\xBF", -1},                 // overlong
        {"\xE0\x80\xAF", -1},             // overlong '/'
        {"\xF0\x80\x80\xAF", -1},         // overlong '/'
        {"\xED\xA0\x80", -1},             // U+D800, a surrogate
        {"\xED\xBF\xBF", -1},             // U+DFFF
        {"\xF4\x90\x80\x80", -1},         // above U+10FFFF
        {"\xF5\x80\x80\x80", -1},         // no such lead byte
        {"\xC3\x28", -1},                 // a lead byte before ASCII
        {"a\xC3\x9C" "b\xFF", -1},        // good, then bad
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::check_utf8(reinterpret_cast<const unsigned char*>(c.bytes),
                                     static_cast<int>(strlen(c.bytes))),
                  c.kind)
            << c.bytes;
}

struct NameCase {
    const char* what;
    std::string stored;     // the header's name field
    uint8_t host;
    uint16_t flags;
    std::string extra;      // both headers' extra field
    std::string listed;     // the name the listing hands over
    std::string written;    // the file below the destination
};

std::vector<NameCase> nameCases() {
    const std::string dosUeber = "\x9A" "berblick.txt";  // Ü in code page 437
    const std::string ansiUeber = "\xDC" "berblick.txt";  // Ü in code page 1252
    return {
        {"flagged UTF-8", UEBERBLICK, zipw::HOST_UNIX, UTF8_FLAG, "", MARK + UEBERBLICK, UEBERBLICK},
        {"flagged UTF-8 from an MS-DOS host (no OEM conversion)", NIHONGO, zipw::HOST_MSDOS, UTF8_FLAG, "",
         MARK + NIHONGO, NIHONGO},
        {"flagged UTF-8 in a folder", "docs/" + NIHONGO, zipw::HOST_UNIX, UTF8_FLAG, "",
         MARK + "docs/" + NIHONGO, "docs/" + NIHONGO},
        {"flagged, ASCII throughout: no mark", "plain.txt", zipw::HOST_MSDOS, UTF8_FLAG, "", "plain.txt",
         "plain.txt"},
        {"flagged, a device name made safe", "docs/con.txt", zipw::HOST_UNIX, UTF8_FLAG, "", "docs/con.txt",
         "docs/con_.txt"},
        {"flagged, a device name in a UTF-8 path", "\xC3\xA4/aux.txt", zipw::HOST_UNIX, UTF8_FLAG, "",
         MARK + "\xC3\xA4/aux.txt", "\xC3\xA4/aux_.txt"},
        {"flagged, invalid: the OEM rule of an MS-DOS host", "\x81.txt", zipw::HOST_MSDOS, UTF8_FLAG, "",
         "\xFC.txt", "\xFC.txt"},
        {"flagged, invalid: a Unix host's name unchanged", "\xFC" "ber.txt", zipw::HOST_UNIX, UTF8_FLAG, "",
         "\xFC" "ber.txt", "\xFC" "ber.txt"},
        {"flagged, overlong: not UTF-8", "\xC0\xAF" "x", zipw::HOST_UNIX, UTF8_FLAG, "", "\xC0\xAF" "x",
         "\xC0\xAF" "x"},
        {"not flagged: UTF-8 bytes from a Unix host as they are, no mark", UEBERBLICK, zipw::HOST_UNIX, 0, "",
         UEBERBLICK, UEBERBLICK},
        {"not flagged: OEM name from an MS-DOS host", dosUeber, zipw::HOST_MSDOS, 0, "", ansiUeber, ansiUeber},
        {"Unicode path block, CRC-32 of the stored name", dosUeber, zipw::HOST_MSDOS, 0,
         unicodePathBlock(dosUeber, UEBERBLICK), MARK + UEBERBLICK, UEBERBLICK},
        {"Unicode path block behind another block", dosUeber, zipw::HOST_MSDOS, 0,
         std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9) + unicodePathBlock(dosUeber, NIHONGO),
         MARK + NIHONGO, NIHONGO},
        {"Unicode path block, wrong CRC-32: the OEM rule", dosUeber, zipw::HOST_MSDOS, 0,
         unicodePathBlock(dosUeber, UEBERBLICK, 1, 1), ansiUeber, ansiUeber},
        {"Unicode path block of an unknown version: ignored", dosUeber, zipw::HOST_MSDOS, 0,
         unicodePathBlock(dosUeber, UEBERBLICK, 2), ansiUeber, ansiUeber},
        {"Unicode path block with invalid UTF-8: the OEM rule", dosUeber, zipw::HOST_MSDOS, 0,
         unicodePathBlock(dosUeber, "\xED\xA0\x80.txt"), ansiUeber, ansiUeber},
        {"Unicode path block cut by the field's end: ignored", dosUeber, zipw::HOST_MSDOS, 0,
         unicodePathBlock(dosUeber, UEBERBLICK).substr(0, 12), ansiUeber, ansiUeber},
        {"a stored byte that reads as a mark is no mark", "\x01" + UEBERBLICK, zipw::HOST_UNIX, UTF8_FLAG, "",
         MARK + "\x1F" + UEBERBLICK, UEBERBLICK},
        {"a mark byte in an ANSI name", "a\x02" "b.txt", zipw::HOST_UNIX, 0, "", "a\x1F" "b.txt", "ab.txt"},
    };
}

int onArchive(void*, const zip::EndRecord&, char*) { return 1; }
int onMember(void* context, const zip::CentralHeader&, const engine::EntrySizes*, char* name) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return 1;
}
std::vector<std::string> listed(const std::string& path) {
    std::vector<std::string> names;
    const engine::DirectoryListing listing{&names, 515, 0, onArchive, onMember};
    EXPECT_EQ(engine::list_directory(path.c_str(), 0, listing), engine::ENGINE_OK);
    return names;
}

// Each name through the listing and a run that selects the members by the
// listed names, as the main dialog does: the listed name, the file written,
// the selection emptied, and the file logged by its path on disk.
TEST(Utf8Names, DecodedAlikeListedAndWritten) {
    for (const NameCase& c : nameCases()) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Member m = zipw::stored(c.stored, "data");
        m.hostMade = c.host;
        m.extraFlags = c.flags;
        m.localExtra = m.centralExtra = c.extra;
        Archive a;
        a.members = {m};
        harness::Script s = harness::scriptFor(scratch, a);
        const std::vector<std::string> names = listed(s.archive);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0], c.listed);

        engine::ListHandle list = zsfx::memberlist::create();
        zsfx::memberlist::add(list, names[0].c_str(), 1);
        s.selection = list;
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, engine::ENGINE_OK);
        std::map<std::string, std::string> tree = harness::readTree(scratch.path("out"));
        EXPECT_EQ(tree[c.written], "data");
        EXPECT_EQ(zsfx::memberlist::count(list), 0) << "a written member leaves the selection";
        zsfx::memberlist::destroy(list);
        // The path logged is the one written, marked where the name is UTF-8.
        const bool marked = c.listed.compare(0, 1, MARK) == 0;
        ASSERT_EQ(r.filesLogged.size(), 1u);
        EXPECT_EQ(r.filesLogged[0], scratch.path("out/") + (marked ? MARK : "") + c.written);
    }
}

// What is listed is what is written: the local header must store the
// listed name's bytes, and the name is decoded as the directory describes
// it. A Unicode path block or a UTF-8 flag that only one header carries
// changes nothing: the file gets the name the listing shows.
TEST(Utf8Names, TheListedNameIsWrittenWhateverTheLocalHeaderAdds) {
    const std::string dosUeber = "\x9A" "berblick.txt";
    const std::string ansiUeber = "\xDC" "berblick.txt";  // its ANSI form, as Linux writes it
    struct Case {
        const char* what;
        std::string stored;
        bool dosHost;
        std::string centralExtra, localExtra;
        uint16_t centralFlags, localFlags;
        std::string written;
    };
    const Case cases[] = {
        {"a Unicode path block in the central header alone", dosUeber, true,
         unicodePathBlock(dosUeber, UEBERBLICK), "", 0, 0, UEBERBLICK},
        {"a Unicode path block in the local header alone", dosUeber, true, "",
         unicodePathBlock(dosUeber, UEBERBLICK), 0, 0, ansiUeber},
        {"the UTF-8 flag in the central header alone", UEBERBLICK, false, "", "", UTF8_FLAG, 0, UEBERBLICK},
        {"the UTF-8 flag in the local header alone", UEBERBLICK, false, "", "", 0, UTF8_FLAG, UEBERBLICK},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        Member m = zipw::stored(c.stored, "data");
        if (c.dosHost) m.hostMade = zipw::HOST_MSDOS;
        m.centralExtra = c.centralExtra;
        m.localExtra = c.localExtra;
        m.centralOnlyFlags = c.centralFlags;
        m.localOnlyFlags = c.localFlags;
        Archive a;
        a.members = {m};
        harness::Script s = harness::scriptFor(scratch, a);
        EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK) << c.what;
        EXPECT_EQ(harness::readTree(scratch.path("out")), (std::map<std::string, std::string>{{c.written, "data"}}))
            << c.what;
    }
}

// A cancelled run logs the member it was writing (by its path on disk) and
// nothing after it; folders are logged as they are made.
TEST(Utf8Names, CancelLogsWhatWasWritten) {
    Scratch scratch;
    Archive a;
    for (const std::string& name : {UEBERBLICK, std::string("docs/con.txt"), NIHONGO, std::string("later.txt")}) {
        Member m = zipw::stored(name, std::string(100, 'x'));
        m.extraFlags = UTF8_FLAG;
        a.members.push_back(m);
    }
    harness::Script s = harness::scriptFor(scratch, a);
    s.cancelAtProgressCall = 3;
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.filesLogged, (std::vector<std::string>{scratch.path("out/") + MARK + UEBERBLICK,
                                                       scratch.path("out/docs/con_.txt"),
                                                       scratch.path("out/") + MARK + NIHONGO}));
    EXPECT_EQ(r.foldersLogged, (std::vector<std::string>{scratch.path("out"), scratch.path("out/docs")}));
}

// Archives made by the archivers themselves, through zsfx extract: the
// names come out as UTF-8, whatever each tool marked (Python and 7-Zip set
// bit 11; Debian's Info-ZIP zip stores the bytes of a UTF-8 system as they
// are, which the Unix host's rule keeps).
TEST(Utf8Names, ArchiversOwnArchivesThroughZsfxExtract) {
    struct Maker {
        const char* tool;
        const char* command;  // run in the folder "in"; makes ../a.zip
    };
    const Maker makers[] = {
        {"python3",
         "python3 -c 'import zipfile,os\n"
         "with zipfile.ZipFile(\"../a.zip\",\"w\",zipfile.ZIP_DEFLATED) as z:\n"
         " [z.write(os.path.join(d,f)) for d,_,fs in os.walk(\".\") for f in fs]'"},
        {"zip", "zip -q -r ../a.zip ."},
        {"7z", "7z a -tzip ../a.zip . >/dev/null"},
    };
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.tool);
        if (!have(maker.tool)) {
            ADD_FAILURE() << maker.tool << " is not installed (scripts/setup.sh installs it)";
            continue;
        }
        Scratch scratch;
        mkdir(scratch.path("in").c_str(), 0777);
        mkdir(scratch.path("in/docs").c_str(), 0777);
        zipw::writeFile(scratch.path("in/" + UEBERBLICK), "ueber\n");
        zipw::writeFile(scratch.path("in/" + NIHONGO), "nihongo\n");
        zipw::writeFile(scratch.path("in/docs/con.txt"), "device\n");
        ASSERT_EQ(shell("cd '" + scratch.path("in") + "' && LC_ALL=C.UTF-8 " + maker.command), 0);
        const std::string log = scratch.path("log");
        EXPECT_EQ(shell(ZSFX + " extract '" + scratch.path("a.zip") + "' -d '" + scratch.path("out") +
                        "' </dev/null >'" + log + "' 2>&1"),
                  0)
            << harness::readFile(log);
        std::map<std::string, std::string> tree = harness::readTree(scratch.path("out"));
        EXPECT_EQ(tree[UEBERBLICK], "ueber\n");
        EXPECT_EQ(tree[NIHONGO], "nihongo\n");
        EXPECT_EQ(tree["docs/con_.txt"], "device\n");
        for (auto& [path, content] : tree)
            EXPECT_TRUE(path == UEBERBLICK || path == NIHONGO || path == "docs/" || path == "docs/con_.txt")
                << path;
    }
}

}  // namespace
