#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include "widgets/QtListWidget2.h"

TEST(QtListWidget2, AVerticalWheelTurnScrollsSideways) {
    QtListWidget2 list;
    list.setFlow(QListView::LeftToRight);
    list.setWrapping(false);
    list.resize(200, 80);
    for (int i = 0; i < 50; ++i) list.addItem(QStringLiteral("game %1").arg(i));
    list.show();
    QApplication::processEvents();
    QScrollBar* bar = list.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int vertical = list.verticalScrollBar()->value();

    auto turn = [&](int dy) {
        const QPointF pos(100, 40);
        QWheelEvent e(pos, list.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(turn(-120));  // towards the user: on to the right
    const int after = bar->value();
    EXPECT_GT(after, 0);
    EXPECT_TRUE(turn(120));
    EXPECT_LT(bar->value(), after);
    EXPECT_EQ(list.verticalScrollBar()->value(), vertical);
}
