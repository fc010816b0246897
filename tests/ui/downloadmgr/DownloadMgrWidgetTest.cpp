// The downloads page over a private database and a real download manager: pages and the pager, the
// header buttons, the history as the manager keeps it, and the rows of a restored history.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "db/Emulator.h"
#include "db/Game.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadMgr.h"
#include "support/DownloadPageFixture.h"
#include "support/HeldTogether.h"
#include "support/KeepStyleSheet.h"
#include "support/ScopedLanguage.h"
#include "support/TileRows.h"
#include "ui/UiResources.h"
#include "ui/download/DownloadWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "widgets/QtPagination.h"

namespace dlpage_mgr {

using Page = ::DownloadMgrWidget;
using testenv::waitFor;
using zqhttptest::service;

class DownloadMgrWidget : public dlpage::PageTest {
protected:
    void TearDown() override {
        page.reset();
        PageTest::TearDown();
    }

    Page& makePage(bool show = true) {
        page = std::make_unique<Page>();
        page->resize(720, 900);
        QObject::connect(page.get(), &Page::pageLoaded, [this](int) { ++loads; });
        if (show) page->show();
        return *page;
    }
    std::vector<uint64_t> shownIds() const {
        std::vector<uint64_t> ids;
        for (::DownloadWidget* row : page->rows()) ids.push_back(row->downloadInfo().id);
        return ids;
    }
    ::DownloadWidget* rowOf(uint64_t id) const {
        for (::DownloadWidget* row : page->rows())
            if (row->downloadInfo().id == id) return row;
        return nullptr;
    }
    template <class T>
    T* child(const char* name) const {
        return page->findChild<T*>(QLatin1String(name));
    }
    void goToPage(int number) {
        for (QToolButton* b : page->pagination()->pageButtons())
            if (b->text() == QString::number(number)) {
                b->click();
                settle();
                return;
            }
        ADD_FAILURE() << "no button for page " << number;
    }
    static std::vector<uint64_t> range(uint64_t from, uint64_t downTo) {
        std::vector<uint64_t> ids;
        for (uint64_t id = from; id >= downTo; --id) ids.push_back(id);
        return ids;
    }
    // A task the worker can't finish by itself: a component item without addresses, paused.
    std::shared_ptr<DownloadTask> waitingTask(int64_t id, int status = PAUSE) {
        return task(id, QStringLiteral("Task %1").arg(id),
                    {item(int(10000 + id), ITEM_MODULE, dir, QStringLiteral("setup%1.exe").arg(id))}, status);
    }

    std::unique_ptr<Page> page;
    int loads = 0;
};

TEST_F(DownloadMgrWidget, TwentyThreeTasksMakeThreePagesAndRemovingTheLastPageShowsTheNewLast) {
    noWorker();
    makePage();
    settle();
    loads = 0;
    for (int64_t id = 1; id <= 23; ++id) ASSERT_TRUE(mgr->insertTask(waitingTask(id)));
    settle();

    // 23 additions, one reload.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(storedCount(), 23u);
    EXPECT_EQ(page->pagination()->pageCount(), 3);
    EXPECT_EQ(shownIds(), range(23, 14));

    goToPage(3);
    EXPECT_EQ(page->pagination()->current(), 3);
    EXPECT_EQ(shownIds(), range(3, 1));

    loads = 0;
    child<QCheckBox>("chkAll")->setChecked(true);
    for (::DownloadWidget* row : page->rows()) EXPECT_TRUE(row->isChecked());
    child<QPushButton>("btnRemove")->click();
    settle();

    // The button's reload and the three removals the manager reports come as one.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(storedCount(), 20u);
    EXPECT_EQ(page->pagination()->pageCount(), 2);
    EXPECT_EQ(page->pagination()->current(), 2);
    EXPECT_EQ(shownIds(), range(13, 4));
    for (int64_t id = 1; id <= 3; ++id) EXPECT_EQ(listedCount(id), 0) << id;
    EXPECT_FALSE(child<QCheckBox>("chkAll")->isChecked());
    EXPECT_TRUE(toasted(AppUtil2::Kind::Success, QStringLiteral("删除成功")));

    // A row's own remove button: the manager's REMOVED deletes the stored row and the page reloads.
    rowOf(13)->findChild<QPushButton*>(QStringLiteral("btnRemove"))->click();
    settle();
    EXPECT_EQ(storedCount(), 19u);
    EXPECT_EQ(shownIds(), range(12, 4));
}

// The pager marks the page in sight, in either theme: its button's face stands out from the
// others' as the categories' pager does.
TEST_F(DownloadMgrWidget, ThePagerMarksTheCurrentPage) {
    noWorker();
    UiResources::init();
    makePage();
    for (int64_t id = 1; id <= 23; ++id) ASSERT_TRUE(mgr->insertTask(waitingTask(id)));
    settle();
    goToPage(2);
    const QString oldSheet = qApp->styleSheet();
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme);
        qApp->setStyleSheet(ThemeSheet::load(ZqUtil::themeRoot(theme)).value());
        settle();
        QToolButton* current = nullptr;
        QToolButton* other = nullptr;
        for (QToolButton* b : page->pagination()->pageButtons())
            (b->text() == QStringLiteral("2") ? current : other) = b;
        ASSERT_TRUE(current && other);
        EXPECT_TRUE(current->isChecked());
        // A face, not the text: the pixel at a corner inside the button, clear of the digit.
        const auto face = [](QToolButton* b) { return b->grab().toImage().pixelColor(3, b->height() / 2); };
        const auto lightness = [](const QColor& c) { return c.lightnessF(); };
        EXPECT_GT(std::abs(lightness(face(current)) - lightness(face(other))), 0.15)
            << face(current).name().toStdString() << " " << face(other).name().toStdString();
    }
    qApp->setStyleSheet(oldSheet);
}

