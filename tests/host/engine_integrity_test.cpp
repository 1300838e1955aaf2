// What is listed is what is written, and nothing is written twice or without
// bound: a member whose local header names another file, members that share
// bytes of the archive, data that decodes past its declared size, a directory
// that holds more headers than its end record counts, and two members that
// end up at one output path. Each is refused or reported, never a silent
// success.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>

#include "engine/engine.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;
using zipw::stored;
using zipw::deflated;

namespace {

// The bytes of a local header with its name and data, as zipw writes it.
std::string localRecord(const Member& m) {
    Archive a;
    a.members = {m};
    const std::string whole = zipw::build(a);
    return whole.substr(0, 30 + m.name.size() + m.data.size());
}

struct IntegrityCase {
    const char* what;
    std::function<Archive()> archive;
    zsfx::OverwriteChoice overwrite;
    int expected;
    std::map<std::string, std::string> tree;  // the whole destination afterwards
    int progressCalls;                         // -1: not checked
};

const std::vector<IntegrityCase>& integrityCases() {
    using zsfx::OverwriteChoice;
    static const std::vector<IntegrityCase> cases = {
        // ---- the local name must be the listed name ----
        {"listed readme.txt, local ../../setup.exe",
         [] {
             Archive a;
             a.members = {stored("readme.txt", "MZ payload"), stored("other.txt", "kept")};
             a.members[0].localName = "../../setup.exe";
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {{"other.txt", "kept"}}, -1},
        {"a local name that cleaning would make the listed one",
         [] {
             Archive a;
             a.members = {stored("a.txt", "x")};
             a.members[0].localName = std::string("a\x01.txt");
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {}, -1},
        {"an empty local name, the directory's name left in the buffer",
         [] {
             Archive a;
             a.members = {stored("a", "x")};
             a.members[0].localName = "";
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {}, -1},
        {"the same name in both headers, OEM code page on both",
         [] {
             Archive a;
             a.members = {stored("caf\x82.txt", "same")};
             a.members[0].hostMade = zipw::HOST_MSDOS;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_OK, {{"caf\xe9.txt", "same"}}, -1},

        // ---- no member shares bytes with another ----
        {"50 entries at one local header rewrite nothing",
         [] {
             Archive a;
             for (int i = 0; i < 50; ++i) {
                 Member m = stored("same", "data");
                 if (i) m.localOffsetDelta = -int64_t(30 + 4 + 4) * i;  // back to the first header
                 a.members.push_back(m);
             }
             return a;
         },
         OverwriteChoice::Always, engine::ENGINE_ERROR, {{"same", "data"}}, 1},
        {"128 entries into one deflated stream make one file",
         [] {
             Archive a;
             const std::string data(40000, 'z');
             const Member bomb = deflated("bomb", data);
             const int64_t record = 30 + 4 + int64_t(zipw::deflateFixed(data).size());
             for (int i = 0; i < 128; ++i) {
                 Member m = bomb;
                 if (i) m.localOffsetDelta = -record * i;
                 a.members.push_back(m);
             }
             return a;
         },
         OverwriteChoice::Always, engine::ENGINE_ERROR, {{"bomb", std::string(40000, 'z')}}, -1},
        {"a local header inside another member's stored data",
         [] {
             // "outer" stores a complete local record of "inner"; the second
             // entry points into that data.
             const Member inner = stored("inner", "hidden");
             const std::string nested = localRecord(inner);
             Archive a;
             a.members = {stored("outer", nested), inner};
             // inner's own header follows outer's data; its entry points back
             // to the copy at the start of that data.
             a.members[1].localOffsetDelta = -int64_t(nested.size());
             return a;
         },
         OverwriteChoice::Always, engine::ENGINE_ERROR,
         {{"outer", localRecord(stored("inner", "hidden"))}}, -1},
        {"members with data descriptors, listed in reverse order",
         [] {
             Archive a;
             for (const char* n : {"a", "b", "c", "d"}) {
                 Member m = stored(n, std::string(3, *n));
                 m.dataDescriptor = true;
                 a.members.insert(a.members.begin(), m);
             }
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_OK,
         {{"a", "aaa"}, {"b", "bbb"}, {"c", "ccc"}, {"d", "ddd"}}, -1},

        // ---- nothing past the declared size ----
        {"a stored member longer than its declared size",
         [] {
             Archive a;
             a.members = {stored("s.txt", "0123456789")};
             a.members[0].uncompressedSize = 4;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {{"s.txt", "0123"}}, -1},
        {"a deflated stream that decodes past its declared size, CRC of all of it",
         [] {
             Archive a;
             a.members = {deflated("d.txt", std::string(3000, 'd'))};
             a.members[0].uncompressedSize = 10;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {{"d.txt", std::string(10, 'd')}}, -1},
        // The listed size is what the user was shown: a local header that
        // claims more does not let the data run past it.
        {"a stored member whose local header claims more than its listed size",
         [] {
             Archive a;
             a.members = {stored("s.txt", "test")};
             a.members[0].uncompressedSize = 3;
             a.members[0].localUncompressedSize = 28163;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {{"s.txt", "tes"}}, -1},
        {"a deflated member whose local header claims more than its listed size",
         [] {
             Archive a;
             a.members = {deflated("d.txt", std::string(3000, 'd'))};
             a.members[0].uncompressedSize = 10;
             a.members[0].localUncompressedSize = 3000;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {{"d.txt", std::string(10, 'd')}}, -1},

        // ---- what was not extracted is reported ----
        {"three headers, two counted",
         [] {
             Archive a;
             a.members = {stored("1", "1"), stored("2", "2"), stored("3", "3")};
             a.entriesTotal = 2;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {{"1", "1"}, {"2", "2"}}, -1},
        {"headers present, none counted",
         [] {
             Archive a;
             a.members = {stored("1", "1")};
             a.entriesTotal = 0;
             return a;
         },
         OverwriteChoice::Ask, engine::ENGINE_ERROR, {}, -1},
        {"two names one after cleaning, existing files kept",
         [] {
             Archive a;
             a.members = {stored("a\x01.txt", "first"), stored("a.txt", "second")};
             return a;
         },
         OverwriteChoice::Never, engine::ENGINE_ERROR, {{"a.txt", "first"}}, -1},
        {"two names one after cleaning, existing files replaced",
         [] {
             Archive a;
             a.members = {stored("dir/x.txt", "first"), stored("dir\\.\\x.txt", "second")};
             return a;
         },
         OverwriteChoice::Always, engine::ENGINE_ERROR, {{"dir/", ""}, {"dir/x.txt", "second"}}, -1},
        {"two names that differ only in letter case collide as on Windows",
         [] {
             Archive a;
             a.members = {stored("Read.me", "first"), stored("READ.ME", "second")};
             return a;
         },
         // On Linux the two are two files: nothing existed, nothing collided.
         OverwriteChoice::Never, engine::ENGINE_OK, {{"Read.me", "first"}, {"READ.ME", "second"}}, -1},
    };
    return cases;
}

TEST(EngineIntegrity, RefusedOrReportedNeverSilent) {
    for (const IntegrityCase& c : integrityCases()) {
        Scratch scratch;
        harness::Script s = harness::scriptFor(scratch, c.archive());
        s.overwrite = c.overwrite;
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, c.expected) << c.what;
        EXPECT_EQ(harness::readTree(scratch.path("out")), c.tree) << c.what;
        if (c.progressCalls >= 0) {
            EXPECT_EQ(r.progressCalls, c.progressCalls) << c.what;
        }
        // Nothing ever lands beside the destination.
        for (auto& [path, content] : harness::readTree(scratch.dir))
            EXPECT_TRUE(path == "a.zip" || path == "out/" || path.rfind("out/", 0) == 0)
                << c.what << " wrote " << path;
    }
}

// A file that was there before the run is no collision, however often the
// run meets it: only paths this run opened count.
TEST(EngineIntegrity, AnExistingFileIsNoCollision) {
    Scratch scratch;
    Archive a;
    a.members = {stored("keep.txt", "new"), stored("other.txt", "o")};
    harness::Script s = harness::scriptFor(scratch, a);
    s.overwrite = zsfx::OverwriteChoice::Never;
    mkdir(scratch.path("out").c_str(), 0755);
    zipw::writeFile(scratch.path("out/keep.txt"), "old");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    // A second run over its own output: every file exists, none collides.
    s.overwrite = zsfx::OverwriteChoice::Always;
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    EXPECT_EQ(harness::readFile(scratch.path("out/keep.txt")), "new");
}

// One group holds 64 members; a second group's members are checked against
// the ranges and paths of the first.
TEST(EngineIntegrity, ChecksReachAcrossGroups) {
    Scratch scratch;
    Archive a;
    for (int i = 0; i < 70; ++i) a.members.push_back(stored("f" + std::to_string(i), "x"));
    // Entry 66 (second group) points back at the header of entry 0 under its name.
    a.members[66] = stored("f0", "x");
    // Entry k's header starts behind the records of the entries before it.
    int64_t at = 0;
    for (int i = 0; i < 66; ++i) at += 30 + int64_t(a.members[i].name.size()) + 1;
    a.members[66].localOffsetDelta = -at;
    harness::Script s = harness::scriptFor(scratch, a);
    s.overwrite = zsfx::OverwriteChoice::Always;
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_ERROR);
    EXPECT_EQ(harness::readTree(scratch.path("out")).size(), 69u);
}

// zsfx extract names each member it did not extract, and why, one line
// each on stderr, before the result line on stdout.
TEST(ZsfxExtract, NamesEachFailedMember) {
    Scratch scratch;
    Archive a;
    a.members = {stored("readme.txt", "payload"), stored("bad.txt", "damaged"),
                 stored("good.txt", "fine")};
    a.members[0].localName = "../../setup.exe";
    a.members[1].crc = 0x12345678;
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    const std::string zsfx = std::string(ZSFX_BIN_DIR) + "/zsfx";
    const std::string command = "'" + zsfx + "' extract '" + scratch.path("a.zip") + "' -d '" +
                                scratch.path("out") + "' -o </dev/null >'" + scratch.path("stdout") +
                                "' 2>'" + scratch.path("stderr") + "'";
    EXPECT_NE(system(command.c_str()), 0);
    EXPECT_EQ(harness::readFile(scratch.path("stderr")),
              "readme.txt: its local header gives another name\n"
              "bad.txt: CRC-32 mismatch: the file written is damaged\n");
    EXPECT_EQ(harness::readFile(scratch.path("stdout")), "result 2 ENGINE_ERROR\n");
}

}  // namespace
