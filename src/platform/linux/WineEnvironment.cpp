#include "platform/WineEnvironment.h"

#include <langinfo.h>
#include <locale.h>

#include <QCoreApplication>
#include <QCryptographicHash>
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

#include "base/Log.h"
#include "platform/ProgramRunner.h"
#include "platform/WinePath.h"

namespace platform {
namespace {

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
    if (r.status.ok() && r.exitCode == 0) {
        check = LoaderCheck::Runs;
    } else if (r.status.code() == Status::Code::NotStarted && r.status.detail() == ENOEXEC) {
        check = LoaderCheck::SystemCannot;
    }
    if (check != LoaderCheck::Runs)
        LOG_INFO("the 32-bit Wine loader {} does not run: {}", loader,
                 r.status.ok() ? QStringLiteral("exit code %1").arg(r.exitCode) : r.status.logWords());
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

Status WineEnvironment::lackCause(Lack lack) {
    switch (lack) {
        case Lack::Wine:
            return Status::cause(Status::Code::NoWine);
        case Lack::Wine32Bit:
            return Status::cause(Status::Code::No32BitWine);
        case Lack::System32Bit:
            return Status::cause(Status::Code::No32BitSystem);
        case Lack::Nothing:
            break;
    }
    return Status::success();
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

Result<QStringList> WineEnvironment::commandFor(const QString& program, const QStringList& args) {
    const Kind kind = kindOf(program);
    if (kind == Kind::Native) return QStringList{program} + args;
    const Lack lack = lackFor(program);
    if (lack != Lack::Nothing) return lackCause(lack).withLogWords(lackText(program, lack));
    const WineInstall wine = install();
    QStringList argv{wine.wine};
    switch (kind) {
        case Kind::Script:
            // Handed to Wine as it is, Wine starts it as "cmd /s /c" with the whole line in one more
            // pair of quotes, which is the form cmd keeps a quoted script path with blanks intact in.
            // (Started as "cmd /c" by us, cmd would strip the first and the last quote of the line,
            // joining the script's path and a quoted argument into one name.)
            argv << program;
            for (const QString& arg : args) argv << quotedForCmd(arg);
            return argv;
        case Kind::Package:
            argv << QStringLiteral("msiexec") << QStringLiteral("/i") << program;
            break;
        default:
            argv << program;
    }
    argv << args;
    return argv;
}

Result<QStringList> WineEnvironment::wineToolCommand(const QStringList& toolAndArgs) {
    const WineInstall wine = install();
    if (wine.wine.isEmpty())
        return Status::cause(Status::Code::NoWine).withLogWords(QStringLiteral("Wine is not installed"));
    return QStringList{wine.wine} + toolAndArgs;
}

QStringList WineEnvironment::environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString pfx = prefix();
    if (!pfx.isEmpty()) env.insert(QStringLiteral("WINEPREFIX"), pfx);
    if (!env.contains(QStringLiteral("WINEDEBUG")))
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Without this, Wine hands a file it cannot load as a Windows program to its DOS loader, which
    // fails only after the start, with an exit code that says nothing of why.
    const QString overrides = env.value(QStringLiteral("WINEDLLOVERRIDES"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), overrides.isEmpty()
                                                       ? QStringLiteral("winevdm.exe=d")
                                                       : QStringLiteral("winevdm.exe=d;") + overrides);
    useUtf8Characters(env);
    return env.toStringList();
}

}  // namespace platform
