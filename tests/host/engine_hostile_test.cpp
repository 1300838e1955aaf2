// Damaged and hostile archives: whatever the archive holds, the engine ends
// with one of its documented result codes, writes nothing outside the
// destination and never loops forever. Hand-made cases from the test writer,
// plus every input the archive fuzzer ever kept (tests/data/fuzz-regress/archive).
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/engine.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"

using harness::Scratch;
using zipw::Archive;
using zipw::Member;

namespace {

// The only result codes runHostile accepts; any other code the engine returns fails the test for
// that input.
const std::set<int> DOCUMENTED = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 50, 51, 81, 82};

// Runs the engine over `bytes` and checks the invariants; returns the result.
int runHostile(const std::string& bytes, const std::string& what) {
    // A fresh scratch directory per run, so the tree read back below holds only what this run
    // wrote.
    Scratch scratch;
    zipw::writeFile(scratch.path("input.zip"), bytes);
    harness::Script s;
    s.archive = scratch.path("input.zip");
    s.destination = scratch.path("out");
    s.overwriteDefault = 1;
    harness::Record r = harness::run(s);
    EXPECT_TRUE(DOCUMENTED.count(r.result)) << what << ": result " << r.result;
    // Every path found in the scratch directory must be the input itself or lie under "out/";
    // anything else means the engine wrote outside its destination.
    for (auto& [path, content] : harness::readTree(scratch.dir))
        EXPECT_TRUE(path == "input.zip" || path.rfind("out/", 0) == 0) << what << " wrote " << path;
    return r.result;
}

// Builds a member with the given name and data, stored unless a method is passed; every other
// field keeps its zipw default.
Member member(const std::string& name, const std::string& data, uint16_t method = zipw::STORED) {
    Member m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

struct HostileCase {
    const char* what;
    // Built lazily: the lambda makes the archive bytes each time the case runs, not when the table
    // is made.
    std::function<std::string()> bytes;
    int expected;  // -1: any documented code
};

const std::vector<HostileCase>& hostileCases() {
    // Static, so the table is made once; each test run still calls every lambda afresh.
    static const std::vector<HostileCase> cases = {
        {"every entry points at the same local header",
         [] {
             Archive a;
             for (int i = 0; i < 200; ++i) {
                 Member m = member("same" + std::to_string(i), "x");
                 if (i) m.localOffsetDelta = -int64_t(31 + 6 + 1) * i;  // back to the first header
                 a.members.push_back(m);
             }
             return zipw::build(a);
         },
         -1},
        {"a compressed size far beyond the file",
         [] {
             Archive a;
             a.members = {member("big", "abc")};
             // 0xFFFFFFF0 bytes is far more than the few bytes the built archive holds, so reading
             // the data must stop at the end of the file.
             a.members[0].compressedSize = 0xFFFFFFF0u;
             return zipw::build(a);
         },
         engine::ENGINE_ERROR},
        {"a deflated member whose size cuts its stream",
         [] {
             Archive a;
             a.members = {member("cut", std::string(5000, 'q'), zipw::DEFLATED)};
             // The 5000 'q' bytes deflate to some stream, and only its first 100 bytes count as
             // data, so decoding meets the end before the stream finishes.
             a.members[0].compressedSize = 100;
             return zipw::build(a);
         },
         engine::ENGINE_ERROR},
        {"65535 entries claimed, two present",
         [] {
             Archive a;
             a.members = {member("a", "a"), member("b", "b")};
             // The end record counts 65535 entries while the directory holds two headers.
             a.entriesTotal = 65535;
             return zipw::build(a);
         },
         engine::ENGINE_BAD_ARCHIVE},
        {"central directory offset at the end record itself",
         [] {
             Archive a;
             a.members = {member("a", "a")};
             std::string plain = zipw::build(a);
             // The first build only measures the archive; its last 22 bytes are the end record, so
             // this offset makes the directory start at the end record itself.
             a.centralOffset = uint32_t(plain.size() - 22);
             a.centralSize = 0;
             return zipw::build(a);
         },
         -1},
        {"local offset past the end of the file",
         [] {
             Archive a;
             a.members = {member("a", "a")};
             // 1 << 30 is 1073741824 bytes past the member's own header offset.
             a.members[0].localOffsetDelta = 1 << 30;
             return zipw::build(a);
         },
         engine::ENGINE_BAD_ARCHIVE},
        {"a name whose length runs past the file",
         [] {
             Archive a;
             a.members = {member("a", "a")};
             std::string bytes = zipw::build(a);
             // Central name length (offset 28 of the central header) set huge.
             size_t central = bytes.size() - 22 - (46 + 1);
             bytes[central + 28] = char(0xFF);
             bytes[central + 29] = char(0xFF);
             return bytes;
         },
         -1},
        {"an archive cut in its central directory",
         [] {
             Archive a;
             a.members = {member("a", "a"), member("b", "b")};
             std::string bytes = zipw::build(a);
             // Dropping the 30 bytes ahead of the end record cuts into the second central header
             // while keeping the end record that still counts two entries.
             return bytes.substr(0, bytes.size() - 22 - 30) + bytes.substr(bytes.size() - 22);
         },
         -1},
        {"an encrypted member shorter than its encryption header",
         [] {
             Archive a;
             a.members = {member("e", "")};
             a.members[0].password = "pw";
             // Five bytes of data cannot hold the 12-byte encryption header.
             a.members[0].compressedSize = 5;
             return zipw::build(a);
         },
         -1},
        {"names that climb out in every spelling",
         [] {
             Archive a;
             for (const char* n : {"../up", "..\\up2", "/abs", "\\abs2", "C:\\drive", "C:/drive2",
                                   "a/../../../up3", ". ./..  /up4", "sub/./../../up5"})
                 a.members.push_back(member(n, "x"));
             return zipw::build(a);
         },
         engine::ENGINE_OK},
    };
    return cases;
}

TEST(EngineHostile, HandMadeCases) {
    for (const HostileCase& c : hostileCases()) {
        int r = runHostile(c.bytes(), c.what);
        // A case with -1 is checked only against the documented set inside runHostile.
        if (c.expected >= 0) {
            EXPECT_EQ(r, c.expected) << c.what;
        }
    }
}

TEST(EngineHostile, FuzzRegressionInputs) {
    const std::string dir = std::string(ZSFX_SOURCE_DIR) + "/tests/data/fuzz-regress/archive";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Every other directory entry is fed to the engine, whatever its name.
        if (name == "." || name == ".." || name == "README.txt") continue;
        // The result is only checked for being documented.
        runHostile(harness::readFile(dir + "/" + name), name);
    }
    closedir(d);
}

}  // namespace
