#include "emulator/ConfigCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "emulator/EmulatorUtil.h"
#include "emulator/RegFile.h"
#include "platform/RegistryEditor.h"
#include "platform/WineEnvironment.h"
#include "platform/WineFolders.h"
#include "platform/WinePath.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/StringUtil.h"

namespace {

// Folder kinds: the input mode for a user folder, the mode plus 10 for its default folder.
constexpr int kKeyboard = 2;
constexpr int kGamepad = 1;
constexpr int kDefaultOffset = 10;

// A registry file bigger than this is no emulator's settings.
constexpr qint64 kMaxRegFileBytes = 16 * 1024 * 1024;

const std::map<int, QString>& folderNames() {
    static const std::map<int, QString> names{
        {kKeyboard, QStringLiteral("UserKeyBoardCfg")},
        {kGamepad, QStringLiteral("UserGamePadCfg")},
        {kKeyboard + kDefaultOffset, QStringLiteral("KeyBoardCfg")},
        {kGamepad + kDefaultOffset, QStringLiteral("GamePadCfg")},
    };
    return names;
}

const QString kRegistryRoot = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\");

bool isSep(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Paths in the copy log show the application folder the way users know it, not their home.
QString forLog(const QString& path) {
    if (APP_DIR.isEmpty()) return path;
    QString shown = path;
    return shown.replace(APP_DIR, QStringLiteral("%appdata%\\Zoqari"));
}

// The entry of `dir` whose name equals `name` when ASCII case is ignored; empty when none does.
QString caselessEntry(const QString& dir, const QString& name) {
    const QString wanted = StringUtil::toUpperW(name);
    const QStringList entries = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (StringUtil::toUpperW(entry) == wanted) return entry;
    }
    return QString();
}

// Catalogue paths are written for a file system that ignores letter case: a part that isn't there
// as written takes the entry of its folder that matches it without regard to case. Both the text
// and the adjusted path must pass the guard.
bool resolvePath(const QString& root, const QString& relative, QString* out) {
    if (!FileUtil::resolveInside(root, relative, nullptr)) return false;
    QString folder = FileUtil::absolutePath(root);
    QStringList adjusted;
    bool lookUp = true;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".")) continue;
        QString name = part;
        if (lookUp) {
            const QFileInfo entry(folder + QLatin1Char('/') + part);
            if (!entry.exists() && !entry.isSymLink()) {
                const QString match = caselessEntry(folder, part);
                if (match.isEmpty()) {
                    lookUp = false;  // nothing further down can exist either
                } else {
                    name = match;
                }
            }
        }
        folder += QLatin1Char('/') + name;
        adjusted.append(name);
    }
    return FileUtil::resolveInside(root, adjusted.join(QLatin1Char('/')), out);
}

bool resolvedExists(const QString& root, const QString& relative) {
    QString path;
    return resolvePath(root, relative, &path) && FileUtil::exists(path);
}

// A key the emulator keeps its own settings in: strictly below HKEY_CURRENT_USER\Software, every
// part a plain name. Nothing else of the registry is the catalogue's to change.
bool isEmulatorKey(const QString& key) {
    if (!StringUtil::toUpperW(key).startsWith(kRegistryRoot) || key.size() == kRegistryRoot.size())
        return false;
    for (const QString& part : key.split(QLatin1Char('\\'))) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) return false;
    }
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return false;
    }
    return true;
}

enum class Kind { User, Emulator, Documents, Registry };

// One side of an item: a path relative to its root, or a registry key.
struct Side {
    Kind kind = Kind::User;
    QString root;
    QString text;
};

void refuse(const apifox::ConfigItem& item, const char* why) {
    LOG_WARN("skipped configuration item (source '{}', target '{}'): {}", item.source, item.target, why);
}

