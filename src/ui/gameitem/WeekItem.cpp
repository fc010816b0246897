#include "ui/gameitem/WeekItem.h"

#include <QLabel>
#include <QVBoxLayout>

#include "widgets/QtFcLabel.h"

WeekItem::WeekItem() : AbstractItem(nullptr) {
    setObjectName(QStringLiteral("WeekItem"));
    setFixedSize(156, 208);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    m_lbl = new QtFcLabel(this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setFixedHeight(158);
    layout->addWidget(m_lbl);
    m_lblName = new QLabel(tr("名称"), this);
    // The catalogue\'s name is shown as it is, never as rich text.
    m_lblName->setTextFormat(Qt::PlainText);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    QFont font12 = m_lblName->font();
    font12.setPointSize(12);
    m_lblName->setFont(font12);
    m_lblName->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_lblName);
}

WeekItem::~WeekItem() = default;
