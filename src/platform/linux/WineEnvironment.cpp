#include "platform/WineEnvironment.h"

#include <langinfo.h>
#include <locale.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "platform/ProgramRunner.h"
#include "platform/WinePath.h"

namespace platform {
namespace {

// One preparation of a prefix at a time: two launches must not both run wineboot into it.
std::mutex g_prepareMutex;
// Left in the program's own prefix once it was made and a Windows program ran in it; an older
// mark without the text was left without that check and is checked on the next start.
const QString kMadeMark = QStringLiteral("/.zoqari-made");
const QByteArray kCheckedText = QByteArrayLiteral("checked\n");
// Lies in a prefix the program makes until the making ended with a prefix that works: a making
// broken off (the program quit, wineboot was killed) is begun anew on the next start.
const QString kMakingMark = QStringLiteral("/.zoqari-making");
// Wine's stamp of a complete installation. Wine writes it before its installation has run, so a
// making broken off leaves it behind and the next wineboot would skip the installation.
const QString kWineStamp = QStringLiteral("/.update-timestamp");
// The exit code the check's Windows program ends with: only a program that really ran gives it
// (a prefix without its system libraries ends every program with 53).
constexpr int kCheckCode = 37;

bool endsWithCaseless(const QString& text, const char* suffix) {
    return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// The folders a 32-bit Wine keeps its Windows side in: Debian's multiarch one, and Wine's own layout
// next to the loader.
bool has32BitLibraries(const QString& loaderDir) {
    for (const QString& root : {QStringLiteral("/usr/lib/i386-linux-gnu/wine"),
                                QDir::cleanPath(loaderDir + QStringLiteral("/../lib/wine")),
                                QDir::cleanPath(loaderDir + QStringLiteral("/../lib32/wine")), loaderDir}) {
        if (QFileInfo::exists(root + QStringLiteral("/i386-windows/kernel32.dll"))) return true;
    }
    return false;
}

// What running a 32-bit loader showed.
enum class LoaderCheck { Runs, Broken, SystemCannot };

// A 32-bit loader is of use only where the system runs 32-bit programs at all (some kernels are
// built without it: starting one fails with "Exec format error"); asked once per loader by running it.
LoaderCheck checkLoader(const QString& loader) {
    static std::mutex mutex;
    static QHash<QString, LoaderCheck> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = known.constFind(loader);
    if (it != known.cend()) return *it;
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = 10000;
    const RunResult r =
        ProgramRunner::runArgv({loader, QStringLiteral("--version")}, QDir::tempPath(), limits);
    LoaderCheck check = LoaderCheck::Broken;
    if (r.outcome == RunResult::Outcome::Finished && r.exitCode == 0) {
        check = LoaderCheck::Runs;
    } else if (r.outcome == RunResult::Outcome::NotStarted && r.systemError == ENOEXEC) {
        check = LoaderCheck::SystemCannot;
    }
    if (check != LoaderCheck::Runs) LOG_INFO("the 32-bit Wine loader {} does not run: {}", loader, r.error);
    known.insert(loader, check);
    return check;
}

QString executableOrEmpty(const QString& path) {
    return QFileInfo(path).isExecutable() && QFileInfo(path).isFile() ? path : QString();
}

// Where both loaders are installed, the 64-bit one is started: it runs 64-bit programs itself and
// hands 32-bit ones to the 32-bit loader beside it. (A distribution's "wine" script may prefer the
// 32-bit loader even where the system cannot run it.)
WineInstall systemInstall() {
    WineInstall found;
    const QString script = QStandardPaths::findExecutable(QStringLiteral("wine"));
    QString loader64 = QStandardPaths::findExecutable(QStringLiteral("wine64"));
    if (loader64.isEmpty()) loader64 = executableOrEmpty(QStringLiteral("/usr/lib/wine/wine64"));
    found.wine = loader64.isEmpty() ? script : loader64;
    if (found.wine.isEmpty()) return found;

    const QString loaderDir = QFileInfo(QFileInfo(found.wine).canonicalFilePath()).absolutePath();
    QString loader32;
    if (!loader64.isEmpty()) {
        loader32 = executableOrEmpty(loaderDir + QStringLiteral("/wine"));
        if (loader32.isEmpty()) loader32 = executableOrEmpty(QStringLiteral("/usr/lib/wine/wine"));
    } else {
        loader32 = found.wine;
    }
    if (!loader32.isEmpty() && has32BitLibraries(loaderDir)) {
        const LoaderCheck check = checkLoader(loader32);
        found.runs32Bit = check == LoaderCheck::Runs;
        found.system32Bit = check != LoaderCheck::SystemCannot;
    }

    found.wineserver = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    if (found.wineserver.isEmpty())
        found.wineserver = executableOrEmpty(loaderDir + QStringLiteral("/wineserver"));
    return found;
}

// The PE header's machine field: "MZ", the offset of "PE\0\0" at 0x3c, the machine right after.
quint16 peMachine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray dos = f.read(64);
    if (dos.size() < 64 || !dos.startsWith("MZ")) return 0;
    const quint32 offset = qFromLittleEndian<quint32>(dos.constData() + 0x3c);
    if (offset < 64 || offset > 16 * 1024 * 1024 || !f.seek(offset)) return 0;
    const QByteArray nt = f.read(6);
    if (nt.size() < 6 || !nt.startsWith(QByteArray("PE\0\0", 4))) return 0;
    return qFromLittleEndian<quint16>(nt.constData() + 4);
}

// An argument of a script started by Wine directly (no launcher): Wine puts an argument with blanks
// in quotes, where cmd takes everything literally; elsewhere cmd's own characters are escaped with
// "^". cmd still reads them again where the script hands them on, so the launcher's way is better.
QString quotedForCmd(const QString& arg) {
    if (arg.contains(QLatin1Char(' ')) || arg.contains(QLatin1Char('\t')) || arg.isEmpty()) return arg;
    QString out;
    for (const QChar c : arg) {
        if (QStringLiteral("&|<>^()").contains(c)) out += QLatin1Char('^');
        out += c;
    }
    return out;
}

// Whether the locale a program in `env` gets for its characters (LC_ALL, else LC_CTYPE, else LANG)
// uses UTF-8; the name of a UTF-8 locale of the same language otherwise (C.UTF-8 when it has none).
QString utf8LocaleFor(const QProcessEnvironment& env) {
    QString name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = env.value(QLatin1String(variable));
        if (!name.isEmpty()) break;
    }
    const auto isUtf8 = [](const QString& locale) {
        const locale_t handle = newlocale(LC_CTYPE_MASK, locale.toLocal8Bit().constData(), locale_t(0));
        if (handle == locale_t(0)) return false;
        const char* codeset = nl_langinfo_l(CODESET, handle);
        const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
        freelocale(handle);
        return utf8;
    };
    if (!name.isEmpty() && isUtf8(name)) return QString();
    const QString language = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QString same = language + QStringLiteral(".UTF-8");
    if (!language.isEmpty() && language != QLatin1String("C") && language != QLatin1String("POSIX") &&
        isUtf8(same))
        return same;
    return QStringLiteral("C.UTF-8");
}

// Wine reads a program's arguments and every file name in the character set of the locale it is
// started in: under a locale that is not UTF-8 (LC_ALL=C, a legacy charset) "中文" would arrive
// garbled. The characters' locale becomes a UTF-8 one; every other part of the user's locale stays.
void useUtf8Characters(QProcessEnvironment& env) {
    const QString utf8 = utf8LocaleFor(env);
    if (utf8.isEmpty()) return;
    const QString all = env.value(QStringLiteral("LC_ALL"));
    if (!all.isEmpty()) {
        // LC_ALL outranks LC_CTYPE: it goes, and what it chose stays the choice of every other part.
        env.remove(QStringLiteral("LC_ALL"));
        for (const QString& variable : env.keys())
            if (variable.startsWith(QLatin1String("LC_"))) env.remove(variable);
        env.insert(QStringLiteral("LANG"), all);
    }
    env.insert(QStringLiteral("LC_CTYPE"), utf8);
}

// The programs a script names (a word ending in ".exe", quoted or not), as files of ours: "%~dp0"
// is the script's folder, a relative name is taken from the script's folder, a drive path is mapped
// through the prefix. Only what exists is listed.
QStringList programsNamedBy(const QString& script) {
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.read(256 * 1024);
    const QString text = QString::fromUtf8(bytes);
    const QString folder = QFileInfo(script).absolutePath();
    static const QRegularExpression word(
        QStringLiteral("\"([^\"\r\n]+?\\.exe)\"|([^\\s\"=&|<>()]+?\\.exe)(?=[\\s\"&|<>()]|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    static const QRegularExpression ownFolder(QStringLiteral("%~[a-z]*dp[a-z]*0\\\\?"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        name.replace(ownFolder, QStringLiteral("%ZQ_SCRIPT_DIR%\\"));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QString path;
        if (name.startsWith(QLatin1String("%ZQ_SCRIPT_DIR%/"))) {
            path = folder + name.mid(int(std::strlen("%ZQ_SCRIPT_DIR%")));
        } else if (name.contains(QLatin1Char('%'))) {
            continue;  // a variable of the script's own: not known before it runs
        } else if (name.size() > 2 && name.at(1) == QLatin1Char(':')) {
            path = WinePath::toUnix(name, WineEnvironment::prefix());
        } else if (!name.startsWith(QLatin1Char('/'))) {
            path = folder + QLatin1Char('/') + name;
        }
        if (!path.isEmpty() && QFileInfo(path).isFile() && !found.contains(path)) found << path;
    }
    return found;
}

// Wine's cmd expands the text a script's own path gives (%0, %~dp0) once more where the script
// uses it, so a script in a folder whose path holds "%" fails ("50% off\emu.bat" runs
// "...\50~dp0..."). Such a folder is reached through a link of ours whose path has no "%": the
// script, and what it starts from its folder, run from there. Empty when no link is needed or none
// could be made.
QString linkWithoutPercent(const QString& folder) {
    if (!folder.contains(QLatin1Char('%'))) return QString();
    const QString links = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/Zoqari/script-folders");
    if (links.contains(QLatin1Char('%')) || !QDir().mkpath(links)) return QString();
    QFile::setPermissions(links, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString link =
        links + QLatin1Char('/') +
        QString::fromLatin1(
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QFileInfo existing(link);
    if (existing.isSymLink() && existing.symLinkTarget() == folder) return link;
    if (existing.isSymLink() || existing.exists()) QFile::remove(link);
    if (!QFile::link(folder, link)) {
        LOG_WARN("cannot link the script folder {} for Wine's cmd", folder);
        return QString();
    }
    return link;
}

// Tells the watcher that a prefix is being made, and when it goes, on every way out, that it is over.
class MakingNotice {
public:
    explicit MakingNotice(WineEnvironment::PrefixWatcher watcher) : m_watcher(std::move(watcher)) {
        if (m_watcher) m_watcher(true);
    }
    ~MakingNotice() {
        if (m_watcher) m_watcher(false);
    }
    MakingNotice(const MakingNotice&) = delete;
    MakingNotice& operator=(const MakingNotice&) = delete;

private:
    const WineEnvironment::PrefixWatcher m_watcher;
};

// Backslashes in front of a quote or of the closing quote are doubled by both quoting rules.
QString quoted(const QString& arg, bool forScript) {
    QString out(QLatin1Char('"'));
    int backslashes = 0;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            out += QString(backslashes * 2 + (forScript ? 0 : 1), QLatin1Char('\\'));
            out += forScript ? QStringLiteral("\"\"") : QStringLiteral("\"");
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
            out += forScript && c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
        }
        backslashes = 0;
    }
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

}  // namespace

Seam<WineEnvironment::Probe>& WineEnvironment::probeSeam() {
    static auto* slot = new Seam<Probe>();
    return *slot;
}

WineInstall WineEnvironment::install() {
    const Probe probe = probeSeam().get();
    return probe ? probe() : systemInstall();
}

Seam<QString>& WineEnvironment::prefixSeam() {
    static auto* slot = new Seam<QString>();
    return *slot;
}

Seam<WineEnvironment::PrefixWatcher>& WineEnvironment::prefixWatcherSeam() {
    static auto* slot = new Seam<PrefixWatcher>();
    return *slot;
}

Seam<QString>& WineEnvironment::launcherSeam() {
    static auto* slot = new Seam<QString>();
    return *slot;
}

QString WineEnvironment::launcherPath() {
    const QString named = launcherSeam().get();
    const QString path =
        named.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zqrun.exe"))
                        : named;
    return QFileInfo(path).isFile() ? path : QString();
}

bool WineEnvironment::isOwnPrefix() {
    const QString own = prefixSeam().get();
    const QString named = qEnvironmentVariable("WINEPREFIX");
    if (named.isEmpty() || own.isEmpty()) return named.isEmpty() && !own.isEmpty();
    if (QDir::cleanPath(named) == QDir::cleanPath(own)) return true;
    const QString realNamed = QFileInfo(named).canonicalFilePath();
    return !realNamed.isEmpty() && realNamed == QFileInfo(own).canonicalFilePath();
}

QString WineEnvironment::prefix() {
    const QString fromEnv = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnv.isEmpty()) return fromEnv;
    return prefixSeam().get();
}

WineEnvironment::Kind WineEnvironment::kindOf(const QString& path) {
    if (endsWithCaseless(path, ".bat") || endsWithCaseless(path, ".cmd")) return Kind::Script;
    if (endsWithCaseless(path, ".msi")) return Kind::Package;
    return peMachine(path) != 0 ? Kind::Program : Kind::Native;
}

WineEnvironment::Machine WineEnvironment::machineOf(const QString& path) {
    switch (peMachine(path)) {
        case 0:
            return Machine::Unknown;
        case 0x014c:
            return Machine::X86;
        case 0x8664:
            return Machine::X64;
        default:
            return Machine::Other;
    }
}

QString WineEnvironment::lackText(const QString& program, Lack lack) {
    switch (lack) {
        case Lack::Nothing:
            return QString();
        case Lack::Wine:
            return QStringLiteral("Wine is not installed, so the Windows program %1 cannot run").arg(program);
        case Lack::Wine32Bit:
            return QStringLiteral(
                       "%1 is a 32-bit Windows program, and 32-bit Wine is not installed (or does not "
                       "work): install it (on Debian: dpkg --add-architecture i386; apt-get update; "
                       "apt-get install wine32:i386)")
                .arg(program);
        case Lack::System32Bit:
            return QStringLiteral(
                       "%1 is a 32-bit Windows program, and this system cannot run 32-bit programs at all "
                       "(its kernel refuses them: \"Exec format error\"), so no 32-bit Wine can help")
                .arg(program);
    }
    return QString();
}

QString WineEnvironment::missing32BitText(const QString& program) {
    return lackText(program, install().system32Bit ? Lack::Wine32Bit : Lack::System32Bit);
}

WineEnvironment::Lack WineEnvironment::lackFor(const QString& program) {
    const Kind kind = kindOf(program);
    if (kind == Kind::Native) return Lack::Nothing;
    const WineInstall wine = install();
    if (wine.wine.isEmpty()) return Lack::Wine;
    if (wine.runs32Bit) return Lack::Nothing;
    const Lack lack32 = wine.system32Bit ? Lack::Wine32Bit : Lack::System32Bit;
    if (kind == Kind::Program && machineOf(program) == Machine::X86) return lack32;
    // A script that starts a 32-bit program would make the prefix and then fail inside Wine's cmd
    // (9009) with nothing said: refused for the same cause as the program itself.
    if (kind == Kind::Script) {
        for (const QString& named : programsNamedBy(program))
            if (machineOf(named) == Machine::X86) return lack32;
    }
    return Lack::Nothing;
}

QString WineEnvironment::quotedForProgram(const QString& arg) {
    static const QString special = QStringLiteral(" \t\n\v\"");
    const bool plain =
        !arg.isEmpty() && std::none_of(arg.begin(), arg.end(), [](QChar c) { return special.contains(c); });
    return plain ? arg : quoted(arg, false);
}

QString WineEnvironment::quotedForScript(const QString& arg) {
    return quoted(arg, true);
}

QString WineEnvironment::scriptPathForCmd(const QString& script) {
    const QFileInfo info(script);
    const QString link = linkWithoutPercent(info.absolutePath());
    return link.isEmpty() ? info.absoluteFilePath() : link + QLatin1Char('/') + info.fileName();
}

QString WineEnvironment::windowsCommandLine(const QString& program, const QStringList& args) {
    const Kind kind = kindOf(program);
    // A Windows path holds no quote: it can always be quoted as it is.
    const QString path = QLatin1Char('"') +
                         WinePath::toWindows(kind == Kind::Script ? scriptPathForCmd(program) : program) +
                         QLatin1Char('"');
    QString line;
    switch (kind) {
        case Kind::Script:
            // "/s" takes the outer pair of quotes off what follows "/c" and reads the rest as it is.
            line = QStringLiteral("C:\\windows\\system32\\cmd.exe /s /c \"") + path;
            for (const QString& arg : args) line += QLatin1Char(' ') + quotedForScript(arg);
            return line + QLatin1Char('"');
        case Kind::Package:
            line = QStringLiteral("C:\\windows\\system32\\msiexec.exe /i ") + path;
            break;
        default:
            line = path;
    }
    for (const QString& arg : args) line += QLatin1Char(' ') + quotedForProgram(arg);
    return line;
}

bool WineEnvironment::commandFor(const QString& program, const QStringList& args, QStringList* argv,
                                 QString* error) {
    const Kind kind = kindOf(program);
    if (kind == Kind::Native) {
        *argv = QStringList{program} + args;
        return true;
    }
    const Lack lack = lackFor(program);
    if (lack != Lack::Nothing) {
        if (error) *error = lackText(program, lack);
        return false;
    }
    const WineInstall wine = install();
    argv->clear();
    *argv << wine.wine;
    switch (kind) {
        case Kind::Script:
            // Handed to Wine as it is, Wine starts it as "cmd /s /c" with the whole line in one more
            // pair of quotes, which is the form cmd keeps a quoted script path with blanks intact in.
            // (Started as "cmd /c" by us, cmd would strip the first and the last quote of the line,
            // joining the script's path and a quoted argument into one name.)
            *argv << program;
            for (const QString& arg : args) *argv << quotedForCmd(arg);
            return true;
        case Kind::Package:
            *argv << QStringLiteral("msiexec") << QStringLiteral("/i") << program;
            break;
        default:
            *argv << program;
    }
    *argv << args;
    return true;
}

bool WineEnvironment::wineToolCommand(const QStringList& toolAndArgs, QStringList* argv, QString* error) {
    const WineInstall wine = install();
    if (wine.wine.isEmpty()) {
        if (error) *error = QStringLiteral("Wine is not installed");
        return false;
    }
    *argv = QStringList{wine.wine} + toolAndArgs;
    return true;
}

QStringList WineEnvironment::environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString pfx = prefix();
    if (!pfx.isEmpty()) env.insert(QStringLiteral("WINEPREFIX"), pfx);
    if (!env.contains(QStringLiteral("WINEDEBUG")))
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    useUtf8Characters(env);
    return env.toStringList();
}

