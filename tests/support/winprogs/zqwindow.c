/* A windowed program for the tests: opens a top-level window titled by its first argument and,
 * when a second argument is given, a start-up dialog (a standard message box) with that title on
 * top of it. It records "dialog-closed" when the dialog is dismissed, "activated" each time its
 * main window gets the focus, and runs until the window is closed or the hold file appears. With
 * ZQ_WIN_HIDDEN set to a number of milliseconds, its window is never shown and it ends after that
 * time: a program that fails during its start-up after making its first window. */
#include "record.h"

static int g_argc;
static wchar_t** g_argv;

static LRESULT CALLBACK zq_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) zq_record(g_argc, g_argv, L"activated");
            return 0;
        case WM_TIMER: {
            if (wp == 2) {
                DestroyWindow(hwnd);
                return 0;
            }
            const wchar_t* hold = _wgetenv(L"ZQ_WIN_HOLD");
            if (hold && *hold && GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES) DestroyWindow(hwnd);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, LPWSTR cmd, int show) {
    (void)prev;
    (void)cmd;
    (void)show;
    g_argv = CommandLineToArgvW(GetCommandLineW(), &g_argc);
    const wchar_t* title = g_argc > 1 ? g_argv[1] : L"ZQ Window";
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = zq_proc;
    wc.hInstance = inst;
    wc.lpszClassName = L"ZQTestWindow";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    const wchar_t* hidden = _wgetenv(L"ZQ_WIN_HIDDEN");
    const int hiddenMs = hidden && *hidden ? _wtoi(hidden) : -1;
    HWND hwnd = CreateWindowW(L"ZQTestWindow", title, WS_OVERLAPPEDWINDOW | (hiddenMs < 0 ? WS_VISIBLE : 0),
                              10, 10, 320, 240, NULL, NULL, inst, NULL);
    if (!hwnd) return 3;
    SetTimer(hwnd, 1, 20, NULL);
    if (hiddenMs >= 0) SetTimer(hwnd, 2, (UINT)hiddenMs, NULL);
    zq_record(g_argc, g_argv, L"window");
    if (g_argc > 2) {
        MessageBoxW(hwnd, L"Start-up notice", g_argv[2], MB_OK);
        zq_record(g_argc, g_argv, L"dialog-closed");
    }
    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return zq_exit_code();
}
