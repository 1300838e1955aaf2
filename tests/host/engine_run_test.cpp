// The engine's run results: the result-code table of engine_run over
// archives made by the tests' own writer, the end-record search and the
// prefix correction, the groups of 64, and the name-length limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "startup/blockformat.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;
using zipw::stored;
using zipw::deflated;

namespace {

// Reads a little-endian 32-bit field at byte offset at of archive bytes the writer built; the
// caller keeps at + 3 inside b.
uint32_t get32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The base archive most rows alter: a stored member at the top and a deflated one inside a folder,
// so a plain run makes one file, one folder and one file below it.
Archive two_members() {
    Archive a;
    a.members = {stored("one.txt", "first member\n"), deflated("dir/two.txt", "second member\n")};
    return a;
}

// One row of the result table; file builds the archive's bytes only when the row's test instance
// runs, and files lists paths that must exist afterwards, checked for presence only, not content.
struct ResultCase {
    const char* what;
    std::function<std::string()> file;  // the archive file's bytes
    int expected;
    std::vector<std::string> files;  // files expected in the destination
};

// A row expecting an error may still list files, those written before or beside the member that
// fails.
const ResultCase RESULT_CASES[] = {
    {"stored and deflated members", [] { return zipw::build(two_members()); }, engine::ENGINE_OK,
     {"one.txt", "dir/two.txt"}},
    {"offsets relative to the archive behind a stub",
     [] {
         Archive a = two_members();
         // The writer's offsets count from the archive's start by default, so the engine must add
         // these 40000 bytes in front to find anything.
         a.prefix = std::string(40000, 'S');
         return zipw::build(a);
     },
     engine::ENGINE_OK, {"one.txt", "dir/two.txt"}},
    {"offsets already relative to the file",
     [] {
         Archive a = two_members();
         a.prefix = std::string(40000, 'S');
         // Here the offsets already include the 40000-byte prefix, so the correction must come out
         // as 0 rather than be added twice.
         a.offsetsRelativeToFile = true;
         return zipw::build(a);
     },
     engine::ENGINE_OK, {"one.txt", "dir/two.txt"}},
    {"empty archive: end record only", [] { return zipw::build(Archive{}); }, engine::ENGINE_WARNING, {}},
    {"a stub with nothing appended", [] { return std::string(40000, 'S'); }, engine::ENGINE_ERROR, {}},
    {"central directory offset 0 is repaired",
     [] {
         Archive a = two_members();
         // An offset of 0 puts the directory at the file's first byte; both files still come out,
         // yet the expected result is ENGINE_ERROR.
         a.centralOffset = 0;
         return zipw::build(a);
     },
     engine::ENGINE_ERROR, {"one.txt", "dir/two.txt"}},
    {"central directory not where the end record puts it",
     [] {
         // Offset and size still add up to where the end record stands, so
         // the correction is 0 both ways and nothing is found there.
         Archive a = two_members();
         std::string plain = zipw::build(a);
         // With no archive comment the end record is the last 22 bytes: its size field sits at
         // size - 22 + 12 = size - 10 and its offset field at size - 22 + 16 = size - 6.
         const uint32_t offset = get32(plain, plain.size() - 6);
         const uint32_t size = get32(plain, plain.size() - 10);
         // Moving the offset back 3 and growing the size by 3 keeps offset + size equal to the end
         // record's position, so the correction stays 0 and the read at offset - 3 meets no
         // directory signature.
         a.centralOffset = offset - 3;
         a.centralSize = size + 3;
         return zipw::build(a);
     },
     engine::ENGINE_BAD_ARCHIVE, {}},
    {"one entry more than the directory holds: the kept ones still extract",
     [] {
         Archive a = two_members();
         // The end record counts three entries while the directory holds two.
         a.entriesTotal = 3;
         return zipw::build(a);
     },
     engine::ENGINE_BAD_ARCHIVE, {"one.txt", "dir/two.txt"}},
    {"an unsupported method next to a stored member",
     [] {
         Archive a = two_members();
         // A method number the engine does not read, with two arbitrary bytes as data: this member
         // is skipped while one.txt still extracts.
         a.members[1].method = 12;
         a.members[1].compressed = "xx";
         return zipw::build(a);
     },
     engine::ENGINE_UNSUPPORTED, {"one.txt"}},
    {"version needed 2.1 is unsupported",
     [] {
         Archive a = two_members();
         // A version needed above those read marks even a stored member unsupported, and the other
         // member is extracted.
         a.members[0].versionNeeded = 21;
         return zipw::build(a);
     },
     engine::ENGINE_UNSUPPORTED, {"dir/two.txt"}},
    {"only unsupported members", [] {
         Archive a;
         a.members = {stored("a", "a")};
         a.members[0].versionNeeded = 46;  // 4.5 is ZIP64's, which is read
         return zipw::build(a);
     },
     engine::ENGINE_UNSUPPORTED, {}},
    {"local method 8 under a central 0 is inflated",
     [] {
         Archive a;
         a.members = {deflated("x.txt", "inflated anyway\n")};
         // The local header says deflate and the directory says stored; the local header decides
         // how the data is read.
         a.members[0].centralMethod = zipw::STORED;
         return zipw::build(a);
     },
     engine::ENGINE_OK, {"x.txt"}},
    {"a CRC mismatch keeps the file",
     [] {
         Archive a = two_members();
         // A wrong CRC in the headers: the data is written whole, the mismatch found at its end
         // gives ENGINE_ERROR, and the file stays.
         a.members[0].crc = 0x12345678;
         return zipw::build(a);
     },
     engine::ENGINE_ERROR, {"one.txt", "dir/two.txt"}},
    {"damaged Deflate data",
     [] {
         Archive a;
         a.members = {deflated("bad.txt", "abc")};
         // Four 0xff bytes are not valid Deflate data; bad.txt is still created though the run
         // ends with ENGINE_ERROR.
         a.members[0].compressed = std::string("\xff\xff\xff\xff", 4);
         return zipw::build(a);
     },
     engine::ENGINE_ERROR, {"bad.txt"}},
    {"a missing local header signature",
     [] {
         Archive a = two_members();
         // Without its signature the first local header cannot be read; the second member is
         // unaffected.
         a.members[0].omitLocalSignature = true;
         return zipw::build(a);
     },
     engine::ENGINE_ERROR, {"dir/two.txt"}},
    {"a local offset before the start of the file",
     [] {
         Archive a = two_members();
         // The first local header stands at the archive's start, so 100 bytes back points before
         // the file.
         a.members[0].localOffsetDelta = -100;
         return zipw::build(a);
     },
     engine::ENGINE_BAD_ARCHIVE, {"dir/two.txt"}},
    {"the only member encrypted and no password fits",
     [] {
         Archive a;
         a.members = {stored("secret.txt", "hidden\n")};
         // No password the run tries fits, and with only this member nothing is written.
         a.members[0].password = "not-the-default";
         return zipw::build(a);
     },
     engine::ENGINE_BAD_PASSWORD, {}},
    {"one of two encrypted members opens with the first-try password",
     [] {
         Archive a;
         a.members = {stored("open.txt", "open\n"), stored("shut.txt", "shut\n")};
         // The run's first-try password opens this member and not the other, so one file comes out
         // and the result is a warning.
         a.members[0].password = blockformat::DEFAULT_PASSWORD;
         a.members[1].password = "other";
         return zipw::build(a);
     },
     engine::ENGINE_WARNING, {"open.txt"}},
    {"a name that leaves no file name", [] {
         Archive a;
         // The folder part is made, and readTree lists it as "dir/", but ".." leaves no file to
         // write.
         a.members = {stored("dir/..", "x")};
         return zipw::build(a);
     },
     engine::ENGINE_ERROR, {"dir/"}},
};

class EngineResult : public ::testing::TestWithParam<ResultCase> {};

// The archive is named archive.exe and the destination out; files beyond those listed are not
// checked.
TEST_P(EngineResult, GivesTheDocumentedCodeAndFiles) {
    const ResultCase& c = GetParam();
    Scratch scratch;
    // The row's function runs here, so every instance builds fresh bytes.
    zipw::writeFile(scratch.path("archive.exe"), c.file());
    harness::Script s;
    s.archive = scratch.path("archive.exe");
    s.destination = scratch.path("out");
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, c.expected) << c.what;
    auto tree = harness::readTree(scratch.path("out"));
    for (const std::string& f : c.files) EXPECT_TRUE(tree.count(f)) << c.what << ": " << f;
}

