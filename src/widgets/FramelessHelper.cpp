#include "widgets/FramelessHelper.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

FramelessHelper::FramelessHelper(QWidget* window) : QObject(window), m_window(window) {
    // Hover events tell the window where the pointer is, so the border can show the resize cursor.
    m_window->setAttribute(Qt::WA_Hover);
    m_window->installEventFilter(this);
}

void FramelessHelper::setDraggableMargins(int left, int top, int right, int bottom) {
    m_margins = QMargins(left, top, right, bottom);
}

void FramelessHelper::setTitleBarHeight(int height) {
    if (height == m_titleBarHeight) return;
    m_titleBarHeight = height;
    emit titleBarHeightChanged(height);
}

void FramelessHelper::addExcludeItem(QWidget* widget) {
    if (widget && !isExcluded(widget)) m_excluded.append(widget);
}

void FramelessHelper::removeExcludeItem(QWidget* widget) {
    m_excluded.removeAll(widget);
}

bool FramelessHelper::isExcluded(const QWidget* widget) const {
    return std::any_of(m_excluded.cbegin(), m_excluded.cend(),
                       [widget](const QPointer<QWidget>& w) { return w && w.data() == widget; });
}

Qt::Edges FramelessHelper::resizeEdgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    const Qt::WindowStates state = m_window->windowState();
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) return edges;
    if (!m_window->rect().contains(pos)) return edges;
    const bool widthFree = m_window->minimumWidth() < m_window->maximumWidth();
    const bool heightFree = m_window->minimumHeight() < m_window->maximumHeight();
    if (widthFree) {
        if (pos.x() < m_margins.left())
            edges |= Qt::LeftEdge;
        else if (pos.x() >= m_window->width() - m_margins.right())
            edges |= Qt::RightEdge;
    }
    if (heightFree) {
        if (pos.y() < m_margins.top())
            edges |= Qt::TopEdge;
        else if (pos.y() >= m_window->height() - m_margins.bottom())
            edges |= Qt::BottomEdge;
    }
    return edges;
}

bool FramelessHelper::isCaptionAt(const QPoint& pos) const {
    if (!m_window->rect().contains(pos) || pos.y() >= m_titleBarHeight) return false;
    if (resizeEdgesAt(pos)) return false;  // the border wins over the caption
    for (const QWidget* w = m_window->childAt(pos); w && w != m_window; w = w->parentWidget()) {
        if (isExcluded(w)) return false;
    }
    return true;
}

bool FramelessHelper::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            return pressed(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            if (m_drag == Drag::None) return false;
            dragTo(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            if (m_drag == Drag::None) return false;
            m_drag = Drag::None;
            return true;
        case QEvent::HoverMove:
            if (m_drag == Drag::None) updateCursor(static_cast<QHoverEvent*>(event)->position().toPoint());
            return false;
        case QEvent::HoverLeave:
            if (m_drag == Drag::None) updateCursor(QPoint(-1, -1));
            return false;
        default:
            return false;
    }
}

bool FramelessHelper::pressed(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const QPoint pos = event->position().toPoint();
    const Qt::Edges edges = resizeEdgesAt(pos);
    const bool caption = isCaptionAt(pos);
    if (!edges && !caption) return false;

    // The window system knows the desktop's edges and snapping; only without it do we do the work.
    QWindow* handle = m_window->windowHandle();
    if (handle && (edges ? handle->startSystemResize(edges) : handle->startSystemMove())) return true;
    m_drag = edges ? Drag::Resize : Drag::Move;
    m_dragEdges = edges;
    m_pressGlobal = event->globalPosition().toPoint();
    m_startGeometry = m_window->geometry();
    m_startPos = m_window->pos();
    return true;
}

void FramelessHelper::dragTo(const QPoint& globalPos) {
    const QPoint delta = globalPos - m_pressGlobal;
    if (m_drag == Drag::Move) {
        m_window->move(m_startPos + delta);
        return;
    }
    // Resizing keeps the opposite edge where it was, within the window's size limits.
    QRect r = m_startGeometry;
    const QSize minSize = m_window->minimumSize();
    const QSize maxSize = m_window->maximumSize();
    if (m_dragEdges & Qt::LeftEdge) {
        const int w = std::clamp(r.width() - delta.x(), minSize.width(), maxSize.width());
        r.setLeft(r.right() + 1 - w);
    } else if (m_dragEdges & Qt::RightEdge) {
        r.setWidth(std::clamp(r.width() + delta.x(), minSize.width(), maxSize.width()));
    }
    if (m_dragEdges & Qt::TopEdge) {
        const int h = std::clamp(r.height() - delta.y(), minSize.height(), maxSize.height());
        r.setTop(r.bottom() + 1 - h);
    } else if (m_dragEdges & Qt::BottomEdge) {
        r.setHeight(std::clamp(r.height() + delta.y(), minSize.height(), maxSize.height()));
    }
    m_window->setGeometry(r);
}

void FramelessHelper::updateCursor(const QPoint& pos) {
    const Qt::Edges edges = resizeEdgesAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    } else if (horizontal) {
        shape = Qt::SizeHorCursor;
    } else if (vertical) {
        shape = Qt::SizeVerCursor;
    }
    // Only a cursor set here is taken back, so the window's own cursor survives.
    if (edges) {
        m_window->setCursor(shape);
        m_cursorSet = true;
    } else if (m_cursorSet) {
        m_window->unsetCursor();
        m_cursorSet = false;
    }
}
