// The category page against the stand-in: the filters it fills and sends, the search history, the
// suggestions after the typing pause, and the pager, lastPage and the loaded page moving together.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "support/GameItemScope.h"
#include "support/HeldTogether.h"
#include "support/KeepStyleSheet.h"
#include "support/ScopedLanguage.h"
#include "support/TileRows.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/classify/ClassifyWidget.h"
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
        EXPECT_TRUE(waitFor([&] { return page.emulatorBox()->count() > 0; }));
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
    EXPECT_EQ(s.page.categoryBox()->count(), int(catalogue.categories().size()) + 1);
    // The one language no game page keeps is left out.
    ASSERT_EQ(s.page.languageBox()->count(), 5);
    EXPECT_EQ(s.page.languageBox()->itemText(4), QStringLiteral("英文"));
    EXPECT_EQ(s.page.orderBox()->count(), 3);
    ASSERT_EQ(s.page.emulatorBox()->count(), 19);
    EXPECT_EQ(s.page.emulatorBox()->itemData(1).toInt(), 119);
    EXPECT_EQ(s.page.emulatorBox()->itemText(18), QStringLiteral("PCE"));
    for (QComboBox* combo :
         {s.page.categoryBox(), s.page.languageBox(), s.page.emulatorBox(), s.page.orderBox()})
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
         {{"categoryid", s.page.categoryBox()->itemData(2).toString().toStdString()},
          {"emulatorid", "119"},
          {"language", s.page.languageBox()->itemData(1).toString().toStdString()},
          {"keyword", "Game"},
          {"orderby", "hot"}}},
        {0, 0, 0, 0, QString(), {{"orderby", "recommend"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString() + " order " + std::to_string(c.order));
        select(s.page.categoryBox(), c.category);
        select(s.page.emulatorBox(), c.emulator);
        select(s.page.languageBox(), c.language);
        select(s.page.orderBox(), c.order);
        s.page.keywordEdit()->setText(c.keyword);
        const auto sent = s.searched([&] { QTest::mouseClick(s.page.searchButton(), Qt::LeftButton); });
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
    EXPECT_EQ(s.page.resultList()->count(), 40);
    // The filter data is the start-up's to load: a search does not fetch it.
    EXPECT_EQ(service().requests(Endpoint::GameList).size(), 1u);
    EXPECT_EQ(s.page.emulatorBox()->count(), 0);
}

// The first showing of the page resets its filters once; later showings keep what the user set.
// The state behind it is the page's own: read through calls, changed only by them.
TEST(ClassifyWidget, TheFirstShowingResetsTheFiltersOnce) {
    PageScope s;
    EXPECT_TRUE(s.page.firstSearchPending());
    EXPECT_EQ(s.page.lastPage(), -1);
    s.page.keywordEdit()->setText(QStringLiteral("stale"));
    EXPECT_TRUE(s.page.searchOnFirstShow());
    EXPECT_FALSE(s.page.firstSearchPending());
    EXPECT_TRUE(s.page.keywordEdit()->text().isEmpty());
    s.page.keywordEdit()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(s.page.searchOnFirstShow());
    EXPECT_EQ(s.page.keywordEdit()->text(), QStringLiteral("kept"));
    s.page.keywordEdit()->clear();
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
    EXPECT_EQ(s.page.categoryBox()->count(), 0);

    // The start-up's retry: the service answers now, and the filters arrive on the GUI thread.
    service().clearFaults();
    err->clear();
    *code = -1;
    THREAD_POOL->start([page, err, code] { *code = page->initData(err); });
    ASSERT_TRUE(waitFor([&] { return *code != -1; }));
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(*err, "");
    ASSERT_TRUE(waitFor([&] { return signalled && s.page.emulatorBox()->count() == 19; }));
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
        s.page.keywordEdit()->setText(step.keyword);
        QTest::mouseClick(s.page.searchButton(), Qt::LeftButton);
        EXPECT_EQ(s.page.searching(), step.requests);
        EXPECT_TRUE(waitFor([&] { return !s.page.searching(); }));
        EXPECT_EQ(s.pageRequests().size(), step.requests ? 1u : 0u);
        EXPECT_EQ(s.history(), step.history);
    }

    // Backspace in the empty field shows the history instead of editing; elsewhere it edits.
    s.page.keywordEdit()->clear();
    s.page.keywordEdit()->setFocus();
    QTest::keyClick(s.page.keywordEdit(), Qt::Key_Backspace);
    EXPECT_EQ(s.page.suggestionModel()->stringList(), s.history());
    EXPECT_EQ(s.page.suggestionCompleter()->completionMode(), QCompleter::UnfilteredPopupCompletion);
    EXPECT_TRUE(s.page.suggestionCompleter()->popup()->isVisible());
    s.page.suggestionCompleter()->popup()->hide();
    s.page.keywordEdit()->setText(QStringLiteral("ab"));
    QTest::keyClick(s.page.keywordEdit(), Qt::Key_Backspace);
    EXPECT_EQ(s.page.keywordEdit()->text(), QStringLiteral("a"));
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
    QTest::keyClicks(s.page.keywordEdit(), typed);
    // Each keystroke restarts the pause; no request goes out before it ends.
    EXPECT_TRUE(s.page.suggestionTimer()->isActive());
    EXPECT_TRUE(s.page.suggestionTimer()->isSingleShot());
    EXPECT_EQ(s.page.suggestionTimer()->interval(), 400);
    EXPECT_TRUE(service().requests(Endpoint::SearchForKey).empty());

    // The pause ends on its own: the timer fires and one request goes out for the whole burst.
    bool shown = false;
    QObject::connect(&s.page, &ClassifyWidget::suggestionsShown, [&] { shown = true; });
    ASSERT_TRUE(waitFor([&] { return shown; }));
    EXPECT_TRUE(s.page.suggestionCompleter()->popup()->isVisible());
    const auto asked = service().requests(Endpoint::SearchForKey);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].field("keyword"), typed.toStdString());
    EXPECT_TRUE(s.page.suggestionModel()->stringList().contains(QString::fromStdString(name)));
    EXPECT_EQ(s.page.suggestionCompleter()->completionMode(), QCompleter::PopupCompletion);

    // Picking a name searches it at once and empties the suggestions.
    s.page.keywordEdit()->setText(QString::fromStdString(name));
    const auto sent = s.searched([&] { s.page.onCompleterActivated(QString::fromStdString(name)); });
    EXPECT_EQ(sent.field("keyword"), name);
    EXPECT_TRUE(s.page.suggestionModel()->stringList().isEmpty());
    EXPECT_FALSE(s.page.suggestionTimer()->isActive());

    // Emptying the field ends the pause without a request.
    QTest::keyClicks(s.page.keywordEdit(), QStringLiteral("x"));
    EXPECT_TRUE(s.page.suggestionTimer()->isActive());
    s.page.keywordEdit()->clear();
    EXPECT_FALSE(s.page.suggestionTimer()->isActive());
}

