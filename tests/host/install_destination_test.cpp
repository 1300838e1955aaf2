// Destination tokens: every form in its order, the program-files and
// registry references with their tails, the fallbacks to the current folder,
// results that would pass 255 characters, and the fresh folder of
// "%TEMP-UNIQUE%" made in a real folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "install/cleanup.h"
#include "install/createdlog.h"
#include "install/destination.h"
#include "install/folder_maker.h"
#include "platform/registry_host.h"
#include "platform/shell_host.h"
#include "platform/system_folders_host.h"

namespace {

namespace host = platform::host;
using platform::ROOT_CURRENT_USER;
using platform::ROOT_LOCAL_MACHINE;
using platform::ROOT_USERS;

constexpr char CURRENT[] = "C:\\Work";
constexpr char PROGRAM_FILES[] = "C:\\Program Files";

class Destination : public ::testing::Test {
protected:
    void SetUp() override {
        host::clearRegistry();
        host::resetShell();
        host::setCurrentFolder(CURRENT);
        host::resetSystemFolders();
        host::setSystemFolder(platform::FOLDER_TEMP, "C:\\Temp\\");
        host::setSystemFolder(platform::FOLDER_WINDOWS, "C:\\WINDOWS");
        host::setSystemFolder(platform::FOLDER_SYSTEM, "C:\\WINDOWS\\system32");
        host::setSystemFolder(platform::FOLDER_FONTS, "C:\\WINDOWS\\Fonts");
        host::setSystemFolder(platform::FOLDER_DESKTOP, "C:\\Users\\Ann\\Desktop");
        host::setSystemFolder(platform::FOLDER_DOCUMENTS, "C:\\Users\\Ann\\Documents\\");
        host::setRegistryValue(ROOT_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                               "ProgramFilesDir", PROGRAM_FILES);
        host::setRegistryValue(ROOT_CURRENT_USER, "Software\\Vendor\\Tool", "Path", "D:\\Tool");
        host::setRegistryValue(ROOT_USERS, "Anything", "Value", "U:\\Users");
        host::setRegistryValue(ROOT_LOCAL_MACHINE, "Key", "Val", "M:\\Machine");
        host::setRegistryValue(ROOT_LOCAL_MACHINE, "Key", "", "M:\\Default\\");
        host::setRegistryValue(ROOT_LOCAL_MACHINE, "Key", "Missing", "C:\\Nowhere\\app.exe");
        host::setRegistryValue(ROOT_LOCAL_MACHINE, "Key", "V|a", "P:\\Pipe");
        host::addRegistryKey(ROOT_LOCAL_MACHINE, "Empty");
    }
    void TearDown() override {
        host::clearRegistry();
        host::resetShell();
        host::resetSystemFolders();
    }

