// ZIP64 archives: the engine reads the ZIP64 end record through its locator
// right in front of the end record, and the sizes and offsets of the
// extended-information extra block, each only where its classic field says
// so. Records that contradict the file are refused as damage; bytes of a
// name or comment that look like ZIP64 records do not make an ordinary
// archive one. Archives from the general-purpose tools (Python's zipfile,
// Info-ZIP zip -fz, 7-Zip) and the shared peer data are compared with what
// Info-ZIP unzip extracts from them. zsfx build takes ZIP64 archives with
// --zip, and the listing hands over the sizes at full width.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "engine/engine.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;
using zipw::stored;

namespace {

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";
const std::string PEER = std::string(ZSFX_PEER_DATA) + "/libzip-regress/";

int shell(const std::string& command) { return system(command.c_str()); }
bool have(const char* tool) { return shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

std::string le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
}
uint64_t readLe(const std::string& s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (unsigned char)s[at + i];
    return v;
}

// An extended-information extra block holding `values` in order.
std::string zip64Block(std::initializer_list<uint64_t> values) {
    std::string data;
    for (uint64_t v : values) data += le(v, 8);
    return std::string("\x01\x00", 2) + le(data.size(), 2) + data;
}

std::string zip64Locator(uint64_t recordAt) {
    return std::string("PK\x06\x07", 4) + le(0, 4) + le(recordAt, 8) + le(1, 4);
}

std::string zip64EndRecord(uint64_t entries, uint64_t size, uint64_t offset) {
    return std::string("PK\x06\x06", 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
           le(entries, 8) + le(entries, 8) + le(size, 8) + le(offset, 8);
}

// What the ZIP64 end record states, as bends of the true values.
struct Zip64End {
    std::function<uint64_t(uint64_t)> entries = [](uint64_t v) { return v; };
    std::function<uint64_t(uint64_t)> size = [](uint64_t v) { return v; };
    std::function<uint64_t(uint64_t)> offset = [](uint64_t v) { return v; };
    bool marked = true;    // the end record's fields all ones, as a writer must when they overflow
    bool record = true;    // false: the locator names no record
};

// `file` (an archive without comment, perhaps behind a prefix) with a ZIP64
// end record and its locator in front of its end record.
std::string withZip64End(const std::string& file, const Zip64End& z) {
    const size_t endAt = file.size() - 22;
    std::string end = file.substr(endAt);
    const uint64_t entries = readLe(end, 10, 2), size = readLe(end, 12, 4), offset = readLe(end, 16, 4);
    const uint64_t recordAt = offset + size;  // from the archive's first byte
    std::string records;
    if (z.record) records = zip64EndRecord(z.entries(entries), z.size(size), z.offset(offset));
    records += zip64Locator(recordAt);
    if (z.marked) end = end.substr(0, 8) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) +
                        end.substr(20);
    return file.substr(0, endAt) + records + end;
}

std::vector<Member> threeMembers() {
    return {stored("a.txt", "first"), zipw::deflated("dir/b.txt", "second second second"),
            stored("c.txt", "third")};
}

harness::Record runOn(const Scratch& scratch, const std::string& bytes) {
    zipw::writeFile(scratch.path("a.zip"), bytes);
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    return harness::run(s);
}

// ---- the ZIP64 end record -----------------------------------------------------

struct EndCase {
    const char* what;
    std::string prefix;  // bytes in front of the archive (a stub)
    std::function<void(Zip64End&)> bend;
    int expected;
    bool extracted;
};

const uint64_t FOUR_GIB = uint64_t(1) << 32;

const EndCase END_CASES[] = {
    {"end record all ones", "", [](Zip64End&) {}, engine::ENGINE_OK, true},
    {"end record with its true values too", "", [](Zip64End& z) { z.marked = false; }, engine::ENGINE_OK, true},
    {"behind a stub", std::string(5000, 'S'), [](Zip64End&) {}, engine::ENGINE_OK, true},
    // Contradictions with the file: damage, whatever the members.
    {"more entries than the directory holds", "", [](Zip64End& z) { z.entries = [](uint64_t v) { return v * 1000; }; },
     engine::ENGINE_BAD_ARCHIVE, false},
    {"2^64-1 entries", "", [](Zip64End& z) { z.entries = [](uint64_t) { return ~uint64_t(0); }; },
     engine::ENGINE_BAD_ARCHIVE, false},
    {"directory larger than the file", "", [](Zip64End& z) { z.size = [](uint64_t v) { return v + FOUR_GIB; }; },
     engine::ENGINE_BAD_ARCHIVE, false},
    {"directory past the end of the file", "",
     [](Zip64End& z) { z.offset = [](uint64_t v) { return v + FOUR_GIB; }; }, engine::ENGINE_BAD_ARCHIVE,
     false},
    {"locator without a record, end record all ones", "", [](Zip64End& z) { z.record = false; },
     engine::ENGINE_BAD_ARCHIVE, false},
    // Records the end record's own values contradict were not written for
    // it: the archive is read as its end record states it, and the bytes
    // between the directory and the end record make its offsets need the
    // retry without correction (as any such gap does).
    {"record disagreeing with a plain end record", "",
     [](Zip64End& z) {
         z.marked = false;
         z.entries = [](uint64_t v) { return v + 1; };
     },
     engine::ENGINE_ERROR, true},
    {"locator without a record, plain end record", "",
     [](Zip64End& z) {
         z.marked = false;
         z.record = false;
     },
     engine::ENGINE_ERROR, true},
};

TEST(EngineZip64, EndRecordThroughItsLocator) {
    for (const EndCase& c : END_CASES) {
        Scratch scratch;
        Archive a;
        a.members = threeMembers();
        a.prefix = c.prefix;
        Zip64End z;
        c.bend(z);
        harness::Record r = runOn(scratch, withZip64End(zipw::build(a), z));
        EXPECT_EQ(r.result, c.expected) << c.what;
        auto tree = harness::readTree(scratch.path("out"));
        if (c.extracted) {
            EXPECT_EQ(tree["a.txt"], "first") << c.what;
            EXPECT_EQ(tree["dir/b.txt"], "second second second") << c.what;
            EXPECT_EQ(tree["c.txt"], "third") << c.what;
        } else {
            EXPECT_TRUE(tree.empty()) << c.what;
        }
    }
}

// Classic end records that say their values are in ZIP64 records, with none
// in front: damage.
TEST(EngineZip64, EndRecordNamingAbsentZip64RecordsIsRefused) {
    const std::function<void(Archive&)> bends[] = {
        [](Archive& a) { a.entriesTotal = 0xFFFF; },
        [](Archive& a) { a.centralOffset = 0xFFFFFFFF; },
        [](Archive& a) { a.centralSize = 0xFFFFFFFF; },
    };
    for (const auto& bend : bends) {
        Scratch scratch;
        Archive a;
        a.members = {stored("a.txt", "first"), stored("b.txt", "second")};
        bend(a);
        EXPECT_EQ(harness::run(harness::scriptFor(scratch, a)).result, engine::ENGINE_BAD_ARCHIVE);
        EXPECT_TRUE(harness::readTree(scratch.path("out")).empty());
    }
}

// Names and comments holding ZIP64 signatures, up to a whole fake locator
// and ZIP64 end record standing exactly where the real ones would, do not
// make an ordinary archive a ZIP64 one.
TEST(EngineZip64, SignatureBytesInNamesDoNotMakeAnArchiveZip64) {
    Scratch scratch;
    Archive a;
    a.members = {stored(std::string("PK\x06\x06name.txt", 12), "first"), stored("PK\x06\x07.txt", "second"),
                 stored("last.txt", "third")};
    // The last central header's comment ends right in front of the end
    // record: a ZIP64 end record and its locator that name the comment itself.
    a.members.back().comment = zip64EndRecord(7, 1000, 0) + zip64Locator(0);
    harness::Script s = harness::scriptFor(scratch, a);
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    auto tree = harness::readTree(scratch.path("out"));
    EXPECT_EQ(tree["last.txt"], "third");
    EXPECT_EQ(tree.size(), 3u);
}

// ---- the extended-information extra block -------------------------------------

struct MemberCase {
    const char* what;
    std::function<void(Member&)> bend;
    int expected;
};

// The first member: "0123456789" deflated (its compressed size differs) at
// offset 0.
const std::string DATA = "0123456789012345678901234567890123456789";

const MemberCase MEMBER_CASES[] = {
    {"uncompressed size", [](Member& m) {
         m.uncompressedSize = 0xFFFFFFFF;
         m.centralExtra = zip64Block({DATA.size()});
         m.localUncompressedSize = uint32_t(DATA.size());
     }, engine::ENGINE_OK},
    // All three, in the order uncompressed, compressed, offset: any other
    // order gives wrong sizes.
    {"all three central values", [](Member& m) {
         m.uncompressedSize = 0xFFFFFFFF;
         m.compressedSize = 0xFFFFFFFF;
         m.localOffsetDelta = 0xFFFFFFFFll;
         m.centralExtra = zip64Block({DATA.size(), zipw::deflateFixed(DATA).size(), 0});
         m.localUncompressedSize = uint32_t(DATA.size());
         m.localCompressedSize = uint32_t(zipw::deflateFixed(DATA).size());
     }, engine::ENGINE_OK},
    // Only the fields that are all ones have a value in the block.
    {"offset alone", [](Member& m) {
         m.localOffsetDelta = 0xFFFFFFFFll;
         m.centralExtra = zip64Block({0});
     }, engine::ENGINE_OK},
    {"local sizes", [](Member& m) {
         m.localUncompressedSize = 0xFFFFFFFF;
         m.localCompressedSize = 0xFFFFFFFF;
         m.localExtra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9) +
                        zip64Block({DATA.size(), zipw::deflateFixed(DATA).size()});
     }, engine::ENGINE_OK},
    // Values missing or contradicting the file: the member is refused.
    {"central block missing", [](Member& m) { m.compressedSize = 0xFFFFFFFF; }, engine::ENGINE_BAD_ARCHIVE},
    {"central block too short", [](Member& m) {
         m.uncompressedSize = 0xFFFFFFFF;
         m.compressedSize = 0xFFFFFFFF;
         m.centralExtra = zip64Block({DATA.size()});
     }, engine::ENGINE_BAD_ARCHIVE},
    {"offset past the end of the file", [](Member& m) {
         m.localOffsetDelta = 0xFFFFFFFFll;
         m.centralExtra = zip64Block({FOUR_GIB * 3});
     }, engine::ENGINE_BAD_ARCHIVE},
    {"compressed size past the end of the file", [](Member& m) {
         m.compressedSize = 0xFFFFFFFF;
         m.centralExtra = zip64Block({FOUR_GIB + 5});
     }, engine::ENGINE_BAD_ARCHIVE},
    {"local block missing", [](Member& m) { m.localCompressedSize = 0xFFFFFFFF; }, engine::ENGINE_ERROR},
};

