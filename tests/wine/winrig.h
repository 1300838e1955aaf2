// Shared by the test rig's Win32 programs (zsfx-probe.exe, zsfx-driver.exe):
// finding top-level windows, dumping them as machine-readable lines and acting
// on their controls from another process.
//
// Every text crosses processes as UTF-16 (wine hands list-box items to another
// process as UTF-16 even through the ANSI calls) and is printed as UTF-8 with
// the escapes of escapeText(), one record per line, so shell tests can grep
// fixed strings. Nothing here ever blocks on the observed process for long:
// messages that need an answer go through SendMessageTimeout, actions that
// may start a modal loop in the observed process are posted.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace rig {

// How long one cross-process question may take before the answer is treated
// as unavailable (the observed thread is busy and not pumping messages).
constexpr UINT SEND_TIMEOUT_MS = 500;

// Wine's message boxes keep their text in a static control with this id
// (which is also the id of every unnamed label of a dialog template) and
// their icon in a static control with the second.
constexpr int MESSAGE_BOX_TEXT_ID = 0xFFFF;
constexpr int MESSAGE_BOX_ICON_ID = 0x0440;

inline std::string toUtf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr,
                        nullptr);
    return s;
}

inline std::wstring fromUtf8(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Quoted form for the output lines: backslash, quote and control characters
// are escaped, so one value never spans lines and `"` always ends it.
inline std::string escapeText(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

inline std::string quoted(const std::wstring& w) { return "\"" + escapeText(toUtf8(w)) + "\""; }

// Lines go out as raw UTF-8 with "\n" endings and are flushed at once, so a
// reader sees everything up to the moment a run is killed.
inline void initOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

inline void emit(const std::string& line) {
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

inline std::string hexHandle(HWND h) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return buf;
}

inline std::wstring className(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The text the window manager keeps for a window, read without asking the
// window's thread (which may be busy).
inline std::wstring storedText(HWND h) {
    wchar_t buf[1024];
    int n = InternalGetWindowText(h, buf, 1024);
    return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// The window text, asked of the owning thread; when that thread does not
// answer in time, the text the window manager keeps for the window.
inline std::wstring windowText(HWND h) {
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &length)) {
        std::vector<wchar_t> buf(length + 2, L'\0');
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                                SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &got))
            return std::wstring(buf.data(), got < buf.size() ? got : buf.size() - 1);
    }
    return storedText(h);
}

// Whether the thread that owns `h` answers messages now. The stub has one
// thread: while it works without pumping messages, every question to any of
// its windows would wait for the timeout.
inline bool answering(HWND h) {
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &r) != 0;
}

inline LRESULT sendQuery(HWND h, UINT msg, WPARAM w = 0, LPARAM l = 0, LRESULT fallback = -1) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, msg, w, l, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result))
        return fallback;
    return static_cast<LRESULT>(result);
}

inline bool sameClass(const std::wstring& cls, const wchar_t* name) {
    return lstrcmpiW(cls.c_str(), name) == 0;
}

// What kind of control a window is, as far as the rig acts on it.
enum class Kind { Other, PushButton, CheckBox, RadioButton, GroupBox, Edit, ListBox, ComboBox, Static, Progress, RichEdit };

inline Kind kindOf(HWND h, const std::wstring& cls) {
    LONG style = GetWindowLongW(h, GWL_STYLE);
    if (sameClass(cls, L"Button")) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
            return Kind::CheckBox;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
            return Kind::RadioButton;
        case BS_GROUPBOX:
            return Kind::GroupBox;
        default:
            return Kind::PushButton;
        }
    }
    if (sameClass(cls, L"Edit")) return Kind::Edit;
    if (sameClass(cls, L"ListBox")) return Kind::ListBox;
    if (sameClass(cls, L"ComboBox")) return Kind::ComboBox;
    if (sameClass(cls, L"Static")) return Kind::Static;
    if (sameClass(cls, PROGRESS_CLASSW)) return Kind::Progress;
    if (cls.compare(0, 8, L"RichEdit") == 0 || cls.compare(0, 8, L"RICHEDIT") == 0) return Kind::RichEdit;
    return Kind::Other;
}

