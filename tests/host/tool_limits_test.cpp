// zsfx on what is no self-extractor, or one cut short: devices and folders
// are refused by name instead of being read without end, a truncated file
// is called truncated in both of inspect's reports, usage mistakes end
// with status 2, and inspect's memory stays small whatever the file's size
// (measured as the child's peak resident size on a sparse multi-GiB file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/zip_writer.h"

namespace {

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";

int shell(const std::string& command) {
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs zsfx with `args`, output to `log`; the exit status and the child's
// peak resident size in KiB.
struct Measured {
    int status = -1;
    long peakKiB = 0;
};
Measured runMeasured(const std::vector<std::string>& args, const std::string& log) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1), dup2(fd, 2);
        std::vector<char*> argv = {const_cast<char*>(ZSFX.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZSFX.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

struct Bench {
    harness::Scratch scratch;
    std::string stub = scratch.path("stub.exe"), sfx = scratch.path("setup.exe"), log = scratch.path("log");
    Bench() {
        zipw::writeFile(stub, std::string(40000, '\0'));
        EXPECT_EQ(shell("mkdir -p '" + scratch.path("in") + "' && printf hello >'" + scratch.path("in/a.txt") +
                        "' && " + ZSFX + " build --stub '" + stub + "' '" + scratch.path("in") + "' -o '" + sfx +
                        "' >/dev/null 2>&1"),
                  0);
    }
    int zsfx(const std::string& arguments) { return shell(ZSFX + " " + arguments + " >" + log + " 2>&1"); }
    std::string logText() const { return harness::readFile(log); }
};

TEST(ToolLimits, WhatIsNoFileIsRefusedByName) {
    struct Case {
        const char* what;
        std::string arguments;  // $S: the scratch folder, $SFX a good self-extractor
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"inspect a device", "inspect /dev/zero", 1, "cannot read /dev/zero: it is not a regular file"},
        {"inspect a folder", "inspect $S", 1, "it is a folder"},
        {"inspect an unknown option", "inspect --bogus $SFX", 2, "unknown option --bogus"},
        {"inspect without a file", "inspect", 2, "no file given"},
        {"build --lang a device", "build --stub $S/stub.exe $S/in -o $S/o.exe --lang /dev/zero", 1,
         "cannot read the language file /dev/zero: it is not a regular file"},
        {"build --stub a device", "build --stub /dev/zero $S/in -o $S/o.exe", 1,
         "cannot read the stub /dev/zero: it is not a regular file"},
        {"build --zip a device", "build --stub $S/stub.exe --zip /dev/zero -o $S/o.exe", 1,
         "cannot read the archive /dev/zero: it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        std::string args = c.arguments;
        for (const auto& [from, to] :
             std::vector<std::pair<std::string, std::string>>{{"$SFX", "'" + b.sfx + "'"}, {"$S", b.scratch.dir}})
            for (size_t p; (p = args.find(from)) != std::string::npos;) args.replace(p, from.size(), to);
        EXPECT_EQ(b.zsfx(args), c.status);
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        EXPECT_EQ(access(b.scratch.path("o.exe").c_str(), F_OK), -1);
    }
}

// Cut anywhere in the archive, a self-extractor is reported as truncated,
// in the text report as in the JSON, with status 1.
TEST(ToolLimits, InspectCallsATruncatedFileTruncated) {
    Bench b;
    const std::string whole = harness::readFile(b.sfx);
    for (const size_t cut : {1, 30, 60}) {
        SCOPED_TRACE(cut);
        const std::string part = b.scratch.path("part.exe");
        zipw::writeFile(part, whole.substr(0, whole.size() - cut));
        EXPECT_EQ(b.zsfx("inspect '" + part + "'"), 1);
        EXPECT_NE(b.logText().find("warning: the archive has no end record: the file is truncated"),
                  std::string::npos)
            << b.logText();
        EXPECT_EQ(shell(ZSFX + " inspect --json '" + part + "' >" + b.log + " 2>/dev/null"), 1);
        const std::string warnings = nlohmann::json::parse(b.logText())["warnings"].dump();
        EXPECT_NE(warnings.find("truncated"), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("ZIP64"), std::string::npos) << warnings;
    }
    // The whole file has no warning and lists its member.
    EXPECT_EQ(b.zsfx("inspect '" + b.sfx + "'"), 0);
    EXPECT_EQ(b.logText().find("warning"), std::string::npos) << b.logText();
    EXPECT_NE(b.logText().find("members:         1"), std::string::npos) << b.logText();
}

// A self-extractor of 3 GiB (one stored member, a hole in a sparse file):
// inspect reads its front and its directory only.
TEST(ToolLimits, InspectMemoryDoesNotGrowWithTheFile) {
    Bench b;
    const std::string whole = harness::readFile(b.sfx);
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.sfx + "' >" + b.log + " 2>/dev/null"), 0);
    const size_t archiveAt = nlohmann::json::parse(b.logText())["archive"]["offset"];
    // The archive: one stored member of 3 GiB whose bytes are a hole.
    constexpr uint64_t SIZE = 3ull << 30;
    auto le = [](uint64_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
        return s;
    };
    const std::string name = "big.bin";
    const std::string local = std::string("PK\x03\x04", 4) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                              le(0, 4) + le(SIZE, 4) + le(SIZE, 4) + le(name.size(), 2) + le(0, 2) + name;
    const uint64_t centralAt = local.size() + SIZE;
    const std::string central = std::string("PK\x01\x02", 4) + le(20, 2) + le(10, 2) + le(0, 2) + le(0, 2) +
                                le(0, 4) + le(0, 4) + le(SIZE, 4) + le(SIZE, 4) + le(name.size(), 2) + le(0, 2) +
                                le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + name;
    const std::string end = std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) +
                            le(central.size(), 4) + le(centralAt, 4) + le(0, 2);
    const std::string big = b.scratch.path("big.exe");
    {
        FILE* f = fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(whole.data(), 1, archiveAt, f);
        fwrite(local.data(), 1, local.size(), f);
        ASSERT_EQ(fseeko(f, off_t(archiveAt + centralAt), SEEK_SET), 0);
        fwrite(central.data(), 1, central.size(), f);
        fwrite(end.data(), 1, end.size(), f);
        ASSERT_EQ(fclose(f), 0);
    }
    for (const char* mode : {"--json", "--texts"}) {
        SCOPED_TRACE(mode);
        const Measured m = runMeasured({"inspect", mode, big}, b.log);
        EXPECT_EQ(m.status, 0) << b.logText();
        if (std::string(mode) == "--json") {
            EXPECT_NE(b.logText().find("big.bin"), std::string::npos);
        }
        EXPECT_LT(m.peakKiB, 64 * 1024) << "peak resident size in KiB";
    }
}

