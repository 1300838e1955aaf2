// What the engine asks the system per member: how many path lookups, opens
// and changes a run makes (counted by the POSIX files seam), and that asking
// less changes nothing the user sees: folders remembered for the run are made
// again when someone removes them between members, a file where a folder was
// stops the member as before, times and attributes set through the handle
// that wrote the file are those the member carries, and long stored members
// read past the input buffer come out whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "engine/engine.h"
#include "platform/files_host.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;

namespace {

// The seam's counts for one run, less the run's own questions about the
// archive (its status and its opening).
struct Counts {
    unsigned status, opens, pathChanges;
    bool operator==(const Counts& o) const {
        return status == o.status && opens == o.opens && pathChanges == o.pathChanges;
    }
};
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{status " << c.status << ", opens " << c.opens << ", changes " << c.pathChanges << "}";
}

harness::Record countedRun(const harness::Script& s, Counts& counts) {
    platform::host::resetCallCounts();
    harness::Record r = harness::run(s);
    const platform::host::CallCounts& c = platform::host::callCounts();
    counts = {c.status - 1, c.opens - 1, c.pathChanges};
    return r;
}

struct CountCase {
    const char* what;
    std::vector<std::string> names;     // stored members, content "x"
    std::vector<std::string> existing;  // files in out/ before the run ("!" in front: read-only)
    zsfx::OverwriteChoice mode;
    std::vector<int> answers;
    Counts expected;  // the destination out/ exists: one status for it
};

// A new file is made by the call that finds its path free: no status for
// it. A folder is asked about once as long as the members stay on its way
// (a new folder below remembered ones: the member's folders are asked about
// again from the top, since someone may have removed one); an existing file
// is asked about once, and again after a question (the user may have changed
// it meanwhile).
const CountCase COUNT_CASES[] = {
    {"five new files in one folder: the folder once, no status per file",
     {"d/1", "d/2", "d/3", "d/4", "d/5"}, {}, zsfx::OverwriteChoice::Ask, {},
     {1 + 1, 5, 1}},
    {"folders on the way of the last one are not asked again; a sibling is",
     {"a/1", "a/b/2", "a/3", "a/b/c/4", "e/5", "a/6"}, {}, zsfx::OverwriteChoice::Ask, {},
     {1 + (1 + (1 + 2) + 0 + (1 + 3) + 1 + 1), 6, 4}},
    {"existing files replaced without asking: one status each",
     {"f", "g", "h"}, {"f", "!g", "h"}, zsfx::OverwriteChoice::Always, {},
     {1 + 3, 3 + 3, 3 + 1}},
    {"existing files replaced after a question: asked about again",
     {"f", "g"}, {"f", "!g"}, zsfx::OverwriteChoice::Ask, {1, 1},
     {1 + 2 * 2, 2 + 2, 2 + 1}},
    {"existing files kept: one status each, nothing changed",
     {"f", "g", "new"}, {"f", "g"}, zsfx::OverwriteChoice::Never, {},
     {1 + 2, 3, 0}},
};

TEST(EnginePerFile, QuestionsToTheSystemPerMember) {
    for (const CountCase& c : COUNT_CASES) {
        Scratch scratch;
        Archive a;
        for (const std::string& n : c.names) a.members.push_back(zipw::stored(n, "x"));
        harness::Script s = harness::scriptFor(scratch, a);
        mkdir(scratch.path("out").c_str(), 0777);
        for (const std::string& e : c.existing) {
            const bool readOnly = e[0] == '!';
            const std::string path = scratch.path("out/" + e.substr(readOnly ? 1 : 0));
            zipw::writeFile(path, "old");
            if (readOnly) chmod(path.c_str(), 0444);
        }
        s.overwrite = c.mode;
        s.overwriteAnswers = c.answers;
        Counts counts{};
        EXPECT_EQ(countedRun(s, counts).result, engine::ENGINE_OK) << c.what;
        EXPECT_EQ(counts, c.expected) << c.what;
    }
}

