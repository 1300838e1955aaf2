// zsfx-probe.exe: looks at and acts on the top-level windows of other
// processes, for shell tests running under wine. See tests/wine/README.md.
//
//   zsfx-probe.exe COMMAND [WINDOW OPTIONS] [ARGUMENTS]
//
// Window options pick the window (the first match in z-order when several
// match; waiting up to --timeout for one to appear):
//   --caption PATTERN   exact caption; '*' and '?' are wildcards
//   --caption-has TEXT  caption contains TEXT
//   --hwnd 0xHANDLE     exactly this window
//   --pid N             only windows of process N
//   --hidden            hidden windows count too
//   --timeout MS        how long to wait for the window (default 10000)
//
// Commands:
//   list                         every visible top-level window (--hidden: all), one line each
//   find                         wait for the window, print its header line
//   wait-gone                    wait until no window matches
//   dump                         dump every matching window (controls, list items)
//   press ID | --text LABEL      press a button (by id, or by its label without '&')
//   type ID TEXT                 replace the text of edit ID
//   check ID 0|1                 untick / tick check box (or radio button) ID
//   select ID INDEX[,INDEX...]   select list items (--add keeps an existing multiple selection; "none" clears it)
//   select ID --item TEXT        select the item with this text
//   close                        send WM_CLOSE to the window
//   shot FILE.bmp                save what the window shows (frame included)
//
// Output: the lines of rig::dumpLines(), plus `ok COMMAND` after an action or
// `error REASON` on stderr. Exit status: 0 done, 1 no such window (timeout),
// 2 the action failed, 3 bad usage.
#include "winrig.h"

#include <string>
#include <vector>

namespace {

enum ExitStatus { EXIT_DONE = 0, EXIT_NO_WINDOW = 1, EXIT_ACTION_FAILED = 2, EXIT_USAGE = 3 };

constexpr DWORD DEFAULT_TIMEOUT_MS = 10000;
constexpr DWORD POLL_MS = 30;

struct Args {
    std::wstring command;
    rig::WindowQuery query;
    DWORD timeoutMs = DEFAULT_TIMEOUT_MS;
    std::vector<std::wstring> positional;
    std::wstring buttonText;
    std::wstring itemText;
    bool hasButtonText = false, hasItemText = false, add = false;
};

int usage(const std::string& why) {
    fprintf(stderr, "error usage: %s (see the comment at the top of tests/wine/probe.cpp)\n", why.c_str());
    return EXIT_USAGE;
}

// Returns an empty string on success, else what was wrong.
std::string parseArgs(const std::vector<std::wstring>& in, Args& a) {
    for (size_t i = 0; i < in.size(); ++i) {
        const std::wstring& arg = in[i];
        auto value = [&](std::wstring& out) {
            if (i + 1 >= in.size()) return false;
            out = in[++i];
            return true;
        };
        std::wstring v;
        long long n = 0;
        if (arg == L"--caption" || arg == L"--caption-has") {
            if (!value(v)) return "missing value of " + rig::toUtf8(arg);
            a.query.caption = v;
            a.query.anyCaption = false;
            a.query.substring = arg == L"--caption-has";
        } else if (arg == L"--hwnd") {
            if (!value(v) || !rig::parseInt(v, n)) return "--hwnd takes a handle";
            a.query.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(n));
        } else if (arg == L"--pid") {
            if (!value(v) || !rig::parseInt(v, n)) return "--pid takes a number";
            a.query.pid = static_cast<DWORD>(n);
        } else if (arg == L"--timeout") {
            if (!value(v) || !rig::parseInt(v, n) || n < 0) return "--timeout takes milliseconds";
            a.timeoutMs = static_cast<DWORD>(n);
        } else if (arg == L"--hidden" || arg == L"--all") {
            a.query.includeHidden = true;
        } else if (arg == L"--text") {
            if (!value(a.buttonText)) return "--text takes a button label";
            a.hasButtonText = true;
        } else if (arg == L"--item") {
            if (!value(a.itemText)) return "--item takes an item text";
            a.hasItemText = true;
        } else if (arg == L"--add") {
            a.add = true;
        } else if (a.command.empty()) {
            a.command = arg;
        } else {
            a.positional.push_back(arg);
        }
    }
    if (a.command.empty()) return "no command";
    return std::string();
}

std::vector<HWND> waitForWindows(const Args& a) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HWND> found = rig::findWindows(a.query);
        if (!found.empty() || GetTickCount() - start >= a.timeoutMs) return found;
        Sleep(POLL_MS);
    }
}

int windowMissing(const Args& a) {
    fprintf(stderr, "error no-window caption=%s timeout=%lu\n", rig::quoted(a.query.caption).c_str(),
            static_cast<unsigned long>(a.timeoutMs));
    return EXIT_NO_WINDOW;
}

