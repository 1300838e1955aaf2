// Language files and the blocks the builder writes from them.
#include <gtest/gtest.h>

#include "startup/textblock.h"
#include "zsfx/blocks.h"
#include "zsfx/langfile.h"
#include "zsfx/textfit.h"

namespace {

std::string completeFile(const std::string& extra = "") {
    std::string s = "# test language\n";
    for (const std::string& name : zsfx::slotNames())
        s += name + " = text of " + name + (name.find("Format") != std::string::npos ? " %s" : "") + "\n";
    return s + extra;
}

TEST(LanguageFile, TheShippedFilesAreComplete) {
    for (const char* file : {"english.txt", "german.txt", "french.txt"}) {
        SCOPED_TRACE(file);
        zsfx::Bytes bytes;
        ASSERT_TRUE(zsfx::readFile(std::string(ZSFX_SOURCE_DIR "/lang/") + file, bytes));
        zsfx::Language lang;
        std::string error;
        ASSERT_TRUE(zsfx::parseLanguage(std::string(bytes.begin(), bytes.end()), file, lang, error)) << error;
        ASSERT_EQ(lang.slots.size(), 66u);
        EXPECT_EQ(lang.codePage, 1252);
        EXPECT_FALSE(lang.slots[text::txtErrorCaption].empty());
        EXPECT_NE(lang.slots[text::txtArchiverButtonFormat].find("%s"), std::string::npos);
        EXPECT_NE(lang.slots[text::txtPasswordCaptionFormat].find("%s"), std::string::npos);
        // Every text the stub shows is given (only the reserved ones are empty).
        for (size_t i = 0; i < lang.slots.size(); ++i) {
            if (zsfx::slotNames()[i].find("Reserved") != std::string::npos) continue;
            EXPECT_FALSE(lang.slots[i].empty()) << zsfx::slotNames()[i];
        }
        EXPECT_EQ(zsfx::textsThatMayNotFit(lang), std::vector<std::string>{});
    }
}

// Texts seen cut under wine are flagged; the ones seen whole are not.
TEST(LanguageFile, TextsTooWideForTheirControls) {
    struct Case {
        const char* slot;
        std::string text;  // windows-1252
        bool flagged;
    };
    const Case cases[] = {
        {"txtApplyToAllCheck", "Faire de m\xEA" "me pour &tous les fichiers restants", true},  // cut at "res"
        {"txtApplyToAllCheck", "F\xFC" "r &alle weiteren Dateien \xFC" "bernehmen", false},
        {"txtFileExistsQuestion", "Diese Datei existiert bereits. M\xF6" "chten Sie sie ersetzen?", false},
        {"txtOverwriteAll", "&Replace it", false},
        {"txtOverwriteAll", "&Remplacer sans demander", true},
        {"txtExtractButton", "&Extract the files now", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zsfx::Language lang;
        lang.slots.assign(zsfx::slotNames().size(), "");
        size_t index = 0;
        while (zsfx::slotNames()[index] != c.slot) ++index;
        lang.slots[index] = c.text;
        const std::vector<std::string> lines = zsfx::textsThatMayNotFit(lang);
        EXPECT_EQ(lines.size(), c.flagged ? 1u : 0u);
        if (c.flagged && !lines.empty()) {
            EXPECT_EQ(lines[0].rfind(c.slot, 0), 0u) << lines[0];
        }
    }
}

TEST(LanguageFile, EscapesAndCodePage) {
    std::string content = completeFile();
    content.replace(content.find("txtHelpText = text of txtHelpText"),
                    std::string("txtHelpText = text of txtHelpText").size(),
                    "txtHelpText = one\\ntwo\\ttab\\\\\\s");
    content.replace(content.find("txtBanner = text of txtBanner"),
                    std::string("txtBanner = text of txtBanner").size(), "txtBanner = Caf\xC3\xA9 \xE2\x82\xAC");
    zsfx::Language lang;
    std::string error;
    ASSERT_TRUE(zsfx::parseLanguage(content, "t.txt", lang, error)) << error;
    EXPECT_EQ(lang.slots[text::txtHelpText], "one\r\ntwo\ttab\\ ");
    EXPECT_EQ(lang.slots[text::txtBanner], "Caf\xE9 \x80");  // windows-1252
}

struct BadFile {
    const char* what;
    std::string content;
    const char* error;  // expected start of the message
};

TEST(LanguageFile, RefusesWithTheLineNamed) {
    std::string noHelp = completeFile();
    noHelp.erase(noHelp.find("txtHelpText"));
    const BadFile cases[] = {
        {"missing slot", noHelp, "t.txt: slot 'txtHelpText' is missing"},
        {"unknown slot", completeFile("txtNoSuchSlot = x\n"), "t.txt:68: unknown slot 'txtNoSuchSlot'"},
        {"slot twice", completeFile("txtOkButton = again\n"), "t.txt:68: slot 'txtOkButton' already given on line 11"},
        {"no equals sign", completeFile("just words\n"), "t.txt:68: expected 'name = text'"},
        {"bad escape", completeFile("").replace(0, 0, "txtReserved01 = \\q\n"), "t.txt:1: unknown escape \\q"},
        {"bad directive", "@codepage lots\n" + completeFile(), "t.txt:1: expected '@codepage NUMBER'"},
        {"format text without its %s", "txtPasswordCaptionFormat = Password\n" + completeFile(),
         "t.txt:1: 'txtPasswordCaptionFormat' holds 0 %s; it must hold 1"},
        {"format text with one %s too many", "txtArchiverButtonFormat = %s and %s\n" + completeFile(),
         "t.txt:1: 'txtArchiverButtonFormat' holds 2 %s; it must hold 1"},
        {"format text with another conversion", "txtArchiverButtonFormat = %s %d\n" + completeFile(),
         "t.txt:1: '%d' is not a conversion"},
        {"plain text with a %s", "txtOkButton = O%sK\n" + completeFile(),
         "t.txt:1: 'txtOkButton' holds 1 %s; it must hold 0"},
    };
    for (const BadFile& c : cases) {
        zsfx::Language lang;
        std::string error;
        EXPECT_FALSE(zsfx::parseLanguage(c.content, "t.txt", lang, error)) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

TEST(LanguageFile, RefusesTextOutsideTheCodePage) {
    std::string content = "@codepage 1252\n" + completeFile();
    const std::string line = "txtOkButton = text of txtOkButton";
    content.replace(content.find(line), line.size(), "txtOkButton = \xD0\x9E\xD0\x9A");  // Cyrillic
    zsfx::Language lang;
    std::string error;
    EXPECT_FALSE(zsfx::parseLanguage(content, "t.txt", lang, error));
    EXPECT_EQ(error, "t.txt:12: the text of 'txtOkButton' does not fit code page 1252");
    content.replace(0, std::string("@codepage 1252").size(), "@codepage 1251");
    EXPECT_TRUE(zsfx::parseLanguage(content, "t.txt", lang, error)) << error;
    EXPECT_EQ(lang.slots[text::txtOkButton], "\xCE\xCA");
}

TEST(SettingsWriter, RefusesTextsLongerThanTheirField) {
    zsfx::Settings s;
    s.title = std::string(256, 'x');
    zsfx::Bytes out;
    std::string error;
    EXPECT_FALSE(zsfx::makeSettingsBlock(s, out, error));
    EXPECT_NE(error.find("title"), std::string::npos);
    s.title = std::string(255, 'x');
    EXPECT_TRUE(zsfx::makeSettingsBlock(s, out, error)) << error;
    s.paneText = std::string(70000, 'p');
    EXPECT_FALSE(zsfx::makeSettingsBlock(s, out, error));
}

TEST(Assemble, StubMustFitTheSearchWindow) {
    zsfx::Bytes zip = {'P', 'K', 5, 6}, out;
    std::string error;
    EXPECT_FALSE(zsfx::assemble(zsfx::Bytes(29999), {}, {}, zip, out, error));
    EXPECT_FALSE(zsfx::assemble(zsfx::Bytes(62760), {}, {}, zip, out, error));
    EXPECT_TRUE(zsfx::assemble(zsfx::Bytes(62759), {}, {}, zip, out, error)) << error;
    EXPECT_FALSE(zsfx::assemble(zsfx::Bytes(30000), {}, {}, zsfx::Bytes{'M', 'Z'}, out, error));
}

}  // namespace
