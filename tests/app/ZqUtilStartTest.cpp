// What the start-up tells the user about a damaged library database or settings file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "db/DbUtil.h"
#include "support/DamagedLibrary.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"

namespace {

struct Shown {
    std::vector<std::pair<QString, QString>> errors;
    std::vector<std::pair<QString, QString>> questions;
};

}  // namespace

// A damaged library is named with what was kept, the user's answer decides how it goes on, and the
// program goes on either way.
TEST(ZqUtil, OpenDatabaseAsksHowToGoOnWithADamagedLibrary) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const QString dir = testenv::freshDir(QStringLiteral("startdb"));
        const ScopedSeam appDir(APP_DIR, dir);
        ASSERT_TRUE(DbUtil::init());
        db::Game g;
        g.id = 5;
        g.name = "kept";
        ASSERT_TRUE(DbUtil::replace(g));
        DbUtil::close();
        // The header's page size made nonsense: the whole file reads as damaged.
        QFile f(DB_PATH());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(16));
        f.write(QByteArray("\x00\x03", 2));
        f.close();

        Shown shown;
        const ScopedSeam box(ZqUtil::errorBoxSeam(), [&](const QString& title, const QString& text) {
            shown.errors.emplace_back(title, text);
        });
        EXPECT_TRUE(ZqUtil::openDatabase([&](const QString& title, const QString& text) {
            shown.questions.emplace_back(title, text);
            return yes;
        }));
        EXPECT_TRUE(shown.errors.empty());
        // Going on with what can be read is followed by the offer of the library scan.
        ASSERT_EQ(shown.questions.size(), yes ? 2u : 1u);
        const QString text = shown.questions[0].second;
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(DB_PATH()))) << text.toStdString();
        const QStringList kept = QDir(dir).entryList({QStringLiteral("zoqari.db.damaged-*")}, QDir::Files);
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_TRUE(text.contains(kept.first())) << text.toStdString();
        // The library works afterwards.
        EXPECT_TRUE(DbUtil::replace(g));
        EXPECT_EQ(ZqUtil::takeLibraryScanRequest(), yes);
    }
}

// Going on with what a damaged library still holds, the start says how many games came back and
// offers the library scan, which the window runs once (when asked for).
TEST(ZqUtil, OpenDatabaseTellsHowManyGamesCameBackAndOffersTheScan) {
    for (const bool scan : {true, false}) {
        SCOPED_TRACE(scan ? "scan" : "no scan");
        const QString dir = testenv::freshDir(QStringLiteral("startdb"));
        const ScopedSeam appDir(APP_DIR, dir);
        testenv::writeDamagedLibrary(300);
        if (HasFatalFailure()) return;

        Shown shown;
        const ScopedSeam box(ZqUtil::errorBoxSeam(), [&](const QString& title, const QString& text) {
            shown.errors.emplace_back(title, text);
        });
        EXPECT_TRUE(ZqUtil::openDatabase([&](const QString& title, const QString& text) {
            shown.questions.emplace_back(title, text);
            return shown.questions.size() == 1 || scan;
        }));
        EXPECT_TRUE(shown.errors.empty());
        ASSERT_EQ(shown.questions.size(), 2u);
        std::vector<db::Game> games;
        DbUtil::getAll(games);
        ASSERT_GT(games.size(), 250u);
        ASSERT_LT(games.size(), 300u);
        const QString told = shown.questions[1].second;
        EXPECT_TRUE(told.contains(QString::number(games.size()))) << told.toStdString();
        EXPECT_EQ(ZqUtil::takeLibraryScanRequest(), scan);
        EXPECT_FALSE(ZqUtil::takeLibraryScanRequest());
    }
}

// A database that cannot be opened is told with its file and its cause, and the start ends.
TEST(ZqUtil, OpenDatabaseFailureNamesTheFileAndTheCause) {
    const QString dir = testenv::freshDir(QStringLiteral("startdb")) + QStringLiteral("/gone");
    const ScopedSeam appDir(APP_DIR, dir);
    Shown shown;
    const ScopedSeam box(ZqUtil::errorBoxSeam(), [&](const QString& title, const QString& text) {
        shown.errors.emplace_back(title, text);
    });
    EXPECT_FALSE(ZqUtil::openDatabase([](const QString&, const QString&) { return true; }));
    ASSERT_EQ(shown.errors.size(), 1u);
    const QString text = shown.errors[0].second;
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(dir + QStringLiteral("/zoqari.db"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("does not exist"))) << text.toStdString();
}

// An unreadable settings file is told once, with where it was kept.
TEST(ZqUtil, SettingsNoticeTellsOfAnUnreadableSettingsFile) {
    const QString dir = testenv::freshDir(QStringLiteral("startcfg"));
    const QString path = dir + QStringLiteral("/zoqari.cfg");
    testenv::writeFile(path, QByteArray("\x00\x01\x02\xff\xfe\xfd", 6));
    auto config = std::make_unique<AppConfig>(path);
    const ScopedSeam instance(AppConfig::instance, config.get());
    const QString notice = ZqUtil::settingsNotice();
    EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(path))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(config->unreadableKeptAs())))
        << notice.toStdString();

    AppConfig fine(path);
    const ScopedSeam instanceAfter(AppConfig::instance, &fine);
    EXPECT_TRUE(ZqUtil::settingsNotice().isEmpty());
}