inline const char* kindName(Kind k) {
    switch (k) {
    case Kind::PushButton: return "button";
    case Kind::CheckBox: return "checkbox";
    case Kind::RadioButton: return "radio";
    case Kind::GroupBox: return "group";
    case Kind::Edit: return "edit";
    case Kind::ListBox: return "listbox";
    case Kind::ComboBox: return "combobox";
    case Kind::Static: return "static";
    case Kind::Progress: return "progress";
    case Kind::RichEdit: return "richedit";
    case Kind::Other: break;
    }
    return "other";
}

inline std::wstring listItemText(HWND list, int index, UINT lenMsg, UINT textMsg) {
    LRESULT len = sendQuery(list, lenMsg, static_cast<WPARAM>(index));
    if (len < 0) return std::wstring();
    std::vector<wchar_t> buf(static_cast<size_t>(len) + 2, L'\0');
    LRESULT got = sendQuery(list, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
    if (got < 0) return std::wstring();
    return std::wstring(buf.data(), static_cast<size_t>(got) < buf.size() ? static_cast<size_t>(got) : 0);
}

struct ListItem {
    int index;
    std::wstring text;
    bool selected;
};

inline bool isMultiSelect(HWND list) {
    return (GetWindowLongW(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

inline std::vector<ListItem> listItems(HWND list) {
    std::vector<ListItem> items;
    LRESULT count = sendQuery(list, LB_GETCOUNT);
    LRESULT current = sendQuery(list, LB_GETCURSEL);
    bool multi = isMultiSelect(list);
    for (int i = 0; i < count; ++i) {
        bool selected = multi ? sendQuery(list, LB_GETSEL, static_cast<WPARAM>(i)) > 0 : i == current;
        items.push_back({i, listItemText(list, i, LB_GETTEXTLEN, LB_GETTEXT), selected});
    }
    return items;
}

inline std::vector<ListItem> comboItems(HWND combo) {
    std::vector<ListItem> items;
    LRESULT count = sendQuery(combo, CB_GETCOUNT);
    LRESULT current = sendQuery(combo, CB_GETCURSEL);
    for (int i = 0; i < count; ++i)
        items.push_back({i, listItemText(combo, i, CB_GETLBTEXTLEN, CB_GETLBTEXT), i == current});
    return items;
}

// One child control as the dump shows it.
struct Control {
    HWND hwnd;
    int id;
    std::wstring cls;
    Kind kind;
    std::wstring text;
    bool visible, enabled;
    RECT rect;    // in the client co-ordinates of the top-level window
    int checked;  // BST_* for check boxes and radio buttons, else -1
    bool isDefault;
    std::vector<ListItem> items;
    int progressPos, progressMin, progressMax;
};

// One top-level window with its controls, in the order of the window list
// (the tab order for dialogs).
struct Snapshot {
    HWND hwnd;
    DWORD pid;
    HWND owner;
    std::wstring cls;
    std::wstring caption;
    bool visible, enabled;
    RECT rect;
    std::vector<Control> controls;
    std::string icon;  // message boxes: see messageIcon(); empty when not looked at
    bool busy;         // its thread did not answer: texts as stored, no list items
};

// Reads one control; of a `busy` window only what needs no answer from its
// thread (the stored text, no check marks, list items or progress).
inline Control readControl(HWND h, bool busy) {
    Control c{};
    c.hwnd = h;
    c.id = GetDlgCtrlID(h);
    c.cls = className(h);
    c.kind = kindOf(h, c.cls);
    c.visible = IsWindowVisible(h) != FALSE;
    c.enabled = IsWindowEnabled(h) != FALSE;
    GetWindowRect(h, &c.rect);
    MapWindowPoints(nullptr, GetAncestor(h, GA_ROOT), reinterpret_cast<POINT*>(&c.rect), 2);
    c.checked = -1;
    LONG style = GetWindowLongW(h, GWL_STYLE);
    // An icon or bitmap static has a resource name, not text, as its title.
    bool imageStatic = c.kind == Kind::Static &&
                       ((style & SS_TYPEMASK) == SS_ICON || (style & SS_TYPEMASK) == SS_BITMAP);
    c.isDefault = c.kind == Kind::PushButton && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    if (busy) {
        if (!imageStatic && c.kind != Kind::ListBox) c.text = storedText(h);
        return c;
    }
    // A control of a class of its program's own (the stub's link) is an ANSI
    // window there: asked, it answers in the ANSI code page, which a text
    // kept in UTF-16 does not survive. Its text is the one the window
    // manager keeps.
    if (!imageStatic && c.kind != Kind::ListBox) c.text = c.kind == Kind::Other ? storedText(h) : windowText(h);
    if (c.kind == Kind::CheckBox || c.kind == Kind::RadioButton)
        c.checked = static_cast<int>(sendQuery(h, BM_GETCHECK, 0, 0, 0));
    if (c.kind == Kind::ListBox) c.items = listItems(h);
    if (c.kind == Kind::ComboBox) c.items = comboItems(h);
    if (c.kind == Kind::Progress) {
        c.progressPos = static_cast<int>(sendQuery(h, PBM_GETPOS, 0, 0, 0));
        c.progressMin = static_cast<int>(sendQuery(h, PBM_GETRANGE, TRUE, 0, 0));
        c.progressMax = static_cast<int>(sendQuery(h, PBM_GETRANGE, FALSE, 0, 0));
    }
    return c;
}

inline BOOL CALLBACK collectChild(HWND h, LPARAM param) {
    auto* out = reinterpret_cast<std::vector<HWND>*>(param);
    out->push_back(h);
    return TRUE;
}

inline Snapshot snapshot(HWND top) {
    Snapshot s{};
    s.hwnd = top;
    GetWindowThreadProcessId(top, &s.pid);
    s.owner = GetWindow(top, GW_OWNER);
    s.cls = className(top);
    s.busy = !answering(top);
    // The caption as the window manager keeps (and paints) it: asked of the
    // window, an ANSI dialog would hand a caption set in UTF-16 back
    // through the ANSI code page.
    s.caption = storedText(top);
    s.visible = IsWindowVisible(top) != FALSE;
    s.enabled = IsWindowEnabled(top) != FALSE;
    GetWindowRect(top, &s.rect);
    std::vector<HWND> children;
    EnumChildWindows(top, collectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) s.controls.push_back(readControl(child, s.busy));
    return s;
}

inline const Control* findControl(const Snapshot& s, int id) {
    for (const Control& c : s.controls)
        if (c.id == id) return &c;
    return nullptr;
}

inline std::string flag(const char* name, bool on) { return std::string(" ") + name + (on ? "=1" : "=0"); }

inline std::string rectText(const RECT& r) {
    char buf[96];
    snprintf(buf, sizeof buf, " rect=%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return buf;
}

// A message box: a dialog holding the text and icon statics and otherwise
// only push buttons. A dialog of our own with unnamed labels (id 0xFFFF)
// has other controls besides.
inline bool isMessageBox(const Snapshot& s) {
    if (!sameClass(s.cls, L"#32770")) return false;
    bool text = false, icon = false;
    for (const Control& c : s.controls) {
        if (c.id == MESSAGE_BOX_TEXT_ID && c.kind == Kind::Static) text = true;
        else if (c.id == MESSAGE_BOX_ICON_ID && c.kind == Kind::Static) icon = true;
        else if (c.kind != Kind::PushButton) return false;
    }
    return text && icon;
}

// The header line of a window: also what `list` prints.
inline std::string windowLine(const Snapshot& s) {
    return "window hwnd=" + hexHandle(s.hwnd) + " pid=" + std::to_string(s.pid) +
           " owner=" + hexHandle(s.owner) + " class=" + quoted(s.cls) + " caption=" + quoted(s.caption) +
           flag("visible", s.visible) + flag("enabled", s.enabled) + rectText(s.rect) +
           (s.busy ? " busy=1" : "");
}

// Lines of one dump:
//   window hwnd=.. pid=.. owner=.. class=".." caption=".." visible=1 enabled=1 rect=x,y,w,h [busy=1]
//     control id=N kind=button class="Button" text=".." visible=1 enabled=1 rect=x,y,w,h [checked=0|1|2] [default=1]
//     item id=N index=I selected=0|1 text=".."
//     progress id=N pos=P min=A max=B
//   message caption=".." text=".."          (message boxes only: the text of control 0xFFFF)
//   end hwnd=..
inline std::vector<std::string> dumpLines(const Snapshot& s) {
    std::vector<std::string> lines{windowLine(s)};
    for (const Control& c : s.controls) {
        std::string line = "  control id=" + std::to_string(c.id) + " kind=" + kindName(c.kind) +
                           " class=" + quoted(c.cls) + " text=" + quoted(c.text) +
                           flag("visible", c.visible) + flag("enabled", c.enabled) + rectText(c.rect);
        if (c.checked >= 0) line += " checked=" + std::to_string(c.checked);
        if (c.isDefault) line += " default=1";
        lines.push_back(line);
        for (const ListItem& item : c.items)
            lines.push_back("  item id=" + std::to_string(c.id) + " index=" + std::to_string(item.index) +
                            flag("selected", item.selected) + " text=" + quoted(item.text));
        if (c.kind == Kind::Progress)
            lines.push_back("  progress id=" + std::to_string(c.id) + " pos=" + std::to_string(c.progressPos) +
                            " min=" + std::to_string(c.progressMin) + " max=" + std::to_string(c.progressMax));
    }
    if (const Control* text = isMessageBox(s) ? findControl(s, MESSAGE_BOX_TEXT_ID) : nullptr)
        lines.push_back("  message caption=" + quoted(s.caption) + " text=" + quoted(text->text) +
                        (s.icon.empty() ? std::string() : " icon=" + s.icon));
    lines.push_back("end hwnd=" + hexHandle(s.hwnd));
    return lines;
}

// ---- the icon of a message box ---------------------------------------------

// Pixels of a rectangle as 0x00RRGGBB, top row first.
struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> data;
    DWORD at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

inline Pixels readPixels(HDC dc, int width, int height) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.data.assign(static_cast<size_t>(width) * height, 0);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    GetDIBits(dc, bmp, 0, static_cast<UINT>(height), p.data.data(), &bi, DIB_RGB_COLORS);
    for (DWORD& px : p.data) px &= 0x00FFFFFF;
    return p;
}

// Draws `icon` on a plain `background` the way the static shows it.
inline Pixels renderIcon(HICON icon, int width, int height, DWORD background) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bmp);
    HBRUSH brush = CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    Pixels p = readPixels(dc, width, height);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return p;
}

// What the control shows on the screen now (the screen of Xvfb, which has no
// window manager to stack anything above a fresh message box).
inline Pixels capture(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    Pixels p = readPixels(dc, width, height);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return p;
}

inline int channelDistance(DWORD a, DWORD b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < 0) d = -d;
        if (d > worst) worst = d;
    }
    return worst;
}

