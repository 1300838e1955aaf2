// The post-extraction launch: placeholders in their order, the split into
// file, parameters and verb, the shell request, and the wait with its pump
// and the "isdelete" hold.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "install/launch.h"
#include "platform/host.h"
#include "platform/shell_host.h"

namespace {

namespace host = platform::host;

constexpr char DESTINATION[] = "D:\\Dest\\";
constexpr char STUB[] = "C:\\Stub\\setup.exe";

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        host::resetShell();
        host::setCurrentFolder("C:\\Work\\Sub");
        host::setModulePath(STUB);
        calls.clear();
    }
    void TearDown() override {
        host::resetShell();
        host::setModulePath("");
    }

    static std::string resolved(const std::string& command, const char* destination = DESTINATION) {
        char buffer[install::COMMAND_SIZE];
        strcpy(buffer, command.c_str());
        install::resolvePlaceholders(buffer, destination);
        return buffer;
    }

    // The front end records into the shell's own sequence, so that a test
    // sees its calls between the waits and sleeps.
    static void pump() { host::recordEvent("pump"); }
    static void startFailed(platform::Window, const char* text) { calls.push_back(std::string("failed ") + text); }
    static std::vector<std::string> calls;
    int owner = 0;
    const install::LaunchFrontEnd frontEnd = {&owner, pump, startFailed};

    install::LaunchResult launch(const char* command, const char* destinationDir, bool waitForEnd) {
        char dir[260];
        strcpy(dir, destinationDir);
        exitCode = 12345;
        install::LaunchResult result = install::launchRunCommand(command, dir, waitForEnd, frontEnd, &exitCode);
        destinationAfter = dir;
        return result;
    }
    std::string destinationAfter;
    uint32_t exitCode = 0;
};
std::vector<std::string> Launch::calls;

struct PlaceholderCase {
    const char* command;
    const char* resolved;
};

TEST_F(Launch, PlaceholdersInTheirOrder) {
    const PlaceholderCase cases[] = {
        {"setup.exe|/silent", "setup.exe|/silent"},
        // The destination, with a following backslash merged into its own.
        {"{P}setup.exe", "D:\\Dest\\setup.exe"},
        {"{P}\\setup.exe", "D:\\Dest\\setup.exe"},
        {"{p}\\setup.exe", "D:\\Dest\\setup.exe"},
        {"><setup.exe", "D:\\Dest\\setup.exe"},
        {"><\\bin\\x.exe|><\\data", "D:\\Dest\\bin\\x.exe|D:\\Dest\\data"},
        // The parent of the current folder, then the current folder: "..\"
        // goes first, or its ".\" would be taken for the current folder.
        {"..\\tool.exe", "C:\\Work\\tool.exe"},
        {".\\tool.exe", "C:\\Work\\Sub\\tool.exe"},
        {"..\\a|.\\b", "C:\\Work\\a|C:\\Work\\Sub\\b"},
        // The stub's folder (no merge: a second backslash stays), then its path.
        {"{S}", "C:\\Stub\\setup.exe"},
        {"{S}\\readme.txt", "C:\\Stub\\readme.txt"},
        {"{s}\\\\readme.txt", "C:\\Stub\\\\readme.txt"},
        {"{S}|{S}\\x", "C:\\Stub\\setup.exe|C:\\Stub\\x"},
        {"{Q}\\x", "{Q}\\x"},
    };
    for (const PlaceholderCase& c : cases) EXPECT_EQ(resolved(c.command), c.resolved) << c.command;
}

TEST_F(Launch, LaterRowsActOnWhatEarlierRowsInserted) {
    // A relative destination: its ".\" is then taken for the current folder.
    EXPECT_EQ(resolved("{P}x.exe", ".\\Out\\"), "C:\\Work\\Sub\\Out\\x.exe");
    // A current folder that holds "{S}" (a folder may be named so) gets it
    // replaced in turn: the stub's rows come last.
    host::setCurrentFolder("C:\\{S}");
    EXPECT_EQ(resolved(".\\x"), "C:\\C:\\Stub\\x");
}

TEST_F(Launch, FoldersAtTheirEdges) {
    // A current folder at a drive's root is its own parent.
    host::setCurrentFolder("C:\\");
    EXPECT_EQ(resolved("..\\t.exe|.\\u"), "C:\\t.exe|C:\\u");
    // A module path without a backslash has no folder.
    host::setModulePath("setup.exe");
    EXPECT_EQ(resolved("{S}\\readme.txt|{S}"), "readme.txt|setup.exe");
}