TEST(EngineZip64, ExtraBlockValuesWhereTheHeaderSaysSo) {
    for (const MemberCase& c : MEMBER_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {zipw::deflated("big.bin", DATA), stored("small.txt", "kept")};
        c.bend(a.members[0]);
        EXPECT_EQ(harness::run(harness::scriptFor(scratch, a)).result, c.expected) << c.what;
        auto tree = harness::readTree(scratch.path("out"));
        EXPECT_EQ(tree.count("big.bin"), c.expected == engine::ENGINE_OK ? 1u : 0u) << c.what;
        if (c.expected == engine::ENGINE_OK) {
            EXPECT_EQ(tree["big.bin"], DATA) << c.what;
        }
        EXPECT_EQ(tree["small.txt"], "kept") << c.what;
    }
}

// The listing (the stub's member list and progress total, zsfx extract
// --list, inspect) hands over the sizes at full width, and no sizes for a
// member whose ZIP64 value is missing, which a run refuses.
int onListedArchive(void*, const zip::EndRecord&, char*) { return 1; }
int onListedMember(void* context, const zip::CentralHeader&, const engine::EntrySizes* sizes, char*) {
    static_cast<std::vector<uint64_t>*>(context)->push_back(sizes ? sizes->uncompressed_size : 0);
    return 1;
}

