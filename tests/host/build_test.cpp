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
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/zip_writer.h"
#include "startup/options.h"
#include "startup/textblock.h"
#include "zsfx/blocks.h"
#include "zsfx/langfile.h"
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
        {"LZMA", "--method lzma", ""},
        {"LZMA, own password, three threads", "--method lzma --threads 3 --password 'Open sesame'",
         "-p 'Open sesame'"},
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
    // Offsets count from the archive's first byte, as the stub's member list
    // reads them: the stub and the two blocks stand in front.
    EXPECT_GT(dir.prefix, 40000);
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
    // Info-ZIP's unzip, as an outside oracle, finds every CRC good (its
    // status 1 is the warning about the stub in front).
    EXPECT_LE(shell("unzip -t '" + b.out + "' >" + b.log + " 2>&1"), 1) << b.logText();
    EXPECT_NE(b.logText().find("No errors detected"), std::string::npos) << b.logText();
}

TEST(Build, SameInputsGiveTheSameBytes) {
    for (const char* options : {"", "--encrypt", "--keep-folder-name --level 6", "--method lzma"}) {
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
        {"one name from two inputs", ok, "$IN $IN/a.txt -o $OUT", 1, "is also that of"},
        {"damaged archive", ok, "--zip $S/damaged.zip -o $OUT", 1, "member a.txt: CRC-32 differs"},
        {"unsupported method", ok, "--zip $S/bzip2.zip -o $OUT", 1, "a method the self-extractor cannot extract"},
        {"run check box without run", ok, "$IN -o $OUT --run-checkbox", 2, "no --run"},
        {"delete after run without run", ok, "$IN -o $OUT --delete-after-run", 2, "no --run"},
        {"no output", ok, "$IN", 2, "no output given"},
        {"inputs and --zip", ok, "$IN --zip $ZIP -o $OUT", 2, "not both"},
        {"--encrypt with --zip", ok, "--zip $ZIP -o $OUT --encrypt", 2, "appended as it is"},
        {"level out of range", ok, "$IN -o $OUT --level 13", 2, "level takes 0 to 12"},
        {"unknown option", ok, "$IN -o $OUT --frobnicate", 2, "unknown option --frobnicate"},
        {"certificate without its key", ok, "$IN -o $OUT --sign-cert $S/small.exe", 2, "go together"},
        {"password file without a certificate", ok, "$IN -o $OUT --sign-pass-file $S/small.exe", 2,
         "nothing to sign with"},
        {"unreadable certificate", ok, "$IN -o $OUT --sign-cert $S/nocert.pem --sign-key $S/small.exe", 1,
         "nocert.pem"},
        {"signing fails", ok, "$IN -o $OUT --sign-cert $S/small.exe --sign-key $S/small.exe", 1,
         "osslsigncode could not sign"},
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
        zipw::Archive bzip2;
        bzip2.members = {zipw::stored("a.txt", "alpha")};
        bzip2.members[0].method = 12;
        zipw::writeFile(b.scratch.path("bzip2.zip"), zipw::build(bzip2));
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

namespace {

// The DOS date and time the archive keeps for `t` (UTC, even seconds).
std::string dosIsoTime(time_t t) {
    struct tm lt;
    gmtime_r(&t, &lt);
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
             lt.tm_hour, lt.tm_min, lt.tm_sec / 2 * 2);
    return text;
}

TEST(Build, InspectJsonGivesBackTheInputs) {
    Built b;
    const std::string in = b.scratch.path("in");
    const std::vector<FileSpec> tree = sampleTree();
    makeTree(in, tree);
    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' --encrypt --title 'Caf\xC3\xA9' --run readme.txt --auto"), 0)
        << b.logText();
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.out + "' >" + b.log), 0);
    const nlohmann::json j = nlohmann::json::parse(b.logText());
    EXPECT_EQ(j["settings"]["title"], "Caf\xC3\xA9");
    EXPECT_EQ(j["settings"]["run"], "readme.txt");
    EXPECT_EQ(j["settings"]["auto"], true);
    EXPECT_EQ(j["settings"]["select-members"], false);
    EXPECT_EQ(j["settings"]["overwrite"], "ask");
    EXPECT_EQ(j["textBlock"]["checksumGood"], true);
    EXPECT_EQ(j["texts"]["txtExtractButton"], "&Extract");
    EXPECT_TRUE(j["warnings"].empty()) << j["warnings"];
    std::map<std::string, nlohmann::json> members;
    for (const nlohmann::json& m : j["archive"]["members"]) members[m["name"]] = m;
    EXPECT_EQ(members.size(), tree.size());  // the folders of nested files have no entry, empty/ has
    for (const FileSpec& f : tree) {
        SCOPED_TRACE(f.name);
        if (std::string(f.name).back() == '/') {
            EXPECT_EQ(members[f.name]["folder"], true);
            continue;
        }
        const nlohmann::json& m = members[f.name];
        ASSERT_FALSE(m.is_null());
        EXPECT_EQ(m["size"], f.content.size());
        EXPECT_EQ(m["crc32"], zipw::crc32(f.content));
        EXPECT_EQ(m["encrypted"], true);
        EXPECT_EQ(m["readOnly"], f.readOnly);
        EXPECT_EQ(m["time"], dosIsoTime(f.modified));
        EXPECT_EQ(m["method"], f.name == std::string("bin/app.exe") ? "deflated" : "stored");
    }
}

