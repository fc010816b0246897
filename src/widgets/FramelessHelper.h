#pragma once
// Moves and resizes a frameless window: a press in the caption (the top strip of the title-bar
// height, outside the excluded widgets) moves it, a press within the draggable margins resizes it in
// each direction its size may change. The window system does the move or resize where it can
// (QWindow::startSystemMove/startSystemResize); where it refuses, the mouse moves that follow do it.
// GUI thread only. A child object of its window; owns nothing else.

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QMouseEvent;
class QWidget;

class FramelessHelper : public QObject {
    Q_OBJECT
public:
    // Becomes a child of window and filters its events.
    explicit FramelessHelper(QWidget* window);

    // The resize border, inside the window's edges.
    void setDraggableMargins(int left, int top, int right, int bottom);
    QMargins draggableMargins() const { return m_margins; }

    // Height from the window's top that counts as caption.
    void setTitleBarHeight(int height);
    int titleBarHeight() const { return m_titleBarHeight; }

    // A press on one of these widgets (or on a widget inside one) goes to the widget, never moves the
    // window. A widget deleted later drops out by itself.
    void addExcludeItem(QWidget* widget);
    void removeExcludeItem(QWidget* widget);

    // What a press at pos (window coordinates) does: the edges it resizes (none for the client area
    // and the caption), and whether it moves the window (never on a resize border).
    Qt::Edges resizeEdgesAt(const QPoint& pos) const;
    bool isCaptionAt(const QPoint& pos) const;

signals:
    void titleBarHeightChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { None, Move, Resize };

    bool isExcluded(const QWidget* widget) const;
    bool pressed(QMouseEvent* event);
    void dragTo(const QPoint& globalPos);
    void updateCursor(const QPoint& pos);

    QWidget* m_window;
    QMargins m_margins;
    int m_titleBarHeight = 0;
    QList<QPointer<QWidget>> m_excluded;

    Drag m_drag = Drag::None;
    Qt::Edges m_dragEdges;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
    QPoint m_startPos;
    bool m_cursorSet = false;
};
