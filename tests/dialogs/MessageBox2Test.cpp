#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "dialogs/MessageBox2.h"
#include "support/ScopedSeam.h"
#include "ui/UiResources.h"
#include "widgets/LineBreaks.h"
#include "widgets/TitleBarCtrlWidget.h"

namespace {
// Runs act on the dialog once its modal run has started.
void whenShown(std::function<void(MessageBox2*)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<MessageBox2*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

QList<QMessageBox::StandardButton> shownButtons(const QMessageBox* box) {
    QList<QMessageBox::StandardButton> out;
    for (QAbstractButton* b : box->buttons()) out << box->standardButton(b);
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(MessageBox2, ShowsItsTitleInItsOwnStripAndReturnsTheClickedButton) {
    QString title, stripTitle, text;
    bool frameless = false, modal = false, boxIsChild = false;
    whenShown([&](MessageBox2* dialog) {
        QMessageBox* box = dialog->messageBox();
        ASSERT_NE(box, nullptr);
        title = dialog->windowTitle();
        stripTitle = dialog->findChild<QLabel*>(QStringLiteral("lblTitle"))->text();
        text = box->text();
        frameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
        modal = dialog->isModal();
        boxIsChild = !box->isWindow();
        box->button(QMessageBox::No)->click();
    });
    const auto result =
        MessageBox2::showMessage(nullptr, QStringLiteral("错误"), QStringLiteral("系统环境异常"),
                                 QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    EXPECT_EQ(result, QMessageBox::No);
    EXPECT_EQ(title, QStringLiteral("错误"));
    EXPECT_EQ(stripTitle, QStringLiteral("错误"));
    EXPECT_EQ(text, QStringLiteral("系统环境异常"));
    EXPECT_TRUE(frameless);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(boxIsChild);
}

TEST(MessageBox2, ButtonAndDefaultButtonComposition) {
    using SB = QMessageBox::StandardButton;
    struct Row {
        QMessageBox::StandardButtons buttons;
        SB defaultButton;
        QList<SB> shown;
        SB expectedDefault;  // NoButton: none
        SB click;            // NoButton: the title strip's close button
        SB result;
    };
    const Row rows[] = {
        {QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel,
         QMessageBox::Ok,
         QMessageBox::Ok},
        {QMessageBox::Ok,
         QMessageBox::NoButton,
         {QMessageBox::Ok},
         QMessageBox::Ok,
         QMessageBox::NoButton,
         QMessageBox::NoButton},
        // The default is shown even when the buttons lack it.
        {QMessageBox::Ok,
         QMessageBox::Cancel,
         {QMessageBox::Ok, QMessageBox::Cancel},
         QMessageBox::Cancel,
         QMessageBox::Cancel,
         QMessageBox::Cancel},
        // Without a given default only an accepting button becomes it; Yes is not one.
        {QMessageBox::Yes | QMessageBox::No,
         QMessageBox::NoButton,
         {QMessageBox::Yes, QMessageBox::No},
         QMessageBox::NoButton,
         QMessageBox::Yes,
         QMessageBox::Yes},
        {QMessageBox::Save | QMessageBox::Ok,
         QMessageBox::NoButton,
         {QMessageBox::Ok, QMessageBox::Save},
         QMessageBox::Ok,
         QMessageBox::Save,
         QMessageBox::Save},
        // A default outside the given buttons is added, and is the default.
        {QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Ignore,
         {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Ignore},
         QMessageBox::Ignore,
         QMessageBox::Ignore,
         QMessageBox::Ignore},
    };
    for (const Row& row : rows) {
        QList<SB> shown;
        SB actualDefault = QMessageBox::NoButton;
        bool autoDefaultOff = true;
        whenShown([&](MessageBox2* dialog) {
            QMessageBox* box = dialog->messageBox();
            shown = shownButtons(box);
            actualDefault = box->standardButton(box->defaultButton());
            for (QAbstractButton* b : box->buttons())
                autoDefaultOff = autoDefaultOff && !qobject_cast<QPushButton*>(b)->autoDefault();
            if (row.click == QMessageBox::NoButton)
                dialog->titleBarCtrl()->btnClose()->click();
            else
                box->button(row.click)->click();
        });
        const SB result = MessageBox2::showMessage(nullptr, QStringLiteral("t"), QStringLiteral("x"),
                                                   QMessageBox::Information, row.buttons, row.defaultButton);
        QList<SB> expected = row.shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << row.buttons.toInt();
        EXPECT_EQ(actualDefault, row.expectedDefault) << row.buttons.toInt();
        EXPECT_TRUE(autoDefaultOff);
        EXPECT_EQ(result, row.result) << row.buttons.toInt();
    }
}

TEST(MessageBox2, ResponderAnswersWithoutShowingABox) {
    MessageBox2::Request seen;
    ScopedSeam responder(MessageBox2::responderSeam(), [&](const MessageBox2::Request& r) {
        seen = r;
        return QMessageBox::Cancel;
    });
    const auto result =
        MessageBox2::showMessage(nullptr, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Warning,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    EXPECT_EQ(result, QMessageBox::Cancel);
    EXPECT_EQ(seen.title, QStringLiteral("t"));
    EXPECT_EQ(seen.text, QStringLiteral("x"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Texts carry catalogue names (the removal question names the game): markup in them is shown as
// written, never rendered, so a name cannot make the box load a file.
TEST(MessageBox2, TextIsShownAsPlainText) {
    const QString text = QStringLiteral("确认删除【<img src=\"/tmp/x.png\"><b>Name</b>】？");
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    whenShown([&](MessageBox2* dialog) {
        auto* label = dialog->messageBox()->findChild<QLabel*>(QStringLiteral("lblMessage"));
        ASSERT_NE(label, nullptr);
        format = label->textFormat();
        shown = label->text();
        dialog->messageBox()->button(QMessageBox::Ok)->click();
    });
    MessageBox2::showMessage(nullptr, QStringLiteral("提示"), text, QMessageBox::Warning, QMessageBox::Ok,
                             QMessageBox::Ok);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

// A button may carry the caller's words (the action a question's Ok takes); the others keep theirs.
TEST(MessageBox2, AButtonCanNameItsAction) {
    QString ok, cancel;
    whenShown([&](MessageBox2* dialog) {
        ok = dialog->messageBox()->button(QMessageBox::Ok)->text();
        cancel = dialog->messageBox()->button(QMessageBox::Cancel)->text();
        dialog->messageBox()->button(QMessageBox::Ok)->click();
    });
    const auto result =
        MessageBox2::showMessage(nullptr, QStringLiteral("t"), QStringLiteral("Quit anyway?"),
                                 QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel, {{QMessageBox::Ok, QStringLiteral("Quit")}});
    EXPECT_EQ(result, QMessageBox::Ok);
    EXPECT_EQ(ok, QStringLiteral("Quit"));
    EXPECT_FALSE(cancel.isEmpty());
    EXPECT_NE(cancel, QStringLiteral("Quit"));
}

// A question after a statement gets a line of its own when the whole would wrap: the break comes
// after the statement, never inside the question.
TEST(MessageBox2, AQuestionThatWouldWrapStartsItsOwnLine) {
    const QFontMetrics metrics(QApplication::font());
    const int room = metrics.horizontalAdvance(QStringLiteral("A new language takes effect after"));
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"A new language takes effect after the program restarts. Restart now?",
         "A new language takes effect after the program restarts.\nRestart now?"},
        {"更改语言需重新打开软件后才生效，是否立即重新打开这个程序的全部窗口？",
         "更改语言需重新打开软件后才生效，\n是否立即重新打开这个程序的全部窗口？"},
        {"安装时将会重启系统。确认安装这个组件和它需要的全部其他组件？",
         "安装时将会重启系统。\n确认安装这个组件和它需要的全部其他组件？"},
        // Short enough for one line, no question, or already broken: as it is.
        {"Restart now?", "Restart now?"},
        {"A new language takes effect after the program restarts and not before.",
         "A new language takes effect after the program restarts and not before."},
        {"A new language takes effect.\nRestart now?", "A new language takes effect.\nRestart now?"},
        // A question with nothing before it breaks where the box breaks it.
        {"Do you want to restart the program now so that the new language takes effect?",
         "Do you want to restart the program now so that the new language takes effect?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MessageBox2::questionOnItsOwnLine(QString::fromUtf8(c.text), metrics, room),
                  QString::fromUtf8(c.shown));
    }
}

// A warning shows the program's own flat picture, drawn from its SVG at the screen's pixel size,
// its middle level with the middle of the text's line.
TEST(MessageBox2, AWarningShowsTheProgramsPictureBesideItsLine) {
    UiResources::init();
    QImage shown, expected;
    int pictureMiddle = 0, lineMiddle = 0;
    whenShown([&](MessageBox2* dialog) {
        QMessageBox* box = dialog->messageBox();
        auto* picture = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        auto* label = box->findChild<QLabel*>(QStringLiteral("lblMessage"));
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(label, nullptr);
        const qreal ratio = dialog->devicePixelRatioF();
        shown = picture->pixmap().toImage();
        expected = QIcon(QStringLiteral(":/icon/ic_warn_24px.svg")).pixmap(QSize(24, 24), ratio).toImage();
        const QRect p = picture->contentsRect();
        pictureMiddle =
            picture->mapTo(box, QPoint(0, p.top() + qRound(picture->pixmap().height() / ratio) / 2)).y();
        lineMiddle = label->mapTo(box, label->contentsRect().center()).y();
        box->button(QMessageBox::Ok)->click();
    });
    MessageBox2::showMessage(nullptr, QStringLiteral("提示"), QStringLiteral("Downloads are still running."),
                             QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(shown, expected);
    EXPECT_LE(std::abs(pictureMiddle - lineMiddle), 2) << pictureMiddle << " and " << lineMiddle;
}

// The text and the button row read as two blocks: the row keeps about as much room above it as it
// has below it to the dialog's edge, whether the message has a picture or not.
TEST(MessageBox2, TheButtonRowStandsApartFromTheText) {
    UiResources::init();
    const struct {
        QMessageBox::Icon icon;
        const char* text;
    } cases[] = {
        {QMessageBox::Warning, "Downloads are still running. Quit anyway?"},
        {QMessageBox::NoIcon, "更改语言需重新打开软件后才生效，是否立即重新打开？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int above = 0, below = 0;
        whenShown([&](MessageBox2* dialog) {
            QMessageBox* box = dialog->messageBox();
            auto* label = box->findChild<QLabel*>(QStringLiteral("lblMessage"));
            ASSERT_NE(label, nullptr);
            QAbstractButton* button = box->buttons().first();
            const int textBottom = label->mapTo(dialog, label->contentsRect().bottomLeft()).y();
            const QRect buttonRect(button->mapTo(dialog, QPoint(0, 0)), button->size());
            above = buttonRect.top() - textBottom;
            below = dialog->height() - 1 - buttonRect.bottom();
            box->buttons().first()->click();
        });
        MessageBox2::showMessage(nullptr, QStringLiteral("提示"), QString::fromUtf8(c.text), c.icon,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        EXPECT_GE(above, below - 4) << above << " above the buttons, " << below << " below";
        EXPECT_LE(above, below + 12) << above << " above the buttons, " << below << " below";
    }
}

// The buttons of a question share one width, whatever their words, as the program's style sheet
// sizes each button to its text.
TEST(MessageBox2, ItsButtonsShareOneWidth) {
    UiResources::init();
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QPushButton { min-width: 0px; padding: 4px 16px; }"));
    std::vector<int> widths;
    whenShown([&](MessageBox2* dialog) {
        for (QAbstractButton* button : dialog->messageBox()->buttons()) widths.push_back(button->width());
        dialog->messageBox()->buttons().first()->click();
    });
    MessageBox2::showMessage(
        nullptr, QStringLiteral("提示"), QStringLiteral("更改语言需重新打开软件后才生效，是否立即重新打开？"),
        QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton,
        {{QMessageBox::Ok, QStringLiteral("重新打开")}, {QMessageBox::Cancel, QStringLiteral("取消")}});
    qApp->setStyleSheet(sheet);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0], widths[1]);
}

// Every message shows whole, however long: no line runs past the text's edge, a path breaks after
// its separators (a piece longer than a line where the line is full), every line is there to read,
// the box grows with its text up to a height that keeps it on the screen and the text scrolls past
// that. The box still hands the text over as it was given.
TEST(MessageBox2, AMessageShowsWholeAtAnyLength) {
    UiResources::init();
    const QString path = QStringLiteral(
        "/home/player/.local/share/Zoqari/temp/update-packages/zoqari-1.0.8-x86_64-installer.run");
    const QString longPiece = QStringLiteral("/home/player/") + QString(120, QLatin1Char('x'));
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("The download folder could not be written, so nothing was saved there. ");
    const struct {
        const char* what;
        QString text;
        QString path;  // a path the text holds, empty for none
    } cases[] = {
        {"the update's package", QStringLiteral("无法打开更新包，请手动安装：") + path, path},
        {"the damaged library's question in English",
         QStringLiteral(
             "The game library database /home/player/.local/share/Zoqari/zoqari.db is damaged "
             "(database disk image is malformed).\nThe damaged file was kept unchanged as "
             "/home/player/.local/share/Zoqari/zoqari.db.damaged-20261216-101500.\n\nChoose Yes to go "
             "on with what can still be read, or No to start a new, empty library."),
         QString()},
        {"the unreadable settings",
         QStringLiteral(
             "设置文件 /home/player/.config/Zoqari/config.ini 无法读取，已恢复全部默认设置。原文件已保存为 "
             "/home/player/.config/Zoqari/config.ini.unreadable-20261216-101500。"),
         QString()},
        {"a piece longer than a line", QStringLiteral("Cannot open ") + longPiece, longPiece},
        {"a text longer than the screen", many.trimmed(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown;
        int lineRoom = 0, widest = 0, textHeight = 0, neededHeight = 0, viewHeight = 0, scrollRoom = 0;
        bool barShown = false, onScreen = false;
        QString handed;
        whenShown([&](MessageBox2* dialog) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("lblMessage"));
            auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("scrMessage"));
            if (!label || !scroll) {
                ADD_FAILURE() << "no message label or scroll area";
                dialog->reject();
                return;
            }
            handed = dialog->messageBox()->text();
            lineRoom = label->contentsRect().width();
            const QFontMetricsF metrics(label->font());
            for (QString line : LineBreaks::lines(label->text(), label->font(), lineRoom)) {
                widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(line))));
                shown << line.remove(QChar(0x200B));
            }
            textHeight = label->height();
            neededHeight = label->heightForWidth(label->width());
            viewHeight = scroll->viewport()->height();
            barShown = scroll->verticalScrollBar()->isVisible();
            scrollRoom = scroll->verticalScrollBar()->maximum();
            const QRect available = dialog->screen()->availableGeometry();
            onScreen = dialog->height() <= available.height() && dialog->width() <= available.width();
            dialog->messageBox()->buttons().first()->click();
        });
        MessageBox2::showMessage(nullptr, QStringLiteral("提示"), c.text, QMessageBox::Warning,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        EXPECT_EQ(handed, c.text);
        EXPECT_LE(widest, lineRoom) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GE(textHeight, neededHeight);
        EXPECT_TRUE(onScreen);
        if (textHeight > viewHeight) {
            EXPECT_TRUE(barShown);
            EXPECT_GE(scrollRoom, textHeight - viewHeight);
        }
        if (QLatin1String(c.what) == QLatin1String("a text longer than the screen")) {
            EXPECT_TRUE(barShown);
        }
        // A path's lines end after a separator, unless a piece is longer than a line.
        if (!c.path.isEmpty()) {
            for (int i = 0; i + 1 < shown.size(); ++i) {
                const QString& line = shown[i];
                const int inPath = line.size() - (line.lastIndexOf(QLatin1Char('/')) + 1);
                const bool pieceLongerThanALine = c.path == longPiece && !line.contains(QLatin1Char('/'));
                if (line.contains(QLatin1Char('/')) && !pieceLongerThanALine) {
                    EXPECT_EQ(inPath, 0) << shown.join(QStringLiteral(" | ")).toStdString();
                }
            }
        }
    }
}
