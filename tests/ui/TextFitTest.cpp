// Every text of the windows fits its label, button or field, in Chinese and in English: nothing is cut
// off, elided or pushed out of its widget.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionToolButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "db/DbUtil.h"
#include "db/Game.h"
#include "dialogs/InputDialog.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/TipDialog.h"
#include "download/DownloadTask.h"
#include "download/ModuleList.h"
#include "emulator/EmulatorUtil.h"
#include "records/ContactUs.h"
#include "records/DownloadUrl.h"
#include "records/GameList.h"
#include "records/UpdateInfo.h"
#include "support/DownloadPageFixture.h"
#include "support/ScopedLanguage.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/classify/ClassifyWidget.h"
#include "ui/downloadmgr/DownloadMgrWidget.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/GameItem.h"
#include "ui/gameitem/NewItem.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/gameitem/SourceDialog.h"
#include "ui/mainwindow/LaunchFailureDialog.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mygame/MyGameItem.h"
#include "ui/mygame/MyGameWidget.h"
#include "ui/paneldialogs/AboutDialog.h"
#include "ui/paneldialogs/ContactUsDialog.h"
#include "ui/paneldialogs/FeedbackDialog.h"
#include "ui/paneldialogs/GamepadTestDialog.h"
#include "ui/paneldialogs/QrDialog.h"
#include "ui/setting/SettingDialog.h"
#include "ui/setting/UpdateDialog.h"

namespace {

// The space a line edit's placeholder has: from where its text starts to its contents' right edge.
int placeholderRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const int kMargin = 2;  // the line edit's own margin inside its contents
    return contents.right() - kMargin - edit->textMargins().right() -
           edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}

// The texts shown in `root` that do not fit their widget, as "object name: text".
QStringList cutTexts(const QWidget* root) {
    QStringList cut;
    auto note = [&cut](const QWidget* w, const QString& text) {
        cut << w->objectName() + QStringLiteral(": ") + text;
    };
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Plain labels only: the marquee and elided labels fit their texts on purpose.
        if (label->metaObject() != &QLabel::staticMetaObject || !label->isVisibleTo(root)) continue;
        if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width();
        if (!fits) note(label, label->text());
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
        if (button->sizeHint().width() > button->width()) note(button, button->text());
    }
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(root) || edit->placeholderText().isEmpty() || !edit->text().isEmpty())
            continue;
        if (edit->fontMetrics().horizontalAdvance(edit->placeholderText()) > placeholderRoom(edit))
            note(edit, edit->placeholderText());
    }
    return cut;
}

// The navigation's entries that would not hold their text when checked, as "object name: text": a
// checked entry is drawn bold, so its text is measured bold, as QToolButton measures it.
QStringList cutWhenChecked(const QWidget* nav) {
    QStringList cut;
    for (const QToolButton* button : nav->findChildren<QToolButton*>()) {
        if (!button->isCheckable() || button->text().isEmpty() || !button->isVisibleTo(nav)) continue;
        if (button->toolButtonStyle() != Qt::ToolButtonTextBesideIcon) continue;
        QFont bold = button->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        const int text = fm.size(Qt::TextShowMnemonic, button->text()).width() +
                         2 * fm.horizontalAdvance(QLatin1Char(' '));
        QStyleOptionToolButton option;
        option.initFrom(button);
        option.font = bold;
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        option.toolButtonStyle = button->toolButtonStyle();
        option.state |= QStyle::State_On;
        const QSize contents(button->iconSize().width() + 4 + text,
                             std::max(button->iconSize().height(), fm.height()));
        const QSize need =
            button->style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, button);
        if (need.width() > button->width())
            cut << button->objectName() + QStringLiteral(": ") + button->text();
    }
    return cut;
}

// The checkable push buttons with an icon (the settings' page buttons) whose text, drawn bold when
// checked, would end less than 8 px from the button's right edge, as "object name: text": a checked
// entry keeps room at its right as it does at its left.
QStringList crampedWhenChecked(const QWidget* root) {
    constexpr int kIconGap = 4;  // between a push button's icon and its text
    constexpr int kRoom = 8;
    QStringList cramped;
    for (const QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->isCheckable() || button->icon().isNull() || button->text().isEmpty() ||
            !button->isVisibleTo(root))
            continue;
        QFont bold = button->font();
        bold.setBold(true);
        QStyleOptionButton option;
        option.initFrom(button);
        option.state |= QStyle::State_On;
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int textEnd = contents.left() + button->iconSize().width() + kIconGap +
                            QFontMetrics(bold).horizontalAdvance(button->text());
        if (button->width() - textEnd < kRoom)
            cramped << button->objectName() + QStringLiteral(": ") + button->text();
    }
    return cramped;
}

