#pragma once
// What the emulator and component rows share so both read alike in either theme: the state colours
// of their status line, one style sheet each, and the card frame each row is drawn in.

#include <QFrame>
#include <QString>
#include <QVBoxLayout>

namespace itemstatus {

inline const QString kNotInstalled = QStringLiteral("color: rgb(105, 105, 120);");
inline const QString kInstalled = QStringLiteral(" color: rgba(44, 247, 64, 0.9);");
inline const QString kInProgress = QStringLiteral(" color: yellow;");

// The row's card: a raised panel filling the row with 8 px on either side.
inline QFrame* addCard(QWidget* row) {
    auto* outer = new QVBoxLayout(row);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(8, 0, 8, 0);
    auto* card = new QFrame(row);
    card->setObjectName(QStringLiteral("frmCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setFrameShadow(QFrame::Raised);
    outer->addWidget(card);
    return card;
}

}  // namespace itemstatus
