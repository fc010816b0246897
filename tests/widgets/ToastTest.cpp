#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <cstdlib>

#include "app/ThemeSheet.h"
#include "base/Handler.h"
#include "dialogs/BaseDialog.h"
#include "support/ScopedSeam.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "widgets/Toast.h"

namespace {

QList<Toast*> toastsOf(const QWidget* window) {
    return window->findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly);
}

// What a widget's toast was like when it was made ready to show, caught at that moment.
class ToastWatch : public QObject {
public:
    explicit ToastWatch(QWidget* watched) { watched->installEventFilter(this); }
    QPointer<Toast> toast;
    QString text;
    QThread* thread = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ChildPolished) return false;
        if (auto* t = qobject_cast<Toast*>(static_cast<QChildEvent*>(event)->child())) {
            toast = t;
            text = t->text();
            thread = t->thread();
        }
        return false;
    }
};

}  // namespace

TEST(Toast, ShowsInTheWindowOfTheWidgetCentredOnItAndStaysOutOfTheWay) {
    QWidget window;
    window.resize(600, 400);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("a button"));
    layout->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    Toast* toast = Toast::showToast(AppUtil2::Kind::Error, QStringLiteral("复制文件失败"), button);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentWidget(), &window);  // a button would clip it
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), QStringLiteral("复制文件失败"));
    EXPECT_EQ(toast->kind(), AppUtil2::Kind::Error);
    EXPECT_EQ(toast->property("kind").toString(), QStringLiteral("error"));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(toast->duration(), 3000);
    // It slides in from above the widget's top edge and rests 8 px below it.
    const QRect buttonArea(button->mapTo(&window, QPoint(0, 0)), button->size());
    EXPECT_EQ(toast->restingPos().y(), buttonArea.top() + 8);
    ASSERT_TRUE(testenv::waitFor([&] { return toast->pos() == toast->restingPos(); }));
    EXPECT_LE(std::abs(toast->geometry().center().x() - buttonArea.center().x()), 1);
    EXPECT_TRUE(window.rect().contains(toast->geometry()));
}

TEST(Toast, ANewToastReplacesTheOldOneAndEachGoesByItself) {
    QWidget window;
    window.resize(400, 300);
    window.show();

    QPointer<Toast> first = Toast::showToast(AppUtil2::Kind::Warning, QStringLiteral("one"), &window, 5000);
    // Long enough to outlast the first one's going on a busy machine.
    QPointer<Toast> second = Toast::showToast(AppUtil2::Kind::Info, QStringLiteral("two"), &window, 1000);
    ASSERT_TRUE(second);
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(testenv::waitFor([&] { return !first; }));
    EXPECT_EQ(toastsOf(&window), QList<Toast*>{second.data()});
    ASSERT_TRUE(testenv::waitFor([&] { return !second; }));
    EXPECT_TRUE(toastsOf(&window).isEmpty());

    // A text wider than the window wraps inside it.
    QPointer<Toast> wide =
        Toast::showToast(AppUtil2::Kind::Info, QStringLiteral("word ").repeated(200), &window, 5000);
    ASSERT_TRUE(wide);
    ASSERT_TRUE(testenv::waitFor([&] { return wide->pos() == wide->restingPos(); }));
    EXPECT_TRUE(window.rect().contains(wide->geometry()));
}

TEST(Toast, NothingToShowOverOrOffTheGuiThreadShowsNothing) {
    EXPECT_EQ(Toast::showToast(AppUtil2::Kind::Error, QStringLiteral("x"), nullptr), nullptr);

    QWidget window;
    std::atomic<bool> returnedNull{false};
    QThreadPool pool;
    pool.start([&] {
        returnedNull = Toast::showToast(AppUtil2::Kind::Error, QStringLiteral("x"), &window) == nullptr;
    });
    testenv::drainPool(&pool);
    EXPECT_TRUE(returnedNull);
    EXPECT_TRUE(toastsOf(&window).isEmpty());
}

