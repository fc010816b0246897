// The crash-dump and device-change reports of ZqUtil, and the log tail they attach.

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/Logging.h"
#include "base/Version.h"
#include "download/ZipUtil.h"
#include "records/UploadResp.h"
#include "system/ComputerUtil.h"
#include "webapi/ZQHttp.h"

namespace {

// Keeps an attachment small whatever the size of the log (which rotates at 1 MiB).
constexpr qint64 kCropBytes = 0x40000;

// The file the log is being written to now; "" when the log has no file.
QString currentLogFile() {
    const auto sink = LOG_SINK;
    if (!sink) return QString();
    // The lines of this run so far belong in the attachment.
    sink->flush();
    return QString::fromStdString(sink->filename());
}

void removeTemp(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return;
    FileUtil::removeInside(TMP_DIR, path);
}

// Removes the report's temporary files when it goes out of scope, however the report ends.
class TempFiles {
public:
    TempFiles() = default;
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() { removeAll(); }

    void add(const QString& path) { m_paths.push_back(path); }
    void removeAll() {
        for (const QString& path : m_paths) removeTemp(path);
        m_paths.clear();
    }

private:
    std::vector<QString> m_paths;
};

struct ReportTexts {
    const char* uploadError;  // "{}" gets the reason
    const char* addressLog;   // "{}" gets the archive's address
    const char* description;  // "{}" gets the build id
};

enum class Outcome {
    Failed,   // the archive or its upload failed; already logged
    Refused,  // the feedback was not accepted; the reason is the service's (or the transport's)
    Accepted,
};

// Zips the files into the archive, uploads it and sends a feedback entry with its address. The
// archive and every other temporary file of the report are gone when this returns.
Outcome sendReport(const QStringList& files, const QString& archive, TempFiles& temps,
                   const ReportTexts& texts, std::string& reason) {
    temps.add(archive);
    if (!ZipUtil::compress(files, archive)) {
        LOG_WARN("zip compress fail.");
        return Outcome::Failed;
    }

    std::vector<apifox::UploadResp> replies;
    auto errorText = std::make_shared<std::string>();
    const Status uploaded = ZQHttp::statusOf(ZQHttp::upload({archive}, replies, errorText), errorText);
    temps.removeAll();
    const std::string address =
        !replies.empty() && replies.front().data ? replies.front().data->fullurl : std::string();
    if (!uploaded || address.empty()) {
        LOG_WARN(fmt::runtime(texts.uploadError), uploaded.reason().toStdString());
        return Outcome::Failed;
    }
    LOG_DEBUG(fmt::runtime(texts.addressLog), address);

    errorText->clear();
    const std::string description = fmt::format(fmt::runtime(texts.description), zq::kBuildId);
    const Status answer = ZQHttp::statusOf(
        ZQHttp::feedback(description, {}, address, std::string(), std::string(), errorText), errorText);
    if (answer) return Outcome::Accepted;
    reason = answer.reason().toStdString();
    return Outcome::Refused;
}

}  // namespace

QString ZqUtil::cropFile(const QString& path) {
    QFile source(path);
    if (path.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        LOG_DEBUG("open file error");
        return QString();
    }
    // Taken once: lines the log gains meanwhile are left for the next report.
    const qint64 size = source.size();
    const qint64 n = std::min(size, kCropBytes);
    QByteArray bytes;
    if (source.seek(size - n)) bytes = source.read(n);
    source.close();
    if (bytes.size() != n) {
        LOG_DEBUG("read file error");
        return QString();
    }

    const QString name = FileUtil::fileName(path);
    if (TMP_DIR.isEmpty() || name.isEmpty()) {
        LOG_DEBUG("open file error");
        return QString();
    }
    const QString target = TMP_DIR + QLatin1Char('/') + name;
    // A fresh file, so nothing planted at that name (a link) is written through.
    removeTemp(target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        LOG_DEBUG("open file error");
        return QString();
    }
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written) {
        // Half a log would mislead whoever reads the report.
        LOG_DEBUG("write file error");
        removeTemp(target);
        return QString();
    }
    return target;
}

void ZqUtil::uploadCrashFile() {
    // Only a file is a dump; anything else at that name is not ours to send or delete.
    if (DUMP_PATH.isEmpty() || !QFileInfo(DUMP_PATH).isFile()) return;
    LOG_INFO("upload dump.");

    if (TMP_DIR.isEmpty()) {
        LOG_WARN("zip compress fail.");
        return;
    }
    TempFiles temps;
    // In the temporary folder rather than beside the dump, so a report cut short leaves nothing
    // that the next start would not clear.
    const QString archive =
        TMP_DIR + QLatin1Char('/') + FileUtil::baseName(DUMP_PATH) + QStringLiteral(".zip");
    removeTemp(archive);

    QStringList files{DUMP_PATH};
    const QString log = cropFile(currentLogFile());
    if (!log.isEmpty()) {
        temps.add(log);
        if (FileUtil::exists(log)) files << log;
    }

    std::string reason;
    const ReportTexts texts{"upload crash file error. {}", "dump url {}", "崩溃文件-{}"};
    const Outcome outcome = sendReport(files, archive, temps, texts, reason);
    if (outcome == Outcome::Accepted) {
        FileUtil::remove(DUMP_PATH);
        LOG_INFO("upload dump file success. {}", DUMP_PATH);
    } else if (outcome == Outcome::Refused) {
        LOG_WARN("upload dump file fail. {}", reason);
    }
}

void ZqUtil::uploadLogIfDeviceIdAbnormal() {
    AppConfig* cfg = AppConfig::instance;
    if (!cfg) return;
    const QString current = QString::fromStdString(ComputerUtil::getDeviceInfo(cfg->get().DiskDriveSN));

    QString previous;
    bool changed = false;
    // Read, compare and write as one step: the GUI thread may change other settings meanwhile.
    const Status saved = cfg->updateAndSave([&](AppConfig::Values& v) {
        previous = v.LastDeviceId;
        // Empty when this start cannot read the hardware, so the next start compares nothing.
        changed = !previous.isEmpty() && !current.isEmpty() && previous != current;
        // A reported change leaves it empty: the next start stores its text without comparing.
        v.LastDeviceId = changed ? QString() : current;
    });
    if (!saved) LOG_ERROR("save settings fail. {}", cfg->filePath());
    if (!changed) return;

    LOG_WARN("lastId {}, id {}", previous, current);
    if (TMP_DIR.isEmpty()) {
        LOG_WARN("zip compress fail.");
        return;
    }
    TempFiles temps;
    const QString archive = TMP_DIR + QStringLiteral("/report.zip");
    removeTemp(archive);

    QStringList files;
    const QString log = cropFile(currentLogFile());
    if (!log.isEmpty()) {
        temps.add(log);
        if (FileUtil::exists(log)) files << log;
    }

    std::string reason;
    const ReportTexts texts{"upload zip file error. {}", "inetUrl {}", "设备ID异常-{}"};
    const Outcome outcome = sendReport(files, archive, temps, texts, reason);
    if (outcome == Outcome::Accepted) {
        LOG_INFO("report success");
    } else if (outcome == Outcome::Refused) {
        LOG_WARN("report fail. {}", reason);
    }
}
