#pragma once
// The game controllers as Windows emulators see them through Wine's DirectInput: the small Windows
// lister built with the program (zqpads.exe beside it) runs in the Wine prefix through the program
// runner and prints one line per controller. Emulators that bind pads by DirectInput GUID store
// these very GUIDs, so the pad wiring takes them from here and from nowhere else. Any thread may
// call it; the lister's path sits in a slot.

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/Gamepads.h"
#include "base/Seam.h"
#include "base/Status.h"

namespace platform {

struct DirectInputPad {
    DeviceGuid instanceGuid;  // this controller in this prefix
    DeviceGuid productGuid;   // its model
    QString name;
};

class DirectInputPads {
public:
    // The controllers of the lister's output ("{instance}\t{product}\tname" per line); lines that
    // are not of this form are left out.
    static std::vector<DirectInputPad> parse(const QByteArray& output);
    // Reads a GUID written as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} (braces optional, any case).
    static bool parseGuid(const QString& text, DeviceGuid* guid);

    // Runs the lister in the prefix and gives what it lists (possibly none). A failure (TimedOut
    // when it did not end in time) when it is missing, cannot run or fails: nothing is known then.
    static Result<std::vector<DirectInputPad>> list(int timeoutMs = 60000);

    // The lister: the one in the slot, else zqpads.exe beside the program.
    static QString listerPath();
    static Seam<QString>& listerSeam();
};

}  // namespace platform
