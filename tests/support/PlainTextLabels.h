#pragma once
// Checks that the labels of a widget show catalogue text as it is: a text that looks like markup
// (an <img> naming a local file) is shown as plain text, never rendered. Test thread only.

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace plaintext {

// A name that a rich-text label would turn into a local file's picture.
inline QString hostileText() {
    return QStringLiteral("<img src=\"/tmp/zq-hostile.png\"><b>Name</b>");
}

// The object names of the labels below `root` whose text holds `marker` and that show it as rich
// text; `seen` gets the number of labels whose text holds it.
inline QStringList richLabels(const QWidget& root, const QString& marker, int* seen) {
    QStringList rich;
    *seen = 0;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->text().contains(marker)) continue;
        ++*seen;
        if (label->textFormat() != Qt::PlainText) rich.append(label->objectName());
    }
    return rich;
}

}  // namespace plaintext
