// Loading the text block from a whole file: window edges, damage, the
// "~test.exe" exception, and the messages each failure shows.
#include <gtest/gtest.h>

#include "platform/host.h"
#include "support/sfx_fixture.h"
#include "startup/textblock.h"

namespace {

// Messages are compared as whole strings, so any change to their wording breaks these tests.
constexpr char BAD_SIZE[] = "Incorrect file size, please try to download this file again.";
constexpr char DAMAGED[] = "This SFX is damaged, please try to download this file again.";

struct LoadOutcome {
    int result;
    std::string message;  // empty when no box was shown
};

// Writes the file under the given name, loads the block and keeps the result with the last box
// text. When a box appeared it must be the only one, with caption "Error...", a stop icon and no
// owner. Slots are freed so the next case starts empty.
LoadOutcome load(const fixture::SfxParts& parts, const std::string& name = "setup.exe") {
    fixture::writeSfx(parts, name);
    int result = text::loadTextBlock();
    const auto& boxes = platform::host::shownBoxes();
    LoadOutcome out{result, boxes.empty() ? "" : boxes.back().text};
    if (!boxes.empty()) {
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.back().caption, "Error...");
        EXPECT_EQ(boxes.back().type, platform::MB_ICON_STOP);
        EXPECT_EQ(boxes.back().owner, nullptr);
    }
    text::freeTextSlots();
    return out;
}

struct WindowCase {
    size_t stubSize;
    int result;
    const char* message;
};

TEST(LoadTextBlock, SearchWindowEdges) {
    // A stub of 30000 to 62759 bytes puts the block inside the search window. 62760 puts it one
    // byte past the window's end.
    const WindowCase cases[] = {
        {30000, 1, ""},        // first byte of the window
        {45000, 1, ""},
        {62759, 1, ""},        // last byte of the window
        {62760, 0, BAD_SIZE},  // just past it
        {70000, 0, BAD_SIZE},
    };
    for (const WindowCase& c : cases) {
        fixture::SfxParts parts;
        parts.stubSize = c.stubSize;
        LoadOutcome out = load(parts);
        EXPECT_EQ(out.result, c.result) << "stub of " << c.stubSize;
        EXPECT_EQ(out.message, c.message) << "stub of " << c.stubSize;
    }
}

TEST(LoadTextBlock, SettingsOffsetFollowsTheBlockWhateverItsBodyHolds) {
    fixture::SfxParts parts;
    // A NUL and extra bytes follow the 66th string. The settings offset must still match the
    // fixture's, so it comes from the stored size and not from where the 66th string ends.
    parts.slots.back() += std::string("\0extra bytes", 12);  // bytes after the 66th string
    fixture::Written w = fixture::writeSfx(parts);
    ASSERT_EQ(text::loadTextBlock(), 1);
    EXPECT_EQ(text::settingsOffset, w.settingsOffset);
    EXPECT_STREQ(text::get(text::txtReserved01), "slot1");
    EXPECT_STREQ(text::get(text::txtHelpText), "slot66");
    text::freeTextSlots();
}

// Block offset 20 lies in the body. The size is unchanged, so only the checksum can catch the
// change, which gives DAMAGED and not BAD_SIZE.
void flipBodyByte(zsfx::Bytes& file) { file[30000 + 20] ^= 0x01; }
void cutAfterHeader(zsfx::Bytes& file) { file.resize(30000 + 40); }
void tinySize(zsfx::Bytes& file) { file[30005] = 5, file[30006] = file[30007] = file[30008] = 0; }
// Stores 0x7FFFFFFF, the largest positive 32-bit size, which is far past the end of any test file.
void hugeSize(zsfx::Bytes& file) { file[30005] = file[30006] = file[30007] = 0xFF, file[30008] = 0x7F; }
void shortBody(zsfx::Bytes& file) {
    // Shrink the stored size by one so the 66th terminator falls outside.
    file[30005] -= 1;
}
void nothingAppended(zsfx::Bytes& file) { file.resize(30000); }

struct DamageCase {
    const char* what;
    void (*edit)(zsfx::Bytes&);
    const char* message;
};

