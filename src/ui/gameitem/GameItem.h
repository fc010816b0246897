#pragma once
// The store's main tile (272 x 216 unless a page widens or narrows it): a cover above a row of the name
// and the get/start button. Used by the featured lists and the category page.
// GUI thread only. Owns its form's widgets.

#include "ui/gameitem/AbstractItem.h"

class QLabel;
class QtFcLabel;
class ProgressButton;
class GameItem : public AbstractItem {
    Q_OBJECT
public:
    // No parent: the page puts the tile into a list row, which takes it over.
    GameItem();
    ~GameItem() override;

    QLabel* nameLabel() override { return m_lblName; }
    QtFcLabel* coverLabel() override { return m_lbl; }
    ProgressButton* button() const { return m_btnDownload; }

    static constexpr int kWidth = 272;
    static constexpr int kHeight = 216;
    // The tile `width` pixels wide: its cover keeps the proportions it has at kWidth, so a picture
    // made for one width is drawn at another without being distorted.
    void setTileWidth(int width);
    static int heightForTileWidth(int width);

private:
    QtFcLabel* m_lbl;
    QLabel* m_lblName;
    ProgressButton* m_btnDownload;
};