// Whether every part of `control` that the eye would see belongs to its own
// top-level window (other programs' windows may sit on top of it: wine tests
// of several people can share one display).
inline bool uncovered(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    HWND root = GetAncestor(control, GA_ROOT);
    const LONG xs[] = {r.left, (r.left + r.right) / 2, r.right - 1};
    const LONG ys[] = {r.top, (r.top + r.bottom) / 2, r.bottom - 1};
    for (LONG x : xs)
        for (LONG y : ys)
            if (GetAncestor(WindowFromPoint(POINT{x, y}), GA_ROOT) != root) return false;
    return true;
}

// The icon a message box shows: "stop", "question", "warning",
// "information", "none" (no icon) or "unknown" (the picture matches none of
// the system icons, e.g. because it is covered or not painted yet). The
// handle lives in the other process, so the picture on the screen is
// compared with the system icons drawn here.
inline std::string messageIcon(HWND box) {
    HWND control = GetDlgItem(box, MESSAGE_BOX_ICON_ID);
    // The handle is meaningless here, but whether there is one is not.
    if (!control || !IsWindowVisible(control) || sendQuery(control, STM_GETICON, 0, 0, 0) == 0) return "none";
    if (!uncovered(control)) {
        // Bring the box to the top without activating it, and let it paint.
        SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Sleep(50);
        if (!uncovered(control)) return "unknown";
    }
    Pixels shown = capture(control);
    if (shown.width <= 0 || shown.height <= 0) return "unknown";
    struct Candidate {
        const char* name;
        WORD id;  // a predefined icon, used as MAKEINTRESOURCE
    };
    static const Candidate candidates[] = {
        {"stop", 32513}, {"question", 32514}, {"warning", 32515}, {"information", 32516}};  // IDI_HAND .. IDI_ASTERISK
    DWORD background = shown.at(0, 0);
    const char* best = "unknown";
    size_t bestMismatches = shown.data.size() / 20 + 1;  // at most 5 % of the pixels may differ
    for (const Candidate& c : candidates) {
        Pixels drawn = renderIcon(LoadIconW(nullptr, MAKEINTRESOURCEW(c.id)), shown.width, shown.height, background);
        size_t mismatches = 0;
        for (size_t i = 0; i < shown.data.size(); ++i)
            if (channelDistance(shown.data[i], drawn.data[i]) > 24) ++mismatches;
        if (mismatches < bestMismatches) {
            bestMismatches = mismatches;
            best = c.name;
        }
    }
    return best;
}

