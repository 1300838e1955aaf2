// The .exe's own icon, version details and elevation: the builder's rewrite
// of the built stubs' resources, read back by outside readers (Debian's
// pefile and wrestool, used by the tests only), the exact room left below
// the end of the text block's search window, every refusal, and builds
// without these options leaving the stub's bytes as they are.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "startup/blockformat.h"
#include "support/engine_harness.h"
#include "support/zip_writer.h"
#include "zsfx/blocks.h"
#include "zsfx/exeresources.h"
#include "zsfx/iconfit.h"
#include "zsfx/langfile.h"
#include "zsfx/peimage.h"

namespace {

using zsfx::Bytes;
using json = nlohmann::json;

const std::string ZSFX = std::string(ZSFX_BIN_DIR) + "/zsfx";
const std::string ORACLE = std::string(ZSFX_SOURCE_DIR) + "/tests/host/support/pe_oracle.py";
// Debian's python, the one with pefile (another python3 may come first on PATH).
const std::string PYTHON = "/usr/bin/python3";

int shell(const std::string& command) {
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) s += digits[c >> 4], s += digits[c & 15];
    return s;
}

using zsfx::getLE32;
using zsfx::putLE16;
using zsfx::putLE32;

// ---- icon files made here --------------------------------------------------------

// A 32-bit bitmap icon image: header, a pattern of `seed`, the AND mask.
Bytes bitmapImage(int size, uint8_t seed) {
    Bytes b;
    for (uint32_t v : {40u, uint32_t(size), uint32_t(2 * size)}) putLE32(b, v);
    putLE16(b, 1);
    putLE16(b, 32);
    for (uint32_t v : {0u, uint32_t(size * size * 4), 0u, 0u, 0u, 0u}) putLE32(b, v);
    for (int i = 0; i < size * size * 4; ++i) b.push_back(uint8_t(seed + i * 7));
    b.resize(b.size() + size_t((size + 31) / 32 * 4 * size), 0);
    return b;
}

// An image that is PNG by its signature only, of exactly `bytes` bytes:
// resource readers copy it without decoding it.
Bytes pngLikeImage(size_t bytes, uint8_t seed) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    while (b.size() < bytes) b.push_back(uint8_t(seed + b.size() * 13));
    b.resize(bytes);
    return b;
}

struct IconSpec {
    int size;  // pixels; 256 is written as 0
    Bytes data;
};

Bytes iconFile(const std::vector<IconSpec>& images, uint16_t type = 1) {
    Bytes b;
    putLE16(b, 0);
    putLE16(b, type);
    putLE16(b, uint32_t(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (const IconSpec& i : images) {
        b.push_back(uint8_t(i.size & 0xFF));
        b.push_back(uint8_t(i.size & 0xFF));
        b.push_back(0);
        b.push_back(0);
        putLE16(b, 1);
        putLE16(b, 32);
        putLE32(b, uint32_t(i.data.size()));
        putLE32(b, offset);
        offset += uint32_t(i.data.size());
    }
    for (const IconSpec& i : images) b.insert(b.end(), i.data.begin(), i.data.end());
    return b;
}

// Three images, a bitmap and two PNGs, that fit with every version string
// in the room either stub leaves (the x64 one about 1.5 KB, with the stub's
// own icon replaced).
std::vector<IconSpec> threeImages() {
    return {{8, bitmapImage(8, 1)}, {16, pngLikeImage(120, 2)}, {32, pngLikeImage(150, 3)}};
}

// The images of an .ico file, as its directory places them.
std::vector<Bytes> imagesOf(const Bytes& ico) {
    std::vector<Bytes> images;
    if (ico.size() < 6) return images;
    const size_t count = ico[4] | ico[5] << 8;
    for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
        const uint32_t size = getLE32(ico, 6 + 16 * i + 8), offset = getLE32(ico, 6 + 16 * i + 12);
        if (uint64_t(offset) + size > ico.size()) break;
        images.emplace_back(ico.begin() + offset, ico.begin() + offset + size);
    }
    return images;
}

// ---- the outside readers -------------------------------------------------------------

// pefile's view of `path` (tests/host/support/pe_oracle.py); the image ends
// at `imageEnd` (a self-extractor's blocks and archive follow it).
json oracle(const std::string& path, size_t imageEnd = 0) {
    const std::string out = capture(PYTHON + " '" + ORACLE + "' '" + path + "'" +
                                    (imageEnd ? " " + std::to_string(imageEnd) : std::string()) + " 2>&1");
    try {
        return json::parse(out);
    } catch (const json::exception&) {
        ADD_FAILURE() << "pe_oracle.py on " << path << ": " << out;
        return json::object();
    }
}

// wrestool's reconstruction of the main icon group as an .ico file.
std::vector<Bytes> wrestoolIcon(const std::string& path, const std::string& scratch) {
    const std::string ico = scratch + "/wrestool.ico";
    EXPECT_EQ(shell("wrestool -x -t 14 -n MNICON '" + path + "' >'" + ico + "' 2>/dev/null"), 0);
    return imagesOf(readBytes(ico));
}

const std::vector<std::pair<std::string, std::string>> ALL_VERSION_STRINGS = {
    {"FileVersion", "2.1"},
    {"ProductVersion", "2.1.7.300"},
    {"ProductName", "Zorvan\xC3\xA9 Tools"},
    {"CompanyName", "Example Ltd."},
    {"FileDescription", "Setup of Zorvan\xC3\xA9 Tools"},
    {"LegalCopyright", "\xC2\xA9 2026 Example Ltd."},
    {"OriginalFilename", "setup.exe"},
};

// The version details an author gives most often. On its own (the stub's
// icon kept) all seven strings need more room than the x64 stub leaves; with
// the icon replaced they fit ("all three").
const std::vector<std::pair<std::string, std::string>> SOME_VERSION_STRINGS = {
    {"FileVersion", "2.1"},
    {"ProductVersion", "2.1.7.300"},
    {"ProductName", "Zorvan\xC3\xA9 Tools"},
    {"CompanyName", "Example Ltd."},
};

// A text block like the ones zsfx build appends.
Bytes englishTextBlock() {
    zsfx::Language lang;
    std::string error;
    const std::string english = harness::readFile(std::string(ZSFX_SOURCE_DIR) + "/lang/english.txt");
    EXPECT_TRUE(zsfx::parseLanguage(english, "english.txt", lang, error)) << error;
    return zsfx::makeTextBlock(lang.slots);
}

// The number in "... N bytes over ..." of a refusal, or -1.
long bytesOver(const std::string& message) {
    const size_t at = message.find(" bytes over");
    if (at == std::string::npos) return -1;
    const size_t start = message.rfind(' ', at - 1);
    return strtol(message.c_str() + start + 1, nullptr, 10);
}

class ExeResources : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        stubPath_ = std::string(ZSFX_BIN_DIR) + "/zsfx-stub-" + GetParam() + ".exe";
        stub_ = readBytes(stubPath_);
        if (stub_.empty()) GTEST_SKIP() << stubPath_ << " is not built";
        original_ = oracle(stubPath_);
    }
    // Applies `choices` to the stub and writes the result as `name`.
    std::string apply(const zsfx::ExeChoices& choices, const std::string& name, Bytes& out) {
        std::string error;
        EXPECT_TRUE(zsfx::applyExeChoices(stub_, choices, windowEnd(), out, error)) << error;
        const std::string path = scratch_.path(name);
        EXPECT_TRUE(zsfx::writeFile(path, out));
        return path;
    }
    // The last offset of this stub's search window (x86 62759, x64 70951).
    uint32_t windowEnd() const { return zsfx::stubSearchWindow(stub_).maxStubSize(); }
    std::string stubPath_;
    Bytes stub_;
    json original_;
    harness::Scratch scratch_;
};

