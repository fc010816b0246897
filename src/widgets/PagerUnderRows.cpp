#include "widgets/PagerUnderRows.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>

PagerUnderRows::PagerUnderRows(QWidget* body, QAbstractScrollArea* list, QWidget* pager, int gap,
                               std::function<int(int)> wholeRowsHeight)
    : QObject(body), m_body(body), m_list(list), m_pager(pager), m_gap(gap),
      m_wholeRowsHeight(std::move(wholeRowsHeight)) {
    m_body->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_pager->installEventFilter(this);
}

bool PagerUnderRows::eventFilter(QObject* watched, QEvent* event) {
    const bool body = watched == m_body && event->type() == QEvent::Resize;
    // The list's viewport changes its height when the list learns its rows' height (after a fill):
    // placed again once the list's own geometry update is over.
    const bool rows = watched == m_list->viewport() && event->type() == QEvent::Resize;
    const bool pager = watched == m_pager && event->type() == QEvent::LayoutRequest;
    if (body) {
        fit();
    } else if ((rows || pager) && !m_fitScheduled) {
        m_fitScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_fitScheduled = false;
            fit();
        });
    }
    return QObject::eventFilter(watched, event);
}

void PagerUnderRows::fit() {
    const int width = m_body->width();
    const int pagerHeight = m_pager->sizeHint().height();
    const int room = std::max(0, m_body->height() - pagerHeight - m_gap);
    const int listHeight = m_wholeRowsHeight(room);
    m_list->setGeometry(0, 0, width, listHeight);
    m_pager->setGeometry(0, listHeight + m_gap, width, pagerHeight);
}
