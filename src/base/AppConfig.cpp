#include "base/AppConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <exception>
#include <string>

#include "base/CryptoUtil.h"
#include "base/IniFile.h"
#include "base/Log.h"
#include "base/LogMask.h"

AppConfig* AppConfig::instance = nullptr;

namespace {

// Replaces the file with the bytes at once (a temporary file renamed over it), user-only; the
// system's words for what went wrong, empty on success.
QString writeWhole(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return f.errorString();
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || f.write(data) != data.size()) {
        const QString error = f.errorString();
        f.cancelWriting();
        return error;
    }
    if (!f.commit()) return f.errorString();
    return QString();
}

const QString kSet = QStringLiteral("Set");
const QString kUser = QStringLiteral("User");
const QChar kHistorySep = QLatin1Char('|');
constexpr int kMaxHistories = 5;

bool readBool(const IniFile& ini, const QString& key, bool def) {
    return ini.intValue(kSet, key, def ? 1 : 0) != 0;
}

// The file holds the serial enciphered as hex; anything that does not decipher to UTF-8 text (a
// hand-edited value, one written under another key) reads as no serial, which start-up refills.
QString decipherSerial(const QString& hex) {
    if (hex.isEmpty()) return QString();
    std::string plain;
    try {
        plain = CryptoUtil::aesDecryptHex(hex.toStdString());
    } catch (const std::exception& e) {
        LOG_WARN("DiskDriveSN in the settings cannot be deciphered: {}", e.what());
        return QString();
    }
    const size_t zero = plain.find('\0');
    if (zero != std::string::npos) plain.resize(zero);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArray::fromStdString(plain));
    if (utf8.hasError()) {
        LOG_WARN("DiskDriveSN in the settings is not valid text; it is read afresh");
        return QString();
    }
    return text;
}

QString encipherSerial(const QString& serial) {
    if (serial.isEmpty()) return QString();
    return QString::fromStdString(CryptoUtil::aesEncryptHex(serial.toUtf8().toStdString()));
}
}  // namespace

AppConfig::AppConfig(const QString& filePath) : m_filePath(filePath), m_values(defaults()) {
    load();
}

AppConfig::Values AppConfig::defaults() {
    Values v;
    v.RomPath = QDir::homePath() + QStringLiteral("/Games");
    return v;
}

