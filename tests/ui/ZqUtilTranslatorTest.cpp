#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QTreeView>
#include <algorithm>
#include <utility>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "support/KeepStyleSheet.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"

namespace {
QString translate(const char* context, const char* text) {
    return QCoreApplication::translate(context, text);
}
}  // namespace

TEST(ZqUtil, LoadTranslatorLoadsTheLanguageAndSetsLang) {
    UiResources::init();
    const QLocale oldLocale;
    // code 0 follows the system's language (the default locale here); a language without files
    // falls back to the untranslated Chinese and still records a language.
    const struct {
        int code;
        const char* locale;
        bool loaded;
        int lang;
        const char* level;  // a system language without texts is no error
        const char* log;
        const char* error;   // ZQ "错误"
        const char* cancel;  // Qt's own "Cancel"
    } cases[] = {
        {2, "zh_CN", true, 2, "info", "load translator success. :/i18n/zq_en.qm", "Error", "Cancel"},
        {1, "en_US", true, 1, "info", "load translator success. :/i18n/zq_zh_CN.qm", "错误", "取消"},
        {0, "en_GB", true, 2, "info", "load translator success. :/i18n/zq_en.qm", "Error", "Cancel"},
        {0, "zh_CN", true, 1, "info", "load translator success. :/i18n/zq_zh_CN.qm", "错误", "取消"},
        {0, "fr_FR", false, 1, "info",
         "no translation for the system language fr_FR, the texts stay in Chinese", "错误", "取消"},
        {0, "C", false, 1, "info", "no translation for the system language C, the texts stay in Chinese",
         "错误", "取消"},
        {7, "en_US", false, 7, "error", "load translator fail. ", "错误", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.locale);
        testenv::ScopedSettings settings;
        AppConfig::instance->update([](AppConfig::Values& v) { v.Lang = 9; });
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
        testenv::LogCapture log;

        EXPECT_EQ(ZqUtil::loadTranslator(c.code), c.loaded);

        EXPECT_EQ(AppConfig::instance->get().Lang, c.lang);
        EXPECT_EQ(log.lines(c.level), std::vector<std::string>{c.log});
        if (std::string(c.level) != "error") {
            EXPECT_TRUE(log.lines("error").empty());
        }
        EXPECT_EQ(translate("ZQ", "错误"), QString::fromUtf8(c.error));
        EXPECT_EQ(translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel));
    }
    // Switching from Chinese to English replaces the texts, both the program's and Qt's.
    testenv::ScopedSettings settings;
    ASSERT_TRUE(ZqUtil::loadTranslator(1));
    EXPECT_EQ(translate("Systray", "退出"), QStringLiteral("退出"));
    ASSERT_TRUE(ZqUtil::loadTranslator(2));
    EXPECT_EQ(translate("Systray", "退出"), QStringLiteral("Quit"));
    EXPECT_EQ(translate("NetError", "网络错误：%1"), QStringLiteral("Network error: %1"));
    EXPECT_EQ(translate("QLineEdit", "&Paste"), QStringLiteral("&Paste"));

    // The other tests see the untranslated texts.
    EXPECT_FALSE(ZqUtil::loadTranslator(7));
    EXPECT_EQ(translate("Systray", "退出"), QStringLiteral("退出"));
    QLocale::setDefault(oldLocale);
}

// The English texts spell a word one way: the tray notice and the settings' choice both say
// "Minimise ... tray".
TEST(ZqUtil, EnglishNamesTheTrayOneWay) {
    UiResources::init();
    testenv::ScopedSettings settings;
    ASSERT_TRUE(ZqUtil::loadTranslator(2));
    for (const auto& [context, text] :
         {std::pair<const char*, const char*>{"MainWindow", "已最小化到托盘"},
          std::pair<const char*, const char*>{"SettingDialog", "最小化到托盘"}}) {
        const QString english = QCoreApplication::translate(context, text);
        SCOPED_TRACE(english.toStdString());
        EXPECT_TRUE(english.startsWith(QStringLiteral("Minimis"))) << context;
        EXPECT_TRUE(english.endsWith(QStringLiteral("to the tray"))) << context;
    }
    ZqUtil::loadTranslator(7);
}