TEST_F(Launch, AReplacementThatDoesNotFitLeavesTheCommand) {
    std::string command = "{P}" + std::string(install::COMMAND_SIZE - 8, 'x');
    EXPECT_EQ(resolved(command), command);
    // The rows before and after still act.
    std::string shorter = "{P}" + std::string(install::COMMAND_SIZE - 30, 'x') + "{S}";
    EXPECT_EQ(resolved(shorter), "D:\\Dest\\" + std::string(install::COMMAND_SIZE - 30, 'x') + STUB);
}

struct SplitCase {
    const char* command;
    const char* verb;  // null: the default verb
    const char* file;
    const char* parameters;
};

TEST_F(Launch, CommandSplitAndInfVerb) {
    const SplitCase cases[] = {
        {"setup.exe|/silent", nullptr, "setup.exe", "/silent"},
        {"setup.exe", nullptr, "setup.exe", nullptr},
        {"setup.exe|", nullptr, "setup.exe", nullptr},
        {"a.exe|b|c", nullptr, "a.exe", "b|c"},
        {"drivers\\board.INF", "Install", "drivers\\board.INF", nullptr},
        {"my.info.exe|/q", "Install", "my.info.exe", "/q"},
        // Only the file part decides the verb.
        {"setup.exe|driver.inf", nullptr, "setup.exe", "driver.inf"},
    };
    for (const SplitCase& c : cases) {
        char buffer[64];
        strcpy(buffer, c.command);
        install::LaunchParts parts = install::splitCommand(buffer);
        EXPECT_STREQ(parts.verb, c.verb) << c.command;
        EXPECT_STREQ(parts.file, c.file) << c.command;
        EXPECT_STREQ(parts.parameters, c.parameters) << c.command;
    }
}

TEST_F(Launch, RequestToTheShell) {
    EXPECT_EQ(launch("{P}drivers\\board.inf|/x", "D:/Dest/App", false), install::LAUNCH_STARTED);
    EXPECT_EQ(destinationAfter, "D:\\Dest\\App") << "the destination's slashes are rewritten in place";
    ASSERT_EQ(host::startRequests().size(), 1u);
    const host::StartRequest& r = host::startRequests()[0];
    EXPECT_EQ(r.owner, &owner);
    EXPECT_EQ(r.verb, "Install");
    EXPECT_EQ(r.file, "D:\\Dest\\App\\drivers\\board.inf");
    EXPECT_EQ(r.parameters, "/x");
    EXPECT_EQ(r.folder, "D:\\Dest\\App") << "without its trailing backslash";
    EXPECT_EQ(r.show, platform::SHOW_NORMAL);
    EXPECT_TRUE(r.keepProcess);
    EXPECT_TRUE(calls.empty());

    host::resetShell();
    EXPECT_EQ(launch("setup.exe", "C:\\", false), install::LAUNCH_STARTED);
    ASSERT_EQ(host::startRequests().size(), 1u);
    EXPECT_EQ(host::startRequests()[0].folder, "C:\\") << "a drive root keeps its backslash";
    EXPECT_EQ(host::startRequests()[0].verb, host::NO_TEXT);
    EXPECT_EQ(host::startRequests()[0].parameters, host::NO_TEXT);
}

TEST_F(Launch, AFailedStartHandsTheSystemTextToTheFrontEnd) {
    host::failNextStart("The system cannot find the file specified.");
    EXPECT_EQ(launch("missing.exe", "D:\\Dest", true), install::LAUNCH_FAILED);
    EXPECT_EQ(calls, std::vector<std::string>{"failed The system cannot find the file specified."});
    EXPECT_TRUE(host::shellEvents().empty()) << "nothing is waited for";
}

struct WaitCase {
    const char* name;
    bool waitForEnd;
    int processWaits;
    bool noProcess;
    int holdPolls;
    std::vector<std::string> events;
};

