#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "dialogs/BaseDialog.h"
#include "dialogs/InputDialog.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/TipDialog.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/paneldialogs/AboutDialog.h"
#include "widgets/FramelessHelper.h"
#include "widgets/TitleBarCtrlWidget.h"

namespace {

// The smallest dialog built the way every dialog of the program is: a form with a 40 px title
// container, a title, then the title strip.
class SampleDialog : public BaseDialog {
public:
    explicit SampleDialog(QWidget* parent, QSize size = QSize(200, 100)) : BaseDialog(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        titleBar = new QWidget(this);
        titleBar->setObjectName(QStringLiteral("wigTitleBar"));
        titleBar->setFixedHeight(40);
        layout->addWidget(titleBar);
        layout->addStretch(1);
        setWindowTitle(QStringLiteral("样例"));
        initTitleBar(titleBar);
        setFixedSize(size);
    }
    void retranslate() override { ++retranslations; }

    QWidget* titleBar;
    int retranslations = 0;
};

void send(QWidget* target, QEvent::Type type, const QPoint& local, const QPoint& global) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void dragOn(QWidget* target, const QPoint& local, const QPoint& delta) {
    const QPoint global(900, 900);
    send(target, QEvent::MouseButtonPress, local, global);
    send(target, QEvent::MouseMove, local + delta, global + delta);
    send(target, QEvent::MouseButtonRelease, local + delta, global + delta);
}

}  // namespace

