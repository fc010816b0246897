// The my-games page and its tiles: order and filters, remove, rename and open, the reload after a
// finished download, the import and the scan, offscreen against a private library, a scratch
// download folder and the stand-in service.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "picturecache/DownloadItemMgr.h"
#include "records/EmuType.h"
#include "standin/Catalogue.h"
#include "support/GameItemScope.h"
#include "support/ModalDriver.h"
#include "support/RecordingOpener.h"
#include "support/ScopedLanguage.h"
#include "support/ScopedSeam.h"
#include "support/TileRows.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/mygame/MyGameItem.h"
#include "ui/mygame/MyGameWidget.h"
#include "widgets/LoadingWidget2.h"
#include "widgets/QtFcLabel.h"

using testenv::waitFor;
using Page = ::MyGameWidget;
using Tile = ::MyGameItem;

// The suites bear the classes' names; inside them the classes are Page and Tile.
namespace mygame_test {

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testenv::freshDir(QStringLiteral("mygames"));
        root = dir + QStringLiteral("/Games");
        AppConfig::instance->update([this](AppConfig::Values& v) {
            v.RomPath = root;
            v.Lang = 1;
        });
        page = std::make_unique<Page>();
        page->resize(900, 700);
    }
    void TearDown() override {
        waitFor([this] { return !page->busy(); });
        page.reset();
    }

    static db::Game row(int64_t id, int type, int emuType, const std::string& name, int64_t time = 0,
                        const QString& folder = QString(), std::vector<std::string> files = {}) {
        db::Game g;
        g.id = id;
        g.type = type;
        g.emu_type = emuType;
        g.name = name;
        g.update_time = time;
        g.installed = true;
        g.lang = 1;
        g.save_menu = folder.toStdString();
        g.filenames = std::move(files);
        return g;
    }
    void load() {
        page->loadGames();
        ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    }
    template <typename T>
    T* child(const char* name) {
        T* found = page->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool toasted(AppUtil2::Kind kind, const QString& part) const {
        for (const auto& t : scope.toasts())
            if (t.kind == kind && t.text.contains(part)) return true;
        return false;
    }
    Tile* tileOf(int64_t id) {
        const auto ids = page->shownGameIds();
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) return page->tile(int(i));
        return nullptr;
    }

    gameitemtest::Scope scope;
    QString dir, root;
    std::unique_ptr<Page> page;
};

class MyGameWidget : public Fixture {};
class MyGameItem : public Fixture {};

TEST_F(MyGameWidget, OrdersByTimeAndByNameEachWay) {
    ASSERT_TRUE(DbUtil::replace(row(11, 2, EmuType::GBA, "Zelda-Quest", 100)));
    ASSERT_TRUE(DbUtil::replace(row(12, 2, EmuType::GBA, "Game 10", 300)));
    ASSERT_TRUE(DbUtil::replace(row(13, 2, EmuType::GBA, "Game 9", 200)));
    ASSERT_TRUE(DbUtil::replace(row(14, 2, EmuType::GBA, "ZeldaQuest", 50)));
    load();
    using Ids = std::vector<int64_t>;
    // At start: by time, newest first.
    EXPECT_EQ(page->shownGameIds(), (Ids{12, 13, 11, 14}));
    auto* byName = child<QPushButton>("btnOrderByName");
    auto* byTime = child<QPushButton>("btnOrderByTime");
    // Digits by value, punctuation ignored (the two Zelda names tie and keep their id order).
    const struct {
        QPushButton* click;
        Ids want;
    } steps[] = {
        {byName, {14, 11, 12, 13}}, {byName, {13, 12, 11, 14}}, {byTime, {12, 13, 11, 14}},
        {byTime, {14, 11, 13, 12}}, {byName, {13, 12, 11, 14}},
    };
    for (const auto& step : steps) {
        step.click->click();
        EXPECT_EQ(page->shownGameIds(), step.want) << step.click->objectName().toStdString();
    }
}

