// Display texts: abbreviated paths, formatted texts and token replacement;
// a new folder's path joined to its parent's.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "install/pathtext.h"
#include "base/text.h"

namespace {

std::string abbreviated(const std::string& path) {
    char buffer[install::ABBREVIATE_BUFFER_SIZE + 600];
    memset(buffer, 'x', sizeof buffer);
    strcpy(buffer, path.c_str());
    install::abbreviatePath(buffer);
    return buffer;
}

struct AbbreviateCase {
    std::string path;
    std::string shown;
};

TEST(AbbreviatePath, KeepsTheFirstPartAndTheLastFolderAndFile) {
    const AbbreviateCase cases[] = {
        {"C:\\Program Files\\Company\\Product\\Sub\\file.txt", "C:\\Pro...\\Com...\\Pro...\\Sub\\file.txt"},
        // At most three backslashes after the third character: unchanged.
        {"C:\\Program Files\\Company\\Product\\file.txt", "C:\\Program Files\\Company\\Product\\file.txt"},
        {"C:\\a\\b\\c\\d", "C:\\a\\b\\c\\d"},
        {"C:\\a\\b\\c", "C:\\a\\b\\c"},
        // Shorter than five characters: unchanged, however many backslashes.
        {"\\\\\\\\", "\\\\\\\\"},
        // The first backslash counts when it lies at index 3 or later.
        {"abcd\\efgh\\ijkl\\mnop\\qrst", "abcd\\efg...\\ijk...\\mno...\\qrst"},
        // Components shorter than three characters are kept whole.
        {"C:\\ab\\c\\de\\fg\\file", "C:\\ab...\\c...\\de...\\fg\\file"},
        {"", ""},
        {"file.txt", "file.txt"},
        {"C:/forward/slashes/are/not/counted.txt", "C:/forward/slashes/are/not/counted.txt"},
    };
    for (const AbbreviateCase& c : cases) EXPECT_EQ(abbreviated(c.path), c.shown) << c.path;
}

TEST(AbbreviatePath, LengthLimitsAndOverlongResults) {
    // 260 characters are abbreviated, 261 are left alone.
    std::string base = "C:\\" + std::string(10, 'a') + "\\" + std::string(10, 'b') + "\\" +
                       std::string(10, 'c') + "\\dddd\\";
    std::string at260 = base + std::string(260 - base.size(), 'f');
    std::string at261 = base + std::string(261 - base.size(), 'f');
    EXPECT_EQ(abbreviated(at260), "C:\\aaa...\\bbb...\\ccc...\\dddd\\" + std::string(260 - base.size(), 'f'));
    EXPECT_EQ(abbreviated(at261), at261);

    // Many one-letter folders would grow past the 260-byte result area:
    // the path is then shown as it is rather than overrun the area.
    std::string manyShort = "C:";
    while (manyShort.size() < 250) manyShort += "\\a";
    EXPECT_EQ(abbreviated(manyShort), manyShort);
    // A growing result that still fits is written whole.
    std::string fewShort = "C:\\a\\b\\c\\d\\e\\f";
    EXPECT_EQ(abbreviated(fewShort), "C:\\a...\\b...\\c...\\d...\\e\\f");
}

struct FormatCase {
    const char* format;
    std::vector<const char*> values;
    size_t size;
    std::string expected;
};

TEST(FormatTexts, SubstitutesTextsOnlyAndStaysInsideTheBuffer) {
    const FormatCase cases[] = {
        {"Password for %s", {"a.txt"}, 256, "Password for a.txt"},
        {"%s#%s", {"Home", "https://x"}, 64, "Home#https://x"},
        {"100%% %s", {"done"}, 64, "100% done"},
        {"%d %n %s %s", {"one"}, 64, "%d %n one %s"},  // no value left: copied as it stands
        {"Open with %s", {""}, 64, "Open with "},
        {"%s", {"abcdefgh"}, 5, "abcd"},
        {"abc", {}, 1, ""},
        {"%s...", {"&About"}, 64, "&About..."},
    };
    for (const FormatCase& c : cases) {
        char out[300];
        ASSERT_LT(c.size, sizeof out);
        memset(out, 'x', sizeof out);
        base::formatTexts(out, c.size, c.format, c.values.data(), static_cast<int>(c.values.size()));
        EXPECT_EQ(std::string(out), c.expected) << c.format;
        EXPECT_EQ(out[c.size], 'x') << "wrote past the buffer for " << c.format;
    }
}

struct ReplaceCase {
    const char* text;
    const char* token;
    const char* replacement;
    size_t capacity;
    bool merge;
    int result;
    const char* expected;
};

TEST(ReplaceAllNoCase, EveryOccurrenceIgnoringCase) {
    const ReplaceCase cases[] = {
        {"After, run {p}\\setup.exe", "{P}\\", "", 512, false, base::REPLACE_DONE, "After, run setup.exe"},
        {"a><b><", "><", "", 512, false, base::REPLACE_DONE, "ab"},
        {"{P}\\x", "{P}", "C:\\D\\", 512, true, base::REPLACE_DONE, "C:\\D\\x"},   // merged separator
        {"{P}x", "{P}", "C:\\D\\", 512, true, base::REPLACE_DONE, "C:\\D\\x"},
        {"{P}\\x", "{P}", "C:\\D\\", 512, false, base::REPLACE_DONE, "C:\\D\\\\x"},
        {"aaa", "a", "aa", 512, false, base::REPLACE_DONE, "aaaaaa"},  // no re-scan of inserted text
        {"abc", "b", "12345", 6, false, 8, "abc"},                      // needs 8 bytes: unchanged
        {"abc", "", "x", 512, false, base::REPLACE_DONE, "abc"},
        // The merge shortens only the occurrence that a separator follows.
        {"%t%\\a\\%T%b", "%T%", "X\\", 512, true, base::REPLACE_DONE, "X\\a\\X\\b"},
        {"ab", "B", "cd", 4, false, base::REPLACE_DONE, "acd"},  // exactly fills the capacity
        {"ab", "b", "cd", 3, false, 4, "ab"},                       // one byte short: unchanged
        {"x\\", "x", "C:\\", 4, true, base::REPLACE_DONE, "C:\\"},  // merged, it needs 4 bytes, not 5
    };
    for (const ReplaceCase& c : cases) {
        char text[512];
        strcpy(text, c.text);
        EXPECT_EQ(base::replaceAllNoCase(text, c.token, c.replacement, c.capacity, c.merge), c.result)
            << c.text;
        EXPECT_STREQ(text, c.expected) << c.text;
    }
}

TEST(FindTextNoCase, FirstOccurrence) {
    const char* command = "drivers\\Board.Inf";
    EXPECT_EQ(base::findTextNoCase(command, ".INF"), command + 13);
    const char* info = "my.info.exe";
    EXPECT_EQ(base::findTextNoCase(info, ".inf"), info + 2);
    EXPECT_EQ(base::findTextNoCase("setup.exe", ".inf"), nullptr);
}

// A new folder named in the folder browser: a name goes inside the selected
// folder, a typed path holding the selected one (any case) replaces it. A
// result that would not fit with its trailing backslash is refused and the
// folder kept, never cut (a cut path names another folder, which the run
// would make).
TEST(JoinFolderName, JoinsOrReplacesAndRefusesWhatDoesNotFit) {
    constexpr size_t SIZE = 256;
    const std::string base = "C:\\Apps\\";
    const struct {
        const char* name;
        std::string typed;
        bool fits;
        std::string joined;
    } cases[] = {
        {"a name inside", "Setup", true, "C:\\Apps\\Setup"},
        {"a full path holding the folder", "c:\\apps\\Deep\\Er", true, "c:\\apps\\Deep\\Er"},
        {"the longest that fits", std::string(SIZE - 2 - base.size(), 'n'), true,
         base + std::string(SIZE - 2 - base.size(), 'n')},
        {"one more: no room for the backslash", std::string(SIZE - 1 - base.size(), 'n'), false, base},
        {"far too long", std::string(SIZE, 'n'), false, base},
        {"a full path too long", "C:\\Apps\\" + std::string(SIZE - 9, 'p'), false, base},
    };
    for (const auto& c : cases) {
        char folder[SIZE + 8];
        memset(folder, 'x', sizeof folder);
        strcpy(folder, base.c_str());
        EXPECT_EQ(install::joinFolderName(folder, c.typed.c_str(), SIZE), c.fits) << c.name;
        EXPECT_EQ(std::string(folder), c.joined) << c.name;
    }
}

}  // namespace
