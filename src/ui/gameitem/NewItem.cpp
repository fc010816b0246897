#include "ui/gameitem/NewItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/gameitem/ProgressButton.h"
#include "widgets/QtFcLabel.h"
#include "widgets/QtStarRating.h"

NewItem::NewItem() : AbstractItem(nullptr) {
    setObjectName(QStringLiteral("NewItem"));
    setFixedSize(272, 68);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_lbl = new QtFcLabel(this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setFixedSize(52, 52);
    m_lbl->setRoundAll(true);
    layout->addWidget(m_lbl);

    auto* column = new QVBoxLayout();
    column->addStretch(1);
    m_lblName = new QLabel(tr("名称"), this);
    // The catalogue\'s name is shown as it is, never as rich text.
    m_lblName->setTextFormat(Qt::PlainText);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    QFont font11 = m_lblName->font();
    font11.setPointSize(11);
    m_lblName->setFont(font11);
    column->addWidget(m_lblName);
    m_rating = new QtStarRating(this);
    m_rating->setObjectName(QStringLiteral("rating"));
    column->addWidget(m_rating);
    column->addStretch(1);
    layout->addLayout(column, 1);

    m_btnDownload = new ProgressButton(this);
    m_btnDownload->setObjectName(QStringLiteral("btnDownload"));
    m_btnDownload->setFixedHeight(28);
    m_btnDownload->fitEveryState(52);
    m_btnDownload->setFont(font11);
    m_btnDownload->setFlat(false);
    m_btnDownload->setText(tr("获取"));
    layout->addWidget(m_btnDownload);

    setProgressButton(m_btnDownload);
}

NewItem::~NewItem() = default;
