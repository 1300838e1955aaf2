// The background window: a maximised window behind the dialogs, blue at the
// top fading to black at the bottom, with the title in large white italics
// over a black shadow. It has no controls and takes no input of its own.
#include "dialogs.h"

namespace ui {

namespace {

constexpr char BACKGROUND_CLASS[] = "SetupSFX";

// The gradient: this many bands, from full blue to black.
constexpr int BANDS = 256;
constexpr int BAND_SHIFT = 8;
static_assert(BANDS == 1 << BAND_SHIFT, "a band's edge is height x band / BANDS");

// The title: a 48-unit cell, bold italic Times New Roman, drawn in white
// over a black copy this far down and to the right.
constexpr int TITLE_HEIGHT = 48;
constexpr int TITLE_LEFT = 10;
constexpr int SHADOW_OFFSET = 5;
constexpr char TITLE_FACE[] = "Times New Roman";
constexpr COLORREF TITLE_COLOURS[] = {RGB(0, 0, 0), RGB(255, 255, 255)};

// One window per process: its font lives from its creation to its end.
HFONT titleFont;

// Band i covers the rows from height x i / 256 to height x (i + 1) / 256,
// so on a short client area several bands share rows and the later,
// darker one wins; the width runs one pixel past the edge.
void fillGradient(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    const int height = client.bottom;
    RECT band = {0, 0, client.right + 1, 0};
    for (int i = 0; i < BANDS; ++i) {
        band.top = height * i >> BAND_SHIFT;
        band.bottom = height * (i + 1) >> BAND_SHIFT;
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, BANDS - 1 - i));
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
}

void paintBackground(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    fillGradient(window, dc);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ previous = SelectObject(dc, titleFont);
    // The shadow first, then the title over it. Field by field: an
    // initialiser list would keep its copy in a writable data section.
    RECT at;
    at.left = at.top = TITLE_LEFT + SHADOW_OFFSET;
    at.right = at.bottom = 0;
    for (COLORREF colour : TITLE_COLOURS) {
        SetTextColor(dc, colour);
        drawOwnText(window, dc, &at, DT_NOCLIP | DT_SINGLELINE | DT_NOPREFIX, '\0');
        at.left -= SHADOW_OFFSET;
        at.top -= SHADOW_OFFSET;
        at.right -= SHADOW_OFFSET;
        at.bottom -= SHADOW_OFFSET;
    }
    SelectObject(dc, previous);
    EndPaint(window, &paint);
}

LRESULT CALLBACK backgroundWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        titleFont = CreateFontA(TITLE_HEIGHT, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, 0, 0,
                                0, FF_ROMAN, TITLE_FACE);
        return 0;
    case WM_PAINT: paintBackground(window); return 0;
    case WM_DESTROY:
        DeleteObject(titleFont);
        titleFont = nullptr;
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

ATOM registerBackgroundWindowClass(HINSTANCE instance) {
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = backgroundWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MNICON");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // No background brush: every paint fills the whole client area.
    wc.lpszClassName = BACKGROUND_CLASS;
    return RegisterClassA(&wc);
}

HWND createBackgroundWindow(HINSTANCE instance, const char* title) {
    HWND window = CreateWindowExA(0, BACKGROUND_CLASS, title, WS_POPUP | WS_BORDER | WS_SYSMENU,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                  nullptr, instance, nullptr);
    if (window) {
        // A title with UTF-8 parts is kept in UTF-16, as every caption.
        sendText(window, WM_SETTEXT, 0, title);
        ShowWindow(window, SW_SHOWMAXIMIZED);
    }
    return window;
}

}  // namespace ui
