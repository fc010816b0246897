// The category page against the stand-in: the filters it fills and sends, the search history, the
// suggestions after the typing pause, and the pager, lastPage and the loaded page moving together.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/GameItemScope.h"
#include "support/Wait.h"
#include "ui/classify/ClassifyWidget.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "webapi/ResponseCache.h"
#include "widgets/QtPagination.h"

using gameitemtest::service;
using standin::Endpoint;
using testenv::waitFor;

namespace {

// The stand-in, a library, and a category page whose download folder is set (tiles need it).
struct PageScope {
    gameitemtest::Scope scope;
    // Every look-up comes half a day after the last, so each search reaches the service.
    ScopedSeam staleCache{ResponseCache::clockSeam(), ResponseCache::Clock([] {
                              static std::atomic<int64_t> now{0};
                              return now += int64_t(ResponseCache::MAX_AGE_SECONDS) + 1;
                          })};
    ClassifyWidget page;

    PageScope() {
        AppConfig::instance->update([](AppConfig::Values& v) {
            v.RomPath = testenv::freshDir(QStringLiteral("roms"));
            v.SearchHistories.clear();
        });
        page.resize(1280, 900);
        page.show();
    }
    // The tiles' pictures are fetched in the background: they land before the picture cache goes.
    ~PageScope() {
        EXPECT_TRUE(waitFor([] { return DownloadItemMgr::itemCount() == 0; }, 20000));
    }

    // The filter data as the start-up task loads it: on the pool, handed over to the GUI thread.
    void loadFilters() {
        ClassifyWidget* p = &page;
        THREAD_POOL->start([p] { p->initData(ErrorText()); });
        EXPECT_TRUE(waitFor([&] { return page.cbEmulator->count() > 0; }));
    }

    // Runs the search the action starts and returns the page request it sent.
    standin::RecordedRequest searched(const std::function<void()>& action) {
        service().clearRequests();
        action();
        EXPECT_TRUE(waitFor([&] { return !page.searching(); }));
        const auto sent = pageRequests();
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? standin::RecordedRequest() : sent.back();
    }

    // The page requests (the filter query asks for one game a page).
    static std::vector<standin::RecordedRequest> pageRequests() {
        std::vector<standin::RecordedRequest> out;
        for (auto& r : service().requests(Endpoint::GameList))
            if (r.field("pagesize") == "40") out.push_back(r);
        return out;
    }

    QStringList history() const { return AppConfig::instance->get().SearchHistories; }
};

void select(QComboBox* combo, int index) {
    combo->blockSignals(true);
    combo->setCurrentIndex(index);
    combo->blockSignals(false);
}

}  // namespace

TEST(ClassifyWidget, FillsTheFiltersFromTheService) {
    PageScope s;
    s.loadFilters();
    const auto& catalogue = service().catalogue();
    EXPECT_EQ(s.page.cbCategory->count(), int(catalogue.categories().size()) + 1);
    // The one language no game page keeps is left out.
    ASSERT_EQ(s.page.cbLanguage->count(), 5);
    EXPECT_EQ(s.page.cbLanguage->itemText(4), QStringLiteral("英文"));
    EXPECT_EQ(s.page.cbOrder->count(), 3);
    ASSERT_EQ(s.page.cbEmulator->count(), 19);
    EXPECT_EQ(s.page.cbEmulator->itemData(1).toInt(), 119);
    EXPECT_EQ(s.page.cbEmulator->itemText(18), QStringLiteral("PCE"));
    for (QComboBox* combo : {s.page.cbCategory, s.page.cbLanguage, s.page.cbEmulator, s.page.cbOrder})
        EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(s.pageRequests().empty());  // filling starts no search
}