// The volume a member's file lies on is asked about when its name is added
// to the output path, and not again for its times: per member of a folder,
// one walk for the folder (which exists: one question) and one for the file
// name (the file is not there yet: its folder answers, two questions).
TEST(EnginePerFile, TheVolumeIsAskedAboutOncePerFile) {
    auto probesFor = [](int members) {
        Scratch scratch;
        Archive a;
        for (int i = 0; i < members; ++i) a.members.push_back(zipw::stored("d/" + std::to_string(i), "x"));
        harness::Script s = harness::scriptFor(scratch, a);
        platform::host::resetCallCounts();
        EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
        return platform::host::callCounts().volumeProbes;
    };
    EXPECT_EQ(probesFor(6) - probesFor(1), 5u * (1 + 2));
}

// Someone else changes the destination while the second member is written
// (its progress call); the third member then finds what a run that asked
// about every folder would have found.
struct RemovalCase {
    const char* what;
    const char* removed;    // below out/, removed with everything in it
    bool fileInstead;       // a file of that name takes its place
    const char* thirdName;  // the third member
    int result;
    std::vector<std::string> foldersLogged;  // below out/ ("" for out itself)
};

const RemovalCase REMOVAL_CASES[] = {
    {"nothing removed: the folders are made once", nullptr, false, "a/b/three.txt", engine::ENGINE_OK,
     {"", "a", "a/b"}},
    {"the folders removed: both made again", "a", false, "a/b/three.txt", engine::ENGINE_OK,
     {"", "a", "a/b", "a", "a/b"}},
    {"the inner folder removed, a new one below it: made again, then the new one", "a/b", false,
     "a/b/c/three.txt", engine::ENGINE_OK, {"", "a", "a/b", "a/b", "a/b/c"}},
    {"a file where the folder was: the member cannot be made", "a", true, "a/b/three.txt",
     engine::ENGINE_ERROR, {"", "a", "a/b"}},
    {"a file where the inner folder was, a new one below it: cannot be made", "a/b", true,
     "a/b/c/three.txt", engine::ENGINE_ERROR, {"", "a", "a/b"}},
};

TEST(EnginePerFile, AFolderChangedBetweenMembersIsFoundAsBefore) {
    for (const RemovalCase& c : REMOVAL_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {zipw::stored("a/b/one.txt", "1"), zipw::stored("two.txt", "2"),
                     zipw::stored(c.thirdName, "3")};
        harness::Script s = harness::scriptFor(scratch, a);
        s.atProgress = [&](int call) {
            if (call != 2 || !c.removed) return;
            const std::string path = scratch.path(std::string("out/") + c.removed);
            ASSERT_EQ(system(("rm -rf '" + path + "'").c_str()), 0);
            if (c.fileInstead) zipw::writeFile(path, "in the way");
        };
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, c.result) << c.what;
        std::vector<std::string> logged;
        for (const std::string& f : c.foldersLogged) logged.push_back(scratch.path(f.empty() ? "out" : "out/" + f));
        EXPECT_EQ(r.foldersLogged, logged) << c.what;
        const std::string third = harness::readFile(scratch.path(std::string("out/") + c.thirdName));
        EXPECT_EQ(third, c.result == engine::ENGINE_OK ? "3" : "") << c.what;
    }
}

// The memory of folders lasts one run: a run into a destination emptied
// since the last one asks again and makes them again.
TEST(EnginePerFile, EachRunAsksAboutItsFoldersAgain) {
    Scratch scratch;
    Archive a;
    a.members = {zipw::stored("a/b/one.txt", "1")};
    harness::Script s = harness::scriptFor(scratch, a);
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    ASSERT_EQ(system(("rm -rf '" + scratch.path("out/a") + "'").c_str()), 0);
    s.freshEngine = false;
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_OK);
    EXPECT_EQ(r.foldersLogged, (std::vector<std::string>{scratch.path("out/a"), scratch.path("out/a/b")}));
    EXPECT_EQ(harness::readFile(scratch.path("out/a/b/one.txt")), "1");
}

// Times and the read-only bit come from the member whether the file is new
// or replaces one (a read-only one too): set through the handle that wrote
// the file before the read-only bit could stand in the way.
struct FinishCase {
    const char* what;
    uint32_t externalAttributes;
    const char* existing;  // content of a file already there (read-only), or null
    bool readOnly;         // the result has no write permission
};

const FinishCase FINISH_CASES[] = {
    {"a plain member", 0x00, nullptr, false},
    {"a read-only member", 0x01, nullptr, true},
    {"a hidden member (no Linux form: written as a plain file)", 0x02, nullptr, false},
    {"a read-only member replacing a read-only file", 0x01, "old", true},
    {"a plain member replacing a read-only file", 0x20, "old", false},
};