// The lines a word-wrapped label shows its text in, as the label breaks it at its width.
QStringList shownLines(const QLabel* label) {
    QString text = label->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A text broken so that a line holds one short word alone, or one Chinese character (punctuation
// aside), as "line 1 | line 2"; empty when it breaks where a reader expects. A long word (a path)
// fills its line and may stand alone.
std::string loneWord(const QLabel* label) {
    const QStringList lines = shownLines(label);
    if (lines.size() < 2) return std::string();
    for (const QString& line : lines) {
        QString bare;
        for (const QChar c : line)
            if (!c.isPunct() && c != QChar(0x2060)) bare += c;
        bare = bare.trimmed();
        if (bare.isEmpty()) continue;  // the gap between two paragraphs
        const bool chinese = bare.at(0).unicode() >= 0x2E80;
        const bool oneWord = !bare.contains(QLatin1Char(' ')) && !bare.contains(QChar::Nbsp);
        if (chinese ? bare.size() <= 1 : oneWord && bare.size() < 12)
            return lines.join(QStringLiteral(" | ")).toStdString();
    }
    return std::string();
}

// The program's texts shown in `root` still in Chinese, as "object name: text": in English none is
// (the catalogue's own names and descriptions aside, which the callers keep out, and the language
// choices, each named in its own language).
QStringList chineseTexts(const QWidget* root) {
    static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    static const QStringList ownNames = {QStringLiteral("rbCN"), QStringLiteral("rbTW")};
    QStringList found;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || ownNames.contains(w->objectName())) continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        if (text.contains(han)) found << w->objectName() + QStringLiteral(": ") + text;
    }
    return found;
}

// The words of an English title after its first that are capitalised though they name nothing
// (titles are in sentence case); empty when there are none.
std::string titleCased(const QString& title) {
    static const QStringList names = {QStringLiteral("Qt"), QStringLiteral("Wine"), QStringLiteral("Zoqari"),
                                      QStringLiteral("WeChat"), QStringLiteral("QQ")};
    QStringList wrong;
    const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 1; i < words.size(); ++i)
        if (words[i].at(0).isUpper() && !names.contains(words[i])) wrong << words[i];
    return wrong.isEmpty() ? std::string()
                           : (title + QStringLiteral(": ") + wrong.join(QLatin1Char(' '))).toStdString();
}

std::string shownChinese(const QWidget& w) {
    return chineseTexts(&w).join(QLatin1Char('\n')).toStdString();
}

// A width at which `text` breaks between a number and the word it is joined to ("32-" | "bit"), with
// its lines; empty when no width from a narrow line to a wide one breaks it there. Every character
// of the text that keeps such a term together is in the font itself, not taken from another one.
std::string termBrokenAtSomeWidth(const QString& text, const QFont& font) {
    const QChar keptHyphen(0x2011);
    if (text.contains(keptHyphen) && !QFontMetrics(font).inFontUcs4(keptHyphen.unicode()))
        return "the font has no U+2011";
    for (int width = 120; width <= 720; ++width) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << text.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QString& line = lines[i];
            const bool hyphen = line.endsWith(QLatin1Char('-')) || line.endsWith(keptHyphen);
            if (hyphen && line.size() >= 2 && line.at(line.size() - 2).isDigit() && !lines[i + 1].isEmpty() &&
                lines[i + 1].at(0).isLetterOrNumber())
                return std::to_string(width) + ": " + lines.join(QStringLiteral(" | ")).toStdString();
        }
    }
    return std::string();
}

// Shows `w` as the user would see it and lists what is cut, one text a line.
std::string shownCut(QWidget& w) {
    w.show();
    QApplication::processEvents();
    return cutTexts(&w).join(QLatin1Char('\n')).toStdString();
}

// The download manager's surroundings (library, folders) for the settings dialog's lists, and the
// light theme (both themes share one style sheet, so their sizes are the same).
class TextFitTest : public dlpage::PageTest {
protected:
    void SetUp() override {
        UiResources::init();
        PageTest::SetUp();
        db::Emulator emulator;
        emulator.id = 1220001;
        emulator.name = "Fusion";
        emulator.emu_type = 122;
        emulator.version = "3.64";
        emulator.desc = "Sega Mega Drive / Genesis, Master System and Game Gear emulator.";
        ASSERT_TRUE(DbUtil::replace(emulator));
        apifox::Module module;
        module.id = 3;
        module.name = "DirectX9c x86";
        module.desc = "DirectX 9.0c end-user runtime libraries (d3dx9).";
        moduleList.clear();
        moduleList.append({module});
    }
    void TearDown() override {
        moduleList.clear();
        qApp->setStyleSheet(QString());
        PageTest::TearDown();
    }
    // The language's texts, settings of its own and the theme applied.
    static void applyTheme() {
        AppConfig::instance->update([](AppConfig::Values& v) { v.Theme = 1; });
        ASSERT_TRUE(ZqUtil::applyTheme());
    }
};

}  // namespace