TEST(ClassifyWidget, PagerLastPageAndLoadedPageAgree) {
    PageScope s;
    s.loadFilters();
    standin::Fault count;
    count.set = {{"/count", "85"}};
    service().setFault(Endpoint::GameList, count);
    s.searched([&] { s.page.search(1); });
    EXPECT_EQ(s.page.pager()->pageCount(), 3);
    ASSERT_EQ(s.page.pager()->pageButtons().size(), 3);

    auto pageButton = [&](int n) { return s.page.pager()->pageButtons().at(n - 1); };
    auto sent = s.searched([&] { QTest::mouseClick(pageButton(3), Qt::LeftButton); });
    EXPECT_EQ(sent.field("page"), "3");
    EXPECT_EQ(s.page.lastPage(), 3);
    EXPECT_EQ(s.page.pager()->current(), 3);

    service().clearRequests();
    QTest::mouseClick(pageButton(3), Qt::LeftButton);  // the page on screen: nothing to fetch
    EXPECT_FALSE(s.page.searching());
    EXPECT_TRUE(s.pageRequests().empty());

    // A filter change starts over at page 1: request, pager and lastPage alike.
    sent = s.searched([&] { s.page.emulatorBox()->setCurrentIndex(2); });
    EXPECT_EQ(sent.field("page"), "1");
    EXPECT_EQ(s.page.lastPage(), 1);
    EXPECT_EQ(s.page.pager()->current(), 1);
    sent = s.searched([&] { QTest::mouseClick(pageButton(3), Qt::LeftButton); });
    EXPECT_EQ(sent.field("page"), "3");

    // So does the search button.
    sent = s.searched([&] { QTest::mouseClick(s.page.searchButton(), Qt::LeftButton); });
    EXPECT_EQ(sent.field("page"), "1");
    EXPECT_EQ(s.page.lastPage(), 1);
    EXPECT_EQ(s.page.pager()->current(), 1);
}

