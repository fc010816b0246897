// A Windows program with everything it started, through real Wine: the programs Wine puts in Unix
// sessions of their own (a script's `start ""`, a program started with a new console, detached, in a
// new process group or without a window) count as the program's as much as a plain child or
// `start /b`: it runs until they have ended, and ending it ends them. And a Windows program ended by
// a Unix signal is told as such, not as a clean exit.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <thread>

#include "platform/GameProcess.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramRunner.h"
#include "support/FakeEmulatorRun.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"
#include "support/StartedProgram.h"

using platform::ProgramRunner;
using platform::RunResult;

namespace {

// Bound for what depends on Wine's speed (a cold start under load takes a while).
constexpr int kWineMs = 120000;
// How long a program that has only its own child left must keep counting as running; the old fault
// showed within a fraction of this.
constexpr int kStillRunningMs = 5000;

// A prefix of the test's own (made on its first run, then kept in the build folder), so that ending
// every Wine process of it when the test ends touches no other test's programs.
struct SessionPrefix {
    explicit SessionPrefix(const QString& name) : wine(name) {}
    winetest::PrefixScope wine;
    struct EndServer {
        ~EndServer() { winetest::endServer(60000); }
    } endServer;
};

// How the program under test starts the emulator.
struct Form {
    const char* name;
    const char* spawnFlag;  // the test launcher's flag; null: a script
    const char* script;     // the script's line that starts the emulator ("%1" its path)
};

const Form kForms[] = {
    {"start \"\"", nullptr, "start \"\" \"%1\" x"},
    {"new console", "new-console", nullptr},
    {"detached", "detached", nullptr},
    {"new process group", "new-group", nullptr},
    {"no window", "no-window", nullptr},
    {"start /b", nullptr, "start /b \"\" \"%1\" x"},
    {"plain child", "plain", nullptr},
};

// Whether the program recording into `record` has reached its own code; killed any earlier, Wine
// is still making the process and tells its start as failed rather than the signal.
bool reachedItsCode(const QString& record) {
    for (const fakeemu::Run& run : fakeemu::runs(record))
        if (run.env.value(QStringLiteral("event")).toString() == QStringLiteral("start")) return true;
    return false;
}

// What a failed wait saw: the events in a programs' record and the prefix's processes.
std::string seenIn(const QString& record) {
    QStringList events;
    for (const fakeemu::Run& run : fakeemu::runs(record)) events << run.env.value(QStringLiteral("event")).toString();
    return ("records: " + events.join(QLatin1Char(',')) + "; processes: " +
            winetest::processesOfPrefix(qEnvironmentVariable("WINEPREFIX")).join(QStringLiteral(" | ")))
        .toStdString();
}

// A folder holding the emulator ("emu core.exe", the console test program) and what starts it: the
// test launcher ("launcher.exe") or a script ("run emu.bat"). Every program of it records into
// `record`, holds until `hold` exists, and saves "final" into `saved` as it ends.
struct EmuFolder {
    explicit EmuFolder(const Form& form) : dir(testenv::freshDir(QStringLiteral("emu dir"))) {
        const QString emulator = dir + QStringLiteral("/emu core.exe");
        ok = QFile::copy(winetest::program(64, QStringLiteral("zqargs")), emulator);
        const QString windowsEmulator = winetest::windowsPath(emulator);
        if (form.spawnFlag) {
            program = dir + QStringLiteral("/launcher.exe");
            ok = ok && QFile::copy(winetest::program(64, QStringLiteral("zqspawn")), program);
            args = QStringList{QString::fromLatin1(form.spawnFlag), windowsEmulator, QStringLiteral("x")};
        } else {
            program = dir + QStringLiteral("/run emu.bat");
            const QString line = QString::fromLatin1(form.script).arg(windowsEmulator);
            testenv::writeFile(program, "@echo off\r\n" + line.toUtf8() + "\r\n");
        }
        const QString data = testenv::freshDir(QStringLiteral("data"));
        record = data + QStringLiteral("/runs.jsonl");
        hold = data + QStringLiteral("/release");
        saved = data + QStringLiteral("/saved.txt");
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
        qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
        qputenv("ZQ_WIN_SAVE", winetest::windowsPath(saved).toUtf8());
    }
    ~EmuFolder() {
        qunsetenv("ZQ_WIN_RECORD");
        qunsetenv("ZQ_WIN_HOLD");
        qunsetenv("ZQ_WIN_SAVE");
    }