TEST(EngineZip64, ListingGivesSizesAtFullWidth) {
    Scratch scratch;
    Archive a;
    a.members = {stored("huge.bin", "0123456789"), stored("lost.bin", "x"), stored("plain.txt", "plain")};
    a.members[0].uncompressedSize = 0xFFFFFFFF;
    a.members[0].centralExtra = zip64Block({FOUR_GIB + 7});
    a.members[0].localUncompressedSize = 10;
    a.members[1].uncompressedSize = 0xFFFFFFFF;  // its block is missing
    const std::string path = scratch.path("a.zip");
    zipw::writeFile(path, withZip64End(zipw::build(a), Zip64End{}));

    std::vector<uint64_t> sizes;
    const engine::DirectoryListing listing = {&sizes, 515, 0, onListedArchive, onListedMember};
    EXPECT_EQ(engine::list_directory(path.c_str(), 0, listing), engine::ENGINE_OK);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{FOUR_GIB + 7, 0, 5}));

    const std::string log = scratch.path("log");
    EXPECT_EQ(WEXITSTATUS(shell(ZSFX + " extract --list '" + path + "' >" + log + " 2>&1")), 1);
    const std::string text = harness::readFile(log);
    EXPECT_NE(text.find("  4294967303            10  stored    no         huge.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("           ?             ?  stored    no         lost.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("3 members (ZIP64)"), std::string::npos) << text;
    EXPECT_NE(text.find("1 members (sizes shown as ?)"), std::string::npos) << text;
}