TEST(Toast, PaintsTheLookOfItsLevelAndTheme) {
    UiResources::init();  // the colours come from the themes' palettes
    // Theme 0 (follow the system) and every value but 2 use the light table.
    EXPECT_EQ(Toast::style(AppUtil2::Kind::Info, 0).background, QColor(0xffffff));
    EXPECT_EQ(Toast::style(AppUtil2::Kind::Error, 1).text, QColor(0xd03a3a));
    EXPECT_EQ(Toast::style(AppUtil2::Kind::Info, 2).background, QColor(0x202121));
    EXPECT_EQ(Toast::style(AppUtil2::Kind::Success, 2).border, QColor(0x3e6b2a));
    EXPECT_EQ(Toast::style(AppUtil2::Kind::Warning, 2).icon, QStringLiteral(":/icon/ic_warn_24px.svg"));

    QWidget window;
    window.resize(500, 300);
    window.show();
    struct Row {
        AppUtil2::Kind kind;
        int theme;
    };
    for (const Row& row :
         {Row{AppUtil2::Kind::Info, 2}, Row{AppUtil2::Kind::Error, 2}, Row{AppUtil2::Kind::Info, 0}}) {
        Toast* toast = Toast::showToast(row.kind, QStringLiteral("ok"), &window, 5000, row.theme);
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->theme(), row.theme);
        ASSERT_TRUE(testenv::waitFor([&] { return toast->pos() == toast->restingPos(); }));
        // Inside the border, away from the icon and the text: the background colour.
        const QImage image = toast->grab().toImage();
        const QColor inside = image.pixelColor(image.width() - 8, image.height() / 2);
        EXPECT_EQ(inside, Toast::style(row.kind, row.theme).background) << inside.name().toStdString();
        const QColor border = image.pixelColor(image.width() / 2, 1);
        EXPECT_EQ(border, Toast::style(row.kind, row.theme).border) << border.name().toStdString();
    }
}

// A toast of any level stands out of what it lies on in either theme, as a dialog does: its edge is
// clearly apart from the pages, the cards and its own card (the dialogs' measure: 40 over the three
// channels).
TEST(Toast, ItsEdgeStandsOutInBothThemes) {
    UiResources::init();
    const auto difference = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (const int theme : {1, 2}) {
        const QString root = theme == 2 ? QStringLiteral(":/theme/dark") : QStringLiteral(":/theme/night");
        SCOPED_TRACE(root.toStdString());
        for (const auto kind : {AppUtil2::Kind::Info, AppUtil2::Kind::Success, AppUtil2::Kind::Warning,
                                AppUtil2::Kind::Error}) {
            SCOPED_TRACE(int(kind));
            const Toast::Style style = Toast::style(kind, theme);
            ASSERT_TRUE(style.border.isValid());
            for (const QColor& ground :
                 {ThemeSheet::colourIn(root, QStringLiteral("page")),
                  ThemeSheet::colourIn(root, QStringLiteral("surface")), style.background}) {
                ASSERT_TRUE(ground.isValid());
                EXPECT_GE(difference(style.border, ground), 40)
                    << style.border.name().toStdString() << " on " << ground.name().toStdString();
            }
        }
    }
}

TEST(Toast, RaisedFromAWorkerItAppearsOnTheGuiThreadAndDeletesItself) {
    Handler handler;
    ScopedSeam handlerSeam(Handler::instance, &handler);
    QWidget window;
    window.resize(400, 300);
    window.show();

    // Caught as it arrives: it lives only 50 ms, which a busy machine may spend before a look.
    ToastWatch watch(&window);
    QThreadPool pool;
    pool.start([&window] {
        // The hand-off every toast of a worker takes (AppUtil2 uses it too).
        Handler::runInMain([&window] {
            Toast::showToast(AppUtil2::Kind::Warning, QStringLiteral("from a worker"), &window, 50);
        });
    });
    testenv::drainPool(&pool);
    ASSERT_TRUE(testenv::waitFor([&] { return watch.thread != nullptr; }));
    EXPECT_EQ(watch.thread, window.thread());
    EXPECT_EQ(watch.text, QStringLiteral("from a worker"));
    ASSERT_TRUE(testenv::waitFor([&] { return !watch.toast; }));
    EXPECT_TRUE(toastsOf(&window).isEmpty());
}

