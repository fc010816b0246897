#include "platform/SystemSummary.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <map>
#include <utility>
#include <vector>

namespace platform {
namespace {

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // /proc and /sys report sizes that mean nothing; read to the end instead.
    return file.readAll();
}

// "0x10de\n" -> "10de"; empty when the text is not a 16-bit hex id.
QString pciId(const QByteArray& raw) {
    QString text = QString::fromLatin1(raw).trimmed().toLower();
    if (text.startsWith(QLatin1String("0x"))) text = text.mid(2);
    bool ok = false;
    text.toUInt(&ok, 16);
    return ok && text.size() == 4 ? text : QString();
}

struct Adapter {
    QString vendor;
    QString device;
    QString name;
};

bool isHexId(const QString& s) {
    if (s.size() != 4) return false;
    for (const QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// Fills the names of the adapters from the pci.ids table: "vendor  name" lines at the margin,
// "\tdevice  name" lines below their vendor; the device classes at the end of the table are not read.
void nameFromTable(const QString& tablePath, std::vector<Adapter>& adapters) {
    QFile file(tablePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    std::map<QString, QString> vendorNames;
    QString vendor;
    QString vendorName;
    bool wanted = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1String("C "))) break;
        if (!line.startsWith(QLatin1Char('\t'))) {
            vendor = line.left(4).toLower();
            vendorName = line.mid(4).trimmed();
            wanted = false;
            if (!isHexId(vendor)) continue;
            for (const Adapter& a : adapters) wanted = wanted || a.vendor == vendor;
            continue;
        }
        if (!wanted || line.startsWith(QLatin1String("\t\t"))) continue;
        const QString device = line.mid(1, 4).toLower();
        const QString deviceName = line.mid(5).trimmed();
        for (Adapter& a : adapters)
            if (a.vendor == vendor && a.device == device && a.name.isEmpty())
                a.name = vendorName + QLatin1Char(' ') + deviceName;
    }
}

}  // namespace

SystemSummary::SystemSummary(QString root) : m_root(std::move(root)) {
    while (m_root.endsWith(QLatin1Char('/'))) m_root.chop(1);
}

QString SystemSummary::path(const char* relative) const {
    return m_root + QLatin1String(relative);
}

QString SystemSummary::processorName() const {
    const QList<QByteArray> lines = readSmallFile(path("/proc/cpuinfo")).split('\n');
    // x86 says "model name"; other architectures name the processor under other keys.
    for (const char* key : {"model name", "Processor", "cpu model", "cpu"}) {
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed() != key) continue;
            const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
            if (!value.isEmpty()) return value;
        }
    }
    return {};
}

QStringList SystemSummary::graphicsAdapters() const {
    const QString busDir = path("/sys/bus/pci/devices");
    std::vector<Adapter> adapters;
    // Bus addresses sort in bus order, which keeps the list stable from run to run.
    const QStringList entries = QDir(busDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QString dir = busDir + QLatin1Char('/') + entry;
        bool ok = false;
        const uint deviceClass =
            QString::fromLatin1(readSmallFile(dir + QStringLiteral("/class"))).trimmed().toUInt(&ok, 0);
        if (!ok || (deviceClass >> 16) != 0x03) continue;  // 0x03: display controllers
        Adapter a;
        a.vendor = pciId(readSmallFile(dir + QStringLiteral("/vendor")));
        a.device = pciId(readSmallFile(dir + QStringLiteral("/device")));
        if (a.vendor.isEmpty() || a.device.isEmpty()) continue;
        adapters.push_back(a);
    }
    if (!adapters.empty()) nameFromTable(path("/usr/share/misc/pci.ids"), adapters);

    QStringList names;
    for (const Adapter& a : adapters)
        names << (a.name.isEmpty() ? a.vendor + QLatin1Char(':') + a.device : a.name);
    return names;
}

int SystemSummary::nativeBits() {
    return bitsOf(QSysInfo::currentCpuArchitecture());
}

int SystemSummary::bitsOf(const QString& architecture) {
    // "x86_64", "arm64", "ia64", "ppc64", "riscv64", ... all name 64-bit processors.
    return architecture.endsWith(QLatin1String("64")) ? 64 : 32;
}

}  // namespace platform