TEST(ClassifyWidget, FailedOrEmptyRepliesKeepThePageConsistent) {
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    ASSERT_EQ(s.page.resultList()->count(), 40);

    // A failure keeps list and pager and shows the error.
    service().setFault(Endpoint::GameList, standin::Fault::status(500));
    s.searched([&] { QTest::mouseClick(s.page.pager()->pageButtons().at(1), Qt::LeftButton); });
    EXPECT_EQ(s.page.resultList()->count(), 40);
    EXPECT_EQ(s.page.lastPage(), 1);
    EXPECT_EQ(s.page.pager()->current(), 1);
    ASSERT_TRUE(waitFor([&] { return !s.scope.toasts().empty(); }));
    EXPECT_EQ(s.scope.toasts().back().kind, AppUtil2::Kind::Error);

    // A reply without games or count empties the list and the pager.
    standin::Fault empty;
    empty.set = {{"/gamelist", nlohmann::json::array()}};
    empty.remove = {"/count"};
    service().setFault(Endpoint::GameList, empty);
    s.searched([&] {
        s.page.keywordEdit()->setText(QStringLiteral("zz"));
        s.page.search(1);
    });
    EXPECT_EQ(s.page.resultList()->count(), 0);
    EXPECT_EQ(s.page.pager()->pageCount(), 0);
}

TEST(ClassifyWidget, ResetSearchesOncePerFilterItMoves) {
    PageScope s;
    s.loadFilters();
    s.page.keywordEdit()->setText(QStringLiteral("kw"));
    select(s.page.categoryBox(), 1);
    select(s.page.languageBox(), 1);
    service().clearRequests();
    QTest::mouseClick(s.page.resetButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !s.page.searching() && s.pageRequests().size() == 2; }));
    for (const auto& sent : s.pageRequests()) {
        EXPECT_EQ(sent.field("keyword"), "kw");  // the keyword is emptied only afterwards
        EXPECT_EQ(sent.field("page"), "1");
    }
    EXPECT_TRUE(s.page.keywordEdit()->text().isEmpty());
    EXPECT_EQ(s.page.categoryBox()->currentIndex(), 0);
    EXPECT_EQ(s.page.languageBox()->currentIndex(), 0);

    service().clearRequests();
    QTest::mouseClick(s.page.resetButton(), Qt::LeftButton);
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

