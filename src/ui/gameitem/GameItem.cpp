#include "ui/gameitem/GameItem.h"

#include <QHBoxLayout>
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

    auto* wigName = new QWidget(this);
    wigName->setObjectName(QStringLiteral("wigName"));
    wigName->setFixedHeight(48);
    auto* row = new QHBoxLayout(wigName);
    row->setSpacing(2);
    row->setContentsMargins(8, 0, 8, 0);
    m_lblName = new QLabel(tr("名称"), wigName);
    // The catalogue\'s name is shown as it is, never as rich text.
    m_lblName->setTextFormat(Qt::PlainText);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    QFont nameFont = m_lblName->font();
    nameFont.setPointSize(11);
    m_lblName->setFont(nameFont);
    row->addWidget(m_lblName, 1);
    m_btnDownload = new ProgressButton(wigName);
    m_btnDownload->setObjectName(QStringLiteral("btnDownload"));
    m_btnDownload->setFixedWidth(52);
    m_btnDownload->setFont(nameFont);
    m_btnDownload->setFlat(false);
    m_btnDownload->setText(tr("获取"));
    row->addWidget(m_btnDownload);
    layout->addWidget(wigName);

    setProgressButton(m_btnDownload);
}

GameItem::~GameItem() = default;