TEST(ClassifyWidget, SendsTheFiltersAndTheTrimmedKeyword) {
    PageScope s;
    s.loadFilters();
    struct Case {
        int category, emulator, language, order;
        QString keyword;
        std::vector<std::pair<std::string, std::string>> fields;  // "" value: the field is absent
    };
    const std::vector<Case> cases = {
        {0,
         0,
         0,
         1,
         QString(),
         {{"categoryid", ""},
          {"emulatorid", ""},
          {"language", ""},
          {"keyword", ""},
          {"orderby", "new"},
          {"page", "1"},
          {"pagesize", "40"}}},
        {2,
         1,
         1,
         2,
         QStringLiteral("  Game  "),
         {{"categoryid", s.page.cbCategory->itemData(2).toString().toStdString()},
          {"emulatorid", "119"},
          {"language", s.page.cbLanguage->itemData(1).toString().toStdString()},
          {"keyword", "Game"},
          {"orderby", "hot"}}},
        {0, 0, 0, 0, QString(), {{"orderby", "recommend"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString() + " order " + std::to_string(c.order));
        select(s.page.cbCategory, c.category);
        select(s.page.cbEmulator, c.emulator);
        select(s.page.cbLanguage, c.language);
        select(s.page.cbOrder, c.order);
        s.page.edtKeyword->setText(c.keyword);
        const auto sent = s.searched([&] { QTest::mouseClick(s.page.btnSearch, Qt::LeftButton); });
        for (const auto& [name, value] : c.fields) {
            EXPECT_EQ(sent.hasField(name), !value.empty()) << name;
            EXPECT_EQ(sent.field(name), value) << name;
        }
    }
}

TEST(ClassifyWidget, EmptyFiltersCountAsEverything) {
    PageScope s;
    const auto sent = s.searched([&] { s.page.search(1); });
    for (const char* name : {"categoryid", "emulatorid", "language"})
        EXPECT_FALSE(sent.hasField(name)) << name;
    EXPECT_EQ(sent.field("orderby"), "recommend");
    EXPECT_EQ(s.page.lstClassfy->count(), 40);
    // The filter data is the start-up's to load: a search does not fetch it.
    EXPECT_EQ(service().requests(Endpoint::GameList).size(), 1u);
    EXPECT_EQ(s.page.cbEmulator->count(), 0);
}

TEST(ClassifyWidget, InitDataReportsAFailedRequestAndFillsNothing) {
    PageScope s;
    bool signalled = false;
    QObject::connect(&s.page, &ClassifyWidget::httpSuccessful, [&] { signalled = true; });
    service().setFault(Endpoint::GameList, standin::Fault::status(500));
    auto err = std::make_shared<std::string>();
    auto code = std::make_shared<std::atomic<int>>(-1);
    ClassifyWidget* page = &s.page;
    THREAD_POOL->start([page, err, code] { *code = page->initData(err); });
    ASSERT_TRUE(waitFor([&] { return *code != -1; }));
    testenv::drainPool(THREAD_POOL);
    QCoreApplication::processEvents();
    EXPECT_NE(*code, 1);
    EXPECT_FALSE(err->empty());
    EXPECT_FALSE(signalled);
    EXPECT_FALSE(s.page.hasFilterData());
    EXPECT_EQ(s.page.cbCategory->count(), 0);

    // The start-up's retry: the service answers now, and the filters arrive on the GUI thread.
    service().clearFaults();
    err->clear();
    *code = -1;
    THREAD_POOL->start([page, err, code] { *code = page->initData(err); });
    ASSERT_TRUE(waitFor([&] { return *code != -1; }));
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(*err, "");
    ASSERT_TRUE(waitFor([&] { return signalled && s.page.cbEmulator->count() == 19; }));
    EXPECT_TRUE(s.page.hasFilterData());
}

TEST(ClassifyWidget, KeepsAShortSearchHistory) {
    PageScope s;
    s.loadFilters();
    struct Step {
        QString keyword;
        bool requests;
        QStringList history;
    };
    const std::vector<Step> steps = {
        {QStringLiteral(" a "), true, {QStringLiteral("a")}},
        {QStringLiteral("a"), true, {QStringLiteral("a")}},
        {QStringLiteral("b"), true, {QStringLiteral("b"), QStringLiteral("a")}},
        {QStringLiteral("x|y"), false, {QStringLiteral("b"), QStringLiteral("a")}},
        {QStringLiteral("c"), true, {"c", "b", "a"}},
        {QStringLiteral("d"), true, {"d", "c", "b", "a"}},
        {QStringLiteral("e"), true, {"e", "d", "c", "b", "a"}},
        {QStringLiteral("f"), true, {"f", "e", "d", "c", "b"}},
        {QStringLiteral("A"), true, {"A", "f", "e", "d", "c"}},  // case counts
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keyword.toStdString());
        service().clearRequests();
        s.page.edtKeyword->setText(step.keyword);
        QTest::mouseClick(s.page.btnSearch, Qt::LeftButton);
        EXPECT_EQ(s.page.searching(), step.requests);
        EXPECT_TRUE(waitFor([&] { return !s.page.searching(); }));
        EXPECT_EQ(s.pageRequests().size(), step.requests ? 1u : 0u);
        EXPECT_EQ(s.history(), step.history);
    }

    // Backspace in the empty field shows the history instead of editing; elsewhere it edits.
    s.page.edtKeyword->clear();
    s.page.edtKeyword->setFocus();
    QTest::keyClick(s.page.edtKeyword, Qt::Key_Backspace);
    EXPECT_EQ(s.page.completerModel->stringList(), s.history());
    EXPECT_EQ(s.page.completer->completionMode(), QCompleter::UnfilteredPopupCompletion);
    EXPECT_TRUE(s.page.completer->popup()->isVisible());
    s.page.completer->popup()->hide();
    s.page.edtKeyword->setText(QStringLiteral("ab"));
    QTest::keyClick(s.page.edtKeyword, Qt::Key_Backspace);
    EXPECT_EQ(s.page.edtKeyword->text(), QStringLiteral("a"));
}

TEST(ClassifyWidget, SuggestsNamesAfterTheTypingPause) {
    PageScope s;
    s.loadFilters();
    // QTest types Latin-1 only.
    std::string name;
    for (const auto& g : service().catalogue().games())
        if (g.latin) {
            name = g.name;
            break;
        }
    ASSERT_FALSE(name.empty());
    const QString typed = QString::fromStdString(name).left(2);
    service().clearRequests();
    QTest::keyClicks(s.page.edtKeyword, typed);
    // Each keystroke restarts the pause; no request goes out before it ends.
    EXPECT_TRUE(s.page.suggestTimer->isActive());
    EXPECT_TRUE(s.page.suggestTimer->isSingleShot());
    EXPECT_EQ(s.page.suggestTimer->interval(), 400);
    EXPECT_TRUE(service().requests(Endpoint::SearchForKey).empty());

    // The pause ends on its own: the timer fires and one request goes out for the whole burst.
    bool shown = false;
    QObject::connect(&s.page, &ClassifyWidget::suggestionsShown, [&] { shown = true; });
    ASSERT_TRUE(waitFor([&] { return shown; }));
    EXPECT_TRUE(s.page.completer->popup()->isVisible());
    const auto asked = service().requests(Endpoint::SearchForKey);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].field("keyword"), typed.toStdString());
    EXPECT_TRUE(s.page.completerModel->stringList().contains(QString::fromStdString(name)));
    EXPECT_EQ(s.page.completer->completionMode(), QCompleter::PopupCompletion);

    // Picking a name searches it at once and empties the suggestions.
    s.page.edtKeyword->setText(QString::fromStdString(name));
    const auto sent = s.searched([&] { s.page.onCompleterActivated(QString::fromStdString(name)); });
    EXPECT_EQ(sent.field("keyword"), name);
    EXPECT_TRUE(s.page.completerModel->stringList().isEmpty());
    EXPECT_FALSE(s.page.suggestTimer->isActive());

    // Emptying the field ends the pause without a request.
    QTest::keyClicks(s.page.edtKeyword, QStringLiteral("x"));
    EXPECT_TRUE(s.page.suggestTimer->isActive());
    s.page.edtKeyword->clear();
    EXPECT_FALSE(s.page.suggestTimer->isActive());
}

