#include "dialogs/ModalRunner.h"

Seam<ModalRunner::Runner>& ModalRunner::seam() {
    static auto* slot = new Seam<Runner>(Runner([](QDialog& dialog) { return dialog.exec(); }));
    return *slot;
}

int ModalRunner::exec(QDialog& dialog) {
    const Runner run = seam().get();
    return run ? run(dialog) : dialog.exec();
}
