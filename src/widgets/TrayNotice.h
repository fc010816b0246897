#pragma once
// The tray icon's short notice (the window went to the tray) where the desktop shows no notices of
// its own: a card in the theme's colours with a visible edge, its title and text well inside it,
// standing in the bottom right corner of the work area, clear of its edges, so it covers no
// window's title buttons. It goes by itself after its time, or when clicked (which it says). GUI
// thread only; it deletes itself when it goes.

#include <QWidget>

class QLabel;

class TrayNotice : public QWidget {
    Q_OBJECT
public:
    // How far the notice stands from the work area's edges.
    static constexpr int kMargin = 16;

    TrayNotice(const QString& title, const QString& text);
    ~TrayNotice() override;

    // Stands in the bottom right corner of `area` (a screen's work area), kMargin inside its edges.
    void placeIn(const QRect& area);
    // Shows without taking the focus, and goes after `ms` milliseconds.
    void showFor(int ms);

    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_text;
};