// zsfx test (and extract --test) decodes every member and writes nothing:
// a good file passes, a changed byte is named, a password that does not fit
// leaves its members unchecked (status 1 and how to give it).
TEST(ToolLimits, TestChecksEveryMemberWritingNothing) {
    Bench b;
    ASSERT_EQ(shell("printf 'secret text' >'" + b.scratch.path("in/b.txt") + "'"), 0);
    ASSERT_EQ(b.zsfx("build --stub '" + b.stub + "' '" + b.scratch.path("in") + "' -o '" + b.sfx + "' --level 0"), 0);
    const std::string locked = b.scratch.path("locked.exe");
    ASSERT_EQ(b.zsfx("build --stub '" + b.stub + "' '" + b.scratch.path("in") + "' -o '" + locked +
                     "' --password Sesame"),
              0);
    std::string damaged = harness::readFile(b.sfx);
    const size_t at = damaged.find("secret text");
    ASSERT_NE(at, std::string::npos);
    damaged[at] = 'S';
    zipw::writeFile(b.scratch.path("damaged.exe"), damaged);
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"test '" + b.sfx + "'", 0, "2 members, all good"},
        {"extract --test '" + b.sfx + "'", 0, "2 members, all good"},
        {"test '" + b.scratch.path("damaged.exe") + "'", 1, "b.txt: CRC-32 differs"},
        {"extract '" + b.scratch.path("damaged.exe") + "' --test", 1, "1 of 2 members failed"},
        {"test '" + locked + "'", 1, "give the password with -p"},
        {"test '" + locked + "' -p Sesame", 0, "all good"},
        {"test", 2, "no file given"},
        {"test '" + b.scratch.path("none.exe") + "'", 1, "cannot open"},
    };
    const std::string before = harness::readFile(b.scratch.path("in/a.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string cwd = b.scratch.path("cwd");
        ASSERT_EQ(shell("rm -rf '" + cwd + "' && mkdir '" + cwd + "'"), 0);
        EXPECT_EQ(shell("cd '" + cwd + "' && " + ZSFX + " " + c.arguments + " >" + b.log + " 2>&1"), c.status);
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        EXPECT_EQ(harness::readTree(cwd).size(), 0u) << "something was written";
    }
}