// Whatever the page's height, the list shows whole rows only and the pager sits right under the
// last of them, not at the page's bottom with an empty strip above it.
TEST_F(DownloadMgrWidget, ThePagerSitsRightUnderTheLastWholeRow) {
    noWorker();
    makePage();
    for (int64_t id = 1; id <= 23; ++id) ASSERT_TRUE(mgr->insertTask(waitingTask(id)));
    settle();
    auto* list = child<QListWidget>("lstDownload");
    ASSERT_NE(list, nullptr);
    // 9: the gap the header keeps above the list.
    testenv::expectPagerUnderLastRow(page.get(), list, page->pagination(), 720, {560, 640, 720, 900, 1000},
                                     9);
}

// The header's check box stands over the rows' check boxes and its clear button ends where the
// rows' remove buttons end, as the pager does, with the list's scroll bar in sight and without it,
// in either theme.
TEST_F(DownloadMgrWidget, TheHeaderLinesUpWithTheRows) {
    noWorker();
    UiResources::init();
    const testenv::KeepStyleSheet keepSheet;
    const struct {
        int tasks;
        int height;
        bool scrollBar;
    } cases[] = {{3, 900, false}, {12, 600, true}};
    int64_t listed = 0;
    for (const auto& c : cases) {
        makePage();
        for (; listed < c.tasks; ++listed) ASSERT_TRUE(mgr->insertTask(waitingTask(listed + 1)));
        for (const int theme : {1, 2}) {
            SCOPED_TRACE(std::to_string(theme) + ": " + std::to_string(c.tasks) + " rows, " +
                         std::to_string(c.height) + " px");
            qApp->setStyleSheet(ThemeSheet::load(ZqUtil::themeRoot(theme)).value());
            page->resize(900, c.height);
            settle();
            auto* list = child<QListWidget>("lstDownload");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.scrollBar);
            ASSERT_EQ(page->rows().size(), size_t(std::min(c.tasks, Page::kPageSize)));
            const auto left = [this](QWidget* w) { return w->mapTo(page.get(), QPoint(0, 0)).x(); };
            const auto right = [&left](QWidget* w) { return left(w) + w->width(); };
            for (::DownloadWidget* row : page->rows()) {
                EXPECT_EQ(left(child<QCheckBox>("chkAll")), left(row->checkBox()));
                EXPECT_EQ(right(child<QPushButton>("btnClear")),
                          right(row->findChild<QPushButton*>(QStringLiteral("btnRemove"))));
            }
            auto* pager = child<QWidget>("pagination");
            ASSERT_NE(pager, nullptr);
            ASSERT_TRUE(pager->isVisible());
            EXPECT_EQ(right(pager), right(page->rows().front()));
        }
    }
}