TEST(EnginePerFile, TimesAndAttributesOfWrittenFiles) {
    constexpr uint32_t MODIFIED = 1000000000, ACCESSED = 1100000000;
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // An extended time stamp (0x5455, 9 bytes) with the modification and access times.
    const std::string extra = std::string("\x55\x54\x09\x00\x03", 5) + le32(MODIFIED) + le32(ACCESSED);
    for (const FinishCase& c : FINISH_CASES) {
        Scratch scratch;
        Archive a;
        Member m = zipw::stored("f.txt", "data");
        m.localExtra = extra;
        m.externalAttributes = c.externalAttributes;
        a.members = {m};
        harness::Script s = harness::scriptFor(scratch, a);
        s.overwrite = zsfx::OverwriteChoice::Always;
        if (c.existing) {
            mkdir(scratch.path("out").c_str(), 0777);
            zipw::writeFile(scratch.path("out/f.txt"), c.existing);
            chmod(scratch.path("out/f.txt").c_str(), 0444);
        }
        ASSERT_EQ(harness::run(s).result, engine::ENGINE_OK) << c.what;
        struct stat st;
        ASSERT_EQ(stat(scratch.path("out/f.txt").c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mtime, time_t(MODIFIED)) << c.what;
        EXPECT_EQ(st.st_atime, time_t(ACCESSED)) << c.what;
        EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << c.what;
        EXPECT_EQ(harness::readFile(scratch.path("out/f.txt")), "data") << c.what;
    }
}

// Bytes that do not compress, the same for every run.
std::string noise(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    for (char& ch : out) {
        seed = seed * 1103515245u + 12345u;
        ch = char(seed >> 23);
    }
    return out;
}

// Long stored members are read a window at a time past the input buffer;
// where the member's data starts or ends (at a block boundary of the file or
// not), encryption, and what follows (another member, the directory) make
// no difference to what is written.
struct StoredCase {
    const char* what;
    size_t prefix;      // bytes in front of the archive
    size_t firstSize;   // the first member's size
    bool encrypted;
    bool second;        // a second, small member follows
};

constexpr size_t BLOCK = 8192;
constexpr size_t HEADER_A = 30 + 5;  // local header of "a.bin"

const StoredCase STORED_CASES[] = {
    {"one long member", 0, 1000000, false, true},
    {"data ending at a block boundary, a member behind it", 0, 3 * BLOCK - HEADER_A, false, true},
    {"data ending at a block boundary, the directory behind it", 0, 5 * BLOCK - HEADER_A, false, false},
    {"bytes in front: data ending at a block boundary of the file", 100, 4 * BLOCK - HEADER_A - 100, false, true},
    {"data starting at a block boundary", BLOCK - HEADER_A, 300000, false, true},
    {"encrypted", 0, 400000, true, true},
    {"encrypted, ending at a block boundary", 0, 6 * BLOCK - HEADER_A - 12, true, true},
    {"shorter than a window", 0, 20000, false, true},
};

TEST(EnginePerFile, LongStoredMembersComeOutWhole) {
    for (const StoredCase& c : STORED_CASES) {
        Scratch scratch;
        Archive a;
        a.prefix = std::string(c.prefix, 'p');
        Member first = zipw::stored("a.bin", noise(c.firstSize, 7));
        if (c.encrypted) first.password = "pw";
        a.members = {first};
        if (c.second) a.members.push_back(zipw::stored("b.bin", noise(5000, 11)));
        harness::Script s = harness::scriptFor(scratch, a);
        s.firstPassword = "pw";
        platform::host::resetCallCounts();
        harness::Record r = harness::run(s);
        const unsigned reads = platform::host::callCounts().reads;
        EXPECT_EQ(r.result, engine::ENGINE_OK) << c.what;
        EXPECT_TRUE(harness::readFile(scratch.path("out/a.bin")) == first.data) << c.what;
        if (c.second) {
            EXPECT_TRUE(harness::readFile(scratch.path("out/b.bin")) == a.members[1].data) << c.what;
        }
        // About one read per window of data, plus the end record, the
        // directory, each local header and the member's last block.
        EXPECT_LE(reads, c.firstSize / 32768 + 10) << c.what;
    }
}

}  // namespace