TEST_F(TextFitTest, NoTextIsCutInEitherLanguage) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        AppConfig::instance->update(
            [this](AppConfig::Values& v) { v.RomPath = testenv::freshDir(QStringLiteral("games")); });

        // In English nothing of the program's own shows in Chinese.
        const bool english = lang == 2;
        auto noChinese = [english](const QWidget& w) { return english ? shownChinese(w) : std::string(); };

        SettingDialog settings;
        EXPECT_EQ(shownCut(settings), "") << "settings, general page";
        EXPECT_EQ(crampedWhenChecked(&settings).join(QLatin1Char('\n')).toStdString(), "")
            << "settings, page buttons checked";
        EXPECT_EQ(noChinese(settings), "") << "settings, general page";
        for (const char* page : {"btnEmu", "btnModule"}) {
            settings.findChild<QPushButton*>(QLatin1String(page))->click();
            const char* list = page == std::string("btnEmu") ? "lstEmu" : "lstModule";
            auto* rows = settings.findChild<QListWidget*>(QLatin1String(list));
            ASSERT_TRUE(testenv::waitFor([rows] { return rows->count() > 0; }));
            EXPECT_EQ(shownCut(settings), "") << list;
        }
        settings.findChild<QPushButton*>(QStringLiteral("btnLicense"))->click();
        EXPECT_EQ(shownCut(settings), "") << "licences";
        EXPECT_EQ(noChinese(settings), "") << "licences";
        EXPECT_EQ(loneWord(settings.findChild<QLabel*>(QStringLiteral("lblLicenseIntro"))), "");
        settings.hide();

        apifox::UpdateInfo info;
        info.version = "1.0.8";
        info.description = "1.0.8";
        UpdateDialog update(info);
        EXPECT_EQ(shownCut(update), "") << "update";

        apifox::DownloadUrl reply;
        reply.source_data.address = "来源：演示镜像";
        reply.source_data.share_name = "来自演示用户的分享";
        db::Game game;
        game.name = "Moonlit Rally";
        game.size = "12.5";
        SourceDialog source(reply, game);
        EXPECT_EQ(shownCut(source), "") << "source";

        FeedbackDialog feedback;
        EXPECT_EQ(shownCut(feedback), "") << "feedback";

        ClassifyWidget category;
        category.resize(1100, 700);
        EXPECT_EQ(shownCut(category), "") << "category page";

        // The navigation, each entry checked in turn.
        LeftNavWidget nav;
        nav.resize(LeftNavWidget::kUnfoldedWidth, 720);
        EXPECT_EQ(shownCut(nav), "") << "navigation";
        EXPECT_EQ(noChinese(nav), "") << "navigation";
        for (QToolButton* entry : nav.findChildren<QToolButton*>()) {
            if (!entry->isCheckable()) continue;
            entry->click();
            QApplication::processEvents();
            EXPECT_EQ(cutTexts(&nav).join(QLatin1Char('\n')).toStdString(), "")
                << entry->objectName().toStdString();
        }
        EXPECT_EQ(cutWhenChecked(&nav).join(QLatin1Char('\n')).toStdString(), "") << "navigation, checked";

        // The dialogs with labels of a fixed size.
        AboutDialog about;
        EXPECT_EQ(shownCut(about), "") << "about";
        EXPECT_EQ(noChinese(about), "") << "about";
        QrDialog shop;
        EXPECT_EQ(shownCut(shop), "") << "shop";
        EXPECT_EQ(noChinese(shop), "") << "shop";
        apifox::ContactUs contact;
        ContactUsDialog contactDialog(contact);
        EXPECT_EQ(shownCut(contactDialog), "") << "contact";
        EXPECT_EQ(noChinese(contactDialog), "") << "contact";
        GamepadTestDialog pads;
        EXPECT_EQ(shownCut(pads), "") << "gamepad test";
        EXPECT_EQ(noChinese(pads), "") << "gamepad test";
        pads.hide();

        // The details with the catalogue's most languages and a category, names in English.
        apifox::Game details;
        details.gameid = "1000001";
        details.gamename = "Amber Block Racer";
        details.orgname = "Demo Title No. 4";
        details.language = "简体中文|繁体中文|日文|英文|韩文";
        details.categoryshortname = "角色扮演";
        details.emulatorshortname = "MAMEPlus";
        details.size = "1024.5";
        details.description = "A racing game made for the local demo service.";
        GameInfoDialog detailsDialog(details);
        EXPECT_EQ(shownCut(detailsDialog), "") << "details";
        EXPECT_EQ(noChinese(detailsDialog), "") << "details";
        detailsDialog.hide();

        // The English titles are in sentence case, every one.
        LaunchFailure failed;
        failed.game = QStringLiteral("Paper Rally");
        failed.cause = LaunchFailure::Cause::GameMissing;
        const LaunchFailureDialog failure(failed);
        if (english) {
            for (const QWidget* dialog :
                 std::initializer_list<const QWidget*>{&settings, &update, &source, &feedback, &about, &shop,
                                                       &contactDialog, &pads, &detailsDialog, &failure})
                EXPECT_EQ(titleCased(dialog->windowTitle()), "") << dialog->objectName().toStdString();
        }
        TipDialog tip(QStringLiteral("提示"));
        EXPECT_EQ(shownCut(tip), "") << "tip";
        InputDialog input(QStringLiteral("输入"));
        EXPECT_EQ(shownCut(input), "") << "input";
    }
}