// A member without an extra field after one with a ZIP64 block: its
// all-ones size has no value to take (the block before it is not its own),
// and the run refuses it while writing the other.
TEST(EngineZip64, NoMemberTakesTheBlockOfTheOneBefore) {
    Scratch scratch;
    Archive a;
    a.members = {stored("a.bin", DATA), stored("b.bin", "x"), stored("c.txt", "kept")};
    a.members[0].uncompressedSize = 0xFFFFFFFF;
    a.members[0].centralExtra = zip64Block({DATA.size()});
    a.members[0].localUncompressedSize = uint32_t(DATA.size());
    a.members[1].uncompressedSize = 0xFFFFFFFF;
    EXPECT_EQ(harness::run(harness::scriptFor(scratch, a)).result, engine::ENGINE_BAD_ARCHIVE);
    auto tree = harness::readTree(scratch.path("out"));
    EXPECT_EQ(tree["a.bin"], DATA);
    EXPECT_EQ(tree.count("b.bin"), 0u);
    EXPECT_EQ(tree["c.txt"], "kept");
}

// ---- archives from the general-purpose tools, against unzip --------------------

// Extracts `zip` with the engine and with Info-ZIP unzip; both must give the
// same files.
void expectAsUnzip(const Scratch& scratch, const std::string& zip, const std::string& what) {
    const std::string ours = scratch.path("ours"), theirs = scratch.path("theirs");
    ASSERT_EQ(shell("unzip -qq -o '" + zip + "' -d '" + theirs + "' >/dev/null 2>&1"), 0) << what;
    harness::Script s;
    s.archive = zip;
    s.destination = ours;
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK) << what;
    const auto a = harness::readTree(ours), b = harness::readTree(theirs);
    EXPECT_EQ(a.size(), b.size()) << what;
    EXPECT_TRUE(a == b) << what;
}