TEST(Build, InspectJsonWarnsAboutWhatTheStubWouldDo) {
    // zsfx build refuses all of this; another builder might write it.
    Built b;
    zipw::Archive a;
    a.members = {zipw::stored("docs/con.txt", "c"), zipw::stored("ok.txt", "o")};
    a.members[1].method = 12;  // bzip2
    const std::string archive = zipw::build(a);
    zsfx::Language lang;
    std::string error;
    const std::string english = harness::readFile(std::string(ZSFX_SOURCE_DIR) + "/lang/english.txt");
    ASSERT_TRUE(zsfx::parseLanguage(english, "english.txt", lang, error)) << error;
    zsfx::Settings settings;
    settings.optionA = startup::A_SHOW_RUN_CHECKBOX;
    zsfx::Bytes settingsBlock, file;
    ASSERT_TRUE(zsfx::makeSettingsBlock(settings, settingsBlock, error)) << error;
    ASSERT_TRUE(zsfx::assemble(zsfx::Bytes(40000, 0), zsfx::makeTextBlock(lang.slots), settingsBlock,
                               zsfx::Bytes(archive.begin(), archive.end()), file, error))
        << error;
    ASSERT_TRUE(zsfx::writeFile(b.out, file));
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.out + "' >" + b.log), 0);
    const nlohmann::json j = nlohmann::json::parse(b.logText());
    const std::string warnings = j["warnings"].dump();
    for (const char* expected : {"docs/con.txt: 'con.txt' is a Windows device name", "ok.txt: method 12",
                                 "run check box is asked for, but there is no run command"})
        EXPECT_NE(warnings.find(expected), std::string::npos) << expected << " in " << warnings;
    EXPECT_EQ(j["archive"]["members"].size(), 2u);
}

// The text block and option byte B of a build from `stub` (40000 bytes).
struct BuiltBlocks {
    std::vector<std::string> texts;  // the 66 stored texts
    uint8_t optionB = 0;
    std::string title;
};
BuiltBlocks readBlocks(const std::string& file) {
    const std::string f = harness::readFile(file);
    const size_t textAt = 40000;
    const uint32_t size = uint8_t(f[textAt + 5]) | uint8_t(f[textAt + 6]) << 8 | uint8_t(f[textAt + 7]) << 16;
    BuiltBlocks b;
    for (size_t at = textAt + 13; b.texts.size() < 66; at = f.find('\0', at) + 1) b.texts.push_back(f.c_str() + at);
    const size_t settingsAt = textAt + size;
    b.optionB = uint8_t(f[settingsAt + 9]);
    b.title = f.substr(settingsAt + 13, uint8_t(f[settingsAt + 12]));
    return b;
}

