// What the launch-failure dialog says, for every cause, in both languages: whole sentences that name
// the emulator (or the game), say what is wrong and what the user can do.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "emulator/EmulatorUtil.h"
#include "support/ScopedLanguage.h"
#include "ui/UiResources.h"
#include "ui/mainwindow/LaunchFailureDialog.h"

namespace {

using Cause = LaunchFailure::Cause;
using Lack = platform::WineEnvironment::Lack;

LaunchFailure failureOf(Cause cause, bool pcGame, Lack lack) {
    LaunchFailure f;
    f.cause = cause;
    f.pcGame = pcGame;
    f.lack = lack;
    f.game = QStringLiteral("Paper Rally");
    f.platform = pcGame ? QString() : QStringLiteral("WSC");
    f.emulator = pcGame ? QString() : QStringLiteral("ZqDemo");
    return f;
}

TEST(LaunchFailureDialog, EveryCauseReadsAsWholeSentencesThatSayWhatToDo) {
    const struct {
        const char* name;
        Cause cause;
        bool pcGame;
        Lack lack;
        const char* english;  // a word of the remedy or the fault the English text must hold
        const char* chinese;
        // How the program ended, as the launch tells it: 'x' a PC game's exit code 1005, 'r' an
        // emulator Windows refused to start (access denied); 0: nothing told.
        char ended = 0;
    } cases[] = {
        {"no emulator", Cause::NoEmulator, false, Lack::Nothing, "download", "下载"},
        {"emulator missing", Cause::EmulatorMissing, false, Lack::Nothing, "download it again", "重新下载"},
        {"no Wine", Cause::CannotRun, false, Lack::Wine, "Install Wine", "请安装 Wine"},
        {"no 32-bit Wine", Cause::CannotRun, false, Lack::Wine32Bit, "wine32:i386", "wine32:i386"},
        {"no 32-bit system", Cause::CannotRun, false, Lack::System32Bit, "cannot run 32\u2011bit programs",
         "不能运行 32 位程序"},
        {"game: no Wine", Cause::CannotRun, true, Lack::Wine, "Install Wine", "请安装 Wine"},
        {"game: no 32-bit Wine", Cause::CannotRun, true, Lack::Wine32Bit, "wine32:i386", "wine32:i386"},
        {"game: no 32-bit system", Cause::CannotRun, true, Lack::System32Bit,
         "cannot run 32\u2011bit programs", "不能运行 32 位程序"},
        {"game missing", Cause::GameMissing, false, Lack::Nothing, "get it again", "重新获取"},
        {"emulator did not run", Cause::StartFailed, false, Lack::Nothing, "install it again", "重新安装"},
        {"game did not run", Cause::StartFailed, true, Lack::Nothing, "open the game", "打开游戏文件夹"},
        {"game ended at once", Cause::StartFailed, true, Lack::Nothing, "exit code 1005", "退出码 1005", 'x'},
        {"emulator refused", Cause::StartFailed, false, Lack::Nothing, "access denied", "拒绝访问", 'r'},
    };
    // A sentence of its own pasted after a colon ("...: This is...") is the fault these texts had.
    const QRegularExpression pasted(QStringLiteral("[:;：；]\\s*(\\p{Lu}|这是)"));
    for (const int lang : {1, 2}) {
        testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lang == 2 ? " (English)" : " (Chinese)"));
            LaunchFailure failure = failureOf(c.cause, c.pcGame, c.lack);
            if (c.ended == 'x') failure.ended = EmulatorUtil::failedEndText(true, 0, 0, 1005);
            if (c.ended == 'r') failure.ended = EmulatorUtil::failedEndText(false, 5, 0, 0);
            LaunchFailureDialog dialog(failure);
            const QString text = dialog.explanation();
            const std::string shown = text.toStdString();
            EXPECT_FALSE(text.contains(pasted)) << shown;
            EXPECT_TRUE(text.contains(QString::fromUtf8(lang == 2 ? c.english : c.chinese))) << shown;
            if (!c.pcGame && c.cause != Cause::NoEmulator && c.cause != Cause::GameMissing) {
                EXPECT_TRUE(text.contains(QStringLiteral("ZqDemo"))) << "names the emulator: " << shown;
            }
            if (c.cause == Cause::NoEmulator) {
                EXPECT_TRUE(text.contains(QStringLiteral("WSC"))) << shown;
            }
            if (lang == 2) {
                EXPECT_TRUE(text.at(0).isUpper()) << shown;
                EXPECT_TRUE(text.endsWith(QLatin1Char('.'))) << shown;
                // Nothing left in the other language.
                EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
                    << shown;
            } else {
                EXPECT_TRUE(text.endsWith(QStringLiteral("。"))) << shown;
            }
            EXPECT_TRUE(dialog.headline().contains(QStringLiteral("Paper Rally")));
        }
    }
}

