#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPalette>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"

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
        EXPECT_EQ(qApp->styleSheet(), ThemeSheet::load(root));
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
        QString error;
        const QString resolved = ThemeSheet::load(root, &error);
        EXPECT_FALSE(resolved.isEmpty()) << error.toStdString();
        EXPECT_FALSE(resolved.contains(QLatin1Char('@')));
    }
    EXPECT_EQ(unresolved, sheet);
}
