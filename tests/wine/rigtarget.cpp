// zsfx-rigtarget.exe: a known window for the rig's own tests (test_rig.sh).
//
//   zsfx-rigtarget.exe box TYPE CAPTION TEXT...  MessageBox with these type flags
//       and the remaining arguments as text; exit code = the button pressed
//   zsfx-rigtarget.exe twice TYPE CAPTION TEXT... the same box twice; exit code =
//       first button * 10 + second button
//   zsfx-rigtarget.exe form CAPTION            a window with an edit (101), a
//       check box (102), a radio pair (103, 104), a multiple-selection list
//       (105, items "alpha" "beta" "gamma"), a single-selection list (106),
//       and OK (1) / Cancel (2); OK prints the controls' state to stdout and
//       exits with 10, Cancel exits with 20, closing the window with 30.
//   zsfx-rigtarget.exe ask N CAPTION           a window asking the same question N
//       times: Yes (6) / No (7); after each answer the buttons vanish for a
//       moment and come back unchanged; exit code = the answers as digits
//       (Yes 1, No 2), e.g. 121
//   zsfx-rigtarget.exe busy MS CAPTION         a window (static 100 "Working") that
//       stops answering messages for MS right after it is shown; exits with 40
//   zsfx-rigtarget.exe labels CAPTION          a dialog-class window that looks partly
//       like a message box: unnamed label (id 0xFFFF), an icon static (0x440),
//       an edit (101), OK (1) and a disabled button (3); OK exits with 50
//   zsfx-rigtarget.exe spawn ARGS...           runs zsfx-rigtarget.exe ARGS, waits for
//       it and exits with its exit code + 100
//   zsfx-rigtarget.exe sleep MS [ANY...]       no window; exits with 7 after MS
#include "winrig.h"

namespace {

enum FormId { ID_EDIT = 101, ID_CHECK = 102, ID_RADIO_A = 103, ID_RADIO_B = 104, ID_MULTI = 105, ID_SINGLE = 106 };
enum FormExit { EXIT_OK = 10, EXIT_CANCEL = 20, EXIT_CLOSED = 30, EXIT_SLEPT = 7, EXIT_USAGE = 99 };

HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int y, int h = 22) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, y, 260, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void fillList(HWND list, UINT add) {
    for (const wchar_t* item : {L"alpha", L"beta", L"gamma"})
        SendMessageW(list, add, 0, reinterpret_cast<LPARAM>(item));
}

// The state that OK reports, one line per control, for the test to compare.
void report(HWND w) {
    wchar_t text[256];
    GetDlgItemTextW(w, ID_EDIT, text, 256);
    rig::emit("edit=" + rig::quoted(text));
    rig::emit("check=" + std::to_string(IsDlgButtonChecked(w, ID_CHECK)));
    rig::emit("radio=" + std::to_string(IsDlgButtonChecked(w, ID_RADIO_A) ? ID_RADIO_A
                                        : IsDlgButtonChecked(w, ID_RADIO_B) ? ID_RADIO_B : 0));
    std::string multi;
    for (int i = 0; i < 3; ++i)
        if (SendDlgItemMessageW(w, ID_MULTI, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) multi += std::to_string(i);
    rig::emit("multi=" + multi);
    rig::emit("single=" + std::to_string(SendDlgItemMessageW(w, ID_SINGLE, LB_GETCURSEL, 0, 0)));
}

LRESULT CALLBACK formProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK && HIWORD(wp) == BN_CLICKED) {
            report(w);
            PostQuitMessage(EXIT_OK);
        } else if (LOWORD(wp) == IDCANCEL && HIWORD(wp) == BN_CLICKED) {
            PostQuitMessage(EXIT_CANCEL);
        } else if (LOWORD(wp) == ID_SINGLE && HIWORD(wp) == LBN_SELCHANGE) {
            rig::emit("notified single");
        }
        return 0;
    case WM_CLOSE:
        PostQuitMessage(EXIT_CLOSED);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

int askLeft = 0;
int askAnswers = 0;

LRESULT CALLBACK askProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == IDYES || LOWORD(wp) == IDNO)) {
        askAnswers = askAnswers * 10 + (LOWORD(wp) == IDYES ? 1 : 2);
        if (--askLeft == 0) {
            PostQuitMessage(askAnswers);
            return 0;
        }
        // The moment between two questions, shorter than a poll.
        ShowWindow(GetDlgItem(w, IDYES), SW_HIDE);
        ShowWindow(GetDlgItem(w, IDNO), SW_HIDE);
        Sleep(5);
        ShowWindow(GetDlgItem(w, IDYES), SW_SHOW);
        ShowWindow(GetDlgItem(w, IDNO), SW_SHOW);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

int runAsk(int times, const std::wstring& caption) {
    askLeft = times;
    WNDCLASSW wc{};
    wc.lpfnWndProc = askProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"ZsfxRigAsk";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, 400, 50, 300, 140,
                             nullptr, nullptr, wc.hInstance, nullptr);
    child(w, L"Static", L"Replace the file?", 0, 100, 10);
    child(w, L"Button", L"&Yes", BS_PUSHBUTTON, IDYES, 40);
    child(w, L"Button", L"&No", BS_PUSHBUTTON, IDNO, 70);
    ShowWindow(w, SW_SHOW);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return static_cast<int>(m.wParam);
}