// Fills `s.icon` for a message box; a picture that is not painted yet gets
// a few more looks.
inline void lookAtIcon(Snapshot& s) {
    if (!isMessageBox(s)) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
        s.icon = messageIcon(s.hwnd);
        if (s.icon != "unknown") return;
        Sleep(50);
    }
}

// ---- pictures of windows -------------------------------------------------

// Writes what `window` (frame included) shows on the screen now as a 24-bit
// BMP file. The screen is Xvfb's, so the picture is what a user would see,
// provided nothing covers the window.
inline bool saveWindowImage(HWND window, const std::wstring& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    // Only the part on the screen can be read.
    int left = r.left < 0 ? 0 : r.left, top = r.top < 0 ? 0 : r.top;
    int width = r.right - left, height = r.bottom - top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, width, height, screen, left, top, SRCCOPY);
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<unsigned char> rows(static_cast<size_t>(stride) * height);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    int got = GetDIBits(dc, bmp, 0, static_cast<UINT>(height), rows.data(), &bi, DIB_RGB_COLORS);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    if (got != height) return false;

    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(rows.size());
    bi.bmiHeader.biSizeImage = static_cast<DWORD>(rows.size());
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(&fh, sizeof fh, 1, f) == 1 && fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
              fwrite(rows.data(), 1, rows.size(), f) == rows.size();
    return fclose(f) == 0 && ok;
}

