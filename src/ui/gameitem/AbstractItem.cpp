#include "ui/gameitem/AbstractItem.h"

#include <QTextDocument>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include "db/DbUtil.h"
#include "ui/common/GameActions.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/ProgressButton.h"
#include "app/ZqUtil.h"
#include "picturecache/DownloadItemMgr.h"
#include "widgets/QtFcLabel.h"

AbstractItem::AbstractItem(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_MouseTracking);
    // The theme draws the tile as a card that lights up under the mouse.
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    if (SignalMgr::instance)
        connect(SignalMgr::instance, &SignalMgr::gameRemoved, this, &AbstractItem::onGameRemoved);
}

AbstractItem::~AbstractItem() = default;

QString AbstractItem::gameButtonText(uint64_t gameId) {
    // The words are compared by the window's get/start entry: the same translation in every context.
    const QString start = QCoreApplication::translate("AppUtil2", "启动");
    if (gameId == 0) return start;
    db::Game row;
    if (DbUtil::getById<db::Game>(int64_t(gameId), row) && (row.installed || row.type == 2)) return start;
    return QCoreApplication::translate("AppUtil2", "获取");
}

void AbstractItem::setProgressButton(ProgressButton* button) {
    if (m_button) disconnect(m_button, nullptr, nullptr, nullptr);
    m_button = button;
    if (!m_button) return;
    m_button->setAttribute(Qt::WA_MouseTracking);
    connect(m_button, &QPushButton::clicked, this, &AbstractItem::onBtnProgressClicked);
    refreshButton();
}

void AbstractItem::refreshButton() {
    if (!m_button || !m_game) return;
    m_button->setText(gameButtonText(uint64_t(m_game->id)));
    m_button->bindItem(int32_t(m_game->id), 1);
}

void AbstractItem::setDbGame(const db::Game& game) {
    m_game = std::make_unique<db::Game>(game);
    refreshButton();
    QtFcLabel* cover = coverLabel();
    if (!cover) return;
    cover->setAttribute(Qt::WA_MouseTracking);
    if (!DownloadItemMgr::initialized()) return;
    QPointer<QtFcLabel> guard(cover);
    DownloadItemMgr::get(ZqUtil::imageUrl(m_game->icon))->into([guard](const QString& path) {
        if (guard) guard->setPicture(path);
    });
}

void AbstractItem::setBadges(const QStringList& texts) {
    QtFcLabel* cover = coverLabel();
    if (!cover) return;
    for (const QString& text : texts) cover->addBadge(text);
}

void AbstractItem::onBtnProgressClicked() {
    if (!m_button || !m_game || m_button->taskId != 0) return;  // the button's own slot has acted
    GameActions::gameButtonClicked(*m_game, m_button);
}

void AbstractItem::onGameRemoved(uint64_t gameId) {
    (void)gameId;  // any removal may change what this tile's game reads
    if (m_button && m_game && m_button->taskId == 0) m_button->setText(gameButtonText(uint64_t(m_game->id)));
}

void AbstractItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_game && m_game->type == 1)
        GameInfoDialog::showGameInfo(uint64_t(m_game->id), window());
    QWidget::mouseReleaseEvent(event);
}

QString AbstractItem::plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

void AbstractItem::showEvent(QShowEvent* event) {
    if (m_firstShow) {
        if (QLabel* label = nameLabel()) {
            m_firstShow = false;
            const QString name = m_game ? QString::fromStdString(m_game->name) : QString();
            const QFontMetrics metrics(label->font());
            label->setToolTip(plainToolTip(name));
            label->setText(metrics.elidedText(name, Qt::ElideRight, label->width(), Qt::TextSingleLine));
        }
    }
    QWidget::showEvent(event);
}