TEST(LoadTextBlock, DamagedFilesShowTheirMessage) {
    const DamageCase cases[] = {
        {"a body byte changed", flipBodyByte, DAMAGED},
        {"file cut inside the block", cutAfterHeader, BAD_SIZE},
        {"size smaller than the header", tinySize, BAD_SIZE},
        {"size past the end of the file", hugeSize, BAD_SIZE},
        {"body one byte short of the 66th string", shortBody, BAD_SIZE},
        {"nothing behind the stub", nothingAppended, BAD_SIZE},
    };
    for (const DamageCase& c : cases) {
        fixture::SfxParts parts;
        parts.edit = c.edit;
        if (c.edit == shortBody) {
            // Keep the checksum right for the shortened body, so only the parse fails.
            static uint32_t sum;
            std::string body;
            for (const std::string& s : parts.slots) body += s + '\0';
            sum = text::textBlockChecksum(reinterpret_cast<const unsigned char*>(body.data()),
                                          static_cast<int>(body.size() - 1));
            parts.checksumOverride = &sum;
        }
        LoadOutcome out = load(parts);
        EXPECT_EQ(out.result, 0) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
    }
}

TEST(LoadTextBlock, MissingFileIsDamaged) {
    // With no file at the module path, the load reports DAMAGED, not BAD_SIZE.
    platform::host::setModulePath("/nonexistent/setup.exe");
    platform::host::clearShownBoxes();
    EXPECT_EQ(text::loadTextBlock(), 0);
    ASSERT_EQ(platform::host::shownBoxes().size(), 1u);
    EXPECT_EQ(platform::host::shownBoxes()[0].text, DAMAGED);
}

struct TestCopyCase {
    const char* name;
    uint32_t storedChecksum;
    bool bodyChanged;
    int result;
};

TEST(LoadTextBlock, TestCopyExceptionNeedsTheNameAndAZeroChecksum) {
    // A zero stored checksum is accepted only under the name "~test.exe", in any letter case, even
    // with the body edited. The "x~test.exe" case shows that the whole name must match and not
    // just its end.
    const TestCopyCase cases[] = {
        {"~test.exe", 0, true, 1},
        {"~TEST.EXE", 0, true, 1},
        {"~Test.Exe", 0, false, 1},
        {"setup.exe", 0, true, 0},
        {"~test.exe", 0x12345678, true, 0},  // a wrong non-zero checksum never passes
        {"x~test.exe", 0, true, 0},
    };
    for (const TestCopyCase& c : cases) {
        fixture::SfxParts parts;
        // Points into the cases array, which outlives each load in the loop.
        parts.checksumOverride = &c.storedChecksum;
        if (c.bodyChanged) parts.slots[3] = "edited by hand";
        LoadOutcome out = load(parts, c.name);
        EXPECT_EQ(out.result, c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(out.message, DAMAGED) << c.name;
        }
    }
}

TEST(LoadTextBlock, UnsignedLaneChecksumIsRejected) {
    // Lanes that end at 0x80 or more: a checksum added without sign fails.
    fixture::SfxParts parts;
    parts.slots[0] = "\x81\x82\x83\x84";
    std::string body;
    for (const std::string& s : parts.slots) body += s + '\0';
    unsigned char lanes[4] = {};
    // XORs every byte into one of four lanes by its position modulo 4.
    for (size_t i = 0; i < body.size(); ++i) lanes[i & 3] ^= static_cast<unsigned char>(body[i]);
    static uint32_t unsignedSum;
    // Packs the lanes unsigned, first lane highest. With bytes of 0x80 or more this differs from
    // textBlockChecksum, as the next line asserts, so a stored sum made this way must be refused.
    unsignedSum = uint32_t(lanes[0]) << 24 | uint32_t(lanes[1]) << 16 | uint32_t(lanes[2]) << 8 | lanes[3];
    ASSERT_NE(unsignedSum, text::textBlockChecksum(reinterpret_cast<const unsigned char*>(body.data()),
                                                  static_cast<int>(body.size())));
    parts.checksumOverride = &unsignedSum;
    EXPECT_EQ(load(parts).message, DAMAGED);
}

}  // namespace