// The headers, the checksum, the relocations, the imports and every
// resource left alone come through unchanged; only the asked-for ones differ.
void expectConsistentAndElsewhereUnchanged(const json& before, const json& after,
                                           const std::set<std::string>& changedTypes) {
    EXPECT_TRUE(after["warnings"].empty()) << after["warnings"];
    EXPECT_TRUE(after["problems"].empty()) << after["problems"];
    EXPECT_EQ(after["checksumVerifies"], true) << after["checksumField"] << " vs " << after["checksumComputed"];
    EXPECT_EQ(after["sections"], before["sections"]);
    EXPECT_EQ(after["relocations"], before["relocations"]);
    EXPECT_EQ(after["imports"], before["imports"]);
    for (const auto& [leaf, digest] : before["leaves"].items()) {
        if (changedTypes.count(leaf.substr(0, leaf.find('/')))) continue;
        EXPECT_EQ(after["leaves"].value(leaf, ""), digest) << leaf;
    }
    for (const auto& [leaf, digest] : after["leaves"].items())
        EXPECT_TRUE(before["leaves"].contains(leaf) || changedTypes.count(leaf.substr(0, leaf.find('/')))) << leaf;
}

TEST_P(ExeResources, TheBuiltStubReadsCleanlyBeforeAnyChange) {
    EXPECT_TRUE(original_["warnings"].empty()) << original_["warnings"];
    EXPECT_TRUE(original_["problems"].empty()) << original_["problems"];
    EXPECT_EQ(original_["mainIcon"]["name"], "MNICON");
    EXPECT_EQ(original_["elevation"], "asInvoker");
    EXPECT_EQ(original_["manifestCount"], 1);
}

