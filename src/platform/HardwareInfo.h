#pragma once
// The machine's hardware identifiers as the operating system shows them: BIOS serial, serial of the
// disk that holds the root file system, processor id and system UUID, each with fallbacks so that an
// ordinary user and a container still get a stable value. Any thread may call it; it keeps its
// settings below in slots and no other state between calls.

#include <QString>
#include <functional>
#include <optional>

#include "base/Seam.h"

namespace platform {

class HardwareInfo {
public:
    // Each reader sets out and returns true when some source gave a value; otherwise it returns false
    // and leaves out unchanged. Values are taken as the system gives them, minus the line end.
    static bool biosSerial(QString& out);
    static bool diskSerial(QString& out);
    static bool processorId(QString& out);
    static bool systemUuid(QString& out);

    // The folder that stands for "/" when system files are read, so tests can use a fixture tree;
    // empty means the real root.
    static QString root();
    static Seam<QString>& rootSeam();

    // The last resort when the system has no machine id: a random id made once and kept in this file
    // (user-only). Nothing in the slot: "Zoqari/.machine-id" in the user's data folder. An empty
    // name turns it off.
    static QString fallbackIdFile();
    static Seam<std::optional<QString>>& fallbackIdFileSeam();

    // The processor query while the slot holds one (tests); empty: the processor's own answer.
    using ProcessorReader = std::function<bool(QString&)>;
    static Seam<ProcessorReader>& processorReaderSeam();
};

}  // namespace platform