TEST_F(DownloadMgrWidget, HeaderButtonsActOnTheTickedRowsByStatus) {
    noWorker();
    makePage();
    // A task restored as removed (its game left the library) sits in the list and the history.
    db::DownloadTask removed;
    removed.id = 7;
    removed.name = QStringLiteral("Gone");
    removed.status = REMOVED;
    ASSERT_TRUE(DbUtil::replace(removed));
    mgr->restoreTasks({task(7, QStringLiteral("Gone"), {}, REMOVED)});
    const int statuses[] = {IDLE, DOWNLOADING, PAUSE, FAILED, FINISHED, UNZIPING};
    int64_t id = 0;
    for (const int status : statuses) ASSERT_TRUE(mgr->insertTask(waitingTask(++id, status)));
    settle();
    ASSERT_EQ(shownIds(), range(7, 1));

    // Nothing ticked: the remove button still says it removed.
    child<QPushButton>("btnRemove")->click();
    settle();
    EXPECT_TRUE(toasted(AppUtil2::Kind::Success, QStringLiteral("删除成功")));
    EXPECT_EQ(storedCount(), 7u);

    child<QCheckBox>("chkAll")->setChecked(true);
    child<QPushButton>("btnPause")->click();
    settle();
    const int afterPause[] = {PAUSE, PAUSE, PAUSE, FAILED, FINISHED, PAUSE, REMOVED};
    for (int64_t i = 1; i <= 7; ++i) EXPECT_EQ(statusOf(i), afterPause[i - 1]) << i;
    EXPECT_EQ(listedCount(7), 1);
    // The history follows each change.
    for (int64_t i = 1; i <= 7; ++i) EXPECT_EQ(storedStatus(i), afterPause[i - 1]) << i;

    rowOf(6)->checkBox()->setChecked(false);
    child<QPushButton>("btnStart")->click();
    settle();
    const int afterStart[] = {IDLE, IDLE, IDLE, FAILED, FINISHED, PAUSE, REMOVED};
    for (int64_t i = 1; i <= 7; ++i) EXPECT_EQ(statusOf(i), afterStart[i - 1]) << i;
}

TEST_F(DownloadMgrWidget, ClearingAsksFirstAndLeavesTheManagersTasks) {
    noWorker();
    makePage();
    for (int64_t id = 1; id <= 3; ++id) ASSERT_TRUE(mgr->insertTask(waitingTask(id)));
    settle();

    std::vector<MessageBox2::Request> asked;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    ScopedSeam responder(MessageBox2::responderSeam(),
                         MessageBox2::Responder([&](const MessageBox2::Request& r) {
                             asked.push_back(r);
                             return answer;
                         }));
    child<QPushButton>("btnClear")->click();
    settle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("确认清空下载记录？"));
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(storedCount(), 3u);
    EXPECT_EQ(page->rows().size(), 3u);

    answer = QMessageBox::Ok;
    child<QPushButton>("btnClear")->click();
    settle();
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(listedCount(1), 1);
    // A cleared task's later changes don't bring its row back.
    DownloadMgr::startTask(1);
    settle();
    EXPECT_EQ(storedCount(), 0u);

    // An empty list asks nothing.
    child<QPushButton>("btnClear")->click();
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(DownloadMgrWidget, TheHistoryFollowsARealDownloadWhoseRowIsOnAnotherPage) {
    makePage();
    const QByteArray bytes = dltest::pattern(40000);
    service().putFile("/files/t/page-real/1.zip", bytes.toStdString());
    const QString folder = testenv::freshDir(QStringLiteral("game"));
    // The get path stores the library row before it queues the game; the run completes that row.
    db::Game row;
    row.id = 1;
    row.name = "Real";
    row.emu_type = 138;
    row.type = 1;
    row.save_menu = folder.toStdString();
    ASSERT_TRUE(DbUtil::replace(row));
    auto game = item(1, ITEM_GAME, folder, QStringLiteral("1.zip"), {dltest::url("/t/page-real/1.zip")});
    // Ten newer tasks push it onto page 2 before the worker takes it.
    mgr->threadStarted = true;
    ASSERT_TRUE(mgr->insertTask(task(1, QStringLiteral("Real"), {game})));
    for (int64_t id = 2; id <= 11; ++id) ASSERT_TRUE(mgr->insertTask(waitingTask(id)));
    settle();
    ASSERT_EQ(shownIds(), range(11, 2));
    mgr->threadStarted = false;
    mgr->startThreadIfNeed();

    ASSERT_TRUE(waitRunEnded(1));
    ASSERT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    settle();
    db::DownloadTask stored;
    ASSERT_TRUE(DbUtil::getById(1, stored));
    EXPECT_EQ(stored.status, FINISHED);
    EXPECT_EQ(stored.total_size, bytes.size());
    EXPECT_EQ(stored.downloaded_size, bytes.size());
    EXPECT_EQ(stored.item_type, ITEM_GAME);
    EXPECT_EQ(stored.tid, 1);
    EXPECT_EQ(shownIds(), range(11, 2));

    // On its own page it shows as finished, with the run button.
    goToPage(2);
    ASSERT_EQ(shownIds(), std::vector<uint64_t>{1});
    ::DownloadWidget* shown = rowOf(1);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("lblSpeed"))->text(), QStringLiteral("下载成功"));
    EXPECT_FALSE(shown->findChild<QPushButton*>(QStringLiteral("btnRun"))->isHidden());

    // Removed from another page: its stored row goes and the pager shrinks.
    goToPage(1);
    DownloadMgr::removeTask(1);
    settle();
    EXPECT_EQ(storedStatus(1), -1);
    EXPECT_EQ(page->pagination()->pageCount(), 1);
}

