#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/FramelessHelper.h"

namespace {

// A 300 x 200 window with a 40 px title strip holding one excluded label at its left.
struct FramelessWindow {
    QWidget window;
    QWidget* strip;
    QLabel* label;
    FramelessHelper* helper;

    FramelessWindow() {
        window.setWindowFlags(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        strip = new QWidget();
        strip->setFixedHeight(40);
        label = new QLabel(QStringLiteral("title"), strip);
        label->setGeometry(10, 10, 60, 20);
        layout->addWidget(strip);
        layout->addStretch(1);
        window.resize(300, 200);
        window.move(200, 150);
        helper = new FramelessHelper(&window);
        helper->setDraggableMargins(3, 3, 3, 3);
        helper->setTitleBarHeight(40);
        helper->addExcludeItem(label);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

void send(QWidget* target, QEvent::Type type, const QPoint& local, const QPoint& global) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at `from` (window coordinates) on whatever widget is there, drags by delta, releases.
void drag(QWidget* window, const QPoint& from, const QPoint& delta) {
    QWidget* target = window->childAt(from);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, from);
    const QPoint global(1000, 1000);
    send(target, QEvent::MouseButtonPress, local, global);
    send(target, QEvent::MouseMove, local + delta, global + delta);
    send(target, QEvent::MouseButtonRelease, local + delta, global + delta);
}

}  // namespace

TEST(FramelessHelper, HitTestTable) {
    FramelessWindow w;
    struct Row {
        QPoint pos;
        bool fixedSize;
        Qt::Edges edges;
        bool caption;
    };
    const Qt::Edges none;
    const Row rows[] = {
        {{150, 20}, false, none, true},                              // empty part of the strip
        {{30, 20}, false, none, false},                              // the excluded label
        {{150, 39}, false, none, true},                              // last caption row
        {{150, 40}, false, none, false},                             // below the title-bar height
        {{150, 100}, false, none, false},                            // client area
        {{0, 100}, false, Qt::LeftEdge, false},                      //
        {{2, 100}, false, Qt::LeftEdge, false},                      // the border is 3 px wide
        {{3, 100}, false, none, false},                              //
        {{299, 100}, false, Qt::RightEdge, false},                   //
        {{150, 0}, false, Qt::TopEdge, false},                       // the top edge wins over the caption
        {{150, 199}, false, Qt::BottomEdge, false},                  //
        {{0, 0}, false, Qt::LeftEdge | Qt::TopEdge, false},          //
        {{299, 199}, false, Qt::RightEdge | Qt::BottomEdge, false},  //
        {{0, 100}, true, none, false},                               // a fixed-size window has no border
        {{150, 0}, true, none, true},                                // ... so its top edge is caption
        {{299, 199}, true, none, false},                             //
    };
    for (const Row& row : rows) {
        if (row.fixedSize) {
            w.window.setFixedSize(300, 200);
        } else {
            w.window.setMinimumSize(100, 100);
            w.window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        EXPECT_EQ(w.helper->resizeEdgesAt(row.pos), row.edges) << row.pos.x() << "," << row.pos.y();
        EXPECT_EQ(w.helper->isCaptionAt(row.pos), row.caption) << row.pos.x() << "," << row.pos.y();
    }
}

TEST(FramelessHelper, ACaptionDragMovesTheWindowAndTheExcludedWidgetKeepsTheMouse) {
    FramelessWindow w;
    const QPoint start = w.window.pos();

    drag(&w.window, QPoint(30, 20), QPoint(40, 25));  // on the label
    EXPECT_EQ(w.window.pos(), start);

    // The offscreen platform has no system move, so the helper moves the window itself.
    drag(&w.window, QPoint(150, 20), QPoint(40, 25));
    EXPECT_EQ(w.window.pos(), start + QPoint(40, 25));

    drag(&w.window, QPoint(150, 100), QPoint(40, 25));  // client area: nothing
    EXPECT_EQ(w.window.pos(), start + QPoint(40, 25));
}

TEST(FramelessHelper, ABorderDragResizesWithinTheSizeLimits) {
    FramelessWindow w;
    w.window.setMinimumSize(100, 100);
    const QRect start = w.window.geometry();

    drag(&w.window, QPoint(299, 100), QPoint(50, 7));
    EXPECT_EQ(w.window.geometry(), QRect(start.topLeft(), QSize(350, 200)));

    drag(&w.window, QPoint(0, 100), QPoint(-20, 0));
    EXPECT_EQ(w.window.geometry(), QRect(start.topLeft() - QPoint(20, 0), QSize(370, 200)));

    drag(&w.window, QPoint(150, 199), QPoint(0, -500));  // not below the minimum height
    EXPECT_EQ(w.window.height(), 100);
    EXPECT_EQ(w.window.y(), start.y());
}

TEST(FramelessHelper, TitleBarHeightSignalsOnlyAChange) {
    QWidget window;
    FramelessHelper helper(&window);
    QSignalSpy spy(&helper, &FramelessHelper::titleBarHeightChanged);
    helper.setTitleBarHeight(40);
    helper.setTitleBarHeight(40);
    helper.setTitleBarHeight(30);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 30);
    EXPECT_EQ(helper.titleBarHeight(), 30);
}
