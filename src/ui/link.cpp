// The hyperlink control: the text before the first '#' drawn underlined in
// bold, blue (red while the pointer is over it or it has the focus, grey
// when disabled); a click, or Enter while it has the focus (it is a tab
// stop), opens what follows the '#', as a mail message when it holds an
// '@'.
#include "dialogs.h"
#include "platform/shell.h"

#include <shellapi.h>
#include <string.h>


namespace ui {

namespace {

constexpr char LINK_CLASS[] = "QXL_URLText";
constexpr char LINK_FACE[] = "MS Sans Serif";
constexpr int LINK_POINTS = 8;
constexpr int POINTS_PER_INCH = 72;
constexpr LONG_PTR STYLE_CENTRED = 1;
constexpr size_t LINK_TEXT_SIZE = 256;
constexpr char MAIL_PREFIX[] = "mailto:";

enum FontStyle : int {
    FONT_BOLD = 1,
    FONT_ITALIC = 2,
    FONT_UNDERLINE = 4,
    FONT_STRIKEOUT = 8,
};

constexpr COLORREF COLOUR_IDLE = RGB(0, 0, 255);
constexpr COLORREF COLOUR_HOT = RGB(255, 0, 0);
constexpr COLORREF COLOUR_DISABLED = RGB(96, 96, 96);

HFONT linkFont;
HBRUSH linkBackground;
bool linkHot;
bool linkFocused;

HFONT createDialogFont(const char* face, int points, int style) {
    HDC dc = GetDC(nullptr);  // the screen's
    // points x pixels per inch / 72, rounded half up as MulDiv would round
    // these positive values, without importing MulDiv for this one use.
    int height = -((points * GetDeviceCaps(dc, LOGPIXELSY) + POINTS_PER_INCH / 2) / POINTS_PER_INCH);
    ReleaseDC(nullptr, dc);
    return CreateFontA(height, 0, 0, 0, (style & FONT_BOLD) ? FW_BOLD : FW_NORMAL,
                       (style & FONT_ITALIC) != 0, (style & FONT_UNDERLINE) != 0,
                       (style & FONT_STRIKEOUT) != 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

void redraw(HWND link) {
    RedrawWindow(link, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_INTERNALPAINT);
}

void paintLink(HWND link) {
    RECT r;
    GetClientRect(link, &r);
    const bool centred = (GetWindowLongPtrA(link, GWL_STYLE) & STYLE_CENTRED) != 0;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(link, &ps);
    SetTextColor(dc, !IsWindowEnabled(link)    ? COLOUR_DISABLED
                     : linkHot || linkFocused ? COLOUR_HOT
                                              : COLOUR_IDLE);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ previous = SelectObject(dc, linkFont);
    drawOwnText(link, dc, &r, (centred ? DT_CENTER : DT_LEFT) | DT_TOP, '#');
    SelectObject(dc, previous);
    EndPaint(link, &ps);
}

void setHot(HWND link, bool hot) {
    linkHot = hot;
    if (hot)
        SetCapture(link);
    else
        ReleaseCapture();
    redraw(link);
}

// The pointer has left when x is negative or x or y lies beyond the control
// (a negative y reads as a large unsigned value).
void onMouseMove(HWND link, LPARAM position) {
    RECT r;
    GetWindowRect(link, &r);
    if (!linkHot) {
        setHot(link, true);
        return;
    }
    const short x = static_cast<short>(LOWORD(position));
    const unsigned ux = LOWORD(position), uy = HIWORD(position);
    if (x < 0 || ux > static_cast<unsigned>(r.right - r.left) || uy > static_cast<unsigned>(r.bottom - r.top))
        setHot(link, false);
}

void openTarget(HWND link) {
    setHot(link, false);
    SetCursor(LoadCursorA(nullptr, IDC_APPSTARTING));
    char text[sizeof MAIL_PREFIX + LINK_TEXT_SIZE] = "mailto:";
    char* target = text + sizeof MAIL_PREFIX - 1;
    GetWindowTextA(link, target, LINK_TEXT_SIZE);
    if (char* hash = strchr(target, '#')) memmove(target, hash + 1, strlen(hash + 1) + 1);
    platform::ShellStart request = {};
    request.owner = link;
    request.file = strchr(target, '@') ? text : target;
    request.show = platform::SHOW_NORMAL;
    platform::startFile(request, nullptr, nullptr, 0);
}

// A text with UTF-8 parts is kept in UTF-16 (it comes through the ANSI call
// with its marks; sent through the wide one it would reach this ANSI
// window in the ANSI code page only).
bool keepWideText(HWND link, const char* text) {
    WCHAR wide[WIDE_TEXT_UNITS];
    return wideForm(text, wide) && DefWindowProcW(link, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide));
}

LRESULT CALLBACK linkWndProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        if (keepWideText(link, reinterpret_cast<const char*>(lParam))) return TRUE;
        break;
    case WM_CREATE: linkHot = false; break;
    case WM_DESTROY:
        if (GetCapture() == link) ReleaseCapture();
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        linkFocused = message == WM_SETFOCUS;
        [[fallthrough]];
    case WM_ENABLE: RedrawWindow(link, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE); break;
    // Enter on the link opens it rather than pressing the dialog's default
    // button; every other key keeps its meaning in the dialog.
    case WM_GETDLGCODE: {
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        return key && key->wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) openTarget(link);
        return 0;
    case WM_PAINT: paintLink(link); break;
    case WM_MOUSEMOVE: onMouseMove(link, lParam); return 0;
    case WM_LBUTTONUP: openTarget(link); return 0;
    case WM_CAPTURECHANGED:
        linkHot = false;
        redraw(link);
        return 0;
    default: break;
    }
    return DefWindowProcA(link, message, wParam, lParam);
}

}  // namespace

ATOM registerLinkWindowClass(HINSTANCE instance) {
    linkFont = createDialogFont(LINK_FACE, LINK_POINTS, FONT_BOLD | FONT_UNDERLINE);
    linkBackground = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = linkWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(instance, "URLHAND");
    wc.hbrBackground = linkBackground;
    wc.lpszClassName = LINK_CLASS;
    return RegisterClassA(&wc);
}

void unregisterLinkWindowClass(HINSTANCE instance) {
    DeleteObject(linkFont);
    linkFont = nullptr;
    // The system deletes the class's background brush with the class.
    UnregisterClassA(LINK_CLASS, instance);
    linkBackground = nullptr;
}

}  // namespace ui