void AppConfig::load() {
    std::lock_guard<std::mutex> guard(m_mutex);
    IniFile ini;
    if (!ini.load(m_filePath)) LOG_WARN("settings file {} cannot be read; using defaults", m_filePath);
    m_unreadable = !ini.isText();
    m_unreadableKeptAs.clear();
    if (m_unreadable) {
        // Its bytes are no settings; kept aside so nothing of it is lost, and so the next save
        // starts a clean file instead of adding its keys after them.
        const QString kept = m_filePath + QStringLiteral(".unreadable-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFileInfo::exists(kept) && QFile::rename(m_filePath, kept)) m_unreadableKeptAs = kept;
        ini = IniFile();
    }

    const Values d = defaults();
    Values v;
    v.RomPath = ini.value(kSet, QStringLiteral("RomPath"), d.RomPath);
    v.ControlMode = ini.intValue(kSet, QStringLiteral("ControlMode"), d.ControlMode);
    v.CheckUpdate = readBool(ini, QStringLiteral("CheckUpdate"), d.CheckUpdate);
    v.ShowKeyMapTips = readBool(ini, QStringLiteral("ShowKeyMapTips"), d.ShowKeyMapTips);
    v.Startup = readBool(ini, QStringLiteral("Startup"), d.Startup);
    v.IsTray = readBool(ini, QStringLiteral("IsTray"), d.IsTray);
    v.NoTipModuleDownloadOfPc =
        readBool(ini, QStringLiteral("NoTipModuleDownloadOfPc"), d.NoTipModuleDownloadOfPc);
    v.LeftNavFolded = readBool(ini, QStringLiteral("LeftNavFolded"), d.LeftNavFolded);
    v.Maximized = readBool(ini, QStringLiteral("Maximized"), d.Maximized);
    v.W = ini.intValue(kSet, QStringLiteral("W"), d.W);
    v.H = ini.intValue(kSet, QStringLiteral("H"), d.H);
    v.FirstRun = ini.intValue(kSet, QStringLiteral("FirstRun"), d.FirstRun);
    v.SkipVersion = ini.value(kSet, QStringLiteral("SkipVersion"));
    v.LeftNavIndex = ini.intValue(kSet, QStringLiteral("LeftNavIndex"), d.LeftNavIndex);
    v.Lang = ini.intValue(kSet, QStringLiteral("Lang"), d.Lang);
    v.NextLang = ini.intValue(kSet, QStringLiteral("NextLang"), v.Lang);
    v.SearchHistories = ini.value(kSet, QStringLiteral("SearchHistories"))
                            .split(kHistorySep, Qt::SkipEmptyParts)
                            .mid(0, kMaxHistories);
    v.LastInteriorVersion = ini.value(kSet, QStringLiteral("LastInteriorVersion"));
    v.Theme = ini.intValue(kSet, QStringLiteral("Theme"), d.Theme);
    v.LastDeviceId = ini.value(kSet, QStringLiteral("LastDeviceId"));
    v.DiskDriveSN = decipherSerial(ini.value(kSet, QStringLiteral("DiskDriveSN")));
    v.Uid = ini.value(kUser, QStringLiteral("Uid"));
    v.Ticket = ini.value(kUser, QStringLiteral("Ticket"));

    if (v.ControlMode > 2) v.ControlMode = 0;
    if (v.W <= 200) v.W = d.W;
    if (v.H <= 100) v.H = d.H;
    m_values = v;
    rememberSecrets();
}

void AppConfig::rememberSecrets() const {
    LogMask::rememberAs("settings.Uid", m_values.Uid.toStdString());
    LogMask::rememberAs("settings.Ticket", m_values.Ticket.toStdString());
}

QString AppConfig::backupPath() const {
    return m_filePath + QStringLiteral(".bak");
}

Status AppConfig::save() {
    // Held across read, merge and write: a second save waits, so the last values written win and
    // no save works from a file that another is replacing.
    std::lock_guard<std::mutex> guard(m_mutex);
    return saveLocked();
}

Status AppConfig::saveLocked() {
    const QString shown = QDir::toNativeSeparators(m_filePath);
    // Opened first, asked about only after a failure: a file being replaced by rename at that
    // moment can be missed by an existence check, never by open().
    QByteArray before;
    QFile old(m_filePath);
    const bool existed = old.open(QIODevice::ReadOnly);
    if (existed) {
        before = old.readAll();
        old.close();
    } else if (QFileInfo(m_filePath).isDir()) {
        LOG_WARN("settings file {} is a folder; not saved", m_filePath);
        return Status::failure(Status::Code::Failed, tr("设置文件 %1 的位置被一个文件夹占用").arg(shown));
    } else if (QFileInfo::exists(m_filePath)) {
        // Writing now would drop the lines of a file we could not read.
        LOG_WARN("settings file {} cannot be read; not saved: {}", m_filePath, old.errorString());
        return Status::failure(Status::Code::Failed,
                               tr("无法读取设置文件 %1（%2）").arg(shown, old.errorString()));
    }
    IniFile ini;
    ini.loadData(before);
    if (!ini.isText()) {
        // Keys written after bytes that are no text would be lost among them; the file stays as the
        // user may want it.
        LOG_WARN("settings file {} is no settings text; not saved", m_filePath);
        return Status::failure(Status::Code::Failed, tr("设置文件 %1 不是设置文本，未改写它").arg(shown));
    }
    const Values& v = m_values;
    const auto setBool = [&ini](const QString& key, bool b) { ini.setInt(kSet, key, b ? 1 : 0); };
    ini.setValue(kSet, QStringLiteral("RomPath"), v.RomPath);
    ini.setInt(kSet, QStringLiteral("ControlMode"), v.ControlMode);
    setBool(QStringLiteral("CheckUpdate"), v.CheckUpdate);
    setBool(QStringLiteral("ShowKeyMapTips"), v.ShowKeyMapTips);
    setBool(QStringLiteral("Startup"), v.Startup);
    setBool(QStringLiteral("IsTray"), v.IsTray);
    setBool(QStringLiteral("NoTipModuleDownloadOfPc"), v.NoTipModuleDownloadOfPc);
    setBool(QStringLiteral("LeftNavFolded"), v.LeftNavFolded);
    setBool(QStringLiteral("Maximized"), v.Maximized);
    ini.setInt(kSet, QStringLiteral("W"), v.W);
    ini.setInt(kSet, QStringLiteral("H"), v.H);
    ini.setInt(kSet, QStringLiteral("FirstRun"), v.FirstRun);
    ini.setValue(kSet, QStringLiteral("SkipVersion"), v.SkipVersion);
    ini.setInt(kSet, QStringLiteral("LeftNavIndex"), v.LeftNavIndex);
    ini.setInt(kSet, QStringLiteral("Lang"), v.Lang);
    ini.setInt(kSet, QStringLiteral("NextLang"), v.NextLang);
    ini.setValue(kSet, QStringLiteral("SearchHistories"), v.SearchHistories.join(kHistorySep));
    ini.setValue(kSet, QStringLiteral("LastInteriorVersion"), v.LastInteriorVersion);
    ini.setInt(kSet, QStringLiteral("Theme"), v.Theme);
    ini.setValue(kSet, QStringLiteral("LastDeviceId"), v.LastDeviceId);
    ini.setValue(kSet, QStringLiteral("DiskDriveSN"), encipherSerial(v.DiskDriveSN));
    ini.setValue(kUser, QStringLiteral("Uid"), v.Uid);
    ini.setValue(kUser, QStringLiteral("Ticket"), v.Ticket);

    const QByteArray after = ini.toData();
    // The settings as they were stay beside the file until the next change replaces them.
    if (existed && after != before) {
        const QString error = writeWhole(backupPath(), before);
        if (!error.isEmpty()) {
            LOG_WARN("settings file {} not saved: its copy {} cannot be written: {}", m_filePath,
                     backupPath(), error);
            return Status::failure(
                Status::Code::Failed,
                tr("无法在 %1 保留设置文件的副本（%2），未改写设置文件")
                    .arg(QDir::toNativeSeparators(QFileInfo(m_filePath).absolutePath()), error));
        }
    }
    const QString error = writeWhole(m_filePath, after);
    if (!error.isEmpty()) {
        LOG_WARN("settings file {} cannot be written: {}", m_filePath, error);
        return Status::failure(Status::Code::Failed, tr("无法写入设置文件 %1（%2）").arg(shown, error));
    }
    return Status::success();
}

bool AppConfig::unreadable() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_unreadable;
}

QString AppConfig::unreadableKeptAs() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_unreadableKeptAs;
}

AppConfig::Values AppConfig::get() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_values;
}

void AppConfig::setPadProbe(PadProbe probe) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_padProbe = std::move(probe);
}

int AppConfig::resolveControlMode() const {
    PadProbe probe;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_values.ControlMode != 0) return m_values.ControlMode;
        probe = m_padProbe;
    }
    // Asked outside the lock: a gamepad query may take a while and must not hold up other threads.
    if (probe) {
        for (int slot = 0; slot < 4; ++slot) {
            if (probe(slot)) return 1;
        }
    }
    return 2;
}