// The general settings page's rows stand in columns in either language: the second choice of every
// row starts on one line, and so does the third; the download folder's field is as high as the
// buttons beside it, and the buttons at the right of the rows share one column and width.
TEST_F(TextFitTest, TheGeneralSettingsRowsShareTheirColumns) {
    const std::vector<std::vector<const char*>> rows = {{"chkStartup"},
                                                        {"rbTray", "rbExitApp"},
                                                        {"rbAuto", "rbGamepad", "rbKeyboard"},
                                                        {"rbCN", "rbEN"},
                                                        {"rbUpdateStartup", "rbUpdateManual"},
                                                        {"rbThemeAuto", "rbThemeLight", "rbThemeDark"}};
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        SettingDialog settings;
        settings.show();
        QApplication::processEvents();
        auto x = [&settings](const char* name) {
            const auto* w = settings.findChild<QWidget*>(QLatin1String(name));
            EXPECT_NE(w, nullptr) << name;
            return w ? w->mapTo(&settings, QPoint(0, 0)).x() : -1;
        };
        for (std::size_t column = 0; column < 3; ++column) {
            const char* first = nullptr;
            for (const auto& row : rows) {
                if (row.size() <= column) continue;
                if (!first)
                    first = row[column];
                else
                    EXPECT_EQ(x(row[column]), x(first)) << row[column] << " against " << first;
            }
        }
        const auto* path = settings.findChild<QLineEdit*>(QStringLiteral("edtPath"));
        const auto* change = settings.findChild<QPushButton*>(QStringLiteral("btnPathChange"));
        ASSERT_TRUE(path && change);
        EXPECT_EQ(path->height(), change->height());
        EXPECT_EQ(path->y(), change->y());
        // The buttons at the right share one width; the update check stands under "change".
        const auto* open = settings.findChild<QPushButton*>(QStringLiteral("btnPathOpen"));
        const auto* check = settings.findChild<QPushButton*>(QStringLiteral("btnUpdate"));
        ASSERT_TRUE(open && check);
        EXPECT_EQ(x("btnUpdate"), x("btnPathChange"));
        EXPECT_EQ(check->width(), change->width());
        EXPECT_EQ(open->width(), change->width());
        EXPECT_LE(check->sizeHint().width(), check->width());
    }
}

// The category page's filters at the page's width in a window 1080 and 1440 px wide: each label
// sits close to its own box and clearly apart from the box before it, never over it; the boxes are
// one width and each shows each of its entries whole (on a second line where one cannot hold the
// four); and the rows end inside the strip.
TEST_F(TextFitTest, TheCategoryFiltersGiveEachLabelAndBoxTheirRoom) {
    apifox::GameList data;
    int id = 0;
    for (const char* name : {"动作", "射击", "格斗", "赛车", "角色扮演", "益智", "体育", "冒险"})
        data.categorygroup.push_back({"1", std::to_string(++id), name});
    for (const char* name : {"简体中文", "繁体中文", "日文", "英文"})
        data.languagegroup.push_back({"1", std::to_string(++id), name});
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        ClassifyWidget page;
        page.setFilterData(data);
        page.show();
        const QList<QComboBox*> boxes = {page.categoryBox(), page.languageBox(), page.orderBox(),
                                         page.emulatorBox()};
        for (QComboBox* box : boxes) ASSERT_GT(box->count(), 1);
        for (const int window : {1080, 1440}) {
            SCOPED_TRACE(window);
            page.resize(window - LeftNavWidget::kUnfoldedWidth, 720);
            QApplication::processEvents();
            const QWidget* strip = page.findChild<QFrame*>(QStringLiteral("frmClassify"));
            ASSERT_NE(strip, nullptr);
            int previousRight = -1;
            int previousTop = -1;
            for (QComboBox* box : boxes) {
                // One width for every box, in either language.
                EXPECT_EQ(box->width(), boxes.front()->width()) << box->objectName().toStdString();
                // A second line of filters starts afresh.
                if (box->y() != previousTop) previousRight = -1;
                previousTop = box->y();
                const QLabel* label = nullptr;
                for (const QLabel* l : strip->findChildren<QLabel*>())
                    if (l->buddy() == box) label = l;
                ASSERT_NE(label, nullptr) << box->objectName().toStdString();
                SCOPED_TRACE(label->text().toStdString());
                EXPECT_LE(label->sizeHint().width(), label->width());
                const int toBox = box->x() - (label->x() + label->width());
                EXPECT_GE(toBox, 0);
                if (previousRight >= 0) {
                    const int fromPrevious = label->x() - previousRight;
                    EXPECT_GE(fromPrevious, 2 * std::max(toBox, 4)) << "to its box " << toBox;
                }
                previousRight = box->x() + box->width();
                QStyleOptionComboBox option;
                option.initFrom(box);
                option.editable = box->isEditable();
                option.frame = box->hasFrame();
                const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                 QStyle::SC_ComboBoxEditField, box);
                for (int i = 0; i < box->count(); ++i)
                    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), field.width())
                        << box->itemText(i).toStdString();
            }
            EXPECT_LE(previousRight, strip->contentsRect().right() + 1);
        }
    }
}