// At any size whole tiles fill the list's rows: no strip wider than the gap between two tiles is
// left empty at a row's end (the scroll bar's room aside), the tiles stay near their own width, and
// no row is cut off at the list's bottom, at the top or scrolled to the end.
TEST_F(MyGameWidget, TilesFillTheRowsAtEveryWidth) {
    // Store games with the stand-in's covers: their tiles' picture requests all end.
    const auto& games = gameitemtest::service().catalogue().games();
    for (std::size_t i = 0; i < 9; ++i) {
        db::Game g = row(games.at(i).id, 1, games.at(i).platform->code, games.at(i).name, int64_t(i));
        g.icon = standin::Catalogue::coverPath(games.at(i));
        ASSERT_TRUE(DbUtil::replace(g));
    }
    page->show();
    load();
    auto* list = child<QListView>("lstMyGame");
    const QSize sizes[] = {{700, 620}, {880, 700}, {1080, 560}, {1240, 812}, {1500, 700}, {1900, 660}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        page->resize(size);
        QCoreApplication::processEvents();
        list->doItemsLayout();
        ASSERT_TRUE(waitFor([this] { return page->tile(0) && page->tile(0)->isVisible(); }));
        QCoreApplication::processEvents();
        std::vector<QRect> tiles;
        for (int i = 0; i < int(page->shownGameIds().size()); ++i) tiles.push_back(page->tile(i)->geometry());
        testenv::expectTilesFillRows(list, tiles);
        testenv::expectNoRowCut(list);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        testenv::expectNoRowCut(list);
        list->verticalScrollBar()->setValue(0);
    }
    // The tiles' cover requests end here, not in the next test.
    EXPECT_TRUE(waitFor([] { return DownloadItemMgr::itemCount() == 0; }));
}

TEST_F(MyGameWidget, FiltersByKindPlatformAndCaseSensitiveKeyword) {
    ASSERT_TRUE(DbUtil::replace(row(1000001, 1, EmuType::PS, "Alpha", 3)));
    ASSERT_TRUE(DbUtil::replace(row(1000002, 1, EmuType::GBA, "Beta", 2)));
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, "alpha local", 1)));
    db::Game notInstalled = row(1000003, 1, EmuType::GBA, "Gamma", 4);
    notInstalled.installed = false;
    ASSERT_TRUE(DbUtil::replace(notInstalled));
    load();
    page->show();
    using Ids = std::vector<int64_t>;
    EXPECT_EQ(page->shownGameIds(), (Ids{1000001, 1000002, 7}));
    EXPECT_FALSE(page->importButton()->isVisible());

    child<QToolButton>("btnInet")->click();
    EXPECT_EQ(page->shownGameIds(), (Ids{1000001, 1000002}));
    child<QToolButton>("btnLocal")->click();
    EXPECT_EQ(page->shownGameIds(), (Ids{7}));
    EXPECT_TRUE(page->importButton()->isVisible());
    child<QToolButton>("btnAll")->click();
    EXPECT_FALSE(page->importButton()->isVisible());

    auto* platforms = child<QComboBox>("cbEmulator");
    ASSERT_EQ(platforms->count(), EmuType::kCount);
    platforms->setCurrentIndex(platforms->findData(int(EmuType::GBA)));
    EXPECT_EQ(page->shownGameIds(), (Ids{1000002, 7}));
    platforms->setCurrentIndex(0);
    child<QLineEdit>("edtSearch")->setText(QStringLiteral("alpha"));
    EXPECT_EQ(page->shownGameIds(), (Ids{7}));
}

TEST_F(MyGameWidget, FinishedDownloadWhileLocalIsShownMarksTheListForReload) {
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, "Local", 1)));
    load();
    child<QToolButton>("btnLocal")->click();
    ASSERT_TRUE(DbUtil::replace(row(1000005, 1, EmuType::PS, "Fresh", 9)));
    emit scope.manager().dbGameFinished(1000005);
    EXPECT_TRUE(page->reloadPending());
    EXPECT_FALSE(page->busy());
    child<QToolButton>("btnAll")->click();
    ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    EXPECT_FALSE(page->reloadPending());
    EXPECT_EQ(page->shownGameIds(), (std::vector<int64_t>{1000005, 7}));

    // With every kind shown it reloads at once.
    ASSERT_TRUE(DbUtil::replace(row(1000006, 1, EmuType::PS, "Fresher", 10)));
    emit scope.manager().dbGameFinished(1000006);
    ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    EXPECT_EQ(page->shownGameIds().front(), 1000006);
}

