#pragma once
// Hardware queries in the WQL shape the device id was defined with ("SELECT p FROM class WHERE c"),
// answered from the operating system's hardware identifiers. One client per query, used by one thread
// at a time; it owns the rows of its last query.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class WmiClient {
public:
    // Property name -> value. A property the system could not give is left out of its row.
    using Row = std::map<QString, QString>;

    static constexpr int32_t E_INVALIDARG = int32_t(0x80070057);
    static constexpr int32_t WBEM_E_INVALID_CLASS = int32_t(0x80041010);
    static constexpr int32_t WBEM_E_INVALID_QUERY = int32_t(0x80041017);
    static constexpr int32_t WBEM_E_NOT_CONNECTED = int32_t(0x80041028);

    // Connects to the hardware source. Kept for the shape of the interface: the local source needs no
    // connection, so this never raises.
    WmiClient();

    // Runs a WQL text, keeping its rows for fetching; 0 or the failure status.
    int32_t execQuery(const QString& wql);

    // Appends one row per object of the class that meets the condition (may be empty) to out, holding
    // the requested properties; 0 or the failure status.
    static int32_t select(std::vector<Row>& out, const QString& className, const QStringList& properties,
                          const QString& condition = QString());

private:
    bool next(Row& row);

    std::mutex m_mutex;  // held while a query is executed
    bool m_connected = false;
    std::vector<Row> m_rows;  // the result of the last query, fetched in order
    size_t m_next = 0;
};