// zsfx extract's destination: a file is named as one (not "result 3"),
// missing parents are made, a failed run leaves no destination it made,
// and kept existing files are named with status 1 (0 when -n asked to keep).
TEST(ToolLimits, ExtractDestinations) {
    Bench b;
    zipw::writeFile(b.scratch.path("file"), "x");  // no archive, and no folder
    ASSERT_EQ(shell("mkdir -p '" + b.scratch.path("full") + "' && printf old >'" + b.scratch.path("full/a.txt") + "'"),
              0);
    struct Case {
        const char* what;
        std::string arguments;  // $S the scratch folder, $SFX the self-extractor
        int status;
        const char* message;      // on stdout or stderr
        const char* mustExist;    // relative to $S, or null
        const char* mustNotExist;
    };
    const Case cases[] = {
        {"a destination that is a file", "$SFX -d $S/file", 1, "file is a file, not a folder", nullptr, nullptr},
        {"a destination below a file", "$SFX -d $S/file/sub", 1, "file is a file, not a folder", nullptr,
         "file/sub"},
        {"missing parents are made", "$SFX -d $S/new/deeper/out", 0, "result 0 ENGINE_OK", "new/deeper/out/a.txt",
         nullptr},
        {"a failed run leaves no destination", "$S/file -d $S/gone/out", 1, "result", nullptr, "gone"},
        {"an existing file kept is named", "$SFX -d $S/full", 1, "kept the existing", "full/a.txt", nullptr},
        {"kept on request", "$SFX -d $S/full -n", 0, "result 0", "full/a.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string args = c.arguments;
        for (const auto& [from, to] :
             std::vector<std::pair<std::string, std::string>>{{"$SFX", "'" + b.sfx + "'"}, {"$S", b.scratch.dir}})
            for (size_t p; (p = args.find(from)) != std::string::npos;) args.replace(p, from.size(), to);
        EXPECT_EQ(b.zsfx("extract " + args + " </dev/null"), c.status);
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        if (c.mustExist) {
            EXPECT_EQ(access(b.scratch.path(c.mustExist).c_str(), F_OK), 0) << c.mustExist;
        }
        if (c.mustNotExist) {
            EXPECT_EQ(access(b.scratch.path(c.mustNotExist).c_str(), F_OK), -1) << c.mustNotExist;
        }
    }
    EXPECT_EQ(harness::readFile(b.scratch.path("full/a.txt")), "old");
}

// Files too large to hold whole are read and compressed in pieces: the
// round trip holds for deflated, stored (incompressible) and enciphered
// members.
TEST(ToolLimits, LargeFilesStreamInPieces) {
    Bench b;
    std::string text, noise(12u << 20, '\0');
    for (int i = 0; text.size() < (20u << 20); ++i) text += "line " + std::to_string(i) + " of a long text\n";
    uint32_t x = 2463534242u;
    for (char& c : noise) x ^= x << 13, x ^= x >> 17, x ^= x << 5, c = char(x >> 24);
    ASSERT_EQ(shell("mkdir -p '" + b.scratch.path("large") + "'"), 0);
    zipw::writeFile(b.scratch.path("large/text.txt"), text);
    zipw::writeFile(b.scratch.path("large/noise.bin"), noise);
    zipw::writeFile(b.scratch.path("large/small.txt"), "small");
    for (const char* options : {"", "--password Sesame", "--level 0"}) {
        SCOPED_TRACE(options);
        const std::string out = b.scratch.path("x");
        ASSERT_EQ(b.zsfx("build --stub '" + b.stub + "' '" + b.scratch.path("large") + "' -o '" + b.sfx + "' " +
                         options),
                  0)
            << b.logText();
        ASSERT_EQ(b.zsfx("extract '" + b.sfx + "' -d '" + out + "' -p Sesame </dev/null"), 0) << b.logText();
        EXPECT_TRUE(harness::readTree(out) == harness::readTree(b.scratch.path("large")));
        ASSERT_EQ(shell("rm -rf '" + out + "'"), 0);
        ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.sfx + "' >" + b.log + " 2>/dev/null"), 0);
        // Held in a variable: a range-for over a part of a temporary outlives it.
        const nlohmann::json report = nlohmann::json::parse(b.logText());
        for (const nlohmann::json& m : report["archive"]["members"]) {
            if (m["name"] == "noise.bin") {
                EXPECT_EQ(m["method"], "stored");
            }
            if (m["name"] == "text.txt") {
                EXPECT_EQ(m["method"], std::string(options) == "--level 0" ? "stored" : "deflated");
            }
        }
        if (std::string(options).empty()) {
            EXPECT_LE(shell("unzip -t '" + b.sfx + "' >" + b.log + " 2>&1"), 1) << b.logText();
            EXPECT_NE(b.logText().find("No errors detected"), std::string::npos) << b.logText();
        }
    }
}

