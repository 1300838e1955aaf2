// A library that the tests plant beside a self-extractor under the name of a
// system library. Loading it leaves a file "planted-dll-loaded" in its own
// folder, and the load fails, so a program that took it cannot go on as if
// nothing happened.
#include <windows.h>

#include <string.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    char* slash = strrchr(path, '\\');
    strcpy(slash ? slash + 1 : path, "planted-dll-loaded");
    HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return FALSE;
}
