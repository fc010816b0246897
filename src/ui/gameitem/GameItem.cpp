#include "ui/gameitem/GameItem.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/gameitem/ProgressButton.h"
#include "widgets/QtFcLabel.h"

GameItem::GameItem() : AbstractItem(nullptr) {
    setObjectName(QStringLiteral("GameItem"));
    setFixedSize(272, 216);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    m_lbl = new QtFcLabel(this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setFixedHeight(168);
    layout->addWidget(m_lbl);

    const NameRow nameRow = buildNameRow();
    m_lblName = nameRow.name;
    m_lblName->setText(tr("名称"));
    m_btnDownload = nameRow.button;
    m_btnDownload->fitEveryState(52);
    m_btnDownload->setText(tr("获取"));
    layout->addWidget(nameRow.row);

    setProgressButton(m_btnDownload);
}

GameItem::~GameItem() = default;
