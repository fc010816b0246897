#pragma once
// A short message with an icon that slides in over what it is about, stays a while and slides out;
// it takes neither the focus nor the mouse, so the user can go on working under it. GUI thread only.
// Each toast is a child of the window it is shown over and deletes itself when it has slid out.

#include <QColor>
#include <QString>
#include <QWidget>

#include "base/AppUtil2.h"

class Toast : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 3000;
    static constexpr int kSlideMs = 100;
    // Theme values of the Theme setting: 0 follows the system, 1 light, 2 dark.
    static constexpr int kThemeDark = 2;

    // The look of one toast level in one theme.
    struct Style {
        QColor border;
        QColor background;
        QColor text;
        QString icon;
    };
    static Style style(AppUtil2::Kind kind, int theme);

    // Shows text over `over` (centred on it horizontally, near its top, inside its window), replacing
    // a toast already shown in that window, and returns it. It never covers a title strip or a
    // button other than `over` itself: it rests at the first place down `over` that leaves them clear; it
    // slides out after durationMs and is then deleted. theme < 0 takes the Theme setting. Null when there is
    // nothing to show it over, or when called off the GUI thread.
    static Toast* showToast(AppUtil2::Kind kind, const QString& text, QWidget* over,
                            int durationMs = kDefaultDurationMs, int theme = -1);

    static Toast* info(QWidget* parent, const QString& text, int theme);
    static Toast* success(QWidget* parent, const QString& text, int theme);
    static Toast* warning(QWidget* parent, const QString& text, int theme);
    static Toast* error(QWidget* parent, const QString& text, int theme);

    AppUtil2::Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    int theme() const { return m_theme; }
    int duration() const { return m_durationMs; }
    // Where the toast rests while it is shown, in its window's coordinates.
    QPoint restingPos() const { return m_restingPos; }
    // Where and in which font the text is drawn (wrapped at words), in the toast's coordinates.
    QRect textRect() const;
    QFont textFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Toast(AppUtil2::Kind kind, const QString& text, int theme, int durationMs, QWidget* window);
    void placeOver(QWidget* over);
    void showAnimated();

    QString m_text;
    AppUtil2::Kind m_kind;
    int m_durationMs;
    int m_theme;
    QPoint m_restingPos;
    QPoint m_hiddenPos;
};
