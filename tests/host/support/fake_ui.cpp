// Recording stand-in for the run flow's user-interface steps, so that the
// run flow runs on the host. Tests set what each step answers.
#include "support/fake_ui.h"

namespace fakeui {
State state;
void reset() { state = State{}; }
}  // namespace fakeui

namespace frontend {
using fakeui::state;
void initCommonControls() { state.calls.push_back("initCommonControls"); }
bool registerLinkClass() {
    state.calls.push_back("registerLinkClass");
    return state.linkClassOk;
}
void unregisterLinkClass() { state.calls.push_back("unregisterLinkClass"); }
bool loadRichEdit() {
    state.calls.push_back("loadRichEdit");
    return state.richEditOk;
}
bool registerBackgroundClass() {
    state.calls.push_back("registerBackgroundClass");
    return true;
}
platform::Window createBackgroundWindow(const frontend::Session&) {
    state.calls.push_back("createBackgroundWindow");
    return &state;
}
void destroyBackgroundWindow(platform::Window) { state.calls.push_back("destroyBackgroundWindow"); }
platform::Window desktopWindow() { return nullptr; }
void runMainDialog(platform::Window owner, const Session&, Outcome& outcome) {
    state.calls.push_back("runMainDialog");
    state.dialogOwner = owner;
    outcome = state.dialogOutcome;
}
}  // namespace frontend
