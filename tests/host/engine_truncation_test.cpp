// A self-extractor that lost its last bytes (an interrupted download) must
// give the engine result that the same archive, cut the same way, gives as a
// plain ZIP file: the backward end-record search may run through the whole
// stub, and must find nothing there. Built from the real stubs in
// ZSFX_BIN_DIR; skipped for a stub that has not been built.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "support/engine_harness.h"
#include "support/sfx_fixture.h"
#include "zsfx/blocks.h"

namespace {

const char* const STUBS[] = {"zsfx-stub-x86.exe", "zsfx-stub-x64.exe"};

zipw::Archive sampleArchive() {
    zipw::Archive a;
    zipw::Member stored;
    stored.name = "stored.txt";
    stored.data = std::string(3000, 's');
    zipw::Member deflated;
    deflated.name = "sub/deflated.txt";
    deflated.data = std::string(5000, 'd');
    deflated.method = zipw::DEFLATED;
    zipw::Member last;
    last.name = "last.txt";
    last.data = "the last member";
    a.members = {stored, deflated, last};
    a.comment = "archive comment";
    return a;
}

// The stub, its text block and settings block in front of `archive`.
bool selfExtractor(const std::string& stubPath, const std::string& archive, zsfx::Bytes& out,
                   std::string& error) {
    zsfx::Bytes stub, settings;
    if (!zsfx::readFile(stubPath, stub)) return false;
    zsfx::Settings s;
    s.title = "Truncated";
    if (!zsfx::makeSettingsBlock(s, settings, error)) return false;
    const zsfx::Bytes zipBytes(archive.begin(), archive.end());
    return zsfx::assemble(stub, zsfx::makeTextBlock(fixture::defaultSlots()), settings, zipBytes, out,
                          error);
}

int extract(const harness::Scratch& scratch, const std::string& name, const std::string& bytes) {
    zipw::writeFile(scratch.path(name), bytes);
    harness::Script script;
    script.archive = scratch.path(name);
    script.destination = scratch.path("out-" + name);
    script.overwrite = zsfx::OverwriteChoice::Always;
    return harness::run(script).result;
}

TEST(EngineTruncation, SelfExtractorGivesThePlainArchivesResult) {
    const std::string plain = zipw::build(sampleArchive());
    const size_t directoryEnd = plain.size() - 22 - sampleArchive().comment.size();
    struct Cut {
        const char* what;
        size_t removed;  // bytes cut from the end of the file
    };
    const Cut cuts[] = {
        {"the comment's last byte", 1},
        {"the whole comment", sampleArchive().comment.size()},
        {"the end record's last byte", sampleArchive().comment.size() + 1},
        {"the whole end record", plain.size() - directoryEnd},
        {"the end record and part of the last central header", plain.size() - directoryEnd + 20},
        {"everything but the first half", plain.size() / 2},
        {"everything but the first local header", plain.size() - 40},
    };
    int tried = 0;
    for (const char* stubName : STUBS) {
        const std::string stubPath = std::string(ZSFX_BIN_DIR) + "/" + stubName;
        zsfx::Bytes sfx;
        std::string error;
        if (!selfExtractor(stubPath, plain, sfx, error)) {
            EXPECT_TRUE(error.empty()) << stubName << ": " << error;
            continue;  // not built
        }
        ++tried;
        const std::string whole(sfx.begin(), sfx.end());
        harness::Scratch scratch;
        EXPECT_EQ(extract(scratch, "whole.exe", whole), engine::ENGINE_OK) << stubName;
        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(stubName) + ", cut: " + c.what);
            ASSERT_LT(c.removed, plain.size());
            const int plainResult = extract(scratch, "plain.zip", plain.substr(0, plain.size() - c.removed));
            const int sfxResult = extract(scratch, "setup.exe", whole.substr(0, whole.size() - c.removed));
            EXPECT_EQ(sfxResult, plainResult);
        }
    }
    if (tried == 0) GTEST_SKIP() << "no stub built in " << ZSFX_BIN_DIR;
}

}  // namespace