int actionResult(const char* command, rig::ActResult r) {
    if (r == rig::ActResult::Done) {
        rig::emit(std::string("ok ") + command);
        return EXIT_DONE;
    }
    fprintf(stderr, "error %s %s\n", command, rig::actResultName(r));
    return EXIT_ACTION_FAILED;
}

bool positionalInt(const Args& a, size_t index, long long& out) {
    return index < a.positional.size() && rig::parseInt(a.positional[index], out);
}

int runList(const Args& a) {
    for (HWND h : rig::topLevelWindows()) {
        if (!a.query.includeHidden && !IsWindowVisible(h)) continue;
        if (!rig::matches(a.query, h)) continue;
        rig::emit(rig::windowLine(rig::snapshot(h)));
    }
    return EXIT_DONE;
}

int runWaitGone(const Args& a) {
    DWORD start = GetTickCount();
    while (!rig::findWindows(a.query).empty()) {
        if (GetTickCount() - start >= a.timeoutMs) {
            fprintf(stderr, "error still-there caption=%s\n", rig::quoted(a.query.caption).c_str());
            return EXIT_NO_WINDOW;
        }
        Sleep(POLL_MS);
    }
    rig::emit("ok wait-gone");
    return EXIT_DONE;
}

// The commands that act on one window.
int runOnWindow(const Args& a, HWND w) {
    const std::wstring& c = a.command;
    long long id = 0, n = 0;
    if (c == L"find") {
        rig::emit(rig::windowLine(rig::snapshot(w)));
        return EXIT_DONE;
    }
    if (c == L"press") {
        if (a.hasButtonText) {
            int found = rig::buttonIdByText(w, a.buttonText);
            if (!found) return actionResult("press", rig::ActResult::NoSuchControl);
            id = found;
        } else if (!positionalInt(a, 0, id)) {
            return usage("press takes a control id or --text LABEL");
        }
        return actionResult("press", rig::press(w, static_cast<int>(id)));
    }
    if (c == L"type") {
        if (!positionalInt(a, 0, id) || a.positional.size() != 2) return usage("type takes ID TEXT");
        return actionResult("type", rig::typeText(w, static_cast<int>(id), a.positional[1]));
    }
    if (c == L"check") {
        if (!positionalInt(a, 0, id) || !positionalInt(a, 1, n)) return usage("check takes ID 0|1");
        return actionResult("check", rig::setCheck(w, static_cast<int>(id), static_cast<int>(n)));
    }
    if (c == L"select") {
        if (!positionalInt(a, 0, id)) return usage("select takes ID INDEX[,INDEX...] or ID --item TEXT");
        std::vector<int> indexes;
        if (a.hasItemText) {
            int index = rig::itemIndexByText(w, static_cast<int>(id), a.itemText);
            if (index < 0) return actionResult("select", rig::ActResult::NoSuchItem);
            indexes.push_back(index);
        } else {
            bool ok = false;
            if (a.positional.size() != 2) return usage("select takes ID INDEX[,INDEX...]");
            indexes = rig::parseIndexList(a.positional[1], ok);
            if (!ok) return usage("select takes ID INDEX[,INDEX...]");
        }
        return actionResult("select", rig::selectItems(w, static_cast<int>(id), indexes, !a.add));
    }
    if (c == L"shot") {
        if (a.positional.size() != 1) return usage("shot takes FILE.bmp");
        if (!rig::saveWindowImage(w, rig::windowsPath(a.positional[0]))) {
            fprintf(stderr, "error shot cannot-save\n");
            return EXIT_ACTION_FAILED;
        }
        rig::emit("ok shot");
        return EXIT_DONE;
    }
    if (c == L"close") {
        PostMessageW(w, WM_CLOSE, 0, 0);
        return actionResult("close", rig::ActResult::Done);
    }
    return usage("unknown command " + rig::toUtf8(c));
}

}  // namespace

int main() {
    rig::initOutput();
    Args a;
    std::string error = parseArgs(rig::commandLineArgs(), a);
    if (!error.empty()) return usage(error);

    if (a.command == L"list") return runList(a);
    if (a.command == L"wait-gone") return runWaitGone(a);

    std::vector<HWND> found = waitForWindows(a);
    if (found.empty()) return windowMissing(a);
    if (a.command == L"dump") {
        for (HWND w : found) {
            rig::Snapshot s = rig::snapshot(w);
            rig::lookAtIcon(s);
            for (const std::string& line : rig::dumpLines(s)) rig::emit(line);
        }
        return EXIT_DONE;
    }
    if (found.size() > 1 && a.command != L"find")
        fprintf(stderr, "note %zu windows match; acting on the first\n", found.size());
    return runOnWindow(a, found.front());
}