// The my-games page's tool row shows every text whole at every width the page can have in the
// window, from the window's narrowest (set by its widest page, the downloads page) up: on one row
// where it fits, the filters on a second row where it does not, and nothing outside the row.
TEST_F(TextFitTest, TheMyGamesToolRowHoldsItsTextsAtEveryWidth) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        MyGameWidget page;
        DownloadMgrWidget downloads;
        page.show();
        QApplication::processEvents();
        const int narrowest = page.minimumSizeHint().width();
        EXPECT_LE(narrowest, downloads.minimumSizeHint().width());
        auto* row = page.findChild<QFrame*>(QStringLiteral("frame"));
        ASSERT_NE(row, nullptr);
        bool wrapped = false, single = false;
        for (int width = narrowest; width <= 1900; width += 11) {
            page.resize(width, 700);
            QApplication::processEvents();
            SCOPED_TRACE(width);
            EXPECT_EQ(cutTexts(row).join(QLatin1Char('\n')).toStdString(), "");
            const int top = page.findChild<QWidget*>(QStringLiteral("btnAll"))->y();
            for (const QWidget* w : row->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(row) || w->parentWidget() != row) continue;
                EXPECT_GE(w->x(), 0) << w->objectName().toStdString();
                EXPECT_LE(w->geometry().right(), row->contentsRect().right())
                    << w->objectName().toStdString();
            }
            // The box, the field and the button of the filters stand one height.
            const int scanHeight = page.findChild<QWidget*>(QStringLiteral("btnScan"))->height();
            EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("cbEmulator"))->height(), scanHeight);
            EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("edtSearch"))->height(), scanHeight);
            (page.findChild<QWidget*>(QStringLiteral("btnScan"))->y() > top ? wrapped : single) = true;
        }
        // Both forms were seen: two rows in a narrow window, one row in a wide one.
        EXPECT_TRUE(wrapped);
        EXPECT_TRUE(single);
    }
}

// Headlines and questions break where a reader expects, or stand on one line: no word or Chinese
// character is left alone on a line of its own, and a question answered by a button names what the
// button does.
TEST_F(TextFitTest, HeadlinesAndQuestionsBreakWhereAReaderExpects) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();

        // The Windows launch failure, with a long name and with one too long for any line.
        const QString name = QStringLiteral("Harbor Lights Adventure Deluxe Edition");
        for (const QString& game : {name, name + QLatin1Char(' ') + name + QStringLiteral(" Gold")}) {
            SCOPED_TRACE(game.toStdString());
            LaunchFailure failure;
            failure.game = game;
            failure.emulator = QStringLiteral("ZqDemo");
            failure.cause = LaunchFailure::Cause::CannotRun;
            failure.lack = platform::WineEnvironment::Lack::Wine32Bit;
            LaunchFailureDialog dialog(failure);
            dialog.show();
            QApplication::processEvents();
            const auto* headline = dialog.findChild<QLabel*>(QStringLiteral("lblHeadline"));
            EXPECT_EQ(loneWord(headline), "");
            if (game == name) {
                EXPECT_EQ(shownLines(headline).size(), 1);
            }
        }

        // The settings' restart question and the window's quit question.
        const struct {
            const char* context;
            const char* text;
        } questions[] = {{"SettingDialog", "更改语言需重新打开软件后才生效，是否立即重新打开？"},
                         {"MainWindow", "下载任务还未完成，确认退出？"}};
        for (const auto& question : questions) {
            const QString text = QCoreApplication::translate(question.context, question.text);
            std::string lone = "not shown";
            QTimer::singleShot(0, [&lone] {
                auto* box = qobject_cast<MessageBox2*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                lone = loneWord(box->messageBox()->findChild<QLabel*>(QStringLiteral("lblMessage")));
                box->messageBox()->button(QMessageBox::Cancel)->click();
            });
            MessageBox2::showMessage(nullptr, QStringLiteral("提示"), text, QMessageBox::Warning,
                                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
            EXPECT_EQ(lone, "") << text.toStdString();
        }

        // The questions' Ok buttons: the quit question's is the product's own "确定" in Chinese, the
        // restart question's names its action as the question does; in English both name theirs.
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "确定", "the button that quits"),
                  lang == 2 ? QStringLiteral("Quit") : QStringLiteral("确定"));
        EXPECT_EQ(QCoreApplication::translate("SettingDialog", "重新打开", "the button that restarts"),
                  lang == 2 ? QStringLiteral("Restart") : QStringLiteral("重新打开"));
    }
}