TEST(ClassifyWidget, PagerLastPageAndLoadedPageAgree) {
    PageScope s;
    s.loadFilters();
    standin::Fault count;
    count.set = {{"/count", "85"}};
    service().setFault(Endpoint::GameList, count);
    s.searched([&] { s.page.search(1); });
    EXPECT_EQ(s.page.pagination->pageCount(), 3);
    ASSERT_EQ(s.page.pagination->pageButtons().size(), 3);

    auto pageButton = [&](int n) { return s.page.pagination->pageButtons().at(n - 1); };
    auto sent = s.searched([&] { QTest::mouseClick(pageButton(3), Qt::LeftButton); });
    EXPECT_EQ(sent.field("page"), "3");
    EXPECT_EQ(s.page.lastPage, 3);
    EXPECT_EQ(s.page.pagination->current(), 3);

    service().clearRequests();
    QTest::mouseClick(pageButton(3), Qt::LeftButton);  // the page on screen: nothing to fetch
    EXPECT_FALSE(s.page.searching());
    EXPECT_TRUE(s.pageRequests().empty());

    // A filter change starts over at page 1: request, pager and lastPage alike.
    sent = s.searched([&] { s.page.cbEmulator->setCurrentIndex(2); });
    EXPECT_EQ(sent.field("page"), "1");
    EXPECT_EQ(s.page.lastPage, 1);
    EXPECT_EQ(s.page.pagination->current(), 1);
    sent = s.searched([&] { QTest::mouseClick(pageButton(3), Qt::LeftButton); });
    EXPECT_EQ(sent.field("page"), "3");

    // So does the search button.
    sent = s.searched([&] { QTest::mouseClick(s.page.btnSearch, Qt::LeftButton); });
    EXPECT_EQ(sent.field("page"), "1");
    EXPECT_EQ(s.page.lastPage, 1);
    EXPECT_EQ(s.page.pagination->current(), 1);
}

