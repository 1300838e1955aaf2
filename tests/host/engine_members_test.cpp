// The member loop's rules: the password order, the overwrite rules, the
// selection list (lookup and removal), cancel semantics and the check byte of
// data-descriptor members.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <strings.h>

#include <random>

#include "startup/blockformat.h"
#include "engine/decrypt.h"
#include "engine/engine.h"
#include "zsfx/member_list.h"
#include "platform/files_host.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;

namespace {

const std::string SKIP(1, char(engine::PASSWORD_SKIP_MARK));
const std::string CANCEL(1, char(engine::PASSWORD_CANCEL_MARK));

Member secret(const std::string& name, const std::string& password) {
    Member m = zipw::stored(name, "contents of " + name + "\n");
    m.method = zipw::DEFLATED;
    m.password = password;
    return m;
}

struct PasswordCase {
    const char* what;
    std::vector<Member> members;
    std::string firstTry;
    std::vector<std::string> answers;
    int expected;
    std::vector<std::string> asked;     // member names asked about, in order
    std::vector<std::string> extracted;
};

const std::vector<PasswordCase>& passwordCases() {
    static const std::vector<PasswordCase> cases = {
        {"the built-in password opens it without a question",
         {secret("a", blockformat::DEFAULT_PASSWORD)}, blockformat::DEFAULT_PASSWORD, {}, engine::ENGINE_OK, {}, {"a"}},
        {"the /p value opens it without a question",
         {secret("a", "given")}, "given", {}, engine::ENGINE_OK, {}, {"a"}},
        {"wrong first try, right second answer",
         {secret("a", "right")}, blockformat::DEFAULT_PASSWORD, {"wrong", "right"}, engine::ENGINE_OK, {"a", "a"}, {"a"}},
        {"three wrong answers skip the member after exactly three questions",
         {secret("a", "right")}, blockformat::DEFAULT_PASSWORD, {"x", "y", "z", "right"}, engine::ENGINE_BAD_PASSWORD,
         {"a", "a", "a"}, {}},
        {"skip ends the questions for this member only",
         {secret("a", "one"), secret("b", "two")}, blockformat::DEFAULT_PASSWORD, {SKIP, "two"}, engine::ENGINE_WARNING,
         {"a", "b"}, {"b"}},
        {"cancel skips later members the kept password does not open, without questions",
         {secret("a", "one"), secret("b", "two"), zipw::stored("c", "plain")}, blockformat::DEFAULT_PASSWORD, {CANCEL, "two"},
         engine::ENGINE_WARNING, {"a"}, {"c"}},
        {"a password that fits is kept for the next member",
         {secret("a", "same"), secret("b", "same")}, blockformat::DEFAULT_PASSWORD, {"same"}, engine::ENGINE_OK, {"a"},
         {"a", "b"}},
        {"a first-try password is cut to 80 characters",
         {secret("a", std::string(80, 'p'))}, std::string(120, 'p'), {}, engine::ENGINE_OK, {}, {"a"}},
        {"a password that fits only in its OEM form",
         // "\xFC" (u-umlaut in the ANSI code page) is 0x81 in the OEM one.
         {secret("a", "\x81")}, blockformat::DEFAULT_PASSWORD, {"\xFC"}, engine::ENGINE_OK, {"a"}, {"a"}},
        {"an encrypted empty member opens with its password",
         {[] {
             Member m = secret("empty", "1");
             m.data = "";
             m.method = zipw::STORED;
             return m;
         }()},
         "1", {}, engine::ENGINE_OK, {}, {"empty"}},
    };
    return cases;
}

TEST(EnginePasswords, QuestionOrderAndResults) {
    for (const PasswordCase& c : passwordCases()) {
        Scratch scratch;
        Archive a;
        a.members = c.members;
        harness::Script s = harness::scriptFor(scratch, a);
        s.firstPassword = c.firstTry;
        s.passwords = c.answers;
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, c.expected) << c.what;
        EXPECT_EQ(r.passwordAsked, c.asked) << c.what;
        auto tree = harness::readTree(scratch.path("out"));
        std::vector<std::string> files;
        for (auto& [name, content] : tree) files.push_back(name);
        EXPECT_EQ(files, c.extracted) << c.what;
        for (const std::string& f : c.extracted) {
            for (const Member& m : c.members) {
                if (m.name == f) {
                    EXPECT_EQ(tree[f], m.data) << c.what;
                }
            }
        }
    }
}