INSTANTIATE_TEST_SUITE_P(Table, EngineResult, ::testing::ValuesIn(RESULT_CASES));

TEST(EngineRun, ContentIsExtractedByteForByte) {
    Scratch scratch;
    Archive a;
    std::string big;
    // Stepping by 7919 modulo 26 gives varied letters; the same 100000 bytes go in stored and
    // deflated.
    for (int i = 0; i < 100000; ++i) big += char('a' + (i * 7919) % 26);
    a.members = {stored("big.bin", big), deflated("big.txt", big), stored("empty", ""),
                 stored("crlf.txt", "a\r\nb\n")};
    // A prefix in front, so extraction depends on the prefix correction too.
    a.prefix = "MZ stub";
    harness::Script s = harness::scriptFor(scratch, a);
    harness::Record r = harness::run(s);
    ASSERT_EQ(r.result, engine::ENGINE_OK);
    auto tree = harness::readTree(scratch.path("out"));
    EXPECT_EQ(tree["big.bin"], big);
    EXPECT_EQ(tree["big.txt"], big);
    EXPECT_EQ(tree["empty"], "");
    EXPECT_EQ(tree["crlf.txt"], "a\r\nb\n");
    // Only member contents are counted: 2 × 100000 + 0 for empty + 5 for "a\r\nb\n" = 200005.
    EXPECT_EQ(r.bytesCounted, 2 * big.size() + 5);
}

