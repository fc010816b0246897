#include "utils/download/ModuleList.h"

ModuleList moduleList;

void ModuleList::append(const std::vector<apifox::Module>& modules) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modules.insert(m_modules.end(), modules.begin(), modules.end());
}

void ModuleList::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modules.clear();
}

std::vector<apifox::Module> ModuleList::all() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_modules;
}

std::size_t ModuleList::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_modules.size();
}

std::optional<apifox::Module> ModuleList::find(std::int64_t id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const apifox::Module& m : m_modules)
        if (m.id == id) return m;
    return std::nullopt;
}

bool ModuleList::setStatus(std::int64_t id, std::optional<std::int64_t> status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool found = false;
    for (apifox::Module& m : m_modules) {
        if (m.id != id) continue;
        m.status = status;
        found = true;
    }
    return found;
}
