#pragma once
// A component lookup whose installed-programs lists, system kind and 32-bit system folder the test
// sets. Any thread may use it (the download worker asks it too); it counts the questions it got.

#include <mutex>

#include "platform/ComponentLookup.h"

namespace testenv {

class FakeComponentLookup : public platform::ComponentLookup {
public:
    std::optional<QStringList> uninstallDisplayNames(View view) const override;
    bool is64BitSystem() const override;
    QString sysWow64Dir() const override;

    // A view is "open" once it was set or something was installed into it.
    void setDisplayNames(View view, std::optional<QStringList> names);
    void install(const QString& displayName, View view = View::Bit32);
    void set64Bit(bool is64);
    void setSysWow64Dir(const QString& dir);
    int registryQueries() const;
    // The questions asked on the application's (GUI) thread.
    int guiThreadQueries() const;

private:
    mutable std::mutex m_mutex;
    std::optional<QStringList> m_names32 = QStringList();
    std::optional<QStringList> m_names64 = QStringList();
    bool m_is64 = true;
    QString m_wow64;
    mutable int m_queries = 0;
    mutable int m_guiQueries = 0;
};

}  // namespace testenv