bool WineEnvironment::preparePrefix(int timeoutMs, QString* error) {
    const QString pfx = prefix();
    if (pfx.isEmpty()) {
        if (error) *error = QStringLiteral("no Wine prefix: neither WINEPREFIX nor the data folder is known");
        return false;
    }
    std::lock_guard<std::mutex> lock(g_prepareMutex);
    bool made = prefixIsMade();
    // A mark left before the program checked its prefixes may stand on a prefix whose making was
    // broken off: it is checked once, and made again when no program runs in it.
    if (made && isOwnPrefix() && readMark(pfx) != kCheckedText) {
        QString why;
        if (checkPrefix(pfx, timeoutMs, &why)) {
            writeMark(pfx);
        } else {
            if (ProgramRunner::closed()) {
                if (error) *error = why;
                return false;
            }
            LOG_WARN("the Wine prefix {} does not work ({}): it is made again", pfx, why);
            made = false;
        }
    }
    if (!made && !makePrefix(pfx, timeoutMs, error)) return false;
    // The links of a prefix the user named are the user's own setup.
    if (isOwnPrefix() && !makeUserFoldersPlain(pfx)) {
        if (error) *error = QStringLiteral("the Wine prefix's user folders lead outside it: ") + pfx;
        return false;
    }
    return true;
}

