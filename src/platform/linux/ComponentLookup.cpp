#include "platform/ComponentLookup.h"

#include <QDateTime>
#include <QFileInfo>
#include <mutex>

#include "platform/WineEnvironment.h"
#include "platform/WineRegistry.h"

namespace platform {
namespace {

const QString kUninstall = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallWow =
    QStringLiteral("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// The settings dialog asks about every component in a row; the prefix's system.reg runs to
// megabytes, so it is parsed again only when the file changed.
class WineComponentLookup : public ComponentLookup {
public:
    std::optional<QStringList> uninstallDisplayNames(View view) const override {
        const std::shared_ptr<const WineRegistry> reg = machineRegistry();
        if (!reg) return std::nullopt;
        const bool win64 = reg->arch() == QStringLiteral("win64");
        // A 32-bit prefix has one view; its programs sit under the plain key.
        if (view == View::Bit64 && !win64) return std::nullopt;
        const QString key = view == View::Bit32 && win64 ? kUninstallWow : kUninstall;
        if (!reg->hasKey(key)) return std::nullopt;
        QStringList names;
        for (const QString& sub : reg->subkeys(key)) {
            const std::optional<QString> name =
                reg->stringValue(key + QLatin1Char('\\') + sub, QStringLiteral("DisplayName"));
            if (name) names.append(*name);
        }
        return names;
    }

    bool is64BitSystem() const override {
        const std::shared_ptr<const WineRegistry> reg = machineRegistry();
        return reg && reg->arch() == QStringLiteral("win64");
    }

    QString sysWow64Dir() const override {
        const QString pfx = WineEnvironment::prefix();
        if (pfx.isEmpty() || WineEnvironment::install().wine.isEmpty()) return QString();
        return pfx + QStringLiteral("/drive_c/windows/syswow64");
    }

private:
    std::shared_ptr<const WineRegistry> machineRegistry() const {
        const QString pfx = WineEnvironment::prefix();
        if (pfx.isEmpty() || WineEnvironment::install().wine.isEmpty()) return nullptr;
        const QString path = pfx + QStringLiteral("/system.reg");
        const QFileInfo fi(path);
        if (!fi.isFile()) return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        const QDateTime stamp = fi.lastModified();
        if (!m_cached || m_path != path || m_stamp != stamp || m_size != fi.size()) {
            auto reg = std::make_shared<WineRegistry>();
            if (!reg->load(path)) return nullptr;
            m_cached = std::move(reg);
            m_path = path;
            m_stamp = stamp;
            m_size = fi.size();
        }
        return m_cached;
    }

    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const WineRegistry> m_cached;
    mutable QString m_path;
    mutable QDateTime m_stamp;
    mutable qint64 m_size = -1;
};

}  // namespace

std::shared_ptr<ComponentLookup> ComponentLookup::system() {
    static const std::shared_ptr<ComponentLookup> lookup = std::make_shared<WineComponentLookup>();
    return lookup;
}

}  // namespace platform
