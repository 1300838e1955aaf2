// Archives that need ZIP64 records: the engine refuses them as unreadable
// (the user sees the message for an archive that cannot be read), whichever
// classic field sends the reader to the ZIP64 records; zsfx build refuses
// them naming ZIP64, and zsfx extract says why the engine refused. The real
// thing comes from Info-ZIP zip -fz when it is installed.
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

int shell(const std::string& command) { return system(command.c_str()); }

// The ZIP64 end record's locator: signature, disk, record offset, disks.
std::string zip64Locator() {
    std::string l("PK\x06\x07", 4);
    l += std::string(4, '\0') + std::string("\x10\0\0\0\0\0\0\0", 8) + std::string("\x01\0\0\0", 4);
    return l;
}

struct Zip64Case {
    const char* what;
    std::function<void(Archive&)> bend;
};

const Zip64Case ZIP64_CASES[] = {
    {"0xFFFF entries", [](Archive& a) { a.entriesTotal = 0xFFFF; }},
    {"0xFFFFFFFF directory offset", [](Archive& a) { a.centralOffset = 0xFFFFFFFF; }},
    {"0xFFFFFFFF directory size", [](Archive& a) { a.centralSize = 0xFFFFFFFF; }},
    // The last central header's comment ends the directory: its last 20
    // bytes stand where the ZIP64 locator does.
    {"locator in front of the end record", [](Archive& a) { a.members.back().comment = zip64Locator(); }},
};

TEST(EngineZip64, EndRecordThatNeedsZip64IsNotRead) {
    for (const Zip64Case& c : ZIP64_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {stored("a.txt", "first"), stored("b.txt", "second")};
        c.bend(a);
        harness::Script s = harness::scriptFor(scratch, a);
        EXPECT_EQ(harness::run(s).result, engine::ENGINE_BAD_ARCHIVE) << c.what;
        EXPECT_TRUE(harness::readTree(scratch.path("out")).empty()) << c.what;
    }
}

// The same archive without a bend is read: the cases above test the bends.
TEST(EngineZip64, TheUnbentArchiveIsRead) {
    Scratch scratch;
    Archive a;
    a.members = {stored("a.txt", "first"), stored("b.txt", "second")};
    a.members.back().comment = std::string(20, 'c');
    EXPECT_EQ(harness::run(harness::scriptFor(scratch, a)).result, engine::ENGINE_OK);
}

struct MemberCase {
    const char* what;
    std::function<void(Member&)> bend;
};

const MemberCase MEMBER_CASES[] = {
    {"0xFFFFFFFF compressed size", [](Member& m) { m.compressedSize = 0xFFFFFFFF; }},
    {"0xFFFFFFFF uncompressed size", [](Member& m) { m.uncompressedSize = 0xFFFFFFFF; }},
    {"0xFFFFFFFF local header offset", [](Member& m) { m.localOffsetDelta = 0xFFFFFFFFll; }},
};

// A member whose sizes or offset live in ZIP64 fields is not extracted and
// makes the run's result that of an unreadable archive; the others are.
TEST(EngineZip64, MemberThatNeedsZip64IsSkippedAndMakesTheArchiveUnreadable) {
    for (const MemberCase& c : MEMBER_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {stored("big.bin", "0123456789"), stored("small.txt", "kept")};
        c.bend(a.members[0]);
        harness::Script s = harness::scriptFor(scratch, a);
        EXPECT_EQ(harness::run(s).result, engine::ENGINE_BAD_ARCHIVE) << c.what;
        auto tree = harness::readTree(scratch.path("out"));
        EXPECT_EQ(tree.count("big.bin"), 0u) << c.what;
        EXPECT_EQ(tree["small.txt"], "kept") << c.what;
    }
}

bool haveZip() { return shell("command -v zip >/dev/null 2>&1") == 0; }

// An archive made by Info-ZIP zip -fz (ZIP64 end record, locator and
// 0xFFFFFFFF directory offset), or empty when zip is not installed.
std::string makeZip64(const Scratch& scratch) {
    if (!haveZip()) return "";
    zipw::writeFile(scratch.path("in/a.txt"), "hello\n");
    if (shell("cd '" + scratch.path("in") + "' && zip -q -fz '" + scratch.path("z64.zip") + "' a.txt") != 0)
        return "";
    return scratch.path("z64.zip");
}

