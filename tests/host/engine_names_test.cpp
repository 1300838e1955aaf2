// Name mapping: the cleaning table, the version suffix, the 8.3 forms on
// volumes that keep only short names, directory entries, the OEM/ANSI name
// rule, and names that try to leave the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "zsfx/member_list.h"
#include "platform/files_host.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;

namespace {

struct ShortCase {
    const char* component;
    const char* shortForm;
};

const ShortCase SHORT_CASES[] = {
    {"longfilename.text", "longfile.tex"},
    {".profile", "_.pro"},
    {".p1.p2", "_p1.p2"},
    {"a.b.c", "a_b.c"},
    {"my_long_name", "my_long.nam"},
    {"verylongname", "verylong"},
    {"readme", "readme"},
    {"My_File.txt", "My_File.txt"},
    {"a[1]+b=c,d;e", "a_1__b_c.e"},
    {"short.c", "short.c"},
};

TEST(EngineNames, ShortForms) {
    for (const ShortCase& c : SHORT_CASES) {
        char out[64];
        engine::short_component(c.component, out);
        EXPECT_STREQ(out, c.shortForm) << c.component;
    }
}

class NameMapping : public ::testing::Test {
protected:
    void TearDown() override {
        platform::host::clearVolumeFacts();
        engine::forget_volume_cache(*engine::process_state());
    }

    // Extracts one member called `name` and returns the files made.
    std::map<std::string, std::string> extract(const std::string& name, int* result = nullptr,
                                               uint8_t host = zipw::HOST_UNIX) {
        Archive a;
        Member m;
        m.name = name;
        m.data = "data";
        m.hostMade = host;
        a.members = {m};
        harness::Script s = harness::scriptFor(scratch, a);
        int r = harness::run(s).result;
        if (result) *result = r;
        return harness::readTree(scratch.path("out"));
    }

