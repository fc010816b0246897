/* An installer for the tests: writes the Uninstall key named by its first argument, with that name
 * as DisplayName, into the machine registry through the registry functions (a 32-bit build lands
 * in the 32-bit view, as a real installer's would), records its run and exits 0. */
#include "record.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    wchar_t key[1024];
    _snwprintf(key, 1024, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%ls", argv[1]);
    key[1023] = 0;
    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &h, NULL) != ERROR_SUCCESS)
        return 3;
    const DWORD bytes = (DWORD)((wcslen(argv[1]) + 1) * sizeof(wchar_t));
    const LONG rc = RegSetValueExW(h, L"DisplayName", 0, REG_SZ, (const BYTE*)argv[1], bytes);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return 4;
    zq_record(argc, argv, L"installed");
    return 0;
}
