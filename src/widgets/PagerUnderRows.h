#pragma once
// Lays out a whole-row list (WholeRows) and its pager in a body widget without a layout of its own:
// the list as high as the whole rows that fit above the pager, and the pager right under the last of
// them, rather than at the body's bottom with an empty strip above it. Placed again whenever the
// body is resized, the list learns its rows' height (its viewport changes height) or the pager's
// size hint changes. Owned by the body. GUI thread only.

#include <QObject>
#include <functional>

#include "widgets/WholeRows.h"

class QWidget;

class PagerUnderRows : public QObject {
public:
    // `list` and `pager` are children of `body`; `gap` is kept between the list and the pager.
    template <class View>
    PagerUnderRows(QWidget* body, WholeRows<View>* list, QWidget* pager, int gap)
        : PagerUnderRows(body, list, pager, gap, [list](int height) { return list->wholeRowsHeight(height); }) {}

    // Places the list and the pager now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PagerUnderRows(QWidget* body, QAbstractScrollArea* list, QWidget* pager, int gap,
                   std::function<int(int)> wholeRowsHeight);

    QWidget* m_body;
    QAbstractScrollArea* m_list;
    QWidget* m_pager;
    int m_gap;
    std::function<int(int)> m_wholeRowsHeight;
    bool m_fitScheduled = false;
};