    Scratch scratch;
};

struct MapCase {
    const char* name;
    const char* output;  // the one file expected below the destination
};

const MapCase MAP_CASES[] = {
    {"a:b?c.txt", "a_b_c.txt"},
    {"q<u>o\"t*e|s", "q_u_o_t_e_s"},
    {"file.txt;3", "file.txt"},
    {"file;v2", "file;v2"},
    {"file;", "file"},
    {"tab\there.txt", "tabhere.txt"},
    {"My File.txt", "My File.txt"},
    // A backslash separates components like a slash.
    {"dir\\x.txt", "dir/x.txt"},
    // Attempts to leave the destination: dot components, leading slashes and
    // a drive prefix before a separator is dropped, so each lands inside.
    {"../x1", "x1"},
    {"..\\x2", "x2"},
    {"/x3", "x3"},
    {"//server/share/x4", "server/share/x4"},
    {"C:\\x5", "x5"},
    {"C:x6", "C_x6"},  // the colon is cleaned: a folder-relative name, no drive
    {"a/../../x7", "a/x7"},
    {"./././x8", "x8"},
    {"\\\\..\\..\\x9", "x9"},
    {"... /. ./x10", "x10"},
    // Device names, in any case, alone or with an extension, in any
    // component: a '_' behind the base name, so Windows opens a file.
    {"con", "con_"},
    {"CON.txt", "CON_.txt"},
    {"docs/con.txt", "docs/con_.txt"},
    {"Aux.tar.gz", "Aux_.tar.gz"},
    {"nul", "nul_"},
    {"pRn.log", "pRn_.log"},
    {"com1", "com1_"},
    {"COM9.dat", "COM9_.dat"},
    {"lpt1.txt", "lpt1_.txt"},
    {"LPT9", "LPT9_"},
    {"con/x.txt", "con_/x.txt"},
    {"a/Nul.x/b.txt", "a/Nul_.x/b.txt"},
    {"nul .txt", "nul_ .txt"},  // blanks before the dot do not hide it
    // Near misses are names like any other.
    {"com0.txt", "com0.txt"},
    {"com10.txt", "com10.txt"},
    {"lpt", "lpt"},
    {"console.txt", "console.txt"},
    {"acon.txt", "acon.txt"},
    {"con_.txt", "con_.txt"},
    {"x.con", "x.con"},
    // Trailing dots and blanks, which Windows would drop, each become '_'.
    {"name.", "name_"},
    {"name ", "name_"},
    {"file.txt. .", "file.txt___"},
    {"dir./x.txt", "dir_/x.txt"},
    {"dir /x.txt", "dir_/x.txt"},
    {"con.", "con_"},
    {"a. .b", "a. .b"},
};

TEST_F(NameMapping, CleaningAndSafeForms) {
    for (const MapCase& c : MAP_CASES) {
        int result = -1;
        auto tree = extract(c.name, &result);
        EXPECT_EQ(result, engine::ENGINE_OK) << c.name;
        EXPECT_EQ(tree[c.output], "data") << c.name;
        // Nothing but the destination was made in the scratch folder.
        auto all = harness::readTree(scratch.dir);
        for (auto& [path, content] : all)
            EXPECT_TRUE(path == "a.zip" || path.rfind("out/", 0) == 0) << c.name << " wrote " << path;
        harness::readTree(scratch.path("out"));
        system(("rm -rf '" + scratch.path("out") + "'").c_str());
    }
}

TEST_F(NameMapping, NamesThatLeaveNothingAreRefused) {
    for (const char* name : {"..", "dir/.", "\t", " "}) {
        int result = -1;
        auto tree = extract(name, &result);
        EXPECT_EQ(result, engine::ENGINE_ERROR) << name;
        for (auto& [path, content] : tree) EXPECT_EQ(path.back(), '/') << name;
    }
}

TEST_F(NameMapping, BlanksAndShortFormsOnAShortNameVolume) {
    platform::host::setVolumeFacts(1, 0);
    engine::forget_volume_cache(*engine::process_state());
    auto tree = extract("My File.txt");
    EXPECT_EQ(tree["My_File.txt"], "data");
    system(("rm -rf '" + scratch.path("out") + "'").c_str());
    tree = extract("long folder name/longfilename.text");
    EXPECT_EQ(tree["long_fol.nam/longfile.tex"], "data");
}

// A path too long to make is that member's failure, reported like an output
// file that cannot be created (the destination's fault, not the archive's);
// the members around it are written.
TEST_F(NameMapping, PathTooLongFailsThatMemberOnly) {
    std::string deepFolders;
    for (int i = 0; i < 3; ++i) deepFolders += std::string(90, char('a' + i)) + "/";
    const std::string longFolder = deepFolders + "f";                // folder part over 257
    const std::string longPath = std::string(70, 'x') + "/" + std::string(188, 'y');  // whole path over 259
    for (const std::string& tooLong : {longFolder, longPath}) {
        Archive a;
        for (const std::string& name : {std::string("a.txt"), tooLong, std::string("z.txt")}) {
            Member m;
            m.name = name;
            m.data = "data";
            a.members.push_back(m);
        }
        harness::Script s = harness::scriptFor(scratch, a);
        EXPECT_EQ(harness::run(s).result, engine::ENGINE_DISK) << tooLong.size();
        auto tree = harness::readTree(scratch.path("out"));
        EXPECT_EQ(tree["a.txt"], "data");
        EXPECT_EQ(tree["z.txt"], "data");
        for (auto& [path, content] : tree)
            EXPECT_TRUE(path == "a.txt" || path == "z.txt" || path.back() == '/') << path;
        system(("rm -rf '" + scratch.path("out") + "'").c_str());
    }
}

// The selection list holds the listed names; a member whose output name was
// made safe or cleaned still leaves the list when written, so that the
// clean-up after a cancel knows it was written.
TEST_F(NameMapping, RewrittenNamesLeaveTheSelectionList) {
    Archive a;
    for (const char* name : {"docs/con.txt", "a:b.txt", "name.", "plain.txt"}) {
        Member m;
        m.name = name;
        m.data = "data";
        a.members.push_back(m);
    }
    engine::ListHandle list = zsfx::memberlist::create();
    for (const Member& m : a.members) zsfx::memberlist::add(list, m.name.c_str(), 1);
    harness::Script s = harness::scriptFor(scratch, a);
    s.selection = list;
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    auto tree = harness::readTree(scratch.path("out"));
    EXPECT_EQ(tree["docs/con_.txt"], "data");
    EXPECT_EQ(tree["a_b.txt"], "data");
    EXPECT_EQ(tree["name_"], "data");
    EXPECT_EQ(tree["plain.txt"], "data");
    EXPECT_EQ(zsfx::memberlist::count(list), 0);
    zsfx::memberlist::destroy(list);
}

TEST_F(NameMapping, OemNamesFromDosHostsOnly) {
    // 0x81 is u-umlaut in the OEM code page, 0xFC in the ANSI one.
    auto tree = extract("\x81.txt", nullptr, zipw::HOST_MSDOS);
    EXPECT_EQ(tree.count("\xFC.txt"), 1u);
    system(("rm -rf '" + scratch.path("out") + "'").c_str());
    tree = extract("\x81.txt", nullptr, zipw::HOST_UNIX);
    EXPECT_EQ(tree.count("\x81.txt"), 1u);
}

TEST_F(NameMapping, DirectoryEntries) {
    Archive a;
    Member dir;
    dir.name = "dir/sub/";
    dir.externalAttributes = 0x10 | 0x01;  // directory, read-only
    a.members = {dir};
    harness::Script s = harness::scriptFor(scratch, a);
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    struct stat st;
    ASSERT_EQ(stat(scratch.path("out/dir/sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only applied to the made folder
    // The same entry again: every folder exists, nothing changes.
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    chmod(scratch.path("out/dir/sub").c_str(), 0700);
}

TEST_F(NameMapping, DestinationWithTrailingSeparator) {
    Archive a;
    Member m;
    m.name = "f.txt";
    m.data = "data";
    a.members = {m};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out/");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    EXPECT_EQ(harness::readFile(scratch.path("out/f.txt")), "data");
    // The separator is removed from the user interface's text in place.
    EXPECT_STREQ(engine::destinationDir, scratch.path("out").c_str());
}

TEST(EngineBuffers, PrintableNames) {
    char buffer[64];
    EXPECT_STREQ(engine::printable_name("a\tb\x01", buffer), "a^Ib^A");
    EXPECT_STREQ(engine::printable_name("plain", buffer), "plain");
}

}  // namespace
