// The command line: tokens, switches, /# and the usage box.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "startup/blockformat.h"
#include "startup/cmdline.h"
#include "engine/engine_state.h"
#include "engine/hooks.h"
#include "base/text.h"
#include "platform/host.h"
#include "startup/textblock.h"

namespace {

using startup::SfxOptions;

// Copies the tail into a writable, NUL-terminated buffer because tokenizeTail works on it in place
// and the tokens point into it. Each token is turned into a std::string before the buffer goes out
// of scope. The returned count limits how many of the MAX_TOKENS slots are read, and an empty tail
// still yields one empty token.
std::vector<std::string> tokensOf(const std::string& tail) {
    std::vector<char> buffer(tail.begin(), tail.end());
    buffer.push_back('\0');
    char* tokens[startup::MAX_TOKENS];
    int count = startup::tokenizeTail(buffer.data(), tokens);
    return std::vector<std::string>(tokens, tokens + count);
}

struct TokenCase {
    const char* tail;
    std::vector<std::string> tokens;
};

// Traced from the cases: in "/s /d x" only the space before '/' cuts, so "/d x" keeps its inner
// space. In "/s  /a" only the last of the two spaces is consumed, which leaves "/s ". Any of '/',
// '-' and '\' counts as a switch character after a space.
TEST(CommandLineTokens, SplitOnlyAtASpaceBeforeASwitchCharacter) {
    const TokenCase cases[] = {
        {"", {""}},
        {"/s", {"/s"}},
        {"/s /d x", {"/s", "/d x"}},
        {"/d C:\\My Files", {"/d C:\\My Files"}},
        {"-s -d:C:\\x", {"-s", "-d:C:\\x"}},
        {"/d C:\\a \\b", {"/d C:\\a", "\\b"}},  // a space before '\' always cuts
        {"/d \\\\server\\share", {"/d", "\\\\server\\share"}},
        {"word /s", {"word", "/s"}},
        {"/d C:\\x ", {"/d C:\\x "}},  // a trailing space stays with the value
        {"/s  /a", {"/s ", "/a"}},     // only the space right before the switch cuts
        {"\x01/s", {" /s"}},           // a 0x01 byte of the line comes out as a space
        {"/d a\x01" "b /s", {"/d a b", "/s"}},
    };
    for (const TokenCase& c : cases) EXPECT_EQ(tokensOf(c.tail), c.tokens) << "tail: " << c.tail;
}

// Sixty switches "/0" to "/59" give 60 tokens. The count equals MAX_TOKENS and the last token is
// "/49", so the list holds fifty and drops the rest rather than overwriting.
TEST(CommandLineTokens, MoreThanFiftyTokensKeepTheFirstFifty) {
    std::string tail;
    for (int i = 0; i < 60; ++i) tail += (i ? " /" : "/") + std::to_string(i);
    std::vector<std::string> tokens = tokensOf(tail);
    ASSERT_EQ(tokens.size(), size_t(startup::MAX_TOKENS));
    EXPECT_EQ(tokens.front(), "/0");
    EXPECT_EQ(tokens.back(), "/49");
}

// An options record as the run flow makes it, with the heap texts it owns.
struct Options {
    // Value-initialised, so every field the constructor leaves alone starts at zero. That is why
    // autoExtract, unattended and showProgress read 0 in the default cases.
    SfxOptions o{};
    // The four texts are heap copies because the destructor frees whatever pointers the fields
    // hold. Tests that swap runCommand free the old one first and strdup the new, so each field
    // stays freeable.
    Options() {
        o.startMessage = strdup("");
        o.aboutText = strdup("");
        o.paneText = strdup("");
        o.runCommand = strdup("");
        strcpy(o.title, "Title");
        strcpy(o.destination, "C:\\Default");
        o.overwriteMode = startup::OVERWRITE_SKIP;
        o.hasStartMessage = o.showDoneMessage = o.showZipComment = 1;
        o.hasRunCommand = o.showRunCheckBox = 1;
    }
    ~Options() {
        free(o.startMessage);
        free(o.aboutText);
        free(o.paneText);
        free(o.runCommand);
    }
    // Each call replaces the buffer's contents, so one Options can parse twice, as the long-value
    // test does. A result of 1 lets the run go on; 0 comes back when the usage box was shown.
    int parse(const std::string& tail) {
        buffer.assign(tail.begin(), tail.end());
        buffer.push_back('\0');
        return startup::parseCommandLine(buffer.data(), o);
    }
    std::vector<char> buffer;
};

class CommandLine : public ::testing::Test {
protected:
    // Clearing the recorded boxes makes each test's shownBoxes check see only its own boxes.
    // Seeding the password with "left over" lets a test prove that parsing resets it rather than
    // leaving stale text.
    void SetUp() override {
        platform::host::clearShownBoxes();
        strcpy(engine::passwordBuffer, "left over");
    }
};

// What a switch changed, compared field by field with the defaults above.
struct SwitchCase {
    const char* tail;
    uint8_t autoExtract, hasStartMessage, showDoneMessage, showZipComment, overwriteMode;
    uint8_t hasRunCommand, showRunCheckBox;
    const char* destination;
};

// The first case is the defaults: autoExtract 0, messages on, SKIP, run command on. "/s /q" ends
// in ASK but "/q /s" in ALL, so the later switch wins. A switch letter may be given in either
// case. After "/d" one separator, a space or ':', is skipped; with none ("/dC:\x") the value
// starts at once. "/d \\server" yields "" because the tokenizer already cut before the backslash.
// Unknown letters change nothing.
TEST_F(CommandLine, SwitchesOverrideTheSettingsLeftToRight) {
    constexpr uint8_t ASK = startup::OVERWRITE_ASK, ALL = startup::OVERWRITE_ALL,
                      SKIP = startup::OVERWRITE_SKIP;
    const SwitchCase cases[] = {
        {"", 0, 1, 1, 1, SKIP, 1, 1, "C:\\Default"},
        {"/a", 1, 1, 1, 1, SKIP, 1, 1, "C:\\Default"},
        {"/s", 1, 0, 0, 0, ALL, 1, 1, "C:\\Default"},
        {"-S", 1, 0, 0, 0, ALL, 1, 1, "C:\\Default"},
        {"\\s", 1, 0, 0, 0, ALL, 1, 1, "C:\\Default"},
        {"/x", 0, 1, 1, 1, SKIP, 0, 0, "C:\\Default"},
        {"/q", 0, 1, 1, 1, ASK, 1, 1, "C:\\Default"},
        {"/O", 0, 1, 1, 1, ALL, 1, 1, "C:\\Default"},
        {"/n", 0, 1, 1, 1, SKIP, 1, 1, "C:\\Default"},
        {"/s /q", 1, 0, 0, 0, ASK, 1, 1, "C:\\Default"},
        {"/q /s", 1, 0, 0, 0, ALL, 1, 1, "C:\\Default"},
        {"/d C:\\x", 0, 1, 1, 1, SKIP, 1, 1, "C:\\x"},
        {"/d:C:\\x", 0, 1, 1, 1, SKIP, 1, 1, "C:\\x"},
        {"/dC:\\x", 0, 1, 1, 1, SKIP, 1, 1, "C:\\x"},
        {"/d C:\\My Files", 0, 1, 1, 1, SKIP, 1, 1, "C:\\My Files"},
        {"/d  C:\\x", 0, 1, 1, 1, SKIP, 1, 1, " C:\\x"},  // only one character is skipped
        {"/d C:\\x ", 0, 1, 1, 1, SKIP, 1, 1, "C:\\x "},
        {"/d", 0, 1, 1, 1, SKIP, 1, 1, ""},
        {"/d \\\\server\\share", 0, 1, 1, 1, SKIP, 1, 1, ""},  // cut before the backslash
        {"/d:\\\\server\\share", 0, 1, 1, 1, SKIP, 1, 1, "\\\\server\\share"},
        {"/d %TEMP%", 0, 1, 1, 1, SKIP, 1, 1, "%TEMP%"},  // taken as typed
        {"/d \"C:\\Quoted Dir\"", 0, 1, 1, 1, SKIP, 1, 1, "C:\\Quoted Dir"},  // the pair goes
        {"/d:\"C:\\x\" /s", 1, 0, 0, 0, ALL, 1, 1, "C:\\x"},
        {"/d \"\"", 0, 1, 1, 1, SKIP, 1, 1, ""},
        {"/d \"C:\\x", 0, 1, 1, 1, SKIP, 1, 1, "\"C:\\x"},  // an unpaired quote stays
        {"/d C:\\a\"b\"", 0, 1, 1, 1, SKIP, 1, 1, "C:\\a\"b\""},  // only a pair around it all
        {"setup /s", 1, 0, 0, 0, ALL, 1, 1, "C:\\Default"},  // a word is no switch
        {"/i /j /k /l /m /r /z /", 0, 1, 1, 1, SKIP, 1, 1, "C:\\Default"},
    };
    for (const SwitchCase& c : cases) {
        // A fresh record per case, so every case starts from the defaults.
        Options opt;
        EXPECT_EQ(opt.parse(c.tail), 1) << c.tail;
        const SfxOptions& o = opt.o;
        EXPECT_EQ(o.autoExtract, c.autoExtract) << c.tail;
        EXPECT_EQ(o.hasStartMessage, c.hasStartMessage) << c.tail;
        EXPECT_EQ(o.showDoneMessage, c.showDoneMessage) << c.tail;
        EXPECT_EQ(o.showZipComment, c.showZipComment) << c.tail;
        EXPECT_EQ(o.overwriteMode, c.overwriteMode) << c.tail;
        EXPECT_EQ(o.hasRunCommand, c.hasRunCommand) << c.tail;
        EXPECT_EQ(o.showRunCheckBox, c.showRunCheckBox) << c.tail;
        EXPECT_STREQ(o.destination, c.destination) << c.tail;
    }
    EXPECT_TRUE(platform::host::shownBoxes().empty());
}

// /u: /s without any window, keeping what exists unless /o stands anywhere
// on the line. The settings here replace existing files and show progress.
struct UnattendedCase {
    const char* tail;
    uint8_t unattended, autoExtract, showProgress, overwriteMode;
};

TEST_F(CommandLine, UnattendedRunsSilentlyAndKeepsExistingFilesUnlessO) {
    constexpr uint8_t ALL = startup::OVERWRITE_ALL, SKIP = startup::OVERWRITE_SKIP;
    // These start from ALL and progress shown. /u turns on unattended and autoExtract, hides
    // progress and forces SKIP unless /o appears anywhere, so "/o /u" still gives ALL. /u also
    // beats a later /s or /q. In "/u /d C:\o" the 'o' sits inside a value, so the mode stays SKIP.
    const UnattendedCase cases[] = {
        {"", 0, 0, 1, ALL},          {"/s", 0, 1, 1, ALL},        {"/u", 1, 1, 0, SKIP},
        {"-U", 1, 1, 0, SKIP},       {"/u /o", 1, 1, 0, ALL},     {"/o /u", 1, 1, 0, ALL},
        {"/u /s", 1, 1, 0, SKIP},    {"/s /u", 1, 1, 0, SKIP},    {"/u /q", 1, 1, 0, SKIP},
        {"/u /n /o", 1, 1, 0, ALL},  {"/u /d C:\\o", 1, 1, 0, SKIP},  // a value is no switch
    };
    for (const UnattendedCase& c : cases) {
        Options opt;
        // The preset values differ from what /u sets, so its changes to SKIP and to hidden
        // progress are visible.
        opt.o.overwriteMode = ALL;
        opt.o.showProgress = 1;
        EXPECT_EQ(opt.parse(c.tail), 1) << c.tail;
        const SfxOptions& o = opt.o;
        EXPECT_EQ(o.unattended, c.unattended) << c.tail;
        EXPECT_EQ(o.autoExtract, c.autoExtract) << c.tail;
        EXPECT_EQ(o.showProgress, c.showProgress) << c.tail;
        EXPECT_EQ(o.overwriteMode, c.overwriteMode) << c.tail;
        if (c.unattended) {
            // An unattended run clears all three message flags, so their sum must be zero.
            EXPECT_EQ(o.hasStartMessage + o.showDoneMessage + o.showZipComment, 0) << c.tail;
            EXPECT_EQ(o.hasRunCommand, 1) << c.tail << ": the run command still runs";
        }
    }
    EXPECT_TRUE(platform::host::shownBoxes().empty());
}

// A 300-character value keeps 255 characters for both /d into destination and /p into the password
// buffer.
TEST_F(CommandLine, LongValuesKeepTheirFirst255Characters) {
    const std::string value(300, 'v');
    Options opt;
    EXPECT_EQ(opt.parse("/d " + value), 1);
    EXPECT_EQ(std::string(opt.o.destination), value.substr(0, 255));
    EXPECT_EQ(opt.parse("/p " + value), 1);
    EXPECT_EQ(std::string(engine::passwordBuffer), value.substr(0, 255));
}

// After "/s" the buffer no longer holds SetUp's "left over" text, so parsing loads the built-in
// password. The /p value keeps its inner space because the tokenizer only cuts before a switch
// character.
TEST_F(CommandLine, PasswordStartsAsTheBuiltInOneAndSwitchReplacesIt) {
    Options opt;
    EXPECT_EQ(opt.parse("/s"), 1);
    EXPECT_STREQ(engine::passwordBuffer, blockformat::DEFAULT_PASSWORD);
    EXPECT_EQ(opt.parse("/p:secret word"), 1);
    EXPECT_STREQ(engine::passwordBuffer, "secret word");
}

struct RunParameterCase {
    const char* runCommand;
    const char* tail;
    const char* expected;
    const char* destination;  // /# swallows later switches
};

TEST_F(CommandLine, HashSwitchTakesTheRestOfTheLineAsParameters) {
    // Traced: "setup.exe|/q" plus "/# /r" gives "setup.exe|/r", so everything after the first '|'
    // is replaced. "a|b|c" with "/#z" gives "a|z". With no '|' one is added, and a bare "/#" still
    // adds it. ':' is skipped as after /d. A /d before /# still sets the destination.
    const RunParameterCase cases[] = {
        {"setup.exe|/q", "/# /r", "setup.exe|/r", "C:\\Default"},
        {"setup.exe", "/# /r", "setup.exe|/r", "C:\\Default"},
        {"setup.exe", "/# -silent /d C:\\x", "setup.exe|-silent /d C:\\x", "C:\\Default"},
        {"", "/#:a b", "|a b", "C:\\Default"},
        {"a|b|c", "/d C:\\y /#z", "a|z", "C:\\y"},
        {"setup.exe", "/#", "setup.exe|", "C:\\Default"},
    };
    for (const RunParameterCase& c : cases) {
        Options opt;
        // Free before replacing, so runCommand stays a single malloc'd pointer the destructor can
        // release.
        free(opt.o.runCommand);
        opt.o.runCommand = strdup(c.runCommand);
        EXPECT_EQ(opt.parse(c.tail), 1) << c.tail;
        EXPECT_STREQ(opt.o.runCommand, c.expected) << c.tail;
        EXPECT_STREQ(opt.o.destination, c.destination) << c.tail;
        EXPECT_EQ(opt.o.hasRunCommand, 1) << "/# never turns the command on or off";
    }
}

TEST_F(CommandLine, HashSwitchRejoinsTokensBeyondTheListsEnd) {
    std::string rest;
    // Sixty switches follow /#, more than the token list holds, yet all sixty must come back. So
    // /# takes the rest of the line beyond the list's end. substr(1) drops the one separator space
    // that /# skips.
    for (int i = 0; i < 60; ++i) rest += " /" + std::to_string(i);
    Options opt;
    free(opt.o.runCommand);
    opt.o.runCommand = strdup("run.exe");
    EXPECT_EQ(opt.parse("/#" + rest), 1);
    EXPECT_EQ(std::string(opt.o.runCommand), "run.exe|" + rest.substr(1));
}

// Loads 66 slots where slot k holds "<k>" unless `texts` gives one.
void loadSlots(const std::vector<std::pair<text::Slot, std::string>>& texts) {
    // Slot index i gets "<i+1>", so an expected "<64>" refers to index 63. The body is
    // NUL-separated texts, and the previous load is freed before parsing the new one. The ASSERT
    // only returns from this helper.
    std::vector<std::string> slots(text::SLOT_COUNT);
    for (int i = 0; i < text::SLOT_COUNT; ++i) slots[i] = "<" + std::to_string(i + 1) + ">";
    for (const auto& t : texts) slots[t.first] = t.second;
    std::string body;
    for (const std::string& s : slots) body += s + '\0';
    text::freeTextSlots();
    ASSERT_EQ(text::parseTextBlock(body.data(), static_cast<uint32_t>(body.size())), text::PARSE_OK);
}

TEST_F(CommandLine, UsageBoxShowsTheLowerCasedBaseNameAndStopsTheRun) {
    loadSlots({});
    // "MyApp.Setup.EXE" must appear as "myapp": the name is lower-cased and cut at its first dot,
    // as the expected usage line shows.
    platform::host::setModulePath("C:\\Setup\\MyApp.Setup.EXE");
    const char* tails[] = {"/?", "/h", "-H", "/s /?"};
    for (const char* tail : tails) {
        platform::host::clearShownBoxes();
        Options opt;
        EXPECT_EQ(opt.parse(tail), 0) << tail;
        ASSERT_EQ(platform::host::shownBoxes().size(), 1u) << tail;
        const platform::host::ShownBox& box = platform::host::shownBoxes()[0];
        EXPECT_EQ(box.caption, "Title");
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.type, unsigned(platform::MB_ICON_INFORMATION));
        EXPECT_EQ(box.text,
                  "<64>\n\n<53>:\n\nmyapp [ /a ] [ /q | /o | /n ] [ /s ] [ /x ] [ /d dir ]\n\n"
                  "/a - <54>\n/x - <55>\n/s - <56>\n\n<57>\n\n/q - <58>\n/o - <59>\n/n - <60>\n\n"
                  "/d dir - <61>");
    }
    // '/? /s' stops before /s; '/s /?' applied /s first.
    Options stopped;
    EXPECT_EQ(stopped.parse("/? /s"), 0);
    EXPECT_EQ(stopped.o.autoExtract, 0);
    Options applied;
    EXPECT_EQ(applied.parse("/s /?"), 0);
    EXPECT_EQ(applied.o.autoExtract, 1);
    // Module path and text slots are process-wide, so they are reset to keep later tests
    // unaffected.
    platform::host::setModulePath("");
    text::freeTextSlots();
}

