#include "ui/gameitem/GameItem.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/gameitem/ProgressButton.h"
#include "widgets/QtFcLabel.h"

namespace {
constexpr int kCoverHeight = 168;
}  // namespace

GameItem::GameItem() : AbstractItem(nullptr) {
    setObjectName(QStringLiteral("GameItem"));
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    m_lbl = new QtFcLabel(this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setFixedHeight(kCoverHeight);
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

namespace {

// The cover at the tile's own width (the layout's 2 px margin each side).
int coverHeight(int width) {
    return (width - 4) * kCoverHeight / (GameItem::kWidth - 4);
}

}  // namespace

int GameItem::heightForTileWidth(int width) {
    return kHeight - kCoverHeight + coverHeight(width);
}

void GameItem::setTileWidth(int width) {
    m_lbl->setFixedHeight(coverHeight(width));
    setFixedSize(width, heightForTileWidth(width));
}
