// Valid archives and installs extract whole: the checks that keep hostile
// archives out (members sharing bytes, one output path made twice) refuse
// nothing that a valid archive or an update install holds. A central
// directory in another order than the data, members lying far apart in
// selection mode, two unrelated output paths with one key, and two names
// that differ only in letter case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "zsfx/member_list.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

namespace {

using harness::Scratch;
using zipw::Archive;
using zipw::stored;

// Member i of a large archive, in folders of 500 so that no folder grows huge.
std::string memberName(int i) { return "d" + std::to_string(i / 500) + "/m" + std::to_string(i) + ".txt"; }

Archive manySmallMembers(int count) {
    Archive a;
    for (int i = 0; i < count; ++i) a.members.push_back(stored(memberName(i), std::to_string(i)));
    return a;
}

// Every listed member was written with its own content.
void expectWritten(const Scratch& scratch, const Archive& a, const std::vector<int>& which) {
    int wrong = 0;
    for (int i : which)
        if (harness::readFile(scratch.path("out/" + a.members[i].name)) != a.members[i].data) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// The APPNOTE does not bind the directory's order to the data's: a valid
// archive may list its members in any order, and each member's bytes then
// lie apart from those of the members read before it.
TEST(EngineValidArchives, ADirectoryInAnotherOrderThanTheData) {
    constexpr int COUNT = 20000;
    Scratch scratch;
    Archive a = manySmallMembers(COUNT);
    a.centralOrder.resize(COUNT);
    std::iota(a.centralOrder.begin(), a.centralOrder.end(), size_t(0));
    std::shuffle(a.centralOrder.begin(), a.centralOrder.end(), std::mt19937(20));
    harness::Script s = harness::scriptFor(scratch, a);
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_OK);
    EXPECT_EQ(r.filesLogged.size(), size_t(COUNT));
    std::vector<int> all(COUNT);
    std::iota(all.begin(), all.end(), 0);
    expectWritten(scratch, a, all);
}

// Selecting every other member leaves a gap behind each one written.
TEST(EngineValidArchives, SelectedMembersFarApart) {
    constexpr int COUNT = 12000;
    Scratch scratch;
    Archive a = manySmallMembers(COUNT);
    harness::Script s = harness::scriptFor(scratch, a);
    engine::ListHandle list = zsfx::memberlist::create();
    std::vector<int> chosen;
    for (int i = 0; i < COUNT; ++i) {
        zsfx::memberlist::add(list, a.members[i].name.c_str(), i % 2);
        if (i % 2) chosen.push_back(i);
    }
    s.selection = list;
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_OK);
    EXPECT_EQ(r.filesLogged.size(), chosen.size());
    expectWritten(scratch, a, chosen);
    // What was written left the list; the members not chosen stayed.
    EXPECT_EQ(zsfx::memberlist::count(list), COUNT - int(chosen.size()));
    zsfx::memberlist::destroy(list);
}

// Two names of one length whose CRC-32s agree. Below any one destination
// their output paths then share their case-folded CRC-32 as well (the
// paths differ only in those bytes, and CRC-32 is linear), which is the key
// by which a run first compares its output paths.
std::pair<std::string, std::string> namesOfOneKey() {
    std::unordered_map<uint32_t, std::string> seen;
    std::mt19937 random(7);
    for (;;) {
        std::string name = "lib/";
        for (int k = 0; k < 10; ++k) name += char('a' + random() % 26);
        name += ".txt";
        auto [at, inserted] = seen.emplace(zipw::crc32(name), name);
        if (!inserted && at->second != name) return {at->second, name};
    }
}

