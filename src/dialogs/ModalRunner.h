#pragma once
// Runs a dialog modally. Windows that open a dialog of their own go through here, so a test can
// answer in the user's place (record which dialog opened, accept or reject it) instead of meeting a
// modal loop nobody ends. GUI thread only.

#include <QDialog>
#include <functional>

#include "base/Seam.h"

class ModalRunner {
public:
    // Runs `dialog` and returns its result (QDialog::Accepted, Rejected or the done() code).
    using Runner = std::function<int(QDialog& dialog)>;

    // Through the slot; by default QDialog::exec.
    static int exec(QDialog& dialog);
    static Seam<Runner>& seam();
};
