// zsfx build from folders and files: round trips through zsfx extract (tree,
// bytes, times, read-only bits), identical rebuilds, the archive's own
// records, and every refusal with its message, its exit status and no file
// left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <map>
#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/zip_writer.h"
#include "zsfx/zipdir.h"

namespace {

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

int shell(const std::string& command) {
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Bytes no Deflate coder can shrink (a fixed xorshift sequence).
std::string incompressible(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

struct FileSpec {
    const char* name;  // relative path; a trailing '/' makes a folder
    std::string content;
    time_t modified;  // 0: leave as made
    bool readOnly;
};

constexpr time_t T2001 = 1000000000;  // 2001-09-09 01:46:40 UTC
constexpr time_t T2020 = 1600000001;  // an odd second: the DOS time alone cannot keep it

// The tree of the round trips: nested folders, an empty folder, a read-only
// file, non-ASCII names, an incompressible file and a zero-byte file.
std::vector<FileSpec> sampleTree() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of a compressible text\n";
    return {
        {"readme.txt", "Read me first.\n", T2001, false},
        {"bin/app.exe", text, T2020, false},
        {"bin/data/deep/nested.txt", "deep\n", T2001, false},
        {"empty/", "", 0, false},
        {"locked.txt", "do not change\n", T2020, true},
        {"\xC3\x9C" "berblick.txt", "\xC3\xBC\n", T2001, false},                 // Überblick.txt
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA4.txt", "nihon\n", T2020, false},    // 日本/ä.txt
        {"noise.bin", incompressible(70000), T2001, false},
        {"zero.txt", "", T2020, false},
    };
}

void makeTree(const std::string& root, const std::vector<FileSpec>& specs) {
    for (const FileSpec& f : specs) {
        const std::string path = root + "/" + f.name;
        ASSERT_EQ(shell("mkdir -p \"$(dirname '" + path + "')\""), 0);
        if (path.back() == '/') {
            ASSERT_EQ(shell("mkdir -p '" + path + "'"), 0);
            continue;
        }
        zipw::writeFile(path, f.content);
        if (f.modified) {
            utimbuf t{f.modified, f.modified};
            ASSERT_EQ(utime(path.c_str(), &t), 0);
        }
        if (f.readOnly) {
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        }
    }
}

struct Built {
    harness::Scratch scratch;
    std::string stub, out, log;
    Built() {
        stub = scratch.path("stub.exe");
        zipw::writeFile(stub, std::string(40000, '\0'));
        out = scratch.path("setup.exe");
        log = scratch.path("log");
    }
    int build(const std::string& arguments) {
        return shell(ZSFX + " build --stub '" + stub + "' " + arguments + " >" + log + " 2>&1");
    }
    std::string logText() const { return harness::readFile(log); }
};

TEST(Build, RoundTripsTreeBytesTimesAndReadOnlyBits) {
    struct Case {
        const char* what;
        const char* options;
        const char* extractOptions;
    };
    const Case cases[] = {
        {"default level", "", ""},
        {"everything stored", "--level 0", ""},
        {"built-in password", "--encrypt", ""},
        {"own password", "--password 'Open sesame'", "-p 'Open sesame'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        const std::string in = b.scratch.path("in");
        makeTree(in, sampleTree());
        ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' " + c.options), 0) << b.logText();
        const std::string out = b.scratch.path("out");
        ASSERT_EQ(shell(ZSFX + " extract '" + b.out + "' -d '" + out + "' " + c.extractOptions +
                        " </dev/null >" + b.log + " 2>&1"),
                  0)
            << b.logText();
        EXPECT_EQ(harness::readTree(out), harness::readTree(in));
        for (const FileSpec& f : sampleTree()) {
            if (std::string(f.name).back() == '/') continue;
            struct stat st;
            ASSERT_EQ(stat((out + "/" + f.name).c_str(), &st), 0) << f.name;
            EXPECT_EQ(st.st_mtime, f.modified) << f.name;
            EXPECT_EQ((st.st_mode & S_IWUSR) == 0, f.readOnly) << f.name;
        }
    }
}

TEST(Build, ArchiveRecordsWhatItHolds) {
    Built b;
    const std::string in = b.scratch.path("in");
    makeTree(in, sampleTree());
    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "'"), 0) << b.logText();
    zsfx::ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(zsfx::readZipDirectory(b.out, dir, error)) << error;
    // Sorted names, relative to the folder given; only the empty folder has
    // an entry of its own.
    std::vector<std::string> names;
    for (const zsfx::ZipEntry& e : dir.entries) names.push_back(e.name);
    const std::vector<std::string> expected = {
        "bin/app.exe", "bin/data/deep/nested.txt", "empty/", "locked.txt", "noise.bin", "readme.txt", "zero.txt",
        "\xC3\x9C" "berblick.txt", "\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA4.txt"};
    EXPECT_EQ(names, expected);
    // Offsets count from the start of the self-extractor (no correction needed).
    EXPECT_EQ(dir.prefix, 0);
    for (const zsfx::ZipEntry& e : dir.entries) {
        SCOPED_TRACE(e.name);
        bool ascii = true;
        for (unsigned char ch : e.name) ascii = ascii && ch < 0x80;
        EXPECT_EQ((e.flags & 0x0800) != 0, !ascii);  // UTF-8 names flagged, ASCII ones not
        const bool shrinks = e.name == "bin/app.exe";
        EXPECT_EQ(e.method, shrinks ? zip::METHOD_DEFLATED : zip::METHOD_STORED);
        EXPECT_EQ((e.externalAttributes & zip::DOS_READ_ONLY) != 0, e.name == "locked.txt");
        EXPECT_EQ((e.externalAttributes & zip::DOS_DIRECTORY) != 0, e.name == "empty/");
    }
    // Info-ZIP's unzip, as an outside oracle, finds every CRC good.
    EXPECT_EQ(shell("unzip -tq '" + b.out + "' >" + b.log + " 2>&1"), 0) << b.logText();
}

TEST(Build, SameInputsGiveTheSameBytes) {
    for (const char* options : {"", "--encrypt", "--keep-folder-name --level 6"}) {
        SCOPED_TRACE(options);
        Built b;
        const std::string in = b.scratch.path("in");
        makeTree(in, sampleTree());
        const std::string first = b.scratch.path("first.exe");
        ASSERT_EQ(b.build("'" + in + "' -o '" + first + "' " + options), 0) << b.logText();
        sleep(1);  // the build's own time must not leak into the output
        ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' " + options), 0) << b.logText();
        EXPECT_TRUE(harness::readFile(first) == harness::readFile(b.out));
    }
}

TEST(Build, HiddenAndSystemAttributesByPattern) {
    Built b;
    const std::string in = b.scratch.path("in");
    makeTree(in, {{"desktop.ini", "[x]\n", T2001, false}, {"a/thumbs.db", "t", T2001, false},
                  {"a/plain.txt", "p", T2001, false}});
    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' --hidden desktop.ini --hidden '*/thumbs.db' --system '*.ini'"),
              0)
        << b.logText();
    zsfx::ZipDirectory dir;
    std::string error;
    ASSERT_TRUE(zsfx::readZipDirectory(b.out, dir, error)) << error;
    std::map<std::string, uint32_t> attributes;
    for (const zsfx::ZipEntry& e : dir.entries) attributes[e.name] = e.externalAttributes & 0x3F;
    EXPECT_EQ(attributes["desktop.ini"], uint32_t(zip::DOS_HIDDEN | zip::DOS_SYSTEM));
    EXPECT_EQ(attributes["a/thumbs.db"], uint32_t(zip::DOS_HIDDEN));
    EXPECT_EQ(attributes["a/plain.txt"], 0u);
}