// A UTF-8 language (@codepage 65001, lang/russian.txt): every text as the
// file writes it, behind the UTF-8 mark when it holds more than ASCII, the
// title alike, and option byte B bit 6 set; an ANSI language's texts and
// bit stay as they were. Paths and the password must be ASCII then.
TEST(Build, Utf8LanguageKeepsItsTextsAndSetsTheFlag) {
    Built b;
    const std::string in = b.scratch.path("in");
    makeTree(in, {{"a.txt", "a", T2001, false}});
    const std::string russian = std::string(ZSFX_SOURCE_DIR) + "/lang/russian.txt";
    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' --lang '" + russian + "' --title '\xD0\x90\xD1\x80\xD1\x85'"), 0)
        << b.logText();
    BuiltBlocks blocks = readBlocks(b.out);
    EXPECT_EQ(blocks.optionB & startup::B_UTF8_TEXTS, startup::B_UTF8_TEXTS);
    EXPECT_EQ(blocks.texts[text::txtExtractButton], "\x01&\xD0\x98\xD0\xB7\xD0\xB2\xD0\xBB\xD0\xB5\xD1\x87\xD1\x8C");
    EXPECT_EQ(blocks.texts[text::txtOkButton], "OK");                        // ASCII: unmarked
    EXPECT_EQ(blocks.texts[text::txtProgressBrandLabel], "Zorvane");
    EXPECT_EQ(blocks.title, "\x01\xD0\x90\xD1\x80\xD1\x85");
    // Every text byte for byte as the language file reads.
    zsfx::Language lang;
    std::string error;
    ASSERT_TRUE(zsfx::parseLanguage(harness::readFile(russian), "russian.txt", lang, error)) << error;
    EXPECT_EQ(blocks.texts, lang.slots);
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.out + "' >" + b.log), 0);
    const nlohmann::json j = nlohmann::json::parse(b.logText());
    EXPECT_EQ(j["settings"]["title"], "\xD0\x90\xD1\x80\xD1\x85");
    EXPECT_EQ(j["settings"]["utf8-texts"], true);
    EXPECT_EQ(j["texts"]["txtCancelButton"], "\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0");  // Отмена

    ASSERT_EQ(b.build("'" + in + "' -o '" + b.out + "' --title 'Caf\xC3\xA9'"), 0) << b.logText();
    blocks = readBlocks(b.out);
    EXPECT_EQ(blocks.optionB & startup::B_UTF8_TEXTS, 0);
    EXPECT_EQ(blocks.texts[text::txtExtractButton], "&Extract");
    EXPECT_EQ(blocks.title, "Caf\xE9");  // windows-1252

    const struct {
        const char* option;
        const char* message;
    } refused[] = {
        {"--destination '%PROG%\\\xD0\x90'", "--destination must be ASCII with a UTF-8 language file"},
        {"--run '\xD0\x90.exe'", "--run must be ASCII"},
        {"--password '\xD0\x90\xD0\x91'", "--password must be ASCII"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.option);
        EXPECT_EQ(b.build("'" + in + "' -o '" + b.scratch.path("r.exe") + "' --lang '" + russian + "' " + r.option), 1);
        EXPECT_NE(b.logText().find(r.message), std::string::npos) << b.logText();
    }
}

