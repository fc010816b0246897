/* Shared by the Windows test programs: appends one JSON line to the file named by the environment
 * variable ZQ_WIN_RECORD (a Windows path), in the form the tests' fake-emulator reader takes:
 * {"program":..., "args":[...], "cwd":..., "env":{"bits":..., "event":...}}. */
#ifndef ZQ_WINPROGS_RECORD_H
#define ZQ_WINPROGS_RECORD_H

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static inline void zq_put_json_string(FILE* out, const wchar_t* text) {
    char utf8[4 * 4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (n <= 0) utf8[0] = 0;
    fputc('"', out);
    for (const unsigned char* p = (const unsigned char*)utf8; *p; ++p) {
        if (*p == '"' || *p == '\\') {
            fputc('\\', out);
            fputc(*p, out);
        } else if (*p < 0x20) {
            fprintf(out, "\\u%04x", *p);
        } else {
            fputc(*p, out);
        }
    }
    fputc('"', out);
}

/* Records this run; event names what happened (may be empty). */
static inline int zq_record(int argc, wchar_t** argv, const wchar_t* event) {
    const wchar_t* path = _wgetenv(L"ZQ_WIN_RECORD");
    if (!path || !*path) return 1;
    FILE* out = _wfopen(path, L"ab");
    if (!out) return 0;
    wchar_t cwd[4096];
    if (!GetCurrentDirectoryW(4096, cwd)) cwd[0] = 0;
    fputs("{\"program\":", out);
    zq_put_json_string(out, argc > 0 ? argv[0] : L"");
    fputs(",\"args\":[", out);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) fputc(',', out);
        zq_put_json_string(out, argv[i]);
    }
    fputs("],\"cwd\":", out);
    zq_put_json_string(out, cwd);
    fprintf(out, ",\"env\":{\"bits\":\"%d\",\"event\":", (int)(sizeof(void*) * 8));
    zq_put_json_string(out, event ? event : L"");
    fputs("}}\n", out);
    fclose(out);
    return 1;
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