TEST(EnginePasswords, CancelLastsForTheProcessButEachRunAsksAgain) {
    Scratch scratch;
    Archive a;
    a.members = {secret("a", "one"), secret("b", "two")};
    harness::Script s = harness::scriptFor(scratch, a);
    s.passwords = {CANCEL};
    harness::Record first = harness::run(s);
    EXPECT_EQ(first.result, engine::ENGINE_BAD_PASSWORD);
    EXPECT_EQ(first.passwordAsked, std::vector<std::string>{"a"});
    // A later run of the same process starts without a kept password, so its
    // first encrypted member is asked for; after that the cancel still holds.
    s.freshEngine = false;
    s.passwords = {"one"};
    harness::Record second = harness::run(s);
    EXPECT_EQ(second.passwordAsked, std::vector<std::string>{"a"});
    EXPECT_EQ(second.result, engine::ENGINE_WARNING);
}

// A password whose member, as the test writer makes it, the skip mark alone
// would open: the mark passes its one-byte check (a wrong password does so
// once in 256, whatever the check byte is).
std::string passwordTheSkipMarkPasses() {
    const uint8_t check = 0x5A;
    for (int i = 0;; ++i) {
        const std::string password = "pw" + std::to_string(i);
        const std::string header = zipw::encrypt("", password, check);
        engine::CipherKeys keys;
        if (engine::try_password(&keys, reinterpret_cast<const unsigned char*>(header.data()),
                                 SKIP.c_str(), check) == engine::PASSWORD_FITS)
            return password;
    }
}

// A skip is an answer, not a password: it is never tried, neither on the
// member it was given for nor first on the next one. Trying it deciphered a
// member whose check byte it passed into garbage and failed the run.
TEST(EnginePasswords, TheSkipMarkIsNeverTriedAsAPassword) {
    const std::string second = passwordTheSkipMarkPasses();
    Scratch scratch;
    Archive a;
    a.members = {secret("a", "one"), secret("b", second)};
    harness::Script s = harness::scriptFor(scratch, a);
    s.passwords = {SKIP, second};
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.passwordAsked, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.result, engine::ENGINE_WARNING);
    auto tree = harness::readTree(scratch.path("out"));
    ASSERT_EQ(tree.count("b"), 1u);
    EXPECT_EQ(tree["b"], "contents of b\n");
    EXPECT_EQ(tree.count("a"), 0u);
}

// The check byte of a member with a data descriptor is the high byte of its
// DOS time, not of its CRC.
TEST(EnginePasswords, DataDescriptorCheckByteIsTheTimeHighByte) {
    Scratch scratch;
    Archive a;
    Member m = secret("dd.txt", blockformat::DEFAULT_PASSWORD);
    m.dataDescriptor = true;
    m.dosTime = zipw::DOS_2000_06_15_NOON | 0x1234;  // time high byte differs from CRC's
    a.members = {m};
    harness::Script s = harness::scriptFor(scratch, a);
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_OK);
    EXPECT_TRUE(r.passwordAsked.empty());
    EXPECT_EQ(harness::readFile(scratch.path("out/dd.txt")), m.data);
}

struct OverwriteCase {
    const char* what;
    zsfx::OverwriteChoice mode;
    std::vector<int> answers;
    bool replaced;
    size_t asked;
};

const OverwriteCase OVERWRITE_CASES[] = {
    {"ask, answered yes", zsfx::OverwriteChoice::Ask, {1}, true, 1},
    {"ask, answered no", zsfx::OverwriteChoice::Ask, {0}, false, 1},
    {"replace all, a read-only file too", zsfx::OverwriteChoice::Always, {}, true, 0},
    {"never replace", zsfx::OverwriteChoice::Never, {}, false, 0},
};