TEST_P(ExeResources, RewrittenStubReadsBackThroughPefileAndWrestool) {
    struct Case {
        const char* what;
        bool icon;
        const std::vector<std::pair<std::string, std::string>>* version;
        const char* elevation;
    };
    const Case cases[] = {
        {"icon only", true, nullptr, ""},
        {"version details only", false, &SOME_VERSION_STRINGS, ""},
        {"elevation only", false, nullptr, "requireAdministrator"},
        {"all three", true, &ALL_VERSION_STRINGS, "highestAvailable"},
    };
    const std::vector<IconSpec> icon = threeImages();
    zsfx::writeFile(scratch_.path("three.ico"), iconFile(icon));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zsfx::ExeChoices choices;
        std::set<std::string> changed;
        if (c.icon) choices.iconPath = scratch_.path("three.ico"), changed.insert({"3", "14"});
        if (c.version) choices.versionStrings = *c.version, changed.insert("16");
        if (c.elevation[0]) choices.elevation = c.elevation, changed.insert("24");
        Bytes edited;
        const std::string path = apply(choices, "edited.exe", edited);
        ASSERT_FALSE(edited.empty());
        const json after = oracle(path);
        expectConsistentAndElsewhereUnchanged(original_, after, changed);

        // The icon: pefile's and wrestool's images are the file's, in order.
        if (c.icon) {
            std::vector<std::string> expected, read, fromWrestool;
            for (const IconSpec& i : icon) expected.push_back(hex(i.data));
            for (const json& image : after["mainIcon"]["images"]) read.push_back(image.value("data", ""));
            for (const Bytes& image : wrestoolIcon(path, scratch_.dir)) fromWrestool.push_back(hex(image));
            EXPECT_EQ(after["mainIcon"]["name"], "MNICON");
            EXPECT_EQ(read, expected);
            EXPECT_EQ(fromWrestool, expected);
            for (size_t i = 0; i < icon.size() && i < after["mainIcon"]["images"].size(); ++i) {
                EXPECT_EQ(after["mainIcon"]["images"][i]["width"], icon[i].size);
                EXPECT_EQ(after["mainIcon"]["images"][i]["bitCount"], 32);
            }
        } else {
            EXPECT_EQ(after["mainIcon"], original_["mainIcon"]);
        }
        // The version details: every string under 040904B0, the two fixed
        // versions padded to four parts, the translation.
        if (c.version) {
            const json& v = after["version"];
            ASSERT_TRUE(v.is_object());
            for (const auto& [key, text] : *c.version)
                EXPECT_EQ(v["strings"].value("040904B0/" + key, "(missing)"), text) << key;
            EXPECT_EQ(v["strings"].size(), c.version->size());
            EXPECT_EQ(v["fileVersion"], "2.1.0.0");
            EXPECT_EQ(v["productVersion"], "2.1.7.300");
            EXPECT_EQ(v["translations"], json::array({"040904B0"}));
            EXPECT_NE(capture("wrestool -l '" + path + "'").find("--type=16 --name=1 --language=1033"),
                      std::string::npos);
        } else {
            EXPECT_EQ(after["version"], original_["version"]);
        }
        // The manifest: only the level changed.
        std::string manifest = original_["manifest"];
        if (c.elevation[0]) {
            const std::string from = "level=\"asInvoker\"";
            manifest.replace(manifest.find(from), from.size(), std::string("level=\"") + c.elevation + "\"");
            EXPECT_EQ(after["elevation"], c.elevation);
            EXPECT_NE(capture("wrestool -x -R -t 24 '" + path + "'").find(manifest), std::string::npos);
        }
        EXPECT_EQ(after["manifest"], manifest);

        // zsfx's own reader agrees, and the text block behind it is found.
        zsfx::ExeResourceReport report;
        std::string error;
        ASSERT_TRUE(zsfx::readExeResources(edited, windowEnd(), report, error)) << error;
        EXPECT_EQ(report.mainIcon.size(), after["mainIcon"]["images"].size());
        EXPECT_EQ(report.hasVersion, c.version != nullptr);
        EXPECT_EQ(report.elevation, c.elevation[0] ? c.elevation : "asInvoker");
        EXPECT_TRUE(zsfx::checkTextBlockIsFound(edited, englishTextBlock(), error)) << error;
    }
}

// Without --product-version the product's version is the file's, in the
// string table as in the fixed information; without --file-version both
// fixed versions are 0.
TEST_P(ExeResources, VersionsThatAreNotGiven) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> given;
        json strings;
        const char *fileVersion, *productVersion;
    };
    const Case cases[] = {
        {{{"FileVersion", "4.5"}}, {{"040904B0/FileVersion", "4.5"}, {"040904B0/ProductVersion", "4.5"}}, "4.5.0.0",
         "4.5.0.0"},
        {{{"CompanyName", "Example Ltd."}}, {{"040904B0/CompanyName", "Example Ltd."}}, "0.0.0.0", "0.0.0.0"},
        {{{"ProductVersion", "7"}}, {{"040904B0/ProductVersion", "7"}}, "0.0.0.0", "7.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strings.dump());
        zsfx::ExeChoices choices;
        choices.versionStrings = c.given;
        Bytes edited;
        const std::string path = apply(choices, "version.exe", edited);
        ASSERT_FALSE(edited.empty());
        const json v = oracle(path)["version"];
        EXPECT_EQ(v["strings"], c.strings);
        EXPECT_EQ(v["fileVersion"], c.fileVersion);
        EXPECT_EQ(v["productVersion"], c.productVersion);
    }
}

