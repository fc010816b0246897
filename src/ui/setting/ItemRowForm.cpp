#include "ui/setting/ItemRowForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/gameitem/ProgressButton.h"

ItemRowForm ItemRowForm::build(QWidget* row, const char* buttonName, const QList<QWidget*>& afterStatus,
                               QLayout* tools) {
    ItemRowForm form;
    auto* outer = new QVBoxLayout(row);
    outer->setSpacing(0);
    outer->setContentsMargins(8, 0, 8, 0);
    form.card = new QFrame(row);
    form.card->setObjectName(QStringLiteral("frmCard"));
    form.card->setFrameShape(QFrame::StyledPanel);
    form.card->setFrameShadow(QFrame::Raised);
    outer->addWidget(form.card);

    auto* card = new QVBoxLayout(form.card);
    card->setSpacing(6);
    card->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    form.name = new QLabel(form.card);
    form.name->setObjectName(QStringLiteral("lblName"));
    form.status = new QLabel(form.card);
    form.status->setObjectName(QStringLiteral("lblStatus"));
    top->addWidget(form.name);
    top->addWidget(form.status);
    for (QWidget* extra : afterStatus) top->addWidget(extra);
    top->addStretch(1);
    if (tools) top->addLayout(tools);
    form.button = new ProgressButton(form.card);
    form.button->setObjectName(QLatin1String(buttonName));
    top->addWidget(form.button);
    form.end = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addSpacerItem(form.end);
    card->addLayout(top);

    form.desc = new QLabel(form.card);
    form.desc->setObjectName(QStringLiteral("lblDesc"));
    form.desc->setWordWrap(true);
    form.desc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    card->addWidget(form.desc, 1);
    return form;
}

int ItemRowForm::toolsRoom() {
    // The settings picture ends the row of tools.
    const QImage picture =
        QIcon(QStringLiteral(":/icon/ic_setting.svg")).pixmap(QSize(kToolIcon, kToolIcon), 1.0).toImage();
    int inkRight = -1;
    for (int x = picture.width() - 1; x >= 0 && inkRight < 0; --x)
        for (int y = 0; y < picture.height(); ++y)
            if (qAlpha(picture.pixel(x, y)) > 0) {
                inkRight = x;
                break;
            }
    return inkRight < 0 ? 0 : (kToolSize - kToolIcon) / 2 + (picture.width() - 1 - inkRight);
}
