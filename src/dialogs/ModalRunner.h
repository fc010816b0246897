#pragma once
// Runs a dialog modally. Windows that open a dialog of their own go through here, so a test can
// answer in the user's place (record which dialog opened, accept or reject it) instead of meeting a
// modal loop nobody ends. GUI thread only.
//
// A modal flow (a dialog's exec, a nested-loop wait) never runs on a widget that can be deleted while
// it waits: a page's tiles and rows go with every reload, and a reload can come from inside the
// dialog's own loop (a finished download). Such a widget hands the flow over with later(): the flow
// starts after the widget's event handler has returned, its dialogs have the window as parent
// (dialogParent), it holds what it needs by value or through a QPointer, and it checks again after
// every wait.

#include <QDialog>
#include <functional>

#include "base/Seam.h"

class QObject;
class QWidget;

class ModalRunner {
public:
    // Runs `dialog` and returns its result (QDialog::Accepted, Rejected or the done() code).
    using Runner = std::function<int(QDialog& dialog)>;

    // Through the slot; by default QDialog::exec.
    static int exec(QDialog& dialog);
    static Seam<Runner>& seam();

    // The parent for a dialog opened for `widget`: its window, which outlives the tiles and rows a
    // reload replaces. Null for a null widget.
    static QWidget* dialogParent(QWidget* widget);
    // Runs `flow` on the GUI thread once the event handler asking for it has returned (queued); it
    // is dropped when `context` is gone by then.
    static void later(QObject* context, std::function<void()> flow);
};
