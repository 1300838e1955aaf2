// The run flow: command-tail cutting, the order of steps, exit codes.
#include <gtest/gtest.h>

#include <string.h>

#include "engine/engine.h"
#include "install/launch.h"
#include "platform/host.h"
#include "app/runflow.h"
#include "support/fake_ui.h"
#include "support/sfx_fixture.h"

namespace {

// Tests the self-extractor run flow: how the command tail is cut, which UI calls happen and in
// what order around the main dialog, and how engine results, dialog endings and launch results
// become exit codes. The RunFlow fixture resets the fake UI, writes the given parts through
// fixture::writeSfx and runs the whole flow with an empty tail. Its tests then read back the
// fake's recorded calls, the dialog owner and the host's shown message boxes. The mapping
// functions for exit codes are checked through case tables, without the fixture.
struct TailCase {
    const char* line;
    const char* tail;
};

TEST(CommandTail, CutsTheProgramName) {
    // After an unquoted name, spaces are skipped. A tab does not end that name, so "setup.exe\t/x
    // /s" gives "/s". After a closing quote, a tab is kept in the tail. With an unclosed quote,
    // the whole line comes back.
    const TailCase cases[] = {
        {"\"C:\\Program Files\\setup.exe\"   /s", "/s"},
        {"setup.exe /s", "/s"},
        {"setup.exe", ""},
        {"\"C:\\a b\\setup.exe\"", ""},
        {"\"C:\\a b\\setup.exe /s", "\"C:\\a b\\setup.exe /s"},  // unclosed quote: all of it
        {"\"setup.exe\"\t/s", "\t/s"},                         // a tab is no separator
        {"setup.exe\t/x /s", "/s"},
        {"", ""},
    };
    for (const TailCase& c : cases) {
        // The line is copied into a std::string so commandTail gets a writable buffer, and the
        // result is compared as text rather than as a pointer.
        std::string line = c.line;
        EXPECT_STREQ(app::commandTail(line.data()), c.tail) << c.line;
    }
}

class RunFlow : public ::testing::Test {
protected:
    void SetUp() override { fakeui::reset(); }
    // The parts are written anew before every run, so each run sees its own case's settings. The
    // tail is a writable empty array.
    int run(const fixture::SfxParts& parts) {
        fixture::writeSfx(parts);
        char tail[] = "";
        return app::runSelfExtractor(tail);
    }
};

// The outcome set before each run decides the ending the fake dialog reports.
TEST_F(RunFlow, ExitCodeIsTheOneTheDialogsEndingCallsFor) {
    fixture::SfxParts p;
    fakeui::state.dialogOutcome = {frontend::ENDED_COMPLETED, 0, 0};
    EXPECT_EQ(run(p), app::EXIT_COMPLETED);
    fakeui::state.dialogOutcome = {frontend::ENDED_LAUNCHED, install::LAUNCH_FAILED, 0};
    EXPECT_EQ(run(p), app::EXIT_LAUNCH_FAILED);
    fakeui::state.dialogOutcome = {frontend::ENDED_CLOSED, 0, 0};
    // Calls are cleared only before the last run, so the expected list holds one run's calls. It
    // fixes the order: controls, link class and rich edit come before the dialog, and the link
    // class is unregistered after it.
    fakeui::state.calls.clear();
    EXPECT_EQ(run(p), app::EXIT_FAILED);
    const std::vector<std::string> expected = {"initCommonControls", "registerLinkClass",
                                               "loadRichEdit", "runMainDialog",
                                               "unregisterLinkClass"};
    EXPECT_EQ(fakeui::state.calls, expected);
}

TEST_F(RunFlow, InitFailuresEndWithOneMessage) {
    // A which of 0 fails link-class registration and a which of 1 fails rich-edit loading. The
    // reset restores the other flag, so each pass fails one step only.
    for (int which = 0; which < 2; ++which) {
        fakeui::reset();
        (which == 0 ? fakeui::state.linkClassOk : fakeui::state.richEditOk) = false;
        fixture::SfxParts p;
        EXPECT_EQ(run(p), app::EXIT_FAILED);
        // Each failure must show exactly one box, with the expected text and caption.
        ASSERT_EQ(platform::host::shownBoxes().size(), 1u);
        EXPECT_EQ(platform::host::shownBoxes()[0].text, "slot44");  // txtInitFailed
        EXPECT_EQ(platform::host::shownBoxes()[0].caption, "slot36");
    }
}

TEST_F(RunFlow, FailedSettingsNeverReachTheDialog) {
    fixture::SfxParts p;
    // The flow rejects settings with version 2, so the run must fail without the fake ever
    // recording runMainDialog.
    p.settings.version = 2;
    EXPECT_EQ(run(p), app::EXIT_FAILED);
    for (const std::string& call : fakeui::state.calls) EXPECT_NE(call, "runMainDialog");
}

struct UnattendedFailureCase {
    int engineResult;
    int exitCode;
};

TEST(ExitCodes, UnattendedFailuresTellSkippedMembersFromAFailedExtraction) {
    // Warning, bad-password and unsupported results count as skipped members. Every other listed
    // result counts as a failed extraction.
    const UnattendedFailureCase cases[] = {
        {engine::ENGINE_WARNING, app::EXIT_MEMBERS_SKIPPED},
        {engine::ENGINE_BAD_PASSWORD, app::EXIT_MEMBERS_SKIPPED},
        {engine::ENGINE_UNSUPPORTED, app::EXIT_MEMBERS_SKIPPED},
        {engine::ENGINE_ERROR, app::EXIT_EXTRACTION_FAILED},
        {engine::ENGINE_BAD_ARCHIVE, app::EXIT_EXTRACTION_FAILED},
        {engine::ENGINE_NO_MEMORY, app::EXIT_EXTRACTION_FAILED},
        {engine::ENGINE_NOTHING_FOUND, app::EXIT_EXTRACTION_FAILED},
        {engine::ENGINE_DISK, app::EXIT_EXTRACTION_FAILED},
        {engine::ENGINE_EOF, app::EXIT_EXTRACTION_FAILED},
    };
    for (const UnattendedFailureCase& c : cases)
        EXPECT_EQ(app::unattendedFailureCode(c.engineResult), c.exitCode) << c.engineResult;
}

struct OutcomeCase {
    frontend::Outcome outcome;
    bool unattended;
    int exitCode;
};

// The run flow alone turns the dialog's ending into the exit code.
TEST(ExitCodes, OfTheDialogsOutcome) {
    // A closed dialog fails whether or not the run is unattended. A launched command's own code,
    // 3010 here, passes through only when unattended. A failed unattended run takes its detail
    // through the unattended failure mapping.
    const OutcomeCase cases[] = {
        {{frontend::ENDED_CLOSED, 0, 0}, false, app::EXIT_FAILED},
        {{frontend::ENDED_CLOSED, 0, 0}, true, app::EXIT_FAILED},
        {{frontend::ENDED_COMPLETED, 0, 0}, true, app::EXIT_COMPLETED},
        {{frontend::ENDED_LAUNCHED, install::LAUNCH_STARTED, 0}, false, app::EXIT_COMPLETED},
        {{frontend::ENDED_LAUNCHED, install::LAUNCH_FAILED, 0}, false, app::EXIT_LAUNCH_FAILED},
        {{frontend::ENDED_LAUNCHED, install::LAUNCH_ENDED, 3010}, false, app::EXIT_COMPLETED},
        {{frontend::ENDED_LAUNCHED, install::LAUNCH_ENDED, 3010}, true, 3010},  // the command's own code
        {{frontend::ENDED_RUN_FAILED, engine::ENGINE_WARNING, 0}, true, app::EXIT_MEMBERS_SKIPPED},
        {{frontend::ENDED_RUN_FAILED, engine::ENGINE_DISK, 0}, true, app::EXIT_EXTRACTION_FAILED},
    };
    for (const OutcomeCase& c : cases)
        EXPECT_EQ(app::exitCodeOf(c.outcome, c.unattended), c.exitCode)
            << c.outcome.ending << " " << c.outcome.detail << " " << c.unattended;
}

struct LaunchExitCase {
    install::LaunchResult launch;
    uint32_t programCode;
    bool unattended;
    int exitCode;
};

TEST(ExitCodes, AfterTheLaunch) {
    // Only an unattended LAUNCH_ENDED with a nonzero code returns that code. A code of 0 gives
    // EXIT_COMPLETED, and a code above INT_MAX comes back as the same bits in an int.
    const LaunchExitCase cases[] = {
        {install::LAUNCH_FAILED, 0, false, app::EXIT_LAUNCH_FAILED},
        {install::LAUNCH_FAILED, 0, true, app::EXIT_LAUNCH_FAILED},
        {install::LAUNCH_STARTED, 0, true, app::EXIT_COMPLETED},
        {install::LAUNCH_ENDED, 7, false, app::EXIT_COMPLETED},  // only unattended runs pass it on
        {install::LAUNCH_ENDED, 7, true, 7},
        {install::LAUNCH_ENDED, 0, true, app::EXIT_COMPLETED},
        {install::LAUNCH_ENDED, 0xC0000005u, true, static_cast<int>(0xC0000005u)},
    };
    for (const LaunchExitCase& c : cases)
        EXPECT_EQ(app::exitCodeAfterLaunch(c.launch, c.programCode, c.unattended), c.exitCode)
            << c.launch << " " << c.programCode << " " << c.unattended;
}

struct BackgroundCase {
    uint8_t optionA, optionB;
    bool created;
};

TEST_F(RunFlow, BackgroundWindowOnlyWhenSomethingIsShown) {
    // The window is skipped when 0x20 is clear, or when 0x40 and 0x10 are both set. Every other
    // case here creates it.
    const BackgroundCase cases[] = {
        {0x00, 0x20, true},         // background asked for
        {0x40, 0x20, true},         // automatic, progress shown
        {0x40, 0x20 | 0x10, false}, // automatic with hidden progress: nothing at all
        {0x00, 0x20 | 0x10, true},  // hidden progress but the dialog waits for the user
        {0x00, 0x00, false},
    };
    for (const BackgroundCase& c : cases) {
        fakeui::reset();
        fixture::SfxParts p;
        p.settings.optionA = c.optionA;
        p.settings.optionB = c.optionB;
        run(p);
        bool created = false;
        for (const std::string& call : fakeui::state.calls) created |= call == "createBackgroundWindow";
        EXPECT_EQ(created, c.created) << std::hex << int(c.optionA) << "/" << int(c.optionB);
        // The dialog is owned by the background window exactly when that window was created.
        EXPECT_EQ(fakeui::state.dialogOwner != nullptr, c.created);
    }
}

}  // namespace
