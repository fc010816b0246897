#pragma once
// The program's one list of runtime components, as the web service listed them. Any thread may call
// it: every operation takes the list's own lock and hands out copies, never references into it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "records/ModuleResp.h"

class ModuleList {
public:
    // Appends the service's components without their status: that is set here only by the
    // installer and the registry lookup (setStatus).
    void append(const std::vector<apifox::Module>& modules);
    // The start-up's component list: sortedByName of the fetched components, appended in that order.
    void appendSortedByName(std::vector<apifox::Module> modules);
    // The components in ascending order of name, compared byte by byte as UTF-8 (so any non-ASCII
    // name comes after every ASCII one); equal names keep their order.
    static std::vector<apifox::Module> sortedByName(std::vector<apifox::Module> modules);
    void clear();
    std::vector<apifox::Module> all() const;
    std::size_t size() const;
    // The first component with the id.
    std::optional<apifox::Module> find(std::int64_t id) const;
    // Sets the status of every component with the id; false when there is none.
    bool setStatus(std::int64_t id, std::optional<std::int64_t> status);

private:
    mutable std::mutex m_mutex;
    std::vector<apifox::Module> m_modules;
};

// Filled by the start-up task, read by ModuleUtil and the settings dialog.
extern ModuleList moduleList;
