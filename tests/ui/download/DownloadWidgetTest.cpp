// One row of the downloads page: what it shows for each status, and what its buttons and the
// library's removals do to the manager and the stored history.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "db/DbUtil.h"
#include "download/DownloadMgr.h"
#include "records/EmuType.h"
#include "support/DownloadPageFixture.h"
#include "support/PlainTextLabels.h"
#include "support/ScopedLanguage.h"
#include "support/Wait.h"
#include "ui/download/DownloadWidget.h"

namespace dlpage_row {

using Row = ::DownloadWidget;

class DownloadWidget : public dlpage::PageTest {
protected:
    static QString text(const Row& row, const char* name) {
        return row.findChild<QLabel*>(QLatin1String(name))->text();
    }
    static QPushButton* button(const Row& row, const char* name) {
        return row.findChild<QPushButton*>(QLatin1String(name));
    }
    static DownloadInfo info(uint64_t id, int status, int itemType = ITEM_GAME, int sourceId = 100) {
        DownloadInfo i;
        i.id = id;
        i.name = i.title = QStringLiteral("Game %1").arg(id);
        i.status = status;
        i.itemType = itemType;
        i.sourceId = sourceId;
        i.totalSize = 1000;
        i.cacheSize = 250;
        return i;
    }
    std::shared_ptr<DownloadTask> listedTask(int64_t id, int status) {
        auto t = task(id, QStringLiteral("Component %1").arg(id),
                      {item(int(10000 + id), ITEM_MODULE, dir, QStringLiteral("setup.exe"))}, status);
        EXPECT_TRUE(mgr->insertTask(t));
        return t;
    }
};

TEST_F(DownloadWidget, TextsAndButtonsFollowTheStatus) {
    struct Case {
        int status;
        int itemType;
        const char* speed;
        const char* pause;  // nullptr: the pause button is hidden
        bool pauseEnabled;
        bool run;  // the run button shows
    };
    const Case cases[] = {
        {IDLE, ITEM_GAME, "就绪", "暂停", true, false},
        {READY, ITEM_GAME, "准备下载", "暂停", true, false},
        {READY_OK, ITEM_GAME, "准备下载", "暂停", true, false},
        {PAUSE, ITEM_GAME, "已暂停", "恢复", true, false},
        {UNZIPING, ITEM_GAME, "解压中", "暂停", false, false},
        {INSTALLING, ITEM_MODULE, "安装中", "暂停", false, false},
        {FAILED, ITEM_GAME, "unpack failed", "重试", true, false},
        {FINISHED, ITEM_GAME, "下载成功", nullptr, false, true},
        // Nothing to pause or run: no greyed button either.
        {FINISHED, ITEM_EMULATOR, "下载成功", nullptr, false, false},
        {FINISHED, ITEM_MODULE, "下载成功", nullptr, false, false},
        // Gone for good: nothing to pause, no greyed "暂停".
        {REMOVED, ITEM_GAME, "已删除", nullptr, false, false},
    };
    // Where each row's bar ends: the same in every row, whatever buttons it shows.
    std::set<int> barEnds;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(taskStatusName(c.status)) + " type " + std::to_string(c.itemType));
        Row row;
        DownloadInfo i = info(1, c.status, c.itemType);
        i.reason = QStringLiteral("unpack failed");
        row.setDownloadInfo(i);
        row.resize(690, 92);
        row.show();
        QApplication::processEvents();
        auto* bar = row.findChild<QProgressBar*>(QStringLiteral("pb"));
        barEnds.insert(bar->mapTo(&row, QPoint(bar->width(), 0)).x());
        EXPECT_EQ(text(row, "lblName"), QStringLiteral("Game 1"));
        EXPECT_EQ(text(row, "lblSize"), QStringLiteral("250.00 B/1000.00 B"));
        EXPECT_EQ(text(row, "lblSpeed"), QString::fromUtf8(c.speed));
        EXPECT_EQ(button(row, "btnRun")->isHidden(), !c.run);
        EXPECT_EQ(button(row, "btnPause")->isHidden(), c.pause == nullptr);
        if (c.pause) {
            EXPECT_EQ(button(row, "btnPause")->text(), QString::fromUtf8(c.pause));
            EXPECT_EQ(button(row, "btnPause")->isEnabled(), c.pauseEnabled);
        }
        EXPECT_EQ(row.findChild<QProgressBar*>(QStringLiteral("pb"))->value(),
                  c.status == FINISHED ? 100 : 25);
        // Only a running download has a time to show; never a "00:00:00".
        EXPECT_TRUE(row.findChild<QLabel*>(QStringLiteral("lblLossTime"))->isHidden());
        EXPECT_TRUE(text(row, "lblLossTime").isEmpty());
    }
    EXPECT_EQ(barEnds.size(), size_t(1));

    // Without a total the sizes and the time are hidden.
    Row row;
    DownloadInfo unknown = info(1, PAUSE);
    unknown.totalSize = 0;
    row.setDownloadInfo(unknown);
    EXPECT_TRUE(row.findChild<QLabel*>(QStringLiteral("lblSize"))->isHidden());
    EXPECT_TRUE(row.findChild<QLabel*>(QStringLiteral("lblLossTime"))->isHidden());
}