// At any width whole tiles fill the rows of the results: no strip wider than the gap between two
// tiles is left at a row's end (the scroll bar's room aside), and the tiles stay near their width.
TEST(ClassifyWidget, TilesFillTheRowsAtEveryWidth) {
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    QListWidget* list = s.page.resultList();
    ASSERT_GE(list->count(), 8);
    for (const int width : {700, 880, 1080, 1240, 1500, 1900}) {
        SCOPED_TRACE(width);
        s.page.resize(width, 900);
        QCoreApplication::processEvents();
        list->doItemsLayout();
        QCoreApplication::processEvents();
        std::vector<QRect> tiles;
        for (int i = 0; i < list->count(); ++i) tiles.push_back(list->itemWidget(list->item(i))->geometry());
        testenv::expectTilesFillRows(list, tiles);
    }
}

// Whatever the page's height, the results show whole rows of tiles only and the pager sits right
// under the last of them, not at the page's bottom with an empty strip above it.
TEST(ClassifyWidget, ThePagerSitsRightUnderTheLastWholeRow) {
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    QListWidget* list = s.page.resultList();
    ASSERT_GE(list->count(), 8);
    // 9: the gap the filter strip keeps above the list.
    testenv::expectPagerUnderLastRow(&s.page, list, s.page.pager(), 1080, {560, 640, 720, 900, 1000}, 9);
}

// The filter strip and the pager line up with the grid of tiles: the strip's first label starts
// where the first tile does, the pager ends where the rows' last tile does (not in the scroll bar's
// column), and the keyword field is as tall as the buttons beside it, in the themes' style.
TEST(ClassifyWidget, TheFiltersAndThePagerLineUpWithTheTiles) {
    UiResources::init();
    const testenv::KeepStyleSheet keepSheet;
    qApp->setStyleSheet(ThemeSheet::load(ZqUtil::themeRoot(1)).value());
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    QListWidget* list = s.page.resultList();
    ASSERT_GE(list->count(), 8);
    const auto left = [&s](const QWidget* w) { return w->mapTo(&s.page, QPoint(0, 0)).x(); };
    for (const int width : {880, 1240}) {
        SCOPED_TRACE(width);
        s.page.resize(width, 720);
        QCoreApplication::processEvents();
        list->doItemsLayout();
        QCoreApplication::processEvents();
        const QWidget* first = list->itemWidget(list->item(0));
        int rowRight = 0;
        for (int i = 0; i < list->count(); ++i) {
            const QWidget* tile = list->itemWidget(list->item(i));
            if (tile->y() == first->y()) rowRight = std::max(rowRight, left(tile) + tile->width());
        }
        const auto* label = s.page.findChild<QLabel*>(QStringLiteral("label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(left(label), left(first));
        EXPECT_EQ(left(s.page.findChild<QLabel*>(QStringLiteral("label_3"))), left(first));
        EXPECT_EQ(left(s.page.pager()) + s.page.pager()->width(), rowRight);
        // The boxes that start a line of filters and the keyword field start at one x.
        for (const QComboBox* box : {s.page.categoryBox(), s.page.orderBox()}) {
            if (left(box) < left(s.page.languageBox())) {
                EXPECT_EQ(left(box), left(s.page.keywordEdit())) << box->objectName().toStdString();
            }
        }
        const QRect field = s.page.keywordEdit()->geometry();
        for (const QPushButton* button : {s.page.resetButton(), s.page.searchButton()}) {
            EXPECT_EQ(button->geometry().top(), field.top()) << button->objectName().toStdString();
            EXPECT_EQ(button->height(), field.height()) << button->objectName().toStdString();
        }
    }
}

// The page holds together from the window's least size (740 x 500: the page's room beside the
// navigation and under the title strip) up to a wide window, in English, whose words are the
// longest: the filters, the keyword field with its hint whole and its two buttons, the tiles and the
// pager; nothing overlaps, nothing is cut, and the list never scrolls sideways.
TEST(ClassifyWidget, ThePageHoldsTogetherFromTheLeastWindowUp) {
    UiResources::init();
    const testenv::ScopedLanguage english(2);
    ASSERT_TRUE(english.loaded());
    const testenv::KeepStyleSheet keepSheet;
    qApp->setStyleSheet(ThemeSheet::load(ZqUtil::themeRoot(1)).value());
    PageScope s;
    s.loadFilters();
    s.searched([&] { s.page.search(1); });
    QListWidget* list = s.page.resultList();
    ASSERT_GE(list->count(), 8);
    for (const QSize room : {QSize(540, 460), QSize(640, 560), QSize(880, 680), QSize(1240, 860)}) {
        SCOPED_TRACE(std::to_string(room.width()) + " x " + std::to_string(room.height()));
        s.page.resize(room);
        QCoreApplication::processEvents();
        list->doItemsLayout();
        QCoreApplication::processEvents();
        const QStringList faults = testenv::holdTogether(&s.page);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        // The keyword field shows its hint whole.
        QLineEdit* field = s.page.keywordEdit();
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->placeholderText()) + 60);
    }
}