// The label inside the message box `show` opens, as the box shows it.
std::string loneWordInBox(const std::function<void()>& show) {
    std::string lone = "not shown";
    QTimer::singleShot(0, [&lone] {
        auto* box = qobject_cast<MessageBox2*>(QApplication::activeModalWidget());
        if (!box) return;
        lone = loneWord(box->messageBox()->findChild<QLabel*>(QStringLiteral("lblMessage")));
        box->reject();
    });
    show();
    return lone;
}

// Every text a message box, the launch failure and the tip show, with the names and paths they are
// given, leaves no word or Chinese character alone on a line of its own, in either language.
TEST_F(TextFitTest, NoMessageLeavesAWordAloneOnALine) {
    using Cause = LaunchFailure::Cause;
    using Lack = platform::WineEnvironment::Lack;
    const QString path = QStringLiteral("/home/player/.local/share/Zoqari/zoqari.db");
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();

        const struct {
            Cause cause;
            bool pcGame;
            Lack lack;
            // How the program ended, as the launch tells it: 'x' an exit code, 'r' Windows refused.
            char ended = 0;
        } failures[] = {
            {Cause::NoEmulator, false, Lack::Nothing},      {Cause::EmulatorMissing, false, Lack::Nothing},
            {Cause::CannotRun, false, Lack::Wine},          {Cause::CannotRun, false, Lack::Wine32Bit},
            {Cause::CannotRun, false, Lack::System32Bit},   {Cause::CannotRun, true, Lack::Wine},
            {Cause::CannotRun, true, Lack::Wine32Bit},      {Cause::CannotRun, true, Lack::System32Bit},
            {Cause::GameMissing, false, Lack::Nothing},     {Cause::StartFailed, false, Lack::Nothing},
            {Cause::StartFailed, true, Lack::Nothing},      {Cause::StartFailed, true, Lack::Nothing, 'x'},
            {Cause::StartFailed, true, Lack::Nothing, 'r'}, {Cause::StartFailed, false, Lack::Nothing, 'r'},
        };
        for (const auto& f : failures) {
            LaunchFailure failure;
            if (f.ended == 'x') failure.ended = EmulatorUtil::failedEndText(true, 0, 0, 0xC0000005u);
            if (f.ended == 'r') failure.ended = EmulatorUtil::failedEndText(f.pcGame, 5, 0, 0);
            failure.cause = f.cause;
            failure.pcGame = f.pcGame;
            failure.lack = f.lack;
            failure.game = QStringLiteral("Paper Rally");
            failure.emulator = f.pcGame ? QString() : QStringLiteral("ZqDemo");
            failure.platform = f.pcGame ? QString() : QStringLiteral("WSC");
            failure.folder = QStringLiteral("/home/player/Games/Paper Rally");
            failure.offersSettings = !f.pcGame;
            LaunchFailureDialog dialog(failure);
            dialog.show();
            QApplication::processEvents();
            const auto* message = dialog.findChild<QLabel*>(QStringLiteral("lblMessage"));
            EXPECT_EQ(loneWord(message), "")
                << int(f.cause) << " " << f.pcGame << " " << int(f.lack) << " " << f.ended;
            // "32-bit" stays whole, wherever the line ends.
            EXPECT_EQ(termBrokenAtSomeWidth(message->text(), message->font()), "")
                << int(f.cause) << " " << f.pcGame << " " << int(f.lack);
        }

        TipDialog tip(QCoreApplication::translate(
            "MainWindow", "启动游戏后，若游戏提示缺少XXX.dll，请在【设置】->【必备组件】中下载。"));
        tip.show();
        QApplication::processEvents();
        EXPECT_EQ(loneWord(tip.findChild<QLabel*>(QStringLiteral("lblMessage"))), "") << "tip";
        tip.hide();

        auto tr = [](const char* context, const char* text) {
            return QCoreApplication::translate(context, text);
        };
        const QStringList messages = {
            tr("MainWindow", "下载任务还未完成，确认退出？"),
            tr("SettingDialog", "更改语言需重新打开软件后才生效，是否立即重新打开？"),
            tr("SettingDialog", "更改主题需重新打开软件后才生效，是否立即重新打开？"),
            tr("DownloadMgrWidget", "确认清空下载记录？"),
            tr("MyGameItem", "确认删除【%1】？")
                .arg(QStringLiteral("Harbor Lights Adventure Deluxe Edition")),
            tr("ModuleItemWidget", "安装时，将会重启系统，确认安装？"),
            tr("EmuItemWidget", "确认重置配置？"),
            tr("EmuItemWidget", "确认删除模拟器【%1】?").arg(QStringLiteral("ZqDemo")),
            tr("UpdateDialog", "无法打开更新包，请手动安装：%1")
                .arg(QStringLiteral("/home/player/.local/share/Zoqari/temp/zoqari-1.0.8.run")),
            tr("ZqUtil", "缺少必要文件:%1").arg(QStringLiteral("zoqari.rcc")),
            tr("ZqUtil", "无法打开游戏库数据库 %1：\n%2")
                .arg(path, QStringLiteral("unable to open database file")),
            tr("ZqUtil",
               "游戏库数据库 %1 已损坏（%2）。\n损坏的文件已原样保存为 %3。\n\n"
               "选择“是”继续使用其中仍能读取的内容，选择“否”新建一个空的游戏库。")
                .arg(path, QStringLiteral("database disk image is malformed"),
                     path + QStringLiteral(".damaged")),
            tr("ZqUtil",
               "从损坏的游戏库中找回了 %1 个游戏（共 %2 条记录）。\n\n"
               "游戏文件仍在下载文件夹中的游戏，可以通过扫描重新加入游戏库。现在扫描吗？")
                .arg(1283)
                .arg(1284),
            tr("ZqUtil",
               "设置文件 %1 无法读取，本次使用默认设置。该文件无法移开，将保持原样，设置的更改不会保存。")
                .arg(QStringLiteral("/home/player/.config/Zoqari/config.ini")),
            tr("ZqUtil", "设置文件 %1 无法读取，已恢复全部默认设置。原文件已保存为 %2。")
                .arg(QStringLiteral("/home/player/.config/Zoqari/config.ini"),
                     QStringLiteral("/home/player/.config/Zoqari/config.ini.unreadable")),
        };
        for (const QString& text : messages) {
            EXPECT_EQ(loneWordInBox([&text] {
                          MessageBox2::showMessage(
                              nullptr, QStringLiteral("提示"), text, QMessageBox::Warning,
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
                      }),
                      "")
                << text.toStdString();
        }
    }
}