// ---- matching captions -------------------------------------------------

// A caption pattern: exact text, or with '*' (any run) and '?' (any one
// character) as wildcards. Case matters: the captions are the system's own.
inline bool globMatch(const wchar_t* pattern, const wchar_t* text) {
    const wchar_t* starP = nullptr;
    const wchar_t* starT = nullptr;
    while (*text) {
        if (*pattern == L'*') {
            starP = pattern++;
            starT = text;
        } else if (*pattern == L'?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (starP) {
            pattern = starP + 1;
            text = ++starT;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == L'\0';
}

struct WindowQuery {
    std::wstring caption;  // pattern (see globMatch), or substring when `substring`
    bool substring = false;
    bool anyCaption = true;
    DWORD pid = 0;  // 0: any process
    HWND hwnd = nullptr;
    bool includeHidden = false;
};

inline bool matches(const WindowQuery& q, HWND h) {
    if (q.hwnd) return h == q.hwnd && IsWindow(h);
    if (!q.includeHidden && !IsWindowVisible(h)) return false;
    if (q.pid) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid != q.pid) return false;
    }
    if (q.anyCaption) return true;
    std::wstring caption = storedText(h);
    if (q.substring) return caption.find(q.caption) != std::wstring::npos;
    return globMatch(q.caption.c_str(), caption.c_str());
}