QByteArray WineEnvironment::readMark(const QString& pfx) {
    QFile mark(pfx + kMadeMark);
    return mark.open(QIODevice::ReadOnly) ? mark.read(64) : QByteArray();
}

void WineEnvironment::writeMark(const QString& pfx) {
    QFile mark(pfx + kMadeMark);
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        mark.write(kCheckedText) != kCheckedText.size())
        LOG_WARN("cannot mark the Wine prefix {} as made", pfx);
}

bool WineEnvironment::endPrefixPrograms(const QString& pfx, int timeoutMs) {
    const WineInstall wine = install();
    if (wine.wineserver.isEmpty()) return false;
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    const QStringList env{QStringLiteral("WINEPREFIX=") + pfx};
    // "-k" kills every process the prefix's server knows, whichever session it runs in (wineboot's
    // rundll32 runs in one of its own), and the server with them; "-w" waits until it is gone.
    ProgramRunner::runArgv({wine.wineserver, QStringLiteral("-k")}, QDir::tempPath(), limits, env);
    const RunResult gone =
        ProgramRunner::runArgv({wine.wineserver, QStringLiteral("-w")}, QDir::tempPath(), limits, env);
    return gone.outcome == RunResult::Outcome::Finished;
}

bool WineEnvironment::checkPrefix(const QString& pfx, int timeoutMs, QString* why) {
    const WineInstall wine = install();
    // Wine's own command interpreter, in each width that runs here: it starts only where the
    // prefix holds the system's libraries, and hands its exit code over.
    QStringList programs{QStringLiteral("C:\\windows\\system32\\cmd.exe")};
    if (wine.runs32Bit) programs << QStringLiteral("C:\\windows\\syswow64\\cmd.exe");
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    // After a quit nothing of the prefix starts (the check would bring its Wine server up again).
    limits.refuseAtShutdown = true;
    for (const QString& program : programs) {
        const RunResult r = ProgramRunner::runArgv(
            {wine.wine, program, QStringLiteral("/c"), QStringLiteral("exit"), QString::number(kCheckCode)},
            QDir::tempPath(), limits, {QStringLiteral("WINEPREFIX=") + pfx});
        if (r.outcome == RunResult::Outcome::Finished && r.exitCode == kCheckCode) continue;
        if (why) {
            *why = r.outcome == RunResult::Outcome::Finished
                       ? QStringLiteral(
                             "Windows programs do not start in the Wine prefix %1: %2 ended with "
                             "exit code %3")
                             .arg(pfx, program)
                             .arg(r.exitCode)
                       : QStringLiteral("Windows programs do not start in the Wine prefix %1: %2 %3")
                             .arg(pfx, program, r.error);
        }
        return false;
    }
    return true;
}

