#pragma once
// Whether a page holds together at the size it has: every control it shows lies whole inside the
// page and inside each widget that holds it, no two of them overlap, each shows its words whole (a
// label its text, a button its text, a box its entry), and no list or scroll area has a sideways
// scroll bar. Labels that shorten their text with an ellipsis by design carry the property
// "elides" and are checked for room only. GUI thread, for the widget tests.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace testenv {

namespace held {

// The least room a button keeps on either side of its words.
constexpr int kButtonSides = 2 * 8;

inline QRect inPage(const QWidget* w, const QWidget* page) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

inline QString nameOf(const QWidget* w) {
    QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        name += QStringLiteral(" \"%1\"").arg(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        name += QStringLiteral(" \"%1\"").arg(button->text());
    return name;
}

// Shown to the user: visible, and not inside a row scrolled out of its list's view.
inline bool inSight(const QWidget* w, const QWidget* page) {
    if (!w->isVisibleTo(page)) return false;
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (area && p == area->viewport()) {
            // A row of a list: in sight when it lies in the viewport at all (a list of whole rows
            // shows it whole).
            const QRect row = QRect(w->mapTo(p, QPoint(0, 0)), w->size());
            if (!p->rect().intersects(row)) return false;
        }
    }
    return true;
}

}  // namespace held

// The faults found, one line each; empty when the page holds together.
inline QStringList holdTogether(QWidget* page) {
    using namespace held;
    QStringList faults;
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!inSight(w, page)) continue;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            if (area->horizontalScrollBar()->isVisibleTo(page))
                faults << nameOf(w) + QStringLiteral(": a sideways scroll bar");
            continue;
        }
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QProgressBar*>(w);
        // A combo box's or line edit's own parts are the box's business.
        const bool part =
            qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QLineEdit*>(w->parentWidget());
        if (!control || part || w->width() <= 0 || w->height() <= 0) continue;
        controls << w;
        // Whole inside each widget that holds it, up to the page.
        for (QWidget* holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
            const QRect here(w->mapTo(holder, QPoint(0, 0)), w->size());
            if (!holder->rect().contains(here)) {
                faults << nameOf(w) + QStringLiteral(": cut by ") + nameOf(holder);
                break;
            }
            if (holder == page) break;
        }
        // Its words whole.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty() || label->property("elides").toBool()) continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (needed > label->contentsRect().width())
                faults << nameOf(w) + QStringLiteral(": %1 px of text in %2")
                                          .arg(needed)
                                          .arg(label->contentsRect().width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Its words, its picture and a little room on either side (a style sheet's least width
            // aside, which a fixed width may rightly overrule).
            if (button->text().isEmpty()) continue;
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int needed = button->fontMetrics().horizontalAdvance(button->text()) + icon + kButtonSides;
            if (needed > button->width())
                faults << nameOf(w) +
                              QStringLiteral(": needs %1 px, has %2").arg(needed).arg(button->width());
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            // The entry shown, whole in the box's text field.
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.frame = box->hasFrame();
            const QRect field =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            const int needed = box->fontMetrics().horizontalAdvance(box->currentText());
            if (needed > field.width())
                faults << nameOf(w) + QStringLiteral(": \"%1\" needs %2 px, has %3")
                                          .arg(box->currentText())
                                          .arg(needed)
                                          .arg(field.width());
        }
    }
    // No two overlap (a widget and what it holds aside).
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            if (inPage(a, page).intersects(inPage(b, page)))
                faults << nameOf(a) + QStringLiteral(" overlaps ") + nameOf(b);
        }
    }
    return faults;
}

}  // namespace testenv