// The link leads where the archive's author says: the address follows a '#'
// in the link's own text, so the text block keeps its form; without an
// address the text holds no '#' and the stub shows no link. The config file
// takes the same key. What the link could not read whole is refused.
TEST(Build, LinkAddressGoesIntoTheLinksOwnText) {
    Built b;
    const std::string in = b.scratch.path("in");
    makeTree(in, {{"a.txt", "a", T2001, false}});
    const std::string args = "'" + in + "' -o '" + b.out + "'";
    ASSERT_EQ(b.build(args), 0) << b.logText();
    EXPECT_EQ(readBlocks(b.out).texts[text::txtLinkText], "Zorvane SFX home page");
    ASSERT_EQ(b.build(args + " --link https://example.com/app#top"), 0) << b.logText();
    EXPECT_EQ(readBlocks(b.out).texts[text::txtLinkText], "Zorvane SFX home page#https://example.com/app#top");
    const std::string config = b.scratch.path("link.toml");
    zipw::writeFile(config, "link = \"help@example.com\"\n");
    ASSERT_EQ(b.build(args + " --config '" + config + "'"), 0) << b.logText();
    EXPECT_EQ(readBlocks(b.out).texts[text::txtLinkText], "Zorvane SFX home page#help@example.com");

    std::string english = harness::readFile(std::string(ZSFX_SOURCE_DIR) + "/lang/english.txt");
    const size_t at = english.find("txtLinkText = ");
    ASSERT_NE(at, std::string::npos);
    english.insert(english.find('\n', at), " #1");
    zipw::writeFile(b.scratch.path("hash.txt"), english);
    const struct {
        std::string option;
        const char* message;
    } refused[] = {
        {"--link 'https://example.com/a b'", "--link must be ASCII without blanks"},
        {"--link 'https://example.com/\xC3\xA9'", "--link must be ASCII without blanks"},
        {"--link https://example.com/" + std::string(240, 'x'), "exceed the link's 255 characters"},
        {"--lang '" + b.scratch.path("hash.txt") + "'", "txtLinkText holds '#'"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.option);
        EXPECT_EQ(b.build(args + " " + r.option), 1);
        EXPECT_NE(b.logText().find(r.message), std::string::npos) << b.logText();
    }
}

// A config file holds every choice; flags override it; paths in it count
// from its folder; an unknown key is refused naming its line.
TEST(Build, ConfigFileAndFlagsOverIt) {
    Built b;
    makeTree(b.scratch.path("project/dist"), {{"app.exe", "MZ", T2001, false}, {"readme.txt", "r", T2001, false}});
    const std::string config = b.scratch.path("project/setup.toml");
    zipw::writeFile(config,
                    "inputs = [\"dist\"]\n"
                    "output = \"setup.exe\"\n"
                    "stub = \"../stub.exe\"\n"
                    "title = \"From the file\"\n"
                    "destination = '%PROG%\\My program'\n"
                    "run = \"app.exe|/quiet\"\n"
                    "run-checkbox = true\n"
                    "no-done-message = true\n"
                    "overwrite = \"skip\"\n"
                    "start-message = \"Go?\"\n"
                    "start-message-type = \"yesno+warning+default2\"\n"
                    "level = 9\n"
                    "lang = \"german\"\n");
    ASSERT_EQ(b.build("--config '" + config + "'"), 0) << b.logText();
    const std::string built = b.scratch.path("project/setup.exe");
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + built + "' >" + b.log), 0);
    nlohmann::json s = nlohmann::json::parse(b.logText())["settings"];
    EXPECT_EQ(s["title"], "From the file");
    EXPECT_EQ(s["destination"], "%PROG%\\My program");
    EXPECT_EQ(s["run"], "app.exe|/quiet");
    EXPECT_EQ(s["run-checkbox"], true);
    EXPECT_EQ(s["no-done-message"], true);
    EXPECT_EQ(s["overwrite"], "skip");
    EXPECT_EQ(s["start-message-type"], 0x4 | 0x30 | 0x100);
    // A shipped language by its name, though paths in the file count from its folder.
    EXPECT_EQ(nlohmann::json::parse(b.logText())["texts"]["txtExtractButton"], "&Entpacken");

    ASSERT_EQ(b.build("--config '" + config + "' --title 'From the flag' --overwrite ask -o '" + b.out + "'"), 0)
        << b.logText();
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.out + "' >" + b.log), 0);
    s = nlohmann::json::parse(b.logText())["settings"];
    EXPECT_EQ(s["title"], "From the flag");
    EXPECT_EQ(s["overwrite"], "ask");
    EXPECT_EQ(s["run-checkbox"], true);

    struct Bad {
        const char* line;
        const char* message;
    };
    const Bad bad[] = {
        {"titel = \"typo\"", "setup.toml:14: titel: not an option of zsfx build"},
        {"auto = \"yes\"", "setup.toml:14: auto: takes true or false"},
        {"hidden = 5", "setup.toml:14: hidden: takes a string or a list of strings"},
        {"text-checksum = \"0\"", "setup.toml:14: text-checksum: not an option"},
        {"about = ", "setup.toml:14: "},
    };
    const std::string good = harness::readFile(config);
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.line);
        zipw::writeFile(config, good + c.line + "\n");
        EXPECT_EQ(b.build("--config '" + config + "' -o '" + b.out + "'"), 1);
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
    }
}

}  // namespace

