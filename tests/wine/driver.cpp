// zsfx-driver.exe: starts a program (the stub), records every top-level
// window it shows and answers them by a script, until the program ends.
// See tests/wine/README.md.
//
//   zsfx-driver.exe [OPTIONS] [STEPS] [--] PROGRAM [TAIL...]
//
// The command line given to PROGRAM is "PROGRAM" (quoted) followed by TAIL,
// the remaining arguments joined by single spaces exactly as given (the stub
// has no quoting rules of its own, so nothing is added); --cmdline replaces
// the whole command line, program name included, for tests of its cutting.
//
// Options:
//   --timeout MS      end the run after MS milliseconds (default 30000): the
//                     windows still open are dumped, the process is killed
//                     together with the processes it started
//   --settle MS       a window is recorded once its contents stayed the same
//                     this long (default 150)
//   --poll MS         polling interval (default 25)
//   --layout-settle MS a window whose texts keep changing (a progress
//                     dialog) is recorded once its layout stayed the same
//                     this long (default 1000)
//   --hidden          record hidden windows too
//   --track-text      record a window again whenever any text in it changes
//                     (default: only when its caption or the set of visible
//                     or enabled controls changes)
//   --cwd DIR         working folder of the program
//   --shots DIR       save a picture of every window recorded, as
//                     DIR/NN-event.bmp (NN counts the records from 01)
//   --follow-children also watch the windows of the processes the program
//                     starts (and theirs), e.g. a command run after extraction
//   --cmdline TEXT    the program's whole command line
//
// Steps (tried in the order given; a recorded window takes the first step
// whose pattern matches its caption and that has uses left, and the next one
// as well when that step's press is refused as disabled or missing):
//   --on PATTERN           starts a step; PATTERN is the exact caption with '*'
//                          and '?' as wildcards
//   --type ID TEXT         replace the text of edit ID
//   --check ID 0|1         set check box / radio button ID
//   --select ID I[,I...]   select list items by index ("none" clears the selection)
//   --select-item ID TEXT  select the list item with this text
//   --delay MS             wait before the following actions
//   --press ID             press button ID
//   --press-text LABEL     press the button with this label ('&' ignored)
//   --close                send WM_CLOSE to the window
//   --syscommand ID        post WM_SYSCOMMAND ID (a system-menu item) to the window
//   --click ID             post a left-button release to control ID (a control
//                          of the program's own class, such as the stub's link)
//   --times N              uses of this step (default 1; 0 = any number)
//   --with ID, --without ID  the step fits only windows that hold (do not
//                          hold) control ID: tells apart windows of one caption
//   --enabled ID           the step fits only windows whose control ID is
//                          enabled: tells apart states of one window
//   --answer "PATTERN=ID"          short for --on PATTERN --press ID (split at the last '=')
//   --answer-text "PATTERN=LABEL"  short for --on PATTERN --press-text LABEL (first '=')
//
// Transcript on stdout, one record per line (the dump lines of winrig.h):
//   start cmdline="..."             pid N
//   stdout: TEXT / stderr: TEXT     a line the program wrote (captured
//                                   through pipes, so lines never interleave)
//   event shown|changed|again|hidden|closed hwnd=.. caption=".."
//                                   (again: an answered window came back
//                                   looking the same, a new question)
//   window ... / control ... / item ... / message ... / end ...
//   action step=N what=press id=1 caption=".." result=ok
//   timeout ms=N                    (then the open windows, then "killed")
//   exit-code N                     last line; "exit-code none" after a kill
// Exit status: 0 the program ran to its end, 2 timeout, 3 start failed,
// 4 bad usage.
#include "winrig.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

enum ExitStatus { EXIT_RAN = 0, EXIT_TIMEOUT = 2, EXIT_START_FAILED = 3, EXIT_USAGE = 4 };

enum class ActionKind { Type, Check, Select, SelectItem, Delay, Press, PressText, Close, SysCommand, Click };

struct Action {
    ActionKind kind;
    int id = 0;
    long long number = 0;
    std::wstring text;
    std::vector<int> indexes;
};