TEST(EngineZip64, InfoZipArchiveIsRefusedByEngineAndTool) {
    Scratch scratch;
    mkdir(scratch.path("in").c_str(), 0777);
    const std::string zip = makeZip64(scratch);
    if (zip.empty()) GTEST_SKIP() << "Info-ZIP zip is not installed";

    harness::Script s;
    s.archive = zip;
    s.destination = scratch.path("out");
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_BAD_ARCHIVE);
    EXPECT_TRUE(harness::readTree(scratch.path("out")).empty());

    // The engine's own directory walk refuses it too.
    engine::DirectoryListing listing{};
    listing.archive = [](void*, const zip::EndRecord&, char*) { return 1; };
    listing.member = [](void*, const zip::CentralHeader&, char*) { return 1; };
    listing.name_limit = 260;
    EXPECT_EQ(engine::list_directory(zip.c_str(), 0, listing), engine::ENGINE_BAD_ARCHIVE);

    const std::string log = scratch.path("log");
    // zsfx extract runs the engine, which refuses; the tool says why.
    EXPECT_NE(shell(ZSFX + " extract '" + zip + "' -d '" + scratch.path("out2") + "' </dev/null >" + log + " 2>&1"),
              0);
    std::string text = harness::readFile(log);
    EXPECT_NE(text.find("ZIP64"), std::string::npos) << text;
    EXPECT_NE(text.find("result 3"), std::string::npos) << text;
    EXPECT_NE(shell(ZSFX + " extract '" + zip + "' --list >" + log + " 2>&1"), 0);
    text = harness::readFile(log);
    EXPECT_NE(text.find("ZIP64"), std::string::npos) << text;

    // zsfx build refuses it before anything is written, naming ZIP64.
    zipw::writeFile(scratch.path("stub.exe"), "MZ");
    const std::string build = ZSFX + " build --stub '" + scratch.path("stub.exe") + "' -o '" +
                              scratch.path("out.exe") + "' --zip ";
    EXPECT_NE(shell(build + "'" + zip + "' >" + log + " 2>&1"), 0);
    text = harness::readFile(log);
    EXPECT_NE(text.find("ZIP64"), std::string::npos) << text;
    EXPECT_NE(access(scratch.path("out.exe").c_str(), F_OK), 0);

    // A plain archive from the same zip gets past that check.
    ASSERT_EQ(shell("cd '" + scratch.path("in") + "' && zip -q '" + scratch.path("plain.zip") + "' a.txt"), 0);
    shell(build + "'" + scratch.path("plain.zip") + "' >" + log + " 2>&1");
    text = harness::readFile(log);
    EXPECT_EQ(text.find("ZIP64"), std::string::npos) << text;
}

// Each bent end record through zsfx build: refused, naming ZIP64.
TEST(EngineZip64, ToolRefusesEveryFormTheEngineRefuses) {
    Scratch scratch;
    zipw::writeFile(scratch.path("stub.exe"), "MZ");
    auto refused = [&](const Archive& a, const char* what) {
        zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
        const std::string log = scratch.path("log");
        EXPECT_NE(shell(ZSFX + " build --stub '" + scratch.path("stub.exe") + "' -o '" + scratch.path("o.exe") +
                        "' --zip '" + scratch.path("a.zip") + "' >" + log + " 2>&1"),
                  0)
            << what;
        const std::string text = harness::readFile(log);
        EXPECT_NE(text.find("ZIP64"), std::string::npos) << what << ": " << text;
    };
    for (const Zip64Case& c : ZIP64_CASES) {
        Archive a;
        a.members = {stored("a.txt", "first"), stored("b.txt", "second")};
        c.bend(a);
        refused(a, c.what);
    }
    for (const MemberCase& c : MEMBER_CASES) {
        Archive a;
        a.members = {stored("big.bin", "0123456789"), stored("small.txt", "kept")};
        c.bend(a.members[0]);
        refused(a, c.what);
    }
}

}  // namespace
