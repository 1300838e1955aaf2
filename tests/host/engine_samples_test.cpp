// zsfx extract against the Debian unzip, run as a black box: for each sample
// archive made by standard tools both must produce the same files (names,
// bytes and count), and zsfx must report ENGINE_OK.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/engine_harness.h"

namespace {

const std::string SAMPLES = std::string(ZSFX_SOURCE_DIR) + "/tests/data/samples/";
const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

struct Sample {
    const char* file;
    const char* password;
};

const Sample SAMPLE_FILES[] = {
    {"zip-plain.zip", ""},         {"zip-encrypted.zip", "Sample#1"},
    {"7z-deflate.zip", ""},        {"7z-encrypted.zip", "seven"},
    {"zip-adjusted.exe", ""},      {"prefix-unadjusted.exe", ""},
};

int shell(const std::string& command) { return system(command.c_str()); }

TEST(EngineSamples, ZsfxExtractsWhatUnzipExtracts) {
    if (shell("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    for (const Sample& s : SAMPLE_FILES) {
        harness::Scratch scratch;
        const std::string archive = SAMPLES + s.file;
        const std::string ours = scratch.path("zsfx"), theirs = scratch.path("unzip");
        std::string password = std::string("'") + s.password + "'";
        int status = shell(ZSFX + " extract '" + archive + "' -d '" + ours + "' -p " + password +
                           " </dev/null >" + scratch.path("zsfx.log") + " 2>&1");
        EXPECT_EQ(status, 0) << s.file << ": " << harness::readFile(scratch.path("zsfx.log"));
        EXPECT_NE(harness::readFile(scratch.path("zsfx.log")).find("result 0 ENGINE_OK"), std::string::npos)
            << s.file;
        shell("unzip -qq -P " + password + " '" + archive + "' -d '" + theirs + "' >/dev/null 2>&1");
        auto a = harness::readTree(ours), b = harness::readTree(theirs);
        EXPECT_FALSE(b.empty()) << s.file;
        EXPECT_EQ(a.size(), b.size()) << s.file;
        EXPECT_TRUE(a == b) << s.file;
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
    if (shell("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    harness::Scratch scratch;
    shell("head -c 40000 /dev/zero >'" + scratch.path("stub.exe") + "'");
    int status = shell(ZSFX + " build --zip '" + SAMPLES + "zip-encrypted.zip' -o '" + scratch.path("sfx.exe") +
                       "' --stub '" + scratch.path("stub.exe") + "' >/dev/null 2>&1");
    ASSERT_EQ(status, 0);
    status = shell(ZSFX + " extract '" + scratch.path("sfx.exe") + "' -d '" + scratch.path("ours") +
                   "' -p 'Sample#1' </dev/null >/dev/null 2>&1");
    EXPECT_EQ(status, 0);
    shell("unzip -qq -P 'Sample#1' '" + SAMPLES + "zip-encrypted.zip' -d '" + scratch.path("theirs") + "'");
    auto a = harness::readTree(scratch.path("ours")), b = harness::readTree(scratch.path("theirs"));
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
}

}  // namespace