TEST(Toast, ATextThatFitsTheWindowStaysOnOneLine) {
    // Texts of every length in both languages: the text box is measured as the painter lays the
    // text out, at fractional widths, so not even the last character may wrap.
    QWidget window;
    window.resize(1200, 400);
    window.show();
    const char* const texts[] = {"安装组件失败2",
                                 "已加入下载列表",
                                 "下载模拟器中",
                                 "反馈成功",
                                 "复制成功",
                                 "删除成功",
                                 "请先关闭正在运行的游戏",
                                 "无效下载路径，请重新设置",
                                 "Failed to install a component (2)",
                                 "Feedback sent",
                                 "Copied",
                                 "Downloading the emulator",
                                 "Please close the running game first",
                                 "Invalid download folder, please choose another one",
                                 "Deleted",
                                 "Ok i"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Toast* toast = Toast::showToast(AppUtil2::Kind::Error, QString::fromUtf8(text), &window, 5000);
        ASSERT_NE(toast, nullptr);
        const QFontMetricsF fm(toast->textFont());
        const QRectF laidOut = fm.boundingRect(
            QRectF(toast->textRect()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, toast->text());
        EXPECT_LT(laidOut.height(), 1.5 * fm.lineSpacing());
        EXPECT_LE(laidOut.width(), toast->textRect().width());
        EXPECT_LE(laidOut.height(), toast->textRect().height());
    }
}

namespace {

// A dialog as the program's are: its title strip, a row of buttons at the top of its content, a
// text, and the buttons that close it at the bottom.
class DialogWithButtons : public BaseDialog {
public:
    DialogWithButtons() {
        setWindowTitle(QStringLiteral("设置"));
        const Frame frame = buildFrame(QStringLiteral("layout"), 1);
        auto* column = new QVBoxLayout(frame.central);
        column->setContentsMargins(16, 16, 16, 16);
        auto* top = new QHBoxLayout();
        for (const char* name : {"常规设置", "模拟器", "必备组件"})
            top->addWidget(new QPushButton(QString::fromUtf8(name)));
        column->addLayout(top);
        content = new QLabel(QStringLiteral("下载路径"));
        column->addWidget(content, 1);
        auto* bottom = new QHBoxLayout();
        bottom->addStretch(1);
        bottom->addWidget(new QPushButton(QStringLiteral("确定")));
        bottom->addWidget(new QPushButton(QStringLiteral("取消")));
        column->addLayout(bottom);
        initTitleBar(frame.titleBar);
        resize(520, 320);
    }
    QLabel* content = nullptr;
};

}  // namespace

// A toast raised for an open dialog shows inside that dialog, over what it is about, and leaves
// the dialog's title strip and every button clear, whether it is about the dialog or a part of it,
// short or long.
TEST(Toast, AToastForADialogLiesInsideItClearOfItsTitleAndButtons) {
    UiResources::init();
    DialogWithButtons dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* strip = dialog.findChild<QWidget*>(QStringLiteral("wigTitleBar"));
    ASSERT_NE(strip, nullptr);
    const QRect title(strip->mapTo(&dialog, QPoint(0, 0)), strip->size());
    const struct {
        QWidget* over;
        const char* text;
    } cases[] = {
        {&dialog, "下载路径无权限写入，请选择其它路径"},
        {&dialog, "The download folder cannot be written to, please choose another folder for the games"},
        {dialog.content, "无效下载路径，请重新设置"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Toast* toast = Toast::showToast(AppUtil2::Kind::Error, QString::fromUtf8(c.text), c.over, 5000);
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->parentWidget(), &dialog);
        const QRect resting(toast->restingPos(), toast->size());
        EXPECT_TRUE(dialog.rect().contains(resting)) << resting.y() << " " << resting.height();
        EXPECT_FALSE(resting.intersects(title))
            << resting.y() << " under a title ending at " << title.bottom();
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            const QRect area(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            EXPECT_FALSE(resting.intersects(area)) << button->text().toStdString();
        }
        ASSERT_TRUE(testenv::waitFor([&] { return toast->pos() == toast->restingPos(); }));
    }
}