// A target "HKEY..." is a registry key ('\' separators); "$/..." is inside the Documents folder.
bool classifyTarget(const apifox::ConfigItem& item, Side& target, const QString& documents) {
    if (target.text.size() >= 4 && target.text.startsWith(QStringLiteral("HKEY"))) {
        target.kind = Kind::Registry;
        target.text.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return true;
    }
    if (!target.text.startsWith(QLatin1Char('$'))) return true;
    if (target.text.size() < 2 || !isSep(target.text.at(1))) {
        refuse(item, "'$' stands only for the whole Documents folder, at the start of a target");
        return false;
    }
    if (documents.isEmpty()) {
        refuse(item, "the Documents folder is not known");
        return false;
    }
    target.kind = Kind::Documents;
    target.root = documents;
    qsizetype start = 1;
    while (start < target.text.size() && isSep(target.text.at(start))) ++start;
    target.text.remove(0, start);
    return true;
}

// The paths (not the keys) with '/' separators; a '$' left inside one is refused.
bool plainSeparators(const apifox::ConfigItem& item, Side& source, Side& target) {
    for (Side* side : {&source, &target}) {
        if (side->kind == Kind::Registry) continue;
        if (side->text.contains(QLatin1Char('$'))) {
            refuse(item, "'$' inside a path");
            return false;
        }
        side->text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    return true;
}

// A "~" on the read side stands for the game's name (or, without a game file of its own yet going
// forward, the default file's name); on the written side for the base name of the read side.
bool fillTilde(const apifox::ConfigItem& item, Side& from, Side& to, const QString& stem, bool back) {
    const qsizetype tilde = from.text.indexOf(QLatin1Char('~'));
    if (from.text.isEmpty() || tilde < 0) return true;
    const bool hasDefault = item.defaultsource && !item.defaultsource->empty();
    const QString fallback = hasDefault ? FileUtil::baseName(StringUtil::fromUtf8(*item.defaultsource)) : QString();
    if (!stem.isEmpty()) {
        const QString own = QString(from.text).replace(tilde, 1, stem);
        // Forward, a game without its own file yet starts from the default one.
        if (back || !hasDefault || resolvedExists(from.root, own)) {
            from.text = own;
        } else {
            from.text.replace(tilde, 1, fallback);
        }
    } else {
        if (!hasDefault) return false;
        from.text.replace(tilde, 1, fallback);
    }
    const qsizetype toTilde = to.text.indexOf(QLatin1Char('~'));
    if (toTilde < 0) return false;
    to.text.replace(toTilde, 1, FileUtil::baseName(from.text));
    return true;
}

// Each path resolved inside its root; each key checked to be an emulator's own.
bool resolveSides(const apifox::ConfigItem& item, Side& source, Side& target) {
    for (Side* side : {&source, &target}) {
        if (side->kind == Kind::Registry) {
            if (!isEmulatorKey(side->text)) {
                refuse(item, "not a key below HKEY_CURRENT_USER\\Software");
                return false;
            }
            continue;
        }
        QString path;
        if (!resolvePath(side->root, side->text, &path)) {
            refuse(item, side == &source ? "the source is not inside the user folder"
                                         : "the target is not inside its folder");
            return false;
        }
        side->text = path;
    }
    return true;
}

}  // namespace

QString ConfigCopy::userFolderName(int controlMode) {
    return folderNames().at(controlMode == kKeyboard ? kKeyboard : kGamepad);
}

void ConfigCopy::createUserConfigIfNeed(const QString& emuDir) {
    if (emuDir.isEmpty()) return;
    for (const int kind : {kKeyboard, kGamepad}) {
        const QString path = emuDir + QLatin1Char('/') + folderNames().at(kind);
        if (FileUtil::exists(path)) continue;
        LOG_DEBUG("mkdir {}", path);
        // A failed copy has said why on the console; the items then find no user files.
        FileUtil::copy(emuDir + QLatin1Char('/') + folderNames().at(kind + kDefaultOffset), path, false);
    }
}

