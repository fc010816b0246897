// The installed-component lookup against real Wine: the installer test program writes an
// Uninstall key through the registry functions, and the lookup finds it right after the installer
// ended, in the view of the installer's width.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/ComponentLookup.h"
#include "platform/InstallerRunner.h"
#include "platform/ProgramRunner.h"
#include "support/FakeEmulatorRun.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "support/WineTestEnv.h"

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
            EXPECT_EQ(r.outcome, RunResult::Outcome::NoWine);
            continue;
        }
        ASSERT_EQ(r.outcome, RunResult::Outcome::Finished) << bits << " " << r.error.toStdString();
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
// half a minute after a change: the lookup right after an installer must not wait for that. It
// finds the component while the registry file on disk does not hold it yet (however long Wine took
// to start the installer on a loaded machine). In a prefix with a server of its own, so no other
// test's programs decide when it saves.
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
    const auto keeper = platform::ProgramRunner::start({dir + QStringLiteral("/keep.exe"), {}, dir});
    qunsetenv("ZQ_WIN_RECORD");
    qunsetenv("ZQ_WIN_HOLD");
    ASSERT_TRUE(keeper);
    ASSERT_TRUE(testenv::waitFor([&] { return QFileInfo::exists(record); }, 120000));
    const QString name = QStringLiteral("ZQ Live Runtime %1").arg(QDateTime::currentMSecsSinceEpoch());

    const RunResult r = platform::InstallerRunner::system()->run(dir + QStringLiteral("/setup.exe"), {name},
                                                                 dir, 120000, 120000, {});
    const auto names = ComponentLookup::system()->uninstallDisplayNames(ComponentLookup::View::Bit64);
    const bool saved =
        testenv::readFile(prefix.prefix() + QStringLiteral("/system.reg")).contains(name.toUtf8());

    EXPECT_EQ(r.outcome, RunResult::Outcome::Finished) << r.error.toStdString();
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->contains(name));
    EXPECT_FALSE(saved) << "the lookup waited for the server's next save";
    fakeemu::release(hold);
    EXPECT_TRUE(keeper->wait(60000));
}
