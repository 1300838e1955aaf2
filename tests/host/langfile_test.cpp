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

// Each shipped language must parse with its stated code page: the three Western ones are 1252 and
// the Russian one is 65001, the UTF-8 code page.
TEST(LanguageFile, TheShippedFilesAreComplete) {
    const struct {
        const char* file;
        int codePage;
    } shipped[] = {{"english.txt", 1252}, {"german.txt", 1252}, {"french.txt", 1252}, {"russian.txt", 65001}};
    for (const auto& [file, codePage] : shipped) {
        SCOPED_TRACE(file);
        zsfx::Bytes bytes;
        // ZSFX_SOURCE_DIR is a build-time macro pointing at the source tree, so the files read are
        // the ones in its lang folder, not copies.
        ASSERT_TRUE(zsfx::readFile(std::string(ZSFX_SOURCE_DIR "/lang/") + file, bytes));
        zsfx::Language lang;
        std::string error;
        ASSERT_TRUE(zsfx::parseLanguage(std::string(bytes.begin(), bytes.end()), file, lang, error)) << error;
        // The slot count is fixed; a file giving more or fewer names is refused by parseLanguage
        // before this check.
        ASSERT_EQ(lang.slots.size(), 66u);
        EXPECT_EQ(lang.codePage, codePage);
        // Checks the two format texts by their slot indices, as the stub uses them, on top of
        // parseLanguage's own %s count.
        EXPECT_FALSE(lang.slots[text::txtErrorCaption].empty());
        EXPECT_NE(lang.slots[text::txtArchiverButtonFormat].find("%s"), std::string::npos);
        EXPECT_NE(lang.slots[text::txtPasswordCaptionFormat].find("%s"), std::string::npos);
        // Every text the stub shows is given (only the reserved ones are empty).
        for (size_t i = 0; i < lang.slots.size(); ++i) {
            // Reserved slots are the only ones allowed to be empty.
            if (zsfx::slotNames()[i].find("Reserved") != std::string::npos) continue;
            EXPECT_FALSE(lang.slots[i].empty()) << zsfx::slotNames()[i];
        }
        // No shipped text is estimated too wide for its control.
        EXPECT_EQ(zsfx::textsThatMayNotFit(lang), std::vector<std::string>{});
    }
}

