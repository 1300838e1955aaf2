// The wine bench's second floor: a Windows GUI program that opens one window,
// lets it paint, and ends. Under wine the first window of a process costs far
// more than on Windows (the display driver is loaded, the theme parsed, the
// X server asked), and the stub cannot extract anything without its dialogs,
// while the zlib extractor is a console program; the bench shows this floor
// beside the console one so that the extraction itself can be compared.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HWND window = CreateWindowExA(0, "STATIC", "floor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    UpdateWindow(window);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    DestroyWindow(window);
    return 0;
}