// The builder knows the room to the byte: the largest image that fits
// leaves the stub inside the window, with less than one alignment step of
// the last file-alignment block unused; one byte more is refused, and the
// bytes over are counted (to the 8-byte alignment of resource data).
TEST_P(ExeResources, KnowsTheExactRoomLeftInTheSearchWindow) {
    zsfx::ExeResourceReport before;
    std::string error;
    ASSERT_TRUE(zsfx::readExeResources(stub_, windowEnd(), before, error)) << error;
    std::cout << "[          ] " << GetParam() << " stub: " << stub_.size() << " bytes, resources "
              << before.resourceBytes << " bytes, room for " << before.room << " more\n";
    auto attempt = [&](size_t bytes, Bytes& out, std::string& message) {
        zsfx::writeFile(scratch_.path("one.ico"), iconFile({{48, pngLikeImage(bytes, 9)}}));
        zsfx::ExeChoices choices;
        choices.iconPath = scratch_.path("one.ico");
        return zsfx::applyExeChoices(stub_, choices, windowEnd(), out, message);
    };
    size_t fits = 16, over = 70000;
    Bytes out;
    ASSERT_TRUE(attempt(fits, out, error)) << error;
    ASSERT_FALSE(attempt(over, out, error));
    while (over - fits > 1) {
        const size_t middle = (fits + over) / 2;
        (attempt(middle, out, error) ? fits : over) = middle;
    }
    ASSERT_TRUE(attempt(fits, out, error)) << error;
    EXPECT_LE(out.size(), windowEnd());
    EXPECT_GT(out.size(), windowEnd() - 512);  // the file alignment
    zsfx::ExeResourceReport full;
    ASSERT_TRUE(zsfx::readExeResources(out, windowEnd(), full, error)) << error;
    EXPECT_LT(full.room, 8u);
    EXPECT_TRUE(zsfx::checkTextBlockIsFound(out, englishTextBlock(), error)) << error;
    const std::string path = scratch_.path("full.exe");
    zsfx::writeFile(path, out);
    expectConsistentAndElsewhereUnchanged(original_, oracle(path), {"3", "14"});

    std::string message;
    EXPECT_FALSE(attempt(fits + 1, out, message));
    EXPECT_GE(bytesOver(message), 1) << message;
    EXPECT_LE(bytesOver(message), 8) << message;
    EXPECT_FALSE(attempt(fits + 1001, out, message));
    EXPECT_GE(bytesOver(message), 994) << message;
    EXPECT_LE(bytesOver(message), 1008) << message;
}

// zsfx build: without the options the stub's bytes stand unchanged in
// front; with them (flags or config file, the same file either way) the
// whole file's checksum is right, the archive extracts, and inspect shows
// the resources under the options' names.
TEST_P(ExeResources, BuildAppliesThemAndLeavesTheStubAloneWithout) {
    const std::string in = scratch_.path("in");
    ASSERT_EQ(shell("mkdir -p '" + in + "' && printf 'hello' >'" + in + "/a.txt'"), 0);
    const std::string log = scratch_.path("log");
    auto build = [&](const std::string& arguments) {
        return shell(ZSFX + " build '" + in + "' --arch " + GetParam() + " --quiet " + arguments + " >'" + log +
                     "' 2>&1");
    };
    const std::string plain = scratch_.path("plain.exe");
    ASSERT_EQ(build("-o '" + plain + "'"), 0) << harness::readFile(log);
    const Bytes plainBytes = readBytes(plain);
    ASSERT_GT(plainBytes.size(), stub_.size());
    // The stub as it is, but for its checksum: the finished file's own.
    zsfx::pe::Image plainImage;
    std::string plainError;
    ASSERT_TRUE(zsfx::pe::parseImage(stub_, plainImage, plainError)) << plainError;
    const uint32_t checksumAt = zsfx::pe::checksumOffset(plainImage);
    Bytes front(plainBytes.begin(), plainBytes.begin() + long(stub_.size()));
    const uint32_t stored = uint32_t(front[checksumAt]) | uint32_t(front[checksumAt + 1]) << 8 |
                            uint32_t(front[checksumAt + 2]) << 16 | uint32_t(front[checksumAt + 3]) << 24;
    EXPECT_EQ(stored, zsfx::pe::imageChecksum(plainBytes, checksumAt));
    std::copy(stub_.begin() + checksumAt, stub_.begin() + checksumAt + 4, front.begin() + checksumAt);
    EXPECT_TRUE(front == stub_);

    zsfx::writeFile(scratch_.path("three.ico"), iconFile(threeImages()));
    const std::string flags =
        "--icon '" + scratch_.path("three.ico") +
        "' --file-version 2.1 --product-version 2.1.7.300 --product-name 'Zorvan\xC3\xA9 Tools'"
        " --company 'Example Ltd.' --description 'Setup of Zorvan\xC3\xA9 Tools'"
        " --copyright '\xC2\xA9 2026 Example Ltd.' --original-filename setup.exe --elevation highestAvailable";
    const std::string flagged = scratch_.path("flags.exe");
    ASSERT_EQ(build("-o '" + flagged + "' " + flags), 0) << harness::readFile(log);
    zipw::writeFile(scratch_.path("setup.toml"),
                    "icon = \"three.ico\"\n"
                    "file-version = \"2.1\"\n"
                    "product-version = \"2.1.7.300\"\n"
                    "product-name = \"Zorvan\xC3\xA9 Tools\"\n"
                    "company = \"Example Ltd.\"\n"
                    "description = \"Setup of Zorvan\xC3\xA9 Tools\"\n"
                    "copyright = \"\xC2\xA9 2026 Example Ltd.\"\n"
                    "original-filename = \"setup.exe\"\n"
                    "elevation = \"highestAvailable\"\n");
    const std::string configured = scratch_.path("config.exe");
    ASSERT_EQ(build("-o '" + configured + "' --config '" + scratch_.path("setup.toml") + "'"), 0)
        << harness::readFile(log);
    EXPECT_TRUE(readBytes(flagged) == readBytes(configured));

    ASSERT_EQ(shell(ZSFX + " inspect --json '" + flagged + "' >'" + log + "'"), 0);
    const json j = json::parse(harness::readFile(log));
    const json& r = j["stub"]["resources"];
    EXPECT_EQ(r["file-version"], "2.1");
    EXPECT_EQ(r["product-version"], "2.1.7.300");
    EXPECT_EQ(r["product-name"], "Zorvan\xC3\xA9 Tools");
    EXPECT_EQ(r["company"], "Example Ltd.");
    EXPECT_EQ(r["description"], "Setup of Zorvan\xC3\xA9 Tools");
    EXPECT_EQ(r["copyright"], "\xC2\xA9 2026 Example Ltd.");
    EXPECT_EQ(r["original-filename"], "setup.exe");
    EXPECT_EQ(r["elevation"], "highestAvailable");
    EXPECT_EQ(r["fixedVersions"]["file"], "2.1.0.0");
    EXPECT_EQ(r["icon"].size(), 3u);
    EXPECT_TRUE(j["warnings"].empty()) << j["warnings"];
    const size_t stubSize = j["stub"]["size"];

    // pefile over the whole file: the checksum counts the blocks and the
    // archive behind the image too.
    const json after = oracle(flagged, stubSize);
    EXPECT_TRUE(after["problems"].empty()) << after["problems"];
    EXPECT_EQ(after["checksumVerifies"], true);
    EXPECT_EQ(after["elevation"], "highestAvailable");
    EXPECT_EQ(after["version"]["strings"]["040904B0/CompanyName"], "Example Ltd.");

    const std::string out = scratch_.path("out");
    ASSERT_EQ(shell(ZSFX + " extract '" + flagged + "' -d '" + out + "' >'" + log + "' 2>&1"), 0)
        << harness::readFile(log);
    EXPECT_EQ(harness::readFile(out + "/a.txt"), "hello");

    // The plain build shows the stub's own resources.
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + plain + "' >'" + log + "'"), 0);
    const json p = json::parse(harness::readFile(log))["stub"]["resources"];
    EXPECT_EQ(p["elevation"], "asInvoker");
    EXPECT_EQ(p.count("file-version"), 0u);
    EXPECT_EQ(p["icon"].size(), original_["mainIcon"]["images"].size());
}