TEST(EngineOverwrite, RulesForAnExistingFile) {
    for (const OverwriteCase& c : OVERWRITE_CASES) {
        Scratch scratch;
        Archive a;
        a.members = {zipw::stored("f.txt", "new")};
        zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
        mkdir(scratch.path("out").c_str(), 0777);
        zipw::writeFile(scratch.path("out/f.txt"), "old");
        chmod(scratch.path("out/f.txt").c_str(), 0444);
        engine::ListHandle list = zsfx::memberlist::create();
        zsfx::memberlist::add(list, "f.txt", 1);
        harness::Script s;
        s.archive = scratch.path("a.zip");
        s.destination = scratch.path("out");
        s.overwrite = c.mode;
        s.overwriteAnswers = c.answers;
        s.selection = list;
        harness::Record r = harness::run(s);
        EXPECT_EQ(r.result, engine::ENGINE_OK) << c.what;
        EXPECT_EQ(harness::readFile(scratch.path("out/f.txt")), c.replaced ? "new" : "old") << c.what;
        EXPECT_EQ(r.overwriteAsked.size(), c.asked) << c.what;
        // A kept file stays in the selection list; a written one leaves it.
        EXPECT_EQ(zsfx::memberlist::count(list), c.replaced ? 0 : 1) << c.what;
        zsfx::memberlist::destroy(list);
    }
}

// An unattended run leaves both questions without a hook: an existing file
// is kept even in ask mode, an encrypted member whose password fails is
// skipped, and everything else is written.
TEST(EngineNobodyToAsk, KeepsExistingFilesAndSkipsWhatThePasswordDoesNotOpen) {
    Scratch scratch;
    Archive a;
    a.members = {secret("locked.txt", "right"), zipw::stored("new.txt", "new"), zipw::stored("f.txt", "new"),
                 secret("open.txt", "given")};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    mkdir(scratch.path("out").c_str(), 0777);
    zipw::writeFile(scratch.path("out/f.txt"), "old");
    chmod(scratch.path("out/f.txt").c_str(), 0444);
    harness::Script s = harness::scriptFor(scratch, a);
    s.firstPassword = "given";
    s.overwrite = zsfx::OverwriteChoice::Ask;
    s.nobodyToAsk = true;
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_WARNING);
    EXPECT_TRUE(r.overwriteAsked.empty());
    EXPECT_TRUE(r.passwordAsked.empty());
    const std::map<std::string, std::string> expected = {
        {"f.txt", "old"}, {"new.txt", "new"}, {"open.txt", "contents of open.txt\n"}};
    EXPECT_EQ(harness::readTree(scratch.path("out")), expected);
}

TEST(EngineOverwrite, NeverWinsOverAlwaysFromAnEarlierRun) {
    Scratch scratch;
    Archive a;
    a.members = {zipw::stored("f.txt", "new")};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    mkdir(scratch.path("out").c_str(), 0777);
    zipw::writeFile(scratch.path("out/f.txt"), "old");
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    s.overwrite = zsfx::OverwriteChoice::Never;
    harness::run(s);  // sets overwrite_never for the process
    s.freshEngine = false;
    s.overwrite = zsfx::OverwriteChoice::Always;
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    EXPECT_EQ(harness::readFile(scratch.path("out/f.txt")), "old");
}

TEST(EngineSelection, OnlySelectedMembersAndTheirRemoval) {
    Scratch scratch;
    Archive a;
    a.members = {zipw::stored("a.txt", "a"), zipw::stored("b.txt", "b"), zipw::stored("doc", "d")};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    engine::ListHandle list = zsfx::memberlist::create();
    zsfx::memberlist::add(list, "B.TXT", 0);
    zsfx::memberlist::add(list, "a.txt", 1);
    // The lookup takes the first entry that begins with the member's name:
    // for the member "doc" that is "doc.txt", which is selected.
    zsfx::memberlist::add(list, "doc.txt", 1);
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    s.selection = list;
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_OK);
    auto tree = harness::readTree(scratch.path("out"));
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_TRUE(tree.count("a.txt"));
    EXPECT_TRUE(tree.count("doc"));
    ASSERT_EQ(zsfx::memberlist::count(list), 1);
    EXPECT_STREQ(zsfx::memberlist::text(list, 0), "B.TXT");
    zsfx::memberlist::destroy(list);
}

TEST(EngineSelection, NothingSelectedIsNothingFound) {
    Scratch scratch;
    Archive a;
    a.members = {zipw::stored("a.txt", "a")};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    engine::ListHandle list = zsfx::memberlist::create();
    zsfx::memberlist::add(list, "a.txt", 0);
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    s.selection = list;
    EXPECT_EQ(harness::run(s).result, engine::ENGINE_NOTHING_FOUND);
    zsfx::memberlist::destroy(list);
}