// The source dialog names its source without the word "来源" and the colon after it, and leaves a
// word's gap between the statement and its link in English, none before the full-width bracket
// that opens the Chinese link (it brings its own); the statement starts where the card's text does.
TEST_F(TextFitTest, TheSourceDialogReadsAsASentence) {
    for (const int lang : {2, 1}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        applyTheme();
        for (const char* address : {"来源：演示镜像", "来源: 演示镜像", "演示镜像"}) {
            SCOPED_TRACE(address);
            apifox::DownloadUrl reply;
            reply.source_data.address = address;
            SourceDialog source(reply, db::Game());
            source.show();
            QApplication::processEvents();
            const QLabel* found = source.findChild<QLabel*>(QStringLiteral("lblSharerUrl"));
            EXPECT_EQ(found->text(), lang == 2 ? QStringLiteral("This result was found by 演示镜像")
                                               : QStringLiteral("本次搜索结果由演示镜像提供"));
            const QWidget* text = source.findChild<QLabel*>(QStringLiteral("lbl2"));
            const QWidget* link = source.findChild<QPushButton*>(QStringLiteral("btnStatement"));
            if (lang == 2)
                EXPECT_GE(link->x() - (text->x() + text->width()), 3);
            else
                EXPECT_EQ(link->x(), text->x() + text->width());
            EXPECT_EQ(text->mapTo(&source, QPoint(0, 0)).x(), found->mapTo(&source, QPoint(0, 0)).x());
        }
    }
}

// The button's text when it is wider than the room the style leaves for it: the button's own size
// hint may be held to the sheet's width, so the text is measured against its room.
std::string cutOn(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    if (button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() <= room.width()) return "";
    return (button->objectName() + QStringLiteral(": ") + button->text()).toStdString();
}

// The button's text when it comes closer than 8 px to either side of a button that shows a task's
// progress: "Download" or "Unpacking" pressed against the edges reads cramped.
std::string crampedOn(const QPushButton* button) {
    const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    if (button->width() - text >= 2 * 8) return "";
    return (button->objectName() + QStringLiteral(": ") + button->text()).toStdString();
}

// The settings rows' download buttons give their text room, and the update dialog's two buttons are
// one size, clear of the check box beside them at the dialog's narrowest, in either language.
TEST_F(TextFitTest, TheDownloadButtonsOfTheSettingsAndTheUpdateHaveRoom) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        AppConfig::instance->update(
            [this](AppConfig::Values& v) { v.RomPath = testenv::freshDir(QStringLiteral("games")); });

        SettingDialog settings;
        settings.show();
        for (const char* page : {"btnEmu", "btnModule"}) {
            SCOPED_TRACE(page);
            settings.findChild<QPushButton*>(QLatin1String(page))->click();
            const char* list = page == std::string("btnEmu") ? "lstEmu" : "lstModule";
            auto* rows = settings.findChild<QListWidget*>(QLatin1String(list));
            ASSERT_TRUE(testenv::waitFor([rows] { return rows->count() > 0; }));
            QApplication::processEvents();
            int seen = 0;
            for (ProgressButton* button : rows->findChildren<ProgressButton*>()) {
                if (!button->isVisibleTo(&settings)) continue;
                ++seen;
                EXPECT_EQ(crampedOn(button), "");
            }
            EXPECT_GT(seen, 0);
        }
        settings.hide();

        apifox::UpdateInfo info;
        info.version = "1.0.8";
        info.description = "1.0.8";
        UpdateDialog update(info);
        update.show();
        update.resize(update.minimumWidth(), update.height());
        QApplication::processEvents();
        const auto* ok = update.findChild<ProgressButton*>(QStringLiteral("btnOk"));
        const auto* cancel = update.findChild<QPushButton*>(QStringLiteral("btnCancel"));
        const auto* box = update.findChild<QCheckBox*>(QStringLiteral("cbSkipVersion"));
        EXPECT_EQ(ok->size(), cancel->size());
        EXPECT_EQ(ok->y(), cancel->y());
        EXPECT_EQ(crampedOn(ok), "");
        EXPECT_GE(ok->x() - (box->x() + box->width()), 16);
    }
}

