// zsfx build never writes a self-extractor that would not work: the
// author's mistakes that used to build cleanly (a destination token typed
// wrong, a run command that names no member, names Windows takes for one,
// an output replacing an input, a 64-bit payload behind the x86 stub, an
// archive with bytes in front) are refused or warned about, --strict makes
// every warning an error, and the same inputs give the same bytes whatever
// the building machine's time zone and umask.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/zip_writer.h"
#include "zsfx/peimage.h"

namespace {

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

// Exit codes come back as the command's own 0, 1 or 2, so the cases can compare them with zsfx's
// statuses; a command killed by a signal gives -1, which matches no expected status.
int shell(const std::string& command) {
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr time_t T2001 = 1000000000;  // 2001-09-09 01:46:40 UTC
constexpr time_t T2010 = 1262304000;  // 2010-01-01 00:00:00 UTC
// One second past the time inspect later shows (12:26:40): DOS times keep only even seconds, so
// the odd second is dropped when stored.
constexpr time_t T2020 = 1600000001;

// The head of a Windows program for `machine` (IMAGE_FILE_MACHINE_*).
std::string programFor(uint16_t machine) {
    // A 0x200-byte zero image: "MZ", the PE header offset 0x40 at 0x3C, the "PE\0\0" signature at
    // 0x40, and the machine field right behind it at 0x44, little-endian; every other byte stays
    // zero.
    std::string pe(0x200, '\0');
    pe[0] = 'M', pe[1] = 'Z', pe[0x3C] = 0x40;
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    pe[0x44] = char(machine & 0xFF), pe[0x45] = char(machine >> 8);
    return pe;
}
// The IMAGE_FILE_MACHINE values for x86 and x64, as they appear in a PE header's machine field.
constexpr uint16_t MACHINE_I386 = 0x14C, MACHINE_AMD64 = 0x8664;

struct File {
    std::string name;  // relative to the scratch folder; a trailing '/' makes a folder
    std::string content;
};

// A scratch folder, a 40000-byte stand-in stub and one build's log.
struct Bench {
    harness::Scratch scratch;
    // These initializers use scratch, so scratch must stay declared first; members are built in
    // declaration order.
    std::string stub = scratch.path("stub.exe"), out = scratch.path("setup.exe"), log = scratch.path("log");
    Bench() { zipw::writeFile(stub, std::string(40000, '\0')); }
    // Each file gets `t` as both access and modification time; a folder entry gets no time set. An
    // ASSERT here ends only make, not the calling test.
    void make(const std::vector<File>& files, time_t t = T2001) {
        for (const File& f : files) {
            const std::string path = scratch.path(f.name);
            // Makes the parent folders first, so names such as "in/bin/MyApp.exe" need no separate
            // folder entries.
            ASSERT_EQ(shell("mkdir -p \"$(dirname '" + path + "')\""), 0);
            if (path.back() == '/') {
                ASSERT_EQ(shell("mkdir -p '" + path + "'"), 0);
                continue;
            }
            zipw::writeFile(path, f.content);
            utimbuf times{t, t};
            ASSERT_EQ(utime(path.c_str(), &times), 0);
        }
    }
    // $S is the scratch folder, $OUT the output.
    std::string expand(std::string arguments) const {
        // $OUT is replaced with a quoted path and $S bare. Each search restarts from the front, so
        // a replacement that held its own token would never end.
        for (const auto& [from, to] :
             std::vector<std::pair<std::string, std::string>>{{"$OUT", "'" + out + "'"}, {"$S", scratch.dir}})
            for (size_t p; (p = arguments.find(from)) != std::string::npos;) arguments.replace(p, from.size(), to);
        return arguments;
    }
    // `environment` goes in front as VAR=value, which sets it for zsfx alone. Each call overwrites
    // the log, so logText always shows the latest build or inspect.
    int build(const std::string& arguments, const std::string& environment = "") {
        return shell(environment + " " + ZSFX + " build --stub '" + stub + "' " + expand(arguments) + " >" + log +
                     " 2>&1");
    }
    std::string logText() const { return harness::readFile(log); }
    // The JSON lands in the same log, replacing the previous build's output; stderr is dropped so
    // it cannot corrupt the JSON, and parse throws if the output is no JSON.
    nlohmann::json inspect(const std::string& file) {
        EXPECT_EQ(shell(ZSFX + " inspect --json '" + file + "' >" + log + " 2>/dev/null"), 0);
        return nlohmann::json::parse(logText());
    }
};

// Each mistake: refused with its message and status, nothing written.
TEST(BuildChecks, RefusesBuildsThatWouldNotWork) {
    struct Case {
        const char* what;
        std::vector<File> files;
        std::string arguments;
        int status;
        std::vector<std::string> messages;
    };
    const std::vector<File> app = {{"in/MyApp.exe", "MZ"}};
    // Status 2 marks a usage mistake (both password options at once); every other refusal here is
    // a failure with status 1.
    const std::vector<Case> cases = {
        {"unknown destination token", app, "$S/in -o $OUT --destination '%PROGG%\\My program'", 1,
         {"%PROGG% is no destination token", "did you mean %PROG%?", "%TEMP-UNIQUE%"}},
        {"two destination tokens", app, "$S/in -o $OUT --destination '%PROG%\\%TEMP%'", 1,
         {"expands one token only"}},
        {"letter case beyond ASCII (Latin)", {{"in/\xC3\x84.txt", "a"}, {"in/\xC3\xA4.txt", "b"}}, "$S/in -o $OUT", 1,
         {"only in letter case", "\xC3\x84.txt", "\xC3\xA4.txt"}},
        {"letter case beyond ASCII (Cyrillic)",
         {{"in/\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.txt", "a"}, {"in/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt", "b"}},
         "$S/in -o $OUT", 1, {"only in letter case"}},
        {"a file named like another input's folder", {{"one/docs", "file"}, {"two/docs/readme.txt", "r"}},
         "$S/one $S/two -o $OUT", 1, {"the file docs has the name of the folder that docs/readme.txt", "one/docs"}},
        {"the same with letter case", {{"one/Docs", "file"}, {"two/docs/readme.txt", "r"}}, "$S/one $S/two -o $OUT", 1,
         {"the file Docs has the name of the folder"}},
        {"output is the signing key", app, "$S/in -o $S/key.pem --sign-cert $S/cert.pem --sign-key $S/key.pem", 1,
         {"is also the input", "key.pem"}},
        {"output is the config file", app, "--config $S/setup.toml -o $S/setup.toml", 1,
         {"is also the input", "setup.toml"}},
        {"output is a folder", app, "$S/in -o $S/in", 1, {"is a folder"}},
        {"--password and --password-file", app, "$S/in -o $OUT --password a --password-file $S/pw.txt", 2,
         {"not both"}},
        {"empty password file", app, "$S/in -o $OUT --password-file $S/empty.txt", 1, {"holds no password"}},
        {"SOURCE_DATE_EPOCH not a number", app, "$S/in -o $OUT", 1, {"SOURCE_DATE_EPOCH is 'yesterday'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.make(c.files);
        // Made after each case's own files, so every build has a key, a certificate and a config
        // at hand. The empty file holds only a newline, which must not count as a password.
        b.make({{"key.pem", "KEY"}, {"cert.pem", "CERT"}, {"pw.txt", "secret\n"}, {"empty.txt", "\n"},
                {"setup.toml", "inputs = [\"in\"]\n"}});
        // Only the case whose name mentions SOURCE_DATE gets the unparsable epoch; every other
        // case builds with the variable unset.
        const std::string environment = std::string(c.what).find("SOURCE_DATE") != std::string::npos
                                            ? "SOURCE_DATE_EPOCH=yesterday"
                                            : "";
        // Read before the build, so an output aimed at the key is shown to have left its bytes as
        // they were.
        const std::string keyBefore = harness::readFile(b.scratch.path("key.pem"));
        EXPECT_EQ(b.build(c.arguments, environment), c.status);
        for (const std::string& m : c.messages) EXPECT_NE(b.logText().find(m), std::string::npos) << b.logText();
        EXPECT_EQ(access(b.out.c_str(), F_OK), -1) << "an output was written";
        EXPECT_EQ(harness::readFile(b.scratch.path("key.pem")), keyBefore);
        EXPECT_EQ(harness::readFile(b.scratch.path("setup.toml")), "inputs = [\"in\"]\n");
        // ls -a lists hidden names too; grep -q exits 1 when nothing matched, so the expectation
        // is that no ".setup…" file remains.
        EXPECT_EQ(shell("ls -a '" + b.scratch.dir + "' | grep -q '^\\.setup'"), 1) << "a temporary file was left";
    }
}

// Each mistake that may be meant: a warning and a working file; with
// --strict (or strict = true in the config) an error and no file.
TEST(BuildChecks, WarningsAndStrict) {
    struct Case {
        const char* what;
        std::vector<File> files;
        std::string arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a run command with a typing mistake", {{"in/MyApp.exe", "MZ"}}, "--run MyAp.exe",
         "--run names MyAp.exe, which is no member of the archive; did you mean MyApp.exe?"},
        {"a program named without its folder", {{"in/bin/MyApp.exe", "MZ"}}, "--run MyApp.exe",
         "did you mean bin\\MyApp.exe?"},
        {"parameters in the program's name", {{"in/bin/MyApp.exe", "MZ"}}, "--run 'bin\\MyApp.exe /silent'",
         "parameters go after '|': 'bin\\MyApp.exe|/silent'"},
        {"a bare %PROG%", {{"in/MyApp.exe", "MZ"}}, "--destination %PROG%",
         "puts every file straight into the program-files folder"},
        {"text dropped behind %PROG%", {{"in/MyApp.exe", "MZ"}}, "--destination '%PROG%x\\App'",
         "('x') is dropped"},
        {"a 64-bit program behind the x86 stub", {{"in/MyApp.exe", programFor(MACHINE_AMD64)}},
         "--destination '%PROG%\\My program'", "is a 64-bit program, but the x86 stub extracts it"},
    };
    // Each case builds three times: plainly, where the warning must not stop the file; with
    // --strict; and with strict = true read from a config file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.make(c.files);
        EXPECT_EQ(b.build("$S/in -o $OUT " + c.arguments), 0) << b.logText();
        EXPECT_NE(b.logText().find("zsfx build: warning: "), std::string::npos) << b.logText();
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        EXPECT_EQ(access(b.out.c_str(), F_OK), 0);
        // A separate name, because the first build already wrote setup.exe, so its presence would
        // prove nothing.
        const std::string strictOut = b.scratch.path("strict.exe");
        EXPECT_EQ(b.build("$S/in -o '" + strictOut + "' --strict " + c.arguments), 1);
        EXPECT_NE(b.logText().find("zsfx build: error (--strict): "), std::string::npos) << b.logText();
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        EXPECT_NE(b.logText().find("warning above is an error; nothing was written"), std::string::npos)
            << b.logText();
        EXPECT_EQ(access(strictOut.c_str(), F_OK), -1);
        // The config supplies the inputs and strict; the case's own options still come from the
        // command line.
        zipw::writeFile(b.scratch.path("strict.toml"), "strict = true\ninputs = [\"in\"]\n");
        EXPECT_EQ(b.build("--config $S/strict.toml -o '" + strictOut + "' " + c.arguments), 1);
        EXPECT_EQ(access(strictOut.c_str(), F_OK), -1);
    }
    // What needs no warning gets none, so --strict passes it.
    Bench b;
    // A 64-bit member is present, yet each line below must pass --strict, including the one that
    // names --arch x86.
    b.make({{"in/bin/MyApp.exe", programFor(MACHINE_I386)}, {"in/x64/Tool.exe", programFor(MACHINE_AMD64)}});
    for (const char* fine : {"--run 'bin/MyApp.exe|/silent' --destination '%PROG%/My program' --arch x64",
                             "--run '{P}\\bin\\MyApp.exe' --destination '%TEMP%\\App'",
                             "--run 'https://example.com/start' --destination 'C:\\Apps\\Tool'",
                             "--arch x86 --destination '%DESKTOP%\\Tool'"}) {
        SCOPED_TRACE(fine);
        EXPECT_EQ(b.build("$S/in -o $OUT --strict " + std::string(fine)), 0) << b.logText();
        // Any "warning" anywhere in the log fails the case, not only the warnings listed above.
        EXPECT_EQ(b.logText().find("warning"), std::string::npos) << b.logText();
    }
}

// A '/' typed on Linux is written as Windows' separator, in the destination
// and in the run command's program (not in its parameters, nor an address).
TEST(BuildChecks, SlashesBecomeBackslashes) {
    struct Case {
        std::string destination, run;
        std::string storedDestination, storedRun;
    };
    // The third case: a destination that is no path keeps its '/', and an address given as the run
    // command is stored unchanged.
    const Case cases[] = {
        {"%PROG%/My program/Sub", "bin/MyApp.exe|/silent /dir=a/b", "%PROG%\\My program\\Sub",
         "bin\\MyApp.exe|/silent /dir=a/b"},
        {"C:/Apps/Tool", "./bin/MyApp.exe", "C:\\Apps\\Tool", "bin\\MyApp.exe"},
        {"HKLM\\Software\\A/B\\Path", "https://example.com/a/b", "HKLM\\Software\\A/B\\Path",
         "https://example.com/a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        Bench b;
        b.make({{"in/bin/MyApp.exe", "MZ"}});
        ASSERT_EQ(b.build("$S/in -o $OUT --destination '" + c.destination + "' --run '" + c.run + "'"), 0)
            << b.logText();
        const nlohmann::json settings = b.inspect(b.out)["settings"];
        EXPECT_EQ(settings["destination"], c.storedDestination);
        EXPECT_EQ(settings["run"], c.storedRun);
    }
}

// --zip takes the archive without what stands in front of it (the stub
// needs "PK" right behind its settings block), whether its offsets count
// that prefix or not, and checks every member without writing anything.
TEST(BuildChecks, ZipWithBytesInFrontAndTheCheckWritesNothing) {
    Bench b;
    b.make({{"in/a.txt", "alpha"}, {"in/sub/b.txt", std::string(5000, 'b')}});
    const std::string earlier = b.scratch.path("earlier.exe");
    // An existing self-extractor as --zip input: its archive sits behind a stub and settings of
    // its own.
    ASSERT_EQ(b.build("$S/in -o '" + earlier + "'"), 0) << b.logText();
    zipw::Archive absolute;
    absolute.members = {zipw::stored("a.txt", "alpha"), zipw::deflated("sub/b.txt", std::string(5000, 'b'))};
    // 3000 bytes of 'x' in front of the archive, once with offsets that count them and once with
    // offsets that don't.
    absolute.prefix = std::string(3000, 'x');
    absolute.offsetsRelativeToFile = true;
    zipw::writeFile(b.scratch.path("absolute.zip"), zipw::build(absolute));
    zipw::Archive relative = absolute;
    relative.offsetsRelativeToFile = false;
    zipw::writeFile(b.scratch.path("relative.zip"), zipw::build(relative));
    for (const std::string& zip : {earlier, b.scratch.path("absolute.zip"), b.scratch.path("relative.zip")}) {
        SCOPED_TRACE(zip);
        ASSERT_EQ(b.build("--zip '" + zip + "' -o $OUT"), 0) << b.logText();
        const nlohmann::json j = b.inspect(b.out);
        EXPECT_TRUE(j["warnings"].empty()) << j["warnings"];
        // The offset inspect reports must hold the local header signature "PK\3\4", which the stub
        // looks for right behind its settings.
        const uint64_t archiveAt = j["archive"]["offset"];
        EXPECT_EQ(harness::readFile(b.out).substr(archiveAt, 4), std::string("PK\x03\x04"));
        const std::string out = b.scratch.path("x");
        // The target folder is deleted first, so each of the three extractions starts empty and
        // the tree comparison sees only that run's files.
        ASSERT_EQ(shell("rm -rf '" + out + "' && " + ZSFX + " extract '" + b.out + "' -d '" + out + "' >" + b.log +
                        " 2>&1"),
                  0)
            << b.logText();
        EXPECT_EQ(harness::readTree(out), harness::readTree(b.scratch.path("in")));
        // unzip -t exits 1 for warnings such as the stub's bytes in front of the archive, so 0 and
        // 1 both pass; the text check below still demands a clean test.
        EXPECT_LE(shell("unzip -t '" + b.out + "' >" + b.log + " 2>&1"), 1) << b.logText();
        EXPECT_NE(b.logText().find("No errors detected"), std::string::npos) << b.logText();
    }

    // A damaged member that no folder could hold (its path is longer than
    // any): judged on its bytes, not on where it would be written.
    struct Bad {
        const char* what;
        zipw::Member member;
        const char* message;
    };
    // Three 100-character folders with their slashes make 303 characters, so the member's path is
    // 308 characters long.
    std::string deep;
    for (int i = 0; i < 3; ++i) deep += std::string(100, 'd') + "/";
    zipw::Member longAndDamaged = zipw::stored(deep + "f.txt", "alpha");
    // The member's stored CRC no longer matches "alpha".
    longAndDamaged.crc = 0x12345678;
    zipw::Member damagedDeflate = zipw::deflated("d.txt", "delta");
    // Three 0xFF bytes replace the Deflate stream, which then cannot decode to "delta".
    damagedDeflate.compressed = "\xff\xff\xff";
    zipw::Member bzip2 = zipw::stored("z.txt", "zeta");
    bzip2.method = 12;
    const Bad bad[] = {
        {"wrong CRC on a path too long for any folder", longAndDamaged, "f.txt: CRC-32 differs"},
        {"damaged Deflate data", damagedDeflate, "member d.txt: damaged"},
        {"unsupported method", bzip2, "member z.txt: a method the self-extractor cannot extract (method 12)"},
    };
    // TMPDIR points the build's temporary files here, and the folder must still be empty after
    // each refused build.
    const std::string tmp = b.scratch.path("tmp");
    ASSERT_EQ(shell("mkdir -p '" + tmp + "'"), 0);
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        zipw::Archive a;
        // A good member comes first, so the refusal has to come from the damaged one and not from
        // the archive as a whole.
        a.members = {zipw::stored("ok.txt", "fine"), c.member};
        zipw::writeFile(b.scratch.path("bad.zip"), zipw::build(a));
        EXPECT_EQ(b.build("--zip $S/bad.zip -o $S/bad.exe", "TMPDIR='" + tmp + "'"), 1);
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        EXPECT_NE(b.logText().find("repair or rebuild the archive"), std::string::npos) << b.logText();
        EXPECT_EQ(access(b.scratch.path("bad.exe").c_str(), F_OK), -1);
        EXPECT_EQ(harness::readTree(tmp).size(), 0u);
    }
}

// The same files give the same bytes under any time zone and umask, and
// SOURCE_DATE_EPOCH clamps the times, so two checkouts of one repository
// build one file.
TEST(BuildChecks, SameBytesWhateverTheZoneAndUmask) {
    Bench b;
    struct Machine {
        const char* zone;
        const char* umask;
    };
    // Three zones with different UTC offsets and three umasks; each machine gets its own tree,
    // named by its umask.
    const Machine machines[] = {{"UTC", "022"}, {"Pacific/Auckland", "002"}, {"America/Los_Angeles", "077"}};
    std::vector<std::string> built;
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.zone);
        const std::string tree = b.scratch.path(std::string("tree-") + m.umask);
        // The umask sets the modes mkdir and printf give; chmod then adds execute on the program,
        // and touch gives both files and the empty folder the same time.
        ASSERT_EQ(shell("umask " + std::string(m.umask) + " && mkdir -p '" + tree + "/bin' '" + tree +
                        "/empty' && printf 'app' >'" + tree + "/bin/app.exe' && printf 'readme' >'" + tree +
                        "/readme.txt' && chmod u+x '" + tree + "/bin/app.exe' && touch -d @" +
                        std::to_string(T2020) + " '" + tree + "/bin/app.exe' '" + tree + "/readme.txt' '" + tree +
                        "/empty'"),
                  0);
        const std::string out = b.scratch.path(std::string("out-") + m.umask + ".exe");
        ASSERT_EQ(b.build("'" + tree + "' -o '" + out + "'", std::string("TZ=") + m.zone), 0) << b.logText();
        built.push_back(harness::readFile(out));
    }
    // EXPECT_TRUE on the comparison, so a failure reports without printing two whole files.
    EXPECT_TRUE(built[0] == built[1]);
    EXPECT_TRUE(built[0] == built[2]);
    // The DOS time is UTC (inspect shows it as stored).
    const nlohmann::json j = b.inspect(b.scratch.path("out-022.exe"));
    EXPECT_EQ(j["archive"]["members"][0]["time"], "2020-09-13T12:26:40");