TEST_F(MyGameWidget, ImportsSingleAndMultiFileGames) {
    const QString picked = dir + QStringLiteral("/picked");
    testenv::writeFile(picked + QStringLiteral("/disc.bin"));
    testenv::writeFile(picked + QStringLiteral("/disc.cue"));
    testenv::writeFile(picked + QStringLiteral("/pocket.gba"));
    struct Case {
        const char* platform;
        QStringList files;
        bool many;
        QString folder;
    };
    const Case cases[] = {
        {"PS",
         {picked + QStringLiteral("/disc.bin"), picked + QStringLiteral("/disc.cue")},
         true,
         root + QStringLiteral("/LocalGame/PS/0000001")},
        {"GBA",
         {picked + QStringLiteral("/pocket.gba")},
         false,
         root + QStringLiteral("/LocalGame/GBA/0000002")},
    };
    for (const Case& c : cases) {
        std::vector<QStringList> offered;
        bool askedMany = !c.many;
        ScopedSeam runner(
            ModalRunner::seam(), ModalRunner::Runner([&](QDialog& dialog) {
                auto* input = qobject_cast<InputDialog*>(&dialog);
                if (!input || !input->listWidget()) return int(QDialog::Rejected);
                QStringList names;
                for (int i = 0; i < input->listWidget()->count(); ++i)
                    names.append(input->listWidget()->item(i)->text());
                offered.push_back(names);
                input->listWidget()->setCurrentRow(int(names.indexOf(QLatin1String(c.platform))));
                return int(QDialog::Accepted);
            }));
        ScopedSeam chooser(Page::fileChooserSeam(),
                           Page::FileChooser([&](QWidget*, const QString&, bool many) {
                               askedMany = many;
                               return c.files;
                           }));
        page->onBtnImportClicked();
        ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].size(), 17);
        EXPECT_FALSE(offered[0].contains(QStringLiteral("PC")));
        EXPECT_EQ(askedMany, c.many) << c.platform;
        for (const QString& f : c.files)
            EXPECT_TRUE(QFile::exists(c.folder + QLatin1Char('/') + QFileInfo(f).fileName())) << c.platform;
    }
    EXPECT_EQ(page->shownGameIds().size(), 2u);
    EXPECT_TRUE(toasted(AppUtil2::Kind::Success, QStringLiteral("导入成功")));
}

// Offline: the store games' covers the picture cache holds from an earlier fetch are shown, though
// every request to the service fails now (the first show's refresh of the names among them).
TEST_F(MyGameWidget, OfflineStoreGamesShowTheirCachedCovers) {
    const auto& games = gameitemtest::service().catalogue().games();
    std::vector<int64_t> ids;
    for (std::size_t i = 3; i < 6; ++i) {
        db::Game g = row(games.at(i).id, 1, games.at(i).platform->code, games.at(i).name, int64_t(i));
        g.icon = standin::Catalogue::coverPath(games.at(i));
        g.lang = 2;  // in another language than the page's: the first show asks the service again
        ASSERT_TRUE(DbUtil::replace(g));
        ids.push_back(g.id);
        int fetched = 0;
        DownloadItemMgr::get(ZqUtil::imageUrl(g.icon))->into([&fetched](const QString&) { ++fetched; });
        ASSERT_TRUE(waitFor([&fetched] { return fetched == 1; }));
    }
    ASSERT_TRUE(waitFor([] { return DownloadItemMgr::itemCount() == 0; }));

    standin::Fault down;
    down.dropConnection = true;
    for (auto e : {standin::Endpoint::Picture, standin::Endpoint::GameInfo, standin::Endpoint::ClientApi})
        gameitemtest::service().setFault(e, down);
    page->show();
    page->initIfNeed();
    ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    ASSERT_EQ(page->shownGameIds().size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        Tile* tile = page->tile(int(i));
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(waitFor([tile] { return tile->coverLabel()->hasPicture(); })) << "a blank cover";
    }
    for (auto e : {standin::Endpoint::Picture, standin::Endpoint::GameInfo, standin::Endpoint::ClientApi})
        gameitemtest::service().setFault(e, standin::Fault());
}