std::vector<apifox::ConfigItem> ConfigCopy::itemsOf(const db::Emulator& row) {
    std::vector<apifox::ConfigItem> items;
    const std::pair<const char*, const std::string*> columns[] = {{"key_configs", &row.key_configs},
                                                                  {"set_configs", &row.set_configs}};
    for (const auto& column : columns) {
        if (column.second->empty()) continue;
        const nlohmann::json list = nlohmann::json::parse(*column.second, nullptr, false);
        if (!list.is_array()) {
            LOG_WARN("emulator {}: {} is no list of configuration items", row.name, column.first);
            continue;
        }
        for (const nlohmann::json& element : list) {
            try {
                items.push_back(element.get<apifox::ConfigItem>());
            } catch (const nlohmann::json::exception& e) {
                LOG_WARN("emulator {}: skipped a configuration item of {}: {}", row.name, column.first,
                         e.what());
            }
        }
    }
    return items;
}

void ConfigCopy::uniqueConfigItems(std::vector<apifox::ConfigItem>& items) {
    const auto same = [](const apifox::ConfigItem& a, const apifox::ConfigItem& b) {
        return a.source == b.source && a.target == b.target;
    };
    const size_t n = items.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t k = i + 1; k < n; ++k) {
            if (!same(items[i], items[k])) continue;
            if (k != i + 1) std::swap(items[i + 1], items[k]);
            break;
        }
    }
    std::vector<apifox::ConfigItem> kept;
    kept.reserve(items.size());
    for (apifox::ConfigItem& item : items) {
        if (!kept.empty() && same(kept.back(), item)) continue;
        kept.push_back(std::move(item));
    }
    items = std::move(kept);
}

bool ConfigCopy::resolveConfigPaths(apifox::ConfigItem& item, const QString& stem, const QString& emuDir,
                                    const QString& documents, bool back, int controlMode) {
    if (emuDir.isEmpty()) return false;
    Side source{Kind::User, emuDir + QLatin1Char('/') + userFolderName(controlMode), StringUtil::fromUtf8(item.source)};
    Side target{Kind::Emulator, emuDir, StringUtil::fromUtf8(item.target)};
    if (!classifyTarget(item, target, documents) || !plainSeparators(item, source, target)) return false;
    if (!fillTilde(item, back ? target : source, back ? source : target, stem, back)) return false;
    if (!resolveSides(item, source, target)) return false;
    const bool regFile = StringUtil::toUpperW(FileUtil::extension(source.text)) == QStringLiteral("REG");
    if (regFile != (target.kind == Kind::Registry)) {
        refuse(item, regFile ? "a registry file needs a registry key as its target"
                             : "a registry key needs a registry file as its source");
        return false;
    }
    item.source = source.text.toStdString();
    item.target = target.text.toStdString();
    return true;
}

void ConfigCopy::copy(const db::Emulator& row, const QString& emuDir, const QString& romPath, bool back,
                      int controlMode) {
    if (emuDir.isEmpty()) return;
    std::vector<apifox::ConfigItem> items = itemsOf(row);
    uniqueConfigItems(items);
    createUserConfigIfNeed(emuDir);
    const QString stem = romPath.isEmpty() ? QString() : FileUtil::baseName(romPath);
    bool documentsAsked = false;
    QString documents;
    for (apifox::ConfigItem& item : items) {
        if (!documentsAsked && StringUtil::fromUtf8(item.target).startsWith(QLatin1Char('$'))) {
            documents = documentsDir();
            documentsAsked = true;
        }
        if (!resolveConfigPaths(item, stem, emuDir, documents, back, controlMode)) continue;
        const QString source = StringUtil::fromUtf8(item.source);
        const QString target = StringUtil::fromUtf8(item.target);
        if (StringUtil::toUpperW(FileUtil::extension(source)) == QStringLiteral("REG")) {
            if (back) {
                LOG_DEBUG("export reg：{} ==> {}", target, source);
                exportReg(target, source);
            } else {
                LOG_DEBUG("import reg：{} ==> {}", source, target);
                importReg(source, target);
            }
            continue;
        }
        const QString& from = back ? target : source;
        const QString& to = back ? source : target;
        if (!FileUtil::exists(from)) {
            LOG_DEBUG("source not exist. {}", from);
            continue;
        }
        const QString parent = FileUtil::parentDir(to);
        if (!FileUtil::exists(parent)) FileUtil::createDirs(parent);
        const bool ok = FileUtil::copy(from, to, true);
        LOG_DEBUG("copy config：{}. {} ==> {}", ok, forLog(from), forLog(to));
    }
}