    // Clamped: a checkout made later builds what an earlier one built.
    const std::string epoch = "SOURCE_DATE_EPOCH=" + std::to_string(T2010);
    // The two trees differ only in new.txt's time, three days apart; both times lie after the
    // epoch, so both clamp to it, while old.txt lies before it.
    b.make({{"one/new.txt", "n"}}, T2020);
    b.make({{"one/old.txt", "o"}}, T2001);
    b.make({{"two/new.txt", "n"}}, T2020 + 86400 * 3);
    b.make({{"two/old.txt", "o"}}, T2001);
    ASSERT_EQ(b.build("$S/one -o $S/one.exe", epoch), 0) << b.logText();
    ASSERT_EQ(b.build("$S/two -o $S/two.exe", epoch), 0) << b.logText();
    EXPECT_TRUE(harness::readFile(b.scratch.path("one.exe")) == harness::readFile(b.scratch.path("two.exe")));
    const nlohmann::json clamped = b.inspect(b.scratch.path("one.exe"));
    // 1600000001 clamps to the epoch 1262304000, while 1000000000 is earlier and kept as it was.
    EXPECT_EQ(clamped["archive"]["members"][0]["time"], "2010-01-01T00:00:00");  // new.txt, clamped
    EXPECT_EQ(clamped["archive"]["members"][1]["time"], "2001-09-09T01:46:40");  // old.txt, kept
    const std::string out = b.scratch.path("x");
    ASSERT_EQ(shell(ZSFX + " extract '" + b.scratch.path("one.exe") + "' -d '" + out + "' >/dev/null 2>&1"), 0);
    struct stat st;
    ASSERT_EQ(stat((out + "/new.txt").c_str(), &st), 0);
    // Extraction restores the clamped time, not the file's time on disk.
    EXPECT_EQ(st.st_mtime, T2010);
}

