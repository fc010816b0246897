#pragma once
// What makes a list view show whole rows only: its viewport is as high as the whole rows that fit
// (what is left of its height stays empty below them), and it scrolls by whole rows, so the top of
// the viewport is always a row's top. A row is a line of items as laid out (one item in a list, a
// line of tiles in icon mode); every row is as high as the first. Made for QListView and
// QListWidget (WholeRowView, WholeRowList). GUI thread only.

#include <QListView>

template <class View>
class WholeRows : public View {
public:
    explicit WholeRows(QWidget* parent = nullptr);

    // From one row's top to the next one's; 0 while there are fewer than two rows.
    int rowPitch() const;
    // How many rows the viewport shows whole (0 while there are fewer than two rows).
    int wholeRowsShown() const;
    // The height, at most `height`, at which the list shows whole rows with no room to spare below
    // the last one: a page can then put what follows the list right under its rows. `height` itself
    // while there are fewer than two rows or not one whole row fits.
    int wholeRowsHeight(int height) const;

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
