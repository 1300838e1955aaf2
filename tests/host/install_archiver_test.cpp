// Archiver detection through the registry: each archiver's own key, the
// first found wins, and none found.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "install/archiver.h"
#include "platform/registry_host.h"

namespace {

using platform::ROOT_CURRENT_USER;
using platform::ROOT_LOCAL_MACHINE;
namespace host = platform::host;

// Where each archiver records its program, as the archivers themselves do.
struct Installed {
    const char* name;
    platform::RegistryRoot root;
    const char* key;
    const char* value;  // "": the key's default value
    const char* path;
};
// Prefix shared by the three App Paths entries; adjacent string literals join it to each program's
// key name at compile time.
#define APP_PATHS "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
// Veltrano alone sits under the current user, and its value named "Directory" holds the program's
// full path, not a folder.
const Installed VELTRANO = {"Veltrano", ROOT_CURRENT_USER, "Software\\Veltrano\\General", "Directory",
                            "C:\\Veltrano\\veltrano.exe"};
const Installed QUICKZIP = {"QuickZip", ROOT_LOCAL_MACHINE, APP_PATHS "quickzip.exe", "",
                            "C:\\QZ\\quickzip.exe"};
const Installed ZIPCENTRAL = {"ZipCentral", ROOT_LOCAL_MACHINE, "Software\\ZipCentral",
                              "Application Path", "C:\\ZC\\zipcentral.exe"};
const Installed WINZIP = {"WinZip", ROOT_LOCAL_MACHINE, APP_PATHS "winzip32.exe", "",
                          "C:\\WinZip\\winzip32.exe"};
const Installed WINRAR = {"WinRAR", ROOT_LOCAL_MACHINE, APP_PATHS "winrar.exe", "",
                          "C:\\WinRAR\\WinRAR.exe"};

// The registry is cleared before and after each test, so values written in one test never reach
// the next.
class Archiver : public ::testing::Test {
protected:
    void SetUp() override { host::clearRegistry(); }
    void TearDown() override { host::clearRegistry(); }
    static void install(const Installed& a) { host::setRegistryValue(a.root, a.key, a.value, a.path); }

    // Fills both buffers with 'x' first, so a test sees exactly what detection wrote; nameSize
    // defaults to the full 20 bytes of name, and a smaller size checks truncation.
    bool detect(size_t nameSize = 20) {
        memset(path, 'x', sizeof path);
        memset(name, 'x', sizeof name);
        return install::detectArchiver(path, sizeof path, name, nameSize);
    }
    char path[256];
    char name[20];
};

TEST_F(Archiver, EachRowIsFoundThroughItsOwnKey) {
    for (const Installed* a : {&VELTRANO, &QUICKZIP, &ZIPCENTRAL, &WINZIP, &WINRAR}) {
        // Cleared on each pass, so only this archiver's key is present when detect runs.
        host::clearRegistry();
        install(*a);
        EXPECT_TRUE(detect()) << a->name;
        EXPECT_STREQ(path, a->path) << a->name;
        EXPECT_STREQ(name, a->name);
    }
}

// The cases show the search order Veltrano, QuickZip, ZipCentral, WinZip, WinRAR, whatever the
// install order: with WinRAR, WinZip and ZipCentral installed, ZipCentral wins.
TEST_F(Archiver, TheFirstFoundInTheTableOrderWins) {
    struct Case {
        std::vector<const Installed*> installed;
        const Installed* found;
    };
    const Case cases[] = {
        {{&WINZIP, &VELTRANO}, &VELTRANO},
        {{&WINRAR, &QUICKZIP}, &QUICKZIP},
        {{&WINRAR, &WINZIP, &ZIPCENTRAL}, &ZIPCENTRAL},
        {{&WINRAR, &WINZIP}, &WINZIP},
        {{&WINRAR, &ZIPCENTRAL, &WINZIP, &QUICKZIP, &VELTRANO}, &VELTRANO},
    };
    for (const Case& c : cases) {
        host::clearRegistry();
        for (const Installed* a : c.installed) install(*a);
        EXPECT_TRUE(detect());
        EXPECT_STREQ(name, c.found->name);
        EXPECT_STREQ(path, c.found->path);
    }
}

TEST_F(Archiver, MissingKeysValuesAndEmptyValuesCountAsAbsent) {
    host::addRegistryKey(ROOT_CURRENT_USER, VELTRANO.key);              // key without its value
    host::setRegistryValue(ROOT_LOCAL_MACHINE, QUICKZIP.key, "", "");   // an empty value
    host::setRegistryValue(ROOT_LOCAL_MACHINE, ZIPCENTRAL.key, "Other", "C:\\x.exe");  // another value
    host::setRegistryValue(ROOT_LOCAL_MACHINE, VELTRANO.key, "Directory", "C:\\v.exe");  // wrong hive
    // WinRAR is checked last, so finding it shows that each of the four entries above was passed
    // over as absent.
    install(WINRAR);
    EXPECT_TRUE(detect());
    EXPECT_STREQ(name, "WinRAR");
    EXPECT_STREQ(path, WINRAR.path);
}

TEST_F(Archiver, NoneFound) {
    host::addRegistryKey(ROOT_CURRENT_USER, VELTRANO.key);
    // On failure both buffers are set to empty strings rather than left holding the 'x' fill.
    EXPECT_FALSE(detect());
    EXPECT_STREQ(path, "");
    EXPECT_STREQ(name, "");
}

TEST_F(Archiver, NameIsCutToItsBufferAndMayBeLeftOut) {
    install(ZIPCENTRAL);
    // From "ZipCentral", a 4-byte name buffer gets "Zip" plus its terminator; name[4] still being
    // 'x' shows nothing was written past those bytes.
    EXPECT_TRUE(detect(4));
    EXPECT_STREQ(name, "Zip");
    EXPECT_EQ(name[4], 'x') << "wrote past the name buffer";
    char bare[64];
    // A null name with size 0 is accepted, and the path is still written.
    EXPECT_TRUE(install::detectArchiver(bare, sizeof bare, nullptr, 0));
    EXPECT_STREQ(bare, ZIPCENTRAL.path);
}

}  // namespace
