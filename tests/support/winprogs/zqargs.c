/* A console program for the tests: records its arguments and working folder, waits for the hold
 * file when one is named, and exits with ZQ_WIN_EXIT_CODE. With ZQ_WIN_SAVE naming a file (a Windows
 * path) it writes "final" into it as it ends, as an emulator saves its settings when it closes. */
#include "record.h"

static int zq_save(void) {
    const wchar_t* path = _wgetenv(L"ZQ_WIN_SAVE");
    if (!path || !*path) return 1;
    FILE* out = _wfopen(path, L"wb");
    if (!out) return 0;
    const int ok = fputs("final", out) >= 0;
    return fclose(out) == 0 && ok;
}

int wmain(int argc, wchar_t** argv) {
    if (!zq_record(argc, argv, L"start")) return 125;
    zq_hold();
    if (!zq_save()) return 124;
    return zq_exit_code();
}