    static std::string expanded(const std::string& text) {
        char buffer[264];
        EXPECT_LT(text.size(), install::EXPANDED_SIZE);
        memset(buffer, 'x', sizeof buffer);
        strcpy(buffer, text.c_str());
        install::expandDestination(buffer);
        EXPECT_LT(strlen(buffer), install::EXPANDED_SIZE) << text;
        return buffer;
    }
};

struct ExpandCase {
    const char* text;
    const char* expected;
};

void expectAll(const ExpandCase* begin, const ExpandCase* end,
               std::string (*expand)(const std::string&)) {
    for (const ExpandCase* c = begin; c != end; ++c) EXPECT_EQ(expand(c->text), c->expected) << c->text;
}

TEST_F(Destination, FoldersReplaceTheirTokens) {
    const ExpandCase cases[] = {
        {"%temp%\\Setup", "C:\\Temp\\Setup"},  // one backslash, the tail's case kept
        {"%TEMP%", "C:\\Temp\\"},
        {"Cache\\%Temp%Demo", "Cache\\C:\\Temp\\Demo"},
        {"><Demo", "C:\\Temp\\Demo"},
        {"a><b><", "aC:\\Temp\\bC:\\Temp\\"},
        {"%WIN%\\App", "C:\\WINDOWS\\App"},  // a folder without its backslash gets one
        {"%win%", "C:\\WINDOWS\\"},
        {"%FONTS%\\New", "C:\\WINDOWS\\Fonts\\New"},
        {"%DESKTOP%\\My App", "C:\\Users\\Ann\\Desktop\\My App"},
        {"%DOCS%\\a\\%docs%", "C:\\Users\\Ann\\Documents\\a\\C:\\Users\\Ann\\Documents\\"},
        {"%WINSYS%\\drivers", "C:\\WINDOWS\\system32\\drivers"},
    };
    expectAll(std::begin(cases), std::end(cases), expanded);
}

TEST_F(Destination, CurrentFolderAndTextAsWritten) {
    const ExpandCase cases[] = {
        {"", CURRENT},
        {".", CURRENT},
        {".\\Sub", ".\\Sub"},
        {"..", ".."},
        {"C:\\Program Files\\App", "C:\\Program Files\\App"},
        {"%TMP%\\x", "%TMP%\\x"},
        {"%TEMP-unique", "%TEMP-unique"},
        {"xHKLM\\Key\\Val", "xHKLM\\Key\\Val"},  // a reference only at the start
    };
    expectAll(std::begin(cases), std::end(cases), expanded);
}

TEST_F(Destination, TheFirstFormInOrderDecides) {
    const ExpandCase cases[] = {
        {"%TEMP%\\%WIN%", "C:\\Temp\\%WIN%"},
        {"%WIN%\\%TEMP%", "%WIN%\\C:\\Temp\\"},
        {"%PROG%\\%TEMP%", "C:\\Program Files\\%TEMP%"},
        {"HK%TEMP%", "HKC:\\Temp\\"},
        {"%WINSYS%%WIN%", "%WINSYS%C:\\WINDOWS\\"},
    };
    expectAll(std::begin(cases), std::end(cases), expanded);
}

TEST_F(Destination, ProgramFilesWithItsTail) {
    const ExpandCase cases[] = {
        {"%PROG%\\Vendor\\Tool", "C:\\Program Files\\Vendor\\Tool"},
        {"%PROG%", PROGRAM_FILES},
        {"%prog%\\", "C:\\Program Files\\"},
        {"Prefix%PROG%\\Tool", "C:\\Program Files\\Tool"},
        {"%PROG%dropped\\Tool", "C:\\Program Files\\Tool"},
        {"%PROG%NoTail", PROGRAM_FILES},
        // A '/' behind the token separates too: the tail was lost with it.
        {"%PROG%/My program", "C:\\Program Files\\My program"},
        {"%PROG%dropped/Tool\\Sub", "C:\\Program Files\\Tool\\Sub"},
        {"%PROG%/", "C:\\Program Files\\"},
    };
    expectAll(std::begin(cases), std::end(cases), expanded);
}

TEST_F(Destination, ProgramFilesMissingGivesTheCurrentFolder) {
    host::clearRegistry();
    EXPECT_EQ(expanded("%PROG%\\Vendor"), CURRENT);
}

TEST_F(Destination, RegistryReferences) {
    const ExpandCase cases[] = {
        {"hkcu\\Software\\Vendor\\Tool\\Path", "D:\\Tool"},
        {"HKEY_CURRENT_USER\\SOFTWARE\\VENDOR\\TOOL\\PATH|Sub\\Dir", "D:\\Tool\\Sub\\Dir"},
        {"HKCR\\Anything\\Value", "U:\\Users"},  // any other root names the users' hive
        {"HKU\\Anything\\Value|x", "U:\\Users\\x"},
        {"HKEY_USERS\\Anything\\Value", "U:\\Users"},
        {"HKLM\\Key\\Val", "M:\\Machine"},
        {"HKEY_LOCAL_MACHINE\\Key\\Val", "M:\\Machine"},
        {"HKLM\\Key\\|Data", "M:\\Default\\Data"},  // the default value; no doubled backslash
        {"HKLM\\Key\\V|a|b", "P:\\Pipe\\b"},  // the value's name runs to the last '|'
        {"HKLM\\Key\\Missing|Data", "C:\\Nowhere\\app.exe\\Data"},  // no such program: kept whole
        {"HKLM\\Value", CURRENT},                    // one backslash
        {"HK", CURRENT},
        {"HKLM|x\\y", CURRENT},
        {"HKLM\\NoSuch\\Key\\Val", CURRENT},
        {"HKLM\\Empty\\Val", CURRENT},
        {"HKCU\\Key\\Val", CURRENT},  // another hive
    };
    expectAll(std::begin(cases), std::end(cases), expanded);
}

TEST_F(Destination, ProgramValueLeavesItsFolder) {
    char dir[] = "/tmp/zsfx-destXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string exe = std::string(dir) + "/app.EXE";
    std::ofstream(exe) << "x";
    host::setRegistryValue(ROOT_LOCAL_MACHINE, "Software\\App Paths Example", "Path", exe);
    std::string folder(dir);
    for (char& c : folder)
        if (c == '/') c = '\\';
    EXPECT_EQ(expanded("HKLM\\Software\\App Paths Example\\Path|Data"), folder + "\\Data");
    EXPECT_EQ(expanded("HKLM\\Software\\App Paths Example\\Path"), folder);
    unlink(exe.c_str());
    rmdir(dir);
}

TEST_F(Destination, FoldersTheSystemCannotGiveAreTheCurrentFolder) {
    const platform::SystemFolder folders[] = {platform::FOLDER_TEMP, platform::FOLDER_WINDOWS,
                                              platform::FOLDER_SYSTEM, platform::FOLDER_FONTS,
                                              platform::FOLDER_DESKTOP, platform::FOLDER_DOCUMENTS};
    const char* tokens[] = {"%TEMP%\\a", "%WIN%\\a", "%WINSYS%\\a", "%FONTS%\\a", "%DESKTOP%\\a", "%DOCS%\\a"};
    static_assert(std::size(folders) == std::size(tokens));
    for (size_t i = 0; i < std::size(folders); ++i) {
        SetUp();
        host::setSystemFolder(folders[i], "");
        EXPECT_EQ(expanded(tokens[i]), CURRENT) << tokens[i];
    }
    SetUp();
    host::setSystemFolder(platform::FOLDER_TEMP, "");
    EXPECT_EQ(expanded("%TEMP-UNIQUE%"), CURRENT);
    EXPECT_EQ(expanded("><"), CURRENT);
}

TEST_F(Destination, ResultsStayWithin255Characters) {
    const std::string longFolder = "C:\\" + std::string(200, 'f');
    host::setSystemFolder(platform::FOLDER_TEMP, longFolder);
    // 204 + 51 characters fit exactly; one more gives the folder alone.
    EXPECT_EQ(expanded("%TEMP%\\" + std::string(51, 't')), longFolder + "\\" + std::string(51, 't'));
    EXPECT_EQ(expanded("%TEMP%\\" + std::string(52, 't')), longFolder + "\\");
    EXPECT_EQ(expanded("%TEMP%%TEMP%"), longFolder + "\\");

    host::setRegistryValue(ROOT_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                           "ProgramFilesDir", longFolder);
    EXPECT_EQ(expanded("%PROG%\\" + std::string(51, 'v')), longFolder + "\\" + std::string(51, 'v'));
    EXPECT_EQ(expanded("%PROG%\\" + std::string(52, 'v')), longFolder);

    // A value that does not fit is not read at all.
    host::setRegistryValue(ROOT_LOCAL_MACHINE, "Key", "Long", std::string(256, 'L'));
    EXPECT_EQ(expanded("HKLM\\Key\\Long"), CURRENT);
    host::setRegistryValue(ROOT_LOCAL_MACHINE, "Key", "Long", std::string(255, 'L'));
    EXPECT_EQ(expanded("HKLM\\Key\\Long"), std::string(255, 'L'));
    EXPECT_EQ(expanded("HKLM\\Key\\Long|t"), std::string(255, 'L'));
}

// "%TEMP-UNIQUE%" in a real folder: names already taken, by a file or a
// folder, are passed over and only a folder made by the call is used.
class FreshFolder : public Destination {
protected:
    void SetUp() override {
        Destination::SetUp();
        ASSERT_NE(mkdtemp(dir), nullptr);
        host::setSystemFolder(platform::FOLDER_TEMP, std::string(dir) + "\\");
    }
    void TearDown() override {
        install::releaseFreshFolder();
        std::string command = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(command.c_str()), 0);
        Destination::TearDown();
    }
    std::string in(const char* name) const { return std::string(dir) + "/" + name; }
    bool isEmptyFolder(const char* name) const {
        struct stat st;
        std::string p = in(name);
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && rmdir(p.c_str()) == 0 &&
               mkdir(p.c_str(), 0777) == 0;
    }
    bool exists(const char* name) const {
        struct stat st;
        return stat(in(name).c_str(), &st) == 0;
    }
    // The path of `name` in the temporary folder as the stub spells it.
    std::string windowsPath(const char* name) const { return std::string(dir) + "\\" + name; }
    char dir[32] = "/tmp/zsfx-freshXXXXXX";
};

