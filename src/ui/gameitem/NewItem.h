#pragma once
// The newest-games tile (272 x 68): a small rounded cover, the name over the rating stars, and the
// get/start button.
// GUI thread only. Owns its form's widgets.

#include "ui/gameitem/AbstractItem.h"

class QLabel;
class QtFcLabel;
class ProgressButton;
class QtStarRating;
class NewItem : public AbstractItem {
    Q_OBJECT
public:
    // No parent: the page puts the tile into a list row, which takes it over.
    NewItem();
    ~NewItem() override;

    QLabel* nameLabel() override { return m_lblName; }
    QtFcLabel* coverLabel() override { return m_lbl; }
    ProgressButton* button() const { return m_btnDownload; }
    QtStarRating* rating() const { return m_rating; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtFcLabel* m_lbl;
    QLabel* m_lblName;
    QtStarRating* m_rating;
    ProgressButton* m_btnDownload;
};
