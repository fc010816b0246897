#pragma once
// The featured page's place in the main window's page stack: an empty page until the store page is
// built. GUI thread only.

#include <QWidget>

class FeaturedWidget : public QWidget {
    Q_OBJECT
public:
    explicit FeaturedWidget(QWidget* parent = nullptr);
};