// Each refusal: its status, a message naming what to fix, and no output.
TEST_P(ExeResources, RefusesWhatCannotGoIn) {
    struct Case {
        const char* what;
        std::string arguments;  // $S: the scratch folder
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"an icon too large for the window", "--icon $S/huge.ico", 1, " bytes over the "},
        {"a version text too long", "--company " + std::string(256, 'c'), 1, "is 256 characters long; at most 255"},
        {"a truncated icon file", "--icon $S/short.ico", 1, "short.ico is cut short (no icon header)"},
        {"icon entries past the end", "--icon $S/entries.ico", 1, "its 3 image entries run past its end"},
        {"a cursor as the icon", "--icon $S/cursor.ico", 1, "is a cursor, not an icon"},
        {"a PNG file as the icon", "--icon $S/picture.png", 1, "is not an .ico file"},
        {"an icon without images", "--icon $S/empty.ico", 1, "holds no image"},
        {"an image beyond the file", "--icon $S/beyond.ico", 1, "image 2 lies beyond the file's end"},
        {"an image of no known kind", "--icon $S/garbage.ico", 1, "image 1 is neither a bitmap nor a PNG"},
        {"a missing icon", "--icon $S/nothere.ico", 1, "cannot read the icon"},
        {"five version parts", "--file-version 1.2.3.4.5", 2, "file-version takes a version a.b.c.d"},
        {"a letter in a version", "--product-version 1.x", 2, "product-version takes a version a.b.c.d"},
        {"a version part over 65535", "--file-version 1.65536", 2, "not '1.65536'"},
        {"an empty version part", "--file-version 1..2", 2, "file-version takes a version"},
        {"an unknown elevation", "--elevation admin", 2, "elevation takes asInvoker, highestAvailable or"},
        {"a bad version in the config file", "--config $S/bad.toml", 1, "bad.toml:1: file-version:"},
        {"elevation on a stub without manifest", "--stub $S/nomanifest.exe --elevation highestAvailable", 1,
         "the stub has no manifest"},
        {"a signed stub", "--stub $S/signed.exe --icon $S/good.ico", 1, "the stub is signed"},
        {"a stub that is no Windows program", "--stub $S/zeros.exe --company Example", 1,
         "the stub: not a Windows program"},
    };
    const std::string s = scratch_.dir;
    // Too large even at its smallest: a 16 px image that cannot be made
    // smaller (a 256 px bitmap alone would now give its 16 and 32 px).
    zsfx::writeFile(s + "/huge.ico", iconFile({{16, pngLikeImage(40000, 4)}}));
    zsfx::writeFile(s + "/good.ico", iconFile({{16, bitmapImage(16, 5)}}));
    zsfx::writeFile(s + "/short.ico", Bytes{0, 0, 1, 0});
    Bytes entries = iconFile({{16, bitmapImage(16, 6)}});
    entries[4] = 3;
    entries.resize(6 + 16 * 2);
    zsfx::writeFile(s + "/entries.ico", entries);
    zsfx::writeFile(s + "/cursor.ico", iconFile({{16, bitmapImage(16, 7)}}, 2));
    zsfx::writeFile(s + "/picture.png", pngLikeImage(300, 8));
    zsfx::writeFile(s + "/empty.ico", iconFile({}));
    Bytes beyond = iconFile({{16, bitmapImage(16, 9)}, {32, bitmapImage(32, 10)}});
    beyond.resize(beyond.size() - 1);
    zsfx::writeFile(s + "/beyond.ico", beyond);
    zsfx::writeFile(s + "/garbage.ico", iconFile({{16, Bytes(300, 0x55)}}));
    zipw::writeFile(s + "/bad.toml", "file-version = \"a.b\"\n");
    zsfx::writeFile(s + "/zeros.exe", Bytes(40000, 0));
    // A stub without its manifest, made by the rewriter's own parts.
    zsfx::pe::Image image;
    std::vector<zsfx::pe::Resource> resources;
    std::string error;
    ASSERT_TRUE(zsfx::pe::parseImage(stub_, image, error) && zsfx::pe::readResources(image, resources, error))
        << error;
    std::vector<zsfx::pe::Resource> kept;
    for (const zsfx::pe::Resource& r : resources)
        if (r.type.named || r.type.number != zsfx::pe::RESOURCE_MANIFEST) kept.push_back(r);
    Bytes noManifest;
    ASSERT_TRUE(zsfx::pe::replaceResources(
        image, zsfx::pe::layoutResources(kept, image.sections[size_t(image.resourceSection)].virtualAddress),
        noManifest, error))
        << error;
    zsfx::writeFile(s + "/nomanifest.exe", noManifest);
    ASSERT_EQ(shell("cd '" + s + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test "
                    "-keyout key.pem -out cert.pem >/dev/null 2>&1 && osslsigncode sign -certs cert.pem -key key.pem "
                    "-in '" + stubPath_ + "' -out signed.exe >/dev/null 2>&1"),
              0);
    ASSERT_EQ(shell("mkdir -p '" + s + "/in' && printf x >'" + s + "/in/x.txt'"), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = s + "/setup.exe", log = s + "/log";
        zsfx::writeFile(out, Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
        std::string args = c.arguments;
        for (size_t p; (p = args.find("$S")) != std::string::npos;) args.replace(p, 2, s);
        EXPECT_EQ(shell(ZSFX + " build '" + s + "/in' -o '" + out + "' --arch " + GetParam() + " " + args + " >'" +
                        log + "' 2>&1"),
                  c.status);
        const std::string message = harness::readFile(log);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(harness::readFile(out), "earlier");
        EXPECT_EQ(shell("ls -a '" + s + "' | grep -q '^\\.setup'"), 1) << "a temporary file was left";
    }
}

