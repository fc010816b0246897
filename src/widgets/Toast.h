#pragma once
// A short message shown over a window that goes away by itself; it takes neither the focus nor the
// mouse, so the user can go on working under it. GUI thread only. Each toast is a child of the
// window it is shown over and deletes itself when its time is up.

#include <QLabel>
#include <QString>

#include "utils/core/AppUtil2.h"

class Toast : public QLabel {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 3000;

    // Shows text over `over` (centred on it, inside its window), replacing a toast already shown in
    // that window, and returns it; it is deleted after durationMs. Null when there is nothing to
    // show it over, or when called off the GUI thread.
    static Toast* showToast(AppUtil2::Kind kind, const QString& text, QWidget* over,
                            int durationMs = kDefaultDurationMs);

    AppUtil2::Kind kind() const { return m_kind; }

private:
    Toast(AppUtil2::Kind kind, const QString& text, QWidget* window);
    void placeOver(QWidget* over);

    AppUtil2::Kind m_kind;
};