// The request's texts are the caller's: the engine holds them while the
// run runs and no longer (the harness's archive path is a temporary string,
// gone when its run returns; a later listing used to read it).
TEST(EngineRun, KeepsNoTextOfItsRequestPastTheRun) {
    Scratch scratch;
    harness::Script s = harness::scriptFor(scratch, two_members());
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    // After the run the options no longer point at the script's strings; both pointers are null.
    const engine::RunOptions& o = engine::process_state()->options;
    EXPECT_EQ(o.archive_path, nullptr);
    EXPECT_EQ(o.dest_folder, nullptr);
}

TEST(EngineRun, MissingArchiveOrFolderGivesNoArchive) {
    Scratch scratch;
    harness::Script s;
    s.destination = scratch.path("out");
    s.archive = scratch.path("nothing-here.exe");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_NO_ARCHIVE);
    // A folder at the archive path gives the same result as a missing file.
    s.archive = scratch.dir;  // a folder
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_NO_ARCHIVE);
}

TEST(EngineRun, DestinationThatIsAFileIsABadArchiveResult) {
    Scratch scratch;
    zipw::writeFile(scratch.path("a.zip"), zipw::build(two_members()));
    zipw::writeFile(scratch.path("out"), "a file in the way");
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    // The destination exists as a plain file, so it cannot be the output folder.
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_BAD_ARCHIVE);
    // Only the last level of the destination is made.
    s.destination = scratch.path("missing/parent");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_BAD_ARCHIVE);
}

// Where the end record stands decides whether the search finds it.
struct EndRecordCase {
    const char* what;
    // 0 keeps the record where the writer puts it; otherwise a prefix moves it there.
    size_t recordOffset;  // file offset of the end record (0: as written)
    size_t trailer;       // bytes behind the end record
    int expected;
};

// Worked: 2 × 8192 - 2 = 16382 puts the signature's four bytes at 16382 to 16385, across the 16384
// boundary; at 16380 the signature ends inside the second block; a record 60000 bytes from the end
// lies within 66000, while 80000 bytes puts it beyond.
const EndRecordCase END_RECORD_CASES[] = {
    {"a file of at most 8192 bytes, searched in one read", 0, 0, engine::ENGINE_OK},
    {"signature straddling two 8192-byte blocks", 2 * 8192 - 2, 0, engine::ENGINE_OK},
    {"signature in the last whole block, short tail not read", 2 * 8192 - 4, 0, engine::ENGINE_OK},
    {"record within the last 66000 bytes", 100000, 60000, engine::ENGINE_OK},
    {"record before the searched range", 100000, 80000, engine::ENGINE_ERROR},
};

