#pragma once
// A list widget that never shows a row cut off: its viewport is as high as the whole rows that fit
// (what is left of its height stays empty below them), and it scrolls by whole rows, so the top of
// the viewport is always a row's top. A row is a line of items as laid out (one item in a list, a
// line of tiles in icon mode); every row is as high as the first. GUI thread only.

#include <QListWidget>

class WholeRowList : public QListWidget {
    Q_OBJECT
public:
    explicit WholeRowList(QWidget* parent = nullptr);

    // From one row's top to the next one's; 0 while there are fewer than two rows.
    int rowPitch() const;
    // How many rows the viewport shows whole (0 while there are fewer than two rows).
    int wholeRowsShown() const;

protected:
    void updateGeometries() override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Rows {
        int top = 0;    // the first row's top, unscrolled
        int pitch = 0;  // 0: fewer than two rows
    };
    Rows rows() const;
    // Moves the scroll position to a row's top: the next one in the direction it moved.
    void snap(int value);

    int m_lastValue = 0;
    int m_wheel = 0;  // wheel turns not yet a whole step
    bool m_snapping = false;
};