TEST_F(DownloadMgrWidget, RestoreAfterARestartSkipsHeldTasksAndShowsEachRowOnce) {
    noWorker();
    db::Game game;
    game.id = 100;
    game.name = "Kept";
    game.emu_type = 119;
    game.type = 1;
    game.save_menu = testenv::freshDir(QStringLiteral("kept")).toStdString();
    ASSERT_TRUE(DbUtil::replace(game));
    db::Emulator emulator;
    emulator.id = 7;
    emulator.name = "Emu";
    emulator.emu_type = 119;
    ASSERT_TRUE(DbUtil::replace(emulator));
    struct Stored {
        int64_t id;
        int itemType;
        int tid;
        int status;
        int restored;
    };
    const Stored rows[] = {
        {1, ITEM_GAME, 100, DOWNLOADING, PAUSE}, {2, ITEM_GAME, 200, IDLE, REMOVED},
        {3, ITEM_EMULATOR, 7, FAILED, FAILED},   {4, ITEM_GAME, 100, FINISHED, FINISHED},
        {5, ITEM_GAME, 100, REMOVED, REMOVED},   {6, ITEM_EMULATOR, 8, FINISHED, REMOVED},
        {7, ITEM_MODULE, 3, READY, PAUSE},
    };
    // What the previous run left behind; this manager starts empty.
    for (const Stored& s : rows) {
        db::DownloadTask row;
        row.id = s.id;
        row.name = QStringLiteral("Row %1").arg(s.id);
        row.status = s.status;
        row.item_type = s.itemType;
        row.tid = s.tid;
        row.total_size = 1000;
        row.downloaded_size = 400;
        ASSERT_TRUE(DbUtil::replace(row));
    }

    // What the previous run left of the game's file: 400 bytes, resumable.
    const QString partial =
        partialOf(QString::fromStdString(game.save_menu), QStringLiteral("100.zip"), ITEM_GAME, 100);
    ASSERT_TRUE(dltest::writeFile(partial, dltest::pattern(400)));
    PartialRecord record;
    record.url = QStringLiteral("http://127.0.0.1/100.zip");
    record.length = 1000;
    record.etag = "\"v1\"";
    ASSERT_TRUE(PartialRecord::write(partial, record));

    // The page exists hidden from the start; a download begun on another page reaches the manager
    // before the history is restored.
    makePage(false);
    auto held = task(8, QStringLiteral("Held"), {item(100, ITEM_GAME, dir, QStringLiteral("100.zip"))});
    ASSERT_TRUE(mgr->insertTask(held));
    settle();
    EXPECT_EQ(storedStatus(8), IDLE);
    EXPECT_TRUE(page->rows().empty());

    mgr->restoreHistory();
    page->show();
    page->initIfNeed();
    settle();

    for (const Stored& s : rows) {
        EXPECT_EQ(storedStatus(s.id), s.restored) << s.id;
        EXPECT_EQ(listedCount(s.id), 1) << s.id;
        EXPECT_EQ(statusOf(s.id), s.restored) << s.id;
    }
    EXPECT_EQ(listedCount(8), 1);
    EXPECT_EQ(statusOf(8), IDLE);
    EXPECT_EQ(storedStatus(8), IDLE);
    EXPECT_EQ(shownIds(), range(8, 1));
    EXPECT_EQ(page->pagination()->pageCount(), 1);

    ::DownloadWidget* gone = rowOf(2);
    EXPECT_EQ(gone->findChild<QLabel*>(QStringLiteral("lblSpeed"))->text(), QStringLiteral("已删除"));
    EXPECT_FALSE(gone->findChild<QPushButton*>(QStringLiteral("btnPause"))->isEnabled());
    ::DownloadWidget* paused = rowOf(1);
    EXPECT_EQ(paused->findChild<QPushButton*>(QStringLiteral("btnPause"))->text(), QStringLiteral("恢复"));
    EXPECT_EQ(paused->findChild<QLabel*>(QStringLiteral("lblSize"))->text(),
              QStringLiteral("400.00 B/1000.00 B"));

    // A second restore or showing lists nothing more.
    EXPECT_EQ(mgr->restoreHistory(), 0u);
    page->initIfNeed();
    settle();
    EXPECT_EQ(listedCount(1), 1);
    EXPECT_EQ(shownIds(), range(8, 1));

    // A resumed restored task has no sizes yet: its stored ones stay.
    DownloadMgr::startTask(7);
    settle();
    db::DownloadTask row7;
    ASSERT_TRUE(DbUtil::getById(7, row7));
    EXPECT_EQ(row7.status, IDLE);
    EXPECT_EQ(row7.total_size, 1000);
    EXPECT_EQ(row7.item_type, ITEM_MODULE);
    EXPECT_EQ(row7.tid, 3);
}

