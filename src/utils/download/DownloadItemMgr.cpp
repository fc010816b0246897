#include "utils/download/DownloadItemMgr.h"

#include <QDateTime>
#include <QFile>

#include "utils/core/FileUtil.h"
#include "utils/core/Log.h"

DownloadItemConfig downloadItemConfig;

std::mutex DownloadItemMgr::s_mutex;
bool DownloadItemMgr::s_initialized = false;
nlohmann::json DownloadItemMgr::s_index = nlohmann::json::object();

namespace {
// Seconds since 1970 at the start of the text; 0 when the text begins with no number (an empty or
// damaged stamp then simply counts as very old).
qint64 readStamp(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.read(64).trimmed();
    qsizetype end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    bool ok = false;
    const qint64 value = text.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

bool writeStamp(const QString& path, qint64 secs) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QByteArray::number(secs)) > 0;
}
}  // namespace

void DownloadItemMgr::init() {
    std::lock_guard<std::mutex> guard(s_mutex);
    const QString dir = FileUtil::tempDir() + QStringLiteral("/ZiRizudCaches");
    downloadItemConfig.cacheDir = dir;
    if (!FileUtil::createPrivateDirs(dir)) LOG_ERROR("create picture cache fail. {}", dir);

    const QString stampPath = dir + QStringLiteral("/ZiRizud.json");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 age = now - readStamp(stampPath);
    // A stamp in the future (the clock was set back) would otherwise keep the cache forever.
    if (age > kMaxAgeSecs || age < 0) {
        FileUtil::clearDir(dir);
        if (!writeStamp(stampPath, now)) LOG_WARN("write picture cache stamp fail. {}", stampPath);
    }

    s_index = nlohmann::json::object();
    QFile indexFile(dir + QStringLiteral("/CacheInfo.json"));
    if (indexFile.exists() && indexFile.open(QIODevice::ReadOnly)) {
        const QByteArray text = indexFile.readAll();
        nlohmann::json parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (parsed.is_object()) {
            s_index = std::move(parsed);
        } else {
            LOG_WARN("picture cache index unreadable, starting empty. {}", indexFile.fileName());
        }
    }
    s_initialized = true;
}

bool DownloadItemMgr::initialized() {
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_initialized;
}

nlohmann::json DownloadItemMgr::index() {
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_index;
}

std::unique_lock<std::mutex> DownloadItemMgr::lock() {
    return std::unique_lock<std::mutex>(s_mutex);
}