// A build of a 2 GiB file (sparse) stays under 64 MB. (Its own test: the
// child's peak counts the test process's pages until it starts zsfx, so
// this process holds nothing large.)
TEST(ToolLimits, BuildMemoryDoesNotGrowWithTheFile) {
    Bench b;
    ASSERT_EQ(shell("mkdir -p '" + b.scratch.path("huge") + "' && truncate -s 2G '" + b.scratch.path("huge/zeros.bin") +
                    "'"),
              0);
    const Measured m =
        runMeasured({"build", "--stub", b.stub, b.scratch.path("huge"), "-o", b.scratch.path("huge.exe"), "--level", "1"},
                    b.log);
    ASSERT_EQ(m.status, 0) << b.logText();
    EXPECT_LT(m.peakKiB, 64 * 1024) << "peak resident size in KiB";
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + b.scratch.path("huge.exe") + "' >" + b.log + " 2>/dev/null"), 0);
    const nlohmann::json member = nlohmann::json::parse(b.logText())["archive"]["members"][0];
    EXPECT_EQ(member["size"], 2ull << 30);
    EXPECT_EQ(member["method"], "deflated");
}

// An archive given with --zip is copied in pieces too: 300 MiB (one stored
// member of zeros, a hole in a sparse file, behind a prefix its offsets
// count) make a working self-extractor without the build holding them.
TEST(ToolLimits, ZipArchiveIsCopiedInPieces) {
    Bench b;
    constexpr uint64_t SIZE = 300ull << 20;
    std::string zeros(1u << 20, '\0');
    uint32_t crc = 0;
    for (uint64_t i = 0; i < SIZE / zeros.size(); ++i) crc = libdeflate_crc32(crc, zeros.data(), zeros.size());
    zeros.clear();
    zeros.shrink_to_fit();
    auto le = [](uint64_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
        return s;
    };
    const std::string prefix(5000, 'x');  // offsets below count it
    const std::string name = "zeros.bin";
    const std::string local = std::string("PK\x03\x04", 4) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                              le(crc, 4) + le(SIZE, 4) + le(SIZE, 4) + le(name.size(), 2) + le(0, 2) + name;
    const std::string central = std::string("PK\x01\x02", 4) + le(20, 2) + le(10, 2) + le(0, 2) + le(0, 2) +
                                le(0, 4) + le(crc, 4) + le(SIZE, 4) + le(SIZE, 4) + le(name.size(), 2) + le(0, 2) +
                                le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(prefix.size(), 4) + name;
    const uint64_t centralAt = prefix.size() + local.size() + SIZE;
    const std::string end = std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) +
                            le(central.size(), 4) + le(centralAt, 4) + le(0, 2);
    const std::string zip = b.scratch.path("big.zip");
    {
        FILE* f = fopen(zip.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(prefix.data(), 1, prefix.size(), f);
        fwrite(local.data(), 1, local.size(), f);
        ASSERT_EQ(fseeko(f, off_t(centralAt), SEEK_SET), 0);
        fwrite(central.data(), 1, central.size(), f);
        fwrite(end.data(), 1, end.size(), f);
        ASSERT_EQ(fclose(f), 0);
    }
    const std::string out = b.scratch.path("big.exe");
    const Measured m = runMeasured({"build", "--stub", b.stub, "--zip", zip, "-o", out}, b.log);
    ASSERT_EQ(m.status, 0) << b.logText();
    EXPECT_LT(m.peakKiB, 64 * 1024) << "peak resident size in KiB";
    EXPECT_EQ(b.zsfx("test '" + out + "'"), 0) << b.logText();
    EXPECT_NE(b.logText().find("1 members, all good"), std::string::npos) << b.logText();
}

