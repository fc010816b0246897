#pragma once
// Whole tiles fill a list's rows: each tile keeps near its width, the first row holds at least two,
// stays inside the list, and leaves no strip wider than the gap between two tiles at its end (the
// room a scroll bar may take is kept free whether it shows or not).

#include <gtest/gtest.h>

#include <QListView>
#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <vector>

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

}  // namespace testenv