TEST(EngineSelection, ListBehavesLikeASortedListBox) {
    engine::ListHandle list = zsfx::memberlist::create();
    for (const char* t : {"beta", "Alpha", "alpha.txt", "ALPHA"}) zsfx::memberlist::add(list, t, 0);
    std::vector<std::string> order;
    for (int i = 0; i < zsfx::memberlist::count(list); ++i) order.push_back(zsfx::memberlist::text(list, i));
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "ALPHA", "alpha.txt", "beta"}));
    EXPECT_EQ(zsfx::memberlist::findPrefix(list, "alp"), 0);
    EXPECT_EQ(zsfx::memberlist::findPrefix(list, "BET"), 3);
    EXPECT_EQ(zsfx::memberlist::findPrefix(list, "gamma"), -1);
    zsfx::memberlist::remove(list, 0);
    EXPECT_EQ(zsfx::memberlist::findPrefix(list, "alpha"), 0);
    EXPECT_STREQ(zsfx::memberlist::text(list, 0), "ALPHA");
    zsfx::memberlist::remove(list, 99);  // out of range: nothing happens
    EXPECT_EQ(zsfx::memberlist::count(list), 3);
    zsfx::memberlist::destroy(list);
}

// The stand-in finds and inserts by halving the sorted list; on random lists
// (case pairs, equal items, prefixes of each other) it must answer as the
// plain walk through the list that a list box makes.
TEST(EngineSelection, SortedSearchAnswersAsAWalkThroughTheList) {
    std::mt19937 random(1213);
    const char letters[] = "aAbB./";
    auto text = [&](size_t most) {
        std::string t;
        for (size_t n = 1 + random() % most; n; --n) t += letters[random() % (sizeof letters - 1)];
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        engine::ListHandle list = zsfx::memberlist::create();
        std::vector<std::string> walk;  // the list's order, kept by a plain walk
        for (int n = 1 + static_cast<int>(random() % 30); n; --n) {
            const std::string t = text(5);
            size_t at = 0;
            while (at < walk.size() && strcasecmp(walk[at].c_str(), t.c_str()) <= 0) ++at;
            walk.insert(walk.begin() + static_cast<long>(at), t);
            ASSERT_EQ(zsfx::memberlist::add(list, t.c_str(), 0), static_cast<int>(at));
        }
        for (int k = 0; k < 20; ++k) {
            const std::string prefix = text(3);
            int expected = -1;
            for (size_t i = 0; i < walk.size() && expected < 0; ++i)
                if (strncasecmp(walk[i].c_str(), prefix.c_str(), prefix.size()) == 0) expected = static_cast<int>(i);
            ASSERT_EQ(zsfx::memberlist::findPrefix(list, prefix.c_str()), expected) << "\"" << prefix << "\"";
            if (expected >= 0) {
                zsfx::memberlist::remove(list, expected);
                walk.erase(walk.begin() + expected);
            }
        }
        zsfx::memberlist::destroy(list);
    }
}

// A cancel during the first member: that member leaves the selection list,
// later members still get location, folders and the overwrite question, but
// no file, and the run ends with ENGINE_DISK.
TEST(EngineCancel, LaterMembersAreAskedButNeverWritten) {
    Scratch scratch;
    const std::string big(100000, 'x');
    Archive a;
    a.members = {zipw::stored("first.bin", big), zipw::stored("sub/second.bin", big), zipw::stored("third.bin", big)};
    zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
    mkdir(scratch.path("out").c_str(), 0777);
    zipw::writeFile(scratch.path("out/third.bin"), "old");
    engine::ListHandle list = zsfx::memberlist::create();
    for (const char* t : {"first.bin", "sub/second.bin", "third.bin"}) zsfx::memberlist::add(list, t, 1);
    harness::Script s;
    s.archive = scratch.path("a.zip");
    s.destination = scratch.path("out");
    s.selection = list;
    s.cancelAtProgressCall = 2;
    s.overwriteDefault = 1;
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_DISK);
    EXPECT_EQ(r.progressCalls, 2);
    // Blocks after the cancel are neither counted nor written.
    EXPECT_EQ(r.bytesCounted, 2u * 32768u);
    EXPECT_EQ(harness::readFile(scratch.path("out/first.bin")), big.substr(0, 32768));
    EXPECT_EQ(r.overwriteAsked, std::vector<std::string>{scratch.path("out/third.bin")});
    EXPECT_EQ(harness::readFile(scratch.path("out/third.bin")), "old");
    struct stat st;
    EXPECT_EQ(stat(scratch.path("out/sub").c_str(), &st), 0);  // folders are still made
    EXPECT_NE(stat(scratch.path("out/sub/second.bin").c_str(), &st), 0);
    ASSERT_EQ(zsfx::memberlist::count(list), 2);
    EXPECT_STREQ(zsfx::memberlist::text(list, 0), "sub/second.bin");
    EXPECT_STREQ(zsfx::memberlist::text(list, 1), "third.bin");
    zsfx::memberlist::destroy(list);
}