// The peer ZIP64 archives that unzip extracts. (libzip calls the second and
// third inconsistent: a ZIP64 end record whose stated size leaves a gap in
// front of the locator, and a local ZIP64 block given twice; both readers
// take them. unzip also takes incons-zip64-checkcons-overflow.zip, writing
// nothing: its member's compressed size of 2^64 - 1 is damage here, see
// engine_peer_test.)
TEST(EngineZip64, PeerArchivesAsUnzip) {
    if (!have("unzip")) GTEST_SKIP() << "Info-ZIP unzip is not installed";
    for (const char* name : {"zip64.zip", "incons-eocd64-gap.zip", "incons-ef-local-dupe-zip64-v2.zip",
                             "streamed-zip64.zip"}) {
        Scratch scratch;
        expectAsUnzip(scratch, PEER + name, name);
    }
}

TEST(EngineZip64, PythonForceZip64AsUnzip) {
    if (!have("unzip") || !have("python3")) GTEST_SKIP() << "unzip or python3 is not installed";
    Scratch scratch;
    const std::string zip = scratch.path("py.zip");
    // Local headers with ZIP64 blocks for both sizes, stored and deflated.
    ASSERT_EQ(shell("python3 -c \"import zipfile,sys\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                    "  for i, m in enumerate((zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)):\n"
                    "    with z.open(zipfile.ZipInfo('f%d.txt' % i), 'w', force_zip64=True) as f:\n"
                    "      f.write(b'zip64 ' * (1000 + i))\n\" '" + zip + "'"),
              0);
    expectAsUnzip(scratch, zip, "python force_zip64");
}

TEST(EngineZip64, InfoZipFzAsUnzip) {
    if (!have("unzip") || !have("zip")) GTEST_SKIP() << "Info-ZIP zip or unzip is not installed";
    Scratch scratch;
    mkdir(scratch.path("in").c_str(), 0777);
    mkdir(scratch.path("in/sub").c_str(), 0777);
    zipw::writeFile(scratch.path("in/a.txt"), "hello\n");
    zipw::writeFile(scratch.path("in/sub/b.txt"), std::string(100000, 'b'));
    ASSERT_EQ(shell("cd '" + scratch.path("in") + "' && zip -q -r -fz '" + scratch.path("z64.zip") + "' ."), 0);
    expectAsUnzip(scratch, scratch.path("z64.zip"), "zip -fz");

    // zsfx extract runs the same engine; zsfx build takes the archive, and
    // its self-extractor gives the same files.
    const std::string log = scratch.path("log");
    EXPECT_EQ(shell(ZSFX + " extract '" + scratch.path("z64.zip") + "' -d '" + scratch.path("tool") + "' </dev/null >" +
                    log + " 2>&1"),
              0)
        << harness::readFile(log);
    EXPECT_EQ(harness::readFile(scratch.path("tool/sub/b.txt")), std::string(100000, 'b'));
    zipw::writeFile(scratch.path("stub.exe"), std::string(40000, '\0'));
    ASSERT_EQ(shell(ZSFX + " build --quiet --stub '" + scratch.path("stub.exe") + "' -o '" + scratch.path("out.exe") +
                    "' --zip '" + scratch.path("z64.zip") + "' >" + log + " 2>&1"),
              0)
        << harness::readFile(log);
    ASSERT_EQ(shell(ZSFX + " extract '" + scratch.path("out.exe") + "' -d '" + scratch.path("sfx") + "' </dev/null >" +
                    log + " 2>&1"),
              0)
        << harness::readFile(log);
    EXPECT_EQ(harness::readTree(scratch.path("sfx")), harness::readTree(scratch.path("in")));
}

