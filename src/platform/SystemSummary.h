#pragma once
// A short description of the machine for reports: processor name, graphics adapters, bitness.
// Any thread may call it; it owns only the root folder it reads the system's files below.

#include <QString>
#include <QStringList>

namespace platform {

class SystemSummary {
public:
    // root: where the system's own files are looked up ("/" on a running system, a fixture tree in
    // tests); "/proc/cpuinfo" is read as root + "/proc/cpuinfo" and so on.
    explicit SystemSummary(QString root = QStringLiteral("/"));

    // The processor's marketing name; empty when the system names none.
    QString processorName() const;
    // One name per display controller, in bus order; "vendor:device" ids when no name table is
    // installed. Empty on a machine without one (or where the bus cannot be read).
    QStringList graphicsAdapters() const;

    // 64 or 32, from the processor architecture the running system reports.
    static int nativeBits();
    // The same rule for a given architecture name ("x86_64", "i386", "arm64", ...).
    static int bitsOf(const QString& architecture);

private:
    QString path(const char* relative) const;

    QString m_root;
};

}  // namespace platform
