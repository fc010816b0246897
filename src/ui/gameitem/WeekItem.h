#pragma once
// The weekly-hot tile (156 x 208): a tall cover above the centred name; no button.
// GUI thread only. Owns its form's widgets.

#include "ui/gameitem/AbstractItem.h"

class QLabel;
class QtFcLabel;
class WeekItem : public AbstractItem {
    Q_OBJECT
public:
    // No parent: the page puts the tile into a list row, which takes it over.
    WeekItem();
    ~WeekItem() override;

    QLabel* nameLabel() override { return m_lblName; }
    QtFcLabel* coverLabel() override { return m_lbl; }

private:
    QtFcLabel* m_lbl;
    QLabel* m_lblName;
};