// What the rows show after the next start of the program: a failed download with its reason, a
// finished emulator without a greyed pause, and two rows of one name with their platforms.
TEST_F(DownloadMgrWidget, AfterARestartRowsKeepTheirReasonAndShowTheirPlatform) {
    noWorker();
    const std::pair<int64_t, int> games[] = {{100, 120}, {101, 121}};
    for (const auto& [id, platform] : games) {
        db::Game game;
        game.id = id;
        game.name = "Same";
        game.emu_type = platform;
        game.type = 1;
        game.save_menu = dir.toStdString();
        ASSERT_TRUE(DbUtil::replace(game));
    }
    db::Emulator emulator;
    emulator.id = 7;
    emulator.name = "Emu";
    emulator.emu_type = 119;
    emulator.installed = true;
    ASSERT_TRUE(DbUtil::replace(emulator));

    // This run: a game's download fails while the page shows it.
    makePage();
    ASSERT_TRUE(mgr->insertTask(
        task(1, QStringLiteral("Same"), {item(100, ITEM_GAME, dir, QStringLiteral("a.zip"))})));
    settle();
    mgr->changeStatus(1, FAILED, QStringLiteral("解压缩失败2"));
    settle();
    ASSERT_EQ(storedStatus(1), FAILED);
    // Rows an earlier run left: the same name on another platform, and a finished emulator.
    const std::tuple<int64_t, int, int> earlier[] = {{2, ITEM_GAME, 101}, {3, ITEM_EMULATOR, 7}};
    for (const auto& [id, itemType, tid] : earlier) {
        db::DownloadTask row;
        row.id = id;
        row.name = itemType == ITEM_GAME ? QStringLiteral("Same") : QStringLiteral("Emu");
        row.status = FINISHED;
        row.item_type = itemType;
        row.tid = tid;
        ASSERT_TRUE(DbUtil::replace(row));
    }

    // The next start: a new manager and page over the same database.
    page.reset();
    recorder.reset();
    managerSeam.reset();
    mgr = std::make_unique<::DownloadMgr>();
    managerSeam.emplace(::DownloadMgr::instance, mgr.get());
    recorder = std::make_unique<dltest::Recorder>(mgr.get());
    noWorker();
    mgr->restoreHistory();
    makePage();
    page->initIfNeed();
    settle();

    ASSERT_EQ(shownIds(), range(3, 1));
    const auto label = [this](uint64_t id, const char* name) {
        auto* found = rowOf(id)->findChild<QLabel*>(QLatin1String(name));
        return found && !found->isHidden() ? found->text() : QString();
    };
    const auto pause = [this](uint64_t id) {
        return rowOf(id)->findChild<QPushButton*>(QStringLiteral("btnPause"));
    };
    EXPECT_EQ(label(1, "lblSpeed"), QStringLiteral("解压缩失败2"));
    EXPECT_EQ(pause(1)->text(), QStringLiteral("重试"));
    EXPECT_EQ(reasonOf(1), QStringLiteral("解压缩失败2")) << "the restored task keeps it too";
    EXPECT_EQ(label(1, "lblPlatform"), QStringLiteral("GBA"));
    EXPECT_EQ(label(2, "lblPlatform"), QStringLiteral("SFC"));
    EXPECT_EQ(label(3, "lblPlatform"), QStringLiteral("PS"));
    EXPECT_TRUE(pause(3)->isHidden());
    EXPECT_TRUE(rowOf(3)->findChild<QPushButton*>(QStringLiteral("btnRun"))->isHidden());
}