// The tool row lines up with the tiles under it, at the page's width in a window 1080 and 1440 px
// wide, in either language: the kinds' text (and the filters' label on a second row) starts where
// the tiles do and the row's last tools end where the row of tiles ends. On each tile the badges and
// the corner buttons keep the name row's margins.
TEST_F(MyGameWidget, TheToolRowAndTheTilesLineUp) {
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            DbUtil::replace(row(21 + i, i % 2 ? 2 : 1, EmuType::GBA, "Game " + std::to_string(i), i)));
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        AppConfig::instance->update([](AppConfig::Values& v) { v.Theme = 1; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        Page games;
        games.show();
        games.loadGames();
        ASSERT_TRUE(waitFor([&games] { return !games.busy(); }));
        auto* list = games.findChild<QListView*>(QStringLiteral("lstMyGame"));
        for (const int width : {880, 1240}) {
            SCOPED_TRACE(width);
            games.resize(width, 700);
            QCoreApplication::processEvents();
            list->doItemsLayout();
            ASSERT_TRUE(waitFor([&games] { return games.tile(0) && games.tile(0)->isVisible(); }));
            QCoreApplication::processEvents();
            const auto at = [&games](const QWidget* w) {
                return QRect(w->mapTo(&games, QPoint(0, 0)), w->size());
            };
            const QRect first = at(games.tile(0));
            int rowRight = first.right();
            for (int i = 1; i < 4; ++i)
                if (at(games.tile(i)).top() == first.top())
                    rowRight = std::max(rowRight, at(games.tile(i)).right());
            const auto* all = games.findChild<QToolButton*>(QStringLiteral("btnAll"));
            const int allText =
                at(all).left() + (all->width() - all->fontMetrics().horizontalAdvance(all->text())) / 2;
            EXPECT_NEAR(allText, first.left(), 1) << "the kinds' text";
            const QRect scan = at(games.findChild<QPushButton*>(QStringLiteral("btnScan")));
            const QRect byName = at(games.findChild<QPushButton*>(QStringLiteral("btnOrderByName")));
            EXPECT_NEAR(scan.right(), rowRight, 1) << "the scan button";
            const QRect label = at(games.findChild<QLabel*>(QStringLiteral("label")));
            if (label.top() > at(all).bottom()) {  // the filters on a row of their own
                EXPECT_NEAR(byName.right(), rowRight, 1) << "the order buttons";
                EXPECT_NEAR(label.left(), first.left(), 1) << "the filters' label";
            }

            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                Tile* tile = games.tile(i);
                const QRect name = at(tile->findChild<QLabel*>(QStringLiteral("lblName")));
                const QRect button = at(tile->findChild<QWidget*>(QStringLiteral("btnDownload")));
                const auto* cover = tile->findChild<QtFcLabel*>(QStringLiteral("lbl"));
                ASSERT_FALSE(cover->badgeLayout().isEmpty());
                EXPECT_EQ(at(cover).left() + cover->badgeLayout().first().box.left(), name.left())
                    << "badges";
                int corner = 0;
                for (const char* b : {"btnRemove", "btnOpen", "btnRename"}) {
                    const auto* w = tile->findChild<QToolButton*>(QLatin1String(b));
                    if (w->isVisibleTo(tile)) corner = std::max(corner, at(w).right());
                }
                EXPECT_EQ(corner, button.right()) << "corner buttons";
            }
        }
        qApp->setStyleSheet(QString());
    }
}

TEST_F(MyGameWidget, ScanButtonAndFirstShowFillTheList) {
    testenv::writeFile(root + QStringLiteral("/LocalGame/GBA/mine/pocket.gba"));
    const auto& store = gameitemtest::service().catalogue().games().at(2);
    db::Game english = row(store.id, 1, store.platform->code, "English name", 5);
    english.lang = 2;
    ASSERT_TRUE(DbUtil::replace(english));
    page->initIfNeed();
    ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    ASSERT_EQ(page->shownGameIds(), (std::vector<int64_t>{store.id}));
    EXPECT_EQ(page->tile(0)->fullName(), QString::fromStdString(store.name));
    // The refreshed row brought the catalogue's cover, which the tile shows once the picture cache
    // hands it over: fetched now, or kept from an earlier fetch of the same address (then no request
    // comes). Either way no fetch of it is left running when the process ends.
    ASSERT_TRUE(waitFor([this] { return page->tile(0)->coverLabel()->hasPicture(); }));
    page->initIfNeed();  // only the first call refreshes
    EXPECT_FALSE(page->busy());

    auto* scan = child<QPushButton>("btnScan");
    EXPECT_TRUE(scan->isEnabled());
    scan->click();
    // The overlay covers the window while the scan runs, and goes with it.
    EXPECT_NE(page->findChild<LoadingWidget2*>(), nullptr);
    ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    EXPECT_TRUE(waitFor([this] { return page->findChild<LoadingWidget2*>() == nullptr; }));
    // The store game has no folder: the scan drops its row; the local folder comes in.
    ASSERT_EQ(page->shownGameIds().size(), 1u);
    EXPECT_EQ(page->tile(0)->fullName(), QStringLiteral("pocket"));
}

