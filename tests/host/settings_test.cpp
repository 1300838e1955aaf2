// The settings block: option bytes, fields, bounds and the archive check.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "startup/options.h"
#include "platform/host.h"
#include "support/sfx_fixture.h"
#include "startup/textblock.h"

namespace {

using startup::SfxOptions;

// Each case feeds the two option bytes to applyOptionBytes and gives the expected flags as a
// string of '0' and '1' in the order that flagString builds.
struct FlagsCase {
    uint8_t a, b;
    // Expected flags in this order: runCheck select overwriteChoice delete auto done
    // pane hideArchiver comment aboutExtra progress background utf8Texts; then
    // overwriteMode.
    const char* flags;
    uint8_t overwriteMode;
};

// Packs the 13 flags into one string in a fixed order, so a failing case prints every flag at once
// instead of the first one that differs.
std::string flagString(const SfxOptions& o) {
    const uint8_t values[] = {o.showRunCheckBox, o.selectMembers, o.showOverwriteChoice,
                              o.deleteAfterRun, o.autoExtract, o.showDoneMessage,
                              o.paneInsteadOfList, o.hideArchiverButton, o.showZipComment,
                              o.showAboutExtra, o.showProgress, o.showBackground, o.utf8Texts};
    std::string s;
    // Any nonzero value counts as '1', so the test checks only whether a flag is set, not the
    // value it holds.
    for (uint8_t v : values) s += v ? '1' : '0';
    return s;
}

TEST(OptionBytes, EachBitSetsItsFlag) {
    // Some bits set a flag, others clear one that is on by default. With both bytes zero,
    // showDoneMessage, showAboutExtra and showProgress read 1. A=0x80 clears the done message, and
    // B=0x08 and B=0x10 clear aboutExtra and progress. So the last case, A=0x80 with B=0x18, gives
    // all zeros. In A, 0x08 and 0x10 select the overwrite mode instead of a flag.
    const FlagsCase cases[] = {
        {0x00, 0x00, "0000010001100", startup::OVERWRITE_ASK},
        {0x01, 0x00, "1000010001100", startup::OVERWRITE_ASK},
        {0x02, 0x00, "0100010001100", startup::OVERWRITE_ASK},
        {0x04, 0x00, "0010010001100", startup::OVERWRITE_ASK},
        {0x08, 0x00, "0000010001100", startup::OVERWRITE_ALL},
        {0x10, 0x00, "0000010001100", startup::OVERWRITE_SKIP},
        {0x18, 0x00, "0000010001100", startup::OVERWRITE_ALL},  // both: replace wins
        {0x20, 0x00, "0001010001100", startup::OVERWRITE_ASK},
        {0x40, 0x00, "0000110001100", startup::OVERWRITE_ASK},
        {0x80, 0x00, "0000000001100", startup::OVERWRITE_ASK},
        {0x00, 0x01, "0000011001100", startup::OVERWRITE_ASK},
        {0x00, 0x02, "0000010101100", startup::OVERWRITE_ASK},
        {0x00, 0x04, "0000010011100", startup::OVERWRITE_ASK},
        {0x00, 0x08, "0000010000100", startup::OVERWRITE_ASK},
        {0x00, 0x10, "0000010001000", startup::OVERWRITE_ASK},
        {0x00, 0x20, "0000010001110", startup::OVERWRITE_ASK},
        {0x00, 0x40, "0000010001101", startup::OVERWRITE_ASK},  // the texts are UTF-8
        {0x00, 0x80, "0000010001100", startup::OVERWRITE_ASK},  // bit 7 unused
        {0x80, 0x18, "0000000000000", startup::OVERWRITE_ASK},
    };
    for (const FlagsCase& c : cases) {
        // A new zeroed struct for each case, so every '1' comes from this call and none from an
        // earlier case.
        SfxOptions o{};
        startup::applyOptionBytes(o, c.a, c.b);
        // The bytes are printed in hex, so a failure names the case that broke.
        EXPECT_EQ(flagString(o), c.flags) << std::hex << "A=" << int(c.a) << " B=" << int(c.b);
        EXPECT_EQ(o.overwriteMode, c.overwriteMode) << std::hex << "A=" << int(c.a);
    }
}

// Fresh options as the run flow makes them before the settings are read.
class SettingsBlock : public ::testing::Test {
protected:
    // calloc zeroes every flag. Each of the four text fields gets a one-byte zeroed buffer, so it
    // is an empty string rather than null before the block is read. TearDown releases them with
    // free.
    void SetUp() override {
        startup::options = static_cast<SfxOptions*>(calloc(1, sizeof(SfxOptions)));
        for (char** t : {&startup::options->startMessage, &startup::options->aboutText,
                         &startup::options->paneText, &startup::options->runCommand})
            *t = static_cast<char*>(calloc(1, 1));
        startup::archivePath = static_cast<char*>(calloc(1, startup::ARCHIVE_PATH_SIZE));
    }
    // Frees whatever the text fields point to when the test ends. It then nulls the global so no
    // later test can reach the freed struct, and releases the slots of the last text block load.
    void TearDown() override {
        SfxOptions* o = startup::options;
        free(o->startMessage), free(o->aboutText), free(o->paneText), free(o->runCommand);
        free(o);
        free(startup::archivePath);
        startup::options = nullptr;
        text::freeTextSlots();
    }
    // Writes the file, loads its text block and reads the settings.
    int read(const fixture::SfxParts& parts) {
        text::freeTextSlots();  // a test may read more than one file
        // Holds the written file's path and offsets for checks made after the read.
        written = fixture::writeSfx(parts);
        // The settings reader runs after the text block has loaded. A failed load is reported
        // here, and the read still runs so its own result is checked too.
        EXPECT_EQ(text::loadTextBlock(), 1);
        return startup::readSettingsBlock();
    }
    // Text of the most recent box, or "" when none was shown, so a test can compare against a
    // message without first checking that a box exists.
    std::string lastMessage() const {
        const auto& boxes = platform::host::shownBoxes();
        return boxes.empty() ? "" : boxes.back().text;
    }
    std::string lastCaption() const {
        const auto& boxes = platform::host::shownBoxes();
        return boxes.empty() ? "" : boxes.back().caption;
    }
    const SfxOptions& o() const { return *startup::options; }
    fixture::Written written;
};

TEST_F(SettingsBlock, ReadsEveryField) {
    fixture::SfxParts p;
    // 0x01 asks for the run check box and 0x04 for the overwrite choice, as in the bit table
    // above. The check box stays on only because a run command is also given.
    p.settings.optionA = 0x01 | 0x04;
    p.settings.title = "My archive";
    p.settings.destination = "C:\\Target";
    p.settings.runCommand = "setup.exe|/quiet";
    p.settings.startMessage = "Install now?";
    p.settings.startMessageType = 0x24;
    p.settings.aboutText = "About me";
    p.settings.paneText = "Pane";
    ASSERT_EQ(read(p), 1);
    EXPECT_STREQ(o().title, "My archive");
    EXPECT_STREQ(o().destination, "C:\\Target");
    EXPECT_STREQ(o().runCommand, "setup.exe|/quiet");
    EXPECT_STREQ(o().startMessage, "Install now?");
    EXPECT_EQ(o().startMessageType, 0x24);
    EXPECT_STREQ(o().aboutText, "About me");
    EXPECT_STREQ(o().paneText, "Pane");
    EXPECT_TRUE(o().hasRunCommand && o().showRunCheckBox && o().hasStartMessage &&
                o().hasAboutText && o().hasPaneText && o().showOverwriteChoice);
    // The archive's path and offset must match what the fixture wrote.
    EXPECT_STREQ(startup::archivePath, written.path.c_str());
    EXPECT_EQ(startup::archiveOffset, written.archiveOffset);
    // A read that succeeds shows no box.
    EXPECT_TRUE(platform::host::shownBoxes().empty());
}

// A UTF-8 language's block: the flag is read and the marked texts are kept
// as stored, mark and all, for the wide calls.
TEST_F(SettingsBlock, ReadsTheUtf8FlagAndKeepsMarkedTexts) {
    fixture::SfxParts p;
    p.settings.optionB = startup::B_UTF8_TEXTS;
    p.settings.title = "\x01\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2";  // marked "Архив"
    p.settings.startMessage = "\x01\xCE\x91";                                // marked "Α"
    ASSERT_EQ(read(p), 1);
    EXPECT_EQ(o().utf8Texts, 1);
    EXPECT_STREQ(o().title, p.settings.title.c_str());
    EXPECT_STREQ(o().startMessage, p.settings.startMessage.c_str());
    // Reading again with option B zero shows that the flag follows each block read and is not left
    // over from the first one.
    p.settings.optionB = 0;
    ASSERT_EQ(read(p), 1);
    EXPECT_EQ(o().utf8Texts, 0);
}

TEST_F(SettingsBlock, EmptyFieldsClearTheirFlags) {
    fixture::SfxParts p;
    p.settings.optionA = 0x01;  // run check box asked for, but no command
    p.settings.startMessageType = 0x40;
    ASSERT_EQ(read(p), 1);
    // With no title stored, the title comes from the text block's default-title string, which the
    // fixture writes as "slot19".
    EXPECT_STREQ(o().title, "slot19");  // the default title
    EXPECT_FALSE(o().hasRunCommand);
    EXPECT_FALSE(o().showRunCheckBox);
    EXPECT_FALSE(o().hasStartMessage);
    // A run check box without a command is switched off, but the message type byte is kept even
    // though there is no message.
    EXPECT_EQ(o().startMessageType, 0x40);  // the type is read even without a message
    EXPECT_FALSE(o().hasAboutText);
    EXPECT_FALSE(o().hasPaneText);
    EXPECT_STREQ(o().startMessage, "");
}

TEST_F(SettingsBlock, LongestTitleIsStoredWholeAndLongDefaultTitleIsCut) {
    fixture::SfxParts p;
    // 255 characters is the most a title can hold. A stored title of that length is kept whole,
    // and the 400-character default below is cut to the same 255.
    p.settings.title = std::string(255, 't');
    ASSERT_EQ(read(p), 1);
    EXPECT_EQ(std::string(o().title), std::string(255, 't'));

    fixture::SfxParts q;
    q.slots[text::txtDefaultTitle] = std::string(400, 'd');
    ASSERT_EQ(read(q), 1);
    EXPECT_EQ(std::string(o().title), std::string(255, 'd'));
}

TEST_F(SettingsBlock, BytesBeforeTheArchiveAreSkipped) {
    fixture::SfxParts p;
    p.settings.paneText = "pane";
    // Puts 17 bytes between the settings block and the archive. The archive offset must still land
    // on the archive, and the pane text read before the padding must stay intact.
    p.settings.padding = 17;
    ASSERT_EQ(read(p), 1);
    EXPECT_EQ(startup::archiveOffset, written.archiveOffset);
    EXPECT_STREQ(o().paneText, "pane");
}

// Overwrites the byte six from the end of the file. The case table expects this to fail with
// txtNoArchive.
void notZip(zsfx::Bytes& f) { f[f.size() - 6] = 'X'; }
void endsAfterBlock(zsfx::Bytes& f) { f.resize(f.size() - 6); }
void wrongSignature(zsfx::Bytes& f) {
    // The settings block starts right behind the text block.
    uint32_t textSize = f[30005] | f[30006] << 8 | f[30007] << 16 | uint32_t(f[30008]) << 24;
    // Flips one bit of the settings block's first byte, so its signature no longer matches.
    f[30000 + textSize] ^= 0x20;
}
void lengthPastFields(zsfx::Bytes& f) {
    // L smaller than the fields it should hold: the title runs past it.
    uint32_t textSize = f[30005] | f[30006] << 8 | f[30007] << 16 | uint32_t(f[30008]) << 24;
    // The block's length sits little-endian at bytes 6 and 7 of the settings block. 14 is too
    // small to hold the title.
    f[30000 + textSize + 6] = 14;
    f[30000 + textSize + 7] = 0;
}
void lengthBelowHeader(zsfx::Bytes& f) {
    uint32_t textSize = f[30005] | f[30006] << 8 | f[30007] << 16 | uint32_t(f[30008]) << 24;
    f[30000 + textSize + 6] = 3;
    f[30000 + textSize + 7] = 0;
}

// A settings version to write, an optional edit to the finished file bytes, the text slot of the
// expected message, and which caption the box should carry.
struct SettingsFailure {
    const char* what;
    uint16_t version;
    void (*edit)(zsfx::Bytes&);
    int slot;          // expected message
    bool titleCaption; // caption is the title instead of txtErrorCaption
};

TEST_F(SettingsBlock, FailuresShowTheirMessage) {
    const SettingsFailure cases[] = {
        {"version 2", 2, nullptr, text::txtBadSettingsVersion, false},
        {"version 4", 4, nullptr, text::txtBadSettingsVersion, false},
        {"no PK behind the block", 3, notZip, text::txtNoArchive, true},
        {"file ends right after the block", 3, endsAfterBlock, text::txtSettingsDamaged, false},
        {"wrong signature", 3, wrongSignature, text::txtSettingsDamaged, false},
        {"fields run past the length", 3, lengthPastFields, text::txtSettingsDamaged, false},
        {"length below the header", 3, lengthBelowHeader, text::txtSettingsDamaged, false},
    };
    for (const SettingsFailure& c : cases) {
        fixture::SfxParts p;
        p.settings.version = c.version;
        p.settings.title = "Block title";
        // 0x40 in A turns on autoExtract. The rejected versions check that it stayed off, showing
        // the option bytes are not applied when the version is refused.
        p.settings.optionA = 0x40;
        p.edit = c.edit;
        EXPECT_EQ(read(p), 0) << c.what;
        ASSERT_EQ(platform::host::shownBoxes().size(), 1u) << c.what;
        // The fixture writes text slot i as "slot" followed by i+1, so the expected message is
        // built from the slot index.
        EXPECT_EQ(lastMessage(), "slot" + std::to_string(c.slot + 1)) << c.what;
        // "slot36" is the error caption's slot. Only the missing-archive case uses the block's own
        // title, which shows the title was already read by then.
        EXPECT_EQ(lastCaption(), c.titleCaption ? "Block title" : "slot36") << c.what;
        EXPECT_EQ(platform::host::shownBoxes().back().type, platform::MB_ICON_STOP);
        if (c.version != 3) {
            EXPECT_FALSE(o().autoExtract) << "option bytes not applied: " << c.what;
        }
        text::freeTextSlots();
    }
}

}  // namespace