// The drop-down lists and the keyword's history pop-up draw their rows from the theme's palette, in
// both themes: rows as tall as the program's menu items on the surface, the chosen row in the
// accent's soft tint, not Qt's default rows and highlight.
TEST(ClassifyWidget, ThePopUpsRowsTakeThePalette) {
    UiResources::init();
    const testenv::KeepStyleSheet keepSheet;
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme);
        const QString root = ZqUtil::themeRoot(theme);
        qApp->setStyleSheet(ThemeSheet::load(root).value());
        const QColor surface = ThemeSheet::colourIn(root, QStringLiteral("surface"));
        const QColor chosen = ThemeSheet::colourIn(root, QStringLiteral("accent-soft"));
        PageScope s;
        s.loadFilters();
        AppConfig::instance->update([](AppConfig::Values& v) {
            v.SearchHistories = {QStringLiteral("Star Courier"), QStringLiteral("Harbor Lights"),
                                 QStringLiteral("Moonlit Rally")};
        });
        // The row in a view's viewport: its height and the colour beside its text, at its left.
        const auto rowLook = [](QAbstractItemView* view, int row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            const QImage shown = view->viewport()->grab().toImage();
            const qreal ratio = shown.devicePixelRatio();
            return std::make_pair(rect.height(),
                                  QColor(shown.pixel(QPoint(rect.left() + 3, rect.center().y()) * ratio)));
        };

        QComboBox* box = s.page.categoryBox();
        ASSERT_GE(box->count(), 2);
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(waitFor([&] { return list->isVisible(); }));
        list->setCurrentIndex(list->model()->index(1, box->modelColumn()));
        QCoreApplication::processEvents();
        const auto [height, current] = rowLook(list, 1);
        const auto [otherHeight, other] = rowLook(list, 0);
        box->hidePopup();
        EXPECT_GE(height, 28);
        EXPECT_EQ(otherHeight, height);
        EXPECT_EQ(current.rgb(), chosen.rgb()) << current.name().toStdString();
        EXPECT_EQ(other.rgb(), surface.rgb()) << other.name().toStdString();

        s.page.keywordEdit()->clear();
        s.page.keywordEdit()->setFocus();
        QTest::keyClick(s.page.keywordEdit(), Qt::Key_Backspace);
        QAbstractItemView* popup = s.page.suggestionCompleter()->popup();
        ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
        popup->setCurrentIndex(popup->model()->index(1, 0));
        QCoreApplication::processEvents();
        const auto [historyHeight, historyCurrent] = rowLook(popup, 1);
        const auto [historyOtherHeight, historyOther] = rowLook(popup, 0);
        popup->hide();
        EXPECT_GE(historyHeight, 28);
        EXPECT_EQ(historyOtherHeight, historyHeight);
        EXPECT_EQ(historyCurrent.rgb(), chosen.rgb()) << historyCurrent.name().toStdString();
        EXPECT_EQ(historyOther.rgb(), surface.rgb()) << historyOther.name().toStdString();
    }
}