// The dialog shows the program's own flat warning picture (as its message boxes do), drawn from the
// SVG at the screen's pixel size, its middle level with the headline's line.
TEST(LaunchFailureDialog, ShowsTheProgramsWarningPictureBesideTheHeadline) {
    UiResources::init();
    LaunchFailureDialog dialog(failureOf(Cause::EmulatorMissing, false, Lack::Nothing));
    dialog.show();
    QApplication::processEvents();
    auto* picture = dialog.findChild<QLabel*>(QStringLiteral("lblIcon"));
    auto* headline = dialog.findChild<QLabel*>(QStringLiteral("lblHeadline"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(headline, nullptr);
    const qreal ratio = dialog.devicePixelRatioF();
    const QImage expected =
        QIcon(QStringLiteral(":/icon/ic_warn_24px.svg")).pixmap(QSize(32, 32), ratio).toImage();
    EXPECT_EQ(picture->pixmap().toImage(), expected);
    // Where the headline's first line is drawn: its text stands in the middle of the label's contents.
    const QMargins margins = headline->contentsMargins();
    const QRect contents = headline->contentsRect();
    const int textHeight = headline->heightForWidth(headline->width()) - margins.top() - margins.bottom();
    const int textTop = contents.top() + std::max(0, (contents.height() - textHeight) / 2);
    const int lineMiddle =
        headline->mapTo(&dialog, QPoint(0, textTop)).y() + QFontMetrics(headline->font()).height() / 2;
    const int pictureMiddle = picture->mapTo(&dialog, QPoint(0, picture->contentsRect().top() + 16)).y();
    EXPECT_LE(std::abs(pictureMiddle - lineMiddle), 2) << pictureMiddle << " and " << lineMiddle;
}

// The button row ends as far from the bottom edge as from the right one, with all three buttons
// shown or only the close button.
TEST(LaunchFailureDialog, ItsButtonsStandEvenlyFromTheEdges) {
    UiResources::init();
    for (const bool allButtons : {true, false}) {
        SCOPED_TRACE(allButtons ? "three buttons" : "close only");
        LaunchFailure failure = failureOf(Cause::EmulatorMissing, false, Lack::Nothing);
        failure.offersSettings = allButtons;
        failure.folder = allButtons ? QStringLiteral("/tmp/emulator") : QString();
        LaunchFailureDialog dialog(failure);
        dialog.show();
        QApplication::processEvents();
        // The title strip has a close button of the same name, with a picture and no words.
        const QPushButton* close = nullptr;
        for (const QPushButton* b : dialog.findChildren<QPushButton*>(QStringLiteral("btnClose")))
            if (!b->text().isEmpty()) close = b;
        ASSERT_NE(close, nullptr);
        const QRect at(close->mapTo(&dialog, QPoint(0, 0)), close->size());
        const int below = dialog.height() - 1 - at.bottom();
        const int beside = dialog.width() - 1 - at.right();
        EXPECT_NEAR(below, beside, 1) << below << " below the buttons, " << beside << " beside them";
    }
}

}  // namespace