TEST_F(FreshFolder, TakenNamesArePassedOver) {
    host::setFreshNameSeed(0x1A2);
    std::ofstream(in("SFX1A2.TMP")) << "someone else's";
    ASSERT_EQ(mkdir(in("SFX1A3.TMP").c_str(), 0777), 0);
    // The backslash behind the token stays after the folder's own.
    EXPECT_EQ(expanded("%TEMP-UNIQUE%\\Data"), std::string(dir) + "\\SFX1A4.TMP\\\\Data");
    EXPECT_TRUE(isEmptyFolder("SFX1A4.TMP"));
    struct stat st;
    ASSERT_EQ(stat(in("SFX1A2.TMP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the other file was left alone";

    // The same seed again: the folder just made is taken now.
    EXPECT_EQ(expanded("%temp-unique%"), std::string(dir) + "\\SFX1A5.TMP\\");
}

TEST_F(FreshFolder, NumbersWrapAfterFourHexDigits) {
    host::setFreshNameSeed(0x2FFFF);
    ASSERT_EQ(mkdir(in("SFXFFFF.TMP").c_str(), 0777), 0);
    EXPECT_EQ(expanded("%TEMP-UNIQUE%"), std::string(dir) + "\\SFX0.TMP\\");
    EXPECT_TRUE(isEmptyFolder("SFX0.TMP"));
}

TEST_F(FreshFolder, NoFolderMadeGivesTheCurrentFolder) {
    host::setSystemFolder(platform::FOLDER_TEMP, std::string(dir) + "\\missing\\");
    EXPECT_EQ(expanded("%TEMP-UNIQUE%\\Data"), CURRENT);
}

// The fresh folder is made at once, so that its name stays this process's
// own, and removed at the end of the process when it is empty: when nothing
// was extracted into it (the usage text, Close, a declined start message,
// /d elsewhere), or when the run that used it was taken back (a cancel, the
// deletion after the run command), which leaves it empty. A run's files
// keep it, and so do another's (a folder that is not empty stays).
TEST_F(FreshFolder, RemovedAtTheEndUnlessItHoldsFiles) {
    host::setFreshNameSeed(0x10);
    EXPECT_EQ(expanded("%TEMP-UNIQUE%\\Data"), windowsPath("SFX10.TMP\\\\Data"));
    ASSERT_TRUE(exists("SFX10.TMP"));
    install::releaseFreshFolder();
    EXPECT_FALSE(exists("SFX10.TMP")) << "nothing was extracted into it";

    host::setFreshNameSeed(0x20);
    EXPECT_EQ(expanded("%TEMP-UNIQUE%"), windowsPath("SFX20.TMP\\"));
    ASSERT_EQ(mkdir(in("SFX20.TMP/Data").c_str(), 0777), 0);
    std::ofstream(in("SFX20.TMP/Data/setup.exe")) << "extracted";
    install::releaseFreshFolder();
    EXPECT_TRUE(exists("SFX20.TMP/Data/setup.exe")) << "a run's files keep it";
}

// Taking back a run into the fresh folder: its files and the folders it
// made go (install/cleanup.h), and the end of the process then removes
// the fresh folder itself, which the run found already there.
TEST_F(FreshFolder, ARunTakenBackLeavesNothing) {
    install::initLogStore();
    install::createdFileLog = install::logOpen();
    install::writtenFileLog = install::logOpen();
    host::setFreshNameSeed(0x30);
    char destination[264];
    strcpy(destination, expanded("%TEMP-UNIQUE%\\Data").c_str());
    install::makeFolderPath(destination);
    const std::string file = windowsPath("SFX30.TMP\\Data\\readme.txt");
    std::ofstream(in("SFX30.TMP/Data/readme.txt")) << "extracted";
    install::logAppend(install::writtenFileLog, file.c_str());
    EXPECT_EQ(install::logCount(install::createdFileLog), 1) << "the run made Data, not the fresh folder";

    install::removeExtractedFiles(install::writtenFileLog, install::createdFileLog);
    EXPECT_TRUE(exists("SFX30.TMP"));
    install::releaseFreshFolder();
    EXPECT_FALSE(exists("SFX30.TMP"));
    install::releaseLogStore();
    install::createdFileLog = install::writtenFileLog = 0;
}

}  // namespace