struct Step {
    std::wstring pattern;
    std::vector<Action> actions;
    int usesLeft = 1;  // negative: unlimited
    std::vector<int> withIds;     // the window must hold each of these controls
    std::vector<int> withoutIds;  // ... and none of these
    std::vector<int> enabledIds;  // ... and these enabled
};

struct Options {
    DWORD timeoutMs = 30000;
    DWORD settleMs = 150;
    DWORD pollMs = 25;
    // A window whose texts never stop changing (a progress dialog) is
    // recorded after this long with an unchanged layout.
    DWORD layoutSettleMs = 1000;
    bool hidden = false;
    bool trackText = false;
    bool followChildren = false;
    std::wstring shots;
    std::wstring cwd;
    std::wstring cmdline;
    std::wstring program;
    std::vector<std::wstring> tail;
    std::vector<Step> steps;
};

int usage(const std::string& why) {
    fprintf(stderr, "error usage: %s (see the comment at the top of tests/wine/driver.cpp)\n", why.c_str());
    return EXIT_USAGE;
}

bool toInt(const std::wstring& s, long long& out) { return rig::parseInt(s, out); }

// Returns an empty string on success, else what was wrong.
std::string parseArgs(const std::vector<std::wstring>& in, Options& o) {
    size_t i = 0;
    auto value = [&](std::wstring& out) {
        if (i + 1 >= in.size()) return false;
        out = in[++i];
        return true;
    };
    auto number = [&](long long& out) {
        std::wstring v;
        return value(v) && toInt(v, out);
    };
    auto action = [&](ActionKind kind) -> Action* {
        if (o.steps.empty()) return nullptr;
        o.steps.back().actions.push_back(Action{kind});
        return &o.steps.back().actions.back();
    };
    for (; i < in.size(); ++i) {
        const std::wstring& arg = in[i];
        std::string name = rig::toUtf8(arg);
        long long n = 0;
        std::wstring v;
        if (arg == L"--") {
            ++i;
            break;
        }
        if (arg.compare(0, 2, L"--") != 0) break;  // the program
        if (arg == L"--timeout" || arg == L"--settle" || arg == L"--poll" || arg == L"--layout-settle") {
            if (!number(n) || n < 0) return name + " takes milliseconds";
            (arg == L"--timeout"  ? o.timeoutMs
             : arg == L"--settle" ? o.settleMs
             : arg == L"--poll"   ? o.pollMs
                                  : o.layoutSettleMs) = static_cast<DWORD>(n);
        } else if (arg == L"--hidden") {
            o.hidden = true;
        } else if (arg == L"--track-text") {
            o.trackText = true;
        } else if (arg == L"--shots") {
            if (!value(o.shots)) return "--shots takes a folder";
            o.shots = rig::windowsPath(o.shots);
            CreateDirectoryW(o.shots.c_str(), nullptr);  // may exist already
        } else if (arg == L"--follow-children") {
            o.followChildren = true;
        } else if (arg == L"--cwd") {
            if (!value(o.cwd)) return "--cwd takes a folder";
        } else if (arg == L"--cmdline") {
            if (!value(o.cmdline)) return "--cmdline takes the whole command line";
        } else if (arg == L"--on") {
            Step s;
            if (!value(s.pattern)) return "--on takes a caption pattern";
            o.steps.push_back(s);
        } else if (arg == L"--answer" || arg == L"--answer-text") {
            if (!value(v)) return name + " takes PATTERN=VALUE";
            bool byId = arg == L"--answer";
            size_t eq = byId ? v.rfind(L'=') : v.find(L'=');
            if (eq == std::wstring::npos) return name + " takes PATTERN=VALUE";
            Step s;
            s.pattern = v.substr(0, eq);
            Action a{byId ? ActionKind::Press : ActionKind::PressText};
            a.text = v.substr(eq + 1);
            if (byId) {
                if (!toInt(a.text, n)) return "--answer takes PATTERN=ID";
                a.id = static_cast<int>(n);
                a.text.clear();
            }
            s.actions.push_back(a);
            o.steps.push_back(s);
        } else if (arg == L"--with" || arg == L"--without" || arg == L"--enabled") {
            if (o.steps.empty() || !number(n)) return name + " ID follows a step";
            Step& s = o.steps.back();
            (arg == L"--with" ? s.withIds : arg == L"--without" ? s.withoutIds : s.enabledIds)
                .push_back(static_cast<int>(n));
        } else if (arg == L"--times") {
            if (o.steps.empty() || !number(n) || n < 0) return "--times N follows a step";
            o.steps.back().usesLeft = n == 0 ? -1 : static_cast<int>(n);
        } else {
            // The actions of the current step.
            struct Shape {
                const wchar_t* name;
                ActionKind kind;
                bool hasId;
                bool hasValue;
            };
            static const Shape shapes[] = {
                {L"--type", ActionKind::Type, true, true},
                {L"--check", ActionKind::Check, true, true},
                {L"--select", ActionKind::Select, true, true},
                {L"--select-item", ActionKind::SelectItem, true, true},
                {L"--delay", ActionKind::Delay, false, true},
                {L"--press", ActionKind::Press, true, false},
                {L"--press-text", ActionKind::PressText, false, true},
                {L"--close", ActionKind::Close, false, false},
                {L"--syscommand", ActionKind::SysCommand, true, false},
                {L"--click", ActionKind::Click, true, false},
            };
            const Shape* shape = nullptr;
            for (const Shape& s : shapes)
                if (arg == s.name) shape = &s;
            if (!shape) return "unknown option " + name;
            Action* a = action(shape->kind);
            if (!a) return name + " must follow --on PATTERN";
            if (shape->hasId) {
                if (!number(n)) return name + " takes a control id";
                a->id = static_cast<int>(n);
            }
            if (shape->hasValue) {
                if (!value(a->text)) return name + " is missing its value";
                bool ok = true;
                if (a->kind == ActionKind::Select) a->indexes = rig::parseIndexList(a->text, ok);
                if ((a->kind == ActionKind::Check || a->kind == ActionKind::Delay) && !toInt(a->text, a->number))
                    ok = false;
                if (!ok) return name + " has a malformed value";
            }
        }
    }
    if (i < in.size()) {
        o.program = in[i++];
        for (; i < in.size(); ++i) o.tail.push_back(in[i]);
    }
    if (o.program.empty() && o.cmdline.empty()) return "no program";
    return std::string();
}