TEST(EngineFolders, EveryMadeFolderIsLoggedFirst) {
    Scratch scratch;
    Archive a;
    a.members = {zipw::stored("x/y/z.txt", "z"), zipw::stored("x/w.txt", "w")};
    harness::Script s = harness::scriptFor(scratch, a);
    harness::Record r = harness::run(s);
    EXPECT_EQ(r.result, engine::ENGINE_OK);
    EXPECT_EQ(r.foldersLogged, (std::vector<std::string>{scratch.path("out"), scratch.path("out/x"),
                                                          scratch.path("out/x/y")}));
}

}  // namespace

namespace {

// A write that fails: the process may write at most `limit` bytes to a file.
struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t limit) {
        signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit now = old;
        now.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// Without an answer the disk-full question stops the run at once with
// ENGINE_DISK. Answered 'y' the run goes on: a deflated member still runs
// through the decoder (its CRC covers the unwritten blocks too) and ends
// with a warning; the stored copy stops at the failed write, so its member
// fails the CRC check.
TEST(EngineDiskFull, FailedWriteWithAndWithoutAnAnswer) {
    struct Case {
        const char* answer;  // null: no console
        uint16_t method;
        int expected;
        bool secondWritten;
    };
    const Case cases[] = {{nullptr, zipw::STORED, engine::ENGINE_DISK, false},
                          {nullptr, zipw::DEFLATED, engine::ENGINE_DISK, false},
                          {"y\n", zipw::DEFLATED, engine::ENGINE_WARNING, true},
                          {"y\n", zipw::STORED, engine::ENGINE_ERROR, true}};
    for (const Case& c : cases) {
        Scratch scratch;
        Archive a;
        a.members = {zipw::stored("big.bin", std::string(100000, 'b')), zipw::stored("small.txt", "s")};
        a.members[0].method = c.method;
        zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
        if (c.answer) platform::host::queueAnswerLine(c.answer);
        harness::Script s;
        s.archive = scratch.path("a.zip");
        s.destination = scratch.path("out");
        harness::Record r;
        {
            FileSizeLimit limit(50000);
            r = harness::run(s);
        }
        EXPECT_EQ(r.result, c.expected) << (c.answer ? c.answer : "no console") << c.method;
        struct stat st;
        EXPECT_EQ(stat(scratch.path("out/small.txt").c_str(), &st) == 0, c.secondWritten);
    }
}

// Members marked as needing a VMS host are extracted only after a 'y' on
// the console (or when the run replaces without asking).
TEST(EngineVms, ConfirmationOnTheConsole) {
    struct Case {
        const char* answer;
        zsfx::OverwriteChoice mode;
        int expected;
    };
    const Case cases[] = {{nullptr, zsfx::OverwriteChoice::Ask, engine::ENGINE_UNSUPPORTED},
                          {"y\n", zsfx::OverwriteChoice::Ask, engine::ENGINE_OK},
                          {"n\n", zsfx::OverwriteChoice::Ask, engine::ENGINE_UNSUPPORTED},
                          {nullptr, zsfx::OverwriteChoice::Always, engine::ENGINE_OK}};
    for (const Case& c : cases) {
        Scratch scratch;
        Archive a;
        Member m = zipw::stored("vms.txt", "from VMS");
        m.hostNeeded = 2;
        m.versionNeeded = 42;
        a.members = {m};
        zipw::writeFile(scratch.path("a.zip"), zipw::build(a));
        if (c.answer) platform::host::queueAnswerLine(c.answer);
        harness::Script s;
        s.archive = scratch.path("a.zip");
        s.destination = scratch.path("out");
        s.overwrite = c.mode;
        EXPECT_EQ(harness::run(s).result, c.expected) << (c.answer ? c.answer : "no answer");
    }
}

}  // namespace
