#pragma once
// A list widget whose mouse wheel scrolls sideways: the horizontal lists of the featured page.
// GUI thread only.

#include <QListWidget>

class QtListWidget2 : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

protected:
    void wheelEvent(QWheelEvent* e) override;
};