// Each refusal: the status, a message naming what to fix, and no output.
TEST(Build, RefusesWithOneClearMessage) {
    struct Case {
        const char* what;
        std::vector<FileSpec> tree;  // made in in/
        std::string arguments;       // $IN, $OUT, $ZIP and $S (the scratch folder) are replaced
        int status;
        const char* message;
    };
    const std::vector<FileSpec> ok = {{"a.txt", "a", T2001, false}};
    const std::vector<Case> cases = {
        {"missing input", ok, "$S/nothere -o $OUT", 1, "nothere: No such file or directory"},
        {"output is the input archive", ok, "--zip $ZIP -o $ZIP", 1, "is also the input"},
        {"output inside an input folder", ok, "$IN -o $IN/setup.exe", 1, "lies inside the input folder"},
        {"title over 255 bytes", ok, "$IN -o $OUT --title " + std::string(300, 'x'), 1, "title is 300 bytes"},
        {"stub below the window", ok, "$IN -o $OUT --stub $S/small.exe", 1, "the stub is 100 bytes"},
        {"stub above the window", ok, "$IN -o $OUT --stub $S/large.exe", 1, "the stub is 70000 bytes"},
        {"language file with a %s too many", ok, "$IN -o $OUT --lang $S/bad-lang.txt", 1,
         "'txtArchiverButtonFormat' holds 2 %s; it must hold 1"},
        {"device name", {{"docs/con.txt", "c", T2001, false}}, "$IN -o $OUT", 1, "con.txt"},
        {"trailing dot", {{"name.", "n", T2001, false}}, "$IN -o $OUT", 1, "ends in a dot or blank"},
        {"trailing blank", {{"dir /x", "n", T2001, false}}, "$IN -o $OUT", 1, "ends in a dot or blank"},
        {"forbidden character", {{"what?.txt", "n", T2001, false}}, "$IN -o $OUT", 1, "cannot hold"},
        {"backslash", {{"a\\b.txt", "n", T2001, false}}, "$IN -o $OUT", 1, "backslash"},
        {"version suffix", {{"file.txt;1", "n", T2001, false}}, "$IN -o $OUT", 1, "version suffix"},
        {"letter case only", {{"A.txt", "n", T2001, false}, {"a.txt", "m", T2001, false}}, "$IN -o $OUT", 1,
         "only in letter case"},
        {"name past any path", {{"", "", 0, false}}, "$IN -o $OUT", 1, "even under C:\\"},
        {"damaged archive", ok, "--zip $S/damaged.zip -o $OUT", 1, "engine fails on it"},
        {"run check box without run", ok, "$IN -o $OUT --run-checkbox", 2, "no --run"},
        {"delete after run without run", ok, "$IN -o $OUT --delete-after-run", 2, "no --run"},
        {"no output", ok, "$IN", 2, "no output given"},
        {"inputs and --zip", ok, "$IN --zip $ZIP -o $OUT", 2, "not both"},
        {"--encrypt with --zip", ok, "--zip $ZIP -o $OUT --encrypt", 2, "appended as it is"},
        {"level out of range", ok, "$IN -o $OUT --level 13", 2, "level takes 0 to 12"},
        {"unknown option", ok, "$IN -o $OUT --frobnicate", 2, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        const std::string in = b.scratch.path("in");
        std::vector<FileSpec> tree = c.tree;
        std::string longName;
        if (tree.size() == 1 && std::string(tree[0].name).empty()) {
            // A 257-character name: longer than 259 with "C:\" in front.
            for (int i = 0; i < 2; ++i) longName += std::string(120, 'd') + "/";
            longName += std::string(17, 'f');
            tree[0].name = longName.c_str();
            tree[0].content = "x";
        }
        makeTree(in, tree);
        zipw::writeFile(b.scratch.path("small.exe"), std::string(100, '\0'));
        zipw::writeFile(b.scratch.path("large.exe"), std::string(70000, '\0'));
        std::string lang = harness::readFile(std::string(ZSFX_SOURCE_DIR) + "/lang/english.txt");
        lang.replace(lang.find("Open with %s"), 12, "Open %s with %s");
        zipw::writeFile(b.scratch.path("bad-lang.txt"), lang);
        const std::string zip = b.scratch.path("a.zip");
        zipw::Archive plain;
        plain.members = {zipw::stored("a.txt", "alpha")};
        zipw::writeFile(zip, zipw::build(plain));
        zipw::Archive damaged;
        damaged.members = {zipw::stored("a.txt", "alpha")};
        damaged.members[0].crc = 0x12345678;
        zipw::writeFile(b.scratch.path("damaged.zip"), zipw::build(damaged));
        // An earlier self-extractor stays as it was.
        zipw::writeFile(b.out, "earlier");

        std::string args = c.arguments;
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"$IN", "'" + in + "'"}, {"$OUT", "'" + b.out + "'"}, {"$ZIP", "'" + zip + "'"},
                 {"$S", b.scratch.dir}}) {
            for (size_t p; (p = args.find(from)) != std::string::npos;) args.replace(p, from.size(), to);
        }
        EXPECT_EQ(b.build(args), c.status);
        const std::string log = b.logText();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(harness::readFile(b.out), "earlier");
        EXPECT_EQ(shell("ls -a '" + b.scratch.dir + "' '" + in + "' | grep -q '^\\.setup'"), 1)
            << "a temporary file was left";
    }
}

TEST(Build, WarnsAboutARunCommandNamingNoMember) {
    Built b;
    const std::string in = b.scratch.path("in");
    makeTree(in, {{"bin/setup.exe", "MZ", T2001, false}});
    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' --run 'bin\\setup.exe|/quiet'"), 0) << b.logText();
    EXPECT_EQ(b.logText().find("warning"), std::string::npos) << b.logText();
    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' --run notthere.exe"), 0) << b.logText();
    EXPECT_NE(b.logText().find("warning: --run names notthere.exe, which is no member"), std::string::npos)
        << b.logText();
}

}  // namespace