TEST_F(MyGameItem, RemoveDeletesOnlyTheGamesFolderAndSaysWhatHappened) {
    const QString own = root + QStringLiteral("/PS/1000011");
    testenv::writeFile(own + QStringLiteral("/a.iso"));
    const QString outside = dir + QStringLiteral("/outside");
    testenv::writeFile(outside + QStringLiteral("/precious.iso"));
    ASSERT_TRUE(DbUtil::replace(row(1000011, 1, EmuType::PS, "Own", 2, own, {"a.iso"})));
    // A hostile folder: the user's own files outside the download folder.
    ASSERT_TRUE(DbUtil::replace(row(5, 2, EmuType::PS, "Hostile", 1, outside, {"precious.iso"})));
    load();
    std::vector<QString> asked;
    ScopedSeam answer(MessageBox2::responderSeam(),
                      MessageBox2::Responder([&](const MessageBox2::Request& r) {
                          asked.push_back(r.text);
                          // As every question whose yes deletes or quits: the safe answer is the
                          // default.
                          EXPECT_EQ(r.buttons, QMessageBox::Ok | QMessageBox::Cancel);
                          EXPECT_EQ(r.defaultButton, QMessageBox::Cancel);
                          return QMessageBox::Ok;
                      }));
    std::vector<uint64_t> removed;
    QObject::connect(&scope.hub(), &SignalMgr::gameRemoved, [&](uint64_t id) { removed.push_back(id); });

    tileOf(1000011)->findChild<QToolButton*>(QStringLiteral("btnRemove"))->click();
    ASSERT_TRUE(waitFor([&] { return removed.size() == 1; }));
    EXPECT_EQ(asked.back(), QStringLiteral("确认删除【Own】？"));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/PS")).isDir());
    EXPECT_TRUE(toasted(AppUtil2::Kind::Success, QStringLiteral("删除成功")));
    EXPECT_EQ(page->shownGameIds(), (std::vector<int64_t>{5}));

    tileOf(5)->findChild<QToolButton*>(QStringLiteral("btnRemove"))->click();
    ASSERT_TRUE(waitFor([&] { return removed.size() == 2; }));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.iso")));
    EXPECT_TRUE(toasted(AppUtil2::Kind::Warning, QStringLiteral("游戏文件未删除")));
    EXPECT_TRUE(page->shownGameIds().empty());
    db::Game gone;
    EXPECT_FALSE(DbUtil::getById(5, gone));
    EXPECT_FALSE(DbUtil::getById(1000011, gone));
}

TEST_F(MyGameItem, CancelledRemoveKeepsEverything) {
    const QString own = root + QStringLiteral("/PS/1000011");
    testenv::writeFile(own + QStringLiteral("/a.iso"));
    ASSERT_TRUE(DbUtil::replace(row(1000011, 1, EmuType::PS, "Own", 2, own, {"a.iso"})));
    load();
    bool asked = false;
    ScopedSeam answer(MessageBox2::responderSeam(), MessageBox2::Responder([&](const MessageBox2::Request&) {
                          asked = true;
                          return QMessageBox::Cancel;
                      }));
    Tile* tile = tileOf(1000011);
    tile->on_btnRemove_clicked();
    ASSERT_TRUE(waitFor([&] { return asked; }));
    testenv::pumpFor(50);
    EXPECT_TRUE(tile->findChild<QToolButton*>(QStringLiteral("btnRemove"))->isEnabled());
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("/a.iso")));
    EXPECT_EQ(page->shownGameIds().size(), 1u);
}