// An author's icon as an icon editor saves it (32-bit 16, 32, 48 and 256 px,
// the largest as PNG) or with its 256 px image alone, drawn here by
// ImageMagick: the sizes that fit are kept smallest first, each in its
// smallest exact form, 16 and 32 px at least (made from the 256 px image
// when the icon has no others), and zsfx build says what it left out.
// Read back by pefile and wrestool.
TEST_P(ExeResources, AnAuthorsIconKeepsTheSizesThatFit) {
    const std::string picture = "-size 256x256 radial-gradient:'#ff8020'-none -fill '#2050c0' "
                                "-draw 'rectangle 40,100 215,200'";
    const std::string full = scratch_.path("full.ico"), only256 = scratch_.path("only256.ico");
    ASSERT_EQ(shell("convert " + picture + " -define icon:auto-resize=256,48,32,16 '" + full + "'"), 0);
    ASSERT_EQ(shell("convert " + picture + " -define icon:auto-resize=256 '" + only256 + "'"), 0);
    std::vector<zsfx::IconImage> fullImages;
    std::string error;
    ASSERT_TRUE(zsfx::parseIconFile(readBytes(full), fullImages, error)) << error;
    ASSERT_EQ(fullImages.size(), 4u);
    struct Case {
        const char* what;
        std::string ico;
        std::set<int> mustKeep;  // pixels
    };
    const Case cases[] = {
        {"32-bit 16, 32, 48 and 256 px", full, {16, 32}},
        {"256 px only", only256, {16, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zsfx::ExeChoices choices;
        choices.iconPath = c.ico;
        Bytes edited;
        std::string note;
        ASSERT_TRUE(zsfx::applyExeChoices(stub_, choices, windowEnd(), edited, error, &note)) << error;
        const std::string path = scratch_.path("icon.exe");
        ASSERT_TRUE(zsfx::writeFile(path, edited));
        const json after = oracle(path);
        expectConsistentAndElsewhereUnchanged(original_, after, {"3", "14"});
        // With 16 and 32 px images beside it, the 256 px image (7.5 KB as
        // PNG) fits neither stub.
        EXPECT_NE(note.find("left out"), std::string::npos) << note;
        EXPECT_NE(note.find("256x256"), std::string::npos) << note;
        if (c.ico == only256) EXPECT_NE(note.find("made from the 256x256 image"), std::string::npos) << note;
        std::set<int> kept;
        std::vector<std::string> fromPefile, fromWrestool;
        for (const json& image : after["mainIcon"]["images"]) {
            const int width = image["width"] == 0 ? 256 : int(image["width"]);
            kept.insert(width);
            fromPefile.push_back(image.value("data", ""));
            EXPECT_NE(note.find(std::to_string(width) + "x" + std::to_string(width) + " ("), std::string::npos)
                << note;
        }
        for (const Bytes& image : wrestoolIcon(path, scratch_.dir)) fromWrestool.push_back(hex(image));
        EXPECT_EQ(fromWrestool, fromPefile);
        for (int size : c.mustKeep) EXPECT_TRUE(kept.count(size)) << size << " px missing; " << note;
        EXPECT_FALSE(kept.count(256)) << note;
        // Every kept image shows the picture at its size: it decodes, and its
        // pixels are close to the 256 px image scaled down.
        zsfx::Rgba large;
        ASSERT_TRUE(zsfx::decodeIconImage(fullImages[0], large));
        zsfx::ExeResourceReport report;
        ASSERT_TRUE(zsfx::readExeResources(edited, windowEnd(), report, error)) << error;
        for (const zsfx::IconImage& image : report.mainIcon) {
            zsfx::Rgba pixels;
            ASSERT_TRUE(zsfx::decodeIconImage(image, pixels)) << zsfx::iconPixels(image);
            const int size = zsfx::iconPixels(image);
            EXPECT_EQ(pixels.width, size);
            const zsfx::Rgba expected = zsfx::scaleAreaAverage(large, size);
            // (ImageMagick's own smaller images are filtered otherwise: the
            // mean difference, not each pixel's.)
            long difference = 0, compared = 0;
            for (size_t i = 0; i < pixels.pixels.size(); i += 4)
                if (expected.pixels[i + 3] > 128 && pixels.pixels[i + 3] > 128)
                    for (int k = 0; k < 3; ++k, ++compared)
                        difference += labs(long(pixels.pixels[i + k]) - long(expected.pixels[i + k]));
            ASSERT_GT(compared, 0) << size << " px";
            EXPECT_LE(difference / compared, 24) << size << " px";
        }
    }

    // zsfx build says the same on stderr, and inspect lists the sizes kept.
    const std::string in = scratch_.path("in");
    ASSERT_EQ(shell("mkdir -p '" + in + "' && printf 'hello' >'" + in + "/a.txt'"), 0);
    const std::string log = scratch_.path("log"), built = scratch_.path("built.exe");
    ASSERT_EQ(shell(ZSFX + " build '" + in + "' --arch " + GetParam() + " --icon '" + full + "' -o '" + built +
                    "' 2>'" + log + "' >/dev/null"),
              0)
        << harness::readFile(log);
    const std::string said = harness::readFile(log);
    EXPECT_NE(said.find("icon: kept 16x16"), std::string::npos) << said;
    EXPECT_NE(said.find("left out"), std::string::npos) << said;
    ASSERT_EQ(shell(ZSFX + " inspect --json '" + built + "' >'" + log + "'"), 0);
    const json shown = json::parse(harness::readFile(log))["stub"]["resources"]["icon"];
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0]["image"].get<std::string>().rfind("16x16 ", 0), 0u) << shown;
    EXPECT_EQ(shown[1]["image"].get<std::string>().rfind("32x32 ", 0), 0u) << shown;
}

