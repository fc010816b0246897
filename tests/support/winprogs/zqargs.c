/* A console program for the tests: records its arguments and working folder, waits for the hold
 * file when one is named, and exits with ZQ_WIN_EXIT_CODE. */
#include "record.h"

int wmain(int argc, wchar_t** argv) {
    if (!zq_record(argc, argv, L"start")) return 125;
    zq_hold();
    return zq_exit_code();
}
