#include "platform/ComponentLookup.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <mutex>

#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "platform/WinePath.h"
#include "platform/WineRegistry.h"
#include "base/Log.h"

namespace platform {
namespace {

const QString kUninstall = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kUninstallWow =
    QStringLiteral("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kMachine = QStringLiteral("HKEY_LOCAL_MACHINE\\");
// regedit answers within a second while the server runs; a cold one starts it first.
constexpr int kExportTimeoutMs = 60000;
constexpr int kExportAttempts = 2;

// A string of an export as regedit writes it: "\\", "\"" and "\n" stand for themselves.
QString unescaped(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        out += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('r') ? QChar(u'\r') : next;
    }
    return out;
}

// The "DisplayName" of each direct subkey of `key` in a key exported by regedit (UTF-16 with its
// byte-order mark, or 8-bit).
QStringList displayNamesOfExport(const QByteArray& data, const QString& key) {
    QString text;
    if (data.startsWith("\xff\xfe")) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData() + 2),
                                  (data.size() - 2) / 2);
    } else {
        text = QString::fromUtf8(data);
    }
    const QString below = (kMachine + key + QLatin1Char('\\')).toLower();
    const QString name = QStringLiteral("\"displayname\"=\"");
    QStringList names;
    bool inSubkey = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            const QString path = line.mid(1, line.lastIndexOf(QLatin1Char(']')) - 1).toLower();
            inSubkey = path.startsWith(below) && !path.mid(below.size()).contains(QLatin1Char('\\'));
            continue;
        }
        if (!inSubkey || !line.toLower().startsWith(name) || !line.endsWith(QLatin1Char('"'))) continue;
        names.append(unescaped(line.mid(name.size(), line.size() - name.size() - 1)));
    }
    return names;
}

// The key's subkeys' names as the running Wine server holds them; nullopt when regedit could not
// export the key (no such key, no Wine). A regedit that fails (as one that meets a server just
// ending does) is asked once more.
std::optional<QStringList> exportedNames(const QString& key) {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zq-uninstall-XXXXXX.reg"));
    if (!file.open()) return std::nullopt;
    file.close();
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = kExportTimeoutMs;
    for (int attempt = 1; attempt <= kExportAttempts; ++attempt) {
        const RunResult r = ProgramRunner::runWineTool({QStringLiteral("regedit"), QStringLiteral("/E"),
                                                        WinePath::toWindows(file.fileName()), kMachine + key},
                                                       limits);
        if (r.status.ok() && r.exitCode == 0) {
            // An empty export: there is no such key.
            if (!file.open()) return std::nullopt;
            const QByteArray data = file.readAll();
            if (data.isEmpty()) return std::nullopt;
            return displayNamesOfExport(data, key);
        }
        LOG_INFO("regedit could not export {} (attempt {}): exit code {}, {}", key, attempt, r.exitCode,
                 r.signal != 0 ? QStringLiteral("ended by signal %1").arg(r.signal) : r.status.logWords());
    }
    return std::nullopt;
}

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
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto live = m_live.constFind(key);
            if (live != m_live.cend()) return *live;
        }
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

    void refresh() override {
        const QString pfx = WineEnvironment::prefix();
        if (pfx.isEmpty() || WineEnvironment::install().wine.isEmpty()) return;
        // Taken before the export: a file written after it holds at least what the export showed.
        const QFileInfo before(pfx + QStringLiteral("/system.reg"));
        const QDateTime stamp = before.lastModified();
        const qint64 size = before.size();
        QHash<QString, QStringList> live;
        for (const QString& key : {kUninstall, kUninstallWow}) {
            const std::optional<QStringList> names = exportedNames(key);
            if (names) live.insert(key, *names);
        }
        if (live.isEmpty()) LOG_WARN("could not read the installed programs of {} from Wine", pfx);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live = std::move(live);
        m_liveStamp = stamp;
        m_liveSize = size;
        m_livePath = pfx + QStringLiteral("/system.reg");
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
        // What the live registry showed counts until the file is written again.
        if (!m_live.isEmpty() && (m_livePath != path || m_liveStamp != stamp || m_liveSize != fi.size()))
            m_live.clear();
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
    // The Uninstall keys' names as the running server held them at the last refresh.
    mutable QHash<QString, QStringList> m_live;
    mutable QString m_livePath;
    mutable QDateTime m_liveStamp;
    mutable qint64 m_liveSize = -1;
};

}  // namespace

std::shared_ptr<ComponentLookup> ComponentLookup::system() {
    static const std::shared_ptr<ComponentLookup> lookup = std::make_shared<WineComponentLookup>();
    return lookup;
}

}  // namespace platform