// A UTF-8 language's heading is marked; the program's name behind it is
// ANSI and is marked as such, or the wide call would read it as UTF-8.
TEST_F(CommandLine, UsageMarksTheNameAnsiBehindAUtf8Heading) {
    struct Case {
        std::string heading;
        const char* nameLine;
    };
    // A heading that begins with the 0x01 byte gets a 0x02 byte before the name. A heading without
    // it gets no byte at all. In both the name keeps its 0xE9 byte and only the ASCII letter is
    // lower-cased.
    const Case cases[] = {
        {"\x01\xD0\x98\xD1\x81\xD0\xBF", "\x01\xD0\x98\xD1\x81\xD0\xBF:\n\n\x02setup\xE9 [ /a ]"},
        {"Usage", "Usage:\n\nsetup\xE9 [ /a ]"},  // an ANSI language: no mark at all
    };
    for (const Case& c : cases) {
        loadSlots({{text::txtUsageHeading, c.heading}});
        char out[startup::MESSAGE_BUFFER_SIZE];
        startup::formatUsage("C:\\Setup\xE9.exe", out, sizeof out);
        EXPECT_NE(strstr(out, c.nameLine), nullptr) << out;
        text::freeTextSlots();
    }
}

TEST_F(CommandLine, UsageTextIsCutToItsBuffer) {
    // Long slots, and slots holding format directives that must stay text.
    loadSlots({{text::txtBanner, std::string(3000, 'b')}, {text::txtUsageAuto, "%s %d %n"}});
    // The buffer is eight bytes larger than the size passed and is filled with 'x', so any write
    // past the stated size would show.
    char out[startup::MESSAGE_BUFFER_SIZE + 8];
    memset(out, 'x', sizeof out);
    size_t n = startup::formatUsage("C:\\a.exe", out, startup::MESSAGE_BUFFER_SIZE);
    // The 3000-character banner overflows the buffer. The result is the count written, size minus
    // one, with the NUL in the last byte.
    EXPECT_EQ(n, size_t(startup::MESSAGE_BUFFER_SIZE - 1));
    EXPECT_EQ(out[startup::MESSAGE_BUFFER_SIZE - 1], '\0');
    EXPECT_EQ(out[startup::MESSAGE_BUFFER_SIZE], 'x') << "nothing written past the buffer";

    // Reloaded without the long banner so the /a line fits. The directives appear verbatim, so
    // slot texts are not used as format strings.
    loadSlots({{text::txtUsageAuto, "%s %d %n"}});
    startup::formatUsage("C:\\a.exe", out, startup::MESSAGE_BUFFER_SIZE);
    EXPECT_NE(strstr(out, "/a - %s %d %n\n"), nullptr) << out;
    text::freeTextSlots();
}

struct BaseNameCase {
    const char* path;
    const char* name;
};

TEST(BaseNameOf, TakesThePartAfterTheLastSeparator) {
    // '\', '/' and ':' all separate, and the last one wins ("a\b/c:d" gives "d"). A trailing
    // separator leaves an empty name.
    const BaseNameCase cases[] = {
        {"C:\\Setup\\MyApp.exe", "MyApp.exe"}, {"C:/a/b.txt", "b.txt"}, {"C:file", "file"},
        {"dir\\", ""}, {"plain", "plain"}, {"a\\b/c:d", "d"},
    };
    for (const BaseNameCase& c : cases) {
        char out[64];
        base::baseNameOf(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    char small[4];
    // A 4-byte buffer keeps three characters plus the NUL.
    base::baseNameOf("C:\\longname.txt", small, sizeof small);
    EXPECT_STREQ(small, "lon");
}

}  // namespace
