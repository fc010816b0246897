#pragma once
// A painted carousel of pictures: three overlapping cards, one picture, or a row (a list short
// enough to fit stands still, each picture once); it advances on a timer, shows one indicator bar
// per picture and two round arrows (none of either for a still row that marks no current picture),
// and reports clicks on pictures with their user data. GUI thread only.

#include <QColor>
#include <QList>
#include <QSize>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "widgets/BannerItem.h"

class QTimer;

class QtCarousel : public QWidget {
    Q_OBJECT
public:
    enum DisplayMode { ThreeCards = 0, Single = 1, Row = 2 };
    enum ArrowMode { ArrowsAlways = 0, ArrowsOnHover = 1, ArrowsNever = 2 };

    static constexpr int kIndicatorHeight = 16;  // reserved below the pictures when outside
    static constexpr int kArrowMargin = 64;      // kept free at each side when the arrows are outside
    static constexpr int kArrowSize = 36;

    explicit QtCarousel(QWidget* parent = nullptr);
    ~QtCarousel() override;

    void setDisplayMode(int mode) { m_displayMode = mode; }
    void setMaxVisible(int most) { m_maxVisible = most; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    void setArrowMode(int mode) { m_arrowMode = mode; }
    void setArrowsInside(bool inside) { m_arrowsInside = inside; }
    void setAutoPlay(bool on) { m_autoPlay = on; }
    void setLoop(bool on) { m_loop = on; }
    void setRadius(int radius) { m_radius = radius; }
    void setDimOpacity(float opacity) { m_dimOpacity = opacity; }
    void setIndicatorColor(const QColor& color) { m_indicatorColor = color; }
    // A plain store: a caller that wants item k first sets k - 1 before the first tick.
    void setCurrentIndex(int index) { m_current = index; }
    // Both fix the height: the item height, plus the indicator's strip when it lies outside.
    void setItemSize(const QSize& size);
    void setIndicatorInside(bool inside);

    int currentIndex() const { return m_current; }
    const QList<BannerItem>& items() const { return m_items; }
    int interval() const { return m_interval; }

    // One item back or on, wrapping whatever the loop setting.
    void prev();
    void next();

    // The rectangle of indicator bar i and of the left and right arrow, in widget coordinates.
    QRect indicatorRect(int i) const;
    QRect leftArrowRect() const;
    QRect rightArrowRect() const;
    // The part of the widget the pictures are drawn in.
    QRect contentRect() const;
    // Whether the indicator bars and arrows show and take the pointer: not for a row that holds the
    // whole list, stands still and marks none of its pictures as the current one (no dimming).
    bool hasControls() const;

signals:
    void clicked(int index, QVariant v);
    void changed(int index, QVariant v);

public slots:
    void onTimeout();
    // Replaces the list and shows the next item almost at once. The current index is kept.
    void setItems(QList<BannerItem> items);
    void clear();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct Drawn {
        int index;
        QRect rect;
    };
    bool hasShownItem() const { return m_current >= 0 && m_current < m_items.size(); }
    // The items to draw with their rectangles, in drawing order (the last lies on top).
    QVector<Drawn> layoutItems() const;
    // The gap between the pictures of a row that holds the whole list at its width, -1 when it
    // does not (or is no row).
    int wholeRowGap() const;
    // The topmost drawn picture under the point, -1 when none.
    int itemAt(const QPoint& pos) const;
    void showIndex(int index);
    void restartIfPlaying();

    QList<BannerItem> m_items;
    QTimer* m_timer;
    QSize m_itemSize{-1, -1};
    int m_maxVisible = -1;
    int m_current = -1;
    bool m_autoPlay = true;
    int m_interval = 5000;
    bool m_indicatorInside = true;
    int m_arrowMode = ArrowsOnHover;
    bool m_arrowsInside = true;
    int m_displayMode = ThreeCards;
    int m_spacing = 16;
    int m_radius = 0;
    bool m_loop = true;
    bool m_pauseOnHover = true;
    float m_dimOpacity = 1.0f;
    Qt::Alignment m_alignment = Qt::AlignJustify;
    QColor m_indicatorColor;  // the theme's banner-indicator while none is set

    bool m_hovered = false;
    // What the last paint drew, in drawing order, each item at most once: the three cards overlap,
    // so a click is tested against these, topmost first.
    QVector<Drawn> m_drawn;
};