TEST_F(Launch, WaitWithPumpAndHoldWindow) {
    const WaitCase cases[] = {
        {"no wait without deleteAfterRun", false, 3, false, 2, {"idle 1000", "close"}},
        {"process ends at once", true, 0, false, 0, {"idle 1000", "wait 10", "window isdelete", "close"}},
        {"pump and sleep between looks",
         true,
         2,
         false,
         0,
         {"idle 1000", "wait 10", "pump", "sleep 500", "wait 10", "pump", "sleep 500", "wait 10",
          "window isdelete", "close"}},
        {"hold window kept open twice",
         true,
         0,
         false,
         2,
         {"idle 1000", "wait 10", "window isdelete", "sleep 500", "pump", "window isdelete",
          "sleep 500", "pump", "window isdelete", "close"}},
        {"no process: only the hold window is waited for",
         true,
         5,
         true,
         1,
         {"idle 1000", "wait 10", "window isdelete", "sleep 500", "pump", "window isdelete"}},
    };
    for (const WaitCase& c : cases) {
        host::resetShell();
        host::scriptProcess(c.processWaits, c.noProcess);
        host::scriptHoldWindow(c.holdPolls);
        host::scriptExitCode(3010);
        const install::LaunchResult expected =
            c.waitForEnd && !c.noProcess ? install::LAUNCH_ENDED : install::LAUNCH_STARTED;
        EXPECT_EQ(launch("setup.exe", "D:\\Dest", c.waitForEnd), expected) << c.name;
        EXPECT_EQ(host::shellEvents(), c.events) << c.name;
        // The program's code is known only when its end was waited for.
        EXPECT_EQ(exitCode, expected == install::LAUNCH_ENDED ? 3010u : 12345u) << c.name;
    }
}

struct BareInfCase {
    const char* command;
    const char* destination;
    const char* file;  // as the shell gets it
};

TEST_F(Launch, ABareInfNameIsTakenFromTheDestination) {
    const BareInfCase cases[] = {
        {"MyDriver.inf", "D:\\Dest", "D:\\Dest\\MyDriver.inf"},
        {"MyDriver.INF|/x", "D:\\Dest\\", "D:\\Dest\\MyDriver.INF"},
        {"board.inf", "C:\\", "C:\\board.inf"},
        // A name with any folder, or a drive, stays as written.
        {"drivers\\board.inf", "D:\\Dest", "drivers\\board.inf"},
        {"drivers/board.inf", "D:\\Dest", "drivers/board.inf"},
        {"C:board.inf", "D:\\Dest", "C:board.inf"},
        {"{P}board.inf", "D:\\Dest", "D:\\Dest\\board.inf"},
        // Only an ".inf" file goes to the installer.
        {"setup.exe", "D:\\Dest", "setup.exe"},
    };
    for (const BareInfCase& c : cases) {
        host::resetShell();
        EXPECT_EQ(launch(c.command, c.destination, false), install::LAUNCH_STARTED) << c.command;
        ASSERT_EQ(host::startRequests().size(), 1u) << c.command;
        EXPECT_EQ(host::startRequests()[0].file, c.file) << c.command;
    }
    // A path that would not fit the command buffer leaves the name alone.
    std::string name(install::COMMAND_SIZE - 8, 'n');
    name += ".inf";
    host::resetShell();
    launch(name.c_str(), "D:\\Dest", false);
    EXPECT_EQ(host::startRequests()[0].file, name);
}

// A failed start whose thread error code is clear is reported by the shell's
// old result code. From 26 on those are no system error codes of the same
// value: "no association" (31) must not read as system error 31, "a device
// attached to the system is not functioning".
TEST(ShellResult, OldResultsMeanTheirOwnErrors) {
    const struct {
        uintptr_t result;
        uint32_t error;
    } cases[] = {
        {0, 8},      // out of memory: ERROR_NOT_ENOUGH_MEMORY
        {2, 2},      // SE_ERR_FNF: ERROR_FILE_NOT_FOUND
        {3, 3},      // SE_ERR_PNF: ERROR_PATH_NOT_FOUND
        {5, 5},      // SE_ERR_ACCESSDENIED: ERROR_ACCESS_DENIED
        {8, 8},      // SE_ERR_OOM: ERROR_NOT_ENOUGH_MEMORY
        {11, 11},    // ERROR_BAD_FORMAT
        {26, 32},    // SE_ERR_SHARE: ERROR_SHARING_VIOLATION
        {27, 1155},  // SE_ERR_ASSOCINCOMPLETE: ERROR_NO_ASSOCIATION
        {28, 1156},  // SE_ERR_DDETIMEOUT: ERROR_DDE_FAIL
        {29, 1156},  // SE_ERR_DDEFAIL
        {30, 1156},  // SE_ERR_DDEBUSY
        {31, 1155},  // SE_ERR_NOASSOC: ERROR_NO_ASSOCIATION
        {32, 1157},  // SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND
        {33, 33},    // not an old result: passed on
    };
    for (const auto& c : cases) EXPECT_EQ(platform::shellResultError(c.result), c.error) << c.result;
}

}  // namespace