void ConfigCopy::importReg(const QString& file, const QString& key) {
    const std::shared_ptr<platform::RegistryEditor> editor = platform::RegistryEditor::instance();
    if (!editor->available()) {
        LOG_DEBUG("skipped registry item {}: Wine is not installed", key);
        return;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        LOG_DEBUG("source not exist. {}", file);
        return;
    }
    if (in.size() > kMaxRegFileBytes) {
        LOG_WARN("skipped registry file {}: too big", file);
        return;
    }
    RegFile reg;
    if (!reg.parse(in.readAll())) {
        LOG_WARN("skipped registry file {}: not a registry file", file);
        return;
    }
    if (!reg.keysWithin(key)) {
        LOG_WARN("skipped registry file {}: it names keys outside {}", file, key);
        return;
    }
    // regedit gets exactly the text that was checked, in an encoding Wine reads as written.
    QTemporaryFile copy(FileUtil::tempDir() + QStringLiteral("/import-XXXXXX.reg"));
    if (!copy.open() || copy.write(reg.importBytes()) != reg.importBytes().size() || !copy.flush()) {
        LOG_WARN("cannot write the registry file for regedit: {}", copy.errorString());
        return;
    }
    copy.close();
    const platform::RunResult result = editor->run(
        {QStringLiteral("/S"), platform::WinePath::toWindows(copy.fileName())}, kRegeditTimeoutMs);
    if (!result.status.ok() || result.exitCode != 0) {
        LOG_WARN("regedit did not import {} ({}, exit code {})", file, result.status.logText(), result.exitCode);
    }
}

void ConfigCopy::exportReg(const QString& key, const QString& file) {
    const std::shared_ptr<platform::RegistryEditor> editor = platform::RegistryEditor::instance();
    if (!editor->available()) {
        LOG_DEBUG("skipped registry item {}: Wine is not installed", key);
        return;
    }
    // regedit writes into a file of ours first, so a failed export leaves the user's copy alone.
    QTemporaryFile exported(FileUtil::tempDir() + QStringLiteral("/export-XXXXXX.reg"));
    if (!exported.open()) {
        LOG_WARN("cannot make a file for regedit: {}", exported.errorString());
        return;
    }
    exported.close();
    const platform::RunResult result = editor->run(
        {QStringLiteral("/E"), platform::WinePath::toWindows(exported.fileName()), key}, kRegeditTimeoutMs);
    if (!result.status.ok() || result.exitCode != 0 || FileUtil::fileSize(exported.fileName()) == 0) {
        LOG_DEBUG("regedit did not export {} ({}, exit code {})", key, result.status.logText(), result.exitCode);
        return;
    }
    const QString parent = FileUtil::parentDir(file);
    if (!FileUtil::exists(parent)) FileUtil::createDirs(parent);
    const bool ok = FileUtil::copy(exported.fileName(), file, true);
    LOG_DEBUG("copy config：{}. {} ==> {}", ok, forLog(exported.fileName()), forLog(file));
}

QString ConfigCopy::documentsDir() {
    const QString named = documentsSeam().get();
    if (!named.isEmpty()) return named;
    const QString prefix = platform::WineEnvironment::prefix();
    // Only the program's own prefix is set up by the program; in one the user named, a Documents
    // folder that leads out of the prefix is refused instead (WineFolders::documents).
    if (platform::WineEnvironment::isOwnPrefix()) platform::WineEnvironment::makeUserFoldersPlain(prefix);
    return platform::WineFolders::documents(prefix);
}

bool ConfigCopy::resolveCaseless(const QString& root, const QString& relative, QString* out) {
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return resolvePath(root, path, out);
}

Seam<QString>& ConfigCopy::documentsSeam() {
    static auto* slot = new Seam<QString>();
    return *slot;
}