// The line under the bar and the button beside it tell one story in every state and language, also
// right after a change of state: a queued task is not "Ready", a resumed one not "Paused", an
// unpacking one offers no "Resume".
TEST_F(DownloadWidget, TheStatusLineAndTheButtonAgree) {
    testenv::ScopedLanguage english(2);
    ASSERT_TRUE(english.loaded());
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        int before;  // -1: the row's first state
        int status;
        const char* line;
        const char* button;
        bool enabled;
    };
    const Case cases[] = {
        {-1, IDLE, "Queued", "Pause", true},
        {PAUSE, IDLE, "Queued", "Pause", true},
        {-1, READY, "Preparing", "Pause", true},
        {PAUSE, DOWNLOADING, "", "Pause", true},
        {-1, PAUSE, "Paused", "Resume", true},
        {PAUSE, UNZIPING, "Unpacking", "Pause", false},
        {DOWNLOADING, INSTALLING, "Installing", "Pause", false},
        {PAUSE, INSTALLING, "Installing", "Pause", false},
        {-1, FAILED, "unpack failed", "Retry", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before < 0 ? "new" : taskStatusName(c.before)) + " -> " +
                     taskStatusName(c.status));
        Row row;
        if (c.before >= 0) row.setDownloadInfo(info(1, c.before));
        DownloadInfo i = info(1, c.status);
        i.reason = QStringLiteral("unpack failed");
        // A run that has not lasted its first second: no speed to tell yet.
        i.startTime = now + 5;
        row.setDownloadInfo(i);
        EXPECT_EQ(text(row, "lblSpeed"), QString::fromUtf8(c.line));
        EXPECT_FALSE(button(row, "btnPause")->isHidden());
        EXPECT_EQ(button(row, "btnPause")->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(button(row, "btnPause")->isEnabled(), c.enabled);
    }
}

// Two rows of one name tell their platform apart: a game's or an emulator's platform shows beside
// the name, read from the library; a component, a game the library no longer holds, or a record
// carrying the filters' "all platforms" code (no platform of its own) shows none.
TEST_F(DownloadWidget, TheNameCarriesThePlatformOfItsGameOrEmulator) {
    const std::pair<int64_t, int> games[] = {{100, 120}, {101, 121}, {102, EmuType::ALLEMULATOR}};
    for (const auto& [id, platform] : games) {
        db::Game game;
        game.id = id;
        game.name = "Same";
        game.emu_type = platform;
        game.type = 1;
        ASSERT_TRUE(DbUtil::replace(game));
    }
    db::Emulator emulator;
    emulator.id = 7;
    emulator.name = "Same";
    emulator.emu_type = 119;
    ASSERT_TRUE(DbUtil::replace(emulator));
    // An emulator row of the "all platforms" code, not installed: a game of that code carries none.
    emulator.id = 8;
    emulator.emu_type = EmuType::ALLEMULATOR;
    ASSERT_TRUE(DbUtil::replace(emulator));
    const struct {
        int itemType;
        int sourceId;
        const char* platform;
    } cases[] = {
        {ITEM_GAME, 100, "GBA"}, {ITEM_GAME, 101, "SFC"}, {ITEM_EMULATOR, 7, "PS"}, {ITEM_MODULE, 7, ""},
        {ITEM_GAME, 555, ""},    {ITEM_GAME, 102, ""},    {ITEM_EMULATOR, 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.itemType) + ":" + std::to_string(c.sourceId));
        Row row;
        row.setDownloadInfo(info(1, PAUSE, c.itemType, c.sourceId));
        auto* label = row.findChild<QLabel*>(QStringLiteral("lblPlatform"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isHidden() ? QString() : label->text(), QString::fromUtf8(c.platform));
        EXPECT_EQ(text(row, "lblName"), QStringLiteral("Game 1"));
    }
}