TEST(ClassifyWidget, FailedOrEmptyRepliesKeepThePageConsistent) {
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    ASSERT_EQ(s.page.lstClassfy->count(), 40);

    // A failure keeps list and pager and shows the error.
    service().setFault(Endpoint::GameList, standin::Fault::status(500));
    s.searched([&] { QTest::mouseClick(s.page.pagination->pageButtons().at(1), Qt::LeftButton); });
    EXPECT_EQ(s.page.lstClassfy->count(), 40);
    EXPECT_EQ(s.page.lastPage, 1);
    EXPECT_EQ(s.page.pagination->current(), 1);
    ASSERT_TRUE(waitFor([&] { return !s.scope.toasts().empty(); }));
    EXPECT_EQ(s.scope.toasts().back().kind, AppUtil2::Kind::Error);

    // A reply without games or count empties the list and the pager.
    standin::Fault empty;
    empty.set = {{"/gamelist", nlohmann::json::array()}};
    empty.remove = {"/count"};
    service().setFault(Endpoint::GameList, empty);
    s.searched([&] {
        s.page.edtKeyword->setText(QStringLiteral("zz"));
        s.page.search(1);
    });
    EXPECT_EQ(s.page.lstClassfy->count(), 0);
    EXPECT_EQ(s.page.pagination->pageCount(), 0);
}

TEST(ClassifyWidget, ResetSearchesOncePerFilterItMoves) {
    PageScope s;
    s.loadFilters();
    s.page.edtKeyword->setText(QStringLiteral("kw"));
    select(s.page.cbCategory, 1);
    select(s.page.cbLanguage, 1);
    service().clearRequests();
    QTest::mouseClick(s.page.btnReset, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !s.page.searching() && s.pageRequests().size() == 2; }));
    for (const auto& sent : s.pageRequests()) {
        EXPECT_EQ(sent.field("keyword"), "kw");  // the keyword is emptied only afterwards
        EXPECT_EQ(sent.field("page"), "1");
    }
    EXPECT_TRUE(s.page.edtKeyword->text().isEmpty());
    EXPECT_EQ(s.page.cbCategory->currentIndex(), 0);
    EXPECT_EQ(s.page.cbLanguage->currentIndex(), 0);

    service().clearRequests();
    QTest::mouseClick(s.page.btnReset, Qt::LeftButton);
    EXPECT_FALSE(s.page.searching());
    EXPECT_TRUE(s.pageRequests().empty());
}

TEST(ClassifyWidget, FitsANarrowWindow) {
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    // The filter rows are wider than this; they must not hold the window that wide.
    EXPECT_LE(s.page.minimumSizeHint().width(), 480);
    s.page.resize(480, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.page.width(), 480);
}
