// zsfx build writes ZIP64 records where, and only where, a value needs them:
// 70,000 members get a ZIP64 end record (and the general-purpose readers
// read the self-extractor), a member of more than 4 GiB its ZIP64 block;
// a build of 100 members has neither. The member over 4 GiB is zeros from
// a sparse file, streamed through the build and the extraction.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <string>

#include "support/engine_harness.h"
#include "support/zip_writer.h"

namespace {

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

int shell(const std::string& command) {
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
bool have(const char* tool) { return shell(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

struct Bench {
    harness::Scratch scratch;
    std::string stub = scratch.path("stub.exe"), sfx = scratch.path("setup.exe"), log = scratch.path("log");
    Bench() { zipw::writeFile(stub, std::string(40000, '\0')); }
    int zsfx(const std::string& arguments) { return shell(ZSFX + " " + arguments + " >" + log + " 2>&1"); }
    int build(const std::string& input) {
        return zsfx("build --quiet --stub '" + stub + "' '" + input + "' -o '" + sfx + "'");
    }
    std::string logText() const { return harness::readFile(log); }
    bool holds(const std::string& bytes) const { return harness::readFile(sfx).find(bytes) != std::string::npos; }
};

const std::string ZIP64_END("PK\x06\x06", 4), ZIP64_LOCATOR("PK\x06\x07", 4);

// Empty files in folders of 1,000.
void makeEmptyFiles(const std::string& folder, int count) {
    ASSERT_EQ(shell("python3 -c \"import os,sys\n"
                    "for i in range(int(sys.argv[2])):\n"
                    "  d = os.path.join(sys.argv[1], 'd%02d' % (i // 1000))\n"
                    "  os.makedirs(d, exist_ok=True)\n"
                    "  open(os.path.join(d, 'e%05d' % i), 'wb').close()\n\" '" +
                    folder + "' " + std::to_string(count)),
              0);
}

TEST(BuildZip64, SeventyThousandEmptyMembers) {
    if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    Bench b;
    const std::string in = b.scratch.path("in");
    makeEmptyFiles(in, 70000);
    ASSERT_EQ(b.build(in), 0) << b.logText();
    EXPECT_TRUE(b.holds(ZIP64_END) && b.holds(ZIP64_LOCATOR));

    // Our own engine, then the general-purpose readers as oracles.
    const std::string out = b.scratch.path("out");
    ASSERT_EQ(b.zsfx("extract '" + b.sfx + "' -d '" + out + "' </dev/null"), 0) << b.logText();
    EXPECT_EQ(harness::readTree(out), harness::readTree(in));
    ASSERT_EQ(b.zsfx("extract --list '" + b.sfx + "'"), 0);
    EXPECT_NE(b.logText().find("70000 members (ZIP64)"), std::string::npos);
    EXPECT_EQ(shell("python3 -c \"import zipfile,sys\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "assert len(z.infolist()) == 70000 and z.testzip() is None\n\" '" +
                    b.sfx + "' >" + b.log + " 2>&1"),
              0)
        << b.logText();
    if (have("unzip")) {
        // Status 1: the warning about the stub in front, as for every self-extractor.
        EXPECT_LE(shell("unzip -tq '" + b.sfx + "' >" + b.log + " 2>&1"), 1) << b.logText();
        EXPECT_NE(b.logText().find("No errors detected"), std::string::npos) << b.logText();
    }
    if (have("7z")) {
        EXPECT_EQ(shell("7z t '" + b.sfx + "' >" + b.log + " 2>&1"), 0) << b.logText();
        EXPECT_NE(b.logText().find("Files: 70000"), std::string::npos) << b.logText();
    }
}

// ZIP64 only where it is needed: 100 small members have no ZIP64 record or
// block, and name the classic version.
TEST(BuildZip64, NoZip64WhereNothingNeedsIt) {
    if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    Bench b;
    makeEmptyFiles(b.scratch.path("in"), 100);
    ASSERT_EQ(b.build(b.scratch.path("in")), 0) << b.logText();
    EXPECT_FALSE(b.holds(ZIP64_END) || b.holds(ZIP64_LOCATOR));
    EXPECT_FALSE(b.holds(std::string("\x01\x00\x08\x00", 4))) << "a ZIP64 block";
}

// A member of 4 GiB and 1 MiB of zeros (a sparse file: no disk for the
// input) through zsfx build, which streams it, and zsfx extract, which
// writes it and checks its size and CRC-32 (ENGINE_OK). Writing it takes
// 4 GiB of disk: without that much free, the test says so and is skipped.
TEST(BuildZip64, MemberOverFourGiB) {
    Bench b;
    const uint64_t size = (uint64_t(4) << 30) + (1u << 20);
    struct statvfs fs;
    ASSERT_EQ(statvfs(b.scratch.path("").c_str(), &fs), 0);
    const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
    if (free < size + (uint64_t(256) << 20))
        GTEST_SKIP() << "extracting the 4 GiB member needs " << (size >> 20) << " MiB free in the scratch folder; "
                     << (free >> 20) << " MiB are";
    const std::string in = b.scratch.path("in");
    ASSERT_EQ(shell("mkdir -p '" + in + "' && truncate -s " + std::to_string(size) + " '" + in +
                    "/zeros.bin' && printf small >'" + in + "/a.txt'"),
              0);
    // At zlib's fastest level: the test is about the records, not the ratio.
    ASSERT_EQ(b.zsfx("build --quiet --level 1 --stub '" + b.stub + "' '" + in + "' -o '" + b.sfx + "'"), 0)
        << b.logText();
    EXPECT_TRUE(b.holds(std::string("\x01\x00\x10\x00", 4))) << "the local ZIP64 block: both sizes";
    EXPECT_FALSE(b.holds(ZIP64_END)) << "two members need no ZIP64 end record";
    struct stat st;
    ASSERT_EQ(stat(b.sfx.c_str(), &st), 0);
    EXPECT_LT(uint64_t(st.st_size), uint64_t(64) << 20) << "zeros compress";

    ASSERT_EQ(b.zsfx("extract --list '" + b.sfx + "'"), 0);
    EXPECT_NE(b.logText().find(std::to_string(size)), std::string::npos) << b.logText();
    ASSERT_EQ(b.zsfx("inspect --json '" + b.sfx + "'"), 0);
    EXPECT_NE(b.logText().find("\"size\": " + std::to_string(size)), std::string::npos) << b.logText();
    if (have("unzip")) {
        EXPECT_LE(shell("unzip -l '" + b.sfx + "' >" + b.log + " 2>&1"), 1);
        EXPECT_NE(b.logText().find(std::to_string(size)), std::string::npos) << b.logText();
    }
    const std::string out = b.scratch.path("out");
    EXPECT_EQ(b.zsfx("extract '" + b.sfx + "' -d '" + out + "' </dev/null"), 0) << b.logText();
    EXPECT_NE(b.logText().find("result 0 ENGINE_OK"), std::string::npos) << b.logText();
    ASSERT_EQ(stat((out + "/zeros.bin").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_EQ(harness::readFile(out + "/a.txt"), "small");
    shell("rm -rf '" + out + "'");  // 4 GiB: gone at once, not at the end of the run
}

}  // namespace