// A game's task fetches the game's emulator too when it is not installed: the row keeps the game's
// name while the emulator's file comes, says that its total holds the emulator, and shows the
// platform as a word of its own beside the name.
TEST_F(DownloadWidget, TheRowNamesItsTaskAndWhatItsTotalHolds) {
    db::Game game;
    game.id = 100;
    game.name = "Paper Rally";
    game.emu_type = 120;
    game.type = 1;
    ASSERT_TRUE(DbUtil::replace(game));
    db::Emulator emulator;
    emulator.id = 7;
    emulator.name = "ZqDemo";
    emulator.emu_type = 120;
    emulator.installed = false;
    ASSERT_TRUE(DbUtil::replace(emulator));

    Row row;
    row.resize(690, 92);
    row.show();
    DownloadInfo i = info(1, DOWNLOADING, ITEM_GAME, 100);
    i.name = QStringLiteral("Paper Rally");
    i.title = QStringLiteral("Paper Rally - ZqDemo.zip");  // the worker's title while the emulator comes
    row.setDownloadInfo(i);
    EXPECT_EQ(text(row, "lblName"), QStringLiteral("Paper Rally"));
    EXPECT_EQ(text(row, "lblPlatform"), QStringLiteral("GBA · 含模拟器 ZqDemo"));

    QCoreApplication::processEvents();
    auto* name = row.findChild<QLabel*>(QStringLiteral("lblName"));
    auto* platform = row.findChild<QLabel*>(QStringLiteral("lblPlatform"));
    const int nameEnd = name->mapTo(&row, QPoint(name->fontMetrics().horizontalAdvance(name->text()), 0)).x();
    EXPECT_GE(platform->mapTo(&row, QPoint(0, 0)).x() - nameEnd, 10) << "the platform runs into the name";

    // Done: the emulator came with it, the platform alone remains.
    i.status = FINISHED;
    row.setDownloadInfo(i);
    EXPECT_EQ(text(row, "lblPlatform"), QStringLiteral("GBA"));

    // With the emulator installed the total is the game's own.
    emulator.installed = true;
    ASSERT_TRUE(DbUtil::replace(emulator));
    Row plain;
    plain.setDownloadInfo(info(2, PAUSE, ITEM_GAME, 100));
    EXPECT_EQ(text(plain, "lblPlatform"), QStringLiteral("GBA"));
}

TEST_F(DownloadWidget, NameAndReasonAreShownAsPlainText) {
    Row row;
    DownloadInfo i = info(1, FAILED);
    i.name = i.title = plaintext::hostileText();
    i.reason = plaintext::hostileText();
    row.setDownloadInfo(i);
    int seen = 0;
    EXPECT_EQ(plaintext::richLabels(row, QStringLiteral("<img"), &seen), QStringList());
    EXPECT_EQ(seen, 2);
}

TEST_F(DownloadWidget, ProgressShowsSpeedAndTimeOnceTheRunHasLasted) {
    Row row;
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    DownloadInfo i = info(1, DOWNLOADING);
    i.totalSize = 409600;
    i.cacheSize = 102400;
    i.downloadedSize = 102400;
    // 90 s in: 1.11 KB/S, and still over 1 KB/S when the clock has moved on by up to 9 s meanwhile.
    i.startTime = now - 90;
    row.setDownloadInfo(i);
    EXPECT_EQ(row.findChild<QProgressBar*>(QStringLiteral("pb"))->value(), 50);
    EXPECT_TRUE(text(row, "lblLossTime").startsWith(QStringLiteral("00:01:3")))
        << text(row, "lblLossTime").toStdString();
    EXPECT_TRUE(text(row, "lblSpeed").endsWith(QStringLiteral(" KB/S")))
        << text(row, "lblSpeed").toStdString();
    EXPECT_EQ(button(row, "btnPause")->text(), QStringLiteral("暂停"));
    const QString speed = text(row, "lblSpeed");

    // A report from a run that has not lasted a second yet leaves speed, time and progress.
    DownloadInfo early = i;
    early.downloadedSize = 307200;
    early.startTime = now + 5;
    row.setDownloadInfo(early);
    EXPECT_EQ(row.findChild<QProgressBar*>(QStringLiteral("pb"))->value(), 50);
    EXPECT_EQ(text(row, "lblSpeed"), speed);
    EXPECT_EQ(text(row, "lblSize"), QStringLiteral("400.00 KB/400.00 KB"));

    DownloadInfo done = i;
    done.status = FINISHED;
    row.setDownloadInfo(done);
    EXPECT_EQ(row.findChild<QProgressBar*>(QStringLiteral("pb"))->value(), 100);
    EXPECT_TRUE(text(row, "lblLossTime").isEmpty());
}