// Ctrl-C during zsfx extract takes back what the run wrote, the partly
// written file included, as the stub's Cancel does.
TEST(ToolLimits, InterruptedExtractLeavesNothing) {
    Bench b;
    ASSERT_EQ(shell("mkdir -p '" + b.scratch.path("huge") + "' && truncate -s 1G '" + b.scratch.path("huge/zeros.bin") +
                    "'"),
              0);
    const std::string sfx = b.scratch.path("huge.exe");
    ASSERT_EQ(b.zsfx("build --stub '" + b.stub + "' '" + b.scratch.path("huge") + "' -o '" + sfx + "' --level 1"), 0)
        << b.logText();
    const std::string out = b.scratch.path("out");
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(b.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1), dup2(fd, 2);
        execl(ZSFX.c_str(), ZSFX.c_str(), "extract", sfx.c_str(), "-d", out.c_str(), "-o", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the member's file is being written, interrupt.
    struct stat st;
    for (int i = 0; i < 20000 && !(stat((out + "/zeros.bin").c_str(), &st) == 0 && st.st_size > 0); ++i) usleep(500);
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(b.logText().find("cancelled; what it wrote was removed"), std::string::npos) << b.logText();
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << "the destination the run made is gone too";
}

// What a ZIP without ZIP64 cannot hold is refused from the files' sizes,
// before anything is read: the 1 GiB file sorted first is not compressed
// (the peak stays small) before the 4 GiB one is refused.
// A self-extractor that would reach 4 GiB (Windows starts no larger program
// file) is refused from the files' sizes, before anything is compressed:
// stored, 1 + 4 GiB; deflated, 5 TiB, which even Deflate's best ratio
// cannot bring under it. Neither is read (sparse files, small memory).
TEST(ToolLimits, LimitsAreCheckedBeforeCompressing) {
    Bench b;
    ASSERT_EQ(shell("mkdir -p '" + b.scratch.path("big") + "' '" + b.scratch.path("huge") + "' && truncate -s 1G '" +
                    b.scratch.path("big/a.bin") + "' && truncate -s 4G '" + b.scratch.path("big/b.bin") +
                    "' && truncate -s 5T '" + b.scratch.path("huge/c.bin") + "'"),
              0);
    struct Case {
        const char* input;
        const char* method;
        const char* message;
    };
    const Case cases[] = {
        {"big", "store", "at least 5.00 GiB for 5.00 GiB of files stored"},
        {"huge", "deflate", "for 5120.00 GiB of files compressed as well as they can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Measured m = runMeasured({"build", "--stub", b.stub, "--method", c.method, b.scratch.path(c.input), "-o",
                                        b.scratch.path("big.exe")},
                                       b.log);
        EXPECT_EQ(m.status, 1);
        EXPECT_NE(b.logText().find("the self-extractor would reach 4 GiB"), std::string::npos) << b.logText();
        EXPECT_NE(b.logText().find(c.message), std::string::npos) << b.logText();
        EXPECT_NE(b.logText().find("Windows does not start a program file of 4 GiB or more"), std::string::npos);
        EXPECT_LT(m.peakKiB, 64 * 1024) << "peak resident size in KiB";
        EXPECT_EQ(access(b.scratch.path("big.exe").c_str(), F_OK), -1);
    }
}

}  // namespace