TEST_F(DownloadMgrWidget, AReloadAskedForWhileHiddenWaitsForTheNextShowing) {
    noWorker();
    makePage(false);
    ASSERT_TRUE(mgr->insertTask(waitingTask(1)));
    settle();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(storedStatus(1), PAUSE);
    page->show();
    settle();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shownIds(), std::vector<uint64_t>{1});
}

TEST_F(DownloadMgrWidget, ResumingARestoredGameFetchesItsAddressesFromTheService) {
    zqhttptest::Scope scope;
    const auto [uid, ticket] = standin::StandIn::issueUser(20);
    AppConfig::instance->update([u = uid, t = ticket](AppConfig::Values& v) {
        v.Uid = QString::fromStdString(u);
        v.Ticket = QString::fromStdString(t);
    });
    std::vector<const standin::CatalogueGame*> picked;
    for (const auto& g : service().catalogue().games())
        if (g.volumes == 0 && !g.platform->arcade && picked.size() < 2) picked.push_back(&g);
    ASSERT_EQ(picked.size(), 2u);
    int64_t id = 0;
    for (const standin::CatalogueGame* g : picked) {
        db::Game game;
        game.id = g->id;
        game.name = g->name;
        game.emu_type = g->platform->code;
        game.type = 1;
        game.save_menu = testenv::freshDir(QStringLiteral("store-game")).toStdString();
        ASSERT_TRUE(DbUtil::replace(game));
        db::DownloadTask row;
        row.id = ++id;
        row.name = QString::fromStdString(g->name);
        row.status = DOWNLOADING;
        row.item_type = ITEM_GAME;
        row.tid = int32_t(g->id);
        ASSERT_TRUE(DbUtil::replace(row));
    }
    mgr->restoreHistory();
    makePage();
    page->initIfNeed();
    settle();
    ASSERT_EQ(shownIds(), (std::vector<uint64_t>{2, 1}));

    // The service fails for the second game: its error is shown and the task stays paused.
    service().setFault(standin::Endpoint::DownFile, standin::Fault::status(500));
    rowOf(2)->findChild<QPushButton*>(QStringLiteral("btnPause"))->click();
    settle();
    service().clearFaults();
    EXPECT_EQ(statusOf(2), PAUSE);
    bool errorShown = false;
    for (const auto& t : toasts) errorShown |= t.first == AppUtil2::Kind::Error && !t.second.isEmpty();
    EXPECT_TRUE(errorShown);

    // The first game: the row's click returns before the addresses are asked for, and a reload that
    // replaces the rows while the (slow) request waits does not keep the task from starting.
    service().setFault(standin::Endpoint::DownFile, standin::Fault::slowBody(300));
    const std::size_t asked = service().requests(standin::Endpoint::DownFile).size();
    QPointer<::DownloadWidget> first = rowOf(1);
    bool replacedWhileWaiting = false;
    QTimer reload;
    reload.setSingleShot(true);
    QObject::connect(&reload, &QTimer::timeout, [&] {
        // Another task comes into the list: the page reloads its rows.
        page->onDownloadItemAdded(rowOf(2)->downloadInfo());
        replacedWhileWaiting = waitFor([&] { return first.isNull(); }, 2000) && statusOf(1) == PAUSE;
    });
    first->findChild<QPushButton*>(QStringLiteral("btnPause"))->click();
    EXPECT_EQ(service().requests(standin::Endpoint::DownFile).size(), asked);
    reload.start(50);
    ASSERT_TRUE(waitFor([&] { return statusOf(1) == FINISHED || statusOf(1) == FAILED; }, 30000));
    service().clearFaults();
    EXPECT_TRUE(replacedWhileWaiting);
    ASSERT_TRUE(waitRunEnded(1));
    EXPECT_EQ(statusOf(1), FINISHED) << reasonOf(1).toStdString();
    settle();
    EXPECT_EQ(storedStatus(1), FINISHED);
    EXPECT_EQ(rowOf(1)->findChild<QLabel*>(QStringLiteral("lblSpeed"))->text(), QStringLiteral("下载成功"));

    // The worker lives on the pool the service's scope waits for: it leaves first.
    page.reset();
    mgr.reset();
    managerSeam.reset();
}