    bool emulatorStarted() const { return reachedItsCode(record); }
    // The emulator runs, and what started it has ended: only the emulator is left.
    bool onlyEmulatorLeft() const {
        if (!emulatorStarted()) return false;
        const QStringList left = winetest::processesOfPrefix(qEnvironmentVariable("WINEPREFIX"));
        for (const QString& line : left) {
            if (line.contains(QStringLiteral("launcher.exe"), Qt::CaseInsensitive) &&
                !line.contains(QStringLiteral("zqrun.exe"), Qt::CaseInsensitive))
                return false;
            if (line.startsWith(QStringLiteral("C:\\windows\\system32\\cmd.exe"), Qt::CaseInsensitive) ||
                line.startsWith(QStringLiteral("C:\\windows\\system32\\start.exe"), Qt::CaseInsensitive))
                return false;
        }
        return true;
    }
    bool emulatorRuns() const { return winetest::anyProcessNames(dir + QStringLiteral("/emu core.exe")); }
    std::string seen() const { return "; " + seenIn(record); }

    QString dir, program, record, hold, saved;
    QStringList args;
    bool ok = false;
};

// The Linux pid of the running Windows program at `path` (not the launcher that names it); 0 when
// none runs.
qint64 windowsProcessOf(const QString& path) {
    std::vector<platform::ProcessInfo> processes;
    platform::ProcessTable::list(processes);
    const QString windows = winetest::windowsPath(path);
    for (const platform::ProcessInfo& process : processes) {
        QString shown = QString::fromUtf8(process.argv0);
        shown.remove(QLatin1Char('"'));
        if (shown.compare(windows, Qt::CaseInsensitive) == 0) return process.pid;
    }
    return 0;
}

// A copy of the console test program in a folder of its own, which records its start and then
// holds until it is killed. The environment it reads stays set until unsetEnvironment or the end.
struct HeldProgram {
    HeldProgram() {
        ok = QFile::copy(winetest::program(64, QStringLiteral("zqargs")), exe);
        qputenv("ZQ_WIN_HOLD", winetest::windowsPath(data + QStringLiteral("/never")).toUtf8());
        qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    }
    ~HeldProgram() { unsetEnvironment(); }
    void unsetEnvironment() {
        qunsetenv("ZQ_WIN_HOLD");
        qunsetenv("ZQ_WIN_RECORD");
    }
    // Its Linux pid once it runs its own code; 0 when it did not within the bound.
    qint64 waitUntilRunning() const {
        qint64 pid = 0;
        testenv::waitFor([&] { return reachedItsCode(record) && (pid = windowsProcessOf(exe)) != 0; },
                         kWineMs);
        return reachedItsCode(record) ? pid : 0;
    }
    std::string seen() const { return seenIn(record); }

    const QString dir = testenv::freshDir(QStringLiteral("emu dir"));
    const QString exe = dir + QStringLiteral("/emu.exe");
    const QString data = testenv::freshDir();
    const QString record = data + QStringLiteral("/runs.jsonl");
    bool ok = false;
};

}  // namespace

// Whatever way the program started the emulator, the program runs until the emulator has ended
// (and has saved its settings); ended, it takes the emulator with it.
TEST(GameProcess, WindowsProgramRunsUntilWhatItStartedHasEndedWhateverTheForm) {
    SessionPrefix scope(QStringLiteral("sessions-forms"));
    ZQ_REQUIRE_WINE(scope.wine);
    for (const bool endIt : {false, true}) {
        for (const Form& form : kForms) {
            const std::string what = std::string(form.name) + (endIt ? " (ended)" : " (runs out)");
            EmuFolder setup(form);
            ASSERT_TRUE(setup.ok) << what;
            const auto process = testenv::startOrNull({setup.program, setup.args, setup.dir});
            ASSERT_TRUE(process) << what;
            ASSERT_TRUE(testenv::waitFor([&] { return setup.onlyEmulatorLeft(); }, kWineMs))
                << what << setup.seen();

            if (!endIt) {
                EXPECT_FALSE(process->wait(kStillRunningMs)) << what << ": the emulator still runs";
            }
            EXPECT_TRUE(process->isRunning()) << what;
            if (endIt) {
                EXPECT_TRUE(process->terminate()) << what;
                EXPECT_TRUE(process->wait(kWineMs)) << what;
                EXPECT_FALSE(setup.emulatorRuns()) << what << ": ending the program left its emulator";
                EXPECT_FALSE(QFileInfo::exists(setup.saved)) << what;
            } else {
                ASSERT_TRUE(fakeemu::release(setup.hold)) << what;
                EXPECT_TRUE(process->wait(kWineMs)) << what;
                EXPECT_EQ(process->exitCode(), 0u) << what;
                // Over only once the emulator has saved and ended.
                EXPECT_EQ(testenv::readFile(setup.saved), "final") << what;
                EXPECT_FALSE(setup.emulatorRuns()) << what;
            }
        }
    }
}

