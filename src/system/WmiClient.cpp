#include "system/WmiClient.h"

#include <QRegularExpression>
#include <functional>

#include "platform/HardwareInfo.h"

namespace {

using Reader = std::function<bool(QString&)>;

struct Property {
    const char* name;
    Reader read;
};

struct HardwareClass {
    const char* name;
    std::vector<Property> properties;
};

bool diskIndex(QString& out) {
    // Only the disk that holds the system is known, and it stands for disk 0.
    out = QStringLiteral("0");
    return true;
}

const std::vector<HardwareClass>& hardwareClasses() {
    static const std::vector<HardwareClass> classes = {
        {"Win32_BIOS", {{"SerialNumber", &platform::HardwareInfo::biosSerial}}},
        {"Win32_DiskDrive", {{"SerialNumber", &platform::HardwareInfo::diskSerial}, {"Index", &diskIndex}}},
        {"Win32_Processor", {{"ProcessorId", &platform::HardwareInfo::processorId}}},
        {"Win32_ComputerSystemProduct", {{"UUID", &platform::HardwareInfo::systemUuid}}},
    };
    return classes;
}

const Property* findProperty(const HardwareClass& cls, const QString& name) {
    for (const Property& p : cls.properties) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) return &p;
    }
    return nullptr;
}

}  // namespace

WmiClient::WmiClient() : m_connected(true) {}

int32_t WmiClient::execQuery(const QString& wql) {
    if (!m_connected) return WBEM_E_NOT_CONNECTED;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rows.clear();
    m_next = 0;

    static const QRegularExpression query(
        QStringLiteral(R"(^\s*SELECT\s+(.+?)\s+FROM\s+(\w+)(?:\s+WHERE\s+(\w+)\s*=\s*(.+?))?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = query.match(wql);
    if (!m.hasMatch()) return WBEM_E_INVALID_QUERY;

    const HardwareClass* cls = nullptr;
    for (const HardwareClass& c : hardwareClasses()) {
        if (m.captured(2).compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) cls = &c;
    }
    if (!cls) return WBEM_E_INVALID_CLASS;

    // Rows are keyed by the property names as the query wrote them.
    std::vector<std::pair<QString, const Property*>> wanted;
    for (const QString& name : m.captured(1).split(QLatin1Char(','))) {
        const Property* p = findProperty(*cls, name.trimmed());
        if (!p) return WBEM_E_INVALID_QUERY;
        wanted.emplace_back(name.trimmed(), p);
    }

    if (m.hasCaptured(3) && !m.captured(3).isEmpty()) {
        const Property* p = findProperty(*cls, m.captured(3));
        if (!p) return WBEM_E_INVALID_QUERY;
        QString literal = m.captured(4);
        if (literal.size() >= 2 &&
            (literal.startsWith(QLatin1Char('"')) || literal.startsWith(QLatin1Char('\''))) &&
            literal.endsWith(literal.front())) {
            literal = literal.mid(1, literal.size() - 2);
        }
        QString value;
        if (!p->read(value) || value.compare(literal, Qt::CaseInsensitive) != 0) return 0;  // no object
    }

    // Each class describes one object of this machine.
    Row row;
    for (const auto& [name, p] : wanted) {
        QString value;
        if (p->read(value)) row[name] = value;
    }
    m_rows.push_back(std::move(row));
    return 0;
}

bool WmiClient::next(Row& row) {
    if (m_next >= m_rows.size()) return false;
    row = m_rows[m_next++];
    return true;
}

int32_t WmiClient::select(std::vector<Row>& out, const QString& className, const QStringList& properties,
                          const QString& condition) {
    if (properties.isEmpty()) return E_INVALIDARG;
    WmiClient client;
    QString wql = QStringLiteral("SELECT ") + properties.join(QStringLiteral(", ")) +
                  QStringLiteral(" FROM ") + className;
    if (!condition.isEmpty()) wql += QStringLiteral(" WHERE ") + condition;
    const int32_t status = client.execQuery(wql);
    if (status != 0) return status;
    Row row;
    while (client.next(row)) out.push_back(std::move(row));
    return 0;
}
