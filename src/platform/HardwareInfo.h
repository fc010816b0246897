#pragma once
// The machine's hardware identifiers as the operating system shows them: BIOS serial, serial of the
// disk that holds the root file system, processor id and system UUID, each with fallbacks so that an
// ordinary user and a container still get a stable value. Any thread may call it; it owns the
// settings below (under a mutex) and keeps no other state between calls.

#include <QString>
#include <functional>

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
    static void setRoot(const QString& root);
    static QString root();

    // The last resort when the system has no machine id: a random id made once and kept in this file
    // (user-only). Default: "Zoqari/.machine-id" in the user's data folder. Empty turns it off.
    static void setFallbackIdFile(const QString& path);
    static QString fallbackIdFile();

    // Replaces the processor query (tests); an empty function restores the processor's own answer.
    using ProcessorReader = std::function<bool(QString&)>;
    static void setProcessorReader(ProcessorReader reader);
};

}  // namespace platform
