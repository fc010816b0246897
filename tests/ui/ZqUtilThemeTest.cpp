#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "records/ModuleResp.h"
#include "support/Contrast.h"
#include "support/LogCapture.h"
#include "support/ScopedPalette.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/download/DownloadWidget.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/mainwindow/LeftNavWidget.h"
#include "ui/mainwindow/UserInfoWidget.h"
#include "ui/paneldialogs/AboutDialog.h"
#include "ui/paneldialogs/FeedbackDialog.h"
#include "ui/setting/ModuleItemWidget.h"
#include "widgets/LineBreaks.h"

TEST(ZqUtil, ApplyThemePicksTheBuiltInStyleSheet) {
    UiResources::init();
    testenv::ScopedSettings settings(QStringLiteral("theme"));
    AppConfig& config = settings.config();
    const QPalette oldPalette = QApplication::palette();
    QPalette dark = oldPalette;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    QPalette light = oldPalette;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);

    const struct {
        int theme;
        const QPalette* system;
        const char* root;
    } cases[] = {
        {1, &dark, ":/theme/night"}, {2, &light, ":/theme/dark"},  {5, &dark, ":/theme/night"},
        {0, &dark, ":/theme/dark"},  {0, &light, ":/theme/night"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        config.update([&](AppConfig::Values& v) { v.Theme = c.theme; });
        QApplication::setPalette(*c.system);
        testenv::LogCapture log;

        EXPECT_TRUE(ZqUtil::applyTheme());

        const QString root = QLatin1String(c.root);
        EXPECT_EQ(log.lines("info"),
                  std::vector<std::string>{"register resource success. " + root.toStdString()});
        EXPECT_EQ(qApp->styleSheet(), ThemeSheet::load(root).value());
        EXPECT_GT(QFile(root + QStringLiteral("/palette.css")).size(), 0);
        // Resolving "follow the system" is not written back.
        EXPECT_EQ(config.get().Theme, c.theme);
    }

    qApp->setStyleSheet(QString());
    QApplication::setPalette(oldPalette);
}