// What a window looks like to the watcher: `layout` changes only with the
// caption and the set of visible or enabled controls, `contents` with any
// text as well.
struct Look {
    std::string layout;
    std::string contents;
};

Look lookOf(const rig::Snapshot& s) {
    Look look;
    look.layout = rig::toUtf8(s.cls) + "|" + rig::toUtf8(s.caption) + (s.visible ? "|v" : "|h");
    for (const rig::Control& c : s.controls)
        look.layout += "|" + std::to_string(c.id) + (c.visible ? "v" : "h") + (c.enabled ? "e" : "d");
    std::vector<std::string> lines = rig::dumpLines(s);
    for (size_t k = 1; k < lines.size(); ++k) look.contents += lines[k] + "\n";  // the header has the position
    look.contents += look.layout;
    return look;
}

struct Watched {
    std::string pendingContents;
    std::string pendingLayout;
    DWORD contentsSince = 0;
    DWORD layoutSince = 0;
    std::string recordedKey;  // empty: never recorded
    std::wstring caption;
    bool visible = false;
    // After a step pressed or closed something, the same state may come back
    // as a new question (the same overwrite question for the next file)
    // faster than a poll can see the state in between.
    bool answered = false;
    DWORD answeredAt = 0;
    std::string answeredContents;
    bool changedSinceAnswer = false;
    DWORD busySince = 0;  // 0: answering
};

std::string event(const char* what, HWND h, const std::wstring& caption) {
    return std::string("event ") + what + " hwnd=" + rig::hexHandle(h) + " caption=" + rig::quoted(caption);
}

// Prints one record of a window; with a pictures folder also saves what the
// window shows, numbering the pictures in record order.
void record(const char* what, rig::Snapshot& s, const std::wstring& shots) {
    static int recordCount = 0;
    rig::lookAtIcon(s);
    rig::emit(event(what, s.hwnd, s.caption));
    for (const std::string& line : rig::dumpLines(s)) rig::emit(line);
    if (shots.empty()) return;
    wchar_t name[64];
    swprintf(name, 64, L"\\%02d-%hs.bmp", ++recordCount, what);
    std::wstring path = shots + name;
    bool saved = rig::saveWindowImage(s.hwnd, path);
    rig::emit((saved ? "shot file=" : "shot failed file=") + rig::quoted(path));
}