// The English texts name the product one way wherever it shows (the window's title aside, which is
// looked up untranslated), and the games from the store by the store, not by being online.
TEST(ZqUtil, EnglishNamesTheProductAndTheStoreOneWay) {
    UiResources::init();
    testenv::ScopedSettings settings;
    ASSERT_TRUE(ZqUtil::loadTranslator(2));
    const struct {
        const char* context;
        const char* text;
        const char* english;
    } names[] = {
        {"LeftNavWidget", "佐卡模拟器", "Zoqari"},
        {"AboutDialog", "佐卡模拟器", "Zoqari"},
        {"UpdateDialog", "佐卡模拟器", "Zoqari"},
        {"MyGameWidget", "网络", "Store"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(std::string(n.context) + " " + n.text);
        EXPECT_EQ(QCoreApplication::translate(n.context, n.text), QString::fromUtf8(n.english));
    }
    EXPECT_TRUE(
        QCoreApplication::translate("FeaturedWidget", "佐卡推荐").startsWith(QStringLiteral("Zoqari ")));
    EXPECT_EQ(QCoreApplication::translate("ZQ", "佐卡模拟器"), QStringLiteral("佐卡模拟器"));
    ZqUtil::loadTranslator(7);
}

// In Chinese Qt's own dialogs speak Chinese too: Qt's translation, shipped with the system, is
// loaded with the program's, so a stock file dialog (the import's, the feedback picture's) labels
// its fields, its buttons and its columns in Chinese. In English they stay Qt's own words.
TEST(ZqUtil, StockDialogsSpeakTheProgramsLanguage) {
    UiResources::init();
    const auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() < 0xA000; });
    };
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang);
        testenv::ScopedSettings settings;
        ASSERT_TRUE(ZqUtil::loadTranslator(lang));
        QFileDialog dialog(nullptr, QStringLiteral("选择图片"), QDir::tempPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.show();
        QCoreApplication::processEvents();
        QStringList words;
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            if (auto* label = dialog.findChild<QLabel*>(QLatin1String(name))) words << label->text();
        if (auto* box = dialog.findChild<QDialogButtonBox*>())
            for (QAbstractButton* button : box->buttons()) words << button->text();
        if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
            words << view->model()->headerData(0, Qt::Horizontal).toString();
        dialog.hide();
        // The list's type column: the file's type by the system's list of types, in the language.
        words << QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")).comment();
        ASSERT_GE(words.size(), 6) << words.join(QStringLiteral(" | ")).toStdString();
        for (const QString& word : words) EXPECT_EQ(chinese(word), lang == 1) << word.toStdString();
    }
    // The other tests see Qt's texts as written.
    testenv::ScopedSettings settings;
    EXPECT_FALSE(ZqUtil::loadTranslator(7));
    EXPECT_EQ(translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
}

// With the program's look in place, a stock file dialog opens at a size that shows it whole: every
// column but the name as wide as what it shows, the name the rest and its entries whole, and the
// places at the left their names' width; in both languages.
TEST(ZqUtil, AStockFileDialogShowsItsColumnsAndPlacesWhole) {
    UiResources::init();
    const testenv::KeepStyleSheet keepSheet;
    const QString folder = testenv::freshDir(QStringLiteral("filedialog"));
    for (const char* name : {"controller settings.jpg", "error message.bmp", "a.jpg"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang);
        testenv::ScopedSettings settings;
        ZqUtil::loadTranslator(lang);
        ASSERT_TRUE(ZqUtil::applyTheme());
        QFileDialog dialog(nullptr, QStringLiteral("选择图片"), folder);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(testenv::waitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }));
        QCoreApplication::processEvents();
        view->doItemsLayout();
        QCoreApplication::processEvents();
        const QHeaderView* header = view->header();
        const QFontMetrics metrics = view->fontMetrics();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = view->model()->index(row, column, view->rootIndex());
                const QString text = index.data().toString();
                // Its text, with the name's picture beside it.
                const int needed =
                    metrics.horizontalAdvance(text) + (column == 0 ? view->iconSize().width() : 0);
                EXPECT_LE(needed, header->sectionSize(column))
                    << title.toStdString() << ": " << text.toStdString();
            }
        }
        EXPECT_LE(header->length(), view->viewport()->width());
        auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(places, nullptr);
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QModelIndex index = places->model()->index(row, 0);
            EXPECT_LE(places->sizeHintForIndex(index).width(), places->viewport()->width())
                << index.data().toString().toStdString();
        }
        // Still on the screen.
        EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.geometry()));
        dialog.hide();
    }
    testenv::ScopedSettings settings;
    ZqUtil::loadTranslator(7);
}
