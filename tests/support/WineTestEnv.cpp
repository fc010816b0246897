#include "support/WineTestEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <filesystem>

#include "platform/ProcessTable.h"
#include "platform/ProgramRunner.h"
#include "platform/WindowOps.h"
#include "platform/WinePath.h"
#include "support/HelperProgram.h"
#include "support/TestEnv.h"

namespace winetest {
namespace {

#ifdef ZQ_WINPROGS_DIR
const QString kProgramsDir = QStringLiteral(ZQ_WINPROGS_DIR);
#else
const QString kProgramsDir;
#endif
#ifdef ZQ_LAUNCHER_PATH
const QString kLauncher = QStringLiteral(ZQ_LAUNCHER_PATH);
#else
const QString kLauncher;
#endif

// Making a prefix takes half a minute (much longer under load): the test processes of a run make
// one template, next to the programs, and each test copies it.
constexpr int kPrefixTimeoutMs = 300000;
// For an X server to say which display it took.
constexpr int kXServerStartMs = 120000;

void restore(const char* name, const QByteArray& saved) {
    if (saved.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, saved);
    }
}

}  // namespace

bool inCi() {
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "0" && ci.toLower() != "false";
}

QString program(int bits, const QString& name) {
    if (kProgramsDir.isEmpty()) return QString();
    const QString path = kProgramsDir + QStringLiteral("/win%1/").arg(bits) + name + QStringLiteral(".exe");
    return QFileInfo::exists(path) ? path : QString();
}

bool endServer(int timeoutMs) {
    return platform::WineEnvironment::endPrefixPrograms(platform::WineEnvironment::prefix(), timeoutMs);
}

platform::WineEnvironment::Probe reporting(platform::WineInstall install) {
    return [install] { return install; };
}

QString windowsPath(const QString& path) {
    return platform::WinePath::toWindows(path);
}

bool writePeHeader(const QString& path, quint16 machine) {
    // "PE\0\0" and the 20 bytes of the file header (machine first), the rest of it zero.
    QByteArray data(0x80 + 4 + 20, '\0');
    data[0] = 'M';
    data[1] = 'Z';
    data[0x3c] = char(0x80);
    data.replace(0x80, 4, QByteArray("PE\0\0", 4));
    data[0x84] = char(machine & 0xff);
    data[0x85] = char(machine >> 8);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

namespace {

namespace fs = std::filesystem;

// The template every test's prefix is copied from: made once per build folder by the program's own
// preparation (by whichever test process asks first, while the others wait on the lock), with its
// server ended so its registry files are complete, then only read.
QString templatePrefix(QString* why) {
    const QString path = kProgramsDir + QStringLiteral("/prefix");
    const QString ready = path + QStringLiteral(".ready");
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(kPrefixTimeoutMs)) {
        *why = QStringLiteral("another test process kept the Wine prefix template locked");
        return QString();
    }
    if (QFileInfo::exists(ready)) return path;
    // A template that a killed test process left half made is made again from nothing.
    QDir(path).removeRecursively();
    const QByteArray saved = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(path));
    bool made = false;
    {
        ScopedSeam own(platform::WineEnvironment::prefixSeam(), path);
        const Status prepared = platform::WineEnvironment::preparePrefix(kPrefixTimeoutMs);
        made = prepared.ok();
        if (!made) *why = prepared.logText();
        platform::WineEnvironment::endPrefixPrograms(path, 60000);
    }
    qputenv("WINEPREFIX", saved);
    if (!made) return QString();
    QFile mark(ready);
    if (!mark.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot mark the Wine prefix template as ready: ") + ready;
        return QString();
    }
    return path;
}

// Copies a file with the original's mode: QFile::copy makes the copy writable (and QFile::permissions
// tells root every file is). Wine takes a "wineserver" record that is not read-only as broken and
// writes a new one, which its programs starting at the same moment read half written.
bool copyKeepingMode(const QString& from, const QString& to) {
    std::error_code error;
    const fs::perms mode = fs::status(QFile::encodeName(from).toStdString(), error).permissions();
    if (error || !QFile::copy(from, to)) return false;
    fs::permissions(QFile::encodeName(to).toStdString(), mode, error);
    return !error;
}