TEST_F(MyGameItem, RenamePresetsTheFullNameAndUpdatesTheToolTip) {
    const std::string longName = "A very long game name that cannot fit into the narrow label of a tile";
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, longName, 1)));
    ASSERT_TRUE(DbUtil::replace(row(1000001, 1, EmuType::PS, "Store", 2)));
    load();
    page->show();
    Tile* local = tileOf(7);
    ASSERT_NE(local, nullptr);
    ASSERT_TRUE(waitFor([&] { return local->isVisible(); }));
    EXPECT_NE(local->nameLabel()->text(), QString::fromStdString(longName));  // shortened in view
    EXPECT_TRUE(tileOf(1000001)->renameButton()->isHidden());
    EXPECT_FALSE(local->renameButton()->isHidden());

    QString preset;
    ScopedSeam prompt(Tile::promptSeam(),
                      Tile::Prompt([&](QWidget*, const QString&, const QString&, const QString& p) {
                          preset = p;
                          return QStringLiteral("Short");
                      }));
    local->renameButton()->click();
    ASSERT_TRUE(waitFor([&] { return local->nameLabel()->toolTip() == QStringLiteral("Short"); }));
    EXPECT_EQ(preset, QString::fromStdString(longName));
    EXPECT_EQ(local->nameLabel()->toolTip(), QStringLiteral("Short"));
    EXPECT_EQ(local->nameLabel()->text(), QStringLiteral("Short"));
    db::Game stored;
    ASSERT_TRUE(DbUtil::getById(7, stored));
    EXPECT_EQ(stored.name, "Short");
    EXPECT_TRUE(toasted(AppUtil2::Kind::Success, QStringLiteral("修改成功")));
    // The page filters by the new name.
    child<QLineEdit>("edtSearch")->setText(QStringLiteral("Short"));
    EXPECT_EQ(page->shownGameIds(), (std::vector<int64_t>{7}));
}

TEST_F(MyGameItem, OpenOpensOnlyAnExistingFolder) {
    const QString there = root + QStringLiteral("/LocalGame/GBA/0000007");
    testenv::writeFile(there + QStringLiteral("/a.gba"));
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, "There", 3, there, {"a.gba"})));
    ASSERT_TRUE(DbUtil::replace(
        row(8, 2, EmuType::GBA, "Gone", 2, root + QStringLiteral("/LocalGame/GBA/0000008"), {"b.gba"})));
    ASSERT_TRUE(DbUtil::replace(row(9, 2, EmuType::GBA, "No files", 1, there, {})));
    load();
    RecordingOpener opener;
    tileOf(7)->on_btnOpen_clicked();
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().front(), QUrl::fromLocalFile(there));
    tileOf(8)->on_btnOpen_clicked();
    EXPECT_TRUE(toasted(AppUtil2::Kind::Error,
                        QStringLiteral("文件夹不存在：") +
                            QDir::toNativeSeparators(root + QStringLiteral("/LocalGame/GBA/0000008"))));
    tileOf(9)->on_btnOpen_clicked();
    EXPECT_TRUE(toasted(AppUtil2::Kind::Warning, QStringLiteral("获取游戏路径失败")));
    EXPECT_EQ(opener.opened().size(), 1);
}

// A folder that is there but that the desktop opens nothing for: said so, naming it, never "not there".
TEST_F(MyGameItem, FolderTheDesktopCannotOpenIsNamed) {
    const QString there = root + QStringLiteral("/LocalGame/GBA/0000007");
    testenv::writeFile(there + QStringLiteral("/a.gba"));
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, "There", 3, there, {"a.gba"})));
    load();
    RecordingOpener opener(false);
    tileOf(7)->on_btnOpen_clicked();
    EXPECT_EQ(opener.opened().size(), 1);
    EXPECT_TRUE(
        toasted(AppUtil2::Kind::Error, QStringLiteral("没有程序能打开：") + QDir::toNativeSeparators(there)));
    EXPECT_FALSE(toasted(AppUtil2::Kind::Warning, QStringLiteral("游戏文件夹不存在")));
}