bool WineEnvironment::makePrefix(const QString& pfx, int timeoutMs, QString* error) {
    // Making a prefix takes half a minute; at shutdown it is not begun (and one begun was ended).
    const auto shuttingDown = [&] {
        if (error)
            *error = QStringLiteral("the program is shutting down; the Wine prefix is not made: ") + pfx;
        return false;
    };
    if (ProgramRunner::closed()) return shuttingDown();
    QStringList argv;
    if (!wineToolCommand({QStringLiteral("wineboot"), QStringLiteral("-i")}, &argv, error)) return false;
    if (!QDir().mkpath(pfx)) {
        if (error) *error = QStringLiteral("cannot make the Wine prefix ") + pfx;
        return false;
    }
    QFile::setPermissions(pfx, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A making that was broken off (its mark is still there) begins again in an empty prefix.
    if (QFileInfo::exists(pfx + kMakingMark) && !emptyHalfMadePrefix(pfx, error)) return false;
    if (!writeMakingMark(pfx, error)) return false;
    QFile::remove(pfx + kMadeMark);
    LOG_INFO("making the Wine prefix {}", pfx);
    const MakingNotice notice(prefixWatcherSeam().get());
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    limits.refuseAtShutdown = true;
    QString why;
    // Whether all the prefix holds comes from this making (it had no drive_c before).
    const bool fromNothing = !QFileInfo::exists(pfx + QStringLiteral("/drive_c"));
    // A prefix that does not work after one making (one broken off before) is made once more.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // A second making after one from nothing begins in an empty prefix too: that one never worked.
        if (attempt > 1 && fromNothing && (!emptyHalfMadePrefix(pfx, error) || !writeMakingMark(pfx, error)))
            return false;
        // Without its stamp Wine installs everything again, over what a broken-off making left.
        QFile::remove(pfx + kWineStamp);
        // Without their packages Wine would offer to download Mono and Gecko in a dialog.
        const RunResult made = ProgramRunner::runArgv(
            argv, pfx, limits,
            {QStringLiteral("WINEDLLOVERRIDES=mscoree,mshtml="), QStringLiteral("WINEPREFIX=") + pfx});
        if (made.outcome != RunResult::Outcome::Finished) {
            // What wineboot started outside its process group goes with it, so nothing writes
            // into the half-made prefix any more; the mark says it is to be made anew.
            endPrefixPrograms(pfx, 30000);
            if (ProgramRunner::closed()) return shuttingDown();
            if (error)
                *error =
                    QStringLiteral("wineboot could not make the Wine prefix %1: %2").arg(pfx, made.error);
            return false;
        }
        if (!QFileInfo::exists(pfx + QStringLiteral("/drive_c"))) {
            why = QStringLiteral("wineboot made no drive_c in the Wine prefix ") + pfx;
        } else {
            // The registry files, which say the prefix is made, are written when its server ends.
            // A quit meanwhile ends the wait: the making is broken off there, before the check.
            if (!waitForServer(timeoutMs)) {
                if (ProgramRunner::closed()) {
                    endPrefixPrograms(pfx, 30000);
                    return shuttingDown();
                }
                LOG_WARN("the Wine server of the prefix {} did not end in time; the prefix is checked", pfx);
            }
            if (checkPrefix(pfx, timeoutMs, &why)) {
                if (isOwnPrefix()) writeMark(pfx);
                QFile::remove(pfx + kMakingMark);
                return true;
            }
        }
        endPrefixPrograms(pfx, 30000);
        if (ProgramRunner::closed()) return shuttingDown();
        LOG_WARN("making the Wine prefix {} (attempt {}): {}", pfx, attempt, why);
    }
    if (error) *error = why;
    return false;
}