// 70,000 empty members: more than the end record can count, so the count
// comes from the ZIP64 end record (Python's zipfile; 7-Zip from the same
// files when it is installed).
TEST(EngineZip64, SeventyThousandEmptyMembers) {
    if (!have("unzip") || !have("python3")) GTEST_SKIP() << "unzip or python3 is not installed";
    Scratch scratch;
    const std::string zip = scratch.path("many.zip");
    ASSERT_EQ(shell("python3 -c \"import zipfile,sys,os\n"
                    "os.makedirs(sys.argv[2])\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                    "  for i in range(70000):\n"
                    "    n = 'd%02d/e%05d' % (i // 1000, i)\n"
                    "    z.writestr(n, b'')\n"
                    "    os.makedirs(os.path.join(sys.argv[2], os.path.dirname(n)), exist_ok=True)\n"
                    "    open(os.path.join(sys.argv[2], n), 'wb').close()\n"
                    "\" '" + zip + "' '" + scratch.path("in") + "'"),
              0);
    expectAsUnzip(scratch, zip, "python, 70,000 members");
    EXPECT_EQ(harness::readTree(scratch.path("ours")).count("d69/e69999"), 1u);
    if (!have("7z")) return;
    Scratch second;
    ASSERT_EQ(shell("cd '" + scratch.path("in") + "' && 7z a -tzip -bd '" + second.path("7z.zip") + "' . >/dev/null"),
              0);
    expectAsUnzip(second, second.path("7z.zip"), "7z, 70,000 members");
}

// zsfx build --zip takes ZIP64 archives (a ZIP64 end record, a member's
// ZIP64 block) and its self-extractor gives their files; a member whose
// ZIP64 value is missing is refused, named, and so is a ZIP64 archive whose
// offsets count bytes in front of it (its ZIP64 records would need them
// rebased too).
TEST(EngineZip64, ToolBuildTakesZip64Archives) {
    Scratch scratch;
    const std::string stub = scratch.path("stub.exe"), log = scratch.path("log");
    zipw::writeFile(stub, std::string(40000, '\0'));
    auto build = [&](const std::string& bytes) {
        zipw::writeFile(scratch.path("a.zip"), bytes);
        return shell(ZSFX + " build --quiet --stub '" + stub + "' -o '" + scratch.path("o.exe") + "' --zip '" +
                     scratch.path("a.zip") + "' >" + log + " 2>&1");
    };
    auto extracted = [&]() {
        shell("rm -rf '" + scratch.path("out") + "'");
        EXPECT_EQ(shell(ZSFX + " extract '" + scratch.path("o.exe") + "' -d '" + scratch.path("out") +
                        "' </dev/null >" + log + " 2>&1"),
                  0)
            << harness::readFile(log);
        return harness::readTree(scratch.path("out"));
    };
    Archive a;
    a.members = threeMembers();
    ASSERT_EQ(build(withZip64End(zipw::build(a), Zip64End{})), 0) << harness::readFile(log);
    EXPECT_EQ(extracted(), (std::map<std::string, std::string>{
                               {"a.txt", "first"}, {"dir/", ""}, {"dir/b.txt", "second second second"}, {"c.txt", "third"}}));

    Archive b;
    b.members = {stored("big.bin", "0123456789")};
    b.members[0].uncompressedSize = 0xFFFFFFFF;
    b.members[0].centralExtra = zip64Block({10});
    b.members[0].localUncompressedSize = 10;
    ASSERT_EQ(build(zipw::build(b)), 0) << harness::readFile(log);
    EXPECT_EQ(extracted()["big.bin"], "0123456789");

    Archive c = b;
    c.members[0].centralExtra.clear();
    EXPECT_EQ(WEXITSTATUS(build(zipw::build(c))), 1);
    EXPECT_NE(harness::readFile(log).find("big.bin: damaged (its ZIP64 sizes"), std::string::npos)
        << harness::readFile(log);

    Archive d;
    d.members = threeMembers();
    d.prefix = std::string(3000, 'x');
    d.offsetsRelativeToFile = true;
    EXPECT_EQ(WEXITSTATUS(build(withZip64End(zipw::build(d), Zip64End{}))), 1);
    EXPECT_NE(harness::readFile(log).find("ZIP64 archive's offsets count 3000 bytes"), std::string::npos)
        << harness::readFile(log);
}

}  // namespace