rig::ActResult perform(HWND w, const Action& a) {
    switch (a.kind) {
    case ActionKind::Type: return rig::typeText(w, a.id, a.text);
    case ActionKind::Check: return rig::setCheck(w, a.id, static_cast<int>(a.number));
    case ActionKind::Select: return rig::selectItems(w, a.id, a.indexes, true);
    case ActionKind::SelectItem: {
        int index = rig::itemIndexByText(w, a.id, a.text);
        if (index < 0) return rig::ActResult::NoSuchItem;
        return rig::selectItems(w, a.id, {index}, true);
    }
    case ActionKind::Delay: Sleep(static_cast<DWORD>(a.number)); return rig::ActResult::Done;
    case ActionKind::Press: return rig::press(w, a.id);
    case ActionKind::PressText: {
        int id = rig::buttonIdByText(w, a.text);
        return id ? rig::press(w, id) : rig::ActResult::NoSuchControl;
    }
    case ActionKind::Close: PostMessageW(w, WM_CLOSE, 0, 0); return rig::ActResult::Done;
    case ActionKind::SysCommand: PostMessageW(w, WM_SYSCOMMAND, a.id, 0); return rig::ActResult::Done;
    case ActionKind::Click: {
        // The release of the left button over the control's top-left corner.
        HWND control = GetDlgItem(w, a.id);
        if (!control) return rig::ActResult::NoSuchControl;
        PostMessageW(control, WM_LBUTTONUP, 0, 0);
        return rig::ActResult::Done;
    }
    }
    return rig::ActResult::WrongKind;
}

const char* actionName(ActionKind k) {
    switch (k) {
    case ActionKind::Type: return "type";
    case ActionKind::Check: return "check";
    case ActionKind::Select: return "select";
    case ActionKind::SelectItem: return "select-item";
    case ActionKind::Delay: return "delay";
    case ActionKind::Press: return "press";
    case ActionKind::PressText: return "press-text";
    case ActionKind::Close: return "close";
    case ActionKind::SysCommand: return "syscommand";
    case ActionKind::Click: return "click";
    }
    return "?";
}

bool endsQuestion(ActionKind k) {
    return k == ActionKind::Press || k == ActionKind::PressText || k == ActionKind::Close;
}

// Runs the first step that fits the window just recorded. A step whose
// press is refused (a disabled or missing button: the window is not in the
// state the step was written for) still counts as used, and the window goes
// on to the next step that fits. Returns whether something was pressed or
// closed (an answer the window should react to).
bool answer(std::vector<Step>& steps, const rig::Snapshot& s) {
    for (size_t n = 0; n < steps.size(); ++n) {
        Step& step = steps[n];
        if (step.usesLeft == 0 || !rig::globMatch(step.pattern.c_str(), s.caption.c_str())) continue;
        auto holds = [&](int id) { return rig::findControl(s, id) != nullptr; };
        auto enabled = [&](int id) {
            const rig::Control* c = rig::findControl(s, id);
            return c && c->enabled;
        };
        if (!std::all_of(step.withIds.begin(), step.withIds.end(), holds) ||
            std::any_of(step.withoutIds.begin(), step.withoutIds.end(), holds) ||
            !std::all_of(step.enabledIds.begin(), step.enabledIds.end(), enabled))
            continue;
        if (step.usesLeft > 0) --step.usesLeft;
        bool answered = false, refused = false;
        for (const Action& a : step.actions) {
            rig::ActResult r = perform(s.hwnd, a);
            if (endsQuestion(a.kind)) (r == rig::ActResult::Done ? answered : refused) = true;
            std::string line = "action step=" + std::to_string(n + 1) + " what=" + actionName(a.kind);
            if (a.id) line += " id=" + std::to_string(a.id);
            if (!a.text.empty()) line += " value=" + rig::quoted(a.text);
            rig::emit(line + " caption=" + rig::quoted(s.caption) + " result=" + rig::actResultName(r));
        }
        if (refused && !answered) continue;
        return answered;
    }
    return false;
}