// The manager reports only when bytes arrive. A row whose reports stop does not keep its last time
// and speed: its time moves each second, and within two seconds of the last bytes it reads as
// waiting for the server, in either language, until bytes come again.
TEST_F(DownloadWidget, ARunWhoseBytesStopReadsAsWaitingAndItsTimeMoves) {
    for (const int language : {1, 2}) {
        testenv::ScopedLanguage shown(language);
        ASSERT_TRUE(shown.loaded());
        SCOPED_TRACE(language);
        const QString waiting =
            language == 1 ? QStringLiteral("等待服务器响应") : QStringLiteral("Waiting for server");
        Row row;
        row.resize(690, 92);
        row.show();
        DownloadInfo i = info(1, DOWNLOADING);
        i.totalSize = 10 * 1024 * 1024;
        i.cacheSize = 0;
        i.downloadedSize = 1024 * 1024;
        i.startTime = QDateTime::currentSecsSinceEpoch() - 30;
        row.setDownloadInfo(i);
        QElapsedTimer sinceBytes;
        sinceBytes.start();
        const QString time = text(row, "lblLossTime");
        ASSERT_FALSE(time.isEmpty());
        EXPECT_NE(text(row, "lblSpeed").toStdString(), waiting.toStdString());

        // Two seconds after the last report: a row that was held up meanwhile has its overdue
        // timers delivered first.
        testenv::pumpFor(int(std::max<qint64>(0, 2000 - sinceBytes.elapsed())));
        QCoreApplication::processEvents();
        EXPECT_EQ(text(row, "lblSpeed").toStdString(), waiting.toStdString());
        const QString stalledAt = text(row, "lblLossTime");
        testenv::pumpFor(2200);
        QCoreApplication::processEvents();
        EXPECT_NE(text(row, "lblLossTime").toStdString(), stalledAt.toStdString()) << "the time stood still";
        EXPECT_NE(text(row, "lblLossTime").toStdString(), time.toStdString());
        EXPECT_EQ(text(row, "lblSpeed").toStdString(), waiting.toStdString());

        // Bytes again: a speed, no longer waiting.
        i.downloadedSize += 256 * 1024;
        row.setDownloadInfo(i);
        EXPECT_TRUE(text(row, "lblSpeed").endsWith(QStringLiteral("/S")))
            << text(row, "lblSpeed").toStdString();

        // Every byte in (the worker checks the file): nothing is waited for from the server.
        i.downloadedSize = i.totalSize;
        row.setDownloadInfo(i);
        testenv::pumpFor(2000);
        QCoreApplication::processEvents();
        EXPECT_NE(text(row, "lblSpeed").toStdString(), waiting.toStdString());

        // A row that no longer downloads waits for nothing.
        i.status = PAUSE;
        row.setDownloadInfo(i);
        EXPECT_NE(text(row, "lblSpeed").toStdString(), waiting.toStdString());
    }
}

// The speed is that of the last seconds, not the run's average: after 100 s at 1 KB/S, half a
// megabyte in about a second reads as hundreds of KB/S.
TEST_F(DownloadWidget, TheSpeedIsThatOfTheLastSeconds) {
    Row row;
    DownloadInfo i = info(1, DOWNLOADING);
    i.totalSize = 10 * 1024 * 1024;
    i.cacheSize = 0;
    i.downloadedSize = 100 * 1024;
    i.startTime = QDateTime::currentSecsSinceEpoch() - 100;
    row.setDownloadInfo(i);
    testenv::pumpFor(1100);
    i.downloadedSize += 512 * 1024;
    row.setDownloadInfo(i);
    const QString speed = text(row, "lblSpeed");
    // 512 KB over 1.1 s to 5 s (a loaded machine): 100-465 KB/S; the run's average would be 6 KB/S.
    const QRegularExpression kbs(QStringLiteral("^([0-9.]+) KB/S$"));
    const QRegularExpressionMatch m = kbs.match(speed);
    ASSERT_TRUE(m.hasMatch()) << speed.toStdString();
    EXPECT_GE(m.captured(1).toDouble(), 100.0) << speed.toStdString();
    EXPECT_LE(m.captured(1).toDouble(), 470.0) << speed.toStdString();
}

