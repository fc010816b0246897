/* A launcher for the tests, as an emulator's own launcher starts the real emulator: starts the
 * program named by its second argument, with the rest as its arguments, using the creation flag its
 * first argument names (plain, new-console, detached, new-group, no-window), records "spawned" and
 * exits with 0 at once, leaving the program running. Exits with 3 when the program cannot start. */
#include "record.h"

static void append_quoted(wchar_t* line, size_t size, const wchar_t* arg) {
    /* The tests hand over paths and words without quotes of their own. */
    const int blank = wcschr(arg, L' ') != NULL || *arg == 0;
    if (blank) wcsncat(line, L"\"", size - wcslen(line) - 1);
    wcsncat(line, arg, size - wcslen(line) - 1);
    if (blank) wcsncat(line, L"\"", size - wcslen(line) - 1);
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    static const struct {
        const wchar_t* name;
        DWORD flag;
    } forms[] = {{L"plain", 0},
                 {L"new-console", CREATE_NEW_CONSOLE},
                 {L"detached", DETACHED_PROCESS},
                 {L"new-group", CREATE_NEW_PROCESS_GROUP},
                 {L"no-window", CREATE_NO_WINDOW}};
    DWORD flags = (DWORD)-1;
    for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i)
        if (wcscmp(argv[1], forms[i].name) == 0) flags = forms[i].flag;
    if (flags == (DWORD)-1) return 2;
    static wchar_t line[8192];
    line[0] = 0;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) wcsncat(line, L" ", 8191 - wcslen(line));
        append_quoted(line, 8192, argv[i]);
    }
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, flags, NULL, NULL, &startup, &info)) return 3;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    zq_record(argc, argv, L"spawned");
    return 0;
}
