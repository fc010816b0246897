#include "platform/HardwareInfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZQ_HAVE_CPUID 1
#endif

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <cerrno>

namespace platform {
namespace {

QString rootDir() {
    const QString root = HardwareInfo::root();
    return root.isEmpty() || root == QLatin1String("/") ? QString() : QDir::cleanPath(root);
}

// Sysfs and proc files are small; a cap keeps a misbehaving file from being read without end.
QByteArray readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.read(64 * 1024);
}

// The file's text without its line end; an empty or blank file counts as no value, since the kernel
// writes a blank line where the firmware left the field empty.
bool readValue(const QString& path, QString& out) {
    QByteArray data = readSmall(path);
    while (data.endsWith('\n') || data.endsWith('\r')) data.chop(1);
    if (data.trimmed().isEmpty()) return false;
    out = QString::fromUtf8(data);
    return true;
}

bool readMachineId(const QString& root, QString& out) {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (readValue(root + QLatin1String(path), out)) return true;
    }
    return false;
}

QString defaultFallbackFile() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir::cleanPath(data) + QStringLiteral("/Zoqari/.machine-id");
}

// Minimal containers have no machine id at all; a random id kept by the program stands in for it, so
// the device id stays the same from run to run there too.
bool readOrMakeFallbackId(QString& out) {
    const QString path = HardwareInfo::fallbackIdFile();
    if (path.isEmpty()) return false;
    if (readValue(path, out)) return true;

    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    const QByteArray id =
        QByteArray::number(a, 16).rightJustified(16, '0') + QByteArray::number(b, 16).rightJustified(16, '0');
    // Written aside and linked into place, which fails when the file exists: two first starts at once
    // then agree on whichever id got there first, and nobody reads a half-written file.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    if (!temp.open()) return false;
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (temp.write(id + '\n') != id.size() + 1 || !temp.flush()) return false;
    const QByteArray tempPath = QFile::encodeName(temp.fileName());
    if (::link(tempPath.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
        return false;
    return readValue(path, out);
}

bool readMachineIdOrFallback(const QString& root, QString& out) {
    return readMachineId(root, out) || readOrMakeFallbackId(out);
}

// The block device of the root file system, from the topmost mount of "/" in the mount table.
QString rootBlockDevice(const QString& root) {
    const QList<QByteArray> lines = readSmall(root + QStringLiteral("/proc/self/mountinfo")).split('\n');
    QByteArray majMin;
    QByteArray source;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5 || fields.at(4) != "/") continue;
        const qsizetype dash = fields.indexOf("-", 5);
        majMin = fields.at(2);
        source = dash >= 0 && dash + 2 < fields.size() ? fields.at(dash + 2) : QByteArray();
    }
    if (majMin.isEmpty()) return QString();
    const QString byNumber = root + QStringLiteral("/sys/dev/block/") + QString::fromLatin1(majMin);
    if (QFileInfo::exists(byNumber)) return QFileInfo(byNumber).canonicalFilePath();
    // Btrfs and some others report an anonymous device number; the mount source still names the device.
    if (!source.startsWith("/dev/")) return QString();
    QString device = QFileInfo(root + QString::fromUtf8(source)).canonicalFilePath();
    const QString name =
        device.isEmpty() ? QFileInfo(QString::fromUtf8(source)).fileName() : QFileInfo(device).fileName();
    const QString byName = root + QStringLiteral("/sys/class/block/") + name;
    return QFileInfo::exists(byName) ? QFileInfo(byName).canonicalFilePath() : QString();
}

// From a partition, device-mapper or RAID device down to the first physical disk beneath it.
QString physicalDisk(QString dev) {
    for (int depth = 0; depth < 8 && !dev.isEmpty(); ++depth) {
        if (QFileInfo::exists(dev + QStringLiteral("/partition"))) {
            dev = QFileInfo(dev).absolutePath();
            continue;
        }
        QStringList slaves =
            QDir(dev + QStringLiteral("/slaves")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (slaves.isEmpty()) break;
        slaves.sort();
        dev = QFileInfo(dev + QStringLiteral("/slaves/") + slaves.first()).canonicalFilePath();
    }
    return dev;
}

bool readUdevSerial(const QString& root, const QString& disk, QString& out) {
    QByteArray majMin = readSmall(disk + QStringLiteral("/dev")).trimmed();
    if (majMin.isEmpty()) return false;
    const QList<QByteArray> lines =
        readSmall(root + QStringLiteral("/run/udev/data/b") + QString::fromLatin1(majMin)).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("E:ID_SERIAL=")) continue;
        const QByteArray value = line.mid(12);
        if (value.trimmed().isEmpty()) return false;
        out = QString::fromUtf8(value);
        return true;
    }
    return false;
}

bool readCpuid(QString& out) {
#ifdef ZQ_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    out = QStringLiteral("%1%2")
              .arg(QString::number(edx, 16).rightJustified(8, QLatin1Char('0')),
                   QString::number(eax, 16).rightJustified(8, QLatin1Char('0')))
              .toUpper();
    return true;
#else
    (void)out;
    return false;
#endif
}

}  // namespace

bool HardwareInfo::biosSerial(QString& out) {
    const QString root = rootDir();
    for (const char* name : {"product_serial", "board_serial", "chassis_serial"}) {
        if (readValue(root + QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name), out)) return true;
    }
    return readMachineIdOrFallback(root, out);
}

bool HardwareInfo::diskSerial(QString& out) {
    const QString root = rootDir();
    const QString disk = physicalDisk(rootBlockDevice(root));
    if (!disk.isEmpty()) {
        if (readValue(disk + QStringLiteral("/serial"), out)) return true;
        if (readValue(disk + QStringLiteral("/device/serial"), out)) return true;
        if (readUdevSerial(root, disk, out)) return true;
    }
    return readMachineIdOrFallback(root, out);
}

bool HardwareInfo::processorId(QString& out) {
    const ProcessorReader reader = processorReaderSeam().get();
    if (reader) return reader(out);
    // Processors without CPUID have no such id; the machine id keeps the part stable there.
    return readCpuid(out) || readMachineIdOrFallback(rootDir(), out);
}

bool HardwareInfo::systemUuid(QString& out) {
    const QString root = rootDir();
    if (readValue(root + QStringLiteral("/sys/class/dmi/id/product_uuid"), out)) return true;
    return readMachineIdOrFallback(root, out);
}

Seam<QString>& HardwareInfo::rootSeam() {
    static auto* slot = new Seam<QString>();
    return *slot;
}

QString HardwareInfo::root() {
    return rootSeam().get();
}

Seam<std::optional<QString>>& HardwareInfo::fallbackIdFileSeam() {
    static auto* slot = new Seam<std::optional<QString>>();
    return *slot;
}

QString HardwareInfo::fallbackIdFile() {
    const std::optional<QString> named = fallbackIdFileSeam().get();
    return named ? *named : defaultFallbackFile();
}

Seam<HardwareInfo::ProcessorReader>& HardwareInfo::processorReaderSeam() {
    static auto* slot = new Seam<ProcessorReader>();
    return *slot;
}

}  // namespace platform
