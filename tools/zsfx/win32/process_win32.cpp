// Starting a program on Windows (see process.h).
#include <windows.h>

#include "zsfx/process.h"

namespace zsfx {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first measures, the second fills. Empty or
// unconvertible text gives an empty string, since n is then 0.
std::wstring widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n);
    return out;
}

// One argument as the program's run-time library splits its command line
// again: quoted, backslashes doubled where a quote follows them.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument is still quoted, so it survives as "" instead of vanishing from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote. For a\"b, the quote sees one pending backslash
        // and writes three, then the quote, giving a\\\"b.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes are doubled so the closing quote stays unescaped.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

int runQuietly(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& a : args) appendQuoted(line, widen(a));
    // The NUL handle is made inheritable because CreateProcessW passes handles with
    // bInheritHandles TRUE.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Only standard output is discarded. Input and error stay shared with this process.
    start.hStdOutput = nothing;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Flushes this process's buffered C streams first, so its earlier output comes before the
    // program's.
    fflush(nullptr);
    // Without an application name the system finds the program on the path,
    // ".exe" added.
    const BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &start, &process);
    // The error code is read before CloseHandle can replace it.
    const DWORD why = started ? 0 : GetLastError();
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (!started)
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? PROGRAM_NOT_FOUND : PROGRAM_FAILED;
    DWORD status = 0;
    // The exit status is returned only when both the wait and the query succeed.
    const bool waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return waited ? int(status) : PROGRAM_FAILED;
}

}  // namespace zsfx
