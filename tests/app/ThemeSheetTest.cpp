#include <gtest/gtest.h>

#include "app/ThemeSheet.h"

TEST(ThemeSheet, ParsesAPaletteLineByLine) {
    const struct {
        const char* text;
        std::map<std::string, std::string> colours;
        QStringList errors;
    } cases[] = {
        {"@text: #1f2329;\n@page:#f5f6f8 ;\n", {{"text", "#1f2329"}, {"page", "#f5f6f8"}}, {}},
        {"/* a comment\n   over lines */\n\n  @on-accent:  #ffffff;  \n", {{"on-accent", "#ffffff"}}, {}},
        {"@shade: rgba(0, 0, 0, 110);", {{"shade", "rgba(0, 0, 0, 110)"}}, {}},
        // Later lines win; a line without its semicolon, without its name or with a bad name is an error.
        {"@text: #000000;\n@text: #111111;", {{"text", "#111111"}}, {}},
        {"@text: #000000\n", {}, {QStringLiteral("@text: #000000")}},
        {"text: #000000;", {}, {QStringLiteral("text: #000000;")}},
        {"@1st: #000000;", {}, {QStringLiteral("@1st: #000000;")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList errors;
        const QMap<QString, QString> palette = ThemeSheet::parsePalette(QString::fromUtf8(c.text), &errors);
        std::map<std::string, std::string> got;
        for (auto it = palette.begin(); it != palette.end(); ++it)
            got[it.key().toStdString()] = it.value().toStdString();
        EXPECT_EQ(got, c.colours);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(ThemeSheet, ResolvesEveryNamedColourAndReportsTheMissingOnes) {
    const QMap<QString, QString> palette{{QStringLiteral("text"), QStringLiteral("#1f2329")},
                                         {QStringLiteral("text-muted"), QStringLiteral("#646a73")}};
    QStringList unknown;
    const QString sheet = QStringLiteral(
        "QLabel { color: @text; }\nQLabel#a { color: @text-muted; border: 1px solid @text; }\n"
        "QLabel#b { color: @accent; background: @accent; }");
    EXPECT_EQ(ThemeSheet::resolve(sheet, palette, &unknown),
              QStringLiteral("QLabel { color: #1f2329; }\nQLabel#a { color: #646a73; border: 1px solid "
                             "#1f2329; }\nQLabel#b { color: @accent; background: @accent; }"));
    EXPECT_EQ(unknown, QStringList{QStringLiteral("accent")});

    unknown.clear();
    EXPECT_EQ(ThemeSheet::resolve(QStringLiteral("QWidget { color: red; }"), palette, &unknown),
              QStringLiteral("QWidget { color: red; }"));
    EXPECT_TRUE(unknown.isEmpty());
}

TEST(ThemeSheet, LoadFailsWithoutTheResources) {
    // The core tests carry no resources: the sheet and the palettes come with the widgets library.
    const Result<QString> sheet = ThemeSheet::load(QStringLiteral(":/theme/night"));
    ASSERT_FALSE(sheet);
    EXPECT_EQ(sheet.status().code(), Status::Code::NotFound);
    EXPECT_EQ(sheet.status().args(), QStringList{ThemeSheet::sheetPath()});
}
