/* Lists the game controllers that DirectInput shows to a program in this Wine prefix, one a line
 * on stdout as UTF-8: the instance GUID, a tab, the product GUID, a tab, the name. Emulators that
 * bind pads by DirectInput GUID find exactly these, so the launcher writes these into their files.
 * Exits 0 after a complete listing (none is an empty listing), 1 when DirectInput is unusable. */
#define DIRECTINPUT_VERSION 0x0800
#define COBJMACROS
#include <windows.h>
#include <dinput.h>
#include <stdio.h>

static void put_guid(const GUID* g) {
    wchar_t text[64];
    char utf8[64];
    if (StringFromGUID2(g, text, 64) <= 0) text[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    fputs(utf8, stdout);
}

static BOOL CALLBACK on_device(LPCDIDEVICEINSTANCEW dev, LPVOID unused) {
    char name[MAX_PATH * 4];
    (void)unused;
    put_guid(&dev->guidInstance);
    fputc('\t', stdout);
    put_guid(&dev->guidProduct);
    fputc('\t', stdout);
    if (WideCharToMultiByte(CP_UTF8, 0, dev->tszInstanceName, -1, name, sizeof name, NULL, NULL) <= 0)
        name[0] = 0;
    /* One line per device, whatever the name holds. */
    for (char* c = name; *c; ++c) {
        if (*c == '\t' || *c == '\r' || *c == '\n') *c = ' ';
    }
    fputs(name, stdout);
    fputc('\n', stdout);
    return DIENUM_CONTINUE;
}

int wmain(void) {
    IDirectInput8W* di = NULL;
    HRESULT hr = DirectInput8Create(GetModuleHandleW(NULL), DIRECTINPUT_VERSION, &IID_IDirectInput8W,
                                    (void**)&di, NULL);
    if (FAILED(hr) || !di) {
        fprintf(stderr, "DirectInput8Create failed: 0x%08lx\n", (unsigned long)hr);
        return 1;
    }
    hr = IDirectInput8_EnumDevices(di, DI8DEVCLASS_GAMECTRL, on_device, NULL, DIEDFL_ATTACHEDONLY);
    IDirectInput8_Release(di);
    fflush(stdout);
    if (FAILED(hr)) {
        fprintf(stderr, "EnumDevices failed: 0x%08lx\n", (unsigned long)hr);
        return 1;
    }
    return 0;
}
