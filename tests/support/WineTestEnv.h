#pragma once
// Real Wine for the tests: the Windows test programs built with mingw-w64 (tests/support/winprogs),
// a Wine prefix of each test's own (copied from a template made once per build folder by the
// program's own preparation; Windows programs run in it through the program's launcher, and every
// process it started is ended when the test ends), a prefix of the user's own made cheaply from it,
// and a private X server for the window tests. Test thread only.
//
// A test that needs Wine starts with ZQ_REQUIRE_WINE(scope): on a developer's machine without Wine
// it skips; in CI (CI set in the environment) that is a failure, so Wine tests always run there.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/WineEnvironment.h"
#include "support/ScopedSeam.h"

class QLockFile;
namespace testenv {
class HelperProgram;
}

namespace winetest {

// True when the environment says this is a CI run.
bool inCi();

// A Windows test program ("zqargs", "zqinstall", "zqwindow") of the given width; empty when it
// wasn't built.
QString program(int bits, const QString& name);

// A fresh copy of the template prefix in force (WINEPREFIX, and as the program's own prefix) while
// this lives, with WINEDEBUG=-all and the program's Windows launcher; when it goes, every process
// that runs in the prefix (Wine's services too) is ended, the copy removed and the environment
// before put back. ready() is false, with why(), when Wine or the prefix is missing. A template file
// written while this lived fails the test: it was written through the links, so into every copy.
class PrefixScope {
public:
    // How the copy holds the template's Windows folders. Linked (hard links, cheap) is for tests whose
    // programs only read them. A test that makes its prefix again needs files of its own: wineboot
    // rewrites the system's libraries in place, which through the links are the template's and every
    // other test's, while their programs load them.
    enum class Files { Linked, Own };
    // `name` goes into the copy's folder name.
    explicit PrefixScope(const QString& name = QStringLiteral("prefix"), Files files = Files::Linked);
    ~PrefixScope();
    PrefixScope(const PrefixScope&) = delete;
    PrefixScope& operator=(const PrefixScope&) = delete;

    bool ready() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }
    const QString& prefix() const { return m_prefix; }
    // Whether this machine runs 32-bit Windows programs (Wine's 32-bit side and a system that
    // executes 32-bit programs).
    bool runs32Bit() const { return m_runs32Bit; }

private:
    QString m_prefix;
    QString m_template;
    QDateTime m_since;
    QString m_why;
    bool m_runs32Bit = false;
    QByteArray m_savedPrefix, m_savedDebug;
    std::optional<ScopedSeam> m_own, m_launcher;
};

// A Wine prefix of the user's own (WINEPREFIX names it; the program's own prefix is elsewhere),
// made in a fresh folder from the run's prefix, which must be in force when this is made: its own
// registry and user folders, as Wine makes them for a user (Desktop, Documents, ... linked to the
// home folder), and the Windows folders shared with the run's prefix, which its programs only read.
// It has a Wine server of its own, ended with every process of the prefix when this goes. ready() is false,
// with why(), when it could not be made.
class UserPrefix {
public:
    explicit UserPrefix(const PrefixScope& from);
    ~UserPrefix();
    UserPrefix(const UserPrefix&) = delete;
    UserPrefix& operator=(const UserPrefix&) = delete;

    bool ready() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }
    const QString& prefix() const { return m_prefix; }
    // The profile folder of the user Wine runs as.
    QString profile() const;

private:
    QString m_prefix;
    QString m_user;
    QString m_why;
    QByteArray m_savedPrefix;
};

// Whether a process of ours still runs whose arguments name `text` (a program's path, in either
// form), besides this test process.
bool anyProcessNames(const QString& text);
// The command lines of the Wine processes (Wine's server left out) that run in the prefix.
QStringList processesOfPrefix(const QString& prefix);

// A private X server (Xvfb) in force (DISPLAY, and the window operations reconnected) while this
// lives. ready() is false, with why(), when none could be started. One window test of the run at a
// time holds one, and it starts once the prefix's Wine session has ended: Wine's desktop process
// lives on the display of the session's first program.
class XServerScope {
public:
    XServerScope();
    ~XServerScope();
    XServerScope(const XServerScope&) = delete;
    XServerScope& operator=(const XServerScope&) = delete;

    bool ready() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<testenv::HelperProgram> m_server;
    QString m_why;
    QByteArray m_savedDisplay;
    // The window operations made for the server's display.
    std::optional<ScopedSeam> m_windows;
};

// A search for Wine that always reports `install` (Wine taken away, without its 32-bit side, or a
// stand-in), for a ScopedSeam on platform::WineEnvironment::probeSeam().
platform::WineEnvironment::Probe reporting(platform::WineInstall install);

// Ends every process that runs in the prefix (whatever its session) and its Wine server.
void endPrefix(const QString& prefix);

// Ends the Wine server of the prefix in force (`wineserver -k`, in the Wine environment the program
// gives its Windows programs) and waits, at most timeoutMs, until it is gone, so the next Windows
// program pays Wine's cold start. Every Wine program of the prefix ends with it. True when it is gone.
bool endServer(int timeoutMs);

// The Windows form of a path of ours, for a Windows program's environment.
QString windowsPath(const QString& path);

// Writes a file that starts like a PE program of the given machine (0x14c x86, 0x8664 x64) and
// holds nothing else: enough for anything that judges a program by its header. Its file header is
// whole and no optional header follows, so Windows (Wine) refuses to start it as a bad image, the
// same whether or not Wine could run a DOS program: a shorter header would be handed to the DOS
// loader, whose end depends on the 32-bit Wine being there.
bool writePeHeader(const QString& path, quint16 machine);

}  // namespace winetest

// Skips (or, in CI, fails) the running test when the scope is not ready.
#define ZQ_REQUIRE_WINE(scope)                                           \
    do {                                                                 \
        if (!(scope).ready()) {                                          \
            if (winetest::inCi()) FAIL() << (scope).why().toStdString(); \
            GTEST_SKIP() << (scope).why().toStdString();                 \
        }                                                                \
    } while (0)
