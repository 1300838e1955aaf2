// The generic text helpers: bounded copies, trailing backslashes, slashes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/text.h"

namespace {

struct CopyCase {
    const char* source;
    size_t size;
    std::string copied;
};

TEST(CopyBounded, CutsToTheBufferAndAlwaysTerminates) {
    const CopyCase cases[] = {
        {"setup.exe", 20, "setup.exe"},
        {"setup.exe", 10, "setup.exe"},  // exactly fits with its terminator
        {"setup.exe", 9, "setup.ex"},
        {"setup.exe", 1, ""},
        {"", 5, ""},
    };
    // The buffer is filled with 'x' first so that out[c.size] shows whether copyBounded wrote past
    // its size: for "setup.exe" in 9, eight characters and the terminator fill indexes 0 to 8, and
    // index 9 must stay 'x'.
    for (const CopyCase& c : cases) {
        char out[32];
        memset(out, 'x', sizeof out);
        base::copyBounded(out, c.source, c.size);
        EXPECT_EQ(std::string(out), c.copied) << c.source << " in " << c.size;
        EXPECT_EQ(out[c.size], 'x') << "wrote past the buffer";
    }
}

struct BackslashCase {
    const char* path;
    size_t size;
    std::string result;
};

// The size counts the terminator. "C:\Apps" has 7 characters, so size 9 leaves room for the
// backslash and terminator, while size 8 leaves the path unchanged.
TEST(AppendBackslash, OnlyWhenMissingAndWhenItFits) {
    const BackslashCase cases[] = {
        {"C:\\Apps", 16, "C:\\Apps\\"},
        {"C:\\Apps\\", 16, "C:\\Apps\\"},
        {"", 16, "\\"},
        {"C:\\Apps", 9, "C:\\Apps\\"},  // 8 characters and the terminator
        {"C:\\Apps", 8, "C:\\Apps"},    // no room: unchanged
        {"C:/Apps/", 16, "C:/Apps/\\"},  // only a backslash counts as one
    };
    for (const BackslashCase& c : cases) {
        char path[32];
        // Every case path is shorter than the 32-byte buffer, so strcpy stays inside it.
        strcpy(path, c.path);
        base::appendBackslash(path, c.size);
        EXPECT_EQ(std::string(path), c.result) << c.path << " in " << c.size;
    }
}

// Doubled separators stay doubled in both directions, so converting to backslashes and back gives
// the original text again.
TEST(Slashes, TurnEverySeparatorOverTheWholeText) {
    char path[] = "C:/a\\b/c//d";
    base::toBackslashes(path);
    EXPECT_STREQ(path, "C:\\a\\b\\c\\\\d");
    base::toForwardSlashes(path);
    EXPECT_STREQ(path, "C:/a/b/c//d");
}

}  // namespace