// The folder, under the temporary folder, that a prefix's "wineserver" record names for its server.
QString serverRoot(const QString& prefix) {
    const QByteArray name = testenv::readFile(prefix + QStringLiteral("/wineserver")).trimmed();
    if (!name.startsWith("wine-") || name.contains('/')) return QString();
    return QDir::tempPath() + QLatin1Char('/') + QString::fromUtf8(name);
}

// A prefix of the test's own from the template: the Windows folders as hard links (a test's programs
// only read them) or as copies, the registry and Wine's stamps as copies. Links of the template lead
// to the same place in the copy.
bool copyPrefix(const QString& from, const QString& to, PrefixScope::Files files) {
    const QStringList copy =
        files == PrefixScope::Files::Linked
            ? QStringList{QStringLiteral("cp"), QStringLiteral("-a"), QStringLiteral("--link"), from, to}
            : QStringList{QStringLiteral("cp"), QStringLiteral("-a"), from, to};
    if (testenv::HelperProgram::run(copy, 120000) != 0) {
        // Across file systems there are no hard links: a plain copy then.
        QDir(to).removeRecursively();
        if (testenv::HelperProgram::run({QStringLiteral("cp"), QStringLiteral("-a"), from, to}, 600000) != 0)
            return false;
    }
    const QDir top(to);
    for (const QFileInfo& file : top.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString path = file.absoluteFilePath();
        const QString copy = path + QStringLiteral(".copy");
        if (!copyKeepingMode(path, copy) || !QFile::remove(path) || !QFile::rename(copy, path)) return false;
    }
    return true;
}

// The template's files written since `since` (a copy's programs wrote through the hard links).
QStringList writtenSince(const QString& templatePath, const QDateTime& since) {
    QStringList written;
    QDirIterator it(templatePath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().lastModified() > since) written << it.filePath();
    }
    return written;
}

// Ends every process that still runs in the prefix (whatever its session: Wine's services too), its
// server first, then any stragglers by their environment.
void endEverythingOf(const QString& prefix) {
    if (prefix.isEmpty()) return;
    platform::WineEnvironment::endPrefixPrograms(prefix, 60000);
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix);
    for (int round = 0; round < 3; ++round) {
        std::vector<platform::ProcessInfo> processes;
        if (!platform::ProcessTable::list(processes)) break;
        bool any = false;
        for (const platform::ProcessInfo& process : processes) {
            if (process.pid == platform::ProcessTable::currentPid()) continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(process.pid));
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(wanted))
                continue;
            platform::ProcessTable::terminate(process);
            any = true;
        }
        if (!any) break;
        platform::WineEnvironment::endPrefixPrograms(prefix, 10000);
    }
    // Wine leaves its server's folder behind: the prefix's own one, and the folder it made for it
    // when the prefix had no record of its own (the copies share the template's, which stays).
    const QString root = serverRoot(prefix);
    if (root.isEmpty()) return;
    struct stat info {};
    if (::stat(QFile::encodeName(prefix).constData(), &info) == 0)
        QDir(root + QStringLiteral("/server-%1-%2")
                        .arg(qulonglong(info.st_dev), 0, 16)
                        .arg(qulonglong(info.st_ino), 0, 16))
            .removeRecursively();
    if (root != serverRoot(kProgramsDir + QStringLiteral("/prefix"))) QDir(root).removeRecursively();
}

}  // namespace