int runBusy(DWORD ms, const std::wstring& caption) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"ZsfxRigBusy";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, 400, 250, 300, 100,
                             nullptr, nullptr, wc.hInstance, nullptr);
    child(w, L"Static", L"Working", 0, 100, 10);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    Sleep(ms);  // no messages pumped: the window's thread is busy
    DestroyWindow(w);
    return 40;
}

LRESULT CALLBACK labelsProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK && HIWORD(wp) == BN_CLICKED) {
        PostQuitMessage(50);
        return 0;
    }
    return DefDlgProcW(w, msg, wp, lp);
}

int runLabels(const std::wstring& caption) {
    HWND w = CreateWindowExW(WS_EX_DLGMODALFRAME, L"#32770", caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                             100, 450, 300, 160, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelsProc));
    child(w, L"Static", L"A label", 0, 0xFFFF, 10);
    child(w, L"Static", L"", SS_ICON, 0x440, 35, 32);
    child(w, L"Edit", L"", WS_BORDER, 101, 70);
    child(w, L"Button", L"OK", BS_DEFPUSHBUTTON, IDOK, 100);
    EnableWindow(child(w, L"Button", L"Disabled", BS_PUSHBUTTON, 3, 125), FALSE);
    ShowWindow(w, SW_SHOW);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return static_cast<int>(m.wParam);
}

int runForm(const std::wstring& caption) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = formProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"ZsfxRigForm";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, caption.c_str(), WS_OVERLAPPEDWINDOW, 50, 50, 300, 420,
                             nullptr, nullptr, wc.hInstance, nullptr);
    child(w, L"Edit", L"initial", WS_BORDER | ES_AUTOHSCROLL, ID_EDIT, 10);
    child(w, L"Button", L"&Tick me", BS_AUTOCHECKBOX, ID_CHECK, 40);
    child(w, L"Button", L"Radio &A", BS_AUTORADIOBUTTON | WS_GROUP, ID_RADIO_A, 70);
    child(w, L"Button", L"Radio &B", BS_AUTORADIOBUTTON, ID_RADIO_B, 95);
    fillList(child(w, L"ListBox", L"", WS_BORDER | LBS_MULTIPLESEL | LBS_NOTIFY, ID_MULTI, 125, 70), LB_ADDSTRING);
    fillList(child(w, L"ListBox", L"", WS_BORDER | LBS_NOTIFY, ID_SINGLE, 200, 70), LB_ADDSTRING);
    child(w, L"Button", L"OK", BS_DEFPUSHBUTTON | WS_GROUP, IDOK, 280);
    child(w, L"Button", L"&Cancel", BS_PUSHBUTTON, IDCANCEL, 310);
    CheckDlgButton(w, ID_RADIO_A, BST_CHECKED);
    ShowWindow(w, SW_SHOW);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return static_cast<int>(m.wParam);
}

}  // namespace

int main() {
    rig::initOutput();
    std::vector<std::wstring> a = rig::commandLineArgs();
    long long n = 0;
    bool twice = !a.empty() && a[0] == L"twice";
    if (a.size() >= 4 && (a[0] == L"box" || twice) && rig::parseInt(a[1], n)) {
        std::wstring text = a[3];
        for (size_t i = 4; i < a.size(); ++i) text += L" " + a[i];
        int first = MessageBoxW(nullptr, text.c_str(), a[2].c_str(), static_cast<UINT>(n));
        if (!twice) return first;
        return first * 10 + MessageBoxW(nullptr, text.c_str(), a[2].c_str(), static_cast<UINT>(n));
    }
    if (a.size() == 2 && a[0] == L"form") return runForm(a[1]);
    if (a.size() == 2 && a[0] == L"labels") return runLabels(a[1]);
    if (a.size() == 3 && a[0] == L"busy" && rig::parseInt(a[1], n)) return runBusy(static_cast<DWORD>(n), a[2]);
    if (a.size() == 3 && a[0] == L"ask" && rig::parseInt(a[1], n) && n > 0) return runAsk(static_cast<int>(n), a[2]);
    if (a.size() >= 2 && a[0] == L"sleep" && rig::parseInt(a[1], n)) {
        Sleep(static_cast<DWORD>(n));
        return EXIT_SLEPT;
    }
    if (a.size() >= 2 && a[0] == L"spawn") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\"";
        for (size_t i = 1; i < a.size(); ++i) line += L" " + a[i];
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // A start that wine refuses on a loaded machine is tried again: what
        // the tests look at is the child's windows, not this start.
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt) Sleep(500);
            started = CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
        }
        if (!started) {
            fprintf(stderr, "spawn: CreateProcess failed, error %lu\n", GetLastError());
            return EXIT_USAGE;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return static_cast<int>(code) + 100;
    }
    fprintf(stderr, "usage: see the comment at the top of tests/wine/rigtarget.cpp\n");
    return EXIT_USAGE;
}