// A real transfer whose server stops sending in the middle of the body: the row shown all along and
// the row of a page built during the stall both read as waiting for the server within two seconds
// of the last bytes, their time moves on, and once the server sends again the row shows a speed.
TEST_F(DownloadMgrWidget, AStalledTransferReadsAsWaitingOnRowsBuiltBeforeAndDuringTheStall) {
    const QString waiting = QStringLiteral("等待服务器响应");
    // Sent slowly (4 KiB every 20 ms) through a gate the test closes: far from done when it does.
    service().putGeneratedFile("/files/t/page-stall/1.zip", uint64_t(64) << 20);
    const auto sending = std::make_shared<std::atomic<bool>>(true);
    standin::Fault slow = standin::Fault::slowBody(20, 4096);
    slow.method = "GET";
    slow.pathContains = "page-stall";
    slow.holdUntil = [sending] { return sending->load(); };
    service().setFault(standin::Endpoint::File, slow);
    // A held body keeps one of the service's threads: the gate opens whatever happens.
    const auto reopen = qScopeGuard([sending] { sending->store(true); });
    const QString folder = testenv::freshDir(QStringLiteral("game"));
    db::Game row;
    row.id = 1;
    row.name = "Stalled";
    row.emu_type = 138;
    row.type = 1;
    row.save_menu = folder.toStdString();
    ASSERT_TRUE(DbUtil::replace(row));

    makePage();
    // When the GUI thread last saw the task's bytes grow.
    QElapsedTimer clock;
    clock.start();
    qint64 grewAt = 0;
    int64_t received = 0;
    QObject::connect(
        mgr.get(), &::DownloadMgr::taskStatusChanged, page.get(),
        [&](DownloadInfo i) {
            if (i.id != 1 || i.status != DOWNLOADING || i.downloadedSize <= received) return;
            received = i.downloadedSize;
            grewAt = clock.elapsed();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(mgr->insertTask(
        task(1, QStringLiteral("Stalled"),
             {item(1, ITEM_GAME, folder, QStringLiteral("1.zip"), {dltest::url("/t/page-stall/1.zip")})})));
    ASSERT_TRUE(waitFor([&] { return received >= 64 * 1024; }, 30000));
    const auto label = [this](const char* name) {
        ::DownloadWidget* shown = rowOf(1);
        return shown ? shown->findChild<QLabel*>(QLatin1String(name))->text() : QStringLiteral("(no row)");
    };
    EXPECT_TRUE(label("lblSpeed").endsWith(QStringLiteral("/S"))) << label("lblSpeed").toStdString();

    sending->store(false);
    // Bytes under way when the gate closed still arrive. Two seconds after the last of them the
    // row has said so; a GUI thread held up meanwhile has its overdue timers delivered first.
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() - grewAt >= 2000; }, 30000));
    QCoreApplication::processEvents();
    ASSERT_EQ(statusOf(1), DOWNLOADING);
    EXPECT_EQ(label("lblSpeed").toStdString(), waiting.toStdString());
    const QString stalledAt = label("lblLossTime");
    EXPECT_FALSE(stalledAt.isEmpty());
    testenv::pumpFor(2200);
    EXPECT_NE(label("lblLossTime").toStdString(), stalledAt.toStdString()) << "the time stood still";

    // The page built during the stall: its row knows nothing of the bytes before, and still says
    // within two seconds that the server is being waited for.
    makePage();
    page->initIfNeed();
    QElapsedTimer built;
    built.start();
    ASSERT_NE(rowOf(1), nullptr);
    testenv::pumpFor(int(std::max<qint64>(0, 2000 - built.elapsed())));
    QCoreApplication::processEvents();
    EXPECT_EQ(label("lblSpeed").toStdString(), waiting.toStdString());
    EXPECT_EQ(label("lblSize").toStdString(),
              ZqUtil::formatSize(uint64_t(received)) + "/" + ZqUtil::formatSize(uint64_t(64) << 20));
    const QString builtAt = label("lblLossTime");
    testenv::pumpFor(2200);
    EXPECT_NE(label("lblLossTime").toStdString(), builtAt.toStdString()) << "the time stood still";

    // The server sends again: the row shows a speed.
    sending->store(true);
    ASSERT_TRUE(waitFor([&] { return label("lblSpeed").endsWith(QStringLiteral("/S")); }))
        << label("lblSpeed").toStdString();
    ::DownloadMgr::pauseTask(1);
    ASSERT_TRUE(waitRunEnded(1));
    settle();
    EXPECT_EQ(label("lblSpeed").toStdString(), QStringLiteral("已暂停").toStdString());
}

