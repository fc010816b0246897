#include "dialogs/ModalRunner.h"

#include <QMetaObject>
#include <QWidget>

Seam<ModalRunner::Runner>& ModalRunner::seam() {
    static auto* slot = new Seam<Runner>(Runner([](QDialog& dialog) { return dialog.exec(); }));
    return *slot;
}

int ModalRunner::exec(QDialog& dialog) {
    const Runner run = seam().get();
    return run ? run(dialog) : dialog.exec();
}

QWidget* ModalRunner::dialogParent(QWidget* widget) {
    return widget ? widget->window() : nullptr;
}

void ModalRunner::later(QObject* context, std::function<void()> flow) {
    if (!context || !flow) return;
    // A queued call with a context object is dropped with the context.
    QMetaObject::invokeMethod(context, std::move(flow), Qt::QueuedConnection);
}
