// The stub-resource reader on inputs the resource fuzz target found: every
// file in tests/data/fuzz-regress/exe_resources is read and rewritten
// (elevation and version, as the target does) and must end in a result or
// a message, never in an exception out of the reader; and a manifest whose
// execution-level element is left open, made from the built stub.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/engine_harness.h"
#include "zsfx/exeresources.h"
#include "zsfx/peimage.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t MAX_SIZE = 62759;  // the stub's largest size

// Reads and rewrites `stub` as zsfx inspect and zsfx build do; the return
// tells whether the rewrite succeeded (either is fine, throwing is not).
bool readAndRewrite(const zsfx::Bytes& stub) {
    zsfx::ExeResourceReport report;
    std::string error;
    zsfx::readExeResources(stub, MAX_SIZE, report, error);
    zsfx::ExeChoices choices;
    choices.versionStrings = {{"FileVersion", "1.2.3.4"}};
    choices.elevation = "highestAvailable";
    zsfx::Bytes out;
    return zsfx::applyExeChoices(stub, choices, MAX_SIZE, out, error);
}

TEST(ExeResourcesRegress, FuzzFindingsEndInAResult) {
    const fs::path dir = fs::path(ZSFX_SOURCE_DIR) / "tests/data/fuzz-regress/exe_resources";
    size_t inputs = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        if (e.path().filename() == "README.txt") continue;
        SCOPED_TRACE(e.path().string());
        const std::string bytes = harness::readFile(e.path().string());
        EXPECT_NO_THROW(readAndRewrite(zsfx::Bytes(bytes.begin(), bytes.end())));
        ++inputs;
    }
    EXPECT_GT(inputs, 0u);
}

// The built stub with its manifest's '>' after requestedExecutionLevel
// blanked out: the level's search ran past the manifest's end and threw.
TEST(ExeResourcesRegress, ManifestWithTheLevelElementLeftOpen) {
    const std::string path = std::string(ZSFX_BIN_DIR) + "/zsfx-stub-x86.exe";
    std::string stub = harness::readFile(path);
    if (stub.empty()) GTEST_SKIP() << path << " is not built";
    const size_t element = stub.find("requestedExecutionLevel");
    const size_t manifestEnd = stub.find("</assembly>", element);
    ASSERT_NE(element, std::string::npos);
    ASSERT_NE(manifestEnd, std::string::npos);
    for (size_t at = element; at < manifestEnd + 11; ++at)
        if (stub[at] == '>' || stub[at] == '"' || stub[at] == '\'') stub[at] = ' ';
    zsfx::ExeResourceReport report;
    std::string error;
    const zsfx::Bytes bytes(stub.begin(), stub.end());
    EXPECT_NO_THROW(zsfx::readExeResources(bytes, MAX_SIZE, report, error));
    EXPECT_EQ(report.elevation, "");
    bool rewritten = true;
    EXPECT_NO_THROW(rewritten = readAndRewrite(bytes));
    EXPECT_FALSE(rewritten);  // no level to set: refused with a message
}

}  // namespace
