#include "ui/gameitem/NewItem.h"

#include <QEvent>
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
    // The name is shortened to whatever room the button leaves, never widening the tile.
    m_lblName->setMinimumWidth(1);
    m_lblName->installEventFilter(this);
    column->addWidget(m_lblName);
    m_rating = new QtStarRating(this);
    m_rating->setObjectName(QStringLiteral("rating"));
    column->addWidget(m_rating);
    column->addStretch(1);
    layout->addLayout(column, 1);

    m_btnDownload = new ProgressButton(this);
    m_btnDownload->setObjectName(QStringLiteral("btnDownload"));
    m_btnDownload->setFixedHeight(28);
    // The row is narrow: the name has the room while the button offers the game, and the button
    // takes what a download's states need only while it follows one.
    m_btnDownload->fitOffersWhileIdle(52);
    m_btnDownload->setFont(font11);
    m_btnDownload->setFlat(false);
    m_btnDownload->setText(tr("获取"));
    layout->addWidget(m_btnDownload);

    setProgressButton(m_btnDownload);
}

NewItem::~NewItem() = default;

bool NewItem::eventFilter(QObject* watched, QEvent* event) {
    // The button widened or narrowed with its state: the name is shortened to its new room.
    if (watched == m_lblName && event->type() == QEvent::Resize && dbGame())
        showName(QString::fromStdString(dbGame()->name));
    return AbstractItem::eventFilter(watched, event);
}