TEST_F(DownloadWidget, ButtonsPauseResumeRetryRemoveAndRun) {
    noWorker();
    listedTask(1, PAUSE);
    listedTask(2, IDLE);
    listedTask(3, FAILED);
    struct Click {
        int64_t id;
        int before;
        int after;
    };
    for (const Click& c : {Click{1, PAUSE, IDLE}, Click{2, IDLE, PAUSE}, Click{3, FAILED, IDLE}}) {
        Row row;
        row.setDownloadInfo(mgr->snapshots()[size_t(c.id - 1)]);
        ASSERT_EQ(row.downloadInfo().status, c.before);
        button(row, "btnPause")->click();
        EXPECT_EQ(statusOf(c.id), c.after) << c.id;
    }

    Row removed;
    removed.setDownloadInfo(mgr->snapshots()[1]);
    button(removed, "btnRemove")->click();
    settle();
    EXPECT_EQ(listedCount(2), 0);
    EXPECT_TRUE(toasted(AppUtil2::Kind::Success, QStringLiteral("删除成功")));

    // A game row whose task holds no item of the game: nothing to fetch addresses for, nothing starts.
    ASSERT_TRUE(mgr->insertTask(task(9, QStringLiteral("Bare"), {}, PAUSE)));
    Row bare;
    bare.setDownloadInfo(info(9, PAUSE, ITEM_GAME, 555));
    button(bare, "btnPause")->click();
    settle();
    EXPECT_EQ(statusOf(9), PAUSE);
    EXPECT_TRUE(toasted(AppUtil2::Kind::Error, QStringLiteral("获取下载地址失败")));

    // Running a finished game that left the library.
    Row finished;
    finished.setDownloadInfo(info(10, FINISHED, ITEM_GAME, 556));
    ASSERT_FALSE(button(finished, "btnRun")->isHidden());
    button(finished, "btnRun")->click();
    settle();
    EXPECT_TRUE(toasted(AppUtil2::Kind::Error, QStringLiteral("不存在该游戏")));
}

TEST_F(DownloadWidget, ALibraryRemovalMarksTheMatchingRowAndItsHistory) {
    noWorker();
    listedTask(1, PAUSE);
    Row game, emulator;
    game.setDownloadInfo(info(1, PAUSE, ITEM_GAME, 100));
    emulator.setDownloadInfo(info(2, PAUSE, ITEM_EMULATOR, 100));
    for (const Row* row : {&game, &emulator}) {
        db::DownloadTask stored;
        stored.id = int64_t(row->downloadInfo().id);
        stored.status = PAUSE;
        stored.item_type = row->downloadInfo().itemType;
        stored.tid = 100;
        ASSERT_TRUE(DbUtil::replace(stored));
    }
    // As my games and the settings remove them: the download layer keeps the history, then the
    // pages are told.
    const auto removed = [this](int itemType, int32_t id) {
        mgr->sourceRemoved(itemType, id);
        if (itemType == ITEM_GAME)
            emit hub.gameRemoved(uint64_t(id));
        else
            emit hub.emulatorRemoved(uint64_t(id));
    };

    removed(ITEM_GAME, 101);
    EXPECT_EQ(storedStatus(1), PAUSE);
    removed(ITEM_GAME, 100);
    EXPECT_EQ(text(game, "lblSpeed"), QStringLiteral("已删除"));
    EXPECT_TRUE(button(game, "btnPause")->isHidden());
    EXPECT_EQ(storedStatus(1), REMOVED);
    // The listed task 1 is a component's: not the game's, it is left as it is.
    EXPECT_EQ(statusOf(1), PAUSE);
    EXPECT_EQ(storedStatus(2), PAUSE);
    EXPECT_EQ(text(emulator, "lblSpeed"), QStringLiteral("已暂停"));

    removed(ITEM_EMULATOR, 100);
    EXPECT_EQ(storedStatus(2), REMOVED);
    EXPECT_EQ(text(emulator, "lblSpeed"), QStringLiteral("已删除"));

    // A row writes nothing itself: the hub's word alone leaves the history as it is.
    db::DownloadTask other;
    other.id = 3;
    other.status = FINISHED;
    other.item_type = ITEM_GAME;
    other.tid = 102;
    ASSERT_TRUE(DbUtil::replace(other));
    Row third;
    third.setDownloadInfo(info(3, FINISHED, ITEM_GAME, 102));
    emit hub.gameRemoved(102);
    EXPECT_EQ(text(third, "lblSpeed"), QStringLiteral("已删除"));
    EXPECT_EQ(storedStatus(3), FINISHED);
}

}  // namespace dlpage_row
