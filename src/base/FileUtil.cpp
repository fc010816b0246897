#include "base/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "base/IniFile.h"
#include "base/Log.h"

namespace {
const QChar kSlash = QLatin1Char('/');
const QChar kBackslash = QLatin1Char('\\');

bool isSep(QChar c) {
    return c == kSlash || c == kBackslash;
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// "C:" at the start: a drive, not part of the file name.
int driveLength(const QString& path) {
    return path.size() >= 2 && isAsciiLetter(path.at(0)) && path.at(1) == QLatin1Char(':') ? 2 : 0;
}

// Drive prefix plus the separators right after it.
int rootLength(const QString& path) {
    int n = driveLength(path);
    while (n < path.size() && isSep(path.at(n))) ++n;
    return n;
}

int lastSep(const QString& path) {
    for (int i = path.size() - 1; i >= 0; --i)
        if (isSep(path.at(i))) return i;
    return -1;
}

// The one line a failure reports: an error, or a notice for what is only a refusal.
void errLine(const QString& text) {
    LOG_ERROR("{}", text);
}
void outLine(const QString& text) {
    LOG_INFO("{}", text);
}

// errno right after the failing call, as the system words it.
QString errnoText(int err) {
    return err == 0 ? QStringLiteral("unknown error")
                    : QString::fromStdString(std::error_code(err, std::generic_category()).message());
}

// lstat semantics: a link counts even when it points nowhere.
bool entryExists(const QFileInfo& fi) {
    return fi.exists() || fi.isSymLink();
}

QString join(const QString& dir, const QString& name) {
    if (dir.isEmpty()) return name;
    return isSep(dir.back()) ? dir + name : dir + kSlash + name;
}

// Every existing component of an absolute path resolved through its links; the missing tail stays
// text (nothing below a missing folder can exist). Fails on a dangling link, whose target would be
// created by writing through it.
bool resolveExisting(const QString& absPath, QString* out) {
    const QStringList parts = QDir::cleanPath(absPath).split(kSlash, Qt::SkipEmptyParts);
    QString cur = QStringLiteral("/");
    int i = 0;
    for (; i < parts.size(); ++i) {
        const QString next = join(cur, parts.at(i));
        const QFileInfo fi(next);
        if (fi.isSymLink() && !fi.exists()) return false;
        if (!fi.exists()) break;
        cur = fi.canonicalFilePath();
        if (cur.isEmpty()) return false;
    }
    for (; i < parts.size(); ++i) cur = join(cur, parts.at(i));
    *out = cur;
    return true;
}

// The path as the file system will act on it: links of the parent resolved, the entry itself not.
bool resolveEntry(const QString& path, QString* out) {
    const QString abs = FileUtil::absolutePath(path);
    if (abs == QStringLiteral("/")) {
        *out = abs;
        return true;
    }
    const int cut = abs.lastIndexOf(kSlash);
    QString parent;
    if (!resolveExisting(abs.left(cut > 0 ? cut : 1), &parent)) return false;
    *out = join(parent, abs.mid(cut + 1));
    return true;
}

// Something that is there (links followed) but is neither a regular file nor a folder: a FIFO,
// socket or device. Opening one may block or never reach its end.
bool isSpecial(const QFileInfo& fi) {
    return fi.exists() && !fi.isFile() && !fi.isDir();
}

bool copyFile(const QString& source, const QString& target, QString* error) {
    QFile f(source);
    if (f.copy(target)) return true;
    *error =
        f.errorString() + QStringLiteral(" [") + source + QStringLiteral("] [") + target + QLatin1Char(']');
    return false;
}

// `stack` holds the resolved folders being copied, so a link back up the tree ends the copy instead
// of recursing forever.
bool copyTree(const QString& source, const QString& target, QStringList* stack, QString* error) {
    const QFileInfo si(source);
    if (!si.isReadable() || !si.isExecutable()) {
        *error = QStringLiteral("Permission denied [") + source + QLatin1Char(']');
        return false;
    }
    if (!QDir().mkdir(target)) {
        *error = errnoText(errno) + QStringLiteral(" [") + target + QLatin1Char(']');
        return false;
    }
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& e : entries) {
        const QString to = join(target, e.fileName());
        if (e.isDir()) {
            const QString real = e.canonicalFilePath();
            if (real.isEmpty() || stack->contains(real)) {
                *error =
                    QStringLiteral("Too many levels of symbolic links [") + e.filePath() + QLatin1Char(']');
                return false;
            }
            stack->append(real);
            const bool ok = copyTree(e.filePath(), to, stack, error);
            stack->removeLast();
            if (!ok) return false;
        } else if (isSpecial(e)) {
            // A FIFO would block the copy forever and a device would be read without end.
            LOG_WARN("copy: skipped {}: not a regular file, folder or link", e.filePath());
        } else if (!copyFile(e.filePath(), to, error)) {
            return false;
        }
    }
    return true;
}

// Deletes the folder's tree, never through a link and never into a folder that lies on another
// file system than `mount`. Entries that fail report themselves; the folder's own removal then tells
// the caller.
bool removeTree(const QString& abs, const QString& mount) {
    const QString here = FileUtil::mountRoot(abs);
    if (here.isEmpty() || here != mount) {
        LOG_WARN("kept {}: {}", abs,
                 here.isEmpty() ? QStringLiteral("its file system cannot be told")
                                : QStringLiteral("another file system is mounted there"));
        return false;
    }
    const QStringList names = QDir(abs).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        const QString path = join(abs, name);
        const QFileInfo fi(path);
        if (fi.isDir() && !fi.isSymLink()) {
            removeTree(path, mount);
            continue;
        }
        QFile f(path);
        if (!f.remove())
            errLine(QStringLiteral("Exception caught: cannot remove: ") + f.errorString() +
                    QStringLiteral(" [") + path + QLatin1Char(']'));
    }
    errno = 0;
    if (QDir().rmdir(abs)) return true;
    const int err = errno;
    errLine(QStringLiteral("Exception caught: cannot remove: ") + errnoText(err) + QStringLiteral(" [") +
            abs + QLatin1Char(']'));
    return false;
}

