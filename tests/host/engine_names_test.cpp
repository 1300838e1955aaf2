// Name mapping: the cleaning table, the version suffix, the 8.3 forms on
// volumes that keep only short names, directory entries, the OEM/ANSI name
// rule, and names that try to leave the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/engine.h"
#include "engine/engine_state.h"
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

TEST_F(NameMapping, FolderPathLongerThan257IsAnError) {
    std::string name;
    for (int i = 0; i < 3; ++i) name += std::string(90, char('a' + i)) + "/";
    name += "f";
    int result = -1;
    extract(name, &result);
    EXPECT_EQ(result, engine::ENGINE_ERROR);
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
