#include "webapi/ResponseCache.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>

#include "base/AppPaths.h"
#include "base/Md5.h"
#include "base/StringUtil.h"
#include "base/TimeUtil.h"

namespace {

uint64_t now() {
    const ResponseCache::Clock clock = ResponseCache::clockSeam().get();
    return static_cast<uint64_t>(clock ? clock() : TimeUtil::nowSeconds());
}

// The reply is kept as its raw UTF-8 bytes: replies carry Chinese text, which a one-byte-per-character
// file could not hold.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Replaced whole through a temporary file, so a reader never sees half of a new file.
void writeFile(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return;
    }
    f.commit();
}

bool readStamp(const QString& path, uint64_t* ct) {
    const QByteArray text = readFile(path);
    const nlohmann::json stamp =
        nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (stamp.is_discarded() || !stamp.is_object()) return false;
    const auto it = stamp.find("ct");
    if (it == stamp.end()) return false;
    if (it->is_number_unsigned()) {
        *ct = it->get<uint64_t>();
    } else if (it->is_number_integer()) {
        *ct = static_cast<uint64_t>(it->get<int64_t>());
    } else if (it->is_number_float()) {
        // Outside [0, 2^64) the conversion has no defined result.
        const double d = it->get<double>();
        if (!(d >= 0.0 && d < 18446744073709551616.0)) return false;
        *ct = static_cast<uint64_t>(d);
    } else {
        return false;
    }
    return true;
}

}  // namespace

Seam<QString>& ResponseCache::cacheDirSeam() {
    static auto* slot = new Seam<QString>();
    return *slot;
}

Seam<ResponseCache::Clock>& ResponseCache::clockSeam() {
    static auto* slot = new Seam<Clock>();
    return *slot;
}

QString ResponseCache::cacheDir() {
    const QString named = cacheDirSeam().get();
    return named.isEmpty() ? CACHE_DIR : named;
}

QString ResponseCache::entryName(const std::string& key) {
    return QString::fromStdString(StringUtil::toUpper(Md5(key).hexdigest()));
}

bool ResponseCache::readCache(const std::string& key, nlohmann::json& out) {
    if (key.empty()) return false;
    const QString dir = cacheDir();
    if (dir.isEmpty()) return false;
    const QString body = dir + QLatin1Char('/') + entryName(key);

    uint64_t ct = 0;
    if (!readStamp(body + QStringLiteral(".json"), &ct)) return false;
    // A stamp in the future wraps around to a huge age: stale.
    if (now() - ct >= MAX_AGE_SECONDS) return false;

    const QByteArray text = readFile(body);
    if (text.isEmpty()) return false;
    nlohmann::json value =
        nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded()) return false;
    out = std::move(value);
    return true;
}

void ResponseCache::writeCache(const std::string& key, const std::string& body) {
    if (key.empty() || body.empty()) return;
    const QString dir = cacheDir();
    if (dir.isEmpty() || !QDir().mkpath(dir)) return;
    const QString path = dir + QLatin1Char('/') + entryName(key);

    // Body before stamp: an interruption between the two leaves the old stamp (or none) by the new body.
    writeFile(path, QByteArray(body.data(), qsizetype(body.size())));
    const nlohmann::json stamp = {{"ct", now()}};
    writeFile(path + QStringLiteral(".json"), QByteArray::fromStdString(stamp.dump(4)));
}
