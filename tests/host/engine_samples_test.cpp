// zsfx extract over sample archives made by standard tools from one small
// folder (tests/data/samples/README.txt): every sample must give that folder
// back. The oracle is independent of any extractor: the generated texts are
// rebuilt here, the random file must come out the same from all six samples
// (four encoders and two kinds of encryption), and ENGINE_OK means that each
// member's CRC-32, computed by the tool that made the archive, matched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/engine_harness.h"

namespace {

const std::string SAMPLES = std::string(ZSFX_SOURCE_DIR) + "/tests/data/samples/";
const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

struct Sample {
    const char* file;
    const char* password;
    bool hasEmptyFolder;  // the encrypted samples were made without the empty folder
};

const Sample SAMPLE_FILES[] = {
    {"zip-plain.zip", "", true},         {"zip-encrypted.zip", "Sample#1", false},
    {"7z-deflate.zip", "", true},        {"7z-encrypted.zip", "seven", false},
    {"zip-adjusted.exe", "", true},      {"prefix-unadjusted.exe", "", true},
};

int shell(const std::string& command) { return system(command.c_str()); }

// The sample folder as far as its contents are known without extracting:
// everything but src/data.bin (2048 random bytes), whose content is checked
// by agreement across the samples.
std::map<std::string, std::string> knownTree(bool withEmptyFolder) {
    std::string mainC;
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(i);
        mainC += "int line_" + n + "(void) { return " + n + " * " + n + "; }\n";
    }
    std::map<std::string, std::string> tree = {
        {"docs/", ""},
        {"docs/empty.txt", ""},
        {"docs/readme.txt", "Sample readme.\r\nSecond line.\r\n"},
        {"src/", ""},
        {"src/main.c", mainC},
    };
    if (withEmptyFolder) tree["empty/"] = "";
    return tree;
}

TEST(EngineSamples, EverySampleGivesTheFolderBack) {
    std::string randomFile;  // src/data.bin as the first sample gave it
    for (const Sample& s : SAMPLE_FILES) {
        SCOPED_TRACE(s.file);
        harness::Scratch scratch;
        const std::string out = scratch.path("out");
        int status = shell(ZSFX + " extract '" + SAMPLES + s.file + "' -d '" + out + "' -p '" + s.password +
                           "' </dev/null >" + scratch.path("zsfx.log") + " 2>&1");
        const std::string log = harness::readFile(scratch.path("zsfx.log"));
        EXPECT_EQ(status, 0) << log;
        EXPECT_NE(log.find("result 0 ENGINE_OK"), std::string::npos) << log;
        auto tree = harness::readTree(out);
        auto data = tree.find("src/data.bin");
        ASSERT_NE(data, tree.end());
        EXPECT_EQ(data->second.size(), 2048u);
        if (randomFile.empty()) randomFile = data->second;
        EXPECT_TRUE(data->second == randomFile) << "src/data.bin differs from the first sample's";
        tree.erase(data);
        EXPECT_TRUE(tree == knownTree(s.hasEmptyFolder));
    }
}

TEST(EngineSamples, ListShowsTheCentralDirectory) {
    harness::Scratch scratch;
    int status = shell(ZSFX + " extract '" + SAMPLES + "zip-encrypted.zip' --list >" + scratch.path("list") + " 2>&1");
    EXPECT_EQ(status, 0);
    std::string list = harness::readFile(scratch.path("list"));
    EXPECT_NE(list.find("2253"), std::string::npos) << list;      // src/main.c's size
    EXPECT_NE(list.find("deflated"), std::string::npos) << list;
    EXPECT_NE(list.find("yes"), std::string::npos) << list;       // encrypted
    EXPECT_NE(list.find("src/main.c"), std::string::npos) << list;
    EXPECT_NE(list.find("6 members"), std::string::npos) << list;
}

TEST(EngineSamples, ExitStatusFollowsTheResult) {
    harness::Scratch scratch;
    // A wrong password: the encrypted files are skipped while the (plain)
    // directory entries are made, so the run warns: result 1, status 1.
    int status = shell(ZSFX + " extract '" + SAMPLES + "zip-encrypted.zip' -d '" + scratch.path("out") +
                       "' -p wrong </dev/null >" + scratch.path("log") + " 2>&1");
    EXPECT_NE(status, 0);
    EXPECT_NE(harness::readFile(scratch.path("log")).find("result 1 ENGINE_WARNING"), std::string::npos);
    status = shell(ZSFX + " extract '" + scratch.path("missing.zip") + "' </dev/null >" + scratch.path("log") + " 2>&1");
    EXPECT_NE(status, 0);
    EXPECT_NE(harness::readFile(scratch.path("log")).find("result 9 ENGINE_NO_ARCHIVE"), std::string::npos);
}

}  // namespace

namespace {

// A self-extractor of ours (a stand-in stub, the text and settings blocks,
// then the archive with offsets relative to the archive) extracts like the
// plain archive does.
TEST(EngineSamples, SelfExtractorOfOurs) {
    harness::Scratch scratch;
    shell("head -c 40000 /dev/zero >'" + scratch.path("stub.exe") + "'");
    int status = shell(ZSFX + " build --zip '" + SAMPLES + "zip-encrypted.zip' -o '" + scratch.path("sfx.exe") +
                       "' --stub '" + scratch.path("stub.exe") + "' >/dev/null 2>&1");
    ASSERT_EQ(status, 0);
    auto extractTo = [&](const std::string& archive, const std::string& out) {
        EXPECT_EQ(shell(ZSFX + " extract '" + archive + "' -d '" + out + "' -p 'Sample#1' </dev/null >/dev/null 2>&1"), 0)
            << archive;
        return harness::readTree(out);
    };
    auto a = extractTo(scratch.path("sfx.exe"), scratch.path("out-sfx"));
    auto b = extractTo(SAMPLES + "zip-encrypted.zip", scratch.path("out-plain"));
    EXPECT_EQ(a.size(), 6u);  // docs/, src/ and their four files
    EXPECT_TRUE(a == b);
}

}  // namespace