// ---- INI ----

bool hasLineBreakOrNul(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
}
}  // namespace

QString FileUtil::readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QString text = QString::fromLatin1(f.readAll());
    // Left to right, so a CR that was itself written before a LF ("\r\r\n" on disk) survives.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

bool FileUtil::writeAll(const QString& text, const QString& path) {
    bool fits = true;
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            fits = false;
            break;
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (!fits) {
        LOG_WARN("writeAll: text holds characters above U+00FF, {} left empty", path);
        return false;
    }
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = crlf.toLatin1();
    if (f.write(bytes) != bytes.size() || !f.flush()) return false;
    f.close();
    return f.error() == QFileDevice::NoError;
}

bool FileUtil::exists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool FileUtil::createDirs(const QString& path) {
    if (exists(path)) return true;
    if (path.isEmpty()) return false;
    if (QDir().mkpath(path)) return true;
    errLine(QStringLiteral("Error creating directories: ") + path);
    return false;
}

bool FileUtil::createPrivateDirs(const QString& path) {
    if (path.isEmpty()) return false;
    const QString abs = absolutePath(path);
    // A link's mode cannot be set: the change would reach whatever it points at.
    if (QFileInfo(abs).isSymLink()) {
        errLine(QStringLiteral("Error creating directories, a link: ") + path);
        return false;
    }
    const QStringList parts = abs.split(kSlash, Qt::SkipEmptyParts);
    QString cur = QStringLiteral("/");
    for (const QString& part : parts) {
        cur = join(cur, part);
        if (QFileInfo(cur).isDir()) continue;
        // Created with its final mode, so there is no moment in which others could open it.
        if (!QDir().mkdir(cur, USER_ONLY_DIR) && !QFileInfo(cur).isDir()) {
            errLine(QStringLiteral("Error creating directories: ") + path);
            return false;
        }
    }
    // The folder is there; only its mode could not be set (a read-only file system, another owner).
    QFile folder(abs);
    if (!folder.setPermissions(USER_ONLY_DIR)) {
        errLine(QStringLiteral("Error making the folder user-only: ") + folder.errorString() +
                QStringLiteral(" [") + path + QLatin1Char(']'));
        return false;
    }
    return true;
}

bool FileUtil::copy(const QString& source, const QString& target, bool overwrite) {
    const QFileInfo si(source);
    if (source.isEmpty() || !si.exists()) {
        errLine(QStringLiteral("the source file or directory does not exist: ") + source);
        return false;
    }
    if (isSpecial(si)) {
        errLine(QStringLiteral("not a regular file, folder or link: ") + source);
        return false;
    }
    if (target.isEmpty()) {
        outLine(QStringLiteral(
            "an error occurred while copying a file or directory: No such file or directory []"));
        return false;
    }
    const QFileInfo ti(target);
    const bool targetExists = entryExists(ti);
    if (targetExists && !overwrite) {
        outLine(QStringLiteral("dst path is exists: ") + target);
        return false;
    }

    // What is read (links followed) against what gets deleted and written (the entry itself).
    const QString src = si.canonicalFilePath();
    QString dst;
    if (!resolveEntry(target, &dst) || src == dst || strictlyInside(src, dst) || strictlyInside(dst, src)) {
        errLine(QStringLiteral("refusing to copy onto itself: ") + source + QStringLiteral(" -> ") + target);
        return false;
    }

    if (targetExists && !remove(target)) return false;

    QString error;
    bool ok;
    if (si.isDir()) {
        QStringList stack{src};
        ok = copyTree(source, target, &stack, &error);
    } else {
        ok = copyFile(source, target, &error);
    }
    if (!ok) {
        outLine(QStringLiteral("an error occurred while copying a file or directory: ") + error);
        return false;
    }
    return true;
}

