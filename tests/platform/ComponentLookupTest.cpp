// The installed-component lookup against real Wine: the installer test program writes an
// Uninstall key through the registry functions, and the lookup finds it right after the installer
// ended, in the view of the installer's width.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <utility>

#include "platform/ComponentLookup.h"
#include "platform/InstallerRunner.h"
#include "platform/ProgramRunner.h"
#include "platform/WineEnvironment.h"
#include "support/FakeEmulatorRun.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"
#include "support/StartedProgram.h"

using platform::ComponentLookup;
using platform::RunResult;

TEST(ComponentLookup, FindsComponentRightAfterRealInstallerEnded) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    for (int bits : {64, 32}) {
        // The run's prefix outlives the test: a name of this run's own.
        const QString name =
            QStringLiteral("ZQ Test Runtime %1-%2").arg(bits).arg(QDateTime::currentMSecsSinceEpoch());
        const QString dir = testenv::freshDir(QStringLiteral("setup dir"));
        ASSERT_TRUE(QFile::copy(winetest::program(bits, QStringLiteral("zqinstall")),
                                dir + QStringLiteral("/setup.exe")));

        const RunResult r = platform::InstallerRunner::system()->run(dir + QStringLiteral("/setup.exe"),
                                                                     {name}, dir, 120000, 120000, {});

        if (bits == 32 && !wine.runs32Bit()) {
            EXPECT_EQ(r.status.code(), platform::WineEnvironment::install().system32Bit ? Status::Code::No32BitWine
                                                                               : Status::Code::No32BitSystem);
            continue;
        }
        ASSERT_EQ(r.status.code(), Status::Code::Ok) << bits << " " << r.status.logText().toStdString();
        EXPECT_EQ(r.exitCode, 0) << bits;
        const auto lookup = ComponentLookup::system();
        const auto own = lookup->uninstallDisplayNames(bits == 64 ? ComponentLookup::View::Bit64
                                                                  : ComponentLookup::View::Bit32);
        const auto other = lookup->uninstallDisplayNames(bits == 64 ? ComponentLookup::View::Bit32
                                                                    : ComponentLookup::View::Bit64);
        ASSERT_TRUE(own.has_value()) << bits;
        EXPECT_TRUE(own->contains(name)) << bits;
        EXPECT_FALSE(other && other->contains(name)) << bits;
    }
}

// While another program keeps the prefix's Wine server up, the server writes the registry files only
// at its next save, up to half a minute after a change: the lookup right after an installer must not
// wait for that. It finds the component while the registry file on disk does not hold it yet. A
// round in which the server saved anyway (a loaded machine may take that long over the installer)
// shows nothing either way, and another runs. In a prefix with a server of its own, so no other test's
// programs decide when it saves.
TEST(ComponentLookup, FindsComponentWithinSecondsWhileAnotherProgramKeepsTheServerUp) {
    winetest::PrefixScope wine;
    ZQ_REQUIRE_WINE(wine);
    winetest::UserPrefix prefix(wine);
    ASSERT_TRUE(prefix.ready()) << prefix.why().toStdString();
    const QString dir = testenv::freshDir(QStringLiteral("setup dir"));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqargs")), dir + QStringLiteral("/keep.exe")));
    ASSERT_TRUE(
        QFile::copy(winetest::program(64, QStringLiteral("zqinstall")), dir + QStringLiteral("/setup.exe")));
    const QString record = testenv::freshDir() + QStringLiteral("/keep.jsonl");
    const QString hold = testenv::freshDir() + QStringLiteral("/release");
    qputenv("ZQ_WIN_RECORD", winetest::windowsPath(record).toUtf8());
    qputenv("ZQ_WIN_HOLD", winetest::windowsPath(hold).toUtf8());
    const auto keeper = testenv::startOrNull({dir + QStringLiteral("/keep.exe"), {}, dir});
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    ASSERT_TRUE(keeper);
    ASSERT_TRUE(testenv::waitFor([&] { return QFileInfo::exists(record); }, 120000));

    // What the server last wrote to disk: it writes the file whole at each save.
    const QString registry = prefix.prefix() + QStringLiteral("/system.reg");
    const auto written = [&registry] {
        const QFileInfo file(registry);
        return std::make_pair(file.lastModified(), file.size());
    };
    constexpr int kRounds = 10;
    int rounds = 0, unsaved = 0;
    QString last;
    for (; rounds < kRounds && unsaved == 0; ++rounds) {
        SCOPED_TRACE(rounds);
        const auto before = written();
        if (!last.isEmpty() && !testenv::readFile(registry).contains(last.toUtf8())) {
            // A save that has yet to write the last round's component: the round starts right after it.
            ASSERT_TRUE(testenv::waitFor([&] { return written() != before; }, 120000));
        }
        const auto start = written();
        last = QStringLiteral("ZQ Live Runtime %1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(rounds);

        const RunResult r = platform::InstallerRunner::system()->run(dir + QStringLiteral("/setup.exe"),
                                                                     {last}, dir, 120000, 120000, {});
        const auto names = ComponentLookup::system()->uninstallDisplayNames(ComponentLookup::View::Bit64);
        const bool saved = written() != start;

        ASSERT_EQ(r.status.code(), Status::Code::Ok) << r.status.logText().toStdString();
        ASSERT_TRUE(names.has_value());
        EXPECT_TRUE(names->contains(last));
        if (!saved) ++unsaved;
    }
    EXPECT_EQ(unsaved, 1) << "in each of " << rounds
                          << " rounds the lookup answered only after the server's save";
    fakeemu::release(hold);
    EXPECT_TRUE(keeper->wait(60000));
}
