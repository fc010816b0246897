#pragma once
// The category page's place in the main window's page stack: until the real page is built it has
// only what the window uses of it (the pending first search, the reset, the search and the keyword
// field). GUI thread only.

#include <QWidget>

class QLineEdit;

class ClassifyWidget : public QWidget {
    Q_OBJECT
public:
    explicit ClassifyWidget(QWidget* parent = nullptr);

    // Set until the window first switches to the page and asks for its first result page.
    bool searchPending = true;
    QLineEdit* edtKeyword = nullptr;

    void search(int page);

public slots:
    void on_btnReset_clicked();
};
