#include "support/FakeComponentLookup.h"

#include <QCoreApplication>
#include <QThread>

namespace testenv {

std::optional<QStringList> FakeComponentLookup::uninstallDisplayNames(View view) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_queries;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++m_guiQueries;
    return view == View::Bit32 ? m_names32 : m_names64;
}

bool FakeComponentLookup::is64BitSystem() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_is64;
}

QString FakeComponentLookup::sysWow64Dir() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wow64;
}

void FakeComponentLookup::setDisplayNames(View view, std::optional<QStringList> names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    (view == View::Bit32 ? m_names32 : m_names64) = std::move(names);
}

void FakeComponentLookup::install(const QString& displayName, View view) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::optional<QStringList>& names = view == View::Bit32 ? m_names32 : m_names64;
    if (!names) names = QStringList();
    names->append(displayName);
}

void FakeComponentLookup::set64Bit(bool is64) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_is64 = is64;
}

void FakeComponentLookup::setSysWow64Dir(const QString& dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wow64 = dir;
}

int FakeComponentLookup::registryQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
}

}  // namespace testenv

namespace testenv {

int FakeComponentLookup::guiThreadQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_guiQueries;
}

}  // namespace testenv