TEST(ZqUtil, BothPalettesNameExactlyTheColoursOfTheOneSheet) {
    UiResources::init();
    QFile sheetFile(ThemeSheet::sheetPath());
    ASSERT_TRUE(sheetFile.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(sheetFile.readAll());
    QStringList used;
    const QString unresolved = ThemeSheet::resolve(sheet, {}, &used);
    ASSERT_FALSE(used.isEmpty());
    used.sort();
    QStringList lightNames;
    for (const int theme : {1, 2}) {
        const QString root = ZqUtil::themeRoot(theme);
        SCOPED_TRACE(root.toStdString());
        QFile paletteFile(root + QStringLiteral("/palette.css"));
        ASSERT_TRUE(paletteFile.open(QIODevice::ReadOnly));
        QStringList errors;
        const QMap<QString, QString> palette =
            ThemeSheet::parsePalette(QString::fromUtf8(paletteFile.readAll()), &errors);
        EXPECT_EQ(errors, QStringList());
        // No colour the sheet names is missing; the palette's others are the ones the C++ paints
        // with (tools/check-colours.sh checks that each is used), the same in both themes.
        for (const QString& name : used) EXPECT_TRUE(palette.contains(name)) << name.toStdString();
        if (theme == 1)
            lightNames = palette.keys();
        else
            EXPECT_EQ(palette.keys(), lightNames);
        const Result<QString> loaded = ThemeSheet::load(root);
        ASSERT_TRUE(loaded) << loaded.status().logText().toStdString();
        const QString& resolved = loaded.value();
        EXPECT_FALSE(resolved.isEmpty());
        EXPECT_FALSE(resolved.contains(QLatin1Char('@')));
    }
    EXPECT_EQ(unresolved, sheet);
}

namespace {

using testenv::contrast;

// The widget as the sheet draws it, at its own size.
QImage drawn(QWidget& widget) {
    widget.ensurePolished();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}


// Runs `check` under each theme's sheet and palette in turn; the application's sheet comes back
// after the last.
void inEachTheme(const std::function<void(const QMap<QString, QString>& palette)>& check) {
    UiResources::init();
    const QString oldSheet = qApp->styleSheet();
    for (const int theme : {1, 2}) {
        const QString root = ZqUtil::themeRoot(theme);
        SCOPED_TRACE(root.toStdString());
        QMap<QString, QString> palette;
        qApp->setStyleSheet(ThemeSheet::load(root, &palette).value());
        const testenv::ScopedPalette colours(palette);
        check(palette);
    }
    qApp->setStyleSheet(oldSheet);
}

}  // namespace

// What is greyed, empty or an edge in the sheet stays in sight on what lies behind it, in both
// themes: a greyed button keeps a live button's edge and readable words, an empty check box its
// box, and the user panel its top edge over the window's title strip and pages.
TEST(ZqUtil, GreyedButtonsEmptyBoxesAndThePanelsEdgeStandOut) {
    inEachTheme([&](const QMap<QString, QString>& palette) {
        const auto named = [&palette](const char* name) { return ThemeSheet::toColour(palette.value(name)); };
        // Behind the user panel and a check box: the title strip and dialogs, or a page.
        const QColor behind[] = {named("surface"), named("page")};

        // A component row that is installed: its download button greyed, on the row's card.
        apifox::Module installed;
        installed.id = 3;
        installed.name = "VC++ 2010 x86";
        installed.status = apifox::MODULE_INSTALLED;
        ModuleItemWidget row(nullptr, installed);
        row.resize(600, 80);
        row.show();
        // The gamepad test's tabs of absent pads: greyed checkable buttons on the dialog.
        QPushButton tab(QStringLiteral("Pad 2"));
        tab.setCheckable(true);
        tab.setEnabled(false);
        tab.resize(94, 32);
        const struct {
            const char* what;
            QPushButton* button;
            QColor ground;
        } greyed[] = {{"component download", row.installButton(), named("row-card")},
                      {"gamepad tab", &tab, named("surface")}};
        for (const auto& g : greyed) {
            SCOPED_TRACE(g.what);
            ASSERT_FALSE(g.button->isEnabled());
            const QImage image = drawn(*g.button);
            const int middle = image.height() / 2;
            const QColor face = image.pixelColor(3, middle);
            // The edge as visible as a live button's (the control border on the surface: 1.5).
            EXPECT_GE(contrast(image.pixelColor(0, middle), g.ground), 1.4);
            // The words readable on the greyed face (3:1, as large text needs).
            EXPECT_GE(testenv::strongestContrast(image, image.rect().adjusted(4, 4, -4, -4), face), 3.0);
        }

        // The downloads page's empty check boxes: the box's edge at 3:1, as a control's outline needs.
        QCheckBox box;
        box.resize(24, 24);
        QStyleOptionButton option;
        option.initFrom(&box);
        const QImage boxImage = drawn(box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QColor edge = boxImage.pixelColor(indicator.left(), indicator.center().y());
        for (const QColor& ground : behind)
            EXPECT_GE(contrast(edge, ground), 3.0) << edge.name().toStdString();

        // The user panel's top edge over the title strip and the pages (as a dialog's edge: 2).
        UserInfoWidget panel;
        panel.resize(240, 340);
        const QImage panelImage = drawn(panel);
        const QColor top = panelImage.pixelColor(panelImage.width() / 2, 0);
        for (const QColor& ground : behind) EXPECT_GE(contrast(top, ground), 2.0) << top.name().toStdString();
    });
}

// What marks an empty place shows in both themes: a download row's bar at 0 % is a track seen on
// its card (and its filled part stands out from the track), and the feedback form's dashed box for
// a picture has its edge at 3:1, as a control's outline needs.
TEST(ZqUtil, EmptyTracksAndTheAddBoxShow) {
    inEachTheme([&](const QMap<QString, QString>& palette) {
        const auto named = [&palette](const char* name) { return ThemeSheet::toColour(palette.value(name)); };
        DownloadWidget row;
        row.resize(690, 92);
        row.show();
        QApplication::processEvents();
        auto* bar = row.findChild<QProgressBar*>(QStringLiteral("pb"));
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->value(), 0);
        const QImage empty = drawn(*bar);
        const QColor track = empty.pixelColor(empty.width() / 2, empty.height() / 2);
        EXPECT_GE(contrast(track, named("surface")), 1.5) << track.name().toStdString();
        bar->setValue(100);
        QApplication::processEvents();
        const QImage full = drawn(*bar);
        const QColor filled = full.pixelColor(full.width() / 2, full.height() / 2);
        EXPECT_GE(contrast(track, filled), 2.0) << track.name().toStdString() << " " << filled.name().toStdString();

        FeedbackDialog feedback;
        feedback.show();
        QApplication::processEvents();
        auto* box = feedback.findChild<QWidget*>(QStringLiteral("updater"));
        ASSERT_NE(box, nullptr);
        const QImage boxImage = drawn(*box);
        EXPECT_GE(testenv::strongestContrast(boxImage, QRect(0, 0, 1, boxImage.height()), named("surface")), 3.0);
    });
}

// A drop-down box shows its arrow in both themes, standing out from the box as a control's mark
// (3:1), and only in its drop-down part.
TEST(ZqUtil, DropDownBoxesShowTheirArrow) {
    inEachTheme([&](const QMap<QString, QString>& palette) {
        const QColor field = ThemeSheet::toColour(palette.value(QStringLiteral("field")));
        QComboBox combo;
        combo.addItem(QStringLiteral("全部"));
        combo.resize(140, 30);
        combo.show();
        QApplication::processEvents();
        const QImage image = drawn(combo);
        // Inside the border: the 20 px drop-down part at the right, and the stretch between the text
        // and it.
        const QRect arrow(image.width() - 20, 3, 17, image.height() - 6);
        EXPECT_GE(testenv::strongestContrast(image, arrow, field), 3.0);
        EXPECT_LT(testenv::strongestContrast(image, QRect(image.width() - 50, 3, 25, image.height() - 6), field),
                  1.2);
    });
}

// The dialogs' small print is read, not only seen: at 4.5:1 on the dialog in both themes, and the
// feedback form's note, a paragraph of it, with room between its lines.
TEST(ZqUtil, TheDialogsSmallPrintReadsInBothThemes) {
    inEachTheme([&](const QMap<QString, QString>& palette) {
        const QColor surface = ThemeSheet::toColour(palette.value(QStringLiteral("surface")));
        FeedbackDialog feedback;
        AboutDialog about;
        for (QWidget* dialog : {static_cast<QWidget*>(&feedback), static_cast<QWidget*>(&about)}) {
            dialog->show();
            QApplication::processEvents();
        }
        const struct {
            QWidget* dialog;
            const char* label;
        } small[] = {{&feedback, "lblAttachNote"},
                     {&feedback, "lblDescCount"},
                     {&feedback, "lblCount"},
                     {&about, "lblBuild"},
                     {&about, "lblCopyright"}};
        for (const auto& s : small) {
            SCOPED_TRACE(s.label);
            const auto* label = s.dialog->findChild<QLabel*>(QLatin1String(s.label));
            ASSERT_NE(label, nullptr);
            const QColor ink = label->palette().color(label->foregroundRole());
            EXPECT_GE(contrast(ink, surface), 4.5) << ink.name().toStdString();
        }
        const auto* note = feedback.findChild<QLabel*>(QStringLiteral("lblAttachNote"));
        QTextDocument plain;
        plain.setHtml(note->text());
        const int width = note->contentsRect().width();
        const qsizetype lines = LineBreaks::lines(plain.toPlainText(), note->font(), width).size();
        ASSERT_GE(lines, 2);
        EXPECT_GE(note->heightForWidth(width), int(lines * QFontMetrics(note->font()).lineSpacing() * 1.25));
    });
}

// Text in the theme's own colours reads at 4.5:1 on what it sits on, in both themes: the accent's
// text on the surfaces and on the selected entries' soft fill, white on the accent's and the
// brand's buttons in each of their states, the installed state on a row's card, the checked tab on
// the page, each kind of toast's words on its card. The navigation's selected entry is also
// measured as drawn.
TEST(ZqUtil, TextOnTheThemesColoursReadsInBothThemes) {
    inEachTheme([&](const QMap<QString, QString>& palette) {
        const auto named = [&palette](const char* name) { return ThemeSheet::toColour(palette.value(name)); };
        const struct {
            const char* ink;
            const char* ground;
        } pairs[] = {{"accent-text", "accent-soft"}, {"accent-text", "surface"}, {"accent-text", "page"},
                     {"accent-text", "hover"},       {"accent-text", "field"},   {"on-accent", "accent"},
                     {"on-accent", "accent-hover"},  {"on-accent", "brand"},     {"on-accent", "brand-hover"},
                     {"on-accent", "brand-pressed"}, {"status-on", "row-card"},  {"status-on", "surface"},
                     {"brand-text", "page"},         {"brand-text", "surface"},
                     {"toast-info-text", "toast-info-background"},
                     {"toast-success-text", "toast-success-background"},
                     {"toast-warning-text", "toast-warning-background"},
                     {"toast-error-text", "toast-error-background"}};
        for (const auto& p : pairs) {
            const QColor ink = named(p.ink), ground = named(p.ground);
            ASSERT_TRUE(ink.isValid() && ground.isValid()) << p.ink << " on " << p.ground;
            EXPECT_GE(contrast(ink, ground), 4.5) << p.ink << " " << ink.name().toStdString() << " on "
                                                  << p.ground << " " << ground.name().toStdString();
        }

        // The navigation's selected entry, its words beside its icon.
        LeftNavWidget nav;
        nav.resize(LeftNavWidget::kUnfoldedWidth, 720);
        nav.show();
        QApplication::processEvents();
        int measured = 0;
        for (QToolButton* entry : nav.findChildren<QToolButton*>()) {
            if (!entry->isCheckable() || entry->text().isEmpty()) continue;
            entry->click();
            QApplication::processEvents();
            const QImage image = drawn(*entry);
            const QRect words(entry->iconSize().width() + 16, 4,
                              image.width() - entry->iconSize().width() - 20, image.height() - 8);
            EXPECT_GE(testenv::strongestContrast(image, words, named("accent-soft")), 4.5)
                << entry->objectName().toStdString();
            ++measured;
        }
        EXPECT_GE(measured, 4);
    });
}
