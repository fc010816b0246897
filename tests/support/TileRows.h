#pragma once
// Whole tiles fill a list's rows: each tile keeps near its width, the first row holds at least two,
// stays inside the list, and leaves no strip wider than the gap between two tiles at its end (the
// room a scroll bar may take is kept free whether it shows or not); and no row is cut off.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QListView>
#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <initializer_list>
#include <algorithm>
#include <vector>

#include "support/Wait.h"

namespace testenv {

inline void expectTilesFillRows(const QListView* list, const std::vector<QRect>& tiles) {
    ASSERT_FALSE(tiles.empty());
    const int top = tiles.front().top();
    int right = 0, inRow = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const QRect& tile = tiles[i];
        EXPECT_GE(tile.width(), 200) << i;
        EXPECT_LE(tile.width(), 360) << i;
        if (tile.top() != top) continue;
        ++inRow;
        right = std::max(right, tile.right());
        EXPECT_LE(tile.right(), list->viewport()->width() - 1) << i;
    }
    EXPECT_GE(inRow, 2);
    const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
    const int spare = list->verticalScrollBar()->isVisible() ? 0 : bar;
    EXPECT_LE(list->viewport()->width() - 1 - right, 2 * list->spacing() + spare + 2) << "row of " << inRow;
}

// No row of the list is cut off at the viewport's edge: an item is either wholly in view or not at
// all.
inline void expectNoRowCut(const QListView* list) {
    const QRect view = list->viewport()->rect();
    const int rows = list->model() ? list->model()->rowCount() : 0;
    for (int i = 0; i < rows; ++i) {
        const QRect r = list->visualRect(list->model()->index(i, 0));
        if (!r.intersects(view)) continue;
        EXPECT_TRUE(view.contains(r)) << "item " << i << " at " << r.top() << ".." << r.bottom()
                                      << " in a view of " << view.height() << " px";
    }
}

// Whatever the page's height, the list shows whole rows only and the pager sits right under the
// last of them, not at the page's bottom with an empty strip above it: below the row no more than
// the list's spacing (as between two rows), its frame and `gap` (what the page keeps between the
// list and what is above it), and the pager inside the page.
inline void expectPagerUnderLastRow(QWidget* page, const QListView* list, const QWidget* pager, int width,
                                    std::initializer_list<int> heights, int gap) {
    // The bottom of the lowest row wholly in view, and the pager's top, in the page's terms.
    const auto lastRowBottom = [&] {
        int bottom = -1;
        const QRect view = list->viewport()->rect();
        const int rows = list->model() ? list->model()->rowCount() : 0;
        for (int i = 0; i < rows; ++i) {
            const QRect r = list->visualRect(list->model()->index(i, 0));
            if (!list->isRowHidden(i) && view.contains(r))
                bottom = std::max(bottom, list->viewport()->mapTo(page, QPoint(0, r.bottom() + 1)).y());
        }
        return bottom;
    };
    const auto pagerTop = [&] { return pager->mapTo(page, QPoint(0, 0)).y(); };
    const int most = 2 * list->spacing() + list->frameWidth() + gap;
    for (const int height : heights) {
        SCOPED_TRACE(height);
        page->resize(width, height);
        const bool under = waitFor([&] {
            const int below = pagerTop() - lastRowBottom();
            return lastRowBottom() > 0 && below >= 0 && below <= most;
        });
        EXPECT_TRUE(under) << "the last row ends at " << lastRowBottom() << ", the pager at " << pagerTop();
        expectNoRowCut(list);
        EXPECT_LE(pager->mapTo(page, QPoint(0, pager->height())).y(), height);
    }
}

}  // namespace testenv