bool WineEnvironment::writeMakingMark(const QString& pfx, QString* error) {
    QFile making(pfx + kMakingMark);
    if (making.open(QIODevice::WriteOnly)) return true;
    if (error) *error = QStringLiteral("cannot write into the Wine prefix ") + pfx;
    return false;
}

bool WineEnvironment::emptyHalfMadePrefix(const QString& pfx, QString* error) {
    // A prefix the user named keeps what it holds: Wine installs over it.
    if (!isOwnPrefix()) return true;
    // What a making left never ran a program, so it holds nothing of the user's; but a server it left
    // running, or files it half wrote, can keep the next installation from ever ending. The server
    // goes first, then everything in the folder.
    endPrefixPrograms(pfx, 30000);
    LOG_INFO("emptying the half-made Wine prefix {} before it is made again", pfx);
    if (FileUtil::clearDir(pfx)) return true;
    if (error) *error = QStringLiteral("cannot empty the half-made Wine prefix ") + pfx;
    return false;
}

bool WineEnvironment::prefixIsMade() {
    const QString pfx = prefix();
    // A making that was broken off leaves the registry behind (and Wine's own stamp, which it
    // writes early) and its own mark: such a prefix is made anew. The program's own prefix counts
    // as made once its making ran to the end; Wine completes a prefix of the user's own itself.
    return !pfx.isEmpty() && QFileInfo::exists(pfx + QStringLiteral("/system.reg")) &&
           !QFileInfo::exists(pfx + kMakingMark) && (!isOwnPrefix() || QFileInfo::exists(pfx + kMadeMark));
}

