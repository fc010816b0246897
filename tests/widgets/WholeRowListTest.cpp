// The list that shows whole rows only: in a list of rows and in a grid of tiles, at any height, after
// the wheel, the scroll bar, the keyboard's page step or a jump to an item, no row is cut off.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include "widgets/WholeRowList.h"

namespace {

// The items partly inside the viewport, as their row numbers: none may be.
std::vector<int> cutItems(const WholeRowList& list) {
    std::vector<int> cut;
    const QRect view = list.viewport()->rect();
    for (int i = 0; i < list.count(); ++i) {
        const QRect r = list.visualItemRect(list.item(i));
        if (r.intersects(view) && !view.contains(r)) cut.push_back(i);
    }
    return cut;
}

void wheel(WholeRowList& list, int delta) {
    const QPointF at(list.viewport()->rect().center());
    QWheelEvent event(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &event);
    QApplication::processEvents();
}

struct Shape {
    const char* name;
    QListView::ViewMode mode;
    QSize item;
};

}  // namespace

TEST(WholeRowList, ShowsWholeRowsOnlyWhereverItIsScrolled) {
    const Shape shapes[] = {{"rows", QListView::ListMode, QSize(500, 110)},
                            {"tiles", QListView::IconMode, QSize(272, 216)}};
    for (const Shape& shape : shapes) {
        for (const int height : {300, 539, 700}) {
            SCOPED_TRACE(testing::Message() << shape.name << " in " << height << " px");
            WholeRowList list;
            list.setViewMode(shape.mode);
            list.setMovement(QListView::Static);
            list.setResizeMode(QListView::Adjust);
            list.setSpacing(8);
            list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            for (int i = 0; i < 30; ++i) {
                auto* item = new QListWidgetItem(QString::number(i), &list);
                item->setSizeHint(shape.item);
            }
            list.resize(600, height);
            list.show();
            QApplication::processEvents();
            ASSERT_GT(list.rowPitch(), 0);
            ASSERT_GE(list.wholeRowsShown(), 1);
            EXPECT_EQ(cutItems(list), std::vector<int>()) << "at the top";

            QScrollBar* bar = list.verticalScrollBar();
            ASSERT_GT(bar->maximum(), 0);
            for (const int delta : {-120, -120, -40, -40, -40, 120, -360}) {
                wheel(list, delta);
                EXPECT_EQ(cutItems(list), std::vector<int>()) << "after the wheel turned " << delta;
            }
            for (const int value : {37, bar->maximum() / 2 + 5, bar->maximum(), 1}) {
                bar->setValue(value);
                QApplication::processEvents();
                EXPECT_EQ(cutItems(list), std::vector<int>()) << "scrolled to " << value;
            }
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QApplication::processEvents();
            EXPECT_EQ(cutItems(list), std::vector<int>()) << "a page on";
            list.scrollToItem(list.item(17));
            QApplication::processEvents();
            EXPECT_EQ(cutItems(list), std::vector<int>()) << "at item 17";
            EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.item(17))));
        }
    }
}