inline BOOL CALLBACK collectTop(HWND h, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(h);
    return TRUE;
}

inline std::vector<HWND> topLevelWindows() {
    std::vector<HWND> all;
    EnumWindows(collectTop, reinterpret_cast<LPARAM>(&all));
    return all;
}

inline std::vector<HWND> findWindows(const WindowQuery& q) {
    std::vector<HWND> found;
    if (q.hwnd) {
        if (IsWindow(q.hwnd)) found.push_back(q.hwnd);
        return found;
    }
    for (HWND h : topLevelWindows())
        if (matches(q, h)) found.push_back(h);
    return found;
}

// ---- acting on controls --------------------------------------------------

enum class ActResult { Done, NoSuchControl, Disabled, WrongKind, NoSuchItem };

inline const char* actResultName(ActResult r) {
    switch (r) {
    case ActResult::Done: return "ok";
    case ActResult::NoSuchControl: return "no-such-control";
    case ActResult::Disabled: return "disabled";
    case ActResult::WrongKind: return "wrong-kind";
    case ActResult::NoSuchItem: return "no-such-item";
    }
    return "?";
}

inline HWND controlById(HWND top, int id) {
    std::vector<HWND> children;
    EnumChildWindows(top, collectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND c : children)
        if (GetDlgCtrlID(c) == id) return c;
    return nullptr;
}

// Strips the '&' mnemonic markers so that "&Yes" and "Yes" name one button.
inline std::wstring plainLabel(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            if (i + 1 < s.size() && s[i + 1] == L'&') out += L'&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The button whose label, without mnemonic markers, equals `label` (also
// given without or with them). Visible buttons win over hidden ones.
inline int buttonIdByText(HWND top, const std::wstring& label) {
    std::wstring want = plainLabel(label);
    int hidden = 0;
    std::vector<HWND> children;
    EnumChildWindows(top, collectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND c : children) {
        if (!sameClass(className(c), L"Button")) continue;
        if (plainLabel(windowText(c)) != want) continue;
        if (IsWindowVisible(c)) return GetDlgCtrlID(c);
        if (!hidden) hidden = GetDlgCtrlID(c);
    }
    return hidden;
}

// Presses a push button the way a click ends: the owner gets WM_COMMAND with
// BN_CLICKED. Posted, because the handler may run a modal loop (a message
// box, the next dialog) and the rig must not wait inside it. Check boxes and
// radio buttons get a posted BM_CLICK instead, so the control changes its own
// state (and a radio group its siblings) exactly as under the mouse.
inline ActResult press(HWND top, int id, bool force = false) {
    HWND c = controlById(top, id);
    if (!c) return ActResult::NoSuchControl;
    if (!force && !IsWindowEnabled(c)) return ActResult::Disabled;
    Kind k = kindOf(c, className(c));
    if (k == Kind::CheckBox || k == Kind::RadioButton) {
        PostMessageW(c, BM_CLICK, 0, 0);
        return ActResult::Done;
    }
    PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
    return ActResult::Done;
}

// Replaces an edit's text; the edit tells its owner (EN_CHANGE) by itself.
inline ActResult typeText(HWND top, int id, const std::wstring& text) {
    HWND c = controlById(top, id);
    if (!c) return ActResult::NoSuchControl;
    DWORD_PTR r = 0;
    SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        SEND_TIMEOUT_MS, &r);
    return ActResult::Done;
}

