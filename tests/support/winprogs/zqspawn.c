/* A launcher for the tests, as an emulator's own launcher starts the real emulator: starts the
 * program named by its second argument, with the rest as its arguments, using the creation flag its
 * first argument names (plain, new-console, detached, new-group, no-window, breakaway: out of the
 * job it runs in), records "spawned" and exits with 0 at once, leaving the program running. When the
 * program cannot start it records "refused <Windows error>" and exits with 1000 + that error (1005:
 * access denied). Started without arguments, as a PC game is, it takes the form from ZQ_WIN_SPAWN_FORM
 * and the program (a Windows path) from ZQ_WIN_SPAWN_PROGRAM. */
#include "record.h"

static void append_quoted(wchar_t* line, size_t size, const wchar_t* arg) {
    /* The tests hand over paths and words without quotes of their own. */
    const int blank = wcschr(arg, L' ') != NULL || *arg == 0;
    if (blank) wcsncat(line, L"\"", size - wcslen(line) - 1);
    wcsncat(line, arg, size - wcslen(line) - 1);
    if (blank) wcsncat(line, L"\"", size - wcslen(line) - 1);
}

int wmain(int argc, wchar_t** argv) {
    const wchar_t* form = argc >= 3 ? argv[1] : _wgetenv(L"ZQ_WIN_SPAWN_FORM");
    const wchar_t* named = argc >= 3 ? NULL : _wgetenv(L"ZQ_WIN_SPAWN_PROGRAM");
    if (!form || (argc < 3 && (!named || !*named))) return 2;
    static const struct {
        const wchar_t* name;
        DWORD flag;
    } forms[] = {{L"plain", 0},
                 {L"new-console", CREATE_NEW_CONSOLE},
                 {L"detached", DETACHED_PROCESS},
                 {L"new-group", CREATE_NEW_PROCESS_GROUP},
                 {L"no-window", CREATE_NO_WINDOW},
                 {L"breakaway", CREATE_BREAKAWAY_FROM_JOB}};
    DWORD flags = (DWORD)-1;
    for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i)
        if (wcscmp(form, forms[i].name) == 0) flags = forms[i].flag;
    if (flags == (DWORD)-1) return 2;
    static wchar_t line[8192];
    line[0] = 0;
    if (named) append_quoted(line, 8192, named);
    for (int i = 2; i < argc; ++i) {
        if (i > 2) wcsncat(line, L" ", 8191 - wcslen(line));
        append_quoted(line, 8192, argv[i]);
    }
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, flags, NULL, NULL, &startup, &info)) {
        const DWORD error = GetLastError();
        wchar_t event[32];
        _snwprintf(event, 32, L"refused %lu", (unsigned long)error);
        event[31] = 0;
        zq_record(argc, argv, event);
        return 1000 + (int)error;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    zq_record(argc, argv, L"spawned");
    return 0;
}
