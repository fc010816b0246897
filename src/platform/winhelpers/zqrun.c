/* Runs one Windows program in the Wine prefix and hands its whole exit code to the Linux side.
 * Wine passes only the low 8 bits of a program's code to its Unix parent (a crash, 0xC0000005,
 * would read as 5), so the program runner starts Windows programs through this helper:
 *
 *     zqrun.exe RESULT COMMAND-LINE
 *
 * RESULT is the Windows path of a file this helper writes once the program has ended: its exit
 * code as an unsigned decimal number and a newline, or "E" and the Windows error number when the
 * program could not be started. COMMAND-LINE is handed to CreateProcess as it is (the runner has
 * quoted it for the program, or for cmd when it runs a script). The program inherits the standard
 * handles, the environment and the working folder. The helper exits with the program's code too. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

static int write_result(const wchar_t* path, const char* text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const DWORD size = (DWORD)strlen(text);
    const BOOL ok = WriteFile(file, text, size, &written, NULL) && written == size;
    CloseHandle(file);
    return ok;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fputs("usage: zqrun.exe RESULT COMMAND-LINE\n", stderr);
        return 2;
    }
    char text[32];
    /* CreateProcess may write into the command line. */
    const size_t length = wcslen(argv[2]);
    wchar_t* line = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t));
    if (!line) return 2;
    memcpy(line, argv[2], (length + 1) * sizeof(wchar_t));

    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    ZeroMemory(&info, sizeof info);
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &info)) {
        snprintf(text, sizeof text, "E%lu\n", (unsigned long)GetLastError());
        write_result(argv[1], text);
        return 255;
    }
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(info.hProcess, &code)) code = 0xFFFFFFFFu;
    CloseHandle(info.hProcess);
    snprintf(text, sizeof text, "%lu\n", (unsigned long)code);
    if (!write_result(argv[1], text)) return 254;
    return (int)code;
}