std::wstring buildCommandLine(const Options& o, const std::wstring& program) {
    if (!o.cmdline.empty()) return o.cmdline;
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& t : o.tail) line += L" " + t;
    return line;
}

class Watcher {
public:
    Watcher(Options& o, DWORD pid) : o_(o) { pids_.insert(pid); }

    // One look at every top-level window of the process (and of its
    // descendants with --follow-children).
    void poll() {
        DWORD now = GetTickCount();
        if (o_.followChildren) addDescendants();
        std::map<HWND, bool> seen;
        for (HWND h : rig::topLevelWindows()) {
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            if (!pids_.count(pid)) continue;
            seen[h] = true;
            observe(h, now);
        }
        for (auto it = watched_.begin(); it != watched_.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            if (!it->second.recordedKey.empty()) rig::emit(event("closed", it->first, it->second.caption));
            it = watched_.erase(it);
        }
    }

    // The windows still open, recorded as they are (at a timeout).
    void recordOpen() {
        for (auto& entry : watched_)
            if (IsWindow(entry.first) && (o_.hidden || IsWindowVisible(entry.first))) {
                rig::Snapshot s = rig::snapshot(entry.first);
                record("open", s, o_.shots);
            }
    }

private:
    void addDescendants() {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) return;
        PROCESSENTRY32W pe{};
        pe.dwSize = sizeof pe;
        // A child listed before its parent is found on the next poll.
        for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
            if (pids_.count(pe.th32ParentProcessID) && !pids_.count(pe.th32ProcessID)) {
                pids_.insert(pe.th32ProcessID);
                rig::emit("child pid " + std::to_string(pe.th32ProcessID) + " parent " +
                          std::to_string(pe.th32ParentProcessID));
            }
        }
        CloseHandle(snap);
    }

    void observe(HWND h, DWORD now) {
        Watched& w = watched_[h];
        bool visible = IsWindowVisible(h) != FALSE;
        if (!visible && !o_.hidden) {
            if (w.visible && !w.recordedKey.empty()) rig::emit(event("hidden", h, w.caption));
            w.visible = false;
            w.recordedKey.clear();  // shown again later: recorded again
            w.pendingContents.clear();
            return;
        }
        rig::Snapshot s = rig::snapshot(h);
        // A busy window shows no list items or check marks: it is recorded
        // only when it stays busy, otherwise as soon as it answers again.
        if (s.busy) {
            if (!w.busySince) w.busySince = now ? now : 1;
            if (now - w.busySince < o_.layoutSettleMs) return;
        } else {
            w.busySince = 0;
        }
        Look look = lookOf(s);
        if (look.contents != w.pendingContents) {
            w.pendingContents = look.contents;
            w.contentsSince = now;
        }
        if (look.layout != w.pendingLayout) {
            w.pendingLayout = look.layout;
            w.layoutSince = now;
        }
        if (w.answered && look.contents != w.answeredContents) w.changedSinceAnswer = true;
        bool settled = now - w.contentsSince >= o_.settleMs || now - w.layoutSince >= o_.layoutSettleMs;
        if (!settled) return;
        const std::string& key = o_.trackText ? look.contents : look.layout;
        bool again = false;
        if (key == w.recordedKey) {
            // An answered window that looks as before is a new question once
            // it was seen to change, or once it stayed so for a while.
            if (!w.answered) return;
            if (!w.changedSinceAnswer && now - w.answeredAt < o_.layoutSettleMs) return;
            again = true;
        }
        bool first = w.recordedKey.empty();
        w.recordedKey = key;
        w.caption = s.caption;
        w.visible = visible;
        record(first ? "shown" : again ? "again" : "changed", s, o_.shots);
        w.answered = answer(o_.steps, s);
        w.answeredAt = GetTickCount();
        w.answeredContents = look.contents;
        w.changedSinceAnswer = false;
    }

    Options& o_;
    std::set<DWORD> pids_;
    std::map<HWND, Watched> watched_;
};