bool FileUtil::remove(const QString& path) {
    if (path.isEmpty()) return false;
    const QString abs = absolutePath(path);
    const QFileInfo fi(abs);
    if (!entryExists(fi)) return false;

    if (fi.isSymLink() || !fi.isDir()) {
        QFile f(abs);
        if (f.remove()) return true;
        errLine(QStringLiteral("Exception caught: cannot remove: ") + f.errorString() + QStringLiteral(" [") +
                abs + QLatin1Char(']'));
        return false;
    }

    // The folder belongs to the file system of the folder that holds it; a mount point is not ours.
    const QString holder = mountRoot(parentDir(abs));
    if (holder.isEmpty()) {
        LOG_WARN("kept {}: its file system cannot be told", abs);
        return false;
    }
    return removeTree(abs, holder);
}

bool FileUtil::clearDir(const QString& dir) {
    const QStringList entries = listDir(dir);
    for (const QString& entry : entries) {
        if (!remove(entry)) {
            errLine(QStringLiteral("Failed to delete file: ") + entry);
            return false;
        }
    }
    return true;
}

bool FileUtil::rename(const QString& oldPath, const QString& newPath) {
    const QByteArray from = QFile::encodeName(oldPath);
    const QByteArray to = QFile::encodeName(newPath);
    errno = 0;
    if (!oldPath.isEmpty() && !newPath.isEmpty() && std::rename(from.constData(), to.constData()) == 0)
        return true;
    int err = errno;

    // Across disks a file is copied next to its new place and swapped in, so the new path never
    // holds half a file; folders do not move between disks.
    const QFileInfo fi(oldPath);
    if (err == EXDEV && fi.isFile() && !fi.isSymLink()) {
        const QString part = newPath + QStringLiteral(".moving");
        QFile::remove(part);
        QFile src(oldPath);
        if (src.copy(part)) {
            const QByteArray partName = QFile::encodeName(part);
            errno = 0;
            if (std::rename(partName.constData(), to.constData()) == 0) {
                QFile::remove(oldPath);
                return true;
            }
            err = errno;
            QFile::remove(part);
        } else {
            errLine(QStringLiteral("error renaming file/directory: ") + src.errorString() +
                    QStringLiteral(" [") + oldPath + QStringLiteral("] [") + newPath + QLatin1Char(']'));
            return false;
        }
    }
    errLine(QStringLiteral("error renaming file/directory: ") + errnoText(err) + QStringLiteral(" [") +
            oldPath + QStringLiteral("] [") + newPath + QLatin1Char(']'));
    return false;
}

QStringList FileUtil::listDir(const QString& dir) {
    if (dir.isEmpty()) return {};
    const QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList out;
    out.reserve(names.size());
    for (const QString& name : names) out.append(join(dir, name));
    return out;
}

QStringList FileUtil::listFiles(const QString& dir) {
    QStringList out;
    const QStringList all = listDir(dir);
    for (const QString& p : all)
        if (!QFileInfo(p).isDir()) out.append(p);
    return out;
}

QStringList FileUtil::listPlainFiles(const QString& dir) {
    QStringList out;
    const QStringList all = listDir(dir);
    for (const QString& p : all) {
        const QFileInfo fi(p);
        if (!fi.isSymLink() && fi.isFile()) out.append(p);
    }
    return out;
}

QStringList FileUtil::listDirs(const QString& dir) {
    QStringList out;
    const QStringList all = listDir(dir);
    for (const QString& p : all)
        if (QFileInfo(p).isDir()) out.append(p);
    return out;
}

quint64 FileUtil::fileSize(const QString& path) {
    const QFileInfo fi(path);
    return !path.isEmpty() && fi.isFile() ? quint64(fi.size()) : 0;
}

QString FileUtil::fileName(const QString& path) {
    const int from = qMax(lastSep(path) + 1, driveLength(path));
    return path.mid(from);
}

QString FileUtil::baseName(const QString& path) {
    const QString name = fileName(path);
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString FileUtil::extension(const QString& path) {
    const QString name = fileName(path);
    if (name == QStringLiteral(".") || name == QStringLiteral("..")) return QString();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return QString();
    return name.mid(dot + 1);
}

QString FileUtil::parentDir(const QString& path) {
    const int root = rootLength(path);
    int end = path.size() - fileName(path).size();
    while (end > root && isSep(path.at(end - 1))) --end;
    return path.left(end);
}

QString FileUtil::toBackslash(const QString& path) {
    QString out = path;
    out.replace(kSlash, kBackslash);
    return out;
}

QString FileUtil::absolutePath(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString FileUtil::currentDir() {
    return QDir::currentPath();
}

QString FileUtil::tempDirPath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/Zoqari/tmp"));
}

QString FileUtil::tempDir() {
    const QString dir = tempDirPath();
    createPrivateDirs(dir);
    return dir;
}

QString FileUtil::appDataDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

QString FileUtil::iniReadString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& file) {
    IniFile ini;
    ini.load(file);
    return ini.value(section, key, defaultValue, INI_MAX_VALUE);
}