// A palette icon (the stub's own, drawn by ImageMagick in 16 colours) is
// kept byte for byte, alone or beside a 256 px image that does not fit;
// an .ico cut short is refused.
TEST_P(ExeResources, PaletteIconsStayAsTheyAreAndDamagedOnesAreRefused) {
    const Bytes own = readBytes(std::string(ZSFX_SOURCE_DIR) + "/src/resources/mnicon.ico");
    std::vector<zsfx::IconImage> palette;
    std::string error;
    ASSERT_TRUE(zsfx::parseIconFile(own, palette, error)) << error;
    ASSERT_FALSE(palette.empty());
    std::vector<IconSpec> withLarge;
    for (const zsfx::IconImage& image : palette) {
        EXPECT_LE(image.bitCount, 8);
        withLarge.push_back({zsfx::iconPixels(image), image.data});
    }
    withLarge.push_back({256, pngLikeImage(20000, 5)});
    zsfx::writeFile(scratch_.path("own.ico"), own);
    zsfx::writeFile(scratch_.path("large.ico"), iconFile(withLarge));
    for (const char* name : {"own.ico", "large.ico"}) {
        SCOPED_TRACE(name);
        zsfx::ExeChoices choices;
        choices.iconPath = scratch_.path(name);
        Bytes edited;
        std::string note;
        ASSERT_TRUE(zsfx::applyExeChoices(stub_, choices, windowEnd(), edited, error, &note)) << error;
        zsfx::ExeResourceReport report;
        ASSERT_TRUE(zsfx::readExeResources(edited, windowEnd(), report, error)) << error;
        std::multiset<std::string> expected, read;
        for (const zsfx::IconImage& image : palette) expected.insert(hex(image.data));
        for (const zsfx::IconImage& image : report.mainIcon) read.insert(hex(image.data));
        EXPECT_EQ(read, expected);
        EXPECT_EQ(note.empty(), std::string(name) == "own.ico") << note;
    }

    Bytes cut = own;
    cut.resize(own.size() - 100);
    zsfx::writeFile(scratch_.path("cut.ico"), cut);
    zsfx::ExeChoices choices;
    choices.iconPath = scratch_.path("cut.ico");
    Bytes edited;
    EXPECT_FALSE(zsfx::applyExeChoices(stub_, choices, windowEnd(), edited, error));
    EXPECT_NE(error.find("lies beyond the file's end"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(BuiltStubs, ExeResources, testing::Values("x86", "x64"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The area average of a scaled image, and the exact palette form: a
// picture with few colours and hard edges comes back pixel for pixel, one
// with soft alpha or too many colours has none.
TEST(ExeResourceParts, IconPixelsScaleAndPalette) {
    zsfx::Rgba quad;
    quad.width = quad.height = 2;
    quad.pixels = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0};
    const zsfx::Rgba one = zsfx::scaleAreaAverage(quad, 1);
    // Three opaque pixels of full red, blue and green, one transparent one
    // that lends no colour: each channel a third, alpha three quarters.
    EXPECT_EQ(one.pixels, (std::vector<uint8_t>{85, 85, 85, 191}));

    zsfx::Rgba hard;
    hard.width = hard.height = 32;
    for (int i = 0; i < 32 * 32; ++i) {
        const bool inside = i % 32 > 4 && i / 32 > 4;
        for (uint8_t v : {uint8_t(inside ? 200 : 0), uint8_t(i % 3 * 60), uint8_t(inside ? 20 : 0),
                          uint8_t(inside ? 255 : 0)})
            hard.pixels.push_back(inside ? v : 0);
    }
    zsfx::IconImage palette;
    ASSERT_TRUE(zsfx::encodePaletteImage(hard, palette));
    EXPECT_EQ(palette.bitCount, 4);
    zsfx::Rgba back;
    ASSERT_TRUE(zsfx::decodeIconImage(palette, back));
    EXPECT_EQ(back.pixels, hard.pixels);
    zsfx::IconImage png;
    ASSERT_TRUE(zsfx::encodePngImage(hard, png));
    ASSERT_TRUE(zsfx::decodeIconImage(png, back));
    EXPECT_EQ(back.pixels, hard.pixels);

    zsfx::Rgba soft = hard;
    soft.pixels[3] = 100;
    EXPECT_FALSE(zsfx::encodePaletteImage(soft, palette));
    zsfx::Rgba many = hard;
    for (int i = 0; i < 32 * 32; ++i) many.pixels[size_t(i) * 4] = uint8_t(i), many.pixels[size_t(i) * 4 + 1] = uint8_t(i >> 8),
                                      many.pixels[size_t(i) * 4 + 3] = 255;
    EXPECT_FALSE(zsfx::encodePaletteImage(many, palette));
}

TEST(ExeResourceParts, VersionNumbers) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"1", true, 0x0001000000000000},        {"2.1", true, 0x0002000100000000},
        {"1.2.3", true, 0x0001000200030000},    {"65535.0.7.300", true, 0xFFFF00000007012C},
        {"01.002", true, 0x0001000200000000},   {"", false, 0},
        {"1.", false, 0},                       {".1", false, 0},
        {"1..2", false, 0},                     {"1.2.3.4.5", false, 0},
        {"65536", false, 0},                    {"1.-2", false, 0},
        {"1.2b", false, 0},                     {" 1.2", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(zsfx::parseVersionNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The checksum of a file given in pieces of any length, odd ones too, is
// the one of the whole file; the checksum field itself counts as zero.
TEST(ExeResourceParts, ChecksumInPiecesEqualsTheWhole) {
    Bytes file(70001);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 31 + (i >> 9));
    const uint32_t whole = zsfx::pe::imageChecksum(file, 0x98);
    for (size_t piece : {1u, 3u, 4096u, 65535u}) {
        zsfx::pe::Checksum c;
        c.skipAt = 0x98;
        for (size_t at = 0; at < file.size(); at += piece)
            c.add(file.data() + at, std::min(piece, file.size() - at));
        EXPECT_EQ(c.finish(), whole) << piece;
    }
    Bytes changed = file;
    changed[0x99] ^= 0xFF;  // inside the field: no effect
    EXPECT_EQ(zsfx::pe::imageChecksum(changed, 0x98), whole);
    changed[0x9C] ^= 0xFF;  // behind it: counted
    EXPECT_NE(zsfx::pe::imageChecksum(changed, 0x98), whole);
}

}  // namespace
