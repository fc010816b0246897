// The details dialog: filled from the stand-in's reply with its pictures through the picture cache,
// a failed request, the screenshots' shape, the picture dialog opened at the clicked screenshot, the
// languages, and a description that cannot read local files.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/ZqUtil.h"
#include "dialogs/ModalRunner.h"
#include "picturecache/DownloadItemMgr.h"
#include "standin/Catalogue.h"
#include "support/GameItemScope.h"
#include "support/PlainTextLabels.h"
#include "support/ScopedLanguage.h"
#include "ui/UiResources.h"
#include "ui/common/CatalogueNames.h"
#include "ui/gameitem/DescriptionEdit.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/PictureDialog.h"
#include "ui/gameitem/ProgressButton.h"
#include "widgets/QtCarousel.h"
#include "widgets/QtStarRating.h"

using gameitemtest::Scope;
using gameitemtest::service;
using testenv::waitFor;

namespace {

const standin::CatalogueGame& catalogueGame(bool portrait) {
    for (const auto& g : service().catalogue().games())
        if (g.portraitShots == portrait && g.screenshots >= 2) return g;
    return service().catalogue().games().front();
}

struct Seen {
    QString name, original, language, size, emulator, category, button;
    int rating = -1;
    int32_t sourceId = 0, itemType = 0;
    int pictures = 0;
    QSize pictureSize;
    int carouselHeight = 0;
    int carouselItems = 0;
    bool stillRow = false;
    int bottomMargin = 0, sideMargin = 0;
    bool fitsItsContents = false;
    int wholeCards = 0, cutCards = 0;
};

QString text(QDialog& d, const char* name) {
    auto* l = d.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

}  // namespace

TEST(GameInfoDialog, FilledFromTheServiceWithItsScreenshots) {
    for (const bool portrait : {false, true}) {
        SCOPED_TRACE(portrait);
        Scope scope;
        const auto& game = catalogueGame(portrait);
        std::optional<Seen> seen;
        ScopedSeam runner(
            ModalRunner::seam(), ModalRunner::Runner([&](QDialog& d) {
                auto& info = static_cast<GameInfoDialog&>(d);
                // Every screenshot arrives before the carousel gets its list.
                EXPECT_TRUE(waitFor([&] { return info.pictures().size() == game.screenshots; }));
                Seen s;
                s.name = text(d, "lblGameName");
                s.original = text(d, "lblOriginalName");
                s.language = text(d, "lblLanguage");
                s.size = text(d, "lblSize");
                s.emulator = text(d, "lblEmuType");
                s.category = text(d, "lblCategory");
                s.button = info.startButton()->text();
                s.rating = d.findChild<QtStarRating*>(QStringLiteral("rating"))->rating();
                s.sourceId = info.startButton()->sourceId();
                s.itemType = info.startButton()->itemType();
                s.pictures = info.pictures().size();
                s.pictureSize = info.pictureSize();
                s.carouselItems = info.carousel()->items().size();
                // At rest, as the dialog shows it: its screenshots as whole cards only.
                d.show();
                QtCarousel* carousel = info.carousel();
                EXPECT_TRUE(waitFor([carousel] { return carousel->currentIndex() >= 0; }));
                s.carouselHeight = carousel->height();
                s.stillRow = !carousel->hasControls();
                // A still row keeps no room for indicator bars: the dialog's margin under the
                // pictures is the one at its sides.
                const int side = d.findChild<QLabel*>(QStringLiteral("lbl"))->mapTo(&d, QPoint(0, 0)).x();
                const int shotsEnd =
                    carousel->mapTo(&d, QPoint(0, 0)).y() + carousel->contentRect().bottom() + 1;
                s.bottomMargin = d.height() - shotsEnd;
                s.sideMargin = side;
                // As high as what it holds: no stretched gaps.
                s.fitsItsContents = d.height() == d.sizeHint().height();
                (void)carousel->grab();
                for (const BannerItem& card : carousel->items()) {
                    if (!card.rect.isValid()) continue;
                    ++(carousel->contentRect().contains(card.rect) ? s.wholeCards : s.cutCards);
                }
                d.hide();
                seen = s;
                return int(QDialog::Rejected);
            }));
        GameInfoDialog::showGameInfo(uint64_t(game.id), nullptr);
        // The details come from the pool: the call returns before them.
        EXPECT_FALSE(seen.has_value());
        ASSERT_TRUE(waitFor([&] { return seen.has_value(); }));
        EXPECT_EQ(seen->name, QString::fromStdString(game.name));
        EXPECT_EQ(seen->original, QString::fromStdString(game.orgName));
        EXPECT_FALSE(seen->language.isEmpty());
        EXPECT_TRUE(seen->size.endsWith(QLatin1Char('M')));
        EXPECT_EQ(seen->emulator, QString::fromUtf8(game.platform->name));
        EXPECT_FALSE(seen->category.isEmpty());
        EXPECT_EQ(seen->button, QStringLiteral("获取"));
        EXPECT_EQ(seen->rating, game.rating);
        EXPECT_EQ(seen->sourceId, game.id);
        EXPECT_EQ(seen->itemType, ITEM_GAME);
        EXPECT_EQ(seen->pictures, game.screenshots);
        EXPECT_EQ(seen->pictureSize, portrait ? QSize(120, 180) : QSize(180, 120));
        EXPECT_EQ(seen->stillRow, game.screenshots <= 3);
        const int indicator = seen->stillRow ? 0 : QtCarousel::kIndicatorHeight;
        EXPECT_EQ(seen->carouselHeight, (portrait ? 180 : 120) + indicator);
        if (seen->stillRow) {
            EXPECT_EQ(seen->bottomMargin, seen->sideMargin);
        }
        EXPECT_TRUE(seen->fitsItsContents);
        EXPECT_EQ(seen->carouselItems, game.screenshots);
        EXPECT_EQ(seen->cutCards, 0);
        EXPECT_GE(seen->wholeCards, std::min(game.screenshots, 3));
        EXPECT_TRUE(scope.toasts().empty());
    }
}

TEST(GameInfoDialog, FailedRequestShowsItsErrorAndNoDialog) {
    Scope scope;
    service().setFault(standin::Endpoint::GameInfo, standin::Fault::status(500));
    bool ran = false;
    ScopedSeam runner(ModalRunner::seam(), ModalRunner::Runner([&](QDialog&) {
                          ran = true;
                          return 0;
                      }));
    GameInfoDialog::showGameInfo(uint64_t(service().catalogue().games().front().id), nullptr);
    EXPECT_TRUE(waitFor([&] { return !scope.toasts().empty(); }));
    EXPECT_FALSE(ran);
    ASSERT_FALSE(scope.toasts().empty());
    EXPECT_EQ(scope.toasts().front().kind, AppUtil2::Kind::Error);
    EXPECT_FALSE(scope.toasts().front().text.isEmpty());
}

// The screenshots arrive in any order (one already in the cache comes first); the carousel shows
// them in the reply's order.
TEST(GameInfoDialog, ScreenshotsKeepTheReplysOrder) {
    Scope scope;
    const standin::CatalogueGame* game = nullptr;
    for (const auto& g : service().catalogue().games())
        if (g.screenshots >= 4 && !g.portraitShots) game = &g;
    ASSERT_NE(game, nullptr);
    // Each screenshot's file in the cache, in the reply's order; the last one fetched first.
    std::vector<QString> files(std::size_t(game->screenshots));
    int fetched = 0;
    for (int n = game->screenshots; n >= 1; --n) {
        const std::string shot = "/pic/shot/" + std::to_string(game->id) + "-" + std::to_string(n) + ".jpg";
        DownloadItemMgr::get(ZqUtil::imageUrl(shot))->into([&files, &fetched, n](const QString& path) {
            files[std::size_t(n - 1)] = path;
            ++fetched;
        });
        if (n == game->screenshots) {
            ASSERT_TRUE(waitFor([&] { return fetched == 1; }));
        }
    }
    ASSERT_TRUE(waitFor([&] { return fetched == game->screenshots; }));
    // Only the last one is in the cache for the dialog's requests.
    for (int n = 0; n + 1 < game->screenshots; ++n) QFile::remove(files[std::size_t(n)]);

    std::optional<std::vector<QString>> shown;
    ScopedSeam runner(
        ModalRunner::seam(), ModalRunner::Runner([&](QDialog& d) {
            auto& info = static_cast<GameInfoDialog&>(d);
            EXPECT_TRUE(waitFor([&] { return info.carousel()->items().size() == game->screenshots; }));
            std::vector<QString> order;
            for (const BannerItem& item : info.carousel()->items()) order.push_back(item.userData.toString());
            shown = order;
            return int(QDialog::Rejected);
        }));
    GameInfoDialog::showGameInfo(uint64_t(game->id), nullptr);
    ASSERT_TRUE(waitFor([&] { return shown.has_value(); }));
    EXPECT_EQ(*shown, files);
}

TEST(GameInfoDialog, ScreenshotClickOpensThePicturesAtThatOne) {
    Scope scope;
    const auto& game = catalogueGame(false);
    std::optional<int> shownIndex;
    int shownCount = 0;
    ScopedSeam runner(
        ModalRunner::seam(), ModalRunner::Runner([&](QDialog& d) {
            if (auto* info = qobject_cast<GameInfoDialog*>(&d)) {
                EXPECT_TRUE(waitFor([&] { return info->pictures().size() == game.screenshots; }));
                info->onCarouselClicked(1, QVariant());
            } else if (auto* pictures = qobject_cast<PictureDialog*>(&d)) {
                // The carousel's first tick steps onto the clicked picture.
                EXPECT_TRUE(waitFor([&] { return pictures->carousel()->currentIndex() == 1; }));
                shownIndex = pictures->carousel()->currentIndex();
                shownCount = pictures->carousel()->items().size();
                EXPECT_EQ(pictures->windowTitle(), QString::fromStdString(game.name));
            }
            return int(QDialog::Rejected);
        }));
    GameInfoDialog::showGameInfo(uint64_t(game.id), nullptr);
    ASSERT_TRUE(waitFor([&] { return shownIndex.has_value(); }));
    EXPECT_EQ(*shownIndex, 1);
    EXPECT_EQ(shownCount, game.screenshots);
}

TEST(GameInfoDialog, TranslatesEachLanguage) {
    apifox::Game g;
    EXPECT_EQ(GameInfoDialog::translateLanguages(g), QString());
    g.language = "中文|英文";
    EXPECT_EQ(GameInfoDialog::translateLanguages(g), QStringLiteral("中文 | 英文"));
    g.language = "日文||";
    EXPECT_EQ(GameInfoDialog::translateLanguages(g), QStringLiteral("日文"));
    g.language = "某种语言";  // one the program does not know: shown as sent
    EXPECT_EQ(GameInfoDialog::translateLanguages(g), QStringLiteral("某种语言"));

    // In English every category and language the catalogue tags its games with reads in English.
    UiResources::init();
    const testenv::ScopedLanguage english(2);
    ASSERT_TRUE(english.loaded());
    g.language = "简体中文|繁体中文|英文";
    EXPECT_EQ(GameInfoDialog::translateLanguages(g),
              QStringLiteral("Simplified Chinese | Traditional Chinese | English"));
    QStringList names = CatalogueNames::known();
    for (const auto& list : {standin::Catalogue::categories(), standin::Catalogue::languages()})
        for (const std::string& name : list) names << QString::fromStdString(name);
    for (const QString& name : names) {
        const QString shown = CatalogueNames::shown(name);
        EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
            << name.toStdString() << " shows as " << shown.toStdString();
    }
}

TEST(GameInfoDialog, OpensForARecordWithoutOptionalFields) {
    Scope scope;
    apifox::Game g;
    g.gameid = "abc";
    g.gamename = "Bare";
    GameInfoDialog dialog(g);
    EXPECT_EQ(text(dialog, "lblGameName"), QStringLiteral("Bare"));
    EXPECT_EQ(dialog.findChild<QtStarRating*>(QStringLiteral("rating"))->rating(), 0);
    EXPECT_EQ(dialog.startButton()->text(), QStringLiteral("启动"));  // id 0
    EXPECT_EQ(dialog.pictures().size(), 0);
}

// The description is the service's HTML: an <img> naming a local file must not read that file.
TEST(GameInfoDialog, DescriptionLoadsNoLocalFiles) {
    Scope scope;
    const QString secret = testenv::freshDir(QStringLiteral("secret")) + QStringLiteral("/secret.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(secret));
    const QUrl absolute = QUrl::fromLocalFile(secret);
    apifox::Game g;
    g.gameid = "1";
    g.description = "<p>Hello</p><img src=\"" + absolute.toString().toStdString() + "\"><img src=\"" +
                    secret.toStdString() + "\">";
    GameInfoDialog dialog(g);
    auto* edit = dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->toPlainText().contains(QStringLiteral("Hello")));
    dialog.show();
    QCoreApplication::processEvents();
    for (const QUrl& url : {absolute, QUrl(secret)}) {
        const QVariant loaded = edit->document()->resource(QTextDocument::ImageResource, url);
        EXPECT_TRUE(loaded.toByteArray().isEmpty()) << url.toString().toStdString();
        EXPECT_NE(qvariant_cast<QImage>(loaded).size(), image.size()) << url.toString().toStdString();
    }
}

TEST(GameInfoDialog, NamesAreShownAsPlainText) {
    Scope scope;
    apifox::Game g;
    g.gameid = "1000001";
    g.gamename = plaintext::hostileText().toStdString();
    g.orgname = plaintext::hostileText().toStdString();
    GameInfoDialog dialog(g);
    dialog.show();
    int seen = 0;
    EXPECT_EQ(plaintext::richLabels(dialog, QStringLiteral("<img"), &seen), QStringList());
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(text(dialog, "lblGameName"), plaintext::hostileText());
}

// The get/start button stands under the game's facts, in line with them; the description's box is
// as high as its text (its lines with even padding for a short one, up to its most for a long one,
// which scrolls), and the dialog as high as what it holds.
TEST(GameInfoDialog, TheButtonSitsUnderTheFactsAndTheDescriptionFitsItsText) {
    Scope scope;
    int shortDialog = 0;
    for (const int sentences : {1, 2, 3, 60}) {
        SCOPED_TRACE(sentences);
        apifox::Game g;
        g.gameid = "1000001";
        g.gamename = "Amber Block Racer";
        g.orgname = "Demo Title No. 4";
        std::string description;
        for (int i = 0; i < sentences; ++i) description += "A racing game made for the local demo service. ";
        g.description = description;
        GameInfoDialog dialog(g);
        dialog.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        auto* name = dialog.findChild<QLabel*>(QStringLiteral("lblGameName"));
        auto* facts = dialog.findChild<QLabel*>(QStringLiteral("lblLanguage"));
        auto* button = dialog.startButton();
        const QRect factsRect(facts->mapTo(&dialog, QPoint(0, 0)), facts->size());
        const QRect buttonRect(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_EQ(buttonRect.left(), name->mapTo(&dialog, QPoint(0, 0)).x());
        EXPECT_GT(buttonRect.top(), factsRect.bottom());
        EXPECT_LT(buttonRect.top() - factsRect.bottom(), 24);

        auto* edit = dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"));
        const int text = int(edit->document()->size().height());
        if (sentences < 60) {
            // A few lines of text in a box of just their height: the padding is as deep below the
            // last line as above the first, with no empty band under it.
            const int margins = int(2 * edit->document()->documentMargin());
            const int lines = (text - margins) / edit->fontMetrics().lineSpacing();
            EXPECT_LE(lines, 3);
            EXPECT_GE(edit->viewport()->height(), text);
            EXPECT_LE(edit->viewport()->height(), text + 1) << lines << " lines";
            if (sentences == 1) shortDialog = dialog.height();
        } else {
            EXPECT_EQ(edit->height(), DescriptionEdit::kMaxHeight);
            EXPECT_GT(text, edit->viewport()->height());
            EXPECT_GT(dialog.height(), shortDialog);
        }
        // Nothing below the screenshots: the dialog ends with them.
        auto* shots = dialog.findChild<QWidget*>(QStringLiteral("wigBanner"));
        EXPECT_LE(dialog.height() - (shots->mapTo(&dialog, QPoint(0, 0)).y() + shots->height()), 16 + 2);
    }
}

// A description never ends a paragraph on a word or two alone when a slightly narrower text avoids
// it (a seventh of the box at most), and keeps the box's width when nothing does.
TEST(DescriptionEdit, NoParagraphEndsOnALoneWord) {
    DescriptionEdit edit;
    edit.setFixedWidth(420);
    edit.show();
    const QString sentence =
        QStringLiteral("《琥珀方块竞速赛》是为本地演示服务生成的平台射击游戏，封面和截图都是自动绘制的图片。");
    int narrowed = 0;
    for (int length = 20; length <= 90; ++length) {
        QString text;
        while (text.size() < length) text += sentence;
        text = text.left(length - 1) + QStringLiteral("。");
        edit.setPlainText(text);
        SCOPED_TRACE(text.toStdString());
        // The last line as drawn, with its Chinese characters counted.
        edit.document()->documentLayout()->documentSize();
        const QTextBlock block = edit.document()->firstBlock();
        const QTextLayout* layout = block.layout();
        ASSERT_NE(layout, nullptr);
        if (layout->lineCount() > 1) {
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            const QString shown = block.text().mid(last.textStart(), last.textLength());
            int characters = 0;
            for (const QChar c : shown) characters += c.isPunct() ? 0 : 1;
            EXPECT_GE(characters, 3) << shown.toStdString();
        }
        const int width = int(edit.document()->textWidth());
        EXPECT_LE(width, edit.viewport()->width());
        EXPECT_GE(width, edit.viewport()->width() - edit.viewport()->width() / 7);
        if (width < edit.viewport()->width()) ++narrowed;
    }
    // Some lengths needed the narrower text; the rest kept the whole width.
    EXPECT_GT(narrowed, 0);
    EXPECT_EQ(DescriptionEdit::shortEnding(QStringLiteral("文件。")), true);
    EXPECT_EQ(DescriptionEdit::shortEnding(QStringLiteral("占位文件。")), false);
    EXPECT_EQ(DescriptionEdit::shortEnding(QStringLiteral("demo.")), true);
    EXPECT_EQ(DescriptionEdit::shortEnding(QStringLiteral("the demo.")), false);
}