// A finished download reloads the page while the removal's question is open: the reload deletes the
// tile, and the real box, a dialog of the window, still removes the game the user confirmed.
TEST_F(MyGameItem, RemoveConfirmedAfterAReloadDeletedTheTile) {
    const QString own = root + QStringLiteral("/PS/1000011");
    testenv::writeFile(own + QStringLiteral("/a.iso"));
    ASSERT_TRUE(DbUtil::replace(row(1000011, 1, EmuType::PS, "Own", 2, own, {"a.iso"})));
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, "Other", 1)));
    load();
    page->show();
    QPointer<Tile> tile = tileOf(1000011);
    ASSERT_FALSE(tile.isNull());
    std::vector<uint64_t> removed;
    QObject::connect(&scope.hub(), &SignalMgr::gameRemoved, [&](uint64_t id) { removed.push_back(id); });

    QWidget* boxParent = nullptr;
    QString asked;
    bool reloaded = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<MessageBox2*>(modal);
        if (!box) return false;
        if (!reloaded) {
            reloaded = true;
            boxParent = box->parentWidget();
            asked = box->messageBox()->text();
            emit scope.manager().dbGameFinished(1000099);
            return false;
        }
        if (tile || page->busy()) return false;  // the reload has not replaced the tiles yet
        box->messageBox()->button(QMessageBox::Ok)->click();
        return true;
    });
    tile->findChild<QToolButton*>(QStringLiteral("btnRemove"))->click();
    ASSERT_TRUE(waitFor([&] { return removed.size() == 1; }));
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(boxParent, page->window());
    EXPECT_EQ(asked, QStringLiteral("确认删除【Own】？"));
    EXPECT_EQ(removed.front(), 1000011u);
    EXPECT_FALSE(QFileInfo::exists(own));
    db::Game gone;
    EXPECT_FALSE(DbUtil::getById(1000011, gone));
    EXPECT_EQ(page->shownGameIds(), (std::vector<int64_t>{7}));
}

// The rename's prompt is open when a reload deletes the tile: the real prompt, a dialog of the
// window, still renames the game, and the page's new tile shows the new name.
TEST_F(MyGameItem, RenameTypedAfterAReloadDeletedTheTile) {
    ASSERT_TRUE(DbUtil::replace(row(7, 2, EmuType::GBA, "Old name", 1)));
    load();
    page->show();
    QPointer<Tile> tile = tileOf(7);
    ASSERT_FALSE(tile.isNull());

    QWidget* promptParent = nullptr;
    bool reloaded = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* prompt = qobject_cast<InputDialog*>(modal);
        if (!prompt || !prompt->lineEdit()) return false;
        if (!reloaded) {
            reloaded = true;
            promptParent = prompt->parentWidget();
            EXPECT_EQ(prompt->lineEdit()->text(), QStringLiteral("Old name"));
            prompt->lineEdit()->setText(QStringLiteral("New name"));
            emit scope.manager().dbGameFinished(1000099);
            return false;
        }
        if (tile || page->busy()) return false;
        prompt->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return true;
    });
    tile->renameButton()->click();
    ASSERT_TRUE(waitFor([&] { return toasted(AppUtil2::Kind::Success, QStringLiteral("修改成功")); }));
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(promptParent, page->window());
    db::Game stored;
    ASSERT_TRUE(DbUtil::getById(7, stored));
    EXPECT_EQ(stored.name, "New name");
    ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
    ASSERT_NE(page->tile(0), nullptr);
    EXPECT_EQ(page->tile(0)->fullName(), QStringLiteral("New name"));
    child<QLineEdit>("edtSearch")->setText(QStringLiteral("New"));
    EXPECT_EQ(page->shownGameIds(), (std::vector<int64_t>{7}));
}

// A click on a store game's tile opens its details only after the tile's own mouse handling has
// returned; a reload that deletes the tile while the real details dialog is open harms nothing.
TEST_F(MyGameItem, DetailsOpenAfterTheClickAndOutliveAReload) {
    const auto& store = gameitemtest::service().catalogue().games().at(1);
    ASSERT_TRUE(DbUtil::replace(row(store.id, 1, store.platform->code, "Store game", 5)));
    load();
    page->show();
    QPointer<Tile> tile = tileOf(store.id);
    ASSERT_FALSE(tile.isNull());
    ASSERT_TRUE(waitFor([&] { return tile->isVisible(); }));

    bool clickReturned = false;
    bool returnedBeforeDialog = false;
    QWidget* dialogParent = nullptr;
    bool reloaded = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* details = qobject_cast<GameInfoDialog*>(modal);
        if (!details) return false;
        if (!reloaded) {
            reloaded = true;
            returnedBeforeDialog = clickReturned;
            dialogParent = details->parentWidget();
            emit scope.manager().dbGameFinished(1000099);
            return false;
        }
        if (tile || page->busy()) return false;
        details->reject();
        return true;
    });
    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->coverLabel()->geometry().center());
    clickReturned = true;
    ASSERT_TRUE(waitFor([&] { return driver.done(); }));
    EXPECT_TRUE(returnedBeforeDialog);
    EXPECT_EQ(dialogParent, page->window());
    EXPECT_TRUE(tile.isNull());
}

}  // namespace mygame_test