bool WineEnvironment::makeUserFoldersPlain(const QString& pfx) {
    const QString realPrefix = QFileInfo(pfx).canonicalFilePath();
    if (realPrefix.isEmpty()) return true;  // nothing made yet, so nothing links out
    const QDir users(pfx + QStringLiteral("/drive_c/users"));
    bool clean = true;
    for (const QString& user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QDir profile(users.filePath(user));
        for (const QFileInfo& entry :
             profile.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!entry.isSymLink()) continue;
            const QString target = entry.canonicalFilePath();
            if (!target.isEmpty() && (target == realPrefix || FileUtil::strictlyInside(realPrefix, target)))
                continue;
            // Only the link goes; the folder it pointed at (the user's own) stays as it is.
            const QString path = entry.absoluteFilePath();
            if (!QFile::remove(path) || !QDir().mkdir(path)) {
                LOG_WARN("cannot replace the Wine user folder link {}", path);
                clean = false;
                continue;
            }
            LOG_INFO("made the Wine user folder {} a plain folder", path);
        }
    }
    return clean;
}

bool WineEnvironment::waitForServer(int timeoutMs) {
    const WineInstall wine = install();
    if (wine.wineserver.isEmpty()) return false;
    // The server ends once its last program has (and writes the registry then); while other programs
    // keep it up, its next save of the changed registry will do as well.
    const QString registry = prefix() + QStringLiteral("/system.reg");
    const QDateTime before = QFileInfo(registry).lastModified();
    bool saved = false;
    ProgramRunner::Limits limits;
    limits.finishTimeoutMs = timeoutMs;
    limits.refuseAtShutdown = true;
    limits.stopRequested = [&] {
        saved = QFileInfo(registry).lastModified() != before;
        return saved;
    };
    const RunResult r =
        ProgramRunner::runArgv({wine.wineserver, QStringLiteral("-w")}, QDir::tempPath(), limits);
    // Stopped by a quit (endAll ended the wait) is no end of the server.
    return r.outcome == RunResult::Outcome::Finished || (r.outcome == RunResult::Outcome::Stopped && saved);
}

}  // namespace platform
