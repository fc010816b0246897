#pragma once
// The my-games page's place in the main window's page stack: an empty page until the library page
// is built. GUI thread only.

#include <QWidget>

class MyGameWidget : public QWidget {
    Q_OBJECT
public:
    explicit MyGameWidget(QWidget* parent = nullptr);

    // Fills the page on its first call only.
    void initIfNeed();

private:
    bool m_inited = false;
};