// Quitting ends what every running Windows program started, in whatever session.
TEST(ProgramRunner, EndAllEndsWhatWindowsProgramsStartedInSessionsOfTheirOwn) {
    SessionPrefix scope(QStringLiteral("sessions-quit"));
    ZQ_REQUIRE_WINE(scope.wine);
    struct Reopen {
        ~Reopen() { ProgramRunner::reopen(); }
    } reopen;
    std::vector<std::unique_ptr<EmuFolder>> setups;
    std::vector<std::shared_ptr<platform::GameProcess>> processes;
    for (const Form& form : kForms) {
        setups.push_back(std::make_unique<EmuFolder>(form));
        ASSERT_TRUE(setups.back()->ok) << form.name;
        processes.push_back(
            testenv::startOrNull({setups.back()->program, setups.back()->args, setups.back()->dir}));
        ASSERT_TRUE(processes.back()) << form.name;
    }
    for (size_t i = 0; i < setups.size(); ++i)
        ASSERT_TRUE(testenv::waitFor([&] { return setups[i]->onlyEmulatorLeft(); }, kWineMs))
            << kForms[i].name << setups[i]->seen();

    EXPECT_GE(ProgramRunner::endAll(kWineMs), int(setups.size()));

    for (size_t i = 0; i < setups.size(); ++i) {
        EXPECT_FALSE(processes[i]->isRunning()) << kForms[i].name;
        EXPECT_FALSE(setups[i]->emulatorRuns()) << kForms[i].name << ": still runs after the program quit";
    }
}

// A Windows program killed by a Unix signal (as the OOM killer or `kill` does) ended by that
// signal: no exit code, the signal told; Wine itself would call it a clean exit with code 0.
TEST(GameProcess, WindowsProgramKilledBySignalIsToldSo) {
    SessionPrefix scope(QStringLiteral("sessions-signal"));
    ZQ_REQUIRE_WINE(scope.wine);
    for (const int signal : {SIGKILL, SIGTERM}) {
        HeldProgram held;
        ASSERT_TRUE(held.ok);
        RunResult result;
        std::thread run([&] { result = ProgramRunner::run({held.exe, {}, held.dir}, {}); });
        const qint64 pid = held.waitUntilRunning();
        const bool found = pid != 0;
        held.unsetEnvironment();
        if (found) ::kill(pid_t(pid), signal);
        const std::string seen = found ? std::string() : held.seen();
        run.join();
        ASSERT_TRUE(found) << signal << ": " << seen << "; " << result.status.logText().toStdString()
                           << ", exit code " << result.exitCode;

        EXPECT_EQ(result.status.code(), Status::Code::Ok)
            << signal << " " << result.status.logText().toStdString();
        EXPECT_EQ(result.exitCode, -1) << signal;
        EXPECT_EQ(result.signal, signal);
    }
    // A started program tells it the same way.
    HeldProgram held;
    ASSERT_TRUE(held.ok);
    const auto process = testenv::startOrNull({held.exe, {}, held.dir});
    held.unsetEnvironment();
    ASSERT_TRUE(process);
    const qint64 pid = held.waitUntilRunning();
    ASSERT_NE(pid, 0) << held.seen() << (process->isRunning() ? "; it runs" : "; it has ended: exit code ")
                      << (process->isRunning() ? 0 : process->exitCode());
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(process->wait(kWineMs));
    EXPECT_EQ(process->exitSignal(), SIGKILL);
    EXPECT_EQ(process->exitCode(), 128u + SIGKILL);
    EXPECT_FALSE(process->wasTerminated());
}
