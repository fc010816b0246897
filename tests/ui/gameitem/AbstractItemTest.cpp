// The game tiles: what the button reads from the library, the re-evaluation when a game leaves the
// library, adopting a running download, the name shortened to its label's width, and what a click on
// the tile opens.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "db/DbUtil.h"
#include "support/GameItemScope.h"
#include "support/PlainTextLabels.h"
#include "support/Wait.h"
#include "dialogs/ModalRunner.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/NewItem.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/gameitem/WeekItem.h"
#include "ui/mygame/MyGameItem.h"

using gameitemtest::Scope;

namespace {

db::Game gameRow(int64_t id, int type, bool installed, const std::string& name = "Game") {
    db::Game g;
    g.id = id;
    g.type = type;
    g.installed = installed;
    g.name = name;
    g.icon = "/pic/cover/" + std::to_string(id) + ".png";
    return g;
}

}  // namespace

TEST(AbstractItem, GameButtonTextFollowsTheLibrary) {
    Scope scope;
    ASSERT_TRUE(DbUtil::replace(gameRow(1000001, 1, true)));
    ASSERT_TRUE(DbUtil::replace(gameRow(1000002, 1, false)));
    ASSERT_TRUE(DbUtil::replace(gameRow(42, 2, false)));
    const struct {
        uint64_t id;
        const char* text;
    } rows[] = {
        {0, "启动"}, {1000001, "启动"}, {1000002, "获取"}, {42, "启动"}, {1000099, "获取"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AbstractItem::gameButtonText(row.id), QString::fromUtf8(row.text)) << row.id;
}

TEST(AbstractItem, TilesBindTheirButtonToTheGame) {
    Scope scope;
    ASSERT_TRUE(DbUtil::replace(gameRow(1000001, 1, true)));
    GameItem tile;
    tile.setDbGame(gameRow(1000001, 1, false));
    EXPECT_EQ(tile.button()->text(), QStringLiteral("启动"));
    EXPECT_EQ(tile.button()->sourceId(), 1000001);
    EXPECT_EQ(tile.button()->itemType(), ITEM_GAME);
    EXPECT_EQ(tile.button()->objectName(), QStringLiteral("btnDownload"));
    EXPECT_EQ(tile.size(), QSize(272, 216));

    NewItem fresh;
    fresh.setDbGame(gameRow(1000002, 1, false));
    EXPECT_EQ(fresh.button()->text(), QStringLiteral("获取"));
    EXPECT_EQ(fresh.size(), QSize(272, 68));

    WeekItem week;
    week.setDbGame(gameRow(1000003, 1, false));
    EXPECT_EQ(week.progressButton(), nullptr);
    EXPECT_EQ(week.size(), QSize(156, 208));
}

TEST(AbstractItem, TileMadeDuringADownloadShowsIt) {
    Scope scope;
    auto task = scope.gameTask(12, 1000005, PAUSE);
    scope.listTask(task);
    GameItem tile;
    tile.setDbGame(gameRow(1000005, 1, false));
    EXPECT_EQ(tile.button()->taskId(), 12);
    EXPECT_EQ(tile.button()->text(), QStringLiteral("恢复"));
}

TEST(AbstractItem, RemovalOfAnyGameReevaluatesEveryIdleButton) {
    Scope scope;
    ASSERT_TRUE(DbUtil::replace(gameRow(1000001, 1, true)));
    GameItem removedOne, other;
    removedOne.setDbGame(gameRow(1000001, 1, true));
    other.setDbGame(gameRow(1000002, 1, false));
    ASSERT_EQ(removedOne.button()->text(), QStringLiteral("启动"));

    // A download in progress keeps its state: its text is its state.
    scope.listTask(scope.gameTask(8, 1000002, DOWNLOADING));
    other.button()->adoptLiveTask();
    ASSERT_EQ(other.button()->text(), QStringLiteral("暂停"));

    ASSERT_TRUE(DbUtil::remove<db::Game>(1000001));
    emit scope.hub().gameRemoved(999);  // the id carried is not compared
    EXPECT_EQ(removedOne.button()->text(), QStringLiteral("获取"));
    EXPECT_EQ(other.button()->text(), QStringLiteral("暂停"));
}

TEST(AbstractItem, NameIsShortenedToTheRoomItHas) {
    Scope scope;
    const std::string longName(80, 'W');
    GameItem tile;
    tile.setDbGame(gameRow(1000001, 1, false, longName));
    tile.show();
    QLabel* name = tile.nameLabel();
    EXPECT_EQ(name->toolTip(), QString::fromStdString(longName));
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    const QString shortened = name->text();
    tile.hide();
    tile.show();
    EXPECT_EQ(name->text(), shortened);

    // A my-games tile drawn first in a narrow cell and then given its row's width: a name that
    // fits the wider label is shown whole, and cut again when the cell narrows.
    MyGameItem mine;
    mine.resize(180, mine.height());
    mine.show();
    const QFontMetrics metrics(mine.nameLabel()->font());
    const int narrow = mine.nameLabel()->width();
    QString fitting = QStringLiteral("Harbor");
    while (metrics.horizontalAdvance(fitting + QStringLiteral(" Lights")) < narrow + 40)
        fitting += QStringLiteral(" Lights");
    ASSERT_GT(metrics.horizontalAdvance(fitting), narrow);
    mine.setGameName(fitting);
    EXPECT_TRUE(mine.nameLabel()->text().endsWith(QChar(0x2026))) << mine.nameLabel()->text().toStdString();
    mine.resize(300, mine.height());
    ASSERT_GE(mine.nameLabel()->width(), metrics.horizontalAdvance(fitting));
    EXPECT_EQ(mine.nameLabel()->text(), fitting);
    mine.resize(180, mine.height());
    EXPECT_TRUE(mine.nameLabel()->text().endsWith(QChar(0x2026))) << mine.nameLabel()->text().toStdString();
    EXPECT_EQ(mine.nameLabel()->toolTip(), fitting);

    // Wherever the cut falls, the ellipsis follows a letter, never the space between two words.
    const QString words = QStringLiteral("Harbor Lights Adventure Deluxe Edition");
    mine.setGameName(words);
    int cutsAfterAWord = 0;
    for (int width = 120; width <= 300; width += 2) {
        mine.resize(width, mine.height());
        const QString shown = mine.nameLabel()->text();
        if (shown == words) continue;
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_FALSE(shown.at(shown.size() - 2).isSpace()) << width << " " << shown.toStdString();
        const QString kept = shown.chopped(1);
        if (words.size() > kept.size() && words.at(kept.size()).isSpace()) ++cutsAfterAWord;
        EXPECT_LE(metrics.horizontalAdvance(shown), mine.nameLabel()->width()) << width;
    }
    EXPECT_GT(cutsAfterAWord, 0) << "no width put the cut right after a word";
}

TEST(AbstractItem, LeftClickOnAStoreTileOpensItsDetails) {
    Scope scope;
    const auto& game = gameitemtest::service().catalogue().games().front();
    std::vector<std::string> shown;
    ScopedSeam runner(ModalRunner::seam(), ModalRunner::Runner([&shown, &game](QDialog& dialog) {
                          if (auto* info = qobject_cast<GameInfoDialog*>(&dialog)) {
                              shown.push_back(info->game().gameid);
                              // Its pictures arrive before the test ends: no fetch outlives it.
                              EXPECT_TRUE(testenv::waitFor(
                                  [&] { return info->pictures().size() == game.screenshots; }));
                          }
                          return int(QDialog::Rejected);
                      }));
    db::Game store = gameRow(game.id, 1, false, game.name);
    db::Game imported = gameRow(7, 2, true);
    GameItem storeTile, importedTile;
    storeTile.setDbGame(store);
    importedTile.setDbGame(imported);
    storeTile.show();
    importedTile.show();

    QTest::mouseClick(&storeTile, Qt::RightButton);
    QTest::mouseClick(&importedTile, Qt::LeftButton);
    testenv::pumpFor(50);
    EXPECT_TRUE(shown.empty());
    // The details open once the click's own handling has returned.
    QTest::mouseClick(&storeTile, Qt::LeftButton);
    EXPECT_TRUE(shown.empty());
    ASSERT_TRUE(testenv::waitFor([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{std::to_string(game.id)});
}

TEST(AbstractItem, NamesAreShownAsPlainText) {
    Scope scope;
    const QString hostile = plaintext::hostileText();
    GameItem game;
    NewItem fresh;
    WeekItem week;
    MyGameItem mine;
    for (AbstractItem* tile : std::initializer_list<AbstractItem*>{&game, &fresh, &week, &mine}) {
        tile->setDbGame(gameRow(1000001, 1, false, hostile.toStdString()));
        tile->show();
        int seen = 0;
        EXPECT_EQ(plaintext::richLabels(*tile, QStringLiteral("<img"), &seen), QStringList())
            << tile->metaObject()->className();
        EXPECT_GE(seen, 1) << tile->metaObject()->className();
        // The full name in the tooltip is shown as it is too.
        const QString tip = tile->nameLabel()->toolTip();
        QTextDocument shown;
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), hostile) << tile->metaObject()->className();
    }
}