// The command line and the config file: a status of 2 for usage mistakes,
// 1 for failures, every message naming the file and the reason, and the
// conventions a new user tries.
TEST(BuildChecks, MessagesAndConventions) {
    struct Case {
        const char* what;
        std::string arguments;  // after "build --stub STUB"
        int status;
        std::string message;  // empty: none expected
    };
    // "09" passes as nine. "013" read as octal would be 11, inside 0 to 12, so its refusal shows
    // that levels are read as decimal thirteen.
    const Case cases[] = {
        {"mistyped option", "$S/in -o $OUT --titel x", 2, "unknown option --titel; did you mean --title?"},
        {"a switch given a value", "$S/in -o $OUT --auto false", 2, "--auto takes no value"},
        {"a level read as decimal", "$S/in -o $OUT --level 09", 0, ""},
        {"a level past 12", "$S/in -o $OUT --level 013", 2, "level takes 0 to 12, not '013'"},
        {"a missing config file", "--config $S/none.toml", 1, "cannot read " + std::string("$S/none.toml") +
                                                                   ": No such file or directory"},
        {"a backslash escape in double quotes", "--config $S/escape.toml", 1, "between single quotes"},
        {"a mistyped key", "--config $S/typo.toml", 1, "typo.toml:2: titel: not an option of zsfx build (did "
                                                       "you mean title?"},
        {"a language by another letter case", "$S/in -o $OUT --lang German", 0, ""},
        {"an unknown language", "$S/in -o $OUT --lang klingon", 1,
         "--lang klingon is neither a file nor a shipped language (shipped: english, french, german, russian)"},
        {"--no- turns off the config's true", "--config $S/auto.toml --no-auto --no-quiet", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.make({{"in/a.txt", "a"}});
        // In C++ the text holds %PROG%\My: a backslash followed by M inside a TOML double-quoted
        // string, which zsfx refuses and points to single quotes.
        zipw::writeFile(b.scratch.path("escape.toml"), "inputs = [\"in\"]\ndestination = \"%PROG%\\My program\"\n");
        zipw::writeFile(b.scratch.path("typo.toml"), "inputs = [\"in\"]\ntitel = \"x\"\n");
        zipw::writeFile(b.scratch.path("auto.toml"),
                        "inputs = [\"in\"]\noutput = \"setup.exe\"\nauto = true\nquiet = true\n");
        EXPECT_EQ(b.build(c.arguments), c.status) << b.logText();
        // Expanded, so "$S" in the expected message matches the real scratch path.
        const std::string message = b.expand(c.message);
        if (!message.empty()) {
            EXPECT_NE(b.logText().find(message), std::string::npos) << b.logText();
        }
        // Line numbers count from 1, so ":0:" in any message would be a wrongly numbered config
        // line.
        EXPECT_EQ(b.logText().find(":0:"), std::string::npos) << b.logText();
        if (c.status != 0) {
            EXPECT_EQ(access(b.out.c_str(), F_OK), -1);
        }
    }
    Bench b;
    b.make({{"in/a.txt", "a"}});
    ASSERT_EQ(b.build("$S/in -o $OUT --lang German"), 0) << b.logText();
    EXPECT_EQ(b.inspect(b.out)["texts"]["txtExtractButton"], "&Entpacken");
    // Rewritten without quiet, so --no-auto alone must turn off the config's auto = true, and
    // leaving it out must keep it true.
    zipw::writeFile(b.scratch.path("auto.toml"), "inputs = [\"in\"]\noutput = \"setup.exe\"\nauto = true\n");
    ASSERT_EQ(b.build("--config $S/auto.toml --no-auto"), 0) << b.logText();
    EXPECT_EQ(b.inspect(b.out)["settings"]["auto"], false);
    ASSERT_EQ(b.build("--config $S/auto.toml"), 0) << b.logText();
    EXPECT_EQ(b.inspect(b.out)["settings"]["auto"], true);
    ASSERT_EQ(shell(ZSFX + " build --help >" + b.log), 0);
    EXPECT_NE(b.logText().find("shipped languages (--lang NAME, any letter case): english, french, german, russian"),
              std::string::npos)
        << b.logText();
}

// Signing: the summary gives the signed file's size and says it is signed;
// inspect shows the signer and the time stamp (none here: no server is
// reachable from the tests) and counts the signature apart from the
// archive; the time-stamp server goes to osslsigncode; the PE checksum is
// the finished file's also without resource options.
TEST(BuildChecks, SigningIsShownAndTheChecksumIsTheFinishedFiles) {
    Bench b;
    // The real stub is needed here, since the checksum and signing work on a genuine PE image; an
    // empty read means the stub is missing and the test is skipped.
    const std::string realStub = std::string(ZSFX_BIN_DIR) + "/zsfx-stub-x86.exe";
    if (harness::readFile(realStub).empty()) GTEST_SKIP() << realStub << " is not built";
    b.stub = realStub;
    b.make({{"in/a.txt", "alpha"}});
    // A self-signed RSA key and certificate, valid for two days, whose CN is the subject inspect
    // must report.
    ASSERT_EQ(shell("cd '" + b.scratch.dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
                    "-subj '/CN=Zorvane Test Signer' -keyout key.pem -out cert.pem >/dev/null 2>&1"),
              0);
    ASSERT_EQ(b.build("$S/in -o $S/plain.exe"), 0) << b.logText();
    // The checksum field: the whole finished file's.
    const std::string plain = harness::readFile(b.scratch.path("plain.exe"));
    zsfx::pe::Image image;
    std::string error;
    const zsfx::Bytes bytes(plain.begin(), plain.end());
    ASSERT_TRUE(zsfx::pe::parseImage(bytes, image, error)) << error;
    const uint32_t at = zsfx::pe::checksumOffset(image);
    // The four bytes at the checksum field, assembled little-endian.
    const uint32_t stored = uint32_t(uint8_t(plain[at])) | uint32_t(uint8_t(plain[at + 1])) << 8 |
                            uint32_t(uint8_t(plain[at + 2])) << 16 | uint32_t(uint8_t(plain[at + 3])) << 24;
    // Compares the stored value with the checksum computed over the finished file; the nonzero
    // check shows the field was actually filled in.
    EXPECT_EQ(stored, zsfx::pe::imageChecksum(bytes, at));
    EXPECT_NE(stored, 0u);
    // An unsigned file shows its signature as JSON null.
    EXPECT_NE(b.inspect(b.scratch.path("plain.exe")).dump().find("\"signature\":null"), std::string::npos);

    ASSERT_EQ(b.build("$S/in -o $OUT --sign-cert $S/cert.pem --sign-key $S/key.pem"), 0) << b.logText();
    const size_t size = harness::readFile(b.out).size();
    EXPECT_NE(b.logText().find(b.out + ": " + std::to_string(size) + " bytes, signed (stub"), std::string::npos)
        << b.logText();
    EXPECT_NE(b.logText().find("warning: the signature has no time stamp"), std::string::npos) << b.logText();
    const nlohmann::json j = b.inspect(b.out);
    EXPECT_EQ(j["signature"]["subject"], "Zorvane Test Signer") << j["signature"];
    EXPECT_TRUE(j["signature"]["timestamp"].is_null()) << j["signature"];
    // The signature must end the file and the archive must end where the signature begins: 0 …
    // archiveAt … signatureAt … size.
    const uint64_t signatureAt = j["signature"]["offset"], signatureSize = j["signature"]["size"];
    const uint64_t archiveAt = j["archive"]["offset"], archiveSize = j["archive"]["size"];
    EXPECT_EQ(signatureAt + signatureSize, size);
    EXPECT_EQ(archiveAt + archiveSize, signatureAt);
    EXPECT_TRUE(j["warnings"].empty()) << j["warnings"];
    EXPECT_EQ(shell(ZSFX + " inspect '" + b.out + "' >" + b.log + " 2>&1"), 0);
    EXPECT_NE(b.logText().find("signed by Zorvane Test Signer, no time stamp"), std::string::npos) << b.logText();

    // The server goes to osslsigncode, which fails on one that does not answer.
    EXPECT_EQ(b.build("$S/in -o $S/ts.exe --sign-cert $S/cert.pem --sign-key $S/key.pem "
                      "--sign-timestamp http://127.0.0.1:9/"),
              1);
    EXPECT_NE(b.logText().find("osslsigncode could not sign"), std::string::npos) << b.logText();
    EXPECT_EQ(b.logText().find("no time stamp"), std::string::npos) << b.logText();
    // A time-stamp server without a certificate is a usage mistake, so the status is 2.
    EXPECT_EQ(b.build("$S/in -o $S/ts.exe --sign-timestamp http://127.0.0.1:9/"), 2);
    EXPECT_NE(b.logText().find("--sign-timestamp without --sign-cert"), std::string::npos) << b.logText();
}

}  // namespace