// The get/start button of each tile and of the details holds the text of every state it goes
// through, in both languages, with room at its sides: the offers, and each state of a download.
TEST_F(TextFitTest, TheGetStartButtonHoldsEveryStateInEitherLanguage) {
    constexpr int32_t kGame = 1000321;
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        GameItem tile;
        NewItem newTile;
        MyGameItem myTile;
        GameInfoDialog details{apifox::Game()};
        const struct {
            const char* where;
            QWidget* root;
            ProgressButton* button;
        } places[] = {
            {"game tile", &tile, tile.button()},
            {"new tile", &newTile, newTile.button()},
            {"my games tile", &myTile, myTile.findChild<ProgressButton*>(QStringLiteral("btnDownload"))},
            {"details", &details, details.startButton()},
        };
        for (const auto& place : places) {
            SCOPED_TRACE(place.where);
            ASSERT_NE(place.button, nullptr);
            place.root->show();
            ProgressButton* button = place.button;
            button->bindItem(kGame, ITEM_GAME);
            for (const auto offer : {ProgressButton::Offer::Fetch, ProgressButton::Offer::Start}) {
                button->setOffer(offer);
                QApplication::processEvents();
                EXPECT_EQ(cutOn(button), "");
                EXPECT_EQ(crampedOn(button), "");
                EXPECT_EQ(cutTexts(place.root).join(QLatin1Char('\n')).toStdString(), "");
            }
            DownloadInfo info;
            info.id = 91;
            info.itemType = ITEM_GAME;
            info.sourceId = kGame;
            info.totalSize = 100;
            info.downloadedSize = 40;
            for (const int status : {IDLE, DOWNLOADING, PAUSE, UNZIPING, INSTALLING}) {
                info.status = status;
                button->onTaskStatusChanged(info);
                QApplication::processEvents();
                EXPECT_EQ(cutOn(button), "") << taskStatusName(status);
                EXPECT_EQ(crampedOn(button), "") << taskStatusName(status);
                EXPECT_EQ(cutTexts(place.root).join(QLatin1Char('\n')).toStdString(), "")
                    << taskStatusName(status);
            }
            info.status = FINISHED;
            button->onTaskStatusChanged(info);
            place.root->hide();
        }
    }
}

// A new-arrivals row is narrow: its name shows whole while the button offers the game, in English
// as in Chinese; while the button follows a download it takes the room its states need, and the name
// is shortened to what is left, then shown whole again once the download is over.
TEST_F(TextFitTest, TheNewArrivalsNameIsWholeWhileTheButtonOffersTheGame) {
    db::Game game;
    game.id = 1000322;
    game.type = 1;
    game.name = "银河工坊大冒险记";  // a little longer than the catalogue's names come
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        applyTheme();
        NewItem tile;
        tile.setDbGame(game);
        tile.show();
        QApplication::processEvents();
        EXPECT_EQ(tile.nameLabel()->text().toStdString(), game.name);

        DownloadInfo info;
        info.id = 92;
        info.itemType = ITEM_GAME;
        info.sourceId = int32_t(game.id);
        info.totalSize = 100;
        for (const int status : {IDLE, UNZIPING, INSTALLING}) {
            info.status = status;
            tile.button()->onTaskStatusChanged(info);
            QApplication::processEvents();
            EXPECT_EQ(cutOn(tile.button()), "") << taskStatusName(status);
            EXPECT_EQ(cutTexts(&tile).join(QLatin1Char('\n')).toStdString(), "") << taskStatusName(status);
            EXPECT_LE(tile.button()->geometry().right(), tile.width()) << taskStatusName(status);
            EXPECT_LE(tile.nameLabel()->geometry().right(), tile.button()->x()) << taskStatusName(status);
        }
        info.status = FINISHED;
        tile.button()->onTaskStatusChanged(info);
        QApplication::processEvents();
        EXPECT_EQ(tile.nameLabel()->text().toStdString(), game.name);
    }
}