// An update install: every output path exists already. Two unrelated paths
// that happen to share a key are two files, not one made twice.
TEST(EngineValidArchives, TwoPathsOfOneKeyAreTwoFiles) {
    const auto [first, second] = namesOfOneKey();
    ASSERT_EQ(first.size(), second.size());
    ASSERT_EQ(zipw::crc32(first), zipw::crc32(second));
    Scratch scratch;
    Archive a;
    a.members = {stored(first, "one"), stored("other.txt", "o"), stored(second, "two")};
    harness::Script s = harness::scriptFor(scratch, a);
    s.overwrite = zsfx::OverwriteChoice::Always;
    mkdir(scratch.path("out").c_str(), 0755);
    mkdir(scratch.path("out/lib").c_str(), 0755);
    for (const std::string& name : {first, second, std::string("other.txt")})
        zipw::writeFile(scratch.path("out/" + name), "old");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK) << first << " " << second;
    EXPECT_EQ(harness::readFile(scratch.path("out/" + first)), "one");
    EXPECT_EQ(harness::readFile(scratch.path("out/" + second)), "two");
}

// Two names that differ only in letter case (a Unix source tree's Makefile
// and makefile) are one file on Windows: the second member meets the first
// one's file like any existing file, under the run's overwrite choice, and
// the run goes on. Here a file of the second name stands in the destination
// before the run, as the first member's file would on a file system that
// ignores letter case.
struct CasePairCase {
    const char* what;
    zsfx::OverwriteChoice overwrite;
    std::vector<int> answers;
    const char* second;  // what the second name's file holds afterwards
    size_t asked;
};

const CasePairCase CASE_PAIR_CASES[] = {
    {"existing files kept", zsfx::OverwriteChoice::Never, {}, "old", 0},
    {"existing files replaced", zsfx::OverwriteChoice::Always, {}, "second", 0},
    {"asked, and replaced", zsfx::OverwriteChoice::Ask, {1}, "second", 1},
    {"asked, and kept", zsfx::OverwriteChoice::Ask, {0}, "old", 1},
};

TEST(EngineValidArchives, NamesThatDifferOnlyInLetterCase) {
    for (const CasePairCase& c : CASE_PAIR_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {stored("src/Makefile", "first"), stored("src/makefile", "second"), stored("src/z.c", "z")};
        harness::Script s = harness::scriptFor(scratch, a);
        s.overwrite = c.overwrite;
        s.overwriteAnswers = c.answers;
        mkdir(scratch.path("out").c_str(), 0755);
        mkdir(scratch.path("out/src").c_str(), 0755);
        zipw::writeFile(scratch.path("out/src/makefile"), "old");
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, engine::ENGINE_OK) << c.what;
        EXPECT_EQ(r.overwriteAsked.size(), c.asked) << c.what;
        EXPECT_EQ(harness::readFile(scratch.path("out/src/Makefile")), "first") << c.what;
        EXPECT_EQ(harness::readFile(scratch.path("out/src/makefile")), c.second) << c.what;
        EXPECT_EQ(harness::readFile(scratch.path("out/src/z.c")), "z") << c.what;
    }
}

// zsfx extract names such a pair on stderr, which on Windows is one file,
// and writes both on Linux; the run succeeds.
TEST(EngineValidArchives, ZsfxExtractNamesALetterCasePair) {
    Scratch scratch;
    Archive a;
    a.members = {stored("src/Makefile", "first"), stored("src/makefile", "second")};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    const std::string zsfx = std::string(ZSFX_BIN_DIR) + "/zsfx";
    const std::string command = "'" + zsfx + "' extract '" + scratch.path("a.zip") + "' -d '" +
                                scratch.path("out") + "' -o </dev/null >'" + scratch.path("stdout") +
                                "' 2>'" + scratch.path("stderr") + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(harness::readFile(scratch.path("stderr")),
              "src/makefile: another member's output path but for letter case (one file on Windows)\n");
    EXPECT_EQ(harness::readFile(scratch.path("stdout")), "result 0 ENGINE_OK\n");
    EXPECT_EQ(harness::readFile(scratch.path("out/src/Makefile")), "first");
    EXPECT_EQ(harness::readFile(scratch.path("out/src/makefile")), "second");
}

}  // namespace