namespace {

// An installed zsfx (bin/zsfx beside share/zsfx) takes its stubs and its
// language file from there, wherever the installation is.
TEST(Build, InstalledToolFindsItsStubAndLanguage) {
    harness::Scratch scratch;
    const std::string prefix = scratch.path("prefix");
    ASSERT_EQ(shell("mkdir -p '" + prefix + "/bin' '" + prefix + "/share/zsfx/lang' && cp '" + ZSFX + "' '" + prefix +
                    "/bin/' && cp '" + ZSFX_SOURCE_DIR + "/lang/english.txt' '" + prefix + "/share/zsfx/lang/'"),
              0);
    zipw::writeFile(prefix + "/share/zsfx/zsfx-stub-x86.exe", std::string(41234, '\0'));
    makeTree(scratch.path("in"), {{"a.txt", "a", T2001, false}});
    const std::string tool = prefix + "/bin/zsfx";
    const std::string log = scratch.path("log");
    ASSERT_EQ(shell(tool + " build '" + scratch.path("in") + "' -o '" + scratch.path("a.exe") + "' >" + log + " 2>&1"), 0)
        << harness::readFile(log);
    ASSERT_EQ(shell(tool + " inspect --json '" + scratch.path("a.exe") + "' >" + log), 0);
    const nlohmann::json j = nlohmann::json::parse(harness::readFile(log));
    EXPECT_EQ(j["stub"]["size"], 41234);
    EXPECT_EQ(j["texts"]["txtExtractButton"], "&Extract");
    // A language by its name alone.
    ASSERT_EQ(shell("cp '" + std::string(ZSFX_SOURCE_DIR) + "/lang/german.txt' '" + prefix + "/share/zsfx/lang/' && " +
                    tool + " build '" + scratch.path("in") + "' -o '" + scratch.path("de.exe") + "' --lang german >" +
                    log + " 2>&1"),
              0)
        << harness::readFile(log);
    ASSERT_EQ(shell(tool + " inspect --json '" + scratch.path("de.exe") + "' >" + log), 0);
    EXPECT_EQ(nlohmann::json::parse(harness::readFile(log))["texts"]["txtExtractButton"], "&Entpacken");
    // No x64 stub installed: the message names where it was looked for.
    EXPECT_EQ(shell(tool + " build '" + scratch.path("in") + "' -o '" + scratch.path("b.exe") + "' --arch x64 >" +
                    log + " 2>&1"),
              1);
    EXPECT_NE(harness::readFile(log).find("prefix/bin/../share/zsfx/zsfx-stub-x64.exe"), std::string::npos)
        << harness::readFile(log);
}

}  // namespace

namespace {

// On the project's own sources, the archive zsfx build writes at its default
// level is no larger than Info-ZIP's zip -9 makes of the same folder.
TEST(Build, ArchiveNoLargerThanZipNine) {
    Built b;
    const std::string tree = b.scratch.path("tree");
    ASSERT_EQ(shell("mkdir -p '" + tree + "' && cp -r '" + ZSFX_SOURCE_DIR + "/src' '" + ZSFX_SOURCE_DIR +
                    "/tools' '" + ZSFX_SOURCE_DIR + "/docs' '" + tree + "/'"),
              0);
    ASSERT_EQ(shell("cd '" + tree + "' && zip -9 -r -q '" + b.scratch.path("z9.zip") + "' ."), 0);
    ASSERT_EQ(b.build("'" + tree + "' -o '" + b.out + "'"), 0) << b.logText();
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.out + "' >" + b.log), 0);
    const size_t ours = nlohmann::json::parse(b.logText())["archive"]["size"];
    const size_t theirs = harness::readFile(b.scratch.path("z9.zip")).size();
    EXPECT_LE(ours, theirs);
}

}  // namespace
