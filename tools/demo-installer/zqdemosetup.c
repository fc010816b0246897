/* The demo's runtime-component installer: a small 32-bit Windows program, run through Wine as the
 * program runs a component's installer (with the catalogue's params, such as "--quiet"). It installs
 * nothing but its own entry in the installed-programs list: the Uninstall key of the machine
 * registry, named after the component, with the component's name as DisplayName, which is what the
 * program's component check reads. Built as a 32-bit program it writes to the 32-bit view, as most
 * real runtime installers do.
 *
 * Which component it is, the stand-in service writes into the program itself when it packs a
 * component: the name goes, as UTF-8, into the slot behind kNameMarker (see tools/standin). A copy
 * whose slot is empty was never packed for a component and installs nothing.
 *
 * Exit codes: 0 installed; 87 an option it does not know; 2 no component name in the program;
 * 3 the registry refused the key or a value. */
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* The stand-in looks for this text and writes the name behind it; both sides must agree on it and on
 * the slot's size (Catalogue.h: kInstallerNameMarker, kInstallerNameSlot). */
#define ZQ_NAME_MARKER "ZQ-DEMO-COMPONENT-NAME:"
#define ZQ_NAME_SLOT 256

/* volatile: the compiler may not take the empty slot it sees here for the slot the program runs
 * with, which the stand-in has filled in. */
static volatile const char kName[sizeof ZQ_NAME_MARKER - 1 + ZQ_NAME_SLOT] = ZQ_NAME_MARKER;

static const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

static BOOL knownOption(const wchar_t* arg) {
    static const wchar_t* const options[] = {L"--quiet", L"/quiet", L"/q", L"/S", L"/passive", L"/norestart"};
    for (size_t i = 0; i < sizeof options / sizeof options[0]; ++i)
        if (_wcsicmp(arg, options[i]) == 0) return TRUE;
    return FALSE;
}

static BOOL setString(HKEY key, const wchar_t* name, const wchar_t* value) {
    const DWORD bytes = (DWORD)((wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value, bytes) == ERROR_SUCCESS;
}

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i)
        if (!knownOption(argv[i])) return ERROR_INVALID_PARAMETER;

    char utf8[ZQ_NAME_SLOT + 1];
    size_t n = 0;
    for (; n < ZQ_NAME_SLOT; ++n) {
        utf8[n] = kName[sizeof ZQ_NAME_MARKER - 1 + n];
        if (!utf8[n]) break;
    }
    utf8[n] = 0;
    wchar_t name[ZQ_NAME_SLOT + 1];
    if (n == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, name, ZQ_NAME_SLOT + 1) <= 0)
        return 2;

    /* The key is named after the component; a backslash would make it a path of keys. */
    wchar_t key[sizeof kUninstall / sizeof kUninstall[0] + ZQ_NAME_SLOT];
    wcscpy(key, kUninstall);
    wchar_t* sub = key + wcslen(key);
    wcscpy(sub, name);
    for (; *sub; ++sub)
        if (*sub == L'\\') *sub = L'_';

    HKEY h;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &h, NULL) != ERROR_SUCCESS)
        return 3;
    const BOOL written = setString(h, L"DisplayName", name) && setString(h, L"DisplayVersion", L"1.0.0") &&
                         setString(h, L"Publisher", L"Zoqari demo");
    RegCloseKey(h);
    return written ? 0 : 3;
}
