#pragma once
// How the details, source and picture dialogs are run once they are built: exec() by default. Tests
// put a runner of their own in the slot to look at the built dialog and answer it instead of the
// user. GUI thread only.

#include <QDialog>
#include <functional>

#include "utils/core/Seam.h"

class DialogRunner {
public:
    // Runs the dialog and returns its result code (QDialog::Accepted or Rejected).
    using Runner = std::function<int(QDialog& dialog)>;

    static int run(QDialog& dialog) {
        if (const Runner runner = seam().get()) return runner(dialog);
        return dialog.exec();
    }
    // Empty by default: the dialog's own exec().
    static Seam<Runner>& seam() {
        static auto* slot = new Seam<Runner>();
        return *slot;
    }
};
