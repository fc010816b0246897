#include "widgets/ClearButton.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>

void addClearButton(QLineEdit* edit) {
    auto* clear = edit->addAction(QIcon(QStringLiteral(":/icon/ic_close.svg")), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setVisible(!edit->text().isEmpty());
    QObject::connect(edit, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, edit, [edit] {
        if (edit->text().isEmpty()) return;
        edit->clear();
        emit edit->textEdited(QString());
    });
}