PrefixScope::PrefixScope(const QString& name, Files files)
    : m_savedPrefix(qEnvironmentVariableIsSet("WINEPREFIX") ? qgetenv("WINEPREFIX") : QByteArray()),
      m_savedDebug(qEnvironmentVariableIsSet("WINEDEBUG") ? qgetenv("WINEDEBUG") : QByteArray()) {
    const platform::WineInstall wine = platform::WineEnvironment::install();
    if (wine.wine.isEmpty()) {
        m_why = QStringLiteral("Wine is not installed");
        return;
    }
    if (program(64, QStringLiteral("zqargs")).isEmpty()) {
        m_why = QStringLiteral("the Windows test programs were not built (mingw-w64 missing)");
        return;
    }
    if (kLauncher.isEmpty() || !QFileInfo::exists(kLauncher)) {
        m_why = QStringLiteral("the program's Windows launcher zqrun.exe was not built");
        return;
    }
    m_runs32Bit = wine.runs32Bit;
    qputenv("WINEDEBUG", "-all");
    m_launcher.emplace(platform::WineEnvironment::launcherSeam(), kLauncher);
    const QString from = templatePrefix(&m_why);
    if (from.isEmpty()) {
        if (m_why.isEmpty()) m_why = QStringLiteral("the Wine prefix template could not be made");
        return;
    }
    const QString prefix = testenv::freshDir(QStringLiteral("wine ") + name) + QStringLiteral("/prefix");
    // From here on the template is only read.
    m_template = from;
    m_since = QDateTime::currentDateTimeUtc();
    if (!copyPrefix(from, prefix, files)) {
        m_why = QStringLiteral("cannot copy the Wine prefix template to ") + prefix;
        QDir(prefix).removeRecursively();
        return;
    }
    m_prefix = prefix;
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
    m_own.emplace(platform::WineEnvironment::prefixSeam(), m_prefix);
}

PrefixScope::~PrefixScope() {
    endEverythingOf(m_prefix);
    // The copy's programs found their server where the template's record says: had Wine taken the
    // record as broken, programs started together would have raced to write a new one.
    if (!m_prefix.isEmpty() && !m_template.isEmpty()) {
        const QString record = QStringLiteral("/wineserver");
        const QByteArray own = testenv::readFile(m_prefix + record);
        if (own != testenv::readFile(m_template + record))
            ADD_FAILURE() << "Wine wrote the copied prefix a new server record: " << own.toStdString();
    }
    m_own.reset();
    m_launcher.reset();
    restore("WINEPREFIX", m_savedPrefix);
    restore("WINEDEBUG", m_savedDebug);
    // Only hard links and copies: the template keeps its files.
    if (!m_prefix.isEmpty()) QDir(m_prefix).removeRecursively();
    if (m_template.isEmpty()) return;
    const QStringList written = writtenSince(m_template, m_since);
    if (!written.isEmpty()) {
        ADD_FAILURE() << written.size()
                      << " files of the Wine prefix template were written while this test ran (through "
                         "a copy's hard links, so into every test's prefix), the first: "
                      << written.first().toStdString();
    }
}

void endPrefix(const QString& prefix) {
    endEverythingOf(prefix);
}