// One of the program's output streams: read without blocking, passed on
// line by line with a prefix.
struct OutputPipe {
    const char* label;
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    std::string pending;

    bool open() {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &sa, 0)) return false;
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);  // only the write end goes to the program
        return true;
    }
    // The program holds its own copy; ours must go so that the pipe ends
    // when the program does.
    void closeWriteEnd() {
        CloseHandle(write);
        write = nullptr;
    }
    void drain(bool last) {
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
            char buf[4096];
            DWORD got = 0;
            if (!ReadFile(read, buf, available < sizeof buf ? available : sizeof buf, &got, nullptr) || got == 0)
                break;
            pending.append(buf, got);
        }
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            emitLine(pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
        if (last && !pending.empty()) {
            emitLine(pending);
            pending.clear();
        }
    }
    void emitLine(std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        rig::emit(std::string(label) + ": " + line);
    }
};

// The program's descendants, children before grandchildren.
std::vector<DWORD> descendantsOf(DWORD root) {
    std::vector<DWORD> found{root};
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return {};
    std::vector<PROCESSENTRY32W> all;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) all.push_back(pe);
    CloseHandle(snap);
    for (size_t k = 0; k < found.size(); ++k)
        for (const PROCESSENTRY32W& p : all)
            if (p.th32ParentProcessID == found[k] && p.th32ProcessID != root &&
                std::find(found.begin(), found.end(), p.th32ProcessID) == found.end())
                found.push_back(p.th32ProcessID);
    found.erase(found.begin());
    return found;
}

// Ends the program and whatever it started, so that no window of a run that
// timed out stays on the display for the next test.
void killTree(const PROCESS_INFORMATION& pi) {
    std::vector<DWORD> descendants = descendantsOf(pi.dwProcessId);
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    for (DWORD pid : descendants) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!h) continue;
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
        rig::emit("killed child pid " + std::to_string(pid));
    }
}

}  // namespace

int main() {
    rig::initOutput();
    Options o;
    std::string error = parseArgs(rig::commandLineArgs(), o);
    if (!error.empty()) return usage(error);

    std::wstring program = o.program.empty() ? std::wstring() : rig::windowsPath(o.program);
    std::wstring cmdline = buildCommandLine(o, program);
    std::wstring cwd = rig::windowsPath(o.cwd);
    rig::emit("start cmdline=" + rig::quoted(cmdline));

    OutputPipe out{"stdout"}, err{"stderr"};
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             0, nullptr);
    if (!out.open() || !err.open()) {
        rig::emit("error start-failed pipes code=" + std::to_string(GetLastError()));
        return EXIT_START_FAILED;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = out.write;
    si.hStdError = err.write;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> mutableLine(cmdline.begin(), cmdline.end());
    mutableLine.push_back(L'\0');
    BOOL started = CreateProcessW(program.empty() ? nullptr : program.c_str(), mutableLine.data(), nullptr,
                                  nullptr, TRUE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    DWORD startError = GetLastError();
    out.closeWriteEnd();
    err.closeWriteEnd();
    if (!started) {
        rig::emit("error start-failed code=" + std::to_string(startError));
        return EXIT_START_FAILED;
    }
    rig::emit("pid " + std::to_string(pi.dwProcessId));

    Watcher watcher(o, pi.dwProcessId);
    DWORD start = GetTickCount();
    int status = EXIT_RAN;
    for (;;) {
        bool ended = WaitForSingleObject(pi.hProcess, o.pollMs) == WAIT_OBJECT_0;
        out.drain(false);
        err.drain(false);
        if (ended) break;
        watcher.poll();
        if (GetTickCount() - start >= o.timeoutMs) {
            rig::emit("timeout ms=" + std::to_string(o.timeoutMs));
            watcher.recordOpen();
            killTree(pi);
            rig::emit("killed");
            status = EXIT_TIMEOUT;
            break;
        }
    }
    out.drain(true);
    err.drain(true);
    if (status == EXIT_RAN) {
        watcher.poll();  // report the windows that went with the process
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        rig::emit("exit-code " + std::to_string(code));
    } else {
        rig::emit("exit-code none");
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return status;
}
