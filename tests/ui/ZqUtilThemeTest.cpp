#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPalette>

#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"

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
        EXPECT_EQ(qApp->styleSheet(), QStringLiteral("file:///") + root + QStringLiteral("/style.css"));
        EXPECT_GT(QFile(root + QStringLiteral("/style.css")).size(), 0);
        // Resolving "follow the system" is not written back.
        EXPECT_EQ(config.get().Theme, c.theme);
    }

    qApp->setStyleSheet(QString());
    QApplication::setPalette(oldPalette);
}