// Sets a check box to `state` (0 or 1) by clicking it when it differs, so
// the dialog sees the same notification as from the mouse.
inline ActResult setCheck(HWND top, int id, int state) {
    HWND c = controlById(top, id);
    if (!c) return ActResult::NoSuchControl;
    Kind k = kindOf(c, className(c));
    if (k != Kind::CheckBox && k != Kind::RadioButton) return ActResult::WrongKind;
    if (!IsWindowEnabled(c)) return ActResult::Disabled;
    LRESULT now = sendQuery(c, BM_GETCHECK, 0, 0, 0);
    if ((now == BST_CHECKED) == (state != 0)) return ActResult::Done;
    LONG type = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
    bool automatic = type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_AUTO3STATE;
    if (!automatic) {
        // A manual box changes only when its owner says so: set the state and
        // tell the owner, as a click would.
        sendQuery(c, BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED, 0, 0);
        PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
    } else {
        PostMessageW(c, BM_CLICK, 0, 0);
    }
    return ActResult::Done;
}

// Selects list items by index (the only selection for a single-selection
// list; added to the selection for a multiple-selection list unless
// `replace`), then notifies the owner with LBN_SELCHANGE as a click would.
inline ActResult selectItems(HWND top, int id, const std::vector<int>& indexes, bool replace) {
    HWND c = controlById(top, id);
    if (!c) return ActResult::NoSuchControl;
    Kind k = kindOf(c, className(c));
    LRESULT count = k == Kind::ComboBox ? sendQuery(c, CB_GETCOUNT) : sendQuery(c, LB_GETCOUNT);
    for (int i : indexes)
        if (i < 0 || i >= count) return ActResult::NoSuchItem;
    if (k == Kind::ComboBox) {
        if (indexes.size() > 1) return ActResult::NoSuchItem;
        sendQuery(c, CB_SETCURSEL, indexes.empty() ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(indexes[0]));
        PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
        return ActResult::Done;
    }
    if (k != Kind::ListBox) return ActResult::WrongKind;
    if (isMultiSelect(c)) {
        if (replace) sendQuery(c, LB_SETSEL, FALSE, -1);
        for (int i : indexes) sendQuery(c, LB_SETSEL, TRUE, i);
    } else {
        if (indexes.size() > 1) return ActResult::NoSuchItem;
        sendQuery(c, LB_SETCURSEL, indexes.empty() ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(indexes[0]));
    }
    PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    return ActResult::Done;
}

// The index of the item whose text equals `text`, or -1.
inline int itemIndexByText(HWND top, int id, const std::wstring& text) {
    HWND c = controlById(top, id);
    if (!c) return -1;
    Kind k = kindOf(c, className(c));
    std::vector<ListItem> items = k == Kind::ComboBox ? comboItems(c) : listItems(c);
    for (const ListItem& item : items)
        if (item.text == text) return item.index;
    return -1;
}

// ---- arguments and paths -------------------------------------------------

inline std::vector<std::wstring> commandLineArgs() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    LocalFree(argv);
    return args;
}

// Accepts a Unix path (as the shell tests have them) as well as a Windows
// one, absolute or relative: under wine, kernel32 converts Unix paths for us.
inline std::wstring windowsPath(const std::wstring& path) {
    if (path.empty()) return path;
    if (path[0] != L'/') {
        wchar_t full[MAX_PATH * 4];
        DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
        return n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : path;
    }
    using Convert = LPWSTR(CDECL*)(LPCSTR);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!convert) return path;
    std::string unix = toUtf8(path);
    LPWSTR dos = convert(unix.c_str());
    if (!dos) return path;
    std::wstring result = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    return result;
}

inline bool parseInt(const std::wstring& s, long long& out) {
    if (s.empty()) return false;
    wchar_t* end = nullptr;
    out = wcstoll(s.c_str(), &end, 0);
    return end && *end == L'\0';
}

// "2", "0,2,5", or "none" (an empty list: clear the selection).
inline std::vector<int> parseIndexList(const std::wstring& s, bool& ok) {
    std::vector<int> out;
    ok = !s.empty();
    if (s == L"none") return out;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(L',', start);
        long long n = 0;
        if (!parseInt(s.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start), n)) ok = false;
        out.push_back(static_cast<int>(n));
        if (comma == std::wstring::npos) return out;
        start = comma + 1;
    }
}

}  // namespace rig