namespace {

bool linkTo(const QString& target, const QString& link) {
    return QDir().mkpath(QFileInfo(link).path()) && QFile::link(target, link);
}

// The user Wine runs as has the one profile folder besides the shared one.
QString profileName(const QString& prefix) {
    const QStringList users = QDir(prefix + QStringLiteral("/drive_c/users"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& user : users)
        if (user != QStringLiteral("Public")) return user;
    return QString();
}

}  // namespace

UserPrefix::UserPrefix(const PrefixScope& from)
    : m_savedPrefix(qEnvironmentVariableIsSet("WINEPREFIX") ? qgetenv("WINEPREFIX") : QByteArray()) {
    if (!from.ready()) {
        m_why = from.why();
        return;
    }
    const QString shared = from.prefix();
    m_user = profileName(shared);
    m_prefix = testenv::freshDir(QStringLiteral("user prefix"));
    bool made = !m_user.isEmpty();
    // The registry, the stamp that says the prefix is complete and where its server lives are its own.
    for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp", "wineserver"}) {
        const QString from = shared + QLatin1Char('/') + QLatin1String(file);
        // A Wine that keeps its server under /run/user writes no record.
        if (QLatin1String(file) == QLatin1String("wineserver") && !QFileInfo::exists(from)) continue;
        made = made && copyKeepingMode(from, m_prefix + QLatin1Char('/') + QLatin1String(file));
    }
    for (const char* folder : {"windows", "Program Files", "Program Files (x86)", "ProgramData"}) {
        const QString name = QStringLiteral("/drive_c/") + QLatin1String(folder);
        if (QFileInfo::exists(shared + name)) made = made && linkTo(shared + name, m_prefix + name);
    }
    made = made && linkTo(QStringLiteral("../drive_c"), m_prefix + QStringLiteral("/dosdevices/c:")) &&
           linkTo(QStringLiteral("/"), m_prefix + QStringLiteral("/dosdevices/z:"));
    // As Wine makes a profile where the home folder has none of the desktop's folders.
    const QString own = profile();
    for (const char* folder : {"AppData/Roaming", "AppData/Local", "AppData/LocalLow", "Temp"})
        made = made && QDir().mkpath(own + QLatin1Char('/') + QLatin1String(folder));
    for (const char* folder : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"})
        made = made && linkTo(testenv::home(), own + QLatin1Char('/') + QLatin1String(folder));
    if (!made) {
        m_why = QStringLiteral("cannot make a prefix of the user's own from ") + shared;
        return;
    }
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
}

UserPrefix::~UserPrefix() {
    if (ready()) endEverythingOf(m_prefix);
    restore("WINEPREFIX", m_savedPrefix);
}

QString UserPrefix::profile() const {
    return m_prefix + QStringLiteral("/drive_c/users/") + m_user;
}

bool anyProcessNames(const QString& text) {
    std::vector<platform::ProcessInfo> processes;
    if (!platform::ProcessTable::list(processes)) return false;
    const QString windows = platform::WinePath::toWindows(text);
    for (const platform::ProcessInfo& process : processes) {
        if (process.pid == platform::ProcessTable::currentPid()) continue;
        const QString line = QString::fromUtf8(process.commandLine);
        if (line.contains(text, Qt::CaseInsensitive) || line.contains(windows, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

XServerScope::XServerScope()
    : m_savedDisplay(qEnvironmentVariableIsSet("DISPLAY") ? qgetenv("DISPLAY") : QByteArray()) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_why = QStringLiteral("Xvfb is not installed");
        return;
    }
    m_lock = std::make_unique<QLockFile>(kProgramsDir + QStringLiteral("/xserver.lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(kPrefixTimeoutMs)) {
        m_why = QStringLiteral("another window test kept the X server lock");
        return;
    }
    platform::WineEnvironment::waitForServer(kPrefixTimeoutMs);
    // The server picks a free display itself and writes its number to the given descriptor.
    m_server = std::make_unique<testenv::HelperProgram>(
        QStringList{xvfb, QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")},
        testenv::HelperProgram::Output::Read);
    // A loaded machine may take its time before the server says its display (it compiles its keymap
    // first).
    const std::optional<QByteArray> number =
        m_server->started() ? m_server->readLine(kXServerStartMs) : std::nullopt;
    if (!number) {
        m_why = QStringLiteral("Xvfb did not start");
        m_server->kill();
        m_server->wait(5000);
        return;
    }
    qputenv("DISPLAY", ":" + *number);
    m_windows.emplace(platform::WindowOps::seam(), platform::WindowOps::seam().makeDefault());
}

XServerScope::~XServerScope() {
    restore("DISPLAY", m_savedDisplay);
    m_windows.reset();
    if (m_server) m_server->end(10000, 5000);
    if (m_lock) m_lock->unlock();
}

QStringList processesOfPrefix(const QString& prefix) {
    std::vector<platform::ProcessInfo> processes;
    QStringList lines;
    if (!platform::ProcessTable::list(processes)) return lines;
    const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix);
    for (const platform::ProcessInfo& process : processes) {
        if (process.pid == platform::ProcessTable::currentPid() ||
            QFileInfo(process.exePath).fileName().startsWith(QLatin1String("wineserver")))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(process.pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            lines << QString::fromUtf8(process.commandLine);
    }
    return lines;
}

}  // namespace winetest
