/* Shared by the Windows test programs: appends one JSON line to the file named by the environment
 * variable ZQ_WIN_RECORD (a Windows path), in the form the tests' fake-emulator reader takes:
 * {"program":..., "args":[...], "cwd":..., "env":{"bits":..., "event":...}}. */
#ifndef ZQ_WINPROGS_RECORD_H
#define ZQ_WINPROGS_RECORD_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* A record line is built whole in memory and written by one append: programs that record at the
 * same moment (a launcher and the emulator it started) each keep their line. */
struct zq_line {
    char text[64 * 1024];
    size_t size;
};

static inline void zq_put(struct zq_line* line, const char* text) {
    size_t n = strlen(text);
    if (line->size + n >= sizeof line->text) n = sizeof line->text - 1 - line->size;
    memcpy(line->text + line->size, text, n);
    line->size += n;
    line->text[line->size] = 0;
}

static inline void zq_put_json_string(struct zq_line* line, const wchar_t* text) {
    char utf8[4 * 4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (n <= 0) utf8[0] = 0;
    zq_put(line, "\"");
    for (const unsigned char* p = (const unsigned char*)utf8; *p; ++p) {
        char one[8];
        if (*p == '"' || *p == '\\') {
            one[0] = '\\';
            one[1] = (char)*p;
            one[2] = 0;
        } else if (*p < 0x20) {
            snprintf(one, sizeof one, "\\u%04x", *p);
        } else {
            one[0] = (char)*p;
            one[1] = 0;
        }
        zq_put(line, one);
    }
    zq_put(line, "\"");
}

/* Records this run; event names what happened (may be empty). */
static inline int zq_record(int argc, wchar_t** argv, const wchar_t* event) {
    const wchar_t* path = _wgetenv(L"ZQ_WIN_RECORD");
    if (!path || !*path) return 1;
    static struct zq_line line;
    line.size = 0;
    line.text[0] = 0;
    wchar_t cwd[4096];
    if (!GetCurrentDirectoryW(4096, cwd)) cwd[0] = 0;
    zq_put(&line, "{\"program\":");
    zq_put_json_string(&line, argc > 0 ? argv[0] : L"");
    zq_put(&line, ",\"args\":[");
    for (int i = 1; i < argc; ++i) {
        if (i > 1) zq_put(&line, ",");
        zq_put_json_string(&line, argv[i]);
    }
    zq_put(&line, "],\"cwd\":");
    zq_put_json_string(&line, cwd);
    char bits[48];
    snprintf(bits, sizeof bits, ",\"env\":{\"bits\":\"%d\",\"event\":", (int)(sizeof(void*) * 8));
    zq_put(&line, bits);
    zq_put_json_string(&line, event ? event : L"");
    zq_put(&line, "}}\n");
    /* Appending is not one step under Wine (it finds the end, then writes there), so the file is
     * locked from finding its end until the line is written. */
    HANDLE out = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (out == INVALID_HANDLE_VALUE) return 0;
    OVERLAPPED whole;
    ZeroMemory(&whole, sizeof whole);
    BOOL ok = LockFileEx(out, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    DWORD written = 0;
    if (ok) {
        LARGE_INTEGER none;
        none.QuadPart = 0;
        ok = SetFilePointerEx(out, none, NULL, FILE_END) &&
             WriteFile(out, line.text, (DWORD)line.size, &written, NULL);
        UnlockFileEx(out, 0, MAXDWORD, MAXDWORD, &whole);
    }
    CloseHandle(out);
    return ok && written == line.size;
}

/* Keeps running while the file named by ZQ_WIN_HOLD (a Windows path) is missing, at most two
 * minutes, so a test decides when the program ends. */
static inline void zq_hold(void) {
    const wchar_t* hold = _wgetenv(L"ZQ_WIN_HOLD");
    if (!hold || !*hold) return;
    for (int waited = 0; waited < 120000; waited += 5) {
        if (GetFileAttributesW(hold) != INVALID_FILE_ATTRIBUTES) return;
        Sleep(5);
    }
}

static inline int zq_exit_code(void) {
    const wchar_t* code = _wgetenv(L"ZQ_WIN_EXIT_CODE");
    return code ? _wtoi(code) : 0;
}

#endif