int FileUtil::iniReadInt(const QString& key, int defaultValue, const QString& file) {
    return IniFile::parseInt(iniReadString(SET_SECTION, key, QString::number(defaultValue), file),
                             defaultValue);
}

void FileUtil::iniWriteInt(const QString& key, int value, const QString& file) {
    iniWriteString(SET_SECTION, key, QString::number(value), file);
}

bool FileUtil::iniWriteString(const QString& section, const QString& key, const QString& value,
                              const QString& file) {
    // A line break would let a value from outside plant keys of its own: refuse rather than mend it.
    if (file.isEmpty() || hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value)) {
        LOG_WARN("ini: refused to write key {} of section {} into {}", key, section, file);
        return false;
    }
    IniFile ini;
    // An existing file we cannot read must not be replaced by one holding only our key.
    if (!ini.load(file)) return false;
    if (!ini.setValue(section, key, value)) {
        LOG_WARN("ini: refused to write key {} of section {} into {}", key, section, file);
        return false;
    }
    const bool existed = QFileInfo::exists(file);
    return existed ? ini.save(file) : ini.save(file, USER_ONLY_FILE);
}

bool FileUtil::isSafeName(const QString& name) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return false;
    if (driveLength(name) > 0) return false;
    for (const QChar c : name)
        if (isSep(c) || c.isNull()) return false;
    return true;
}

bool FileUtil::cleanRelative(const QString& relative, QString* out) {
    if (relative.isEmpty() || isSep(relative.front())) return false;
    QString clean;
    clean.reserve(relative.size());
    int start = 0;
    for (int i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && !isSep(relative.at(i))) continue;
        const QStringView piece = QStringView(relative).mid(start, i - start);
        start = i + 1;
        if (piece.isEmpty() || piece == QLatin1String(".")) continue;
        if (!isSafeName(piece.toString())) return false;
        if (!clean.isEmpty()) clean += kSlash;
        clean += piece;
    }
    if (clean.isEmpty()) return false;
    *out = clean;
    return true;
}

bool FileUtil::strictlyInside(const QString& root, const QString& path) {
    if (root.isEmpty() || path.isEmpty()) return false;
    const QString folder = QDir::cleanPath(root);
    const QString inner = QDir::cleanPath(path);
    if (inner == folder) return false;
    return inner.startsWith(folder.endsWith(kSlash) ? folder : folder + kSlash);
}

bool FileUtil::resolveInside(const QString& root, const QString& relative, QString* out) {
    QString clean;
    if (root.isEmpty() || !cleanRelative(relative, &clean)) return false;
    const QString base = absolutePath(root);
    const QString candidate = join(base, clean);
    QString realRoot, realCandidate;
    if (!resolveExisting(base, &realRoot) || !resolveExisting(candidate, &realCandidate)) return false;
    if (!strictlyInside(realRoot, realCandidate)) return false;
    if (out) *out = candidate;
    return true;
}

bool FileUtil::removeInside(const QString& root, const QString& path) {
    QString realRoot, realPath;
    if (root.isEmpty() || path.isEmpty() || !resolveExisting(absolutePath(root), &realRoot) ||
        !resolveEntry(path, &realPath) || !strictlyInside(realRoot, realPath)) {
        LOG_WARN("refused to delete {}: not inside {}", path, root);
        return false;
    }
    const QString rootMount = mountRoot(realRoot);
    if (rootMount.isEmpty() || mountRoot(parentDir(realPath)) != rootMount) {
        LOG_WARN("refused to delete {}: not on the file system of {}", path, root);
        return false;
    }
    return remove(path);
}

Seam<std::function<QString(const QString&)>>& FileUtil::mountRootSeam() {
    using Slot = Seam<std::function<QString(const QString&)>>;
    static auto* slot = new Slot(Slot::MadeOnFirstUse{}, [] {
        return std::function<QString(const QString&)>([](const QString& dir) {
            // Read from the kernel's mount table on every call: a mount made meanwhile counts.
            const QStorageInfo storage(dir);
            return storage.isValid() ? QDir::cleanPath(storage.rootPath()) : QString();
        });
    });
    return *slot;
}

QString FileUtil::mountRoot(const QString& dir) {
    const auto lookup = mountRootSeam().get();
    return lookup ? lookup(dir) : QString();
}
