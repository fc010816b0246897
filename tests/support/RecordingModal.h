#pragma once
// Answers every dialog run through ModalRunner in the user's place for the scope of the object:
// records the dialog's class name and window title, and returns `result` without showing it.

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "ScopedSeam.h"
#include "dialogs/ModalRunner.h"

class RecordingModal {
public:
    struct Run {
        QString className;
        QString title;
    };

    explicit RecordingModal(int result = QDialog::Rejected)
        : m_runs(std::make_shared<std::vector<Run>>()),
          m_scope(ModalRunner::seam(), ModalRunner::Runner([runs = m_runs, result](QDialog& dialog) {
                      runs->push_back(
                          {QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle()});
                      return result;
                  })) {}

    const std::vector<Run>& runs() const { return *m_runs; }
    // The class names of the dialogs run so far, in order.
    std::vector<QString> classNames() const {
        std::vector<QString> out;
        for (const Run& r : *m_runs) out.push_back(r.className);
        return out;
    }
    void clear() { m_runs->clear(); }

private:
    std::shared_ptr<std::vector<Run>> m_runs;
    ScopedSeam m_scope;
};