// The page holds together from the window's least size (740 x 500: the page's room beside the
// navigation and under the title strip) up to a wide window, in English, whose words are the
// longest: rows of every state with long names and a long reason, the header's buttons, the pager;
// nothing overlaps, nothing is cut, and the list never scrolls sideways.
TEST_F(DownloadMgrWidget, ThePageHoldsTogetherFromTheLeastWindowUp) {
    noWorker();
    UiResources::init();
    const testenv::ScopedLanguage english(2);
    ASSERT_TRUE(english.loaded());
    const testenv::KeepStyleSheet keepSheet;
    qApp->setStyleSheet(ThemeSheet::load(ZqUtil::themeRoot(1)).value());
    makePage();
    for (int64_t id = 1; id <= 12; ++id) ASSERT_TRUE(mgr->insertTask(waitingTask(id)));
    settle();
    const int states[] = {DOWNLOADING, PAUSE, FAILED, FINISHED, REMOVED, IDLE};
    const auto fill = [&] {
        int i = 0;
        for (::DownloadWidget* row : page->rows()) {
            DownloadInfo info = row->downloadInfo();
            info.status = states[i % 6];
            info.itemType = ITEM_GAME;
            info.name = i % 2 ? QStringLiteral("Harbor Lights Adventure Deluxe Edition with Extras")
                              : QStringLiteral("Sky Garden");
            info.totalSize = 1288490188;
            info.downloadedSize = 558345748;
            info.startTime = QDateTime::currentSecsSinceEpoch() - 95;
            info.reason = QStringLiteral("Could not connect to the download server (timed out after 30 s)");
            row->setDownloadInfo(info);
            ++i;
        }
    };
    for (const QSize room : {QSize(540, 460), QSize(600, 560), QSize(880, 680), QSize(1240, 860)}) {
        SCOPED_TRACE(std::to_string(room.width()) + " x " + std::to_string(room.height()));
        page->resize(room);
        settle();
        fill();
        settle();
        ASSERT_FALSE(page->rows().empty());
        const QStringList faults = testenv::holdTogether(page.get());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

}  // namespace dlpage_mgr
