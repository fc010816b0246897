#include "download/ModuleList.h"

#include <algorithm>
#include <utility>

ModuleList moduleList;

void ModuleList::append(const std::vector<apifox::Module>& modules) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (apifox::Module module : modules) {
        // The service's field says nothing about this machine (1 would read "installer running"):
        // only the installer and the registry lookup set a status.
        module.status.reset();
        m_modules.push_back(std::move(module));
    }
}

void ModuleList::appendSortedByName(std::vector<apifox::Module> modules) {
    append(sortedByName(std::move(modules)));
}

std::vector<apifox::Module> ModuleList::sortedByName(std::vector<apifox::Module> modules) {
    // std::string compares its chars as unsigned bytes, which is the UTF-8 byte order.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const apifox::Module& a, const apifox::Module& b) { return a.name < b.name; });
    return modules;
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
