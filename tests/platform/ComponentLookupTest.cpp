// The installed-component lookup against real Wine: the installer test program writes an
// Uninstall key through the registry functions, and the lookup finds it right after the installer
// ended, in the view of the installer's width.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "platform/ComponentLookup.h"
#include "platform/InstallerRunner.h"
#include "support/TestEnv.h"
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