// Texts seen cut under wine are flagged; the ones seen whole are not.
TEST(LanguageFile, TextsTooWideForTheirControls) {
    // One text in one slot, and whether the width check must report it.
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
        // Marked UTF-8 texts are counted by characters: 17 bytes, 8 letters.
        {"txtOverwriteAll", "\x01&\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x82\xD1\x8C", false},
        {"txtOverwriteAll",
         "\x01&\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x82\xD1\x8C \xD0\xB1\xD0\xB5\xD0\xB7 "
         "\xD0\xB2\xD0\xBE\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD0\xB0",
         true},                                                                          // "&Заменить без вопроса"
        {"txtExtractButton", "\x01\xE5\xB1\x95\xE9\x96\x8B\xE3\x81\x99\xE3\x82\x8B", false},  // 展開する
        {"txtExtractButton", "\x01\xE3\x81\x99\xE3\x81\xB9\xE3\x81\xA6\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1"
                             "\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE5\xB1\x95\xE9\x96\x8B",
         true},  // すべてのファイルを展開: ideographs and kana are wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zsfx::Language lang;
        // All other slots stay empty, so a report can only come from the slot under test.
        lang.slots.assign(zsfx::slotNames().size(), "");
        size_t index = 0;
        while (zsfx::slotNames()[index] != c.slot) ++index;
        lang.slots[index] = c.text;
        const std::vector<std::string> lines = zsfx::textsThatMayNotFit(lang);
        // At most one report per text, and exactly one when it is too wide.
        EXPECT_EQ(lines.size(), c.flagged ? 1u : 0u);
        if (c.flagged && !lines.empty()) {
            // rfind(x, 0) == 0 tests that the report begins with the slot's name.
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

// One malformed file and the prefix of the message it must produce.
struct BadFile {
    const char* what;
    std::string content;
    const char* error;  // expected start of the message
};

TEST(LanguageFile, RefusesWithTheLineNamed) {
    std::string noHelp = completeFile();
    // Cuts the file at txtHelpText's line, dropping that slot and every one after it; the message
    // names txtHelpText.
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
    // Each case must be refused, and rfind(prefix, 0) == 0 checks that the message begins with the
    // expected text.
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
    // Two Cyrillic letters as UTF-8; windows-1252 has no place for them.
    content.replace(content.find(line), line.size(), "txtOkButton = \xD0\x9E\xD0\x9A");  // Cyrillic
    zsfx::Language lang;
    std::string error;
    EXPECT_FALSE(zsfx::parseLanguage(content, "t.txt", lang, error));
    EXPECT_EQ(error, "t.txt:12: the text of 'txtOkButton' does not fit code page 1252");
    // Only the directive changes, so the line numbers stay the same; under 1251 the same letters
    // convert.
    content.replace(0, std::string("@codepage 1252").size(), "@codepage 1251");
    EXPECT_TRUE(zsfx::parseLanguage(content, "t.txt", lang, error)) << error;
    // The stored text is the letters' windows-1251 bytes, not UTF-8.
    EXPECT_EQ(lang.slots[text::txtOkButton], "\xCE\xCA");
}

// Characters, not bytes: a marked text's width is its letters' (the mark
// and the continuation bytes take no room).
TEST(TextFit, CountsCharactersOfUtf8Texts) {
    // Four two-byte Cyrillic letters measure as four Latin ones.
    EXPECT_EQ(zsfx::estimatedWidth("\x01\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0"), zsfx::estimatedWidth("aaaa"));  // Cyrillic а
    EXPECT_EQ(zsfx::estimatedWidth("\x01\xCE\x91\xCE\xA9"), zsfx::estimatedWidth("AB"));  // Greek capitals
    // Two CJK ideographs, three bytes each, measure as two wide Latin letters ('m'), not as six.
    EXPECT_EQ(zsfx::estimatedWidth("\x01\xE6\x97\xA5\xE6\x9C\xAC"), zsfx::estimatedWidth("mm"));  // 日本
    // The '&' that marks a keyboard accelerator takes no width in marked texts either.
    EXPECT_EQ(zsfx::estimatedWidth("\x01" "ab&c"), zsfx::estimatedWidth("abc"));
}

// @codepage 65001: every text is UTF-8 as written; one with more than ASCII
// is stored behind the UTF-8 mark, byte for byte, an ASCII one as it is.
TEST(LanguageFile, Utf8CodePageKeepsTheTextsMarked) {
    // Under 65001, only texts with bytes above ASCII get the 0x01 mark; the rest are stored as
    // written.
    std::string content = "@codepage 65001\n" + completeFile();
    const std::string ok = "txtOkButton = text of txtOkButton";
    content.replace(content.find(ok), ok.size(), "txtOkButton = \xD0\x9E\xD0\x9A");                // ОК
    const std::string help = "txtHelpText = text of txtHelpText";
    // The \n escape still becomes CR LF between the UTF-8 characters.
    content.replace(content.find(help), help.size(), "txtHelpText = \xE6\x97\xA5\\n\xCE\xA9");  // 日\nΩ
    zsfx::Language lang;
    std::string error;
    ASSERT_TRUE(zsfx::parseLanguage(content, "t.txt", lang, error)) << error;
    // The file's code page is kept as CODE_PAGE_UTF8.
    EXPECT_EQ(lang.codePage, zsfx::CODE_PAGE_UTF8);
    EXPECT_EQ(lang.slots[text::txtOkButton], "\x01\xD0\x9E\xD0\x9A");
    EXPECT_EQ(lang.slots[text::txtHelpText], "\x01\xE6\x97\xA5\r\n\xCE\xA9");
    // Pure-ASCII texts stay unmarked, byte for byte.
    EXPECT_EQ(lang.slots[text::txtCancelButton], "text of txtCancelButton");
    EXPECT_EQ(lang.slots[text::txtReserved01], "text of txtReserved01");
    std::string back;
    // fromCodePage reads a marked text as UTF-8 and ignores the code page passed, so this gives
    // the original UTF-8 back.
    ASSERT_TRUE(zsfx::fromCodePage(lang.slots[text::txtOkButton], 1252, back));
    EXPECT_EQ(back, "\xD0\x9E\xD0\x9A") << "a marked text reads as UTF-8 whatever the code page";
}

// Malformed UTF-8 in a UTF-8 file, and a mark byte in any file (it would
// switch the stub's reading in the middle of the text), are refused with
// the line.
TEST(LanguageFile, RefusesMalformedUtf8AndMarkBytes) {
    // Each case: the directive's code page, the text put in txtOkButton, and the expected message
    // prefix.
    const struct {
        const char* codePage;
        std::string text;
        const char* error;
    } cases[] = {
        {"65001", "\xD0", "t.txt:12: the text of 'txtOkButton' is not well-formed UTF-8"},
        {"65001", "\xC0\xAF", "t.txt:12: the text of 'txtOkButton' is not well-formed UTF-8"},  // overlong '/'
        {"65001", "\xED\xA0\x80", "t.txt:12: the text of 'txtOkButton' is not well-formed UTF-8"},  // a surrogate
        {"65001", "O\x01K", "t.txt:12: the text of 'txtOkButton' holds the control byte 0x01"},
        {"1252", "O\x02K", "t.txt:12: the text of 'txtOkButton' holds the control byte 0x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::string content = std::string("@codepage ") + c.codePage + "\n" + completeFile();
        const std::string line = "txtOkButton = text of txtOkButton";
        content.replace(content.find(line), line.size(), "txtOkButton = " + c.text);
        zsfx::Language lang;
        std::string error;
        EXPECT_FALSE(zsfx::parseLanguage(content, "t.txt", lang, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// Texts are written into fields of bounded size and the builder refuses to cut them. The title
// holds at most 255 bytes, and the refusal names the field.
TEST(SettingsWriter, RefusesTextsLongerThanTheirField) {
    zsfx::Settings s;
    s.title = std::string(256, 'x');
    zsfx::Bytes out;
    std::string error;
    EXPECT_FALSE(zsfx::makeSettingsBlock(s, out, error));
    EXPECT_NE(error.find("title"), std::string::npos);
    s.title = std::string(255, 'x');
    EXPECT_TRUE(zsfx::makeSettingsBlock(s, out, error)) << error;
    // The pane text has a limit of its own, below 70000 bytes.
    s.paneText = std::string(70000, 'p');
    EXPECT_FALSE(zsfx::makeSettingsBlock(s, out, error));
}

// The zip here is just the four bytes that begin a ZIP end record. Stubs of 29999 and 62760 bytes
// are refused and one of 62759 is accepted, so the accepted size range ends at 62759.
TEST(Assemble, StubMustFitTheSearchWindow) {
    zsfx::Bytes zip = {'P', 'K', 5, 6}, out;
    std::string error;
    EXPECT_FALSE(zsfx::assemble(zsfx::Bytes(29999), {}, {}, zip, out, error));
    EXPECT_FALSE(zsfx::assemble(zsfx::Bytes(62760), {}, {}, zip, out, error));
    EXPECT_TRUE(zsfx::assemble(zsfx::Bytes(62759), {}, {}, zip, out, error)) << error;
    // A stub of 30000 bytes with archive bytes that are not a ZIP end record ("MZ") is still
    // refused.
    EXPECT_FALSE(zsfx::assemble(zsfx::Bytes(30000), {}, {}, zsfx::Bytes{'M', 'Z'}, out, error));
}

}  // namespace
