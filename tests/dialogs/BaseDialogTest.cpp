#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/Wait.h"
#include "dialogs/BaseDialog.h"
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
    auto* icon = dialog.titleBar->findChild<QLabel*>(QStringLiteral("lblTitleIcon"));

    dragOn(title, QPoint(2, 2), QPoint(30, 10));
    dragOn(icon, QPoint(0, 0), QPoint(30, 10));
    EXPECT_EQ(dialog.pos(), QPoint(300, 200));

    // The strip itself, under neither label: between the labels and the close button there is
    // nothing but the strip when the title is short.
    const QPoint empty(dialog.titleBarCtrl()->x() - 5, 20);
    ASSERT_EQ(dialog.titleBar->childAt(empty), nullptr) << "the title label fills the strip";
    dragOn(dialog.titleBar, empty, QPoint(30, 10));
    EXPECT_EQ(dialog.pos(), QPoint(330, 210));
}