TEST(EngineRun, EndRecordSearch) {
    for (const EndRecordCase& c : END_RECORD_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {stored("f.txt", "found\n")};
        std::string body = zipw::build(a);
        // body.size() - 22 is where the record stands without a prefix; filling the difference
        // puts it at recordOffset.
        if (c.recordOffset) a.prefix.assign(c.recordOffset - (body.size() - 22), 'P' + 1);
        a.trailer.assign(c.trailer, 'T');
        std::string file = zipw::build(a);
        // Checks the layout the row means: the record at its offset, its 22 bytes, then the
        // trailer.
        ASSERT_EQ(file.size(), (c.recordOffset ? c.recordOffset : body.size() - 22) + 22 + c.trailer);
        zipw::writeFile(scratch.path("a.exe"), file);
        harness::Script s;
        s.archive = scratch.path("a.exe");
        s.destination = scratch.path("out");
        EXPECT_EQ(harness::run(s).result, c.expected) << c.what;
    }
}

TEST(EngineRun, SixtyFiveMembersInTwoGroups) {
    Scratch scratch;
    Archive a;
    for (int i = 0; i < 65; ++i) a.members.push_back(stored("m" + std::to_string(i), std::to_string(i)));
    // 64 members fill one group and the 65th starts a second; the prefix keeps the correction in
    // play across both.
    a.prefix = std::string(12345, 'S');
    harness::Script s = harness::scriptFor(scratch, a);
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    auto tree = harness::readTree(scratch.path("out"));
    ASSERT_EQ(tree.size(), 65u);
    for (int i = 0; i < 65; ++i) EXPECT_EQ(tree["m" + std::to_string(i)], std::to_string(i));
}

// Names of 259 bytes are kept whole; longer ones are cut to 259 with a
// warning. The destination is the current folder so that the whole path is
// the name itself.
TEST(EngineRun, NameLengthLimits) {
    struct Case {
        size_t length;
        int expected;
        size_t kept;
    };
    // 259 bytes stay whole; 260 are cut to 259 with a warning.
    const Case cases[] = {{259, engine::ENGINE_OK, 259}, {260, engine::ENGINE_WARNING, 259}};
    for (const Case& c : cases) {
        Scratch scratch;
        // Folders of 99 characters keep each component within Linux limits.
        std::string name;
        while (name.size() + 100 < c.length) name += std::string(99, 'd') + "/";
        name += std::string(c.length - name.size(), 'f');
        Archive a;
        a.members = {stored(name, "long")};
        zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        // With no destination set, the run writes relative to the current folder, so the path is
        // the name alone; the old folder is restored right after the run.
        ASSERT_EQ(chdir(scratch.dir.c_str()), 0);
        harness::Script s;
        s.archive = scratch.path("a.zip");
        harness::Record r = harness::run(s);
        ASSERT_EQ(chdir(cwd), 0);
        EXPECT_EQ(r.result, c.expected) << c.length;
        // Only the first kept bytes name the file: for 260 the last 'f' is dropped.
        EXPECT_EQ(harness::readFile(scratch.path(name.substr(0, c.kept))), "long") << c.length;
    }
}

TEST(EngineRun, OutputPathLongerThanTheNameBufferIsRefused) {
    Scratch scratch;
    // 99 + 1 + 99 + 1 + 59 = 259 bytes, a name kept whole alone but too long once the
    // destination's path is in front.
    std::string name = std::string(99, 'd') + "/" + std::string(99, 'e') + "/" + std::string(59, 'f');
    Archive a;
    a.members = {stored(name, "x")};
    harness::Script s = harness::scriptFor(scratch, a);
    // destination + 259-byte name cannot fit 259 characters: the member's
    // path cannot be made (the folder part alone is longer than 257, too),
    // which is the destination's failure, not the archive's.
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_DISK);
}

}  // namespace