TEST(BaseDialog, IsAFramelessDialogWithTitleStripAndCloseButtonOnly) {
    SampleDialog dialog(nullptr);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_NE(qobject_cast<IBaseWidget*>(&dialog), nullptr);

    auto* title = dialog.titleBar->findChild<QLabel*>(QStringLiteral("lblTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("样例"));
    dialog.setWindowTitle(QStringLiteral("later"));
    EXPECT_EQ(title->text(), QStringLiteral("样例"));

    ASSERT_NE(dialog.titleBarCtrl(), nullptr);
    EXPECT_TRUE(dialog.titleBarCtrl()->btnMax()->isHidden());
    EXPECT_TRUE(dialog.titleBarCtrl()->btnMin()->isHidden());
    EXPECT_FALSE(dialog.titleBarCtrl()->btnClose()->isHidden());
    EXPECT_EQ(dialog.framelessHelper()->titleBarHeight(), 40);
    EXPECT_EQ(dialog.framelessHelper()->draggableMargins(), QMargins(3, 3, 3, 3));
}

TEST(BaseDialog, CentresOverItsParentsWindowOnTheFirstShowOnly) {
    QWidget top;
    top.setGeometry(100, 100, 800, 600);
    auto* inner = new QWidget(&top);  // the parent's window is what counts
    top.show();

    SampleDialog dialog(inner);
    dialog.show();
    EXPECT_EQ(dialog.pos(), QPoint(top.x() + 300, top.y() + 250));
    dialog.hide();
    dialog.move(20, 30);
    dialog.show();
    EXPECT_EQ(dialog.pos(), QPoint(20, 30));

    // Larger than the window: it overhangs equally on both sides.
    SampleDialog big(&top, QSize(1000, 700));
    big.show();
    EXPECT_EQ(big.pos(), QPoint(top.x() - 100, top.y() - 50));
}

TEST(BaseDialog, EscAndTheCloseButtonReject) {
    for (const bool viaButton : {false, true}) {
        SampleDialog dialog(nullptr);
        QTimer::singleShot(0, &dialog, [&] {
            if (viaButton)
                dialog.titleBarCtrl()->btnClose()->click();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(testenv::execFor(dialog), QDialog::Rejected) << viaButton;
    }
}

TEST(BaseDialog, ALanguageChangeRunsTheDialogsRetranslate) {
    SampleDialog dialog(nullptr);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dialog, &change);
    EXPECT_EQ(dialog.retranslations, 1);
}

TEST(BaseDialog, TheEmptyStripMovesTheDialogTheTitleDoesNot) {
    SampleDialog dialog(nullptr);
    dialog.move(300, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* title = dialog.titleBar->findChild<QLabel*>(QStringLiteral("lblTitle"));

    dragOn(title, QPoint(2, 2), QPoint(30, 10));
    EXPECT_EQ(dialog.pos(), QPoint(300, 200));

    // The strip itself, under neither label: between the labels and the close button there is
    // nothing but the strip when the title is short.
    const QPoint empty(dialog.titleBarCtrl()->x() - 5, 20);
    ASSERT_EQ(dialog.titleBar->childAt(empty), nullptr) << "the title label fills the strip";
    dragOn(dialog.titleBar, empty, QPoint(30, 10));
    EXPECT_EQ(dialog.pos(), QPoint(330, 210));
}

namespace {

// The dialog's pixels along its four sides, every few pixels.
std::vector<QColor> sidePixels(const QImage& image) {
    std::vector<QColor> out;
    const int w = image.width(), h = image.height();
    for (int x = 0; x < w; x += 5) {
        out.push_back(image.pixelColor(x, 0));
        out.push_back(image.pixelColor(x, h - 1));
    }
    for (int y = 0; y < h; y += 5) {
        out.push_back(image.pixelColor(0, y));
        out.push_back(image.pixelColor(w - 1, y));
    }
    return out;
}

int difference(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The theme applied from settings of the test's own.
struct ThemeScope {
    explicit ThemeScope(int theme) {
        UiResources::init();
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ok = ZqUtil::applyTheme();
    }
    ~ThemeScope() {
        qApp->setStyleSheet(QString());
        ThemeSheet::setCurrent({});
    }
    testenv::ScopedSettings settings;
    bool ok = false;
};

}  // namespace

// Every dialog stands out from what lies behind it in either theme: a 1 px edge all round in the
// theme's edge colour, clearly apart from the dialog's own surface.
TEST(BaseDialog, EveryDialogHasAVisibleEdgeInBothThemes) {
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme == 2 ? "dark" : "light");
        const ThemeScope scope(theme);
        ASSERT_TRUE(scope.ok);
        const QColor edge = ThemeSheet::colour(QStringLiteral("dialog-edge"));
        ASSERT_TRUE(edge.isValid());
        std::vector<std::unique_ptr<BaseDialog>> dialogs;
        dialogs.push_back(std::make_unique<SampleDialog>(nullptr, QSize(240, 120)));
        dialogs.push_back(std::make_unique<TipDialog>(QStringLiteral("提示的文字")));
        dialogs.push_back(std::make_unique<InputDialog>(QStringLiteral("输入")));
        dialogs.push_back(std::make_unique<MessageBox2>(nullptr, QStringLiteral("提示")));
        dialogs.push_back(std::make_unique<AboutDialog>());
        for (const auto& dialog : dialogs) {
            SCOPED_TRACE(dialog->metaObject()->className());
            dialog->show();
            QApplication::processEvents();
            const QImage shot = dialog->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            int off = 0;
            for (const QColor& c : sidePixels(shot))
                if (c != edge) ++off;
            EXPECT_EQ(off, 0) << "pixels of the sides not in the edge colour";
            // Inside the edge the dialog's surface, which the edge stands apart from.
            const QColor inside = shot.pixelColor(shot.width() / 2, shot.height() - 3);
            EXPECT_GE(difference(edge, inside), 40) << inside.name().toStdString();
            dialog->hide();
        }
    }
}

// One rule for every dialog: while shown it dims the window right behind it (its parent's window,
// or the dialog it was opened over) and nothing else; a dialog over a dialog dims that dialog.
TEST(BaseDialog, TheDialogInFrontDimsTheWindowBehindIt) {
    const ThemeScope scope(1);
    ASSERT_TRUE(scope.ok);
    QWidget window;
    window.resize(600, 400);
    window.show();
    QApplication::processEvents();
    const QColor plain = window.grab().toImage().pixelColor(5, 5);
    auto backdropOf = [](QWidget* w) {
        return w->findChild<QWidget*>(QStringLiteral("dialogBackdrop"), Qt::FindDirectChildrenOnly);
    };

    SampleDialog first(&window, QSize(300, 200));
    first.show();
    QApplication::processEvents();
    ASSERT_NE(backdropOf(&window), nullptr);
    EXPECT_EQ(first.backdrop(), backdropOf(&window));
    EXPECT_EQ(backdropOf(&window)->geometry(), window.rect());
    const QColor dimmed = window.grab().toImage().pixelColor(5, 5);
    EXPECT_LT(dimmed.lightness(), plain.lightness() - 20) << "the window behind is dimmed";

    SampleDialog second(&window, QSize(200, 120));
    second.show();
    QApplication::processEvents();
    ASSERT_NE(backdropOf(&first), nullptr) << "the dialog behind the front one is dimmed";
    EXPECT_EQ(second.backdrop(), backdropOf(&first));
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("dialogBackdrop")).size(), 2);

    second.hide();
    QApplication::processEvents();
    EXPECT_EQ(backdropOf(&first), nullptr);
    EXPECT_NE(backdropOf(&window), nullptr);
    first.hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(backdropOf(&window), nullptr);
    EXPECT_EQ(window.grab().toImage().pixelColor(5, 5), plain);
}

namespace {

// The first column, from the left, of the strip [top, bottom) of `shot` that holds a pixel apart from
// the surface's colour (taken at `ground`), starting after the edge; -1 when there is none.
int firstInk(const QImage& shot, int top, int bottom, QPoint ground) {
    const QColor surface = shot.pixelColor(ground);
    for (int x = BaseDialog::kEdgeWidth; x < shot.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (difference(shot.pixelColor(x, y), surface) > 120) return x;
    return -1;
}

}  // namespace

// The title starts where the dialog's content starts: no empty place before it.
TEST(BaseDialog, TheTitleStartsWhereTheContentStarts) {
    const ThemeScope scope(1);
    ASSERT_TRUE(scope.ok);
    std::vector<std::unique_ptr<BaseDialog>> dialogs;
    dialogs.push_back(std::make_unique<TipDialog>(QStringLiteral("提示的文字")));
    dialogs.push_back(std::make_unique<InputDialog>(QStringLiteral("输入")));
    dialogs.push_back(std::make_unique<AboutDialog>());
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        QApplication::processEvents();
        const auto* central = dialog->findChild<QWidget*>(QStringLiteral("centralWidget"));
        ASSERT_NE(central, nullptr);
        ASSERT_NE(central->layout(), nullptr);
        const int content = central->x() + central->layout()->contentsMargins().left();
        const QImage shot = dialog->grab().toImage();
        const int title = firstInk(shot, 8, 32, QPoint(shot.width() / 2, 3));
        // A glyph's ink begins a pixel or two after where its text begins.
        EXPECT_GE(title, content);
        EXPECT_LE(title, content + 3);
        dialog->hide();
    }
}
